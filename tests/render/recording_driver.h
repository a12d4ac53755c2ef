// Test driver: the built-in 256-colour memory driver with a log of the page,
// output and retrace operations, a page count that a test may lower, and a
// vertical retrace laid on the emulated timer clock (platform/clock.h) at a
// rate of its own, so that field measurements and waits are exact under the
// virtual clock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/video_driver.h"
#include "platform/clock.h"
#include "devices/memory_video.h"
#include "render/forwarding_driver.h"

namespace kelvara::testing_support {

// Turns driver calls into text entries and still carries them out: a logged drawing or page call
// is noted first and then passed with the same arguments to ForwardingDriver, so the log follows
// the order in which calls began. The vertical retrace is the exception, waiting at this object's
// own rate instead of being forwarded. A test installs the driver, runs the code under test and
// reads the log, clearing it in between to drop set-up calls. One mutex guards the log, so drawing
// threads may add entries while a test reads it.
class RecordingDriver : public ForwardingDriver {
public:
    explicit RecordingDriver(int pages = 4, unsigned retrace_hz = 70, int colours = 256)
        : ForwardingDriver(colours), retrace_hz_(retrace_hz) {
        // A copy, so that the page count can differ from the inner driver's while the other fields
        // stay as that driver reports them.
        info_ = *inner().get_driver_info();
        info_.pages = static_cast<int16_t>(pages);
    }

    // The log: one entry per logged call, e.g. "show 2", "draw 1", "output 3", "vsync".
    std::vector<std::string> log() const {
        // The copy is made under the lock, so the caller holds a snapshot that later calls do not
        // change.
        std::lock_guard<std::mutex> hold(mutex_);
        return log_;
    }
    std::vector<std::string> log_of(const std::string& prefix) const {
        std::vector<std::string> out;
        // Works on one snapshot and matches the start of an entry, so the prefix "draw 1" would
        // also pick up "draw 10".
        for (const std::string& entry : log())
            if (entry.rfind(prefix, 0) == 0) out.push_back(entry);
        return out;
    }
    void clear_log() {
        std::lock_guard<std::mutex> hold(mutex_);
        log_.clear();
    }
    void set_retrace_hz(unsigned hz) { retrace_hz_ = hz; }

    const VideoDriverInfo* get_driver_info() override { return &info_; }
    void wait_vsync() override {
        // Noted before the wait, so the entry is already in the log while the caller is still
        // waiting.
        note("vsync");
        wait_for_retrace(retrace_hz_);
    }
    void clear_page(int page, int colour) override {
        note("clear " + std::to_string(page) + " " + std::to_string(colour));
        ForwardingDriver::clear_page(page, colour);
    }
    void fill_rect(int left, int top, int right, int bottom, int page, int colour) override {
        note("rect " + std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
             std::to_string(bottom) + " " + std::to_string(page) + " " + std::to_string(colour));
        ForwardingDriver::fill_rect(left, top, right, bottom, page, colour);
    }
    void copy_block(int src_page, int src_x, int src_y, int dst_page, int dst_x, int dst_y, int width,
                    int height) override {
        // The entry holds the two pages but not the positions or size, so copies between the same
        // pages look alike.
        note("copy " + std::to_string(src_page) + " " + std::to_string(dst_page));
        ForwardingDriver::copy_block(src_page, src_x, src_y, dst_page, dst_x, dst_y, width, height);
    }
    void fill_polygon(int count, const ScreenPoint* points, int colour) override {
        // Two points in colour 15 give "poly 15 10,20 30,40"; a count of 0 leaves just the colour.
        std::string entry = "poly " + std::to_string(colour);
        for (int i = 0; i < count; ++i)
            entry += " " + std::to_string(points[i].x) + "," + std::to_string(points[i].y);
        note(entry);
        ForwardingDriver::fill_polygon(count, points, colour);
    }
    void enter_graphics(int mode) override {
        note("enter " + std::to_string(mode));
        ForwardingDriver::enter_graphics(mode);
    }
    void exit_graphics() override {
        note("exit");
        ForwardingDriver::exit_graphics();
    }
    void set_draw_page(int page) override {
        note("draw " + std::to_string(page));
        ForwardingDriver::set_draw_page(page);
    }
    void set_show_page(int page) override {
        note("show " + std::to_string(page));
        ForwardingDriver::set_show_page(page);
    }
    void draw_text(int x, int y, int colour, const char* text, int mirrored) override {
        note("text " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(colour) + " " + text +
             (mirrored ? " mirrored" : ""));
        ForwardingDriver::draw_text(x, y, colour, text, mirrored);
    }
    void set_palette(const uint8_t* table, int count, int option) override {
        note("palette " + std::to_string(count));
        ForwardingDriver::set_palette(table, count, option);
    }
    void select_stereo_output(int n) override {
        note("output " + std::to_string(n));
        ForwardingDriver::select_stereo_output(n);
    }

private:
    void note(std::string entry) {
        // The lock ends with this method, before the caller forwards, so it is not held during
        // drawing.
        std::lock_guard<std::mutex> hold(mutex_);
        log_.push_back(std::move(entry));
    }

    // get_driver_info() hands out this member's address, so that pointer is good only while the
    // driver lives.
    VideoDriverInfo info_{};
    unsigned retrace_hz_;
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
};

// Installs a RecordingDriver as the video driver and returns it (owned by the
// driver table).
inline RecordingDriver* install_recording_driver(int pages = 4, unsigned retrace_hz = 70) {
    auto* driver = new RecordingDriver(pages, retrace_hz);
    install_video_driver(driver);
    return driver;
}

}  // namespace kelvara::testing_support
