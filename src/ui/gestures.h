// The glove in the world: its cursor and its gestures.
//
// With a glove in use the user sees it as a cursor hanging on the viewer rig's
// body segment (devices/head_tracker.h), so that it travels with the viewer:
// either a hand figure whose fingers bend with the glove's flex values (the
// glove used as a hand) or one PLG object (the glove used as a pointer). The
// gesture step then picks, carries and turns objects:
//   point (code 3)  choose the object the fingertip touches (highlighted);
//   fist  (code 1)  carry the chosen object with the hand;
//   pinch (code 2)  turn the chosen object about its centre as the hand moves
//                   around it, on the rig's pivot segment.
// A change of code ends what the old code was doing and handles the new code
// in the same step.
//
// The hand figure's segment table has GESTURE_SLOTS slots; slot 1 and 2 are
// the thumb (base, tip), 3-4 the index finger, 5-6 middle, 7-8 ring, 9-10
// little finger; slot 4, the index fingertip, is where the hand touches.
//
// When the cursor file could not be loaded while the glove itself opened, the
// glove stays in use (menus are answered with it) but there is no cursor: the
// cursor updates still read the device (so the reading and its code stay
// current) but pose nothing and report no motion, cursor_point gives no
// carrier, and the gesture step does nothing.
//
// A chosen object that is deleted (the object menu's Delete, through
// forget_gesture_object) is forgotten, and the hand goes idle.
//
// This module reads the glove only through the pointer operations and
// changes objects only through the object, segment and split operations.
#pragma once

#include <cstdint>

#include "devices/pointer.h"
#include "world/object.h"
#include "world/segment.h"

namespace kelvara {

constexpr int GESTURE_SLOTS = 20;

// Manipulation codes of the gesture step.
constexpr int GESTURE_CODE_NONE = 0;
constexpr int GESTURE_CODE_CARRY = 1;
constexpr int GESTURE_CODE_TURN = 2;
constexpr int GESTURE_CODE_CHOOSE = 3;

// Gesture states.
constexpr std::int16_t GESTURE_IDLE = 0;
constexpr std::int16_t GESTURE_CARRYING = 1;
constexpr std::int16_t GESTURE_TURNING = 2;
constexpr std::int16_t GESTURE_CHOOSING = 3;

// Results of the two loaders.
constexpr int CURSOR_LOADED = 0;
constexpr int CURSOR_NOT_OPENED = -1;  // "Could not open glove file"
constexpr int CURSOR_BAD_FILE = -2;    // "Bad glove figure file!" / "Bad pointer object file!"

// Loads the hand figure onto a wrist segment under `body`; the wrist is turned
// down by 55 degrees unless the device drives the cursor directly (device code
// bit 0x20). Every object of the hand is made non-selectable. A failure shows
// its message and waits for a key.
int load_glove_cursor(Segment* body, PointerDevice* device, const char* file_name);
// Loads one PLG object onto a segment under `body`, non-selectable, filed in
// its area.
int load_pointer_cursor(Segment* body, PointerDevice* device, const char* file_name);
// Start-up's cursor: the glove as a hand loads the glovecursor figure, as a
// pointer the ptrcursor object, onto the rig's body (the shell's upward hook).
void load_startup_cursor();

// Reads the device into `reading`; a change of position, rotation or flex
// values poses the hand (wrist at x, y, z + 1000; fingers from the flex
// values) and returns 1; anything else (keys, gesture, buttons alone) 0.
int update_glove_cursor(PointerDevice* device, PointerReading* reading);
// Reads the device; a change of position or rotation places the pointer
// cursor (at x, y, z + 1000, turned by rx, ry, rz) and returns 1, else 0.
int update_pointer_cursor(PointerDevice* device, PointerReading* reading);

// The cursor's world point (the pointer cursor's position, or 20 units beyond
// the index fingertip) in x, y, z; returns the segment that carries a grabbed
// object (the pointer cursor's segment, or the wrist). Null, and the outputs
// untouched, when no cursor is loaded.
Segment* cursor_point(PointerDevice* device, Coord* x, Coord* y, Coord* z);

// One gesture step with a manipulation code (GESTURE_CODE_*).
void gesture_step(PointerDevice* device, int code);

// Pass step 5: the cursor update and the gesture step with the code taken from
// the reading (a hand: pinch 2, fist 1, point 3; a pointer: buttons 1 -> 3,
// 2 -> 1, both -> 2).
void glove_step();
// The manipulation code of a reading.
int hand_gesture_code(int gesture);
int pointer_buttons_code(unsigned buttons);

// Read-outs (status, tests).
std::int16_t gesture_state();
WorldObject* chosen_object();
// Lets go of the object when it is the chosen one (its segment too, and the
// hand goes idle): whoever deletes an object calls this first (the object
// menu's Delete).
void forget_gesture_object(const WorldObject* object);
// The segment tree below `root` is about to be deleted: a carried object whose
// former parent is in it is not put back there.
void forget_gesture_segments(const Segment* root);
Segment* glove_cursor_wrist();      // null unless the hand is loaded
Segment* glove_cursor_slot(int n);  // 0 <= n < GESTURE_SLOTS; null when empty
Segment* pointer_cursor_segment();  // null unless the pointer cursor is loaded

// Forgets the cursor and the gesture state (tests).
void reset_gestures();

}  // namespace kelvara
