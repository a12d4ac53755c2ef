#include "ui/selection.h"

#include "app/shell_state.h"
#include "files/statements.h"
#include "math/matrix.h"
#include "platform/clock.h"
#include "platform/presenter.h"
#include "platform/script.h"
#include "render/view.h"
#include "ui/commands.h"
#include "ui/menus.h"
#include "world/object.h"

namespace kelvara {

namespace {

constexpr unsigned BUTTON_1 = 1;
constexpr int NO_MOUSE_MESSAGE_MS = 500;
constexpr int NOT_ON_OBJECT_MS = 300;

}  // namespace

bool pointer_input_pass() {
    ShellState& sh = shell();
    if (!sh.running) return false;
    if (script_active()) {
        if (script_finished()) {
            sh.running = 0;
            return false;
        }
        script_begin_pass();
        advance_virtual_ticks(SCRIPT_TICKS_PER_PASS);
        return true;
    }
    if (!wait_event(5) && presenter_headless()) clock_idle();
    if (quit_requested()) {
        sh.running = 0;
        return false;
    }
    return true;
}

int pointer_poll_cursor(PointerDevice* device, int* x, int* y, unsigned* buttons) {
    if (device == nullptr) return 0;
    int px = 0, py = 0;
    unsigned b = 0;
    const int flags = pointer_read_2d(device, &px, &py, &b);
    // The cursor goes where the pointer is; also the first time, when the
    // cursor still stands where it started and the pointer was centred.
    const PointerCursorState& cursor = pointer_cursor();
    if ((flags & POINTER_POSITION_CHANGED) || cursor.x != px || cursor.y != py) {
        move_pointer_cursor(px, py);
        present_frame();  // the cursor moved on the page being shown
    }
    if (x) *x = px;
    if (y) *y = py;
    if (buttons) *buttons = b;
    return flags;
}

int wait_for_press(PointerDevice* device, unsigned button_mask, int* x, int* y) {
    if (device == nullptr) return -1;
    for (;;) {
        unsigned buttons = 0;
        const int flags = pointer_poll_cursor(device, x, y, &buttons);
        if ((flags & POINTER_BUTTONS_CHANGED) && (buttons & button_mask)) return flags;
        if (!pointer_input_pass()) return -1;
    }
}

int mouse_available_check() {
    if (shell().screen_pointer_count != 0) return 1;
    show_message("Mouse not available");
    pause_milliseconds(NO_MOUSE_MESSAGE_MS);
    shell().redraw_needed = 1;
    return 0;
}

void poll_selection(PointerDevice* device) {
    int x = 0, y = 0;
    unsigned buttons = 0;
    const int flags = pointer_poll_cursor(device, &x, &y, &buttons);
    if (flags == 0) return;
    const unsigned b = buttons & BUTTON_1;
    if (run_control_region(x, y, b)) return;
    if (b == 0 || (flags & POINTER_BUTTONS_CHANGED) == 0) return;
    if (WorldObject* object = pick_at(nullptr, nullptr, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y))) {
        set_object_flags(object, get_object_flags(object) ^ OBJ_HIGHLIGHTED);
        if (get_object_flags(object) & OBJ_HIGHLIGHTED) highlight_object(object);
        else unhighlight_object(object);
    } else {
        show_message("Not on any object");
        pause_milliseconds(NOT_ON_OBJECT_MS);
    }
    shell().redraw_needed = 1;
}

void reading_to_world(PointerReading* reading, const View& view, std::int32_t* x, std::int32_t* y,
                      std::int32_t* z) {
    Matrix camera;
    get_view_matrix(view, camera);
    Coord wx = reading->x, wy = reading->y, wz = reading->z;
    matrix_point(camera, wx, wy, wz);
    reading->matrix[3][0] = wx;
    reading->matrix[3][1] = wy;
    reading->matrix[3][2] = wz;
    reading->matrix_valid = 1;
    if (x) *x = wx;
    if (y) *y = wy;
    if (z) *z = wz;
}

void rotate_to_world(const View& view, std::int32_t* rx, std::int32_t* ry, std::int32_t* rz) {
    Matrix camera;
    get_view_matrix(view, camera);
    std::int32_t a = *rx, b = *ry, c = *rz;
    matrix_rotate(camera, a, b, c);
    *rx = a;
    *ry = b;
    *rz = c;
}

void reset_selection() {}

}  // namespace kelvara
