#include "ui/commands.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/shell_state.h"
#include "app/startup.h"
#include "app/status.h"
#include "files/figure.h"
#include "files/pcx.h"
#include "files/plg.h"
#include "files/scan.h"
#include "platform/data_lookup.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/keyboard.h"
#include "platform/presenter.h"
#include "render/compose.h"
#include "render/view.h"
#include "ui/keys.h"
#include "ui/menus.h"
#include "ui/selection.h"
#include "world/object.h"
#include "world/object_list.h"
#include "world/segment.h"
#include "world/split.h"

namespace kelvara {

namespace {

// ---- Module state ----------------------------------------------------------------------
struct CommandsState {
    PaintSettings paint;
};
CommandsState g_commands;

// Longest answers of the prompts.
constexpr int POSITION_ANSWER = 15;
constexpr int CLIPPING_ANSWER = 10;
constexpr int FILE_NAME_ANSWER = 15;
constexpr int NUMBER_ANSWER = 15;

// How long the timed messages stay.
constexpr int OPTION_MESSAGE_MS = 600;
// A pause wakes this often to keep the window alive.
constexpr int PAUSE_SLICE_MS = 20;

// The reflection strip takes the screen below this line.
constexpr int32_t REFLECTION_WINDOW_BOTTOM = 160;
constexpr int32_t FULL_WINDOW_BOTTOM = 199;

// The palette chart's swatches (show_palette_chart): 16 x 16 of 10 x 8 pixels on
// the 320 x 200 screen (the same share of a larger one).
constexpr int CHART_RIGHT = 160;   // x below this is inside
constexpr int CHART_BOTTOM = 128;  // y below this is inside
constexpr int SWATCH_WIDTH = 10;
constexpr int SWATCH_HEIGHT = 8;

constexpr unsigned BUTTON_1 = 1;
constexpr unsigned BUTTON_2 = 2;

void set_background_restore() { shell().background_restore_needed = 1; }

// A message that the user dismisses with any key.
void message_and_key(std::string_view text) {
    show_message(text);
    read_key();
}

// A message left on the screen for the options' fixed time.
void timed_message(std::string_view text) {
    show_message(text);
    pause_milliseconds(OPTION_MESSAGE_MS);
}

// The answer as a floating-point number, as the C library's atof reads it.
double answer_as_double(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The answer as the C library's atoi reads it into a 16-bit int.
int16_t answer_as_int16(const std::string& text) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(parse_c_long(text))));
}

void flip(int16_t& flag) { flag = flag ? 0 : 1; }

// Flips a display switch; turning it off clears what it drew from every page.
void flip_display_switch(int16_t& flag) {
    flip(flag);
    if (!flag) restore_screen();
}

// Files a loaded object into the area that holds it and gives it a segment of
// its own. An object whose segment cannot be made stays in the world, fixed.
void place_loaded_object(WorldObject* object) {
    file_object_in_area(split_root(), object);
    Segment* segment = new_segment(nullptr);
    if (!segment) {
        message_and_key("Warning -- out of memory!");
        return;
    }
    attach_object(segment, object);
    set_object_segment(object, segment);
    update_segment(segment);
}

// A prompt that Escape cancels: false when the answer ended with Escape (the
// typed text is then no answer at all); true for Enter, with `text` as typed.
bool ask(std::string_view prompt, std::string& text, int max_length) {
    return prompt_string(prompt, text, max_length) != KEY_ESCAPE;
}

// Asks for a PLG file to load. Null when nothing is to be loaded: an empty
// answer (a new frame only), or a file that does not open (reported).
std::unique_ptr<DataFile> open_plg_to_load() {
    std::string name;
    if (!ask("File to load? ", name, FILE_NAME_ANSWER) || name.empty()) {
        shell().redraw_needed = 1;
        return nullptr;
    }
    auto file = DataFile::open(find_data_file(name, Lookup::AS_WRITTEN));
    if (!file) {
        message_and_key("Could not load file");
        return nullptr;
    }
    // Offsets and scales left by world files do not apply to files loaded by hand.
    set_plg_shift(0, 0, 0);
    set_plg_scale(1, 1, 1);
    return file;
}

// A figure from which nothing was read: no object, no child segment.
bool figure_is_empty(const Segment* root) { return !segment_object(root) && !segment_first_child(root); }

// ---- Options menu ------------------------------------------------------------------------

constexpr std::array<std::string_view, 12> OPTION_ITEMS = {
    "Background",      "Reflection",       "Logo",          "Screen clear",
    "Ambient light",   "Directional light", "Horizon",      "Motion step size",
    "Keyboard mode",   "Position display", "Compass display", "Frame rate display",
};

void change_motion_step() {
    show_message("Space or Angle?");
    const char which = key_letter(read_key());
    KeyboardSettings& k = keyboard_settings();
    std::string text;
    if (which == 'A') {
        if (ask("New angle step: ", text, NUMBER_ANSWER) && !text.empty()) k.angle_step = truncate_to_int32(answer_as_double(text) * 65536.0);
    } else if (which == 'S') {
        if (ask("New space step: ", text, NUMBER_ANSWER) && !text.empty()) k.space_step = answer_as_int16(text);
    }
}

// ---- Extra-features menu ------------------------------------------------------------------

constexpr std::array<std::string_view, 3> EXTRA_ITEMS = {"Select Surface type", "Choose Color", "Paint Polys"};
constexpr std::array<std::string_view, 4> SURFACE_ITEMS = {"Absolute", "Cosine-lit", "Metal", "Glass"};

bool input_closed() { return !shell().running || quit_requested(); }

void choose_surface_type() {
    show_text_list(SURFACE_ITEMS);
    set_background_restore();
    PaintSettings& paint = g_commands.paint;
    // "Absolute" is chosen with N: its own letter chooses nothing.
    switch (key_letter(read_key())) {
    case 'N': paint.paint_surface_type = 0; break;
    case 'C': paint.paint_surface_type = 0x1000; break;
    case 'M': paint.paint_surface_type = 0x2000; break;
    case 'G': paint.paint_surface_type = 0x3000; break;
    default: break;
    }
    update_paint_colour();
    redraw();
}

void choose_paint_colour(PointerDevice* mouse) {
    show_palette_chart();
    set_background_restore();
    int x = 0, y = 0;
    do {
        if (wait_for_press(mouse, BUTTON_1, &x, &y) < 0 || input_closed()) return;
    } while (!(x < layout_x(CHART_RIGHT) && y < layout_y(CHART_BOTTOM)));  // presses beside the chart are ignored
    g_commands.paint.paint_colour_index =
        static_cast<uint16_t>((y / layout_y(SWATCH_HEIGHT)) * 16 + x / layout_x(SWATCH_WIDTH));
    update_paint_colour();
    redraw();
}

// Waits for a changed pointer reading; 0 when a key came first (or input ended).
int wait_for_pointer_change(PointerDevice* mouse, int* x, int* y, unsigned* buttons) {
    while (!key_available() && !input_closed()) {
        const int changed = pointer_poll_cursor(mouse, x, y, buttons);
        if (changed != 0) return changed;
        if (!pointer_input_pass()) break;
    }
    return 0;
}

// Paints the polygon under the pointer while button 1 is down, until a key is
// waiting (left for the keyboard module to discard) or button 2 is pressed.
void paint_polygons(PointerDevice* mouse) {
    redraw();
    for (;;) {
        int x = 0, y = 0;
        unsigned buttons = 0;
        const int changed = wait_for_pointer_change(mouse, &x, &y, &buttons);
        if (changed <= 0) return;
        if (buttons & BUTTON_1) {
            begin_pick(static_cast<int16_t>(x), static_cast<int16_t>(y));
            redraw();
            int16_t polygon = 0;
            if (WorldObject* object = end_pick(&polygon, nullptr)) {
                set_polygon_color(object, polygon, g_commands.paint.paint_colour);
                redraw();
            }
        }
        if (buttons & BUTTON_2) return;
    }
}

}  // namespace

// ---- The commands --------------------------------------------------------------------------

void go_to_position() {
    std::string text;
    if (!ask("X,Y,Z: ", text, POSITION_ANSWER) || text.empty()) return;
    View& view = *current_view;
    // Values that do not scan stay as they were.
    scan_pattern(text, "%ld,%ld,%ld", {view.x, view.y, view.z});
}

void change_clipping() {
    show_message("Change Hither or Yon?");
    const char which = key_letter(read_key());
    View& view = *current_view;
    std::string text;
    if (which == 'H') {
        if (!ask("Enter hither value:", text, CLIPPING_ANSWER)) return;
        if (!text.empty()) view.hither = truncate_to_int32(answer_as_double(text));
        if (view.hither < 1) view.hither = 1;  // also after an empty answer
    } else if (which == 'Y') {
        if (ask("Enter yon value:", text, CLIPPING_ANSWER) && !text.empty()) view.yon = truncate_to_int32(answer_as_double(text));
    }
}

void show_status(const View& view) {
    show_text_list(status_lines(view));
    set_background_restore();
    read_key();
}

void show_world_counts() {
    show_message(world_counts_text(count_world(split_root())));
    set_background_restore();
    read_key();
}

void load_plg_file() {
    std::unique_ptr<DataFile> file = open_plg_to_load();
    if (!file) return;
    while (WorldObject* object = load_plg_object(*file)) place_loaded_object(object);
}

void load_multires_file() {
    std::unique_ptr<DataFile> file = open_plg_to_load();
    if (!file) return;
    WorldObject* object = load_plg_multires(*file);
    if (!object) return;
    select_representation_for_size(object, 0);
    place_loaded_object(object);
    // Navigation steps grow with the largest multi-resolution object loaded.
    const Coord step = get_object_sphere(object, nullptr, nullptr, nullptr) / 5;
    KeyboardSettings& k = keyboard_settings();
    if (step > k.space_step) k.space_step = step;
}

void save_selected_objects() {
    std::string name;
    if (!ask("File to save? ", name, FILE_NAME_ANSWER) || name.empty()) {
        shell().redraw_needed = 1;
        return;
    }
    // Nothing selected: the named file is left as it is (it is not emptied).
    bool any = false;
    for_each_world_object([&](WorldObject* object) { any = any || is_selected(object); });
    if (!any) {
        timed_message("No objects selected!");
        return;
    }
    AtomicWriter out(name);
    if (!out.ok()) {
        message_and_key("Could not open file");
        return;
    }
    write_selected_objects(out.file());
    // The old file is replaced only by a complete new one.
    if (!out.commit()) message_and_key("Could not open file");
}

int write_selected_objects(std::FILE* file) {
    int count = 0;
    for_each_world_object([&](WorldObject* object) {
        if (!is_selected(object)) return;
        save_plg_object(object, file);
        ++count;
        redraw();
        show_message(std::to_string(count) + " object" + (count > 1 ? "s" : "") + " saved");
        set_background_restore();
    });
    return count;
}

void load_figure_file() {
    std::string name;
    if (!ask("Figure file to read? ", name, FILE_NAME_ANSWER) || name.empty()) return;
    // The whole file is read into memory at open: no file stays open, whatever follows.
    std::unique_ptr<DataFile> file = DataFile::open(find_data_file(name, Lookup::AS_WRITTEN));
    if (!file) {
        message_and_key("Could not load figure file");
        return;
    }
    int c = file->getc();
    while (c != EOF && c != '{') c = file->getc();
    if (c == EOF) message_and_key("Early EOF!");  // the figure is still attempted

    set_figure_object_list(shell().world_objects);
    Segment* root = read_figure(*file, nullptr);
    if (root && figure_is_empty(root)) {
        // Nothing was read: no figure, and no stray segment left behind.
        delete_segment_tree(root, nullptr);
        root = nullptr;
    }
    if (!root) {
        message_and_key("Error reading figure file");
        return;
    }
    if (!figure_holds_object(root)) {
        // Segments without an object show nothing and nothing reaches them.
        delete_segment_tree(root, nullptr);
        return;
    }
    update_segment(root);
}

void palette_chart_command() {
    show_palette_chart();
    read_key();
}

void save_screen() {
    redraw();
    std::string name;
    const bool answered = ask("File to save to? ", name, FILE_NAME_ANSWER);
    set_background_restore();
    if (!answered || name.empty()) {
        shell().redraw_needed = 1;  // the next frame takes the prompt box away
        return;
    }
    redraw();  // the prompt box is not part of the picture
    hide_pointer_cursor();
    const bool saved = save_pcx(name, compose_state().draw_page);
    show_pointer_cursor(compose_state().draw_page);
    if (!saved) {
        show_message("Could not open file");
        set_background_restore();
        read_key();
    }
}

void options_menu() {
    View& view = *current_view;
    std::string text;
    switch (read_menu_key(OPTION_ITEMS)) {
    case 'B':
        flip(compose_state().show_background);
        break;
    case 'R':
        flip(compose_state().show_reflection);
        view.bottom = compose_state().show_reflection ? layout_y(REFLECTION_WINDOW_BOTTOM)
                                                      : layout_y(FULL_WINDOW_BOTTOM + 1) - 1;
        break;
    case 'L':
        flip_display_switch(compose_state().show_logo);  // only stored: no logo is drawn
        break;
    case 'S':
        flip(compose_state().screen_clear);
        timed_message(compose_state().screen_clear ? "Will clear" : "Won't clear");
        break;
    case 'A':
        if (!ask("Ambient light: ", text, NUMBER_ANSWER)) break;
        view.ambient = static_cast<int16_t>(answer_as_int16(text) & 0xFF);  // empty gives 0
        break;
    case 'D':
        flip(view.spotlight);
        timed_message(view.spotlight ? "Spotlight" : "Point Source");
        break;
    case 'H':
        flip_display_switch(compose_state().show_horizon);
        timed_message(compose_state().show_horizon ? "Horizon" : "No Horizon");
        break;
    case 'M':
        change_motion_step();
        break;
    case 'K':
        flip(keyboard_settings().orbit_mode);
        break;
    case 'P':
        flip_display_switch(compose_state().show_position);
        break;
    case 'C':
        flip_display_switch(compose_state().show_compass);
        break;
    case 'F':
        flip_display_switch(compose_state().show_frame_rate);
        break;
    default:
        break;  // any other key closes the menu
    }
}

void extra_features_menu() {
    ShellState& sh = shell();
    if (!mouse_available_check() || sh.current_pointer == nullptr) return;
    PointerDevice* mouse = sh.current_pointer;
    show_text_list(EXTRA_ITEMS);
    set_background_restore();
    switch (key_letter(read_key())) {
    case 'S': choose_surface_type(); break;
    case 'C': choose_paint_colour(mouse); break;
    case 'P': paint_polygons(mouse); break;
    default: break;
    }
}

void install_command_hooks() {
    CommandHooks& h = command_hooks();
    h.go_to = go_to_position;
    h.change_clipping = change_clipping;
    h.show_status = [] { show_status(*current_view); };
    h.show_information = show_world_counts;
    h.load_plg = load_plg_file;
    h.load_multires_plg = load_multires_file;
    h.save_objects = save_selected_objects;
    h.load_figure = load_figure_file;
    h.palette_chart = palette_chart_command;
    h.save_screen = save_screen;
    h.options_menu = options_menu;
    h.extra_features_menu = extra_features_menu;
    h.object_menu = object_menu;
}

// ---- Paint settings ---------------------------------------------------------------------

PaintSettings& paint_settings() { return g_commands.paint; }

void update_paint_colour() {
    PaintSettings& p = g_commands.paint;
    if (p.paint_surface_type == 0) {
        p.paint_colour = p.paint_colour_index;
    } else {
        p.paint_colour = static_cast<SurfaceColor>((((p.paint_colour_index << 4) & 0x0FF0) + 10) | p.paint_surface_type);
    }
}

// ---- The mouse and pauses ------------------------------------------------------------------

void pause_milliseconds(int ms) {
    if (ms <= 0) return;
    const uint64_t clocks_per_ms = PIT_INPUT_HZ / 1000;
    const uint64_t end = clock_now() + static_cast<uint64_t>(ms) * PIT_INPUT_HZ / 1000;
    if (clock_mode() == ClockMode::VIRTUAL) {
        clock_wait_until(end);
        return;
    }
    while (clock_now() < end) {
        pump_events();
        clock_wait_until(std::min(end, clock_now() + PAUSE_SLICE_MS * clocks_per_ms));
    }
}

void reset_commands() { g_commands = CommandsState{}; }

}  // namespace kelvara
