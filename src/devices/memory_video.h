// The built-in video drivers: video pages kept in memory, drawn with exact
// integer rasterisation. "vd256.gdv" is 320 x 200 with 256 colours and four
// pages, "vd16.gdv" the same geometry with the 16 PC colours; "vd640.gdv"
// (640 x 400) and "vd1280.gdv" (1280 x 800) are vd256.gdv at two and four
// times the resolution: the same palette, pages and shape on the screen.
//
// Drawing rules of these drivers (what callers can rely on):
// - Pixels are one byte each; colours are masked to the palette size
//   (index AND 255, or AND 15), so indices above 255 wrap.
// - Polygons cover the pixels whose integer position lies inside them, with
//   the top-left rule for pixels exactly on an edge: on a left or top edge
//   they are drawn, on a right or bottom edge not. Polygons sharing an edge
//   therefore meet without gaps or doubled pixels, and the rectangle with
//   corners (l, t) and (r, b) covers columns l..r-1 and rows t..b-1.
//   Any 16-bit coordinates are clipped safely to the page.
// - Screen-door patterns: pattern_a is the mask for even screen rows,
//   pattern_b for odd rows; in a mask bit 7 stands for columns 0, 8, 16, ...
//   and bit 0 for columns 7, 15, ... A pixel is drawn when its bit is set.
//   (255, 0) draws every other row; (170, 255) draws all of the odd rows and
//   every other pixel of the even rows.
// - Lines include both end points; rectangles (fill_rect) include all four
//   edges; everything is clipped to the page.
// - Text: 8 x 8 cells from (x, y) rightwards, ink only (the background
//   stays). Mirrored text is the mirror image about column x: it extends
//   leftwards from x with every glyph reversed.
// - The pointer cursor is an arrow with its tip at (x, y), drawn black with
//   a white inside; each page keeps what the cursor covers until erase_cursor.
// - Stereo output (two displays): select_stereo_output(1 or 3) makes every
//   page operation address the first display's pages, (2 or 4) the second
//   display's. Both displays share the draw page number; each has its own
//   show page and cursor.
// - set_palette's option (switch B) has no effect on these drivers.
//
// Thread use: set_show_page, wait_vsync and select_stereo_output may run on
// another thread during any other operation; the band operations run on the
// drawing threads, each on its own rows, while the main thread waits for them;
// everything else belongs to the main thread. Nothing here touches the window or the keyboard.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "devices/video_driver.h"

namespace kelvara {

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 200;
constexpr int VIDEO_PAGES = 4;
constexpr int STEREO_OUTPUTS = 2;
// Vertical scale relative to horizontal of 320 x 200 shown on a 4:3 screen:
// a pixel is (3/200) / (4/320) = 1.2 times as tall as it is wide, so one
// unit spans 1/1.2 = 5/6 as many pixels vertically; 5/6 in 16.16 is 54613.
constexpr int32_t ASPECT_320X200_ON_4_3 = 54613;

// The 16 PC colours as 6-bit RGB triples: black, blue, green, cyan, red,
// magenta, brown, light grey, dark grey, light blue, light green, light cyan,
// light red, light magenta, yellow, white.
extern const uint8_t PC_COLOURS[16][3];

// The default palette of a driver with `colours` colours (16 or 256) as 256
// RGB triples of 6-bit values. With 256 colours: 16 hues of 16 brightness
// steps, index = hue x 16 + step; hue 0 holds the 16 PC colours, hues 1 to 15
// are ramps from step 0 (darkest) to 15 (brightest) of grey, red, orange,
// yellow, yellow-green, green, sea green, earth brown, cyan, sky blue, blue,
// violet, magenta, pink and tan. With 16 colours: the PC colours, the rest 0.
std::array<uint8_t, 768> default_palette(int colours);

// The information record of a mode of width x height pixels with four pages
// and the given number of colours. Every built-in size keeps the shape of
// 320 x 200 on a 4:3 screen (the same aspect), so a world looks the same at
// each size, only sharper.
VideoDriverInfo screen_info(int colours, int width, int height);
// The same for 320 x 200 (also for other drivers of that geometry).
VideoDriverInfo info_320x200(int colours);

// floor(n / d) for -65535 <= n <= 65535 and 1 <= d <= SMALL_DIVISOR_MAX (an
// edge's dx over a short edge's dy) by a multiplication: u = n + 65536 d lies in
// [0, 2^23) and m = ceil(2^29 / d) = (2^29 + e) / d with e < d <= 2^6, so
// u m / 2^29 = u / d + u e / (d 2^29) exceeds u / d by less than 1 / d and
// floor(u m / 2^29) = floor(n / d) + 65536 exactly.
constexpr int SMALL_DIVISOR_MAX = 64;
inline constexpr auto SMALL_RECIPROCALS = [] {
    std::array<uint32_t, SMALL_DIVISOR_MAX + 1> m{};
    for (uint32_t d = 1; d <= SMALL_DIVISOR_MAX; ++d) m[d] = ((uint32_t{1} << 29) + d - 1) / d;
    return m;
}();
constexpr int floor_div_small(int n, int d) {
    const auto u = static_cast<uint64_t>(n + 65536 * d);
    return static_cast<int>((u * SMALL_RECIPROCALS[static_cast<size_t>(d)]) >> 29) - 65536;
}

class MemoryVideoDriver final : public VideoDriver {
public:
    // colours: 16 or 256; width x height at least 320 x 200 and at most 4096 x 4096.
    explicit MemoryVideoDriver(int colours, int width = SCREEN_WIDTH, int height = SCREEN_HEIGHT);

    const VideoDriverInfo* get_driver_info() override { return &info_; }
    void wait_vsync() override;
    void begin_drawing(int mode) override;
    void end_drawing() override;
    void clear_page(int page, int colour) override;
    void fill_rect(int left, int top, int right, int bottom, int page, int colour) override;
    void copy_block(int src_page, int src_x, int src_y, int dst_page, int dst_x, int dst_y,
                    int width, int height) override;
    void fill_polygon(int count, const ScreenPoint* points, int colour) override;
    void fill_polygon_pattern(int count, const ScreenPoint* points, int colour, int pattern_a,
                              int pattern_b) override;
    void enter_graphics(int mode) override;
    void exit_graphics() override;
    void set_draw_page(int page) override;
    void set_show_page(int page) override;
    void draw_line(int x1, int y1, int x2, int y2, int colour) override;
    void draw_point(int x, int y, int colour) override;
    void draw_text(int x, int y, int colour, const char* text, int mirrored) override;
    void draw_cursor(int x, int y, int zero, int page) override;
    void erase_cursor(int page) override;
    void set_palette(const uint8_t* table, int count, int option) override;
    void select_stereo_output(int n) override;

    // Band operations: each touches only its rows of the page and of the span
    // tables, so bands that do not overlap are drawn at once.
    bool draws_in_bands() const override { return true; }
    void fill_polygon_band(int count, const ScreenPoint* points, int colour, int first_row,
                           int last_row) override;
    void fill_polygon_pattern_band(int count, const ScreenPoint* points, int colour, int pattern_a,
                                   int pattern_b, int first_row, int last_row) override;
    void draw_line_band(int x1, int y1, int x2, int y2, int colour, int first_row, int last_row) override;

    uint8_t read_pixel(int page, int x, int y) override;
    void write_pixel(int page, int x, int y, uint8_t colour) override;
    const uint8_t* palette() const override { return palette_.data(); }
    int draw_page_index() const override { return draw_page_; }
    int show_page_index() const override { return show_page_[output_]; }
    const uint8_t* page_pixels(int output, int page) const override;
    int show_page_of(int output) const override;
    int stereo_output() const override { return output_; }

    bool in_graphics() const { return in_graphics_; }

private:
    static constexpr int CURSOR_WIDTH = 7;
    static constexpr int CURSOR_HEIGHT = 11;
    struct CursorSave {
        bool saved = false;
        int x = 0, y = 0;
        uint8_t under[CURSOR_WIDTH * CURSOR_HEIGHT] = {};
    };

    uint8_t* page_of(int page);           // current output; null if out of range
    void point_at_draw_page();            // draw_pixels_ after draw_page_ changes
    uint8_t colour_of(int colour) const { return static_cast<uint8_t>(colour & colour_mask_); }
    // Fills span_left_/span_right_ for the polygon's rows within rows
    // band_first..band_last (and only those); false if it covers none of them.
    bool scan_polygon(int count, const ScreenPoint* points, int band_first, int band_last, int& first_row,
                      int& last_row);
    // A polygon's rows band_first..band_last on the draw page, each row's span
    // written by rows(row pointer, y, left, right); triangles without the span tables.
    template <class Rows>
    void fill_any(int count, const ScreenPoint* points, int band_first, int band_last, Rows rows);
    // The same for three corners, on rows first..last of the page.
    template <class Rows>
    void fill_triangle(const ScreenPoint* points, uint8_t* page, int first, int last, const Rows& rows) const;
    // The same for a triangle at most two rows high, and for a taller one (kept
    // out of line, so that the small ones' path stays short), corners sorted by
    // height (the small one's as fill_triangle's sort keys).
    template <class Rows>
    void tiny_triangle(int32_t ka, int32_t kb, int32_t kc, uint8_t* page, int first, int last,
                       const Rows& rows) const;
    template <class Rows>
    [[gnu::noinline]] void tall_triangle(ScreenPoint a, ScreenPoint b, ScreenPoint c, uint8_t* page, int first,
                                         int last, const Rows& rows) const;
    void restore_cursor(CursorSave& save, uint8_t* pixels);

    VideoDriverInfo info_{};
    int width_, height_;
    int colour_mask_;
    std::vector<uint8_t> pages_[STEREO_OUTPUTS][VIDEO_PAGES];
    CursorSave cursor_[STEREO_OUTPUTS][VIDEO_PAGES];
    std::array<uint8_t, 768> palette_{};
    std::array<uint8_t, 768> default_palette_{};
    int draw_page_ = 0;
    // The draw page's pixels on each output, kept with draw_page_ (the pages
    // never move): the fill's entry reads the one of the current output.
    uint8_t* draw_pixels_[STEREO_OUTPUTS] = {};
    std::atomic<int> show_page_[STEREO_OUTPUTS] = {0, 0};
    std::atomic<int> output_{0};
    bool in_graphics_ = false;
    std::vector<int> span_left_;   // first column of a polygon row, height_ entries
    std::vector<int> span_right_;  // one past the last column
};

}  // namespace kelvara
