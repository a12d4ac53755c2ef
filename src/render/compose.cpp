#include "render/compose.h"

#include <algorithm>

#include <cstdio>

#include "app/shell_state.h"
#include "devices/switcher.h"
#include "devices/timer.h"
#include "devices/video_driver.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/stereo_present.h"
#include "render/colour.h"
#include "render/overlay.h"
#include "render/pipeline.h"
#include "render/stereo.h"
#include "world/split.h"

namespace kelvara {


namespace {

ComposeState g_state;
CursorHooks g_cursor;

// The striped backdrop's brightness steps: a triangle wave 0 .. 15 .. 1.
constexpr std::int16_t BACKDROP_STEPS[30] = {0,  1,  2,  3,  4,  5,  6,  7,  8, 9,
                                             10, 11, 12, 13, 14, 15, 14, 13, 12, 11,
                                             10, 9,  8,  7,  6,  5,  4,  3,  2, 1};
constexpr int BACKDROP_HUE = 0xB0;

// The fixed screen geometry of the backdrop, the page copy and the reflection strip.
// The reflection strip and the backdrop as on the 320 x 200 screen; on a larger
// screen they take the same share of it (layout_x, layout_y).
constexpr int REFLECTION_TOP = 160;
constexpr int REFLECTION_SOURCE = 157;
constexpr int BACKDROP_STRIPE = 2;  // rows of one brightness step on 200 rows

// How long, in virtual time, a stereo frame waits for the switcher before it goes
// on as if a key had been pressed: with a virtual clock nobody is at the keyboard.
constexpr std::uint64_t VIRTUAL_SWITCHER_PATIENCE = PIT_INPUT_HZ;

// 64-bit dividend over a 32-bit divisor, keeping the low 32 bits of the quotient.
// A zero divisor (a window without width or height, an axis lying in the view
// plane) gives 0 instead of a fault.
std::int32_t quotient(std::int64_t dividend, std::int32_t divisor) {
    if (divisor == 0) return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(dividend / divisor)));
}

std::int32_t scale_x(const View& v) { return (v.mirror & MIRROR_X) ? -v.x_scale : v.x_scale; }
std::int32_t scale_y(const View& v) { return (v.mirror & MIRROR_Y) ? -v.y_scale : v.y_scale; }

// The rotation's column 1: how much each camera axis points along world y.
std::int32_t r01(const View& v) { return v.rotation[0][1]; }
std::int32_t r11(const View& v) { return v.rotation[1][1]; }
std::int32_t r21(const View& v) { return v.rotation[2][1]; }

std::int16_t to_screen(std::int32_t v) {
    if (v < -32768) return -32768;
    if (v > 32767) return 32767;
    return static_cast<std::int16_t>(v);
}

ScreenPoint point(std::int32_t x, std::int32_t y) { return ScreenPoint{to_screen(x), to_screen(y)}; }

int next_page(int page, int last_page) { return page + 1 > last_page ? 0 : page + 1; }

bool key_is_waiting() { return key_available(); }

// Waits until the switcher has shown the page that `bit` of the shown-field flags
// stands for, or a key is waiting.
void wait_for_shown_field(int bit) {
    const std::uint64_t started = clock_now();
    while ((shown_field_flags.load() & bit) == 0 && !key_is_waiting()) {
        if (clock_mode() == ClockMode::VIRTUAL && clock_now() - started > VIRTUAL_SWITCHER_PATIENCE) break;
        clock_idle();
    }
}

void render_world(const View& view) {
    set_render_view(view);
    render_split_tree(split_root(), view.x, view.y, view.z);
}

// The background of one eye's page in the two-page stereo types.
void eye_background(const View& eye, int page) {
    if (g_state.show_horizon) {
        draw_horizon(eye, page);
    } else if (g_state.screen_clear) {
        clear_to_background(page);
    }
}

void compose_mono(VideoDriver& d, View& view, int last_page) {
    ShellState& sh = shell();
    if (sh.background_restore_needed && sh.frame_image_loaded) {
        const int source = g_state.draw_page == 3 ? 0 : g_state.draw_page + 1;
        d.copy_block(source, 0, 0, g_state.draw_page, 0, 0, screen_extent().width, screen_extent().height);
        sh.background_restore_needed = 0;
    }
    g_state.draw_page = static_cast<std::int16_t>(next_page(g_state.draw_page, last_page));
    d.set_draw_page(g_state.draw_page);

    if (g_state.show_background) {
        draw_striped_backdrop(g_state.draw_page, 0,
                              g_state.show_reflection ? layout_y(REFLECTION_TOP) : screen_extent().height - 1, BACKDROP_HUE);
    } else if (sh.frame_image_loaded && g_state.screen_clear && !g_state.show_horizon) {
        // Only the window is cleared: the frame picture around it stays.
        d.fill_rect(view.left, view.top, view.right, view.bottom, g_state.draw_page, g_state.screen_clear_colour);
    } else if (g_state.show_horizon) {
        draw_horizon(view, g_state.draw_page);
    } else if (g_state.screen_clear) {
        clear_to_background(g_state.draw_page);
    }

    render_world(view);
    if (g_state.show_reflection) draw_reflection(g_state.draw_page);
    draw_position_text();
    draw_main_compass(view);
    d.set_show_page(g_state.draw_page);
    hide_cursor_for_drawing();
}

void compose_split(VideoDriver& d, View& view, int last_page) {
    g_state.draw_page = static_cast<std::int16_t>(next_page(g_state.draw_page, last_page));
    make_eye_view(view, g_state.left_eye_view, 0);
    d.set_draw_page(g_state.draw_page);
    set_render_view(g_state.left_eye_view);
    // The whole page is cleared under the first eye, whatever screen_clear says.
    if (g_state.show_horizon) {
        draw_horizon(g_state.left_eye_view, g_state.draw_page);
    } else {
        clear_to_background(g_state.draw_page);
    }
    render_world(g_state.left_eye_view);

    make_eye_view(view, g_state.right_eye_view, 1);
    set_render_view(g_state.right_eye_view);
    if (g_state.show_horizon) draw_horizon(g_state.right_eye_view, g_state.draw_page);
    render_world(g_state.right_eye_view);

    d.set_show_page(g_state.draw_page);
    hide_cursor_for_drawing();
    if (last_page < 2) d.wait_vsync();
}

// One eye of the shutter-glasses frame on its own page, labelled, with the
// position text and the compass of the main View.
void compose_switch_eye(VideoDriver& d, View& view, View& eye, int page, const char* label, int label_x) {
    eye_background(eye, page);
    d.set_draw_page(page);
    render_world(eye);
    d.begin_drawing(0);
    d.draw_text(layout_x(label_x), layout_y(10), 0, label, 0);
    draw_position_text();
    d.end_drawing();
    draw_main_compass(view);
}

void compose_switch(VideoDriver& d, View& view) {
    g_state.draw_page = static_cast<std::int16_t>(g_state.draw_page ^ 2);
    make_eye_view(view, g_state.left_eye_view, 0);
    wait_for_shown_field(1);
    compose_switch_eye(d, view, g_state.left_eye_view, g_state.draw_page, "L", 20);

    make_eye_view(view, g_state.right_eye_view, 1);
    wait_for_shown_field(2);
    compose_switch_eye(d, view, g_state.right_eye_view, g_state.draw_page + 1, "R", 300);

    {
        InterruptsOff off;
        const auto first = static_cast<std::int16_t>(g_state.draw_page);
        const auto second = static_cast<std::int16_t>(g_state.draw_page + 1);
        left_show_page.store(shell().swap_eyes ? second : first);
        right_show_page.store(shell().swap_eyes ? first : second);
        shown_field_flags.store(0);
    }
    hide_cursor_for_drawing();
    present_stereo_pair(left_show_page.load(), right_show_page.load());
}

void compose_separate(VideoDriver& d, View& view) {
    const bool swap = shell().swap_eyes != 0;
    prepare_stereo_outputs();
    g_state.draw_page = static_cast<std::int16_t>(g_state.draw_page ^ 2);
    d.set_draw_page(g_state.draw_page);

    d.select_stereo_output(swap ? 4 : 3);
    make_eye_view(view, g_state.left_eye_view, 0);
    eye_background(g_state.left_eye_view, g_state.draw_page);
    render_world(g_state.left_eye_view);
    d.begin_drawing(0);
    d.draw_text(layout_x(20), layout_y(10), 0, "L", 0);
    d.end_drawing();

    d.select_stereo_output(swap ? 3 : 4);
    make_eye_view(view, g_state.right_eye_view, 1);
    eye_background(g_state.right_eye_view, g_state.draw_page);
    render_world(g_state.right_eye_view);
    d.begin_drawing(0);
    d.draw_text(layout_x(20), layout_y(10), 0, "R", 1);
    draw_compass(layout_x(60), layout_y(175), layout_y(25), g_state.right_eye_view, 15, 14, 13, 0);
    d.end_drawing();

    d.select_stereo_output(3);
    d.set_show_page(g_state.draw_page);
    d.select_stereo_output(2);
    d.select_stereo_output(4);
    d.set_show_page(g_state.draw_page);
    d.select_stereo_output(1);
    hide_cursor_for_drawing();
}

// One window corner differing from the other three: the horizon cuts the two
// edges that meet there. Corners are numbered clockwise from the top left
// (0 top left, 1 top right, 2 bottom right, 3 bottom left) on the rectangle
// (l, t)-(pr, pb); the corner's triangle gets the sky colour when `sky_corner`,
// the remaining pentagon the other colour.
void draw_corner_cut(VideoDriver* d, const View& view, int corner, bool sky_corner, int l, int t, int pr, int pb) {
    const int xs[4] = {l, pr, pr, l};
    const int ys[4] = {t, t, pb, pb};
    // The crossing on the edge from corner a to corner b: a horizontal edge gives
    // horizon_x_at of its y, a vertical edge horizon_y_at of its x.
    auto crossing = [&](int a, int b) {
        return ys[a] == ys[b] ? point(horizon_x_at(ys[a], view), ys[a]) : point(xs[a], horizon_y_at(xs[a], view));
    };
    const int before = (corner + 3) % 4, after = (corner + 1) % 4;
    const ScreenPoint in = crossing(before, corner), out = crossing(corner, after);
    const ScreenPoint triangle[3] = {in, point(xs[corner], ys[corner]), out};
    const ScreenPoint pentagon[5] = {out, point(xs[after], ys[after]), point(xs[(corner + 2) % 4], ys[(corner + 2) % 4]),
                                     point(xs[before], ys[before]), in};
    d->fill_polygon(3, triangle, sky_corner ? g_state.sky_colour : g_state.ground_colour);
    d->fill_polygon(5, pentagon, sky_corner ? g_state.ground_colour : g_state.sky_colour);
}


}  // namespace

void set_cursor_hooks(const CursorHooks& hooks) { g_cursor = hooks; }

ScreenExtent screen_extent() {
    const VideoDriver* d = video_driver();
    if (d == nullptr) return {LAYOUT_WIDTH, LAYOUT_HEIGHT};
    const VideoDriverInfo* info = const_cast<VideoDriver*>(d)->get_driver_info();
    return {info->right - info->left + 1, info->bottom - info->top + 1};
}

int layout_x(int x) { return static_cast<int>(std::int64_t{x} * screen_extent().width / LAYOUT_WIDTH); }
int layout_y(int y) { return static_cast<int>(std::int64_t{y} * screen_extent().height / LAYOUT_HEIGHT); }

void draw_main_compass(const View& view) {
    draw_compass(layout_x(250), layout_y(65), layout_y(35), view, 15, 13, 10, 0);
}


int hide_cursor_for_drawing() { return g_cursor.hide != nullptr ? g_cursor.hide() : g_state.draw_page; }

void show_cursor_after_drawing(int page) {
    if (g_cursor.show != nullptr) g_cursor.show(page);
}

int enter_graphics_mode(int mode) {
    VideoDriver* d = video_driver();
    if (d == nullptr) return 0;
    d->enter_graphics(mode);
    d->set_show_page(0);
    d->set_draw_page(0);
    d->clear_page(0, 0);
    set_default_palette(palette_option);  // the driver's own palette for max_colour + 1 colours
    return 0;
}

void leave_graphics_mode() {
    if (VideoDriver* d = video_driver()) d->exit_graphics();
}

void clear_to_background(int page) {
    if (VideoDriver* d = video_driver()) d->clear_page(page, g_state.screen_clear_colour);
}

void restore_screen() {
    VideoDriver* d = video_driver();
    if (d == nullptr) return;
    hide_cursor_for_drawing();
    const ShellState& sh = shell();
    for (int page = 0; page <= 3; ++page) {
        if (sh.frame_image_loaded) {
            d->copy_block(3, 0, 0, page, sh.screen_left, sh.screen_top, sh.screen_width, sh.screen_height);
        } else {
            clear_to_background(page);
        }
    }
    show_cursor_after_drawing(g_state.draw_page);
}

void fill_clipped_rect(int x1, int y1, int x2, int y2, int colour) {
    VideoDriver* d = video_driver();
    if (d == nullptr) return;
    const VideoDriverInfo* info = d->get_driver_info();
    auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
    x1 = clamp(x1, info->left, info->right);
    x2 = clamp(x2, info->left, info->right);
    y1 = clamp(y1, info->top, info->bottom);
    y2 = clamp(y2, info->top, info->bottom);
    // The corners are inclusive, and the polygon fill leaves out a shape's
    // right column and bottom row: the far corner lies one pixel beyond.
    int left = std::min(x1, x2), right = std::max(x1, x2) + 1;
    int top = std::min(y1, y2), bottom = std::max(y1, y2) + 1;
    const ScreenPoint corners[4] = {point(left, top), point(right, top), point(right, bottom), point(left, bottom)};
    d->begin_drawing(0);
    d->fill_polygon(4, corners, colour);
    d->end_drawing();
}

void draw_plain_text(int x, int y, int colour, const char* text) {
    if (VideoDriver* d = video_driver()) d->draw_text(x, y, colour, text, 0);
}

void draw_rect_outline(int x1, int y1, int x2, int y2, int colour) {
    VideoDriver* d = video_driver();
    if (d == nullptr) return;
    d->begin_drawing(0);
    d->draw_line(x1, y1, x2, y1, colour);
    d->draw_line(x2, y1, x2, y2, colour);
    d->draw_line(x2, y2, x1, y2, colour);
    d->draw_line(x1, y2, x1, y1, colour);
    d->end_drawing();
}

bool above_horizon(int sx, int sy, const View& view) {
    const std::int64_t dx = sx - view.centre_x;
    const std::int64_t dy = view.centre_y - sy;
    const std::int32_t value = quotient(dx * r01(view), scale_x(view)) + quotient(dy * r11(view), scale_y(view));
    return value >= ((-r21(view)) >> 16);
}

std::int32_t horizon_y_at(int sx, const View& view) {
    const std::int64_t dx = sx - view.centre_x;
    const std::int32_t a = -(r21(view) >> 16) - quotient(dx * r01(view), scale_x(view));
    return view.centre_y - quotient(std::int64_t{a} * scale_y(view), r11(view));
}

std::int32_t horizon_x_at(int sy, const View& view) {
    const std::int64_t dy = view.centre_y - sy;
    const std::int32_t a = -(r21(view) >> 16) - quotient(dy * r11(view), scale_y(view));
    return view.centre_x + quotient(std::int64_t{a} * scale_x(view), r01(view));
}

int horizon_corner_code(const View& view) {
    const int l = view.left, r = view.right, t = view.top, b = view.bottom - 1;
    return (above_horizon(l, t, view) ? 1 : 0) + (above_horizon(r, t, view) ? 2 : 0) +
           (above_horizon(l, b, view) ? 4 : 0) + (above_horizon(r, b, view) ? 8 : 0);
}

void draw_horizon(const View& view, int page) {
    VideoDriver* d = video_driver();
    if (d == nullptr) return;
    // The whole window, its last column and row included. Rectangles cover all
    // four edges; polygons follow the drivers' fill rule and leave out their
    // right and bottom edges, so the polygons reach one pixel further (pr, pb)
    // and cover exactly the pixels the rectangles would.
    const int l = view.left, r = view.right, t = view.top, b = view.bottom;
    const int pr = r + 1, pb = b + 1;
    d->set_draw_page(page);
    d->begin_drawing(0);
    const int code = horizon_corner_code(view);
    switch (code) {
        case 15:
            d->fill_rect(l, t, r, b, page, g_state.sky_colour);
            break;
        case 0:
            d->fill_rect(l, t, r, b, page, g_state.ground_colour);
            break;
        case 3:
        case 12: {  // top pair against bottom pair
            const int upper = code == 3 ? g_state.sky_colour : g_state.ground_colour;
            const int lower = code == 3 ? g_state.ground_colour : g_state.sky_colour;
            const std::int32_t yl = horizon_y_at(l, view);
            const std::int32_t yr = horizon_y_at(r, view);
            if (yl == yr) {
                d->fill_rect(l, t, r, yl - 1, page, upper);
                d->fill_rect(l, yl, r, b, page, lower);
            } else {
                const std::int32_t yp = horizon_y_at(pr, view);
                const ScreenPoint top_part[4] = {point(l, t), point(pr, t), point(pr, yp), point(l, yl)};
                const ScreenPoint bottom_part[4] = {point(l, yl), point(pr, yp), point(pr, pb), point(l, pb)};
                d->fill_polygon(4, top_part, upper);
                d->fill_polygon(4, bottom_part, lower);
            }
            break;
        }
        case 5:
        case 10: {  // left pair against right pair
            const int left_colour = code == 5 ? g_state.sky_colour : g_state.ground_colour;
            const int right_colour = code == 5 ? g_state.ground_colour : g_state.sky_colour;
            const std::int32_t xt = horizon_x_at(t, view);
            const std::int32_t xb = horizon_x_at(pb, view);
            const ScreenPoint left_part[4] = {point(l, t), point(xt, t), point(xb, pb), point(l, pb)};
            const ScreenPoint right_part[4] = {point(xt, t), point(pr, t), point(pr, pb), point(xb, pb)};
            d->fill_polygon(4, left_part, left_colour);
            d->fill_polygon(4, right_part, right_colour);
            break;
        }
        default: {
            // One corner differing from the other three: its number (clockwise from the
            // top left) by code; -1 for 6 and 9, diagonally opposite corners alike,
            // which a straight horizon cannot give: nothing is drawn.
            constexpr int LONE_CORNER[16] = {-1, 0, 1, -1, 3, -1, -1, 2, 2, -1, -1, 3, -1, 1, 0, -1};
            const bool sky_corner = code == 1 || code == 2 || code == 4 || code == 8;
            if (LONE_CORNER[code] >= 0) draw_corner_cut(d, view, LONE_CORNER[code], sky_corner, l, t, pr, pb);
            break;
        }
    }
    d->end_drawing();
}

void draw_compass(int x0, int y0, int length, const View& view, int colour_x, int colour_y, int colour_z,
                  int shadow) {
    if (!g_state.show_compass) return;
    VideoDriver* d = video_driver();
    if (d == nullptr) return;
    Matrix camera;
    get_view_matrix(view, camera);
    camera.m[3][0] = camera.m[3][1] = camera.m[3][2] = 0;
    Matrix world_to_camera;
    matrix_transpose(camera, world_to_camera);
    world_to_camera.m[3][0] = world_to_camera.m[3][1] = world_to_camera.m[3][2] = 0;

    const int s = (view.mirror & MIRROR_X) ? -1 : 1;
    const int mirrored = s == -1 ? 1 : 0;
    const int colours[3] = {colour_x, colour_y, colour_z};
    const char* const labels[3] = {"x", "y", "z"};
    d->begin_drawing(0);
    for (int axis = 0; axis < 3; ++axis) {
        Coord v[3] = {0, 0, 0};
        v[axis] = length;
        matrix_point(world_to_camera, v[0], v[1], v[2]);
        const int dx = v[0], dy = v[1];
        d->draw_line(x0, y0, x0 + s * dx, y0 - dy, shadow);
        d->draw_text(x0 + s * (dx + 5), y0 - dy, shadow, labels[axis], mirrored);
        d->begin_drawing(0);
        d->draw_line(x0 + s, y0 + 1, x0 + s * (dx + 1), y0 - dy + 1, colours[axis]);
        d->draw_text(x0 + s * (dx + 6), y0 - dy + 1, colours[axis], labels[axis], mirrored);
    }
    d->end_drawing();
}

void draw_striped_backdrop(int page, int y0, int y1, int hue) {
    VideoDriver* d = video_driver();
    if (d == nullptr) return;
    int phase = (y0 + (hue & 15)) % 30;
    if (phase < 0) phase += 30;
    const int stripe = std::max(1, layout_y(BACKDROP_STRIPE));
    const int right = screen_extent().width - 1;
    for (int y = y0; y <= y1; y += stripe) {
        d->fill_rect(0, y, right, y + stripe - 1, page, (hue & 0xF0) + BACKDROP_STEPS[phase]);
        phase = phase == 29 ? 0 : phase + 1;
    }
}

void draw_reflection(int page) {
    VideoDriver* d = video_driver();
    if (d == nullptr) return;
    // Screen line source_top - 3 (y - top) to line y: a mirror image squeezed to one third.
    const ScreenExtent screen = screen_extent();
    const int top = layout_y(REFLECTION_TOP), source_top = layout_y(REFLECTION_SOURCE);
    for (int y = top; y < screen.height; ++y) {
        const int source = source_top - 3 * (y - top);
        d->copy_block(page, 0, source, page, 0, y, screen.width, 1);
    }
}

void compose_frame(View* view) {
    VideoDriver* d = video_driver();
    if (d == nullptr || view == nullptr) return;
    const std::uint32_t t0 = timer_ticks();
    const int last_page = d->get_driver_info()->pages >= 3 ? 2 : 1;

    switch (shell().stereo_type) {
        case SPLIT:
            compose_split(*d, *view, last_page);
            break;
        case SWITCH:
            compose_switch(*d, *view);
            break;
        case SEPARATE:
            compose_separate(*d, *view);
            break;
        default:
            compose_mono(*d, *view, last_page);
            break;
    }

    const std::uint32_t elapsed = timer_ticks() - t0;
    g_state.frame_ticks = static_cast<std::int16_t>(elapsed);
    if (g_state.frame_ticks == 0) g_state.frame_ticks = 1;
    if (g_state.show_frame_rate) {
        char text[32];
        std::snprintf(text, sizeof text, "Frames/sec: %d", ticks_per_second() / g_state.frame_ticks);
        d->draw_text(layout_x(5), layout_y(170), 15, text, 0);
    }
    d->set_draw_page(g_state.draw_page);
    show_cursor_after_drawing(g_state.draw_page);
}

ComposeState& compose_state() { return g_state; }

void reset_compose() {
    g_state = ComposeState{};
    g_cursor = CursorHooks{};
}

}  // namespace kelvara
