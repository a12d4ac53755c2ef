/*
 * Turns tracker readings into the head segment's matrix and hands back the eye's world matrix for
 * drawing. Opening a tracker leads into adoption, which stores the mount and polls once; later
 * polls find the device through the shell's head_device, while the copy in g_head serves the
 * closing at exit. pose_rig_body builds a lacking rig itself, but update_head_tracker returns
 * before reading when there is no head segment, so create_viewer_rig has to run before adoption if
 * that first poll is to pose the head.
 */
#include "devices/head_tracker.h"

#include "app/shell_state.h"
#include "devices/timer.h"

namespace kelvara {

namespace {

struct HeadTrackerState {
    Segment* body = nullptr;
    Segment* head = nullptr;
    Segment* eye = nullptr;
    Segment* pivot = nullptr;
    PointerDevice* device = nullptr;  // the open tracker, closed at exit
    // Three rotation rows, then the offset row: no turn and no shift until a tracker is adopted.
    Matrix mount{{{FRACT29_ONE, 0, 0}, {0, FRACT29_ONE, 0}, {0, 0, FRACT29_ONE}, {0, 0, 0}}};
};
HeadTrackerState g_head;

void close_head_tracker() {
    // The routine stays registered after reset_head_tracker, whose cleared pointer makes it do
    // nothing.
    if (g_head.device) pointer_close(g_head.device);
}

}  // namespace

void create_viewer_rig() {
    if (g_head.body) return;
    g_head.body = new_segment(nullptr);
    g_head.head = new_segment(g_head.body);
    g_head.eye = new_segment(g_head.head);
    g_head.pivot = new_segment(nullptr);
    rotate_segment_to(g_head.head, 0, 0, 0, ROT_STANDARD);
    set_segment_position(g_head.eye, RIG_EYE_X, RIG_EYE_Y, RIG_EYE_Z);
    update_segment(g_head.body);
    update_segment(g_head.pivot);
}

Segment* rig_body() { return g_head.body; }
Segment* rig_head() { return g_head.head; }
Segment* rig_eye() { return g_head.eye; }
Segment* rig_pivot() { return g_head.pivot; }
const Matrix& head_mount() { return g_head.mount; }

PointerDevice* open_head_tracker(const char* name, std::int32_t x, std::int32_t y, std::int32_t z, Angle rx,
                                 Angle ry, Angle rz) {
    PointerDevice* device = pointer_open(POINTER_USE_HEAD_TRACKER, name);
    return device ? adopt_head_tracker(device, x, y, z, rx, ry, rz) : nullptr;
}

PointerDevice* adopt_head_tracker(PointerDevice* device, std::int32_t x, std::int32_t y, std::int32_t z, Angle rx,
                                  Angle ry, Angle rz) {
    if (device == nullptr) return nullptr;
    PointerReading scratch;
    clear_reading(&scratch);
    // Scale factors of 1.0: the driver's own resolutions decide the units.
    pointer_set_scale(device, 65536, 65536, 65536, 65536, 65536, 65536);
    pointer_read(device, &scratch);
    pointer_read(device, &scratch);
    shell().head_device = device;
    g_head.device = device;
    register_device_exit_routine(close_head_tracker);
    std_matrix(g_head.mount, rx, ry, rz, x, y, z);
    update_head_tracker();
    return device;
}

void update_head_tracker() {
    PointerDevice* device = shell().head_device;
    if (device == nullptr || g_head.head == nullptr) return;
    PointerReading reading;
    const int flags = pointer_read(device, &reading);
    if (!(flags & (POINTER_POSITION_CHANGED | POINTER_ROTATION_CHANGED))) return;
    Matrix pose;
    make_matrix(pose, reading.rx, reading.ry, reading.rz, reading.x, reading.y, reading.z, ROT_STANDARD);
    // The product overwrites its own first operand, so matrix_multiply must allow that; the
    // operand order matters too, as swapping pose and mount gives a different placement.
    matrix_multiply(pose, g_head.mount, pose);
    set_segment_matrix(g_head.head, pose);
    shell().redraw_needed = 1;
}

void pose_rig_body(const Matrix& camera, Matrix& eye_world) {
    if (g_head.body == nullptr) create_viewer_rig();
    set_segment_matrix(g_head.body, camera);
    // Must come before the copy below, because the eye's world matrix depends on the body just
    // moved and on any head pose set since the last update.
    update_segment(g_head.body);
    matrix_copy(*segment_world_matrix(g_head.eye), eye_world);
}

void reset_head_tracker() {
    // Freeing the rig releases every object that hangs on it both ways, so no
    // object keeps a pointer to a freed segment.
    if (g_head.body) delete_segment_tree(g_head.body, nullptr);
    // The pivot is a root of its own, so deleting the body's tree does not reach it.
    if (g_head.pivot) delete_segment_tree(g_head.pivot, nullptr);
    g_head = HeadTrackerState{};
}

}  // namespace kelvara
