// PNG pictures: pages as indexed images, RGB frames, reading them back.
#include "platform/png_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "devices/memory_video.h"

namespace kelvara {
namespace {

// Names a file in the system's temporary directory; each test removes what it creates there.
std::string temp_file(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("kelvara_png_") + name)).string();
}

TEST(PngImage, DacValuesSpanTheWholeByte) {
    EXPECT_EQ(dac_to_8bit(0), 0);
    EXPECT_EQ(dac_to_8bit(63), 255);
    // A DAC value has six bits, scaled by 255 / 63: 42 gives 170.
    EXPECT_EQ(dac_to_8bit(42), 170);
    EXPECT_EQ(dac_to_8bit(21), 85);
    // Only the low six bits count, so 65 reads as 1.
    EXPECT_EQ(dac_to_8bit(64 + 1), dac_to_8bit(1));
}

TEST(PngImage, PageRoundTripKeepsIndicesAndPalette) {
    MemoryVideoDriver d(256);
    // The pattern changes along both axes, so swapped or shifted rows would show. It is drawn on
    // page 1, so that saving page 0 by mistake would fail.
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x) d.write_pixel(1, x, y, static_cast<uint8_t>(x ^ y));
    const std::string path = temp_file("page.png");
    ASSERT_TRUE(write_page_png(path, d, 1));
    PngImage image;
    ASSERT_TRUE(read_png(path, image));
    EXPECT_TRUE(image.indexed);
    EXPECT_EQ(image.width, SCREEN_WIDTH);
    EXPECT_EQ(image.height, SCREEN_HEIGHT);
    EXPECT_EQ(image.indices, page_indices(d, 1));
    EXPECT_EQ(image.rgb, page_rgb(d, 1));
    ASSERT_EQ(image.palette.size(), 256u);
    EXPECT_EQ(image.palette[14], 0xFFFF55u);
    std::filesystem::remove(path);
}

TEST(PngImage, RgbRoundTrip) {
    std::vector<uint32_t> rgb(7 * 5);
    // The channels rise by 5, 3 and 1 for each pixel. The last, number 34, reaches 186, 134 and
    // 82, so none carries into its neighbour and every pixel differs.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint32_t>(i * 0x050301 + 0x102030);
    const std::string path = temp_file("rgb.png");
    ASSERT_TRUE(write_png_rgb(path, rgb.data(), 7, 5));
    PngImage image;
    ASSERT_TRUE(read_png(path, image));
    EXPECT_FALSE(image.indexed);
    EXPECT_EQ(image.rgb, rgb);
    std::filesystem::remove(path);
}

TEST(PngImage, FailuresReportFalseAndLeaveNothing) {
    PngImage image;
    EXPECT_FALSE(read_png(temp_file("missing.png"), image));
    const std::string junk = temp_file("junk.png");
    std::ofstream(junk) << "not a picture";
    EXPECT_FALSE(read_png(junk, image));
    // A failed read leaves the picture empty, not half filled.
    EXPECT_EQ(image.width, 0);
    std::filesystem::remove(junk);
    const uint32_t one = 0;
    EXPECT_FALSE(write_png_rgb(temp_file("none.png"), &one, 0, 1));
    EXPECT_FALSE(write_png_rgb("/nonexistent-dir/x.png", &one, 1, 1));
    const uint8_t index = 3;
    // Index 3 lies outside the palette of two entries, so the write is refused and no file may
    // remain.
    EXPECT_FALSE(write_png_indexed(temp_file("badindex.png"), &index, 1, 1, {0, 1}));
    EXPECT_FALSE(std::filesystem::exists(temp_file("badindex.png")));
}

}  // namespace
}  // namespace kelvara
