// The 8 x 8 text font of the built-in video drivers: one glyph for every
// printable ASCII character (32 to 126), drawn for this system.
//
// Plain data and a lookup; it knows nothing of pages or colours.
#pragma once

#include <cstdint>

namespace kelvara {

constexpr int FONT_CELL = 8;  // every character occupies an 8 x 8 pixel cell

// The eight rows of the glyph of `c`, top row first; in each row bit 7 is the
// leftmost pixel. Characters outside 32..126 have the blank glyph.
const uint8_t* font_glyph(unsigned char c);

}  // namespace kelvara
