// Choosing the built-in driver by name, its information record, its default
// palettes, wait_vsync on the virtual clock, and a test card against its
// golden image.
#include "devices/video_driver.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "golden.h"
#include "platform/clock.h"
#include "devices/memory_video.h"
#include "platform/retrace.h"

namespace kelvara {
namespace {

// Loads the built-in video drivers by name and checks what they report, hold and draw.
// load_video_driver selects one current driver for the whole process, and video_driver() hands it
// to the tests, which read its information record and palette or draw on its pages and compare
// pixels. A later successful load replaces the current driver, while a failed one leaves it. The
// driver, retrace and clock are shared state, so TearDown resets them; a test that needs virtual
// time selects it itself.
class VideoDriverTest : public ::testing::Test {
protected:
    void TearDown() override {
        reset_video_driver();
        reset_retrace();
        reset_clock();
    }
};

TEST_F(VideoDriverTest, NamesIgnoreDirectoryAndCase) {
    // A slash, a backslash or a drive colon ends the directory part, even when mixed:
    // "/opt/x\y/VD16.gdv" comes down to VD16.gdv.
    const std::pair<const char*, int> cases[] = {
        {"vd256.gdv", 256},           {"VD256.GDV", 256},         {"c:\\drivers\\vd256.gdv", 256},
        {"drivers/Vd16.Gdv", 16},     {"c:vd16.gdv", 16},         {"/opt/x\\y/VD16.gdv", 16},
    };
    for (auto [name, colours] : cases) {
        // Without this reset a failed load would leave the previous driver current and hide the
        // failure from the checks after it.
        reset_video_driver();
        ASSERT_TRUE(load_video_driver(name)) << name;
        ASSERT_NE(video_driver(), nullptr);
        EXPECT_EQ(video_driver()->get_driver_info()->colours, colours) << name;
    }
}

TEST_F(VideoDriverTest, UnknownNamesLoadNothing) {
    // Near misses: the extension is required, nothing may follow it, a trailing backslash leaves
    // no file name, and "xvd16.gdv" shows that a matching ending is not enough.
    for (const char* name : {"vga.gdv", "", "vd256", "vd256.gdv.bak", "vd256.gdv\\", "xvd16.gdv"}) {
        reset_video_driver();
        EXPECT_FALSE(load_video_driver(name)) << name;
        EXPECT_EQ(video_driver(), nullptr) << name;
    }
    ASSERT_TRUE(load_video_driver("vd16.gdv"));
    EXPECT_FALSE(load_video_driver("missing.gdv"));
    EXPECT_EQ(video_driver()->get_driver_info()->colours, 16);  // the loaded one stays
}

TEST_F(VideoDriverTest, InformationRecord) {
    for (const char* name : {"vd256.gdv", "vd16.gdv"}) {
        ASSERT_TRUE(load_video_driver(name));
        const VideoDriverInfo& i = *video_driver()->get_driver_info();
        EXPECT_EQ(std::tie(i.left, i.top, i.right, i.bottom), std::make_tuple(0, 0, 319, 199));
        EXPECT_EQ(std::tie(i.centre_x, i.centre_y), std::make_tuple(160, 100));
        EXPECT_EQ(i.pages, 4);
        // The aspect is a fraction of 65536: 65536 x 5 / 6 = 54613.3, cut to a whole number.
        EXPECT_EQ(i.aspect, 54613);  // 5/6: 320 x 200 pixels on a 4:3 screen
    }
}

TEST_F(VideoDriverTest, HueZeroHoldsThePcColours) {
    ASSERT_TRUE(load_video_driver("vd256.gdv"));
    video_driver()->set_palette(nullptr, 256, 0);
    const uint8_t* p = video_driver()->palette();
    // Components run from 0 to 63, three bytes per colour in red, green, blue order.
    const uint8_t pc[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                               {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                               {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                               {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(p[i * 3 + c], pc[i][c]) << "colour " << i;
    // The colours the defaults name: sky 3 cyan, popup box 4 red, popup text 14
    // yellow, highlight 15 white.
    EXPECT_EQ(palette_rgb(p, 3), 0x00AAAAu);
    // palette_rgb widens each component to eight bits: 42 of 63 becomes 0xAA, 21 becomes 0x55 and
    // 63 becomes 0xFF.
    EXPECT_EQ(palette_rgb(p, 4), 0xAA0000u);
    EXPECT_EQ(palette_rgb(p, 14), 0xFFFF55u);
    EXPECT_EQ(palette_rgb(p, 15), 0xFFFFFFu);
}

TEST_F(VideoDriverTest, HuesOneToFifteenAreDistinctBrightnessRamps) {
    ASSERT_TRUE(load_video_driver("vd256.gdv"));
    const uint8_t* p = video_driver()->palette();
    std::set<uint32_t> tops;
    for (int hue = 1; hue < 16; ++hue) {
        // Starts below any possible sum, so a ramp may begin at black; from there each step must
        // be strictly brighter.
        int last = -1;
        for (int step = 0; step < 16; ++step) {
            const uint8_t* e = p + (hue * 16 + step) * 3;
            const int brightness = e[0] + e[1] + e[2];
            EXPECT_GT(brightness, last) << "hue " << hue << " step " << step;
            last = brightness;
        }
        EXPECT_GE(*std::max_element(p + (hue * 16 + 15) * 3, p + (hue * 16 + 16) * 3), 48)
            << "hue " << hue << " reaches a bright colour";
        tops.insert(palette_rgb(p, hue * 16 + 15));
    }
    // A set drops duplicates, so 15 entries mean that no two hues end in the same colour.
    EXPECT_EQ(tops.size(), 15u);
    // The default ground 0x88 is a middle step of a ramp, neither black nor the sky.
    EXPECT_NE(palette_rgb(p, 0x88), palette_rgb(p, 3));
    EXPECT_GT(p[0x88 * 3] + p[0x88 * 3 + 1] + p[0x88 * 3 + 2], 20);
}

TEST_F(VideoDriverTest, SixteenColourDriverHasThePcColours) {
    ASSERT_TRUE(load_video_driver("vd16.gdv"));
    const uint8_t* p = video_driver()->palette();
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(p[i * 3 + c], PC_COLOURS[i][c]);
    // The palette keeps room for 256 entries; those past the first 16 (16 x 3 = 48 bytes) must be
    // zero.
    for (int i = 48; i < 768; ++i) EXPECT_EQ(p[i], 0);
}

TEST_F(VideoDriverTest, WaitVsyncOnTheVirtualClockAdvancesOneField) {
    set_clock_mode(ClockMode::VIRTUAL);
    ASSERT_TRUE(load_video_driver("vd256.gdv"));
    EXPECT_EQ(retrace_hz(), 70);
    EXPECT_EQ(retrace_count(), 0u);
    for (uint64_t n = 1; n <= 5; ++n) {
        video_driver()->wait_vsync();
        EXPECT_EQ(retrace_count(), n);
    }
    // Two fields at 70 Hz are 2 x 1193182 / 70 timer clocks, to the clock.
    const uint64_t t0 = clock_now();
    video_driver()->wait_vsync();
    video_driver()->wait_vsync();
    // The earlier waits left the clock at a retrace, so two more span two whole fields, 34090.9
    // clocks. The tolerance covers the fraction a whole-number clock cannot hold.
    EXPECT_NEAR(static_cast<double>(clock_now() - t0), 2.0 * 1193182 / 70, 1.0);
}

// Every operation once, for an eye on the whole: a regression picture.
TEST_F(VideoDriverTest, TestCardMatchesItsGoldenImage) {
    ASSERT_TRUE(load_video_driver("vd256.gdv"));
    VideoDriver& d = *video_driver();
    d.enter_graphics(0x14);
    d.set_palette(nullptr, 256, 0);
    d.set_draw_page(1);
    d.clear_page(1, 3);
    d.begin_drawing(0);
    // A chart of the palette, one row per hue; cells start 6 pixels apart and extend 4, which
    // leaves gaps between them.
    for (int hue = 0; hue < 16; ++hue)
        for (int step = 0; step < 16; ++step)
            d.fill_rect(4 + step * 6, 4 + hue * 6, 8 + step * 6, 8 + hue * 6, 1, hue * 16 + step);
    const ScreenPoint tri_a[] = {{110, 10}, {200, 20}, {130, 90}};
    // Shares the edge from (200,20) to (130,90) with the first triangle, so a change in how seams
    // are filled shows in the picture.
    const ScreenPoint tri_b[] = {{200, 20}, {190, 95}, {130, 90}};
    d.fill_polygon(3, tri_a, 0x2C);
    d.fill_polygon(3, tri_b, 0x6C);
    const ScreenPoint hex[] = {{230, 15}, {270, 10}, {300, 35}, {290, 80}, {250, 90}, {220, 60}};
    d.fill_polygon_pattern(6, hex, 0xB8, 255, 0);
    // Reaches past the left and bottom edges of the 320 x 200 page, which brings clipping into the
    // picture.
    const ScreenPoint quad[] = {{-40, 150}, {60, 110}, {120, 170}, {20, 260}};
    d.fill_polygon_pattern(4, quad, 0x48, 170, 255);
    d.draw_line(110, 110, 310, 190, 15);
    d.draw_line(310, 110, 110, 190, 14);
    d.draw_line(-50, 199, 400, 199, 13);
    d.draw_text(130, 120, 14, "Kelvara 0123456789", 0);
    // With the digits above, these strings cover every printable ASCII character from space to
    // tilde.
    d.draw_text(130, 132, 15, " !\"#$%&'()*+,-./:;<=>?@", 0);
    d.draw_text(130, 144, 15, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0);
    d.draw_text(130, 156, 15, "abcdefghijklmnopqrstuvwxyz", 0);
    d.draw_text(130, 168, 15, "[\\]^_`{|}~", 0);
    d.draw_text(310, 180, 10, "Mirror", 1);
    d.end_drawing();
    // Copies the chart's top left corner within page 1, so it must come after the chart is drawn.
    d.copy_block(1, 4, 4, 1, 230, 100, 40, 20);
    d.draw_cursor(150, 60, 0, 1);
    d.set_show_page(1);
    EXPECT_TRUE(golden::page_matches("driver_test_card"));
}

}  // namespace
}  // namespace kelvara

namespace kelvara {
namespace {

// The larger built-in drivers: vd256.gdv's palette, pages and shape on the
// screen at two and four times the resolution, drawing over the whole page.
TEST_F(VideoDriverTest, HighResolutionDriversAreVd256Larger) {
    ASSERT_TRUE(load_video_driver("vd256.gdv"));
    // Copied by value, like the palette below, because the loop replaces the driver they come
    // from.
    const VideoDriverInfo small = *video_driver()->get_driver_info();
    std::vector<uint8_t> palette(video_driver()->palette(), video_driver()->palette() + 768);
    struct Case {
        const char* name;
        int width, height;
    };
    for (const Case& c : {Case{"vd640.gdv", 640, 400}, Case{"VD1280.GDV", 1280, 800}}) {
        ASSERT_TRUE(load_video_driver(c.name)) << c.name;
        // The expected name is chosen by size, not taken from c.name, because the second case is
        // loaded in capitals and the function answers in lower case.
        EXPECT_EQ(video_driver_for_size(c.width, c.height), std::string(c.name).find("640") != std::string::npos
                                                               ? "vd640.gdv"
                                                               : "vd1280.gdv");
        VideoDriver& d = *video_driver();
        const VideoDriverInfo* info = d.get_driver_info();
        EXPECT_EQ(info->right, c.width - 1);
        EXPECT_EQ(info->bottom, c.height - 1);
        EXPECT_EQ(info->centre_x, c.width / 2);
        EXPECT_EQ(info->centre_y, c.height / 2);
        EXPECT_EQ(info->colours, 256);
        EXPECT_EQ(info->pages, small.pages);
        EXPECT_EQ(info->aspect, small.aspect);
        EXPECT_EQ(std::vector<uint8_t>(d.palette(), d.palette() + 768), palette);
        d.clear_page(1, 7);
        d.set_draw_page(1);
        // Only the triangle's tip lies on the page. At 640 x 400 it starts at (636,396) and runs
        // out to x 650 and y 410, yet pixel (639,398) must still be filled.
        const ScreenPoint corner[3] = {{static_cast<int16_t>(c.width - 4), static_cast<int16_t>(c.height - 4)},
                                       {static_cast<int16_t>(c.width + 10), static_cast<int16_t>(c.height - 4)},
                                       {static_cast<int16_t>(c.width + 10), static_cast<int16_t>(c.height + 10)}};
        d.fill_polygon(3, corner, 9);
        EXPECT_EQ(d.read_pixel(1, c.width - 1, c.height - 2), 9) << c.name;
        EXPECT_EQ(d.read_pixel(1, 0, 0), 7);
        // The page was cleared to 7, so 0 shows that the read did not wrap round to the next row.
        EXPECT_EQ(d.read_pixel(1, c.width, 0), 0);  // off the page
        d.copy_block(1, c.width - 8, c.height - 8, 2, 0, 0, 8, 8);
        // The 8 x 8 corner moves to the origin of page 2, taking the pixel at (width - 1, height -
        // 2) to (7, 6).
        EXPECT_EQ(d.read_pixel(2, 7, 6), 9);
    }
    // A size that no built-in driver has gives an empty name.
    EXPECT_EQ(video_driver_for_size(800, 600), "");
}

}  // namespace
}  // namespace kelvara
