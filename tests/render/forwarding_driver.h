// Test support: a video driver that hands every operation to the built-in
// 256-colour memory driver. The logging drivers of the tests derive from it
// and override only the operations they note down, then call the base.
#pragma once

#include <memory>

#include "devices/video_driver.h"
#include "devices/memory_video.h"

namespace kelvara::testing_support {

// Passes each video operation to a memory driver it owns, so drawing through it leaves real pixels
// in that driver's pages. A derived class overrides an operation, notes the call and then calls
// the version here; without that second step the call is logged but nothing is drawn. Pixels,
// palette and page numbers are all read back from the same inner driver, and the only state kept
// here is the switch that tells the renderer whether it may draw in bands.
class ForwardingDriver : public VideoDriver {
public:
    explicit ForwardingDriver(int colours = 256) : inner_(std::make_unique<MemoryVideoDriver>(colours)) {}

    // Calls made on this reference skip the overrides of a derived class, so a test can read the
    // pages without adding to its log.
    MemoryVideoDriver& inner() { return *inner_; }
    // Hands the band operations on too, so that the pipeline draws with several
    // threads (off by default: the logging drivers note only the plain calls).
    void forward_bands(bool on) { bands_ = on; }

    const VideoDriverInfo* get_driver_info() override { return inner_->get_driver_info(); }
    void wait_vsync() override { inner_->wait_vsync(); }
    void begin_drawing(int mode) override { inner_->begin_drawing(mode); }
    void end_drawing() override { inner_->end_drawing(); }
    void clear_page(int page, int colour) override { inner_->clear_page(page, colour); }
    void fill_rect(int left, int top, int right, int bottom, int page, int colour) override {
        inner_->fill_rect(left, top, right, bottom, page, colour);
    }
    void copy_block(int src_page, int src_x, int src_y, int dst_page, int dst_x, int dst_y, int width,
                    int height) override {
        inner_->copy_block(src_page, src_x, src_y, dst_page, dst_x, dst_y, width, height);
    }
    // The points go on uncopied, so an override that keeps them must copy count entries itself, as
    // RecordingDriver does.
    void fill_polygon(int count, const ScreenPoint* points, int colour) override {
        inner_->fill_polygon(count, points, colour);
    }
    void fill_polygon_pattern(int count, const ScreenPoint* points, int colour, int a, int b) override {
        inner_->fill_polygon_pattern(count, points, colour, a, b);
    }
    void enter_graphics(int mode) override { inner_->enter_graphics(mode); }
    void exit_graphics() override { inner_->exit_graphics(); }
    void set_draw_page(int page) override { inner_->set_draw_page(page); }
    void set_show_page(int page) override { inner_->set_show_page(page); }
    void draw_line(int x1, int y1, int x2, int y2, int colour) override { inner_->draw_line(x1, y1, x2, y2, colour); }
    void draw_point(int x, int y, int colour) override { inner_->draw_point(x, y, colour); }
    void draw_text(int x, int y, int colour, const char* text, int mirrored) override {
        inner_->draw_text(x, y, colour, text, mirrored);
    }
    void draw_cursor(int x, int y, int zero, int page) override { inner_->draw_cursor(x, y, zero, page); }
    void erase_cursor(int page) override { inner_->erase_cursor(page); }
    void set_palette(const uint8_t* table, int count, int option) override {
        inner_->set_palette(table, count, option);
    }
    void select_stereo_output(int n) override { inner_->select_stereo_output(n); }
    uint8_t read_pixel(int page, int x, int y) override { return inner_->read_pixel(page, x, y); }
    void write_pixel(int page, int x, int y, uint8_t colour) override { inner_->write_pixel(page, x, y, colour); }
    const uint8_t* palette() const override { return inner_->palette(); }
    int draw_page_index() const override { return inner_->draw_page_index(); }
    int show_page_index() const override { return inner_->show_page_index(); }
    // Hands out the inner driver's own pointer, not a copy. A test comparing two pictures has to
    // copy the pixels before it draws the second.
    const uint8_t* page_pixels(int display, int page) const override { return inner_->page_pixels(display, page); }
    int show_page_of(int display) const override { return inner_->show_page_of(display); }
    int stereo_output() const override { return inner_->stereo_output(); }
    // This answer is all the switch changes: the band operations below forward whether it is on or
    // off.
    bool draws_in_bands() const override { return bands_; }
    // Several drawing threads may be in here at once, so an override that logs the call would need
    // its own locking. RecordingDriver leaves it alone, which is why its fills() stays empty after
    // a banded drawing.
    void fill_polygon_band(int count, const ScreenPoint* points, int colour, int first, int last) override {
        inner_->fill_polygon_band(count, points, colour, first, last);
    }
    void fill_polygon_pattern_band(int count, const ScreenPoint* points, int colour, int a, int b, int first,
                                   int last) override {
        inner_->fill_polygon_pattern_band(count, points, colour, a, b, first, last);
    }
    void draw_line_band(int x1, int y1, int x2, int y2, int colour, int first, int last) override {
        inner_->draw_line_band(x1, y1, x2, y2, colour, first, last);
    }

private:
    // Set once in the constructor and never replaced, so the methods use it without a null check.
    std::unique_ptr<MemoryVideoDriver> inner_;
    // Belongs to one driver object: a fixture that installs a new driver must switch bands on
    // again.
    bool bands_ = false;
};

}  // namespace kelvara::testing_support
