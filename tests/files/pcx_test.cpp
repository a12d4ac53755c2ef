#include "files/pcx.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvara {
namespace {

std::vector<uint8_t> zero_palette() { return std::vector<uint8_t>(768, 0); }

// The image data between the header and the palette block.
std::vector<uint8_t> image_data(const std::vector<uint8_t>& file) {
    return std::vector<uint8_t>(file.begin() + PCX_HEADER_SIZE, file.end() - 769);
}

TEST(PcxEncode, HeaderFields) {
    std::vector<uint8_t> h = pcx_header();
    ASSERT_EQ(h.size(), 128u);
    EXPECT_EQ(h[0], 10);
    EXPECT_EQ(h[1], 5);
    EXPECT_EQ(h[2], 1);
    EXPECT_EQ(h[3], 8);
    EXPECT_EQ(h[8] | h[9] << 8, 319);
    EXPECT_EQ(h[10] | h[11] << 8, 199);
    EXPECT_EQ(h[12], 75);
    EXPECT_EQ(h[14], 75);
    EXPECT_EQ(h[64], 0x13);
    EXPECT_EQ(h[65], 1);
    EXPECT_EQ(h[66] | h[67] << 8, 320);
}

TEST(PcxEncode, PageOfOneColourIs1015FullRunsAndOneOf55) {
    std::vector<uint8_t> pixels(64000, 5);
    std::vector<uint8_t> data = image_data(encode_pcx(pixels.data(), zero_palette().data()));
    ASSERT_EQ(data.size(), 2u * 1016);
    for (int i = 0; i < 1015; ++i) {
        ASSERT_EQ(data[2 * i], 0xFF) << i;
        ASSERT_EQ(data[2 * i + 1], 5) << i;
    }
    EXPECT_EQ(data[2030], 0xF7);
    EXPECT_EQ(data[2031], 5);
}

TEST(PcxEncode, LonePixelsAndLongRuns) {
    std::vector<uint8_t> pixels(64000, 0);
    pixels[0] = 0xC5;  // a lone pixel with the top bits set needs a count
    pixels[1] = 0x41;  // a lone plain pixel is written alone
    for (int i = 2; i < 72; ++i) pixels[i] = 9;  // 70 equal pixels: 63 + 7
    std::vector<uint8_t> data = image_data(encode_pcx(pixels.data(), zero_palette().data()));
    const std::vector<uint8_t> start = {0xC1, 0xC5, 0x41, 0xFF, 9, 0xC7, 9};
    ASSERT_GE(data.size(), start.size());
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 7), start);
}

TEST(PcxEncode, PaletteBlockIsSixBitValuesTimesFour) {
    std::vector<uint8_t> pixels(64000, 0);
    std::vector<uint8_t> palette = zero_palette();
    palette[0] = 63;
    palette[1] = 1;
    palette[767] = 32;
    std::vector<uint8_t> file = encode_pcx(pixels.data(), palette.data());
    std::size_t block = file.size() - 769;
    EXPECT_EQ(file[block], 12);
    EXPECT_EQ(file[block + 1], 252);
    EXPECT_EQ(file[block + 2], 4);
    EXPECT_EQ(file[block + 768], 128);
}

TEST(PcxDecode, RoundTripAndTheZeroCount) {
    std::vector<uint8_t> pixels(64000);
    for (int i = 0; i < 64000; ++i) pixels[i] = static_cast<uint8_t>((i / 7) * 13);
    std::vector<uint8_t> file = encode_pcx(pixels.data(), zero_palette().data());
    std::vector<uint8_t> decoded(64000, 1);
    int rows = 0;
    decode_pcx_rows(file.data() + PCX_HEADER_SIZE, file.size() - PCX_HEADER_SIZE,
                    [&](int y, const uint8_t* row) {
                        std::copy(row, row + 320, decoded.begin() + y * 320);
                        ++rows;
                    });
    EXPECT_EQ(rows, 200);
    EXPECT_EQ(decoded, pixels);

    // 0xC0 consumes the byte after it and adds no pixel; an incomplete row is dropped.
    std::vector<uint8_t> data = {0xC0, 0x77};
    for (int i = 0; i < 5; ++i) data.insert(data.end(), {0xFF, 3});  // 315 pixels
    data.insert(data.end(), {0xC5, 4, 0xC2, 6});                     // 320, then 2 more
    std::vector<std::vector<uint8_t>> got;
    decode_pcx_rows(data.data(), data.size(), [&](int, const uint8_t* row) { got.emplace_back(row, row + 320); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][0], 3);
    EXPECT_EQ(got[0][314], 3);
    EXPECT_EQ(got[0][315], 4);
    EXPECT_EQ(got[0][319], 4);
}

}  // namespace
}  // namespace kelvara
