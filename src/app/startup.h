// The program's spine: the command line, the order of start-up, the main
// loop that polls the input devices and redraws, and the exit path that runs
// the device shutdowns and the exit cleanup once.
//
// The shell calls downward into files, render, devices and world directly.
// The user-interaction layer sits above it and is reached only through
// `ShellHooks`, which the program entry (src/main.cpp) fills before start-up.
// Nothing here draws or reads a device itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvara {

using KeyCode = uint16_t;
struct View;
struct PointerDevice;
struct PointerReading;

// Calls from the shell up into the user-interaction layer. An empty hook is
// simply skipped (the layer above is not linked into a test, say).
struct ShellHooks {
    KeyCode (*read_key)() = nullptr;                       // waits for a key
    void (*handle_key)(KeyCode key) = nullptr;             // one keyboard command
    void (*poll_selection)(PointerDevice* device) = nullptr;
    void (*apply_orbit_camera)(View* view) = nullptr;       // when the orbit camera is active
    bool (*orbit_mode)() = nullptr;
    void (*joystick_step)() = nullptr;                     // read the joystick and navigate
    void (*head_tracker_step)() = nullptr;
    void (*glove_step)() = nullptr;                        // glove cursor and gesture step
    int32_t* space_step = nullptr;                         // the keyboard's movement step
    void (*graphics_setup)() = nullptr;                    // start-up steps 19-26 of the devices
};
ShellHooks& shell_hooks();

// Our own options, all spelled with "--" so that the old switch rule ignores them.
struct LaunchOptions {
    bool headless = false;
    long frames = -1;            // draw this many frames, then end (-1: until quit)
    long bench_frames = 0;       // --bench N: draw N frames and print timings
    int max_polygons = 800;      // per object list
    std::string script_file;     // --script FILE
    std::string keys;            // --keys "Up Up q"
    std::string screenshot;      // --screenshot FILE, written at exit
    bool show_help = false;
    bool show_version = false;
};

// What an argument that is not a switch names, decided by substring tests on
// the path as written: ".plg" first, then ".fig", anything else is a world file.
enum class FileKind { PLG, FIGURE, WORLD };
FileKind file_kind(const std::string& path);

// argument 0 cut at its last "."; without a dot it stays whole.
std::string cut_program_name(const std::string& argument0);

// The configuration file and the index of the first argument the scan reads:
// "/C" (either case) as the first argument names the file in the second.
struct ConfigChoice {
    std::string file;
    std::size_t first_argument;
};
ConfigChoice choose_configuration(const std::vector<std::string>& arguments);

// Separates our "--" options from the old arguments. Returns false and sets
// `error` for an unknown option or a missing or bad value.
bool parse_launch_options(const std::vector<std::string>& arguments, LaunchOptions& options,
                          std::vector<std::string>& remaining, std::string& error);

// One switch letter (already upper-cased) with the argument after it, which
// the letters C, E and S take as their value. Returns true when it used the value.
bool apply_switch(char letter, const char* value);

// Start-up step 9: every remaining argument, left to right.
void read_arguments(const std::vector<std::string>& arguments, std::size_t first);

// Device shutdown routines run in reverse order of registration, before the
// exit cleanup, once per termination.
void register_exit_routine(void (*routine)());
void run_exit_routines();

// Draws one frame of `current_view` and clears redraw_needed.
void redraw();
// One pass of the main loop.
void main_loop_pass();

LaunchOptions& launch_options();
int kelvara_main(int argc, char** argv);

// Restores this module's initial state (tests).
void reset_startup();

}  // namespace kelvara
