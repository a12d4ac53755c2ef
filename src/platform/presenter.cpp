#include "platform/presenter.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "platform/video_interface.h"
#include "platform/game_controllers.h"
#include "platform/glove_port.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/png_image.h"
#include "platform/script.h"
#include "platform/sdl_start.h"
#include "platform/stereo_present.h"

namespace kelvara {

namespace {

constexpr int START_WIDTH = 960, START_HEIGHT = 720;  // three times 320 wide, 4:3
const char* const TITLES[PRESENTER_WINDOWS] = {"Kelvara", "Kelvara - second display"};

struct Window {
    bool open = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
    std::vector<uint32_t> picture;
    int picture_w = 0, picture_h = 0;
};

struct PresenterState {
    bool open = false;
    bool headless = false;
    std::atomic<bool> quit{false};
    Window windows[PRESENTER_WINDOWS];
    std::string open_error;  // why the last presenter_open failed
};

PresenterState g;

bool valid_window(int index) { return index >= 0 && index < PRESENTER_WINDOWS; }

void destroy(Window& w) {
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    w.texture = nullptr;
    w.renderer = nullptr;
    w.window = nullptr;
    w.texture_w = w.texture_h = 0;
    w.open = false;
}

void screen_size(int& w, int& h);

// The window's first size: a whole multiple of the driver's width in the 4:3
// shape, so that every screen pixel becomes the same number of window columns:
// the smallest multiple at least START_WIDTH wide, or the largest that fits on
// the desktop when that one does not; START_WIDTH x START_HEIGHT when not even
// the driver's own width fits.
void start_size(int& w, int& h) {
    int sw = 0, sh = 0;
    screen_size(sw, sh);
    w = START_WIDTH;
    h = START_HEIGHT;
    if (sw <= 0) return;
    SDL_Rect usable{};
    const bool bounded = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    for (int k = (START_WIDTH + sw - 1) / sw; k >= 1; --k) {
        const int kw = sw * k, kh = kw * 3 / 4;
        if (!bounded || (kw <= usable.w && kh <= usable.h)) {
            w = kw;
            h = kh;
            return;
        }
    }
}

// Where a window opens: the first where the window manager puts it; the
// second (the second display of two-display stereo) centred on the second
// screen when there is one, otherwise beside the first window, to its right
// (or to its left when the right has no room), at the same height.
void second_window_position(int width, int& x, int& y) {
    x = y = SDL_WINDOWPOS_UNDEFINED;
    if (SDL_GetNumVideoDisplays() > 1) {
        x = y = SDL_WINDOWPOS_CENTERED_DISPLAY(1);
        return;
    }
    SDL_Window* first = g.windows[0].window;
    if (first == nullptr) return;
    int fx = 0, fy = 0, fw = 0, fh = 0;
    SDL_GetWindowPosition(first, &fx, &fy);
    SDL_GetWindowSize(first, &fw, &fh);
    int top = 0, left = 0, right = 0, bottom = 0;
    SDL_GetWindowBordersSize(first, &top, &left, &bottom, &right);  // 0s where unknown
    x = fx + fw + right + left + 8;
    y = fy;
    SDL_Rect screen{};
    if (SDL_GetDisplayUsableBounds(0, &screen) == 0 && x + width > screen.x + screen.w &&
        fx - width - left - right - 8 >= screen.x) {
        x = fx - width - left - right - 8;
    }
}

bool create(Window& w, const char* title) {
    int width = START_WIDTH, height = START_HEIGHT;
    start_size(width, height);
    int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
    if (&w == &g.windows[1]) second_window_position(width, x, y);
    // Shown only once its renderer exists: making the renderer may replace the
    // window by one of another kind (an OpenGL one), and the first would flash
    // up and vanish, taking whatever was aimed at it (a click, a move) along.
    w.window = SDL_CreateWindow(title, x, y, width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (w.window) w.renderer = SDL_CreateRenderer(w.window, -1, 0);
    if (w.renderer == nullptr) {
        destroy(w);
        return false;
    }
    SDL_ShowWindow(w.window);
    w.open = true;
    return true;
}

// Draws the window's picture (black before the first one) into its 4:3 frame.
void repaint(Window& w) {
    if (w.renderer == nullptr) return;
    [[maybe_unused]] LibraryAllocations library;  // the GL driver's own caches
    if (w.picture_w > 0 && (w.texture == nullptr || w.texture_w != w.picture_w ||
                            w.texture_h != w.picture_h)) {
        if (w.texture) SDL_DestroyTexture(w.texture);
        w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB888,
                                      SDL_TEXTUREACCESS_STREAMING, w.picture_w, w.picture_h);
        w.texture_w = w.texture ? w.picture_w : 0;
        w.texture_h = w.texture ? w.picture_h : 0;
    }
    if (w.texture && w.picture_w > 0)
        SDL_UpdateTexture(w.texture, nullptr, w.picture.data(), w.picture_w * 4);
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(w.renderer, &out_w, &out_h);
    if (w.texture && w.picture_w > 0) {
        const PictureRect r = picture_rect(out_w, out_h);
        const SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_RenderCopy(w.renderer, w.texture, nullptr, &dst);
    }
    SDL_RenderPresent(w.renderer);
}

// Makes the window's picture w x h (allocating only when the size changes).
std::vector<uint32_t>* picture_of(int index, int w, int h) {
    if (!g.open || !valid_window(index) || !g.windows[index].open || w <= 0 || h <= 0)
        return nullptr;
    Window& win = g.windows[index];
    win.picture.resize(static_cast<size_t>(w) * h);
    win.picture_w = w;
    win.picture_h = h;
    return &win.picture;
}

void show(int index) {
    if (!g.headless) repaint(g.windows[index]);
}

Window* window_by_id(Uint32 id) {
    for (Window& w : g.windows)
        if (w.window && SDL_GetWindowID(w.window) == id) return &w;
    return nullptr;
}

void toggle_fullscreen(Window& w) {
    const bool full = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(w.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    repaint(w);
}

// The driver's screen size, the space of mouse positions.
void screen_size(int& w, int& h) {
    w = 320;
    h = 200;
    if (VideoDriver* d = video_driver()) {
        const VideoDriverInfo* info = d->get_driver_info();
        w = info->right - info->left + 1;
        h = info->bottom - info->top + 1;
    }
}

PictureRect window_picture_rect(const Window& w) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w.window, &ww, &wh);
    return picture_rect(ww, wh);
}

// A window position (window 0) through the letterbox onto the screen, limited to it.
void window_to_screen(int wx, int wy, int& x, int& y) {
    int sw = 0, sh = 0;
    screen_size(sw, sh);
    const PictureRect r = window_picture_rect(g.windows[0]);
    x = r.w > 0 ? static_cast<int>(int64_t{wx - r.x} * sw / r.w) : 0;
    y = r.h > 0 ? static_cast<int>(int64_t{wy - r.y} * sh / r.h) : 0;
    x = std::clamp(x, 0, sw - 1);
    y = std::clamp(y, 0, sh - 1);
}

int mouse_button_bit(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    default: return 0;
    }
}

// The host pointer goes where the program's mouse driver put its position (the
// middle of that screen pixel, so that it maps back to it); from then on the
// program draws its own cursor, and the host's is hidden over the window.
void follow_position_request() {
    int x = 0, y = 0;
    if (!mouse_take_position_request(&x, &y)) return;
    Window& w = g.windows[0];
    if (w.window == nullptr || script_active()) return;
    int sw = 0, sh = 0;
    screen_size(sw, sh);
    const PictureRect r = window_picture_rect(w);
    if (sw <= 0 || sh <= 0) return;
    SDL_ShowCursor(SDL_DISABLE);
    if ((SDL_GetWindowFlags(w.window) & SDL_WINDOW_MOUSE_FOCUS) == 0) return;  // never grab a pointer that is elsewhere
    const int wx = r.x + static_cast<int>(int64_t{2 * x + 1} * r.w / (2 * sw));
    const int wy = r.y + static_cast<int>(int64_t{2 * y + 1} * r.h / (2 * sh));
    SDL_WarpMouseInWindow(w.window, wx, wy);
}

// Host mouse buttons held while they make the virtual glove's gestures.
unsigned glove_buttons_held = 0;

// The virtual glove's keys, while it is in use: F5 / F6 roll the wrist, F7
// centres the hand, F8 is held for the glove's centre key, F12 gives the host
// mouse to the program's mouse and back. None of them is a keyboard command.
bool virtual_glove_key_event(const SDL_KeyboardEvent& k) {
    if (!virtual_glove_active()) return false;
    const bool down = k.type == SDL_KEYDOWN;
    switch (k.keysym.sym) {
    case SDLK_F5: if (down) virtual_glove_key(VirtualGloveKey::ROLL_LEFT); return true;
    case SDLK_F6: if (down) virtual_glove_key(VirtualGloveKey::ROLL_RIGHT); return true;
    case SDLK_F7: if (down && !k.repeat) virtual_glove_key(VirtualGloveKey::CENTRE); return true;
    case SDLK_F8:
        if (!k.repeat) virtual_glove_key(down ? VirtualGloveKey::CENTRE_KEY_DOWN : VirtualGloveKey::CENTRE_KEY_UP);
        return true;
    case SDLK_F12:
        if (down && !k.repeat) {
            virtual_glove_key(VirtualGloveKey::TOGGLE);
            glove_buttons_held = 0;
            virtual_glove_buttons(0);
            mouse_set_buttons(0);
        }
        return true;
    default: return false;
    }
}

void handle_mouse_event(const SDL_Event& e) {
    if (script_active()) return;  // a scripted run's mouse is its script
    const Window* main_window = &g.windows[0];
    Uint32 id = e.type == SDL_MOUSEMOTION ? e.motion.windowID
                : e.type == SDL_MOUSEWHEEL  ? e.wheel.windowID
                                            : e.button.windowID;
    if (main_window->window == nullptr || SDL_GetWindowID(main_window->window) != id) return;
    int x = 0, y = 0;
    int sw = 0, sh = 0;
    screen_size(sw, sh);
    if (virtual_glove_has_mouse()) {  // the host mouse is the hand, not the program's mouse
        if (e.type == SDL_MOUSEWHEEL) {
            virtual_glove_wheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y);
            return;
        }
        window_to_screen(e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x,
                         e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y, x, y);
        virtual_glove_move(x, y, sw, sh);
        if (e.type != SDL_MOUSEMOTION) {
            glove_buttons_held = static_cast<unsigned>(e.type == SDL_MOUSEBUTTONDOWN
                                                           ? (glove_buttons_held | mouse_button_bit(e.button.button))
                                                           : (glove_buttons_held & ~mouse_button_bit(e.button.button)));
            virtual_glove_buttons(glove_buttons_held);
        }
        return;
    }
    if (e.type == SDL_MOUSEWHEEL) return;
    if (e.type == SDL_MOUSEMOTION) {
        window_to_screen(e.motion.x, e.motion.y, x, y);
        mouse_move_to(x, y);
        return;
    }
    window_to_screen(e.button.x, e.button.y, x, y);
    mouse_move_to(x, y);
    const int bit = mouse_button_bit(e.button.button);
    const std::uint16_t held = mouse_held_buttons();
    mouse_set_buttons(static_cast<std::uint16_t>(e.type == SDL_MOUSEBUTTONDOWN ? (held | bit) : (held & ~bit)));
}

void handle_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        handle_mouse_event(e);
        break;
    case SDL_QUIT:
        g.quit = true;
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            g.quit = true;
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                   e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   e.window.event == SDL_WINDOWEVENT_RESTORED) {
            if (Window* w = window_by_id(e.window.windowID)) repaint(*w);
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            set_live_shift_flags(bios_shift_flags(static_cast<uint16_t>(SDL_GetModState())));
        }
        break;
    case SDL_KEYDOWN: {
        const SDL_Keysym& k = e.key.keysym;
        set_live_shift_flags(bios_shift_flags(k.mod));
        if (!script_active() && virtual_glove_key_event(e.key)) break;
        if (k.sym == SDLK_F11) {  // the window's own key: no command uses it
            Window* w = window_by_id(e.key.windowID);
            if (w && !e.key.repeat) toggle_fullscreen(*w);
            break;
        }
        if (const uint16_t word = bios_key_word(k.sym, k.mod)) push_live_key(word, bios_shift_flags(k.mod));
        break;
    }
    case SDL_KEYUP:
        if (!script_active()) virtual_glove_key_event(e.key);
        set_live_shift_flags(bios_shift_flags(static_cast<uint16_t>(SDL_GetModState())));
        break;
    default:
        game_controller_event(e);  // controllers plugged in or pulled out
        break;
    }
}

// The keyboard's way to the window: waits for events (or only takes those
// waiting) and reports whether input is still open.
bool keyboard_input(int timeout_ms) {
    if (timeout_ms > 0)
        wait_event(timeout_ms);
    else
        pump_events();
    return !quit_requested();
}

}  // namespace

PictureRect picture_rect(int window_w, int window_h) {
    if (window_w <= 0 || window_h <= 0) return {0, 0, 0, 0};
    // The widest 4:3 area that fits, centred.
    int w = window_w, h = static_cast<int>(int64_t{window_w} * 3 / 4);
    if (h > window_h) {
        h = window_h;
        w = static_cast<int>(int64_t{window_h} * 4 / 3);
    }
    return {(window_w - w) / 2, (window_h - h) / 2, w, h};
}

// Whether SDL's video driver puts a picture on a screen: the off-screen and
// dummy drivers do not, unless the user asked for them by name.
bool shows_a_picture(const char* driver) {
    if (driver == nullptr) return false;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked != nullptr && ::strcasecmp(asked, driver) == 0) return true;
    return ::strcasecmp(driver, "offscreen") != 0 && ::strcasecmp(driver, "dummy") != 0;
}

const std::string& presenter_open_error() { return g.open_error; }

bool presenter_open(bool headless) {
    if (g.open) return g.headless == headless;
    g.quit = false;
    if (headless) {
        g.open = true;
        g.headless = true;
        g.windows[0].open = true;
        return true;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0"); // nearest pixel
    bool opened;
    g.open_error.clear();
    {
        [[maybe_unused]] LibraryAllocations library;  // bus connections, input methods
        opened = start_sdl_subsystem(SDL_INIT_VIDEO);
        if (!opened) {
            g.open_error = std::string("no usable display (") + SDL_GetError() + ")";
        } else if (!shows_a_picture(SDL_GetCurrentVideoDriver())) {
            g.open_error = "no usable display (DISPLAY or WAYLAND_DISPLAY is not set or not reachable)";
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            opened = false;
        } else if (!create(g.windows[0], TITLES[0])) {
            g.open_error = std::string("could not open a window (") + SDL_GetError() + ")";
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            opened = false;
        }
    }
    if (!opened) return false;
    SDL_StopTextInput();  // keys are translated from key presses alone
    g.open = true;
    g.headless = false;
    repaint(g.windows[0]);
    set_key_input_hook(keyboard_input);
    set_rgb_presenter_hook(present_rgb_bytes);
    if (!script_active()) mouse_connect(true);  // a window has a mouse
    return true;
}

void presenter_close() {
    if (!g.open) return;
    if (!g.headless) {
        set_key_input_hook(nullptr);
        set_rgb_presenter_hook(nullptr);
        for (Window& w : g.windows) destroy(w);
        stop_sdl_subsystem(SDL_INIT_VIDEO);
    }
    for (Window& w : g.windows) w.open = false;
    g.open = false;
    g.headless = false;
    g.quit = false;
}

bool presenter_is_open() { return g.open; }

bool presenter_headless() { return g.open && g.headless; }

bool presenter_open_window(int index) {
    if (!g.open || !valid_window(index)) return false;
    Window& w = g.windows[index];
    if (w.open) return true;
    if (g.headless) {
        w.open = true;
        return true;
    }
    if (!create(w, TITLES[index])) return false;
    repaint(w);
    return true;
}

bool presenter_window_open(int index) { return valid_window(index) && g.windows[index].open; }

void present_frame() {
    VideoDriver* d = video_driver();
    if (!g.open || g.headless || d == nullptr) return;
    const VideoDriverInfo* info = d->get_driver_info();
    const int w = info->right - info->left + 1, h = info->bottom - info->top + 1;
    for (int display = 0; display < PRESENTER_WINDOWS; ++display) {
        if (display == 0 && anaglyph_presentation()) {
            present_anaglyph();  // window 0 shows the red-cyan picture of the eye pages
            continue;
        }
        const int page = d->show_page_of(display);
        if (page < 0) continue;
        if (std::vector<uint32_t>* picture = picture_of(display, w, h)) {
            page_to_rgb(*d, page, display, picture->data());
            show(display);
        }
    }
}

void present_rgb(int window, const uint32_t* rgb, int w, int h) {
    if (rgb == nullptr) return;
    if (std::vector<uint32_t>* picture = picture_of(window, w, h)) {
        std::copy(rgb, rgb + picture->size(), picture->begin());
        show(window);
    }
}

void present_rgb_bytes(int window, const uint8_t* rgb, int w, int h) {
    if (rgb == nullptr) return;
    if (std::vector<uint32_t>* picture = picture_of(window, w, h)) {
        for (size_t i = 0; i < picture->size(); ++i)
            (*picture)[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
        show(window);
    }
}

const std::vector<uint32_t>& presented_picture(int window, int* w, int* h) {
    static const std::vector<uint32_t> none;
    if (!valid_window(window)) return none;
    const Window& win = g.windows[window];
    if (w) *w = win.picture_w;
    if (h) *h = win.picture_h;
    return win.picture;
}

void pump_events() {
    if (!g.open || g.headless) return;
    follow_position_request();
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle_event(e);
    update_game_controllers();
}

bool wait_event(int timeout_ms) {
    if (!g.open || g.headless) return false;
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, timeout_ms)) return false;
    handle_event(e);
    pump_events();
    return true;
}

bool quit_requested() { return g.quit; }

void request_quit() { g.quit = true; }

void reset_presenter() {
    presenter_close();
    g.open_error.clear();
    for (Window& w : g.windows) {
        w.picture = {};
        w.picture_w = w.picture_h = 0;
    }
}

}  // namespace kelvara
