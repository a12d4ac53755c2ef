// Program-wide flags of the application shell: the few values through which
// every module asks for a redraw or for the program to end, and the start-up
// settings that the command line and the statement reader fill in.
//
// This header is data only and includes nothing of the system's own, so that
// any module may read and set these flags without depending on the shell's
// operations. The operations (start-up, main loop, redraw) are in startup.h.
#pragma once

#include <cstdint>
#include <string>

namespace kelvara {

struct ObjectList;
struct PointerDevice;

// Stereo types; the values are those the `stereotype` statement stores.
enum StereoType : int16_t { OFF = 0, SWITCH = 1, SPLIT = 3, SEPARATE = 5 };

struct ShellState {
    std::string program_name;          // argument 0 cut at its last "."
    std::string directory_prefix;      // from KELVARA, at most 99 characters
    int16_t running = 1;
    int16_t redraw_needed = 1;
    int16_t background_restore_needed = 1;
    uint16_t current_key = 0;          // KeyCode being executed
    uint16_t last_key = 0;             // KeyCode last executed (the one R repeats)
    int16_t stereo_type = OFF;
    int16_t swap_eyes = 0;
    int16_t use_glove = 0;
    int16_t use_head_tracker = 0;
    int16_t glove_is_hand = 0;
    int16_t glove_is_pointer = 0;
    uint16_t default_object_flags = 0; // depth-sort flags given to new objects
    uint16_t joystick_flags = 0;
    int16_t graphics_active = 0;
    int16_t frame_image_loaded = 0;
    int16_t max_colour = -1;
    // Screen rectangle from the driver.
    int16_t screen_left = 0, screen_top = 0, screen_width = 0, screen_height = 0;
    ObjectList* world_objects = nullptr;  // objects of PLG files named on the command line
    PointerDevice* current_pointer = nullptr;  // the mouse, polled in every main-loop pass
    PointerDevice* menu_pointer = nullptr;     // answers popups and menus by pointing
    PointerDevice* glove_device = nullptr;
    PointerDevice* head_device = nullptr;
    int16_t screen_pointer_count = 0;          // screen mice opened: non-zero means a mouse exists
    // Our own options (given with "--").
    bool headless = false;             // no window: frames are kept in memory
};

ShellState& shell();
void reset_shell_state();

}  // namespace kelvara
