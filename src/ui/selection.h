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
// The object menu (Z) works on the selection: Move, Rotate and Twirl follow
// the mouse in the viewer's frame (each pass of their loops is one input pass
// and one frame, so scripted runs drive them and a closed input ends them);
// Alter and Paint recolour; Info, Save and Delete; Unselect; Hack off and Join
// to cut objects loose from or join them to a figure; Next rep steps every
// object's level of detail; the Figure submenu selects, deletes, saves and
// counts the whole figure of the first selected object. Every operation walks
// all the world's objects (the split tree's lists and the shell's
// world_objects list) and skips, where it needs one, objects without a segment.
//
// This module must not read devices except through the pointer operations
// (devices/pointer.h); it changes objects only through the object and
// segment operations.
#pragma once

#include <cstdint>
#include <ctime>

#include "devices/pointer.h"

namespace kelvara {

struct View;
struct Segment;
struct WorldObject;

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

// ---- The object menu ------------------------------------------------------------------

// The Z command: with nothing selected "No objects selected!" for 600 ms;
// otherwise the 13 items, one key (upper-cased low byte) chooses.
void object_menu();

// What Move, Rotate and Twirl keep between the passes of their loops: Move's
// world positions (new, and the previous pass's old), Rotate's and Twirl's
// rotation increments of the last pass (new) and readings (old, and start:
// where Twirl began). All 32-bit.
struct MotionState {
    std::int32_t new_x = 0, new_y = 0, new_z = 0;
    std::int32_t old_x = 0, old_y = 0, old_z = 0;
    std::int32_t start_x = 0, start_y = 0, start_z = 0;
};

// The menu's read-outs (tests, status): the reading Move, Rotate and Twirl
// fill (emptied each time the menu opens), their motion state, the counters
// of the last walk over the selection, Join to's chosen parent and the
// surface type Alter last chose.
struct SelectionState {
    PointerReading manipulation_reading{};
    MotionState motion;
    std::int16_t selection_count = 0, vertex_total = 0, polygon_total = 0;
    Segment* new_parent = nullptr;
    std::uint16_t alter_surface_type = 0;
};
const SelectionState& selection_state();

// True when the object is selected (its OBJ_HIGHLIGHTED flag is set).
bool is_selected(const WorldObject* object);
// Every object of the world: the split tree's lists, then the shell's
// world_objects list (objects not yet filed into an area).
void for_each_world_object(void (*fn)(WorldObject* object, void* context), void* context);
template <typename F>
void for_each_world_object(F&& fn) {
    for_each_world_object([](WorldObject* o, void* c) { (*static_cast<F*>(c))(o); }, &fn);
}

// The time a saved figure records: the number of seconds since 1970 in
// SOURCE_DATE_EPOCH, written as universal time, when that variable holds a
// plain decimal number (so saved files can be compared byte for byte);
// otherwise the clock's time now, written as local time.
struct FigureSaveTime {
    std::time_t when = 0;
    bool universal = false;
};
FigureSaveTime figure_save_time();

// Back to the initial state (tests).
void reset_selection();

}  // namespace kelvara
