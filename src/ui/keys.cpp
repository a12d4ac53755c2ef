#include "ui/keys.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "app/shell_state.h"
#include "app/startup.h"
#include "devices/joystick.h"
#include "files/statements.h"
#include "math/matrix.h"
#include "platform/keyboard.h"
#include "platform/presenter.h"
#include "render/compose.h"
#include "render/stereo.h"
#include "render/view.h"

namespace kelvara {

namespace {

// ---- Module state ----------------------------------------------------------------------
struct KeysState {
    KeyboardSettings settings;
    OrbitCamera orbit;
    CommandHooks hooks;
    void (*redraw_hook)() = nullptr;
};
KeysState g_keys;

// The heading arithmetic's own value of pi.
constexpr double HEADING_PI = 3.14159262;
constexpr Angle U_TURN = 180 * ANGLE_DEGREE;
constexpr int REPEAT_COUNT = 100;
// In stereo, the world scale never shrinks to 10 or below: it stops at 11.
constexpr int32_t WORLD_SCALE_FLOOR = 10;
constexpr int32_t WORLD_SCALE_STOP = 11;

// 32-bit arithmetic that wraps as the machine's registers do, never overflowing.
int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrap_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t wrap_mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

void set_redraw() { shell().redraw_needed = 1; }
void set_redraw_and_restore() {
    shell().redraw_needed = 1;
    shell().background_restore_needed = 1;
}
void not_repeatable() { shell().current_key = 0; }

void draw_now() {
    if (g_keys.redraw_hook) g_keys.redraw_hook();
}

// Whole degrees of pan, as radians with the heading's pi.
double heading_radians(Angle pan) {
    int32_t degrees = pan / ANGLE_DEGREE;  // truncates toward zero
    return degrees * HEADING_PI / 180.0;
}

void orbit_rotation(Matrix& m) {
    const OrbitCamera& o = g_keys.orbit;
    std_matrix(m, o.tilt, o.pan, o.roll, 0, 0, 0);
}

// Both eye views again from the current stereo parameters (stereo on only).
void rederive_eye_views() {
    if (shell().stereo_type != OFF) setup_both_eyes();
}

// [ (direction +1) and ] (direction -1): each eye's image offset moves by one,
// the way its direction flag says.
void step_image_offsets(int direction) {
    EyeSettings& left = eye_settings(0);
    EyeSettings& right = eye_settings(1);
    int left_step = left.mirror ? 1 : -1;
    int right_step = right.mirror ? -1 : 1;
    left.base_shift = static_cast<int16_t>(left.base_shift + direction * left_step);
    right.base_shift = static_cast<int16_t>(right.base_shift + direction * right_step);
    rederive_eye_views();
}

void change_screen_width(int32_t delta) {
    stereo_params.screen_width = wrap_add(stereo_params.screen_width, delta);
    rederive_eye_views();
}

void zoom_in(View& view) {
    if (shell().stereo_type == OFF) {
        view.zoom = trunc_to_int32(view.zoom * 1.1);
    } else {
        stereo_params.world_scale = trunc_to_int32(stereo_params.world_scale * 1.1);
    }
}

void zoom_out(View& view) {
    if (shell().stereo_type == OFF) {
        view.zoom = trunc_to_int32(view.zoom / 1.1);
    } else {
        int32_t scale = trunc_to_int32(stereo_params.world_scale / 1.1);
        if (scale <= WORLD_SCALE_FLOOR) scale = WORLD_SCALE_STOP;
        stereo_params.world_scale = scale;
    }
}

void repeat_last_command() {
    ShellState& sh = shell();
    sh.current_key = sh.last_key;  // R itself is not what R repeats
    KeyCode key = sh.last_key;
    // R never becomes the last key itself; an R that is, is bound, and the
    // binding repeats like any other.
    if (key == 0) return;
    for (int i = 0; i < REPEAT_COUNT && sh.running; ++i) {
        handle_key(key);
        draw_now();  // each step is seen: the repeat is an animation
        // The window stays alive meanwhile; closing it ends the run.
        pump_events();
        if (quit_requested()) sh.running = 0;
    }
}

void ask_quit() {
    not_repeatable();
    show_message("Really quit?");
    KeyCode answer = read_key();
    if (answer == 0) return;  // input closed: read_key has ended the run
    if (key_letter(answer) == 'Y') {
        shell().running = 0;
    } else {
        set_redraw_and_restore();
    }
}

void show_help() {
    not_repeatable();
    show_text_list(help_lines());
    read_key();
    set_redraw_and_restore();
}

// A command of another module: not repeatable, and afterwards the table's flags.
void run_hook(void (*hook)(), bool set_flags, bool discard_waiting) {
    not_repeatable();
    if (hook) hook();
    if (discard_waiting) discard_keys();  // keys the menu left behind
    if (set_flags) set_redraw_and_restore();
}

constexpr std::array<std::string_view, 21> HELP_LINES = {
    "              HELP",
    "ARROWS       move around horizonally",
    "Pgup/Pgdn    move up/down",
    "CTRL+ARROWS  twist head, U u-turns",
    "CTRL PgUp/CTRL PgDn tilt head up/down",
    "+ and - keys zoom in and out",
    "G go to specified x,y,z location",
    "R repeats last move 100x",
    "I gives information  O sets options",
    "0-9 set step size (0 = 10)",
    "* resets to default view",
    "Q quits, ? shows help",
    "V resizes view, ^ saves PCX file",
    "C changes hither/yon clipping",
    "D displays status information",
    "L loads, S saves PLG files",
    "M loads multi-resolution PLG files",
    "F loads figure files",
    "P displays color palette",
    "Z does object manipulation",
    "X invokes extra features",
};

// The navigation keys (scan codes). Returns false for a key that is not one.
bool navigation_key(KeyCode key) {
    KeyboardSettings& k = g_keys.settings;
    OrbitCamera& o = g_keys.orbit;
    View& view = *current_view;
    const bool orbit = k.orbit_mode != 0;
    const int32_t s = move_step();
    const Angle a = turn_step();
    const int32_t zoom_step = (k.step_multiplier * 65536) / 10;

    switch (key) {
    case KEY_UP:
        if (orbit) o.tilt = wrap_add(o.tilt, a);
        else heading_move(view, s);
        break;
    case KEY_DOWN:
        if (orbit) o.tilt = wrap_sub(o.tilt, a);
        else heading_move(view, wrap_sub(0, s));
        break;
    case KEY_LEFT:
        if (orbit) o.pan = wrap_sub(o.pan, a);
        else view.pan = wrap_sub(view.pan, a);
        break;
    case KEY_RIGHT:
        // The orbit tilt goes down with every Right, in both modes.
        if (orbit) o.pan = wrap_add(o.pan, a);
        else view.pan = wrap_add(view.pan, a);
        o.tilt = wrap_sub(o.tilt, a);
        break;
    case KEY_PAGE_UP:
        if (orbit) o.distance = wrap_add(o.distance, s);
        else view.tilt = wrap_add(view.tilt, a);
        break;
    case KEY_PAGE_DOWN:
        if (orbit) o.distance = wrap_sub(o.distance, s);
        else view.tilt = wrap_sub(view.tilt, a);
        break;
    case KEY_CTRL_LEFT:
        if (orbit) o.roll = wrap_sub(o.roll, a);
        else side_step(view, s);
        break;
    case KEY_CTRL_RIGHT:
        if (orbit) o.roll = wrap_add(o.roll, a);
        else side_step(view, wrap_sub(0, s));
        break;
    case KEY_CTRL_PAGE_UP:
        if (orbit) view.zoom = wrap_add(view.zoom, zoom_step);
        else view.y = wrap_add(view.y, s);
        break;
    case KEY_CTRL_PAGE_DOWN:
        if (orbit) view.zoom = wrap_sub(view.zoom, zoom_step);
        else view.y = wrap_sub(view.y, s);
        break;
    case KEY_CTRL_HOME:
        view.roll = wrap_sub(view.roll, a);
        break;
    case KEY_CTRL_END:
        view.roll = wrap_add(view.roll, a);
        break;
    // The Shift keys always move the orbit focus, also in free mode.
    case KEY_SHIFTED_LEFT:
        orbit_focus_shift(s / 10, 0);
        break;
    case KEY_SHIFTED_RIGHT:
        orbit_focus_shift(wrap_sub(0, s / 10), 0);
        break;
    case KEY_SHIFTED_UP:
        orbit_focus_shift(0, wrap_sub(0, s / 10));
        break;
    case KEY_SHIFTED_DOWN:
        orbit_focus_shift(0, s / 10);
        break;
    case KEY_SHIFTED_PAGE_UP:
        o.focus_z = wrap_add(o.focus_z, s / 10);
        break;
    case KEY_SHIFTED_PAGE_DOWN:
        o.focus_z = wrap_sub(o.focus_z, s / 10);
        break;
    default:
        return false;
    }
    set_redraw();
    return true;
}

// Keys that produce a character (1..255); letters in either case.
void character_key(KeyCode key) {
    KeyboardSettings& k = g_keys.settings;
    CommandHooks& h = g_keys.hooks;
    View& view = *current_view;
    char c = key_letter(key);

    if (c >= '1' && c <= '9') {
        k.step_multiplier = static_cast<int16_t>(c - '0');
        not_repeatable();
        return;
    }
    switch (c) {
    case '0':
        k.step_multiplier = 10;
        not_repeatable();
        return;
    case '+':
        zoom_in(view);
        set_redraw();
        return;
    case '-':
        zoom_out(view);
        set_redraw();
        return;
    case 'U':
        view.pan = wrap_add(view.pan, U_TURN);
        not_repeatable();
        set_redraw();
        return;
    case 'W':
        view.pan = home_view.pan;
        view.tilt = home_view.tilt;
        view.roll = home_view.roll;
        not_repeatable();
        set_redraw();
        return;
    case '*':
        if (k.orbit_mode) {
            current_view = &main_view;
            g_keys.orbit = OrbitCamera{};
        } else {
            main_view = home_view;
        }
        not_repeatable();
        set_redraw();
        return;
    case '[':
        step_image_offsets(+1);
        not_repeatable();
        set_redraw();
        return;
    case ']':
        step_image_offsets(-1);
        not_repeatable();
        set_redraw();
        return;
    case '{':
        change_screen_width(+1);
        not_repeatable();
        set_redraw();
        return;
    case '}':
        change_screen_width(-1);
        not_repeatable();
        set_redraw();
        return;
    case 'R':
        repeat_last_command();
        return;
    case 'Q':
    case KEY_ESCAPE:
        ask_quit();
        return;
    case '?':
    case 'H':
        show_help();
        return;
    case 'G': run_hook(h.go_to, true, false); return;
    case 'C': run_hook(h.change_clipping, true, false); return;
    case 'D': run_hook(h.show_status, true, false); return;
    case 'I': run_hook(h.show_information, true, false); return;
    case 'L': run_hook(h.load_plg, true, false); return;
    case 'M': run_hook(h.load_multires_plg, true, false); return;
    case 'S': run_hook(h.save_objects, true, false); return;
    case 'F': run_hook(h.load_figure, true, false); return;
    case 'P': run_hook(h.palette_chart, true, false); return;
    case '^': run_hook(h.save_screen, false, false); return;
    case 'O': run_hook(h.options_menu, true, false); return;
    case 'X': run_hook(h.extra_features_menu, true, true); return;
    case 'Z': run_hook(h.object_menu, true, true); return;
    default:
        return;  // not a command: nothing happens, the key stays repeatable
    }
}

}  // namespace

KeyboardSettings& keyboard_settings() { return g_keys.settings; }

int32_t move_step() { return wrap_mul(g_keys.settings.step_multiplier, g_keys.settings.space_step); }
Angle turn_step() { return wrap_mul(g_keys.settings.step_multiplier, g_keys.settings.angle_step); }

OrbitCamera& orbit_camera() { return g_keys.orbit; }
CommandHooks& command_hooks() { return g_keys.hooks; }
void set_redraw_hook(void (*hook)()) { g_keys.redraw_hook = hook; }

std::span<const std::string_view> help_lines() { return HELP_LINES; }

// The sine and cosine of the heading are taken in single precision, as the
// joystick steering takes them: at 90 degrees the sine is then exactly 1 and
// the cosine a few units in the eighth place, so one step from the start
// moves x by the whole step and leaves z where it was. The sums are in double
// so that large coordinates keep every unit.
struct Heading {
    double sine, cosine;
};

Heading heading_of(Angle pan) {
    float r = static_cast<float>(heading_radians(pan));
    return {static_cast<double>(std::sin(r)), static_cast<double>(std::cos(r))};
}

void heading_move(View& view, int32_t d) {
    Heading h = heading_of(view.pan);
    view.x = trunc_to_int32(view.x + d * h.sine);
    view.z = trunc_to_int32(view.z + d * h.cosine);
}

void side_step(View& view, int32_t d) {
    Heading h = heading_of(view.pan);
    view.x = trunc_to_int32(view.x - d * h.cosine);
    view.z = trunc_to_int32(view.z + d * h.sine);
}

void handle_key(KeyCode key) {
    // The world file's bindings come first; a bound key stays repeatable.
    if (run_key_binding(key)) return;
    if (key == 0) return;
    if (key < 256) {
        character_key(key);
    } else {
        navigation_key(key);
    }
}

void apply_orbit_camera(View& view) {
    const OrbitCamera& o = g_keys.orbit;
    Matrix m;
    orbit_rotation(m);
    int32_t x = 0, y = 0, z = wrap_sub(0, o.distance);
    matrix_rotate(m, x, y, z);
    view.x = wrap_add(o.focus_x, x);
    view.y = wrap_add(o.focus_y, y);
    view.z = wrap_add(o.focus_z, z);
    int32_t lx = ORBIT_LIGHT_X, ly = ORBIT_LIGHT_Y, lz = ORBIT_LIGHT_Z;
    matrix_rotate(m, lx, ly, lz);
    view.light_x = lx;
    view.light_y = ly;
    view.light_z = lz;
    view.pan = o.pan;
    view.tilt = o.tilt;
    view.roll = o.roll;
}

void apply_orbit_camera() { apply_orbit_camera(*current_view); }

void orbit_focus_shift(int32_t dx, int32_t dy) {
    OrbitCamera& o = g_keys.orbit;
    Matrix m;
    orbit_rotation(m);
    int32_t x = dx, y = dy, z = 0;
    matrix_rotate(m, x, y, z);
    o.focus_x = wrap_add(o.focus_x, x);
    o.focus_y = wrap_add(o.focus_y, y);
    o.distance = wrap_sub(o.distance, z);
}

void joystick_navigate(int16_t x, int16_t y, uint16_t buttons) {
    int32_t jx = x, jy = y;
    if (std::abs(jx) < 10 && std::abs(jy) < 10) return;
    // Dead band: 10 each way is taken off.
    jx = jx > 10 ? jx - 10 : (jx <= -10 ? jx + 10 : 0);
    jy = jy > 10 ? jy - 10 : (jy <= -10 ? jy + 10 : 0);

    const KeyboardSettings& k = g_keys.settings;
    View& view = *current_view;
    const int32_t ticks = static_cast<uint16_t>(compose_state().frame_ticks);  // low 16 bits
    const int32_t s = move_step();
    const double r = heading_radians(view.pan);
    const double sin_p = static_cast<float>(std::sin(r));
    const double cos_p = static_cast<float>(std::cos(r));

    auto side_steps = [&] {
        const double side = wrap_mul(ticks, wrap_mul(jx, s));
        view.x = trunc_to_int32(view.x - side * cos_p / 400.0);
        view.z = trunc_to_int32(view.z + side * sin_p / 400.0);
    };

    switch (buttons) {
    case 0: {  // turn and move along the heading
        int32_t turn = wrap_mul(wrap_mul(k.angle_step, jx), k.step_multiplier) / 1200;
        view.pan = wrap_add(view.pan, wrap_mul(ticks, turn));
        const double along = wrap_mul(ticks, wrap_mul(jy, s));
        view.x = trunc_to_int32(view.x - along * sin_p / 100.0);
        view.z = trunc_to_int32(view.z - along * cos_p / 100.0);
        break;
    }
    case 1: {  // tilt and step sideways
        int32_t tilt = wrap_mul(wrap_mul(k.angle_step, jy), k.step_multiplier) / 2000;
        view.tilt = wrap_sub(view.tilt, wrap_mul(ticks, tilt));
        side_steps();
        break;
    }
    case 2: {  // step sideways and rise or sink
        side_steps();
        int32_t rise = wrap_mul(wrap_mul(k.space_step, jy), k.step_multiplier) / 400;
        view.y = wrap_sub(view.y, wrap_mul(ticks, rise));
        break;
    }
    case 3: {  // roll and zoom
        int32_t roll = wrap_mul(wrap_mul(k.angle_step, jx), k.step_multiplier) / 400;
        view.roll = wrap_add(view.roll, wrap_mul(ticks, roll));
        view.zoom = wrap_add(view.zoom, wrap_mul(ticks, wrap_mul(jy, 65536) / 4000));
        break;
    }
    default:
        return;
    }
    set_redraw();
}

void joystick_navigate(const Joystick& reading) { joystick_navigate(reading.x, reading.y, reading.buttons); }

void reset_keys() { g_keys = KeysState{}; }

}  // namespace kelvara
