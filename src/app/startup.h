// The program's spine: the command line, the order of start-up, the main
// loop that polls the input devices and redraws, and the exit path that runs
// the device shutdowns and the exit cleanup once.
//
// The shell calls downward into files, render, devices and world directly,
// the pointer devices among them. The user-interaction layer sits above it and
// is reached only through `ShellHooks`, which the program entry (src/main.cpp)
// fills before start-up. Nothing here draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvara {

using KeyCode = uint16_t;
struct View;
struct PointerDevice;
struct PointerReading;
struct Joystick;

// Calls from the shell up into the user-interaction layer. An empty hook is
// skipped: the layer is not linked into a test. The devices themselves are
// modules below the shell and are called directly.
struct ShellHooks {
    KeyCode (*read_key)() = nullptr;                       // waits for a key
    void (*handle_key)(KeyCode key) = nullptr;             // one keyboard command
    bool (*orbit_mode)() = nullptr;                        // the orbit camera is active
    void (*apply_orbit_camera)() = nullptr;                // places current_view on its orbit
    int32_t* space_step = nullptr;                         // the keyboard's movement step
    void (*poll_selection)(PointerDevice* device) = nullptr;  // pass step 1: clicks on the world
    void (*glove_step)() = nullptr;                        // pass step 5: glove cursor and gesture
    void (*load_glove_cursor)() = nullptr;                 // steps 24 and 25: the glove's cursor on the rig
    void (*joystick_navigate)(const Joystick& reading) = nullptr;  // pass step 2: steering by the stick
};
ShellHooks& shell_hooks();

// Exit statuses of a run that could not start its window: no usable display,
// or graphics mode could not be entered.
constexpr int EXIT_NO_DISPLAY = 3;

// Our own options, all spelled with "--" so that the old switch rule ignores them.
struct LaunchOptions {
    bool headless = false;
    bool quiet = false;          // --quiet: errors only on the error stream
    long frames = -1;            // draw this many frames, then end (-1: until quit)
    long bench_frames = 0;       // --bench N: draw N frames and print timings
    int max_polygons = 800;      // per object list
    bool max_polygons_auto = false;  // --max-polygons auto: sized from the loaded world
    int threads = 0;             // --threads N: drawing threads (0: the default for the machine)
    std::string script_file;     // --script FILE
    std::string keys;            // --keys "Up Up q"
    bool keys_given = false;     // --keys was given, even with an empty list
    std::string screenshot;      // --screenshot FILE, written at exit
    std::string video_driver;          // --resolution WxH: the built-in driver of that size
    std::string export_file;           // --export FILE: the whole world as a model, at exit
    std::string export_selected_file;  // --export-selected FILE: the selected objects, at exit
    std::string log_file;        // --log FILE (or "stdout"): the diagnostic log, opened at start-up
    std::string parport;         // --parport DEVICE: the printer ports are the host's parallel port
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

// Whether an argument is a switch: it begins with "-", or with "/" and does
// not name an existing file (an absolute path to a file is a file).
bool is_switch_argument(const std::string& argument);

// Start-up step 9: every remaining argument, left to right.
void read_arguments(const std::vector<std::string>& arguments, std::size_t first);

// Device shutdown routines run in reverse order of registration, before the
// exit cleanup, once per termination.
void register_exit_routine(void (*routine)());
void run_exit_routines();

// The joystick steps. Start-up step 10: the game port is put on the bus (with
// the window's game controllers behind it, or a script's stick) and probed
// into joystick_flags. Step 26: a stick that answered is initialised at rest,
// the first if it answered, else the second, with the scale 100. Main-loop
// pass step 2: while joystick_flags is non-zero the stick is read and its
// reading steered by; when a stick has been plugged in or pulled out since the
// last probe, the port is probed and the stick initialised again first.
void probe_game_port();
void start_joystick();
void joystick_pass();

// Draws one frame of `current_view` and clears redraw_needed.
void redraw();
// One pass of the main loop.
void main_loop_pass();

LaunchOptions& launch_options();
int kelvara_main(int argc, char** argv);

// Restores this module's initial state (tests).
// Both eye views from the eye settings; an eye without its own stereoleft or
// stereoright window takes the whole window of main_view, which it keeps.
void setup_both_eyes();

void reset_startup();

}  // namespace kelvara
