// The statement language of configuration and world files: the line reader,
// keyword matching, the keyword table, the settings statements, `include`,
// `palette`, the key and control bindings and the function table.
//
// One line holds at most one statement: a keyword and its arguments, read with
// the shared pattern scanner. Settings are written where their owners keep them
// (the View, colour and composition state, the stereo parameters, the shell's
// flags); device names and port settings, the palette table and the frame
// request are kept here for start-up and the device modules to read. The
// world-building statements are handed to files/world_contents.h.
//
// The functions that `key`, `control` and `task` name are entered into the
// function table from above (the task module registers its built-ins), and the
// `task` statement starts tasks through the task-start hook. Nothing here
// draws, reads a device, or writes to the console except the warnings of a
// skipped include in the text phase.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kelvara {

class DataFile;
struct WorldFileState;

// ---- Reading ---------------------------------------------------------------------

constexpr std::size_t MAX_STATEMENT_LINE = 255;   // characters kept of a line
constexpr std::size_t MAX_DEVICE_NAME = 39;       // device and cursor file names
constexpr std::size_t MAX_FILE_NAME = 99;         // loadpath, frame picture
// Files read at once through `include`, the outermost one counted: an include
// that would nest deeper is skipped, like an include of a file already being read.
constexpr std::size_t MAX_INCLUDE_DEPTH = 64;

// Reads statements from an open text file until its end; returns 0. The
// caller opens and closes the file.
int read_world_file(DataFile& file);
// Opens `path` as written (text), reads it and closes it. -1 when it does not open.
int read_world_file(const std::string& path);
// Executes one line as the reader does (comment cut, keyword, arguments), with a
// fresh per-file state. For tests and for tools that feed single statements.
void execute_statement(const std::string& line);

// True when `text` begins with `keyword`, compared without regard to case over
// the keyword's own length.
bool match_keyword(const char* text, const char* keyword);

// Keyword table entries in the order lines are tested.
struct KeywordEntry {
    const char* keyword;  // with its trailing blank where the keyword has one
    void (*handler)(const char* args, WorldFileState& state);
};
// The table and its length.
const KeywordEntry* keyword_table();
std::size_t keyword_count();

// ---- Function table ----------------------------------------------------------------

// The one calling convention of every function that statements may name:
// command 0 creation, 1 due run, 2 key binding, 3 control region (app/tasks.h).
using TaskFunction = int16_t (*)(int16_t command, void* parameter, int32_t now, int32_t period);

// Enters or replaces a function under a name (compared without regard to case).
void register_function(const char* name, TaskFunction function);
// The function of that name, or null.
TaskFunction find_function(const std::string& name);

// Starts a task for the `task` statement (add_task on the main task list).
// The default hook starts nothing; the task module installs the real one.
using TaskStartHook = void (*)(TaskFunction function, int32_t period, const char* parameter);
void set_task_start_hook(TaskStartHook hook);  // null restores the default

// ---- Key bindings and control regions ------------------------------------------------

struct KeyBinding {
    uint16_t key = 0;             // KeyCode
    TaskFunction function = nullptr;
    uint16_t parameter = 0;
    KeyBinding* next = nullptr;
};

struct ControlRegion {
    int16_t x = 0, y = 0, width = 0, height = 0;  // screen pixels
    uint16_t buttons = 0;                         // button mask
    TaskFunction function = nullptr;
    uint16_t parameter = 0;
    ControlRegion* next = nullptr;
};

// Heads of the two lists; new entries go to the head, so the later one wins.
const KeyBinding* key_bindings();
const ControlRegion* control_regions();

// Calls the first binding for exactly this key with command 2 and a pointer to
// its parameter; false when no binding has the key.
bool run_key_binding(uint16_t key);
// Calls the first region with region.x <= x < region.x + width, region.y <= y <
// region.y + height and (buttons & mask) != 0 with command 3 and a pointer to its
// parameter; false when none matches.
bool run_control_region(int x, int y, unsigned buttons);

// ---- Settings kept here ----------------------------------------------------------------

// Palette loaded by `palette`: up to 256 entries of red, green, blue as stored
// in the file (6-bit DAC values for the driver's set_palette), and the count of
// whole entries read. Start-up hands it to the driver when count is not 0.
struct PaletteTable {
    uint8_t entries[256 * 3] = {};
    int16_t count = 0;
};
const PaletteTable& palette_table();

// The frame picture request of `frame`: the file (opened by start-up through
// make_path) and the screen rectangle. The shell's frame_image_loaded flag
// records that a request was made.
struct FrameRequest {
    std::string file;
    std::string path;  // where the file was found when the statement was read
    int16_t x = 0, y = 0, width = 0, height = 0;
};
const FrameRequest& frame_request();

// Device names and numbers, read at start-up and by the device modules. Names
// hold at most MAX_DEVICE_NAME characters. (The `segaport` values go straight
// to the switcher's own settings, devices/switcher.h.)
struct DeviceSettings {
    std::string video_driver = "vd256.gdv";  // videodev
    uint16_t video_mode = 0x14;
    std::string mouse_device = "mouse";      // mousedev
    std::string head_device = "none";        // headdev
    float head_params[6] = {0, 0, 0, 0, 0, 0};
    std::string glove_device = "pglove";     // glovedev / ptrdev
    float glove_params[6] = {1, 1, 2, 1, 1, 1};
    std::string switch_device = "sega";      // switchdev
    std::string cursor_file = "handsm.fig";  // glovecursor / ptrcursor
    // pgloveport: input port, output port, then six bit values.
    uint16_t glove_port[8] = {0x379, 0x378, 0x3, 0x0, 0x2, 0x1, 0x3, 0x10};
    // pglovetime: the two glove timing values.
    int16_t glove_time[2] = {12, 140};
};
DeviceSettings& device_settings();

// The per-eye settings of `stereoleft` (0) and `stereoright` (1): base shift,
// mirror, angle (degrees), and the eye's window; a negative left edge means that
// no statement was given and start-up uses the whole window of main_view.
struct EyeSettings {
    int16_t base_shift = 0;
    int16_t mirror = 0;
    float angle = 0;
    int32_t left = -1, top = 0, right = 0, bottom = 0;
};
EyeSettings& eye_settings(int eye);

// The name of the include file refused because it was already being read or
// includes nested too deep, the last time that happened ("" otherwise); for
// tests and diagnostics.
const std::string& last_refused_include();

// Frees the bindings and clears the function table, the hooks and every setting
// kept here back to its default (tests).
void reset_statements();

}  // namespace kelvara
