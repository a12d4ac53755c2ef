// The window: shows the video driver's show page through its palette in an
// SDL2 window, scaled to the window with the 4:3 shape of the old screen
// (nearest pixel, black bars where the shapes differ), resizable, F11 for
// full screen. It also turns the window's events into keys for the keyboard
// buffer and notices when the window is closed.
//
// Headless, no SDL video is started at all: the pages stay in memory, and
// pictures handed over with present_rgb are kept for inspection.
//
// Window 0 is the main window; window 1 is the second display of two-display
// stereo (opened on request). Everything here runs on the main thread. This
// module draws nothing into the pages and knows nothing of what keys mean.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvara {

constexpr int PRESENTER_WINDOWS = 2;

// Starts the presenter; windowed, opens window 0 and installs the keyboard's
// input hook. False when no window can be opened: nothing is then started and
// presenter_open_error() says why. A video driver that shows nothing (SDL's
// off-screen or dummy driver, which SDL falls back to without a display) is
// no display, unless SDL_VIDEODRIVER asked for it by name.
bool presenter_open(bool headless);
const std::string& presenter_open_error();
// Closes every window and SDL; quit_requested() is cleared.
void presenter_close();
bool presenter_is_open();
bool presenter_headless();

// Opens window `index` (1: the second display) once the presenter is open.
bool presenter_open_window(int index);
bool presenter_window_open(int index);

// The show page of the driver's display 0 into window 0, and, while window 1
// is open, display 1's show page into window 1. While the red-cyan stereo
// presentation is on, window 0 gets its picture of the two eye pages
// instead. No-op headless.
void present_frame();
// A picture of w x h pixels, 0x00RRGGBB words (or 8-bit R, G, B bytes), into
// a window, shown in the 4:3 frame. Headless it is only kept.
void present_rgb(int window, const uint32_t* rgb, int w, int h);
void present_rgb_bytes(int window, const uint8_t* rgb, int w, int h);
// The last picture handed to a window (empty before the first), its size in w, h.
const std::vector<uint32_t>& presented_picture(int window, int* w = nullptr, int* h = nullptr);

// Handles every waiting window event: keys go to the keyboard buffer (F11
// toggles full screen instead), a close asks to quit, a resize or an expose
// repaints.
void pump_events();
// Blocks until an event arrives or `timeout_ms` passes, then pumps. False on
// time-out, and at once when headless.
bool wait_event(int timeout_ms);
// Closing a window (or the desktop's quit) sets this; the main loop ends on it.
bool quit_requested();
void request_quit();

// The letterboxed picture area of a 4:3 picture in a window of the given
// pixel size: x, y, width, height (exposed for tests).
struct PictureRect {
    int x, y, w, h;
};
PictureRect picture_rect(int window_w, int window_h);

// Closes everything and forgets the pictures (tests).
void reset_presenter();

}  // namespace kelvara
