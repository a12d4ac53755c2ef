#include "ui/selection.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/shell_state.h"
#include "app/startup.h"
#include "files/figure.h"
#include "files/statements.h"
#include "files/world_contents.h"
#include "math/matrix.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/presenter.h"
#include "platform/script.h"
#include "render/view.h"
#include "ui/commands.h"
#include "ui/gestures.h"
#include "ui/menus.h"
#include "world/object.h"
#include "world/object_list.h"
#include "world/segment.h"
#include "world/split.h"

namespace kelvara {

namespace {

constexpr unsigned BUTTON_1 = 1;
constexpr int NO_MOUSE_MESSAGE_MS = 500;
constexpr int NOT_ON_OBJECT_MS = 300;
constexpr int NO_SELECTION_MS = 600;

// Longest answers of the menu's prompts.
constexpr int FILE_NAME_ANSWER = 20;
constexpr int COMMENT_ANSWER = 20;

// Rotate turns by half a degree per reading unit of mouse motion; Twirl turns
// on every pass by 3270 (about 0.05 degree) per unit of distance from where it began.
constexpr std::int32_t ROTATE_PER_UNIT = 32768;
constexpr std::int32_t TWIRL_PER_UNIT = 3270;

// Colour word bits: the surface type (bits 12..13) and the highlight marker.
constexpr SurfaceColor KEEP_ALL_BUT_SURFACE_TYPE = 0xCFFF;
constexpr SurfaceColor HIGHLIGHT_MARKER = 0x8000;

SelectionState g_selection;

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
    Matrix m;
    reading_matrix(*reading, m);
    m[3][0] = wx;
    m[3][1] = wy;
    m[3][2] = wz;
    set_reading_matrix(*reading, m);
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

// ---- The object menu ---------------------------------------------------------------------

namespace {

// 32-bit products and differences that wrap as the machine's registers do.
std::int32_t wrap_mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

const char* plural(int count) { return count > 1 ? "s" : ""; }
const char* plural_unless_one(int count) { return count != 1 ? "s" : ""; }

void set_background_restore() { shell().background_restore_needed = 1; }

void message_and_key(std::string_view text) {
    show_message(text);
    read_key();
}

std::vector<WorldObject*> selected_objects() {
    std::vector<WorldObject*> out;
    for_each_world_object([&](WorldObject* o) {
        if (is_selected(o)) out.push_back(o);
    });
    return out;
}

// The segments of the selected objects that have one.
std::vector<Segment*> selected_segments() {
    std::vector<Segment*> out;
    for (WorldObject* o : selected_objects())
        if (Segment* s = get_object_segment(o)) out.push_back(s);
    return out;
}

std::int16_t count_selected() {
    std::int16_t n = 0;
    for_each_world_object([&](WorldObject* o) {
        if (is_selected(o)) ++n;
    });
    return n;
}

// Takes an object out of the world for good: no name and no glove reach it
// any more, no list holds it, and it is freed.
void discard_object(WorldObject* object) {
    forget_named_object(object);
    forget_gesture_object(object);
    remove_from_list(object);
    delete_object(object);
}

PointerDevice* menu_mouse() {
    return shell().screen_pointer_count != 0 ? shell().current_pointer : nullptr;
}

// ---- Move, Rotate, Twirl ---------------------------------------------------------------------

// Move, Rotate and Twirl begin with a frame and the mouse's first reading;
// without a mouse they do nothing more (null).
PointerDevice* start_motion() {
    redraw();
    PointerDevice* mouse = menu_mouse();
    if (mouse) pointer_read(mouse, &g_selection.manipulation_reading);
    return mouse;
}

void move_selection() {
    PointerDevice* mouse = start_motion();
    if (!mouse) return;
    MotionState& m = g_selection.motion;
    PointerReading& r = g_selection.manipulation_reading;
    reading_to_world(&r, *current_view, &m.new_x, &m.new_y, &m.new_z);
    // The objects follow the mouse until button 1 goes down; the pass of the press still moves.
    for (bool done = false; !done;) {
        redraw();
        m.old_x = m.new_x;
        m.old_y = m.new_y;
        m.old_z = m.new_z;
        if (!pointer_input_pass()) return;
        const int flags = pointer_read(mouse, &r);
        done = (flags & POINTER_BUTTONS_CHANGED) && (r.buttons & BUTTON_1);
        reading_to_world(&r, *current_view, &m.new_x, &m.new_y, &m.new_z);
        for (Segment* s : selected_segments()) {
            move_segment(s, wrap_sub(m.new_x, m.old_x), wrap_sub(m.new_y, m.old_y), wrap_sub(m.new_z, m.old_z));
            update_segment(s);
        }
    }
    redraw();
}

enum class Turning { ROTATE, TWIRL };

// Rotate turns by the motion since the last pass; Twirl keeps turning by the
// distance from where it began. Both end when button 1 is down and return
// only once it is released again.
void turn_selection(Turning how) {
    PointerDevice* mouse = start_motion();
    if (!mouse) return;
    MotionState& m = g_selection.motion;
    PointerReading& r = g_selection.manipulation_reading;
    m.old_x = m.start_x = r.x;
    m.old_y = m.start_y = r.y;
    m.old_z = m.start_z = r.z;
    while ((r.buttons & BUTTON_1) == 0) {
        const std::int32_t x = r.x, y = r.y, z = r.z;
        if (how == Turning::ROTATE) {
            m.new_x = wrap_mul(wrap_sub(y, m.old_y), ROTATE_PER_UNIT);
            m.new_y = wrap_mul(wrap_sub(x, m.old_x), -ROTATE_PER_UNIT);
            m.new_z = wrap_mul(wrap_sub(z, m.old_z), -ROTATE_PER_UNIT);
        } else {
            m.new_x = wrap_mul(wrap_sub(y, m.start_y), TWIRL_PER_UNIT);
            m.new_y = wrap_mul(wrap_sub(x, m.start_x), -TWIRL_PER_UNIT);
            m.new_z = wrap_mul(wrap_sub(z, m.start_z), -TWIRL_PER_UNIT);
        }
        std::int32_t rx = m.new_x, ry = m.new_y, rz = m.new_z;
        rotate_to_world(*current_view, &rx, &ry, &rz);
        for (Segment* s : selected_segments()) {
            rotate_segment_by(s, rx, ry, rz, ROT_ZXY);
            update_segment(s);
        }
        m.old_x = x;
        m.old_y = y;
        m.old_z = z;
        redraw();
        if (!pointer_input_pass()) return;
        pointer_read(mouse, &r);
    }
    while (r.buttons & BUTTON_1) {
        redraw();
        if (!pointer_input_pass()) return;
        pointer_read(mouse, &r);
    }
    redraw();
}

// ---- Alter, Paint, Info ---------------------------------------------------------------------

constexpr std::array<std::string_view, 4> ALTER_ITEMS = {"Normal", "Cosine-lit", "Metal", "Glass"};

// Every polygon of the current representation of each selected object gets
// colour(old colour).
template <typename F>
void recolour_selection(F&& colour) {
    for (WorldObject* o : selected_objects()) {
        std::int16_t polygons = 0;
        get_object_counts(o, nullptr, &polygons);
        for (std::int16_t i = 0; i < polygons; ++i) {
            SurfaceColor old = 0;
            get_polygon_info(o, i, &old, nullptr, nullptr, 0);
            set_polygon_color(o, i, colour(old));
        }
    }
}

void alter_selection() {
    redraw();
    SelectionState& st = g_selection;
    show_text_list(ALTER_ITEMS);
    switch (key_letter(read_key())) {
    case 'N': st.alter_surface_type = 0; break;
    case 'C': st.alter_surface_type = 0x1000; break;
    case 'M': st.alter_surface_type = 0x2000; break;
    case 'G': st.alter_surface_type = 0x3000; break;
    default: return;  // nothing changes
    }
    // Only the surface type bits change; the highlight marker stays.
    const SurfaceColor type = st.alter_surface_type;
    recolour_selection([type](SurfaceColor c) { return static_cast<SurfaceColor>((c & KEEP_ALL_BUT_SURFACE_TYPE) | type); });
    redraw();
}

void paint_selection() {
    // The painted objects are selected: their polygons keep the highlight marker.
    const SurfaceColor colour = static_cast<SurfaceColor>(paint_settings().paint_colour | HIGHLIGHT_MARKER);
    recolour_selection([colour](SurfaceColor) { return colour; });
    redraw();
}

void selection_info() {
    redraw();
    SelectionState& st = g_selection;
    st.selection_count = st.vertex_total = st.polygon_total = 0;
    for (WorldObject* o : selected_objects()) {
        std::int16_t vertices = 0, polygons = 0;
        get_object_counts(o, &vertices, &polygons);
        ++st.selection_count;
        st.vertex_total = static_cast<std::int16_t>(st.vertex_total + vertices);
        st.polygon_total = static_cast<std::int16_t>(st.polygon_total + polygons);
    }
    const int n = st.selection_count, v = st.vertex_total, p = st.polygon_total;
    show_message(std::to_string(n) + " obj" + plural_unless_one(n) + ", " + std::to_string(v) + " vertice" +
                 plural_unless_one(v) + ", " + std::to_string(p) + " polygon" + plural_unless_one(p));
    read_key();
}

// ---- Save, Delete, Unselect -------------------------------------------------------------------

void save_selection() {
    redraw();
    std::string name;
    if (prompt_string("Enter filename: ", name, FILE_NAME_ANSWER) == KEY_ESCAPE) return;
    if (name.empty()) {
        shell().redraw_needed = 1;
        set_background_restore();
        return;
    }
    AtomicWriter out(name);
    int saved = out.ok() ? write_selected_objects(out.file()) : 0;
    // The old file is replaced only by a complete new one.
    if (!out.ok() || !out.commit()) {
        show_message("Could not create file");
        set_background_restore();
        read_key();
        return;
    }
    redraw();
    show_message("Saved " + std::to_string(saved) + " object" + plural(saved));
    read_key();
}

void delete_selection() {
    redraw();
    const int n = g_selection.selection_count;
    show_message("Delete " + std::to_string(n) + " object" + plural(n) + "!  Are you sure?");
    set_background_restore();
    if (key_letter(read_key()) != 'Y') return;
    redraw();
    for (WorldObject* o : selected_objects()) {
        Segment* s = get_object_segment(o);
        if (s) attach_object(s, nullptr);
        discard_object(o);
        // A segment of a figure stays in its tree; one that held nothing else is
        // reachable from nowhere now and is freed.
        if (s && !segment_parent(s) && !segment_first_child(s)) {
            if (g_selection.new_parent == s) g_selection.new_parent = nullptr;
            forget_gesture_segments(s);
            delete_segment_tree(s, nullptr);
        }
    }
    redraw();
}

void unselect_all() {
    for_each_world_object([](WorldObject* o) {
        set_object_flags(o, static_cast<std::uint16_t>(get_object_flags(o) & ~OBJ_HIGHLIGHTED));
        unhighlight_object(o);
    });
    redraw();
}

// ---- Hack off, Join to, Next rep --------------------------------------------------------------

void hack_off_selection() {
    redraw();
    for (Segment* s : selected_segments()) {
        detach_segment(s);
        update_segment(s);
    }
}

void join_selection() {
    if (!mouse_available_check()) return;
    PointerDevice* mouse = menu_mouse();
    if (!mouse) return;
    redraw();
    show_message("Click on new parent");
    set_background_restore();
    redraw();
    SelectionState& st = g_selection;
    st.new_parent = nullptr;
    // Clicks on selected objects, on objects without a segment and on empty space are ignored.
    while (!st.new_parent) {
        int x = 0, y = 0;
        if (wait_for_press(mouse, BUTTON_1, &x, &y) < 0) return;  // input closed: nothing joined
        begin_pick(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        redraw();
        WorldObject* picked = end_pick(nullptr, nullptr);
        if (picked && !is_selected(picked)) st.new_parent = get_object_segment(picked);
    }
    // A segment that would end up under itself is refused and stays where it is.
    for (Segment* s : selected_segments()) {
        attach_segment(s, st.new_parent);
        update_segment(s);
    }
    redraw();
}

void next_representation_everywhere() {
    for_each_world_object([](WorldObject* o) { select_next_representation(o); });
}

// ---- Figure ----------------------------------------------------------------------------------

constexpr std::array<std::string_view, 5> FIGURE_ITEMS = {"Figure select", "Delete", "Save", "Copy", "Info"};

// Calls fn with every segment of the tree: the segment, then each child's subtree.
template <typename F>
void for_each_segment_of_tree(Segment* root, F&& fn) {
    // Depth first without recursion, so a figure of any depth is walked.
    for (Segment* s = root; s; s = next_in_subtree(root, s)) fn(s);
}

// The figure of the first selected object with a segment: looked for in the
// figure object list first, then among every object of the world, since the
// objects of a placed figure are filed into the areas that hold them.
Segment* selected_figure_root() {
    for (WorldObject* o = first_in_list(figure_object_list()); o; o = next_in_list(o))
        if (is_selected(o) && get_object_segment(o)) return root_segment(get_object_segment(o));
    Segment* found = nullptr;
    for_each_world_object([&](WorldObject* o) {
        if (!found && is_selected(o) && get_object_segment(o)) found = get_object_segment(o);
    });
    return found ? root_segment(found) : nullptr;
}

void save_figure(Segment* root) {
    redraw();
    std::string name;
    if (prompt_string("Filename: ", name, FILE_NAME_ANSWER) == KEY_ESCAPE || name.empty()) return;
    redraw();
    AtomicWriter out(name);
    if (!out.ok()) {
        message_and_key("Could not create file");
        return;
    }
    std::string comment;
    if (prompt_string("Comment: ", comment, COMMENT_ANSWER) == KEY_ESCAPE) return;  // nothing written
    const FigureSaveTime time = figure_save_time();
    write_figure_comments(out.file(), comment, time.when, time.universal);
    write_figure(out.file(), root, 0);
    if (!out.commit()) message_and_key("Could not create file");
}

void figure_menu() {
    redraw();
    show_text_list(FIGURE_ITEMS);
    Segment* root = selected_figure_root();
    if (!root) {
        message_and_key("No objects selected!");
        return;
    }
    switch (key_letter(read_key())) {
    case 'F':
        for_each_segment_of_tree(root, [](Segment* s) {
            if (WorldObject* o = segment_object(s)) highlight_object(o);
        });
        break;
    case 'D':
        redraw();
        show_message("Delete entire figure! Are you sure?");
        if (key_letter(read_key()) != 'Y') return;
        redraw();
        forget_gesture_segments(root);
        delete_segment_tree(root, discard_object);
        break;
    case 'I': {
        int segments = 0, vertices = 0, polygons = 0;
        for_each_segment_of_tree(root, [&](Segment* s) {
            ++segments;
            std::int16_t v = 0, p = 0;
            get_object_counts(segment_object(s), &v, &p);
            vertices += v;
            polygons += p;
        });
        message_and_key(std::to_string(segments) + " segs, " + std::to_string(vertices) + " verts, " +
                        std::to_string(polygons) + " polys");
        break;
    }
    case 'S':
        save_figure(root);
        break;
    default:
        break;  // "Copy" and every other key: nothing
    }
}

}  // namespace

void object_menu() {
    SelectionState& st = g_selection;
    clear_reading(&st.manipulation_reading);
    st.selection_count = count_selected();
    if (st.selection_count == 0) {
        show_message("No objects selected!");
        pause_milliseconds(NO_SELECTION_MS);
        return;
    }
    static constexpr std::array<std::string_view, 13> ITEMS = {
        "Move", "Rotate", "Twirl", "Alter", "Paint", "Info", "Save",
        "Delete", "Unselect", "Hack off", "Join to", "Figure...", "Next rep",
    };
    switch (read_menu_key(ITEMS)) {
    case 'M': move_selection(); break;
    case 'R': turn_selection(Turning::ROTATE); break;
    case 'T': turn_selection(Turning::TWIRL); break;
    case 'A': alter_selection(); break;
    case 'P': paint_selection(); break;
    case 'I': selection_info(); break;
    case 'S': save_selection(); break;
    case 'D': delete_selection(); break;
    case 'U': unselect_all(); break;
    case 'H': hack_off_selection(); break;
    case 'J': join_selection(); break;
    case 'F': figure_menu(); break;
    case 'N': next_representation_everywhere(); break;
    default: break;  // other keys do nothing
    }
}

const SelectionState& selection_state() { return g_selection; }

bool is_selected(const WorldObject* object) { return (get_object_flags(object) & OBJ_HIGHLIGHTED) != 0; }

void for_each_world_object(void (*fn)(WorldObject* object, void* context), void* context) {
    for_each_object_in_tree(split_root(), fn, context);
    for_each_in_list(shell().world_objects, fn, context);
}

FigureSaveTime figure_save_time() {
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        errno = 0;
        const long long seconds = std::strtoll(epoch, &end, 10);
        const bool plain_number = *epoch >= '0' && *epoch <= '9' && end && *end == '\0' && errno == 0;
        if (plain_number) return {static_cast<std::time_t>(seconds), true};
    }
    return {std::time(nullptr), false};
}

void reset_selection() { g_selection = SelectionState{}; }

}  // namespace kelvara
