// The DOS mouse driver as the program sees it: the mouse software interrupt's
// functions 0 (reset: is there a mouse, how many buttons), 3 (buttons), 4 (put
// the pointer at a position) and 11 (motion counts since the last call), and
// the input that stands in for the mouse hardware.
//
// Motion counts are in screen pixels of the video driver's screen: the window
// maps the host pointer through its letterbox onto the screen and feeds the
// position here; a scripted run feeds the script's `mouse X Y BUTTONS` lines.
// Headless without such lines there is no mouse. Function 4 moves the position
// without producing motion, and asks the window to put the host pointer there,
// so that the host pointer and the program's own cursor stay together.
//
// Buttons: bit 0 left, bit 1 right, bit 2 middle. Everything here runs on the
// main thread. This module knows nothing of drivers or readings.
#pragma once

#include <cstdint>

namespace kelvara {

// ---- The mouse driver functions --------------------------------------------------

struct MouseResetResult {
    bool installed = false;
    int buttons = 0;
};
// Function 0: whether a mouse is there; clears the motion counts.
MouseResetResult mouse_reset();
// Function 3: the buttons held now. A button pressed and released again since
// the last call is reported as held by this one (the release shows at the
// next), so a quick click that falls between two reads is not lost.
std::uint16_t mouse_buttons();
// Function 11: horizontal and vertical motion since the last call (16-bit,
// right and down positive); the counts restart at 0.
void mouse_motion_counts(std::int16_t* horizontal, std::int16_t* vertical);
// Function 4: the position becomes (x, y) without producing motion.
void mouse_set_position(int x, int y);

// ---- The hardware side -------------------------------------------------------------

// Whether a mouse is connected (the window has one; a script with mouse lines
// has one; otherwise there is none).
void mouse_connect(bool present);
// The pointer is now at (x, y) in screen pixels: the difference to the last
// position becomes motion.
void mouse_move_to(int x, int y);
// Relative motion in screen pixels.
void mouse_move_by(int dx, int dy);
void mouse_set_buttons(std::uint16_t buttons);
// The buttons the hardware side holds now (reads nothing, unlike function 3).
std::uint16_t mouse_held_buttons();
// A position set by function 4 that the window has not yet given the host
// pointer; taking it clears it.
bool mouse_take_position_request(int* x, int* y);

void reset_mouse();

}  // namespace kelvara
