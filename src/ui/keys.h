// Keyboard commands and navigation: the command table that handle_key carries
// out for every key the main loop reads, the fixed-step navigation of the free
// camera, the orbit camera that the keyboard can drive instead, the 100-fold
// repeat of the last command, the help screen, and the joystick navigation.
//
// Navigation changes *current_view in place and sets redraw_needed; the main
// loop then draws. Commands that belong to the file, option and object menus
// are called through `CommandHooks` (one table, filled by those modules); an
// empty hook does nothing. Drawing a frame from inside a command (the repeat
// draws each of its 100 steps) goes through the redraw hook that the shell sets.
//
// This module must not draw a frame itself, read a device other than the
// keyboard (through the menus), or touch the world's objects.
#pragma once

#include <cstdint>

#include "math/fixed.h"
#include "ui/menus.h"

namespace kelvara {

struct View;
struct Joystick;

// ---- Key codes of the commands (scan code in the high byte, Shift in bit 0) ----
constexpr KeyCode KEY_UP = 0x4800;
constexpr KeyCode KEY_DOWN = 0x5000;
constexpr KeyCode KEY_LEFT = 0x4B00;
constexpr KeyCode KEY_RIGHT = 0x4D00;
constexpr KeyCode KEY_PAGE_UP = 0x4900;
constexpr KeyCode KEY_PAGE_DOWN = 0x5100;
constexpr KeyCode KEY_CTRL_LEFT = 0x7300;
constexpr KeyCode KEY_CTRL_RIGHT = 0x7400;
constexpr KeyCode KEY_CTRL_PAGE_UP = 0x8400;
constexpr KeyCode KEY_CTRL_PAGE_DOWN = 0x7600;
constexpr KeyCode KEY_CTRL_HOME = 0x7700;
constexpr KeyCode KEY_CTRL_END = 0x7500;
constexpr KeyCode KEY_SHIFTED_LEFT = 0x4B01;
constexpr KeyCode KEY_SHIFTED_RIGHT = 0x4D01;
constexpr KeyCode KEY_SHIFTED_UP = 0x4801;
constexpr KeyCode KEY_SHIFTED_DOWN = 0x5001;
constexpr KeyCode KEY_SHIFTED_PAGE_UP = 0x4901;
constexpr KeyCode KEY_SHIFTED_PAGE_DOWN = 0x5101;

// ---- Navigation settings (kept for the whole run) ----------------------------------
struct KeyboardSettings {
    int32_t space_step = 10;       // world units per step, before the multiplier
    int16_t step_multiplier = 5;   // digit keys: 1..9, and 10 for 0
    Angle angle_step = 131072;     // 2.0 degrees per step, before the multiplier
    int16_t orbit_mode = 0;        // the keyboard drives the orbit camera
};
KeyboardSettings& keyboard_settings();

// Move step S = step_multiplier x space_step; turn step A = step_multiplier x
// angle_step (32-bit products, recomputed at every use).
int32_t move_step();
Angle turn_step();

// The keyboard's alternative camera: looks at the focus from `distance`.
struct OrbitCamera {
    Coord distance = 10000;
    Coord focus_x = 0, focus_y = 0, focus_z = 0;
    Angle pan = 0, tilt = 0, roll = 0;
};
OrbitCamera& orbit_camera();
// The light vector that turns with the orbit camera.
constexpr Coord ORBIT_LIGHT_X = 1000, ORBIT_LIGHT_Y = 15000, ORBIT_LIGHT_Z = -5000;

// ---- Operations ---------------------------------------------------------------------

// Carries out one command. The main loop has set shell().current_key to `key` and
// copies it to last_key afterwards; commands that must not be repeated clear it.
// A key bound by the world file runs its binding instead of the table.
void handle_key(KeyCode key);

// Places the View on the orbit: position = focus + R (0, 0, -distance), light =
// R (1000, 15000, -5000), angles = the orbit's, with R = std_matrix(tilt, pan, roll).
void apply_orbit_camera(View& view);
void apply_orbit_camera();  // on *current_view

// Moves the orbit focus by the orbit's rotation of (dx, dy, 0): focus x += rx,
// focus y += ry, distance -= rz.
void orbit_focus_shift(int32_t dx, int32_t dy);

// Joystick steering from one reading (x, y about -50..+50, 0 at rest; button
// bits 0..3, 1 = pressed), scaled by frame_ticks; a dead band of 10 each way.
// Pushing the stick away from the user (y < 0) with no button moves forward.
void joystick_navigate(int16_t x, int16_t y, uint16_t buttons);
// The same from a reading of the joystick (devices/joystick.h): its x, y and buttons.
void joystick_navigate(const Joystick& reading);

// Moves the free camera along its heading (d > 0 forward) or sideways (the side
// steps), in whole degrees of pan with pi taken as 3.14159262.
void heading_move(View& view, int32_t d);
void side_step(View& view, int32_t d);

// The 21 lines of the help screen.
std::span<const std::string_view> help_lines();

// ---- Hooks ----------------------------------------------------------------------------

// Commands of other modules, one per key (either case). An empty hook does
// nothing; the flags of the command table are set after it all the same.
struct CommandHooks {
    void (*go_to)() = nullptr;               // G  go to a typed position
    void (*change_clipping)() = nullptr;     // C  hither or yon
    void (*show_status)() = nullptr;         // D  status display
    void (*show_information)() = nullptr;    // I  information display
    void (*load_plg)() = nullptr;            // L  load PLG file
    void (*load_multires_plg)() = nullptr;   // M  load multi-resolution PLG file
    void (*save_objects)() = nullptr;        // S  save the selected objects
    void (*load_figure)() = nullptr;         // F  load figure file
    void (*palette_chart)() = nullptr;       // P  palette chart (and wait for a key)
    void (*save_screen)() = nullptr;         // ^  save the screen as a PCX file
    void (*options_menu)() = nullptr;        // O  options menu
    void (*extra_features_menu)() = nullptr; // X  extra-features menu
    void (*object_menu)() = nullptr;         // Z  object manipulation menu
};
CommandHooks& command_hooks();

// Draws one frame at once (the shell's redraw). Null: nothing is drawn.
void set_redraw_hook(void (*hook)());

// Settings, orbit camera and hooks back to their initial state (tests).
void reset_keys();

}  // namespace kelvara
