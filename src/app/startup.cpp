#include "app/startup.h"

#include "app/shell_state.h"
#include "devices/video_driver.h"
#include "platform/message_text.h"
#include "render/draw_threads.h"
#include "render/pipeline.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace kelvara {

namespace {

struct StartupState {
    ShellHooks hooks;
    LaunchOptions options;
    std::vector<void (*)()> exit_routines;
    bool exit_done = false;
    bool renderer_fitted = false;       // --max-polygons auto has sized the renderer
    uint32_t renderer_fitted_at = 0;    // world_polygons_added() when it did
    long imported_polygons = 0;         // polygons the --import models brought
    // The window each eye took from the screen (in its pixels); {-1, ...} while none.
    std::array<int32_t, 4> eye_window_from_screen[2] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
    long frames_drawn = 0;              // frames drawn in this run
    bool output_failed = false;      // the --screenshot picture or an --export model could not be written
    uint32_t probed_plugs = 0;          // game_port_plug_changes() at the last probe
};

StartupState g_startup;

// Thrown where the run must end at once with this status (a missing switcher
// driver); caught at the top, so the exit cleanup runs as the stack unwinds.
struct ProgramEnd {
    int status;
};

}  // namespace

ShellHooks& shell_hooks() { return g_startup.hooks; }
LaunchOptions& launch_options() { return g_startup.options; }

void reset_startup() { g_startup = StartupState{}; }

FileKind file_kind(const std::string& path) {
    // Substring tests, case as written: "scene.plg.bak" is a PLG file, "SCENE.PLG" a world file.
    if (path.find(".plg") != std::string::npos) return FileKind::PLG;
    if (path.find(".fig") != std::string::npos) return FileKind::FIGURE;
    return FileKind::WORLD;
}

std::string cut_program_name(const std::string& argument0) {
    // Only a dot in the last part of the path starts an extension: "./build/kelvara"
    // keeps its whole name, "C:\\VR\\KELVARA.EXE" loses ".EXE".
    std::size_t dot = argument0.rfind('.');
    std::size_t separator = argument0.find_last_of("/\\");
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return argument0;
    return argument0.substr(0, dot);
}

ConfigChoice choose_configuration(const std::vector<std::string>& arguments) {
    if (!arguments.empty() && arguments[0].size() == 2 && arguments[0][0] == '/' &&
        std::toupper(static_cast<unsigned char>(arguments[0][1])) == 'C') {
        // "/C" with nothing after it: the configuration file is named by an empty word,
        // which cannot be opened, so the defaults stand.
        return {arguments.size() > 1 ? arguments[1] : std::string(), std::min<std::size_t>(2, arguments.size())};
    }
    return {"kelvara.cfg", 0};
}

namespace {

bool parse_count(const std::string& text, long minimum, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < minimum) return false;
    value = v;
    return true;
}

}  // namespace

bool parse_launch_options(const std::vector<std::string>& arguments, LaunchOptions& options,
                          std::vector<std::string>& remaining, std::string& error) {
    remaining.clear();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            remaining.push_back(a);
            continue;
        }
        std::string name = a.substr(2);
        std::string value;
        bool has_inline_value = false;
        if (std::size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            has_inline_value = true;
        }
        auto take_value = [&](const char* what) {
            if (has_inline_value) return true;
            if (i + 1 >= arguments.size()) {
                error = "option --" + name + " needs " + what;
                return false;
            }
            value = arguments[++i];
            return true;
        };
        long number = 0;
        if (name == "help") {
            options.show_help = true;
        } else if (name == "version") {
            options.show_version = true;
        } else if (name == "headless") {
            options.headless = true;
        } else if (name == "quiet") {
            options.quiet = true;
        } else if (name == "max-polygons" && (has_inline_value || i + 1 < arguments.size()) &&
                   (has_inline_value ? value : arguments[i + 1]) == "auto") {
            if (!has_inline_value) ++i;
            options.max_polygons_auto = true;
        } else if (name == "frames" || name == "bench" || name == "max-polygons" || name == "threads") {
            if (!take_value("a number")) return false;
            if (!parse_count(value, 1, number) || (name == "max-polygons" && number > RENDER_MAX_POLYGONS_LIMIT) ||
                (name == "threads" && number > MAX_DRAW_THREADS)) {
                error = "option --" + name + " needs a positive whole number, not '" + message_quote(value) + "'";
                return false;
            }
            if (name == "frames") options.frames = number;
            else if (name == "bench") options.bench_frames = number;
            else if (name == "threads") options.threads = static_cast<int>(number);
            else {
                options.max_polygons = static_cast<int>(number);
                options.max_polygons_auto = false;
            }
        } else if (name == "resolution") {
            if (!take_value("a screen size")) return false;
            int w = 0, h = 0;
            char tail = 0;
            if (std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || video_driver_for_size(w, h).empty()) {
                error = "option --resolution needs 320x200, 640x400 or 1280x800, not '" + value + "'";
                return false;
            }
            options.video_driver = video_driver_for_size(w, h);
        } else if (name == "export" || name == "export-selected") {
            if (!take_value("a file name")) return false;
            (name == "export" ? options.export_file : options.export_selected_file) = value;
        } else if (name == "import") {
            // Kept in its place among the files: models load in command-line order.
            if (!take_value("a model file")) return false;
            remaining.push_back("--import");
            remaining.push_back(value);
        } else if (name == "script") {
            if (!take_value("a file name")) return false;
            options.script_file = value;
        } else if (name == "keys") {
            if (!take_value("a list of keys")) return false;
            options.keys = value;
            options.keys_given = true;
        } else if (name == "screenshot") {
            if (!take_value("a file name")) return false;
            options.screenshot = value;
        } else if (name == "log") {
            if (!take_value("a file name or 'stdout'")) return false;
            options.log_file = value;
        } else if (name == "parport") {
            if (!take_value("a parallel-port device such as /dev/parport0")) return false;
            options.parport = value;
        } else {
            error = "unknown option '" + message_quote(a) + "' (see --help)";
            return false;
        }
    }
    return true;
}

void register_exit_routine(void (*routine)()) { g_startup.exit_routines.push_back(routine); }

void run_exit_routines() {
    while (!g_startup.exit_routines.empty()) {
        void (*routine)() = g_startup.exit_routines.back();
        g_startup.exit_routines.pop_back();
        routine();
    }
}

}  // namespace kelvara


// ---- Start-up, main loop and exit ------------------------------------------------------------

#include "app/tasks.h"
#include "devices/glove.h"
#include "devices/head_tracker.h"
#include "devices/joystick.h"
#include "devices/pointer.h"
#include "devices/switcher.h"
#include "devices/timer.h"
#include "devices/video_driver.h"
#include "diag/log.h"
#include "files/figure.h"
#include "files/mesh_export.h"
#include "files/notices.h"
#include "files/mesh_import.h"
#include "files/pcx.h"
#include "files/plg.h"
#include "files/statements.h"
#include "files/world_contents.h"
#include "platform/clock.h"
#include "platform/data_lookup.h"
#include "platform/dos_file.h"
#include "platform/game_controllers.h"
#include "platform/game_port.h"
#include "platform/glove_port.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/message_text.h"
#include "platform/parport.h"
#include "platform/png_image.h"
#include "platform/presenter.h"
#include "platform/script.h"
#include "platform/stereo_present.h"
#include "render/colour.h"
#include "render/compose.h"
#include "render/pipeline.h"
#include "render/stereo.h"
#include "render/view.h"
#include "world/object.h"
#include "world/object_list.h"
#include "world/segment.h"
#include "world/split.h"

#include <chrono>
#include <strings.h>
#include <termios.h>
#include <thread>

namespace kelvara {

namespace {

const char* const USAGE =
    "Usage: kelvara [/C config] [switches] [files...] [options]\n"
    "\n"
    "Kelvara reads the configuration file (kelvara.cfg, or the one named after /C), then every\n"
    "argument from left to right: a switch (after \"/\" or \"-\"), a PLG file (\".plg\" in the\n"
    "name), a figure file (\".fig\") or a world file (anything else).\n"
    "\n"
    "Switches (any case):\n"
    "  1, 2       shutter-glasses switcher on the first / second serial port\n"
    "  A          depth-sort polygons by their average vertex depth\n"
    "  B          palette option 1\n"
    "  C value    stereo screen distance\n"
    "  E value    stereo eye spacing\n"
    "  G          use the glove           H   use the head tracker\n"
    "  J          depth-sort objects as units\n"
    "  M          split-screen stereo (both eyes side by side)\n"
    "  P          plain depth sort (clears A and J)\n"
    "  R          swap the eyes\n"
    "  S value    world scale for stereo (may have a fraction)\n"
    "  W          stereo on two separate displays\n"
    "  X          shutter-glasses stereo\n"
    "\n"
    "Options:\n"
    "  --help                this text\n"
    "  --version             the version\n"
    "  --headless            no window: frames are drawn in memory\n"
    "  --quiet               nothing on the error stream but errors (no credits, no notes)\n"
    "  --frames N            draw N frames, then end\n"
    "  --max-polygons N      room for N polygons per object list (default 800); \"auto\":\n"
    "                        as many as the loaded world needs, growing when more is loaded\n"
    "  --resolution WxH      the built-in driver of that size: 320x200 (vd256.gdv), 640x400\n"
    "                        (vd640.gdv) or 1280x800 (vd1280.gdv), in place of videodev\n"
    "  --import MODEL        load a model of another tool (OBJ, STL, PLY, glTF, ...) like a PLG file\n"
    "  --export FILE         write the whole world at exit as a model (.obj with .mtl, .gltf, .glb)\n"
    "  --export-selected FILE  the same for the selected objects\n"
    "  --threads N           threads that fill the picture, each its own band of rows (1 to 64;\n"
    "                        default: the machine's cores, at most 8)\n"
    "  --script FILE         feed keys, mouse, glove and joystick from FILE (a virtual clock\n"
    "                        makes runs repeatable)\n"
    "  --keys \"K1 K2 ...\"    the same for keys only\n"
    "  --screenshot FILE     write the shown picture to FILE at exit (PNG for .png, else PCX)\n"
    "  --bench N             draw N frames and print frames per second\n"
    "  --log FILE            write the diagnostic log (start-up and device lines) to FILE;\n"
    "                        --log stdout writes it to standard output\n"
    "  --parport DEVICE      a real Power Glove on the host's parallel port (/dev/parport0);\n"
    "                        without it the glove of switch G is an emulated one\n"
    "\n"
    "Environment: KELVARA names the directory in which data files are looked for;\n"
    "KELVARA_DRIVERS the directory of loadable pointer drivers.\n"
    "In the window, F11 toggles fullscreen; with switch G the mouse drives a virtual glove\n"
    "(buttons: fist, pinch, point; wheel: depth; F5/F6 roll, F7 centre, F8 centre key,\n"
    "F12 the mouse back to the program and again to the glove).\n";

const char* const CREDITS[8] = {
    "",
    "Kelvara " KELVARA_VERSION ": a real-time 3-D world viewer and editor.",
    "Kelvara, its sources and its sample worlds are published by the Kelvara project;",
    "see the README that comes with it for where to get new releases.",
    "Please report problems and send worlds that do not load as expected",
    "to the Kelvara project's issue tracker.",
    "Thank you for flying Kelvara.",
    "",
};

// The letters that apply_switch knows; others are ignored (and logged).
constexpr const char* SWITCH_LETTERS = "12ABCEGHJMPRSWX";

std::atomic<int> g_quit_signal{0};

int32_t parse_switch_number(const char* value) { return static_cast<int32_t>(std::strtol(value, nullptr, 10)); }

void set_stereo_preset(int16_t type, int32_t distance, int32_t convergence, int32_t width, int32_t image_width) {
    shell().stereo_type = type;
    stereo_params.screen_distance = distance;
    stereo_params.convergence = convergence;
    stereo_params.screen_width = width;
    stereo_params.image_width = image_width;
}


// Waits for one key in the text phase. There is no keyboard to wait for when
// the run is headless or scripted, or when standard input is not a terminal.
void wait_text_phase_key() {
    if (launch_options().headless || script_active() || !::isatty(STDIN_FILENO)) return;
    termios saved;
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char c;
    [[maybe_unused]] ssize_t n = ::read(STDIN_FILENO, &c, 1);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void load_plg_argument(DataFile& file) {
    ShellState& sh = shell();
    set_plg_shift(0, 0, 0);
    set_plg_scale(1, 1, 1);
    while (WorldObject* object = load_plg_object(file)) {
        add_to_list(sh.world_objects, object);
        Segment* segment = new_segment(nullptr);
        if (!segment) {
            std::fputs("Warning: out of memory while loading an object\n", stderr);
        } else {
            attach_object(segment, object);
            set_object_segment(object, segment);
            update_segment(segment);
        }
        Coord step = get_object_sphere(object, nullptr, nullptr, nullptr) / 5;
        if (shell_hooks().space_step && step > *shell_hooks().space_step) *shell_hooks().space_step = step;
    }
    if (plg_error() != 0) {
        std::fprintf(stderr, "Load error: %d\n", plg_error());
        wait_text_phase_key();
    }
}

// A model of another tool: converted to PLG text and loaded as a PLG file is.
void import_model_argument(const std::string& name) {
    MeshImportOptions options;
    options.name.clear();
    options.max_polygons = launch_options().max_polygons;
    ConvertedMesh mesh;
    std::string error;
    if (!import_mesh_file(resolve_dos_path(make_path(name)), options, mesh, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return;
    }
    g_startup.imported_polygons += mesh.polygons_out;
    auto file = DataFile::from_bytes(mesh_plg_text(mesh), DataFile::Mode::TEXT, name);
    load_plg_argument(*file);
}

// Start-up step 12: the screen rectangle and main_view's window from the driver.
void take_screen_from_driver() {
    const VideoDriverInfo* info = video_driver()->get_driver_info();
    ShellState& sh = shell();
    sh.screen_left = info->left;
    sh.screen_top = info->top;
    sh.screen_width = static_cast<int16_t>(info->right - info->left + 1);
    sh.screen_height = static_cast<int16_t>(info->bottom - info->top + 1);
    main_view.left = info->left;
    main_view.right = info->right;
    main_view.top = info->top;
    main_view.bottom = info->bottom;
    main_view.aspect = info->aspect;
}

void load_frame_picture() {
    const FrameRequest& request = frame_request();
    if (!shell().frame_image_loaded) return;
    shell().frame_image_loaded = 0;
    if (shell().stereo_type != OFF || request.file.empty()) return;
    auto file = DataFile::open(request.path.empty() ? find_data_file(request.file) : request.path,
                               DataFile::Mode::BINARY);
    if (!file) return;
    if (load_pcx(*file, 3) == 0) shell().frame_image_loaded = 1;
    const ShellState& sh = shell();
    for (int page = 0; page < 3; ++page)
        video_driver()->copy_block(3, sh.screen_left, sh.screen_top, page, sh.screen_left, sh.screen_top,
                                   sh.screen_width, sh.screen_height);
}

bool write_screenshot(const std::string& file) {
    VideoDriver* driver = video_driver();
    if (!driver) return false;
    int page = driver->show_page_index();
    std::string target = resolve_dos_path(file);
    bool png = target.size() >= 4 && ::strcasecmp(target.c_str() + target.size() - 4, ".png") == 0;
    if (png && anaglyph_presentation()) {
        // What the window shows: the red-cyan picture of the two eye pages.
        present_anaglyph();
        int width = 0, height = 0;
        const std::vector<uint8_t>& bytes = anaglyph_picture(&width, &height);
        std::vector<uint32_t> rgb(bytes.size() / 3);
        for (std::size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<uint32_t>(bytes[3 * i] << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2]);
        return !rgb.empty() && write_png_rgb(target, rgb.data(), width, height);
    }
    return png ? write_page_png(target, *driver, page) : save_pcx(target, page);
}

void script_push_key(uint16_t word, uint8_t shift) { push_key_word(word, shift); }

void script_set_mouse(int x, int y, int buttons) {
    mouse_move_to(x, y);
    mouse_set_buttons(static_cast<uint16_t>(buttons));
}

void script_set_glove(const ScriptEvent& e) {
    GloveHand hand;
    hand.x = static_cast<int8_t>(e.x);
    hand.y = static_cast<int8_t>(e.y);
    hand.z = static_cast<int8_t>(e.z);
    hand.roll = static_cast<uint8_t>(e.roll);
    hand.fingers = static_cast<uint8_t>(e.fingers);
    hand.keys = static_cast<uint8_t>(e.keys);
    set_glove_hand(hand);
}

// A script's stick, -100..100 each axis, is the game port's first stick.
void script_set_joystick(int x, int y, int buttons) {
    game_port_set_position(0, x * 32767 / 100, y * 32767 / 100);
    game_port_set_buttons(0, static_cast<unsigned>(buttons));
}

bool load_scripted_input(std::string& error) {
    const LaunchOptions& options = launch_options();
    std::vector<ScriptEvent> events;
    if (!options.script_file.empty()) {
        auto file = DataFile::open(options.script_file);
        if (!file) {
            error = "cannot open script '" + message_quote(options.script_file) + "'";
            return false;
        }
        std::string text(file->size(), '\0');
        text.resize(file->read(text.data(), text.size()));
        if (!parse_script(text, options.script_file, events, error)) return false;
    }
    if (!options.keys.empty()) {
        std::vector<ScriptEvent> keys;
        if (!parse_key_list(options.keys, keys, error)) return false;
        events.insert(events.end(), keys.begin(), keys.end());
    }
    // An empty key list is a script too: used up at once, it ends the run.
    if (options.script_file.empty() && !options.keys_given) return true;
    load_script(std::move(events),
                ScriptSink{script_push_key, script_set_mouse, write_screenshot, script_set_glove, script_set_joystick});
    // A scripted run has a mouse exactly when its script moves one, and a
    // joystick (centred until its first line) exactly when it moves one.
    mouse_connect(script_has_mouse());
    game_port_connect(0, script_has_joystick());
    return true;
}

void on_quit_signal(int) { g_quit_signal.store(1); }

[[noreturn]] void on_fatal_signal(int signal_number) {
    // Nothing but async-signal-safe calls here: leave a word on the error stream
    // and end with the signal's own status, so that a crash is never reported
    // as an ordinary termination.
    static const char message[] = "\nkelvara: fatal signal, ending\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, message, sizeof message - 1);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    ::_exit(128 + signal_number);
}

void install_signal_handlers() {
    std::signal(SIGINT, on_quit_signal);
    std::signal(SIGTERM, on_quit_signal);
    for (int s : {SIGFPE, SIGILL, SIGSEGV, SIGABRT}) std::signal(s, on_fatal_signal);
}

// Once at exit: what the worst frame could not draw, and the remedy.
void report_cut_off() {
    const CutOffReport& report = cut_off_report();
    if (report.worst_frame_dropped <= 0) return;
    std::fprintf(stderr, "kelvara: a frame could not draw %d of its polygons; --max-polygons %d would draw them all\n",
                 report.worst_frame_dropped, report.needed_max_polygons);
}

// --max-polygons auto: room for every polygon of the world in one list, sized
// again whenever polygons have been added since (never during a frame).
void fit_renderer_to_world() {
    if (!launch_options().max_polygons_auto) return;
    const uint32_t added = world_polygons_added();
    if (g_startup.renderer_fitted && added == g_startup.renderer_fitted_at) return;
    g_startup.renderer_fitted = true;
    g_startup.renderer_fitted_at = added;
    PolygonNeeds world;
    const auto add = [&world](WorldObject* object) {
        const PolygonNeeds needs = object_polygon_needs(*object);
        world.polygons += needs.polygons;
        world.bytes += needs.bytes;
    };
    for_each_object_in_tree(split_root(), add);
    for_each_in_list(shell().world_objects, add);
    grow_renderer(max_polygons_for(world, RENDER_DEFAULT_WORKSPACE_KB));
}

// The exit cleanup: device shutdowns in reverse order, then the shell's own.
void exit_cleanup() {
    if (g_startup.exit_done) return;
    g_startup.exit_done = true;
    const LaunchOptions& options = launch_options();
    if (!options.screenshot.empty() && shell().graphics_active && !write_screenshot(options.screenshot)) {
        std::fprintf(stderr, "kelvara: could not write the screenshot '%s'\n",
                     message_quote(options.screenshot).c_str());
        g_startup.output_failed = true;
    }
    for (const auto& [file, selected] : {std::pair{options.export_file, false}, std::pair{options.export_selected_file, true}}) {
        std::string error;
        if (!file.empty() && !export_objects(world_objects_to_export(selected), file, error)) {
            std::fprintf(stderr, "kelvara: %s\n", error.c_str());
            g_startup.output_failed = true;
        }
    }
    run_exit_routines();
    if (shell().joystick_flags) joystick_quit(main_joystick());
    if (shell().graphics_active) leave_graphics_mode();
    presenter_close();
    close_game_controllers();
    report_cut_off();
    write_notices(stderr, !options.quiet);
    free_renderer();
    reset_draw_threads();
    if (!options.quiet)
        for (const char* line : CREDITS) std::fprintf(stderr, "%s\n", line);
}

void register_timer_exit(ExitRoutine routine) { register_exit_routine(routine); }

// The pgloveport and pglovetime settings to the glove module.
void configure_glove() {
    const DeviceSettings& devices = device_settings();
    const uint16_t* p = devices.glove_port;  // input, output, mask, low, low+latch, high, high+latch, input mask
    auto byte = [](uint16_t v) { return static_cast<uint8_t>(v & 0xFF); };
    set_glove_port_settings(GlovePortSettings{p[0], p[1], byte(p[2]), byte(p[3]), byte(p[4]), byte(p[5]), byte(p[6]),
                                              byte(p[7])});
    set_glove_timing(static_cast<uint16_t>(devices.glove_time[0]), static_cast<uint16_t>(devices.glove_time[1]));
}

// The glove's printer port, unless --parport put the host's port there: the
// emulated glove, wired as the pgloveport settings say. It is plugged in when
// something drives it: in a scripted run the script's glove lines (a script
// without any has no glove), in the window the virtual glove of the host mouse
// when the built-in glove driver reads it. Headless without a script nothing
// drives it, and the glove start's wait ends at once.
void connect_emulated_glove() {
    const ShellState& sh = shell();
    const DeviceSettings& devices = device_settings();
    if (!sh.use_glove || parport_open()) return;
    const GlovePortSettings p = glove_port_settings();
    attach_emulated_glove(glove_wiring_from_patterns(p.input_port, p.output_port, p.clock_low, p.clock_high,
                                                     p.clock_high_latch, p.input_mask));
    if (script_active()) {
        set_glove_plugged(script_has_glove());
        return;
    }
    const bool virtual_glove = !sh.headless && ::strcasecmp(devices.glove_device.c_str(), "pglove") == 0;
    set_virtual_glove(virtual_glove);
    set_glove_plugged(virtual_glove);
}

void start_graphics_devices() {
    ShellState& sh = shell();
    const DeviceSettings& devices = device_settings();

    // 19: the viewer rig, before any device opens.
    create_viewer_rig();

    // 20: stereo. A switcher that cannot be found ends the run, through the
    // exit cleanup like every other ending.
    if (sh.stereo_type != OFF) {
        set_switcher_termination_hook([](int status) { throw ProgramEnd{status}; });
        load_switcher(devices.switch_device);
        // Fields are switched only in the SWITCH type; the red-cyan switcher's
        // picture is its way of showing them, so the split-screen and
        // two-display types keep their own pages.
        if (sh.stereo_type != SWITCH) set_anaglyph_presentation(false);
        setup_both_eyes();
    }

    // 21: head tracker.
    if (devices.head_device != "none" && sh.use_head_tracker) {
        log_printf("Init Head Device: %s\n", devices.head_device.c_str());
        const float* p = devices.head_params;
        open_head_tracker(devices.head_device.c_str(), trunc_to_int32(p[0]), trunc_to_int32(p[1]),
                          trunc_to_int32(p[2]), trunc_to_int32(static_cast<double>(p[3]) * 65536.0),
                          trunc_to_int32(static_cast<double>(p[4]) * 65536.0),
                          trunc_to_int32(static_cast<double>(p[5]) * 65536.0));
    } else {
        log_printf("No Head Device: %s, use= %d\n", devices.head_device.c_str(), sh.use_head_tracker);
    }

    // 22: the mouse.
    PointerDevice* mouse = open_screen_mouse(devices.mouse_device.c_str());
    if (mouse) {
        show_cursor_after_drawing(compose_state().draw_page);
        ++sh.screen_pointer_count;
    }
    sh.current_pointer = mouse;
    sh.menu_pointer = mouse;

    // 23: the timer, unless the glove driver owns it.
    auto start_the_timer = [&sh] {
        if (sh.stereo_type == SWITCH) start_timer(switch_field, nullptr, TIMER_PLAIN_RATE);
        else start_plain_timer();
    };
    bool glove_owns_timer = sh.use_glove && !sh.glove_is_pointer && devices.glove_device == "pglove";
    if (!glove_owns_timer) start_the_timer();

    // 24 and 25: the glove, as a hand or as a pointer: a 3-D pointer with the
    // glovedev / ptrdev numbers as its scale factors.
    configure_glove();
    connect_emulated_glove();
    if (sh.use_glove) {
        int32_t f[6];
        for (int i = 0; i < 6; ++i) f[i] = trunc_to_int32(static_cast<double>(devices.glove_params[i]) * 65536.0);
        PointerDevice* glove = open_3d_pointer(devices.glove_device.c_str(), f[0], f[1], f[2], f[3], f[4], f[5]);
        sh.glove_device = glove;
        sh.menu_pointer = glove;
        if (glove && sh.glove_is_pointer) {
            set_plg_shift(0, 0, 0);
            set_plg_scale(1, 1, 1);
        }
        if (glove && shell_hooks().load_glove_cursor) shell_hooks().load_glove_cursor();
        if (!glove) {
            sh.use_glove = 0;
            sh.glove_is_hand = 0;
            sh.glove_is_pointer = 0;
            // No glove driver to run the timer it was left to: tasks and the
            // frame rate still need one.
            if (glove_owns_timer) start_the_timer();
        }
    }

    // 26: the joystick.
    start_joystick();
}

}  // namespace

void probe_game_port() {
    attach_game_port();
    // The window's controllers stand behind the port; a scripted run's stick
    // is its script's, and a headless run starts nothing of SDL.
    if (!launch_options().headless && !script_active()) open_game_controllers();
    g_startup.probed_plugs = game_port_plug_changes();
    shell().joystick_flags = joystick_probe();
}

void start_joystick() {
    ShellState& sh = shell();
    if (!sh.joystick_flags) return;
    Joystick& stick = main_joystick();
    joystick_init(stick, (sh.joystick_flags & 1) ? 0 : 1);
    joystick_set_scale(stick, 100);
    sh.background_restore_needed = 1;
}

void joystick_pass() {
    ShellState& sh = shell();
    // A controller plugged in or pulled out while the program runs: the port
    // is looked at again, and a stick found there is taken at rest.
    if (game_port_plug_changes() != g_startup.probed_plugs) {
        probe_game_port();
        start_joystick();
    }
    if (!sh.joystick_flags) return;
    Joystick& stick = main_joystick();
    if (joystick_read(stick) && shell_hooks().joystick_navigate) shell_hooks().joystick_navigate(stick);
}

// Start-up step 20, and again whenever the keys change the stereo parameters.
void setup_both_eyes() {
    // Eye windows, image offsets and the image width are given for the 320 x 200
    // screen (statements, the M and W presets); on a larger screen they take the
    // same share of it. A window taken from the screen is in its pixels already.
    auto far_edge = [](int32_t v, int32_t (*layout)(int32_t), int32_t full) {
        return v >= full ? layout(v) : layout(v + 1) - 1;
    };
    auto lx = [](int32_t v) { return static_cast<int32_t>(layout_x(v)); };
    auto ly = [](int32_t v) { return static_cast<int32_t>(layout_y(v)); };
    StereoParams params = stereo_params;
    params.image_width = lx(params.image_width);
    for (int eye = 0; eye < 2; ++eye) {
        EyeSettings& e = eye_settings(eye);
        std::array<int32_t, 4>& taken = g_startup.eye_window_from_screen[eye];
        if (e.left < 0) {
            e.left = main_view.left;
            e.top = main_view.top;
            e.right = main_view.right;
            e.bottom = main_view.bottom;
            taken = {e.left, e.top, e.right, e.bottom};
        }
        int32_t window[4] = {e.left, e.top, e.right, e.bottom};
        if (taken != std::array<int32_t, 4>{e.left, e.top, e.right, e.bottom}) {
            window[0] = lx(e.left);
            window[1] = ly(e.top);
            window[2] = far_edge(e.right, lx, LAYOUT_WIDTH);
            window[3] = far_edge(e.bottom, ly, LAYOUT_HEIGHT);
        }
        setup_stereo_eye(params, eye, static_cast<int16_t>(lx(e.base_shift)), e.mirror,
                         trunc_to_int32(static_cast<double>(e.angle) * 65536.0), window[0], window[1], window[2],
                         window[3]);
    }
}

bool apply_switch(char letter, const char* value) {
    ShellState& sh = shell();
    switch (letter) {
    case '1': set_switcher_port(0x3FC); break;
    case '2': set_switcher_port(0x2FC); break;
    case 'A': sh.default_object_flags |= 0x0002; break;
    case 'B': palette_option = 1; break;
    case 'C':
        if (!value) return false;
        stereo_params.screen_distance = parse_switch_number(value);
        return true;
    case 'E':
        if (!value) return false;
        stereo_params.eye_spacing = parse_switch_number(value);
        return true;
    case 'G':
        sh.use_glove = 1;
        if (!sh.glove_is_pointer) sh.glove_is_hand = 1;
        break;
    case 'H': sh.use_head_tracker = 1; break;
    case 'J': sh.default_object_flags |= 0x0100; break;
    case 'M': {
        set_stereo_preset(SPLIT, 200, 700, 120, 160);
        // The half-screen windows stay unless a stereoleft or stereoright
        // statement gives the eye its own: two eyes on one whole window would
        // draw over each other. A statement read before the switch (in the
        // configuration file, say) keeps its eye as it gave it.
        for (int eye = 0; eye < 2; ++eye) {
            int32_t w[4];
            split_screen_eye_window(eye, 0, 0, 319, 200, w);
            EyeSettings& e = eye_settings(eye);
            if (e.left >= 0) continue;
            e.left = w[0];
            e.top = w[1];
            e.right = w[2];
            e.bottom = w[3];
            if (eye == 1) e.mirror = 1;
        }
        break;
    }
    case 'P': sh.default_object_flags &= 0xFEFC; break;
    case 'R': sh.swap_eyes = 1; break;
    case 'S':
        if (!value) return false;
        stereo_params.world_scale = static_cast<int32_t>(std::strtod(value, nullptr) * 65536.0);
        return true;
    case 'W': set_stereo_preset(SEPARATE, 50, 1200, 115, 320); break;
    case 'X': sh.stereo_type = SWITCH; break;
    default: break;
    }
    return false;
}

bool is_switch_argument(const std::string& argument) {
    if (argument.empty()) return false;
    if (argument[0] == '-') return true;
    // "/home/me/worlds/room.wld" is a file: a "/" argument that names an existing file.
    std::error_code error;
    return argument[0] == '/' && !std::filesystem::is_regular_file(argument, error);
}

void read_arguments(const std::vector<std::string>& arguments, std::size_t first) {
    for (std::size_t i = first; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--import") {
            if (i + 1 < arguments.size()) import_model_argument(arguments[++i]);
            continue;
        }
        if (is_switch_argument(a)) {
            char letter = a.size() > 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(a[1]))) : '\0';
            const char* value = i + 1 < arguments.size() ? arguments[i + 1].c_str() : nullptr;
            if (letter == '\0' || std::strchr(SWITCH_LETTERS, letter) == nullptr)
                log_printf("Unknown switch '%s' ignored\n", a.c_str());
            if (apply_switch(letter, value)) ++i;
            continue;
        }
        std::string path = find_data_file(a);
        auto file = DataFile::open(path);
        if (!file) {
            std::fprintf(stderr, "Could not open '%s'\n", message_quote(path).c_str());
            continue;
        }
        switch (file_kind(path)) {
        case FileKind::PLG:
            load_plg_argument(*file);
            break;
        case FileKind::FIGURE:
            set_figure_object_list(shell().world_objects);
            if (Segment* root = read_figure(*file, nullptr)) {
                if (figure_holds_object(root)) update_segment(root);
                else delete_segment_tree(root, nullptr);  // shows nothing, reachable from nothing
            } else {
                std::fprintf(stderr, "Could not read '%s'\n", message_quote(a).c_str());
            }
            break;
        case FileKind::WORLD:
            read_world_file(*file);
            break;
        }
    }
}

void redraw() {
    ShellState& sh = shell();
    ShellHooks& hooks = shell_hooks();
    if (hooks.orbit_mode && hooks.orbit_mode() && hooks.apply_orbit_camera) hooks.apply_orbit_camera();
    update_view_projection(*current_view);
    fit_renderer_to_world();
    begin_render_frame();
    if (!sh.use_glove && sh.head_device == nullptr) {
        update_view_matrix(*current_view);
        compose_frame(current_view);
    } else {
        // The picture is taken from the rig's eye, which rides on the camera.
        View from_rig;
        view_from_rig(*current_view, from_rig);
        compose_frame(&from_rig);
    }
    present_frame();
    sh.redraw_needed = 0;
    ++g_startup.frames_drawn;
}

void main_loop_pass() {
    ShellState& sh = shell();
    ShellHooks& hooks = shell_hooks();
    if (script_active()) {
        if (script_finished()) {
            // A used-up script ends the run, but never before the first frame
            // is drawn: an empty script still shows (and shoots) the world.
            if (g_startup.frames_drawn > 0) {
                sh.running = 0;
                return;
            }
            sh.redraw_needed = 1;
        } else {
            script_begin_pass();
        }
    }
    // --frames N draws a frame in every pass until N are drawn.
    if (launch_options().frames > 0) sh.redraw_needed = 1;
    pump_events();
    if (quit_requested() || g_quit_signal.load()) {
        sh.running = 0;
        return;
    }
    // 1. The mouse.
    if (sh.current_pointer && hooks.poll_selection) hooks.poll_selection(sh.current_pointer);
    // 2. The joystick.
    joystick_pass();
    // 3. At most one key.
    bool idle = true;
    if (key_available() && hooks.read_key && hooks.handle_key) {
        KeyCode key = hooks.read_key();
        sh.current_key = key;
        if (sh.running) hooks.handle_key(key);
        sh.last_key = sh.current_key;
        idle = false;
    }
    if (!sh.running) return;
    // 4. The head tracker.
    if (sh.head_device && sh.use_head_tracker) update_head_tracker();
    // 5. The glove.
    if (sh.use_glove && hooks.glove_step) hooks.glove_step();
    // 6. Tasks that are due.
    run_tasks(main_tasks());
    // 7. The frame.
    if (sh.redraw_needed) {
        redraw();
        idle = false;
        const LaunchOptions& options = launch_options();
        if (options.frames > 0 && g_startup.frames_drawn >= options.frames) sh.running = 0;
    }
    // Nothing happened: wait a little for input instead of spinning a core.
    if (idle && !script_active() && !wait_event(10) && presenter_headless())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

static int run_program(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::vector<std::string> old_arguments;
    std::string error;
    LaunchOptions& options = launch_options();
    if (!parse_launch_options(arguments, options, old_arguments, error)) {
        std::fprintf(stderr, "kelvara: %s\n", error.c_str());
        return 2;
    }
    if (options.show_help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (options.show_version) {
        std::printf("kelvara %s\n", KELVARA_VERSION);
        return 0;
    }
    ShellState& sh = shell();
    sh.headless = options.headless;
    if (!options.log_file.empty() && !open_log(options.log_file.c_str()))
        std::fprintf(stderr, "kelvara: cannot open the log file '%s'\n", options.log_file.c_str());
    if (!load_scripted_input(error)) {
        std::fprintf(stderr, "kelvara: %s\n", error.c_str());
        return 2;
    }
    if (script_active()) set_clock_mode(ClockMode::VIRTUAL);

    // 1, 2: names.
    sh.program_name = cut_program_name(argc > 0 ? argv[0] : "kelvara");
    if (const char* prefix = std::getenv("KELVARA")) sh.directory_prefix = std::string(prefix).substr(0, MAX_PATH_LENGTH);

    // 3: the renderer's memory (it grows the workspace itself when more polygons are asked for).
    init_renderer(RENDER_DEFAULT_WORKSPACE_KB, options.max_polygons);
    set_draw_threads(options.threads > 0 ? options.threads : default_draw_threads());

    // 4: the exit cleanup runs at every termination from here on.
    struct ExitGuard {
        ~ExitGuard() { exit_cleanup(); }
    } exit_guard;
    set_exit_routine_hook(register_timer_exit);

    // 5, 6: the world.
    init_splits(split_root());
    set_refile_tree(split_root());
    set_move_hook(refile_moved_object);
    set_pick_redraw_hook(redraw);  // picking draws a frame to find what lies under the point
    sh.world_objects = new_object_list();
    install_task_functions();
    install_world_contents();

    // 7, 8: the configuration file.
    ConfigChoice config = choose_configuration(old_arguments);
    if (auto file = DataFile::open(config.file)) read_world_file(*file);
    else if (!options.quiet)
        std::fprintf(stderr, "Note -- config file '%s' not found; using defaults.\n",
                     message_quote(config.file).c_str());

    // 9: every other argument.
    read_arguments(old_arguments, config.first_argument);
    // Imported models are split into objects of at most --max-polygons each; the
    // lists that hold them get room for all of them beside the world's own, so
    // nothing is cut.
    if (g_startup.imported_polygons > 0)
        grow_renderer(static_cast<int>(std::min<long>(g_startup.imported_polygons + options.max_polygons, 10000000)));

    // 10: the game port.
    probe_game_port();

    // Our --parport: the host's parallel port behind the printer ports, for a
    // real glove. Asked for by name, so a port that cannot be had ends the run.
    if (!options.parport.empty()) {
        if (!open_parport(options.parport, error)) {
            std::fprintf(stderr, "kelvara: %s\n", error.c_str());
            return 2;
        }
        register_exit_routine(close_parport);
    }

    // 11: the video driver.
    if (!options.video_driver.empty()) device_settings().video_driver = options.video_driver;
    const std::string& driver_name = device_settings().video_driver;
    if (!load_video_driver(driver_name)) {
        std::fprintf(stderr, "Cannot read video driver %s\n", driver_name.c_str());
        return 0;
    }
    sh.max_colour = static_cast<int16_t>(video_driver()->get_driver_info()->colours - 1);
    set_default_colours();

    // 12, 13: the screen, and the home view.
    take_screen_from_driver();
    home_view = main_view;

    // 14: graphics mode.
    if (!presenter_open(options.headless)) {
        std::fprintf(stderr, "Could not enter graphics mode: %s\n", presenter_open_error().c_str());
        std::fputs("kelvara: run with --headless to draw without a window\n", stderr);
        return EXIT_NO_DISPLAY;
    }
    enter_graphics_mode(device_settings().video_mode);
    ++sh.graphics_active;
    take_screen_from_driver();

    // 15: fatal signals.
    install_signal_handlers();

    // 16, 17, 18: the view, the palette, the frame picture.
    update_view_projection(*current_view);
    update_view_matrix(*current_view);
    if (palette_table().count != 0)
        video_driver()->set_palette(palette_table().entries, sh.max_colour + 1, palette_option);
    load_frame_picture();

    // 19 to 26: the devices of the graphics phase.
    start_graphics_devices();

    // 27: the main loop.
    if (options.bench_frames > 0) {
        // Measured through the same redraw as every frame. The polygon count is
        // the renderer's running total over every list the frames drew.
        const uint64_t polygons_before = last_render_stats().polygons_total;
        const auto start = std::chrono::steady_clock::now();
        long drawn = 0;
        for (; drawn < options.bench_frames && sh.running; ++drawn) {
            sh.redraw_needed = 1;
            redraw();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double frames = drawn > 0 ? static_cast<double>(drawn) : 1.0;
        const double polygons = static_cast<double>(last_render_stats().polygons_total - polygons_before);
        std::printf("%ld frames in %.3f s: %.1f frames per second, %.3f ms per frame, %.0f polygons drawn per frame\n",
                    drawn, seconds, seconds > 0 ? static_cast<double>(drawn) / seconds : 0.0, 1000.0 * seconds / frames,
                    polygons / frames);
        return 0;
    }
    while (sh.running) main_loop_pass();
    if (script_active() && !script_error().empty()) {
        std::fprintf(stderr, "kelvara: %s: %s\n", message_quote(options.script_file).c_str(), script_error().c_str());
        return 1;
    }
    return 0;
}

int kelvara_main(int argc, char** argv) {
    int status = 0;
    try {
        status = run_program(argc, argv);
    } catch (const ProgramEnd& end) {
        status = end.status;
    }
    // A picture or a model asked for and not written is a failure, as a script's failed shot is.
    if (status == 0 && g_startup.output_failed) status = 1;
    return status;
}

}  // namespace kelvara
