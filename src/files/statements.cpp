/*
 * Runs lines of text as statements. A line loses its comment, its start is tested against the
 * keyword table from the top, and the handler of the first match gets the text after the first
 * word. Handlers parse with scan_pattern and write either into other modules' state or into
 * g_statements, which the accessors at the end expose. An include re-enters read_world_file, with
 * the list of files being read limiting depth and stopping cycles. Functions must be registered,
 * and the task hook installed, before lines that name them are run, because names are resolved
 * while the line executes.
 */
#include "files/statements.h"

#include "app/shell_state.h"
#include "devices/switcher.h"
#include "files/notices.h"
#include "files/scan.h"
#include "files/world_contents.h"
#include "platform/data_lookup.h"
#include "platform/dos_file.h"
#include "platform/message_text.h"
#include "render/compose.h"
#include "render/stereo.h"
#include "render/view.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <strings.h>
#include <vector>

namespace kelvara {

namespace {

// Limits distinct names only: register_function can still replace the function of a known name
// when the table is full.
constexpr std::size_t MAX_FUNCTIONS = 32;

struct FunctionEntry {
    std::string name;
    TaskFunction function = nullptr;
};

// Stands in until a real hook is set, so do_task can call task_start without a null check.
void no_task_start(TaskFunction, int32_t, const char*) {}

// State shared by all nested reads. The two binding lists are raw owning pointers, so assigning a
// fresh StatementState over this one does not free their entries; reset_statements frees them
// first.
struct StatementState {
    std::vector<FunctionEntry> functions;
    TaskStartHook task_start = no_task_start;
    KeyBinding* keys = nullptr;
    ControlRegion* controls = nullptr;
    PaletteTable palette;
    FrameRequest frame;
    DeviceSettings devices;
    EyeSettings eyes[2];
    // Files being read, outermost first, to refuse an include of one of them.
    std::vector<std::string> reading;
    // Holds the last refusal until another one or a reset replaces it; an include that succeeds
    // does not clear it.
    std::string refused_include;
};
StatementState g_statements;

// The word cut at `limit` characters.
std::string cut(std::string word, std::size_t limit) {
    if (word.size() > limit) word.resize(limit);
    return word;
}

// The file's identity for the include check: its canonical path, or the path
// as opened when it cannot be made canonical; empty for a file from memory.
std::string file_identity(const DataFile& file) {
    // An empty identity is skipped by the cycle check in do_include, so for a file from memory
    // only the depth limit stops endless nesting.
    if (file.path().empty()) return {};
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(file.path(), error);
    return error ? file.path() : canonical.string();
}

// Reads the next line of at most MAX_STATEMENT_LINE characters; the rest of a
// longer line is dropped, so it never becomes a statement of its own.
bool read_statement_line(DataFile& file, std::string& line) {
    if (!file.gets(line, MAX_STATEMENT_LINE)) return false;
    // A line that lacks its newline was either cut at the limit or is the last of the file. In the
    // second case the loop below meets EOF at once and the line still counts as read.
    if (!line.empty() && line.back() == '\n') return true;
    int c;
    while ((c = file.getc()) != EOF && c != '\n') {
    }
    return true;
}

// The text after the first word of the statement (the keyword word itself).
const char* after_keyword(const char* text) {
    while (*text && !is_c_space(*text)) ++text;
    return text;
}

// Modifies `line` in place, and the handler's argument pointer points into its buffer. It stays
// valid through a nested include because each read_world_file call has a line string of its own.
void execute_line(std::string& line, WorldFileState& state) {
    strip_line(line);
    const char* text = line.c_str();
    while (is_c_space(*text)) ++text;
    // Blank lines and lines holding only a comment end here, so they are not reported as unknown
    // keywords.
    if (!*text) return;
    for (std::size_t i = 0; i < keyword_count(); ++i) {
        const KeywordEntry& entry = keyword_table()[i];
        // The match covers the keyword's own length. "window 0,0,320,200" matches "window ", but a
        // bare "window" does not, lacking the blank, and is reported as unknown. Keywords without
        // a trailing blank match as prefixes, so "mousedevice x" runs the mousedev handler;
        // after_keyword then skips the whole first word, leaving " x".
        if (match_keyword(text, entry.keyword)) {
            entry.handler(after_keyword(text), state);
            return;
        }
    }
    std::string word(text, after_keyword(text));
    note_not_understood("unknown keyword '" + word + "'");
}

// Angles and zoom read as floating point are stored x 65536, truncated.
int32_t to_16_16(float value) { return truncate_to_int32(static_cast<double>(value) * 65536.0); }

// ---- Files and paths ------------------------------------------------------------------

void do_loadpath(const char* args, WorldFileState&) {
    std::string word;
    if (scan_pattern(args, "%s", {word}) < 1) return;
    // The %s conversion ends at white space, so a path containing a blank is kept only up to that
    // blank. Without a word the earlier prefix stays.
    shell().directory_prefix = cut(word, MAX_FILE_NAME);
}

void do_palette(const char* args, WorldFileState&) {
    std::string word;
    if (scan_pattern(args, "%s", {word}) < 1) return;
    std::unique_ptr<DataFile> in = DataFile::open(find_data_file(word), DataFile::Mode::BINARY);
    if (!in) {
        note_missing_file("palette", word);
        return;
    }
    std::size_t bytes = in->read(g_statements.palette.entries, sizeof g_statements.palette.entries);
    // Only whole red, green, blue triples count: a file of 100 bytes gives 33 entries, and a full
    // table of 768 bytes gives 256. Reading is bounded by the table's size, so a longer file is
    // cut there.
    g_statements.palette.count = static_cast<int16_t>(bytes / 3);
}

// Says why an include was skipped, outside the graphics phase (during it the
// console is not the person's screen).
void report_skipped_include(const std::string& word, const char* reason) {
    if (!shell().graphics_active)
        std::fprintf(stderr, "Include of '%s' skipped: %s\n", message_quote(word).c_str(), reason);
}

void do_include(const char* args, WorldFileState&) {
    std::string word;
    if (scan_pattern(args, "%s", {word}) < 1) return;
    // Tested before the file is opened. Each level keeps its file open in `in` until the nested
    // read returns, so this also bounds the open files and the recursion. With 64 identities on
    // the list, the next include is refused.
    if (g_statements.reading.size() >= MAX_INCLUDE_DEPTH) {
        g_statements.refused_include = word;
        report_skipped_include(word, "includes nest too deep");
        return;
    }
    std::unique_ptr<DataFile> in = DataFile::open(find_data_file(word, Lookup::AS_WRITTEN), DataFile::Mode::TEXT);
    if (!in) {
        note_missing_file("include", word);
        return;
    }
    std::string identity = file_identity(*in);
    // The list holds only files still being read, so naming one file twice in succession is
    // allowed, while A including B including A is refused at the second A.
    for (const std::string& open : g_statements.reading) {
        if (!identity.empty() && open == identity) {
            g_statements.refused_include = word;
            report_skipped_include(word, "that file is already being read");
            return;
        }
    }
    // The included file starts with its own WorldFileState; the includer's state is neither passed
    // in nor changed by it.
    read_world_file(*in);
}

// ---- Display and view settings ------------------------------------------------------------

void set_16(const char* args, int16_t& setting) {
    // Goes through a temporary so that a missing or malformed number leaves the setting alone. The
    // out is 16 bits wide, so 40000 is stored as -25536.
    int16_t value = 0;
    if (scan_pattern(args, "%d", {value}) == 1) setting = value;
}

void do_skycolor(const char* args, WorldFileState&) { set_16(args, compose_state().sky_colour); }
void do_screenclearcolor(const char* args, WorldFileState&) { set_16(args, compose_state().screen_clear_colour); }
void do_groundcolor(const char* args, WorldFileState&) { set_16(args, compose_state().ground_colour); }
void do_screenclear(const char* args, WorldFileState&) { set_16(args, compose_state().screen_clear); }
// Writes to the view current_view points at, which must be set when the statement runs; the other
// view statements here write main_view.
void do_ambient(const char* args, WorldFileState&) { set_16(args, current_view->ambient); }

void do_worldscale(const char* args, WorldFileState&) {
    float scale = 0;
    // The scale is stored in 16.16 fixed point: 1.5 becomes 98304. Values beyond the 32-bit range
    // saturate, so 40000 gives the largest int32_t.
    if (scan_pattern(args, "%f", {scale}) == 1) stereo_params.world_scale = to_16_16(scale);
}

void do_light(const char* args, WorldFileState&) {
    // Scans straight into the view, so a statement with fewer than three numbers replaces the
    // leading components and keeps the rest.
    scan_pattern(args, "%ld,%ld,%ld", {main_view.light_x, main_view.light_y, main_view.light_z});
}

void do_window(const char* args, WorldFileState&) {
    int16_t x = 0, y = 0, w = 0, h = 0;
    int n = scan_pattern(args, "%d,%d,%d,%d", {x, y, w, h});
    if (n >= 1) main_view.left = x;
    if (n >= 2) main_view.top = y;
    // The right and bottom edges are inclusive: "window 10,20,300,180" gives left 10, top 20,
    // right 309 and bottom 199. A size that is not given leaves its old edge in place, even when
    // the left or top edge has moved.
    if (n >= 3) main_view.right = int32_t{x} + w - 1;
    if (n >= 4) main_view.bottom = int32_t{y} + h - 1;
}

void do_start(const char* args, WorldFileState&) {
    int32_t x = 0, y = 0, z = 0;
    float pan = 0, tilt = 0, roll = 0, zoom = 0;
    int n = scan_pattern(args, "%ld,%ld,%ld %f,%f,%f %f", {x, y, z, pan, tilt, roll, zoom});
    // Values not given keep what main_view had.
    if (n >= 1) main_view.x = x;
    if (n >= 2) main_view.y = y;
    if (n >= 3) main_view.z = z;
    if (n >= 4) main_view.pan = to_16_16(pan);
    if (n >= 5) main_view.tilt = to_16_16(tilt);
    if (n >= 6) main_view.roll = to_16_16(roll);
    // An explicit zoom of 0 is replaced by 3.0, stored as 196608. A missing zoom gives n below 7
    // and keeps the old value instead.
    if (n >= 7) main_view.zoom = to_16_16(zoom == 0 ? 3.0f : zoom);
}

void set_32(const char* args, int32_t& setting) {
    int32_t value = 0;
    if (scan_pattern(args, "%ld", {value}) == 1) setting = value;
}

void do_hither(const char* args, WorldFileState&) { set_32(args, main_view.hither); }
void do_yon(const char* args, WorldFileState&) { set_32(args, main_view.yon); }

void do_frame(const char* args, WorldFileState&) {
    std::string file;
    FrameRequest& frame = g_statements.frame;
    // The numbers go directly into the stored request, so those missing from a later `frame` keep
    // the values of an earlier one. Only the file name is required.
    if (scan_pattern(args, "%s %d,%d,%d,%d", {file, frame.x, frame.y, frame.width, frame.height}) < 1) {
        return;
    }
    frame.file = cut(file, MAX_FILE_NAME);
    // Looked up now, while the naming file is known; start-up opens it later.
    bool found = false;
    frame.path = find_data_file(frame.file, Lookup::THROUGH_LOAD_PATH, &found);
    if (!found) note_missing_file("frame", frame.file);
    // Set even when the picture was not found: the flag records the request, not a successful
    // load.
    shell().frame_image_loaded = 1;
}

// Having a handler keeps `camera` lines from being reported as unknown keywords.
void do_camera(const char* args, WorldFileState&) {
    // Read and dropped: no camera other than main_view is kept.
    int16_t number = 0;
    int32_t x = 0, y = 0, z = 0, hither = 0, yon = 0;
    float pan = 0, tilt = 0, roll = 0, zoom = 0;
    scan_pattern(args, "%d %ld,%ld,%ld %f,%f,%f %f %ld %ld",
                 {number, x, y, z, pan, tilt, roll, zoom, hither, yon});
}

// Handler for keywords that are accepted without effect; removing their table entries would turn
// such lines into unknown-keyword notices.
void do_nothing(const char*, WorldFileState&) {}

// ---- Stereo settings ----------------------------------------------------------------------

void do_eyespacing(const char* args, WorldFileState&) { set_32(args, stereo_params.eye_spacing); }
void do_screendist(const char* args, WorldFileState&) { set_32(args, stereo_params.screen_distance); }
void do_convergence(const char* args, WorldFileState&) { set_32(args, stereo_params.convergence); }

void do_screenwidth(const char* args, WorldFileState&) {
    int32_t width = 0;
    int16_t pixels = 0;
    int n = scan_pattern(args, "%ld,%d", {width, pixels});
    if (n >= 1) stereo_params.screen_width = width;
    if (n >= 2) {
        // Only the low 16 bits of the pixel width are set.
        auto bits = static_cast<uint32_t>(stereo_params.image_width);
        // The cast to uint16_t keeps a negative pixel count from sign-extending into the upper
        // half. For example, an image_width of 0x00010000 with 320 pixels becomes 0x00010140.
        bits = (bits & 0xFFFF0000u) | static_cast<uint16_t>(pixels);
        stereo_params.image_width = static_cast<int32_t>(bits);
    }
}

// The first five values keep their old setting when missing, but world_scale is always written:
// "stereoset 600" changes the screen distance and also puts the scale back to 1.0 (65536).
void do_stereoset(const char* args, WorldFileState&) {
    StereoParams& p = stereo_params;
    float scale = 1.0f;  // a missing sixth value counts as 1.0
    scan_pattern(args, "%ld %ld %ld %ld %ld %f",
                 {p.screen_distance, p.screen_width, p.image_width, p.eye_spacing, p.convergence, scale});
    p.world_scale = to_16_16(scale);
}

void do_stereotype(const char* args, WorldFileState&) {
    std::string word;
    // The word is compared over each keyword's length and without regard to case, so "switched"
    // selects SWITCH. A word that matches none leaves the type unchanged and gives no notice.
    if (scan_pattern(args, "%s", {word}) < 1) return;
    const char* t = word.c_str();
    if (match_keyword(t, "OFF")) shell().stereo_type = OFF;
    else if (match_keyword(t, "SWITCH")) shell().stereo_type = SWITCH;
    else if (match_keyword(t, "SEPARATE")) shell().stereo_type = SEPARATE;
    else if (match_keyword(t, "SPLIT")) shell().stereo_type = SPLIT;
}

void eye_statement(const char* args, int eye) {
    EyeSettings& e = g_statements.eyes[eye];
    // Reset on each statement, so a repeated one without a window drops the earlier window. The
    // left edge is the fourth value: "stereoleft 0 0 5.5" leaves it at -1. The other fields keep
    // what they had when not given.
    e.left = -1;  // stays negative unless the window is given
    scan_pattern(args, "%d %d %f %ld %ld %ld %ld",
                 {e.base_shift, e.mirror, e.angle, e.left, e.top, e.right, e.bottom});
}

void do_stereoleft(const char* args, WorldFileState&) { eye_statement(args, 0); }
void do_stereoright(const char* args, WorldFileState&) { eye_statement(args, 1); }

// ---- Key bindings, control regions and tasks ----------------------------------------------

// Puts a copy of the entry at the head of its list; nothing when memory runs out.
template <class Entry>
void push_front(Entry*& head, const Entry& entry) {
    // The copy belongs to the list and is released by free_list. Older entries for the same key or
    // area are not removed; they stay behind the new one, which the searches reach first.
    auto* copy = new (std::nothrow) Entry(entry);
    if (!copy) return;
    copy->next = head;
    head = copy;
}

template <class Entry>
void free_list(Entry*& head) {
    while (Entry* entry = head) {
        // The next pointer is read before the entry is deleted. The loop ends with head null, so
        // the list can be used again straight away.
        head = entry->next;
        delete entry;
    }
}

void note_unknown_function(const std::string& name) {
    note_not_understood("unknown function '" + name + "'");
}

void do_key(const char* args, WorldFileState&) {
    KeyBinding binding;
    std::string name;
    // The key code is hexadecimal and the parameter decimal: "key 41 name 5" binds code 65 with
    // parameter 5. Two values are enough; the parameter then stays 0.
    if (scan_pattern(args, "%x %s %u", {binding.key, name, binding.parameter}) < 2) return;
    // The pointer is stored, not the name, so registering another function under that name later
    // does not change existing bindings. Only non-null functions enter the list, which lets
    // run_key_binding call them unchecked.
    binding.function = find_function(name);
    if (binding.function) push_front(g_statements.keys, binding);
    else note_unknown_function(name);
}

void do_control(const char* args, WorldFileState&) {
    ControlRegion r;
    std::string name;
    // Six values reach as far as the function name; only the last parameter may be missing, and it
    // is then 0. The rectangle needs commas directly after its numbers, the rest is separated by
    // white space.
    if (scan_pattern(args, "%d,%d,%d,%d %u %s %u",
                     {r.x, r.y, r.width, r.height, r.buttons, name, r.parameter}) < 6) {
        return;
    }
    r.function = find_function(name);
    if (r.function) push_front(g_statements.controls, r);
    else note_unknown_function(name);
}

void do_task(const char* args, WorldFileState&) {
    std::string name, parameter;
    int32_t period = 0;
    // The function and its period are needed; a missing parameter word is empty.
    if (scan_pattern(args, "%s %ld %s", {name, period, parameter}) < 2) return;
    TaskFunction function = find_function(name);
    if (!function) {
        note_unknown_function(name);
        return;
    }
    // The parameter text belongs to a local string, so the pointer is valid only during the hook
    // call; a hook that needs it later must copy it.
    g_statements.task_start(function, period, parameter.c_str());
}

// ---- Device settings ------------------------------------------------------------------------

void set_name(const char* args, std::string& setting) {
    std::string word;
    // Without a word the previous name, or the default, stays.
    if (scan_pattern(args, "%s", {word}) == 1) setting = cut(word, MAX_DEVICE_NAME);
}

void device_with_numbers(const char* args, std::string& name, float (&numbers)[6]) {
    std::string word;
    float* v = numbers;
    // The numbers are stored as they are scanned, so a short list replaces only the leading ones
    // and the rest keep their earlier or default values.
    if (scan_pattern(args, "%s %f %f %f %f %f %f", {word, v[0], v[1], v[2], v[3], v[4], v[5]}) >= 1) {
        name = cut(word, MAX_DEVICE_NAME);
    }
}

void do_videodev(const char* args, WorldFileState&) {
    DeviceSettings& d = g_statements.devices;
    std::string word;
    // The optional mode is read as hexadecimal, so 13 means 19 decimal; when it is missing, the
    // current mode stays.
    if (scan_pattern(args, "%s %x", {word, d.video_mode}) >= 1) d.video_driver = cut(word, MAX_DEVICE_NAME);
}

void do_mousedev(const char* args, WorldFileState&) { set_name(args, g_statements.devices.mouse_device); }

void do_headdev(const char* args, WorldFileState&) {
    device_with_numbers(args, g_statements.devices.head_device, g_statements.devices.head_params);
}

void do_glovedev(const char* args, WorldFileState&) {
    device_with_numbers(args, g_statements.devices.glove_device, g_statements.devices.glove_params);
    shell().glove_is_hand = 1;
}

// Shares the device name and numbers with `glovedev`, so the later statement of the two decides
// them. The flags are separate, and neither statement clears the other's.
void do_ptrdev(const char* args, WorldFileState&) {
    device_with_numbers(args, g_statements.devices.glove_device, g_statements.devices.glove_params);
    shell().glove_is_pointer = 1;
}

void do_switchdev(const char* args, WorldFileState&) { set_name(args, g_statements.devices.switch_device); }
void do_cursor(const char* args, WorldFileState&) { set_name(args, g_statements.devices.cursor_file); }

void do_segaport(const char* args, WorldFileState&) {
    // Starts from a copy of the current settings so that ports and values missing from the line
    // are handed back unchanged.
    SwitcherSettings p = switcher_settings();
    scan_pattern(args, "%x %x %x %x %x",
                 {p.switcher_port, p.switcher_mask, p.left_eye_value, p.right_eye_value, p.exit_value});
    set_switcher_settings(p);
}

void do_pgloveport(const char* args, WorldFileState&) {
    uint16_t* p = g_statements.devices.glove_port;
    // Takes up to eight hexadecimal values separated by white space; the first mismatch stops the
    // scan and the remaining entries keep their values.
    scan_pattern(args, "%x %x %x %x %x %x %x %x", {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]});
}

void do_pglovetime(const char* args, WorldFileState&) {
    int16_t* t = g_statements.devices.glove_time;
    scan_pattern(args, "%d %d", {t[0], t[1]});
}

// The keyword table, in the order lines are tested. A trailing blank belongs
// to the keyword: such a keyword must be followed by a space (a tab does not do).
const KeywordEntry KEYWORDS[] = {
    {"loadpath ", do_loadpath},
    {"palette ", do_palette},
    {"skycolor ", do_skycolor},
    {"screenclearcolor ", do_screenclearcolor},
    {"groundcolor ", do_groundcolor},
    {"screenclear ", do_screenclear},
    {"ambient ", do_ambient},
    {"worldscale ", do_worldscale},
    {"light ", do_light},
    {"window ", do_window},
    {"key ", do_key},
    {"control ", do_control},
    {"frame ", do_frame},
    {"start ", do_start},
    {"hither ", do_hither},
    {"yon ", do_yon},
    {"eyespacing ", do_eyespacing},
    {"screendist ", do_screendist},
    {"screenwidth ", do_screenwidth},
    {"convergence ", do_convergence},
    {"figure ", figure_statement},
    {"object ", object_statement},
    {"task ", do_task},
    {"position ", position_statement},
    {"rotate ", rotate_statement},
    {"camera ", do_camera},
    {"attrib ", do_nothing},
    {"include ", do_include},
    {"surfacemap ", surfacemap_statement},
    {"surface ", surface_statement},
    {"surfacedef ", surfacedef_statement},
    {"split ", split_statement},
    {"splitpt ", splitpt_statement},
    {"area ", area_statement},
    {"floor ", floor_statement},
    {"floorpts ", floorpts_statement},
    {"ceiling ", ceiling_statement},
    {"ceilingpts ", ceilingpts_statement},
    {"visfrom ", visfrom_statement},
    {"passage ", do_nothing},
    {"endsplits", endsplits_statement},
    {"polyobj ", polyobj_statement},
    {"videodev", do_videodev},
    {"mousedev", do_mousedev},
    {"headdev", do_headdev},
    {"glovedev", do_glovedev},
    {"ptrdev", do_ptrdev},
    {"switchdev", do_switchdev},
    {"glovecursor", do_cursor},
    {"ptrcursor", do_cursor},
    {"segaport", do_segaport},
    {"pgloveport", do_pgloveport},
    {"pglovetime", do_pglovetime},
    {"stereoset", do_stereoset},
    {"stereotype", do_stereotype},
    {"stereoleft", do_stereoleft},
    {"stereoright", do_stereoright},
};

}  // namespace

// ---- Reading ------------------------------------------------------------------------------

bool match_keyword(const char* text, const char* keyword) {
    // The comparison stops at the end of a shorter text, so "win" does not match "window ". Text
    // beyond the keyword's length is ignored.
    return ::strncasecmp(text, keyword, std::strlen(keyword)) == 0;
}

const KeywordEntry* keyword_table() { return KEYWORDS; }
// Needs the array itself in scope; applied to the pointer that keyword_table returns, sizeof would
// give the size of a pointer.
std::size_t keyword_count() { return sizeof KEYWORDS / sizeof KEYWORDS[0]; }

int read_world_file(DataFile& file) {
    WorldFileState state;
    std::string identity = file_identity(file);
    // Pushed even when the identity is empty, because the list's length is what do_include
    // measures as nesting depth. It must be matched by the pop below, or later includes of this
    // file would be refused.
    g_statements.reading.push_back(identity);
    // The files this one names are found beside it too; notices name its lines.
    NamingFile naming(file.path());
    std::string line;
    int number = 0;
    while (read_statement_line(file, line)) {
        // Set before the line runs so that notices raised by its handler carry the right number;
        // counting starts at 1, and blank lines count too.
        set_naming_line(++number);
        execute_line(line, state);
    }
    g_statements.reading.pop_back();
    return 0;
}

int read_world_file(const std::string& path) {
    std::unique_ptr<DataFile> in = DataFile::open(path, DataFile::Mode::TEXT);
    // Only the return value reports the failure; no notice is made here, unlike in do_include.
    if (!in) return -1;
    return read_world_file(*in);
}

void execute_statement(const std::string& line) {
    WorldFileState state;
    // Works on a copy because execute_line cuts the text in place. Nothing is added to the reading
    // list, so an include run from here starts at depth 0.
    std::string text = cut(line, MAX_STATEMENT_LINE);
    execute_line(text, state);
}

// ---- Function table ---------------------------------------------------------------------

void register_function(const char* name, TaskFunction function) {
    for (FunctionEntry& entry : g_statements.functions) {
        if (::strcasecmp(entry.name.c_str(), name) == 0) {
            entry.function = function;
            return;
        }
    }
    // Once 32 names are held, a further new name is dropped without a report, and find_function
    // later returns null for it.
    if (g_statements.functions.size() < MAX_FUNCTIONS) g_statements.functions.push_back({name, function});
}

TaskFunction find_function(const std::string& name) {
    for (const FunctionEntry& entry : g_statements.functions) {
        if (::strcasecmp(entry.name.c_str(), name.c_str()) == 0) return entry.function;
    }
    return nullptr;
}

// Null is turned into the empty default, which keeps task_start callable at all times.
void set_task_start_hook(TaskStartHook hook) { g_statements.task_start = hook ? hook : no_task_start; }

// ---- Bindings -----------------------------------------------------------------------------

const KeyBinding* key_bindings() { return g_statements.keys; }
const ControlRegion* control_regions() { return g_statements.controls; }

bool run_key_binding(uint16_t key) {
    // The newest binding is at the head, so it hides older ones for the same key.
    for (KeyBinding* binding = g_statements.keys; binding; binding = binding->next) {
        if (binding->key == key) {
            // The function gets the address of the stored parameter, so a change it makes there is
            // seen on the next press. The binding is not touched again after the call.
            binding->function(2, &binding->parameter, 0, 0);
            return true;
        }
    }
    return false;
}

bool run_control_region(int x, int y, unsigned buttons) {
    for (ControlRegion* region = g_statements.controls; region; region = region->next) {
        // The far edges are exclusive: x 10 with width 20 covers 10 to 29. A region with no width
        // or height, or with an empty button mask, cannot match. The sums are computed as int, so
        // they do not wrap at 16 bits.
        if (x >= region->x && y >= region->y && x < region->x + region->width &&
            y < region->y + region->height && (buttons & region->buttons) != 0) {
            region->function(3, &region->parameter, 0, 0);
            return true;
        }
    }
    return false;
}

// ---- Settings ---------------------------------------------------------------------------

const PaletteTable& palette_table() { return g_statements.palette; }
const FrameRequest& frame_request() { return g_statements.frame; }
DeviceSettings& device_settings() { return g_statements.devices; }
// Any index other than 0 selects the second eye, so no argument can reach outside the array.
EyeSettings& eye_settings(int eye) { return g_statements.eyes[eye == 0 ? 0 : 1]; }
const std::string& last_refused_include() { return g_statements.refused_include; }

void reset_statements() {
    // Must come before the assignment below, which would overwrite the list heads and leak the
    // entries. Pointers obtained from key_bindings or control_regions are invalid afterwards.
    free_list(g_statements.keys);
    free_list(g_statements.controls);
    g_statements = StatementState{};
}

}  // namespace kelvara
