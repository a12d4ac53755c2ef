// The font: every printable character has its own glyph inside its cell.
#include "platform/font8x8.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace kelvara {
namespace {

TEST(Font, EveryPrintableCharacterHasItsOwnGlyph) {
    // Each glyph is kept as its eight rows, so two characters drawn alike collide in the set.
    std::set<std::array<uint8_t, 8>> seen;
    for (int c = 32; c <= 126; ++c) {
        const uint8_t* g = font_glyph(static_cast<unsigned char>(c));
        std::array<uint8_t, 8> rows{};
        int ink = 0;
        for (int r = 0; r < 8; ++r) {
            rows[r] = g[r];
            ink += __builtin_popcount(g[r]);
        }
        // Compares two conditions: the space must be blank, and no other character may be.
        EXPECT_EQ(ink == 0, c == ' ') << "character " << char(c);
        EXPECT_TRUE(seen.insert(rows).second) << "character " << char(c) << " repeats a glyph";
    }
}

TEST(Font, UnprintableCharactersAreBlank) {
    // 31 and 127 lie just outside the printable range of 32 to 126; the values from 128 up would
    // turn negative as signed characters.
    for (int c : {0, 9, 31, 127, 128, 200, 255}) {
        const uint8_t* g = font_glyph(static_cast<unsigned char>(c));
        for (int r = 0; r < 8; ++r) EXPECT_EQ(g[r], 0) << c;
    }
}

}  // namespace
}  // namespace kelvara
