// The viewer rig and the head tracker.
//
// The viewer is a small chain of segments: a body segment that follows the
// keyboard camera, a head segment under it that the head tracker turns and
// moves, and an eye segment 100 units above and 100 units in front of the head.
// A second root segment, the pivot, carries an object that the glove turns
// about its centre. When a glove or a head tracker is in use, frames are drawn
// from the eye's world placement (render/view.h's view_from_rig), so the
// keyboard moves the body, the tracker moves the head relative to the body,
// and the glove's cursor hangs on the body and travels with the viewer.
//
// The head tracker is any pointer device opened with the head-tracker use
// code; the six headdev numbers say how it is mounted (an offset and a
// rotation), and every reading that moves or turns it sets the head segment to
// (the reading's pose) after (the mount).
//
// This module owns the rig's four segments and the tracker's device record
// pointer (also kept in the shell's head_device). It must not draw or touch a
// View; it changes the world only through the rig's own segments.
#pragma once

#include <cstdint>

#include "devices/pointer.h"
#include "math/matrix.h"
#include "world/segment.h"

namespace kelvara {

// Eye placement relative to the head.
constexpr Coord RIG_EYE_X = 0, RIG_EYE_Y = 100, RIG_EYE_Z = 100;

// Builds body (a root), head (under body, rotation 0, 0, 0), eye (under head,
// at RIG_EYE_*) and pivot (a root). Once; a second call keeps the rig built.
void create_viewer_rig();
// The rig's segments; null before create_viewer_rig.
Segment* rig_body();
Segment* rig_head();
Segment* rig_eye();
Segment* rig_pivot();

// Opens the head tracker named `name` (use code 256), with the driver's
// resolutions alone deciding the units (every scale factor 1.0), settles its
// deltas with two reads, stores it in the shell's head_device, closes it at
// program exit, builds the mount matrix (rotation rx, ry, rz in order 0, then
// the offset x, y, z) and poses the head once. Null (head_device unchanged)
// when the device does not open.
PointerDevice* open_head_tracker(const char* name, std::int32_t x, std::int32_t y, std::int32_t z, Angle rx,
                                 Angle ry, Angle rz);
// The steps after opening, for a device already open (open_head_tracker's
// own, or one opened on an entry of the program's own): returns the device.
PointerDevice* adopt_head_tracker(PointerDevice* device, std::int32_t x, std::int32_t y, std::int32_t z, Angle rx,
                                  Angle ry, Angle rz);
// One main-loop pass: a reading that moved or turned the tracker (position or
// rotation changed) sets the head segment's matrix to the reading's pose after
// the mount and asks for a redraw; any other reading leaves the head alone.
void update_head_tracker();
// The mount matrix built by open_head_tracker (identity before).
const Matrix& head_mount();

// Places the body at the camera's pose (the eye matrix of a View: its rotation
// the camera's own, its translation the eye position), updates the rig and
// gives the eye segment's world matrix.
void pose_rig_body(const Matrix& camera, Matrix& eye_world);

// Forgets the rig and the tracker (tests). The segments are not freed here:
// reset_segments releases every segment.
void reset_head_tracker();

}  // namespace kelvara
