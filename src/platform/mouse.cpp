/*
 * Holds one pointer state shared by two sides: the hardware side adds motion and records buttons,
 * and the driver functions report what has gathered and clear it. While no mouse is connected the
 * driver functions report zeros, though motion and buttons are still recorded.
 */
#include "platform/mouse.h"

namespace kelvara {

namespace {

struct MouseState {
    bool present = false;
    int x = 0, y = 0;                 // where the hardware side last put the pointer
    std::int32_t motion_x = 0, motion_y = 0;  // since the last function 11
    std::uint16_t buttons = 0;        // held now
    std::uint16_t unseen_presses = 0; // pressed since function 3 last read the buttons
    bool position_request = false;
    int request_x = 0, request_y = 0;
};

MouseState g_mouse;

// Keeps the low 16 bits as a signed number, so 40000 comes out as -25536; what lies above them is
// dropped, not carried over.
std::int16_t take_count(std::int32_t& count) {
    // The driver's counters are 16 bits wide.
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(count & 0xFFFF));
    count = 0;
    return value;
}

}  // namespace

MouseResetResult mouse_reset() {
    g_mouse.motion_x = g_mouse.motion_y = 0;
    if (!g_mouse.present) return {};
    return {true, 3};
}

std::uint16_t mouse_buttons() {
    // A button pressed and released again between two reads is reported held once.
    const std::uint16_t reported = g_mouse.buttons | g_mouse.unseen_presses;
    g_mouse.unseen_presses = 0;
    return g_mouse.present ? reported : 0;
}

void mouse_motion_counts(std::int16_t* horizontal, std::int16_t* vertical) {
    const std::int16_t h = take_count(g_mouse.motion_x);
    const std::int16_t v = take_count(g_mouse.motion_y);
    if (horizontal) *horizontal = g_mouse.present ? h : 0;
    if (vertical) *vertical = g_mouse.present ? v : 0;
}

void mouse_set_position(int x, int y) {
    // The stored position moves without a count, so a later mouse_move_to the same point adds no
    // motion.
    g_mouse.x = x;
    g_mouse.y = y;
    g_mouse.position_request = true;
    g_mouse.request_x = x;
    g_mouse.request_y = y;
}

void mouse_connect(bool present) { g_mouse.present = present; }

void mouse_move_to(int x, int y) { mouse_move_by(x - g_mouse.x, y - g_mouse.y); }

void mouse_move_by(int dx, int dy) {
    g_mouse.x += dx;
    g_mouse.y += dy;
    g_mouse.motion_x += dx;
    g_mouse.motion_y += dy;
}

void mouse_set_buttons(std::uint16_t buttons) {
    buttons &= 7;
    // Adds only bits that were up before: held 1, now 3, marks 2.
    g_mouse.unseen_presses |= static_cast<std::uint16_t>(buttons & ~g_mouse.buttons);
    g_mouse.buttons = buttons;
}

std::uint16_t mouse_held_buttons() { return g_mouse.buttons; }

bool mouse_take_position_request(int* x, int* y) {
    if (!g_mouse.position_request) return false;
    // A newer request overwrites one not yet taken, so only the latest is handed out, once.
    g_mouse.position_request = false;
    if (x) *x = g_mouse.request_x;
    if (y) *y = g_mouse.request_y;
    return true;
}

void reset_mouse() { g_mouse = MouseState{}; }

}  // namespace kelvara
