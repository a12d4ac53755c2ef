// Frame composition and the screen: chooses the page to draw on, prepares the
// background (cleared page, sky-and-ground horizon, striped backdrop, or the
// frame picture around the window), has the world drawn through the split tree
// and the polygon pipeline, adds the overlays (position text, compass, frame
// rate) and makes the finished page visible: once for an ordinary picture, once
// per eye in the three stereo types. Also graphics-mode entry and exit and the
// small screen primitives that the popups and commands use.
//
// The program never draws on the page being shown, except for popups and the
// overlays drawn right after the flip. Everything reaches the display through
// the video driver; the pointer cursor (owned by the menus) through the cursor
// hooks below. This module must not read devices other than the driver, the
// timer's clock, the switcher's show pages and the keyboard's key-waiting test
// (with which the shutter-glasses waits end, so a stopped switcher cannot hang).
#pragma once

#include <cstdint>

#include "render/view.h"

namespace kelvara {

// ---- Display settings (set by statements, the options menu and the colours) ----
// The composer's state in one record: 16-bit settings with their initial values,
// and the two eye Views that make_eye_view fills each frame. reset_compose()
// restores exactly these initialisers.
struct ComposeState {
    std::int16_t draw_page = 0;             // page of the frame being drawn
    std::int16_t sky_colour = -1;           // -1 until a statement or the colour defaults set it
    std::int16_t ground_colour = -1;
    std::int16_t screen_clear_colour = -1;
    std::int16_t show_horizon = 1;          // sky and ground
    std::int16_t screen_clear = 1;          // clear the window before drawing ("Will clear")
    std::int16_t show_background = 0;       // striped backdrop ("Background")
    std::int16_t show_reflection = 0;       // reflection strip at the bottom ("Reflection")
    std::int16_t show_logo = 0;             // stored only; no logo is drawn ("Logo")
    std::int16_t show_position = 1;         // position text
    std::int16_t show_compass = 1;          // compass
    std::int16_t show_frame_rate = 1;       // frame-rate text
    std::int16_t frame_ticks = 8;           // duration of the last frame in ticks, never below 1
    View left_eye_view;
    View right_eye_view;
};
// The one record; the statements, the colour defaults and the commands set its
// settings, everything else reads them.
ComposeState& compose_state();

// ---- Pointer cursor ---------------------------------------------------------------
// The nesting hide/show of the pointer cursor belongs to the menus; they fill these
// hooks. Unset, the cursor is taken as absent: hiding reports draw_page as the
// cursor page and showing draws nothing.
struct CursorHooks {
    int (*hide)() = nullptr;          // hide_pointer_cursor: returns the cursor page
    void (*show)(int page) = nullptr; // show_pointer_cursor
};
void set_cursor_hooks(const CursorHooks& hooks);
int hide_cursor_for_drawing();
void show_cursor_after_drawing(int page);

// ---- Graphics mode and screen primitives ------------------------------------------

// enter_graphics with the `videodev` mode, show and draw page 0, page 0 cleared
// to colour 0, then the driver's default palette with palette_option. Returns 0.
int enter_graphics_mode(int mode);
// exit_graphics().
void leave_graphics_mode();
// clear_page(page, screen_clear_colour).
void clear_to_background(int page);
// Hides the pointer cursor; every page 0..3 gets the frame picture back from page 3
// (at the screen rectangle) or is cleared to the background; shows the cursor on
// draw_page. Used when a display switch is turned off.
void restore_screen();
// Clamps both x to the driver's screen left..right and both y to top..bottom, then
// fills the rectangle as a four-point polygon on the draw page.
void fill_clipped_rect(int x1, int y1, int x2, int y2, int colour);
// draw_text(x, y, colour, text, 0).
void draw_plain_text(int x, int y, int colour, const char* text);
// The four edges with draw_line.
void draw_rect_outline(int x1, int y1, int x2, int y2, int colour);

// ---- The frame ----------------------------------------------------------------------

// Draws one frame of the View in the current stereo type and shows it.
void compose_frame(View* view);

// Fills the View's window with sky and ground split along the horizon.
void draw_horizon(const View& view, int page);
// Horizon geometry for screen pixels (x_scale and y_scale taken negative under
// MIRROR_X / MIRROR_Y): whether the line of sight through (sx, sy) points level or
// upward, the horizon's y at column sx, and its x at row sy.
bool above_horizon(int sx, int sy, const View& view);
std::int32_t horizon_y_at(int sx, const View& view);
std::int32_t horizon_x_at(int sy, const View& view);
// The corner code of a window: above(L, T) + 2 above(R, T) + 4 above(L, B) +
// 8 above(R, B), with B = bottom - 1.
int horizon_corner_code(const View& view);

// The world axes as seen from the View, drawn from (x0, y0) with the given length
// and colours, each over a one-pixel shadow (only when show_compass is set).
void draw_compass(int x0, int y0, int length, const View& view, int colour_x, int colour_y,
                  int colour_z, int shadow);
// The compass of an ordinary frame: at (250, 65), length 35, axis colours 15, 13, 10.
void draw_main_compass(const View& view);
// The striped backdrop from row y0 to y1 over the whole screen width: bands of a
// triangle wave of brightness steps, two rows each on 200 rows (a band takes the
// same share of a taller screen).
void draw_striped_backdrop(int page, int y0, int y1, int hue);
// Lines 160..199 of the page get lines 157, 154, ..., 40: a mirrored image squeezed
// to a third (on a larger screen the same share of it: lines from 4/5 of the
// height to the bottom, from the line layout_y(157) upwards).
void draw_reflection(int page);

// ---- Screen layout ----------------------------------------------------------------------
// The overlays and strips are laid out on the 320 x 200 screen; on a driver with a
// larger screen every such place takes the same share of it (x x width / 320,
// y x height / 200), while text keeps its 8 x 8 cells.
constexpr int LAYOUT_WIDTH = 320;
constexpr int LAYOUT_HEIGHT = 200;
struct ScreenExtent {
    int width, height;
};
// The driver's screen size (320 x 200 without a driver).
ScreenExtent screen_extent();
int layout_x(int x);
int layout_y(int y);

// Display settings back to their initial values, hooks cleared (tests).
void reset_compose();

}  // namespace kelvara
