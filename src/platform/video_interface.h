// The video driver's interface and the slot of the driver in use: the table
// of drawing operations through which every picture reaches the display, and
// the read-outs (pages, palette, show page) through which the window and the
// picture writers show it. It lies below both the drivers (devices/memory_video)
// and the presenter (platform/presenter), so neither includes the other; which
// driver is chosen by name is devices/video_driver's business.
//
// Screen coordinates are signed 16-bit pixels, x to the right, y downward;
// colours are palette indices. This module holds one pointer and nothing else.
#pragma once

#include <cstdint>

namespace kelvara {

// Record returned by get_driver_info(); fields in this order.
struct VideoDriverInfo {
    int16_t left = 0, top = 0, right = 0, bottom = 0;  // inclusive screen rectangle
    int16_t centre_x = 0, centre_y = 0;                // screen centre (popup placement)
    int16_t colours = 0;                               // palette size: 16 or 256
    int16_t pages = 0;                                 // number of video pages
    int16_t unused = 0;
    int32_t aspect = 0;                                // 16.16 vertical scale relative to horizontal
};

struct ScreenPoint {
    int16_t x, y;
};

// The operation table, in entry-table order. No operation reports an error.
// wait_vsync, set_show_page and select_stereo_output may be called from the
// timer thread while the main program is inside any other operation.
class VideoDriver {
public:
    virtual ~VideoDriver() = default;

    virtual const VideoDriverInfo* get_driver_info() = 0;                    // 0x12
    virtual void wait_vsync() = 0;                                            // 0x14
    virtual void begin_drawing(int mode) = 0;                                 // 0x16
    virtual void end_drawing() = 0;                                           // 0x18
    virtual void clear_page(int page, int colour) = 0;                        // 0x1A
    virtual void fill_rect(int left, int top, int right, int bottom,
                           int page, int colour) = 0;                         // 0x1E
    virtual void copy_block(int src_page, int src_x, int src_y, int dst_page,
                            int dst_x, int dst_y, int width, int height) = 0; // 0x20
    // count >= 3; convex polygon on the draw page.
    virtual void fill_polygon(int count, const ScreenPoint* points, int colour) = 0;  // 0x22
    virtual void fill_polygon_pattern(int count, const ScreenPoint* points, int colour,
                                      int pattern_a, int pattern_b) = 0;      // 0x24
    virtual void enter_graphics(int mode) = 0;                                // 0x26
    virtual void exit_graphics() = 0;                                         // 0x28
    virtual void set_draw_page(int page) = 0;                                 // 0x2A
    virtual void set_show_page(int page) = 0;                                 // 0x2C
    virtual void draw_line(int x1, int y1, int x2, int y2, int colour) = 0;   // 0x2E
    virtual void draw_point(int x, int y, int colour) = 0;                    // 0x30
    virtual void draw_text(int x, int y, int colour, const char* text,
                           int mirrored) = 0;                                 // 0x36
    virtual void draw_cursor(int x, int y, int zero, int page) = 0;           // 0x38
    virtual void erase_cursor(int page) = 0;                                  // 0x3A
    // table: count RGB triples of 6-bit values (0..63), or nullptr for the default palette.
    virtual void set_palette(const uint8_t* table, int count, int option) = 0; // 0x3C
    virtual void select_stereo_output(int n) = 0;                             // 0x40

    // Direct pixel access for the PCX reader and writer (bracketed by end_drawing),
    // and for the presenter. Out-of-range coordinates read 0 and write nothing.
    virtual uint8_t read_pixel(int page, int x, int y) = 0;
    virtual void write_pixel(int page, int x, int y, uint8_t colour) = 0;
    // Current palette as 256 RGB triples of 6-bit values.
    virtual const uint8_t* palette() const = 0;
    // Pages currently drawn to and shown.
    virtual int draw_page_index() const = 0;
    virtual int show_page_index() const = 0;

    // For the presenter and image writers. A driver with two displays (the
    // two-display stereo output) numbers them 0 and 1; every other driver has
    // display 0 only.
    // The pixels of a page of a display, width x height bytes row by row, or
    // null when the driver does not keep its pages in memory (then read_pixel).
    virtual const uint8_t* page_pixels(int display, int page) const {
        (void)display, (void)page;
        return nullptr;
    }
    // The page a display shows; -1 for a display the driver does not have.
    virtual int show_page_of(int display) const { return display == 0 ? show_page_index() : -1; }
    // The display that the page operations currently address.
    virtual int stereo_output() const { return 0; }

    // Drawing by bands of rows. A driver that returns true here offers the fill,
    // patterned fill and line limited to the rows first_row..last_row of the draw
    // page, and allows several threads to call them at once for bands that do not
    // overlap (while no other operation runs). Drawing a shape in every band of a
    // division of the screen's rows gives exactly the pixels of the plain
    // operation; a line from a point to itself is that point.
    virtual bool draws_in_bands() const { return false; }
    virtual void fill_polygon_band(int count, const ScreenPoint* points, int colour, int first_row,
                                   int last_row) {
        (void)count, (void)points, (void)colour, (void)first_row, (void)last_row;
    }
    virtual void fill_polygon_pattern_band(int count, const ScreenPoint* points, int colour, int pattern_a,
                                           int pattern_b, int first_row, int last_row) {
        (void)count, (void)points, (void)colour, (void)pattern_a, (void)pattern_b, (void)first_row,
            (void)last_row;
    }
    virtual void draw_line_band(int x1, int y1, int x2, int y2, int colour, int first_row, int last_row) {
        (void)x1, (void)y1, (void)x2, (void)y2, (void)colour, (void)first_row, (void)last_row;
    }
};

// The driver in use; null before one is installed.
VideoDriver* video_driver();
// Installs a driver (the driver table, tests); takes ownership, replaces any
// previous one; null drops it.
void install_video_driver(VideoDriver* driver);

}  // namespace kelvara
