// Object selection with the screen pointer, and the small pointer operations
// that the menus and commands use: polling the pointer with its cursor,
// waiting for a button press, checking that a mouse exists, turning a 3-D
// reading into world coordinates, and one pass of input while a pointer
// operation waits (the window's events, or the next step of a script).
//
// A selected object is one whose OBJ_HIGHLIGHTED flag is set: selecting is
// highlighting. The selection step runs once in every main-loop pass with the
// mouse (current_pointer); only the moment button 1 goes down selects.
//
// This module must not read devices except through the pointer operations
// (devices/pointer.h); it changes objects only through the object and
// segment operations.
#pragma once

#include <cstdint>

#include "devices/pointer.h"

namespace kelvara {

struct View;

// A 2-D read; when the position changed the pointer cursor moves there.
// Returns the changed flags; 0 for a null device.
int pointer_poll_cursor(PointerDevice* device, int* x, int* y, unsigned* buttons);
// Polls (one input pass each time) until a reading has the buttons-changed
// flag and a button of the mask down. -1 at once for a null device, and when
// input closes while waiting (the window closed, the script used up).
int wait_for_press(PointerDevice* device, unsigned button_mask, int* x, int* y);
// 1 when a screen mouse was opened; otherwise "Mouse not available" for 500 ms,
// a redraw requested, and 0.
int mouse_available_check();

// The selection step: control regions first, then a press of button 1 picks
// the frontmost object under the pointer and flips its selection; a press on
// empty space shows "Not on any object" for 300 ms.
void poll_selection(PointerDevice* device);

// The reading's x, y, z through the view's eye matrix (the camera's pose) into
// world coordinates; also written as the translation of the reading's matrix,
// whose valid flag is set.
void reading_to_world(PointerReading* reading, const View& view, std::int32_t* x, std::int32_t* y,
                      std::int32_t* z);
// The three values rotated by the view's eye matrix (no translation).
void rotate_to_world(const View& view, std::int32_t* rx, std::int32_t* ry, std::int32_t* rz);

// One pass of input while a pointer operation waits: the window's events, or
// in a scripted run the script's next pass on the virtual clock. False once
// input has closed (running is then 0).
bool pointer_input_pass();

// Back to the initial state (tests).
void reset_selection();

}  // namespace kelvara
