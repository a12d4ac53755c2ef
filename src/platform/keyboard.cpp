/*
 * Translates SDL key presses into BIOS key words and keeps the waiting keys, each with its shift
 * flags, in one queue behind a mutex. Translation is a lookup in constant tables and touches no
 * state. Reading takes the front of the queue first, then turns to the script if one is running,
 * and only otherwise to the input hook, and then looks at the queue again. The mutex is not
 * recursive and the push functions lock it, so it is released before the script or the hook is
 * called.
 */
#include "platform/keyboard.h"

#include <SDL_keycode.h>

#include <deque>
#include <mutex>

#include "platform/script.h"

namespace kelvara {

namespace {

// ---- Translation tables (US layout) ----------------------------------------------

constexpr uint8_t LETTER_SCAN[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Keys of the main block that give a character other than a letter. `ctrl`
// and `alt` are whole key words, 0 where the BIOS gives nothing.
struct CharacterKey {
    char plain, shifted;
    uint8_t scan;
    uint16_t ctrl, alt;
};
// Shift changes only the character half of the word: the row for '1' gives 0x0231 plain and 0x0221
// with Shift.
constexpr CharacterKey CHARACTER_KEYS[] = {
    {'1', '!', 0x02, 0, 0x7800},      {'2', '@', 0x03, 0x0300, 0x7900},
    {'3', '#', 0x04, 0, 0x7A00},      {'4', '$', 0x05, 0, 0x7B00},
    {'5', '%', 0x06, 0, 0x7C00},      {'6', '^', 0x07, 0x071E, 0x7D00},
    {'7', '&', 0x08, 0, 0x7E00},      {'8', '*', 0x09, 0, 0x7F00},
    {'9', '(', 0x0A, 0, 0x8000},      {'0', ')', 0x0B, 0, 0x8100},
    {'-', '_', 0x0C, 0x0C1F, 0x8200}, {'=', '+', 0x0D, 0, 0x8300},
    {'[', '{', 0x1A, 0x1A1B, 0x1A00}, {']', '}', 0x1B, 0x1B1D, 0x1B00},
    {';', ':', 0x27, 0, 0x2700},      {'\'', '"', 0x28, 0, 0x2800},
    {'`', '~', 0x29, 0, 0x2900},      {'\\', '|', 0x2B, 0x2B1C, 0x2B00},
    {',', '<', 0x33, 0, 0x3300},      {'.', '>', 0x34, 0, 0x3400},
    {'/', '?', 0x35, 0, 0x3500},      {' ', ' ', 0x39, 0x3920, 0x3920},
};

// Keys whose words do not follow from a character: plain, Shift, Ctrl, Alt.
struct SpecialKey {
    SDL_Keycode sym;
    uint16_t plain, shifted, ctrl, alt;
};
// F11 and F12 are listed because the arithmetic that serves F1 to F10 would give F11 the word
// 0x4500 instead of 0x8500.
constexpr SpecialKey SPECIAL_KEYS[] = {
    {SDLK_RETURN, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {SDLK_KP_ENTER, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
    {SDLK_ESCAPE, 0x011B, 0x011B, 0x011B, 0x0100},
    {SDLK_BACKSPACE, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
    {SDLK_TAB, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {SDLK_HOME, 0x4700, 0x4700, 0x7700, 0x9700},
    {SDLK_UP, 0x4800, 0x4800, 0x8D00, 0x9800},
    {SDLK_PAGEUP, 0x4900, 0x4900, 0x8400, 0x9900},
    {SDLK_LEFT, 0x4B00, 0x4B00, 0x7300, 0x9B00},
    {SDLK_RIGHT, 0x4D00, 0x4D00, 0x7400, 0x9D00},
    {SDLK_END, 0x4F00, 0x4F00, 0x7500, 0x9F00},
    {SDLK_DOWN, 0x5000, 0x5000, 0x9100, 0xA000},
    {SDLK_PAGEDOWN, 0x5100, 0x5100, 0x7600, 0xA100},
    {SDLK_INSERT, 0x5200, 0x5200, 0x9200, 0xA200},
    {SDLK_DELETE, 0x5300, 0x5300, 0x9300, 0xA300},
    {SDLK_F11, 0x8500, 0x8700, 0x8900, 0x8B00},
    {SDLK_F12, 0x8600, 0x8800, 0x8A00, 0x8C00},
    {SDLK_KP_PLUS, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    {SDLK_KP_MINUS, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    {SDLK_KP_MULTIPLY, 0x372A, 0x372A, 0x9600, 0x3700},
    {SDLK_KP_DIVIDE, 0x352F, 0x352F, 0x9500, 0xA400},
};

// The keypad: its digit (with Num Lock) and the key it is without Num Lock.
struct KeypadKey {
    SDL_Keycode sym;
    char digit;
    uint8_t scan;
    SDL_Keycode navigation;  // 0: the centre key, which has no other meaning
};
constexpr KeypadKey KEYPAD_KEYS[] = {
    {SDLK_KP_7, '7', 0x47, SDLK_HOME},   {SDLK_KP_8, '8', 0x48, SDLK_UP},
    {SDLK_KP_9, '9', 0x49, SDLK_PAGEUP}, {SDLK_KP_4, '4', 0x4B, SDLK_LEFT},
    {SDLK_KP_5, '5', 0x4C, 0},           {SDLK_KP_6, '6', 0x4D, SDLK_RIGHT},
    {SDLK_KP_1, '1', 0x4F, SDLK_END},    {SDLK_KP_2, '2', 0x50, SDLK_DOWN},
    {SDLK_KP_3, '3', 0x51, SDLK_PAGEDOWN}, {SDLK_KP_0, '0', 0x52, SDLK_INSERT},
    {SDLK_KP_PERIOD, '.', 0x53, SDLK_DELETE},
};

uint16_t word_of(uint8_t scan, uint8_t character) {
    return static_cast<uint16_t>(scan << 8 | character);
}

// The BIOS gives Alt precedence over Ctrl, and Ctrl over Shift.
uint16_t special_word(const SpecialKey& k, uint16_t mod) {
    if (mod & KMOD_ALT) return k.alt;
    if (mod & KMOD_CTRL) return k.ctrl;
    if (mod & KMOD_SHIFT) return k.shifted;
    return k.plain;
}

// ---- Buffer ------------------------------------------------------------------------

struct BufferedKey {
    uint16_t word;
    uint8_t flags;
};

struct KeyboardState {
    std::mutex mutex;
    std::deque<BufferedKey> keys;
    uint8_t live_flags = 0;
    // Kept apart from the queue, because the key has already left it when its flags are asked for.
    uint8_t last_read_flags = 0;
    KeyInputHook hook = nullptr;
};

KeyboardState& state() {
    static KeyboardState s;
    return s;
}

bool buffer_empty() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().keys.empty();
}

// Copies the pointer out under the lock so that callers can run the hook without holding it.
KeyInputHook input_hook() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().hook;
}

// How long one wait for the window lasts before the buffer is looked at again.
constexpr int KEY_WAIT_SLICE_MS = 100;

}  // namespace

uint16_t bios_key_word(int32_t sdl_keycode, uint16_t mod) {
    const SDL_Keycode sym = sdl_keycode;
    if (sym >= SDLK_a && sym <= SDLK_z) {
        const int letter = sym - SDLK_a;
        const uint8_t scan = LETTER_SCAN[letter];
        if (mod & KMOD_ALT) return word_of(scan, 0);
        // A is 1 and Z is 26, the control characters: Ctrl+A gives 0x1E01, Ctrl+Z 0x2C1A.
        if (mod & KMOD_CTRL) return word_of(scan, static_cast<uint8_t>(letter + 1));
        // Shift and Caps Lock cancel each other: with both on, A gives 0x1E61, the small letter.
        const bool upper = ((mod & KMOD_SHIFT) != 0) != ((mod & KMOD_CAPS) != 0);
        return word_of(scan, static_cast<uint8_t>((upper ? 'A' : 'a') + letter));
    }
    for (const CharacterKey& k : CHARACTER_KEYS) {
        if (sym != static_cast<unsigned char>(k.plain)) continue;
        // A 0 from the table is final, as for Ctrl+1; the later tables are not tried. Caps Lock
        // plays no part for these keys.
        if (mod & KMOD_ALT) return k.alt;
        if (mod & KMOD_CTRL) return k.ctrl;
        return word_of(k.scan, static_cast<uint8_t>((mod & KMOD_SHIFT) ? k.shifted : k.plain));
    }
    for (const SpecialKey& k : SPECIAL_KEYS)
        if (sym == k.sym) return special_word(k, mod);
    if (sym >= SDLK_F1 && sym <= SDLK_F10) {
        // The ten codes run on in each group, so n from 0 to 9 is added to the group's first: F10
        // gives 0x4400, Alt+F10 0x7100.
        const int n = sym - SDLK_F1;
        if (mod & KMOD_ALT) return word_of(static_cast<uint8_t>(0x68 + n), 0);
        if (mod & KMOD_CTRL) return word_of(static_cast<uint8_t>(0x5E + n), 0);
        if (mod & KMOD_SHIFT) return word_of(static_cast<uint8_t>(0x54 + n), 0);
        return word_of(static_cast<uint8_t>(0x3B + n), 0);
    }
    for (const KeypadKey& k : KEYPAD_KEYS) {
        if (sym != k.sym) continue;
        // Shift inverts Num Lock for the keypad; Ctrl and Alt always mean the key.
        const bool digits = ((mod & KMOD_NUM) != 0) != ((mod & KMOD_SHIFT) != 0);
        // With Num Lock on, keypad 7 gives 0x4737; adding Shift makes it Home, 0x4700.
        if (digits && !(mod & (KMOD_CTRL | KMOD_ALT)))
            return word_of(k.scan, static_cast<uint8_t>(k.digit));
        // Every navigation key has a row in SPECIAL_KEYS, so this recursion goes one level deep.
        // Ctrl with keypad 7 gives 0x7700; Shift has done its work in the Num Lock test and is
        // masked out.
        if (k.navigation != 0) return bios_key_word(k.navigation, static_cast<uint16_t>(mod & ~KMOD_SHIFT));
        if (mod & KMOD_ALT) return 0;
        return (mod & KMOD_CTRL) ? 0x8F00 : 0x4C00;  // the centre key
    }
    return 0;
}

uint8_t bios_shift_flags(uint16_t mod) {
    uint8_t flags = 0;
    // The Shift keys have a bit each, while KMOD_CTRL and KMOD_ALT match either side: left Shift
    // with Caps Lock gives 0x42.
    if (mod & KMOD_RSHIFT) flags |= KEY_SHIFT_RIGHT;
    if (mod & KMOD_LSHIFT) flags |= KEY_SHIFT_LEFT;
    if (mod & KMOD_CTRL) flags |= KEY_CTRL;
    if (mod & KMOD_ALT) flags |= KEY_ALT;
    if (mod & KMOD_NUM) flags |= KEY_NUM_LOCK;
    if (mod & KMOD_CAPS) flags |= KEY_CAPS_LOCK;
    return flags;
}

bool key_available() {
    // A timeout of 0 keeps this from waiting. The hook's result is ignored because the buffer
    // alone decides the answer; while a script runs the window is not asked.
    if (buffer_empty() && !script_active())
        if (KeyInputHook hook = input_hook()) hook(0);
    return !buffer_empty();
}

uint16_t read_key_word() {
    for (;;) {
        {
            // This block ends the lock before the script or the hook runs; holding it there would
            // deadlock as soon as either pushed a key.
            KeyboardState& s = state();
            std::lock_guard<std::mutex> lock(s.mutex);
            if (!s.keys.empty()) {
                const BufferedKey k = s.keys.front();
                s.keys.pop_front();
                s.last_read_flags = k.flags;
                return k.word;
            }
        }
        if (script_active()) {
            if (!script_feed_key()) return 0;  // the script is used up
            continue;
        }
        KeyInputHook hook = input_hook();
        // True from the hook means only that input is still open; if its wait brought no key, the
        // loop waits again.
        if (hook == nullptr || !hook(KEY_WAIT_SLICE_MS)) return 0;  // no input, or closed
    }
}

uint8_t shift_flags() {
    KeyboardState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.keys.empty() ? s.live_flags : s.keys.front().flags;
}

uint8_t read_key_shift_flags() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().last_read_flags;
}

void discard_keys() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().keys.clear();
}

void push_key_word(uint16_t word, uint8_t flags) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().keys.push_back({word, flags});
}

void push_live_key(uint16_t word, uint8_t flags) {
    // Tested before the lock is taken, so the script code is not called with the mutex held.
    if (script_active()) return;  // a scripted run reads nothing but its script
    std::lock_guard<std::mutex> lock(state().mutex);
    // Pushed keys count towards the limit too: with 14 waiting the key is queued, with 15 it is
    // dropped.
    if (state().keys.size() < LIVE_KEY_LIMIT) state().keys.push_back({word, flags});
}

void set_live_shift_flags(uint8_t flags) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().live_flags = flags;
}

void set_key_input_hook(KeyInputHook hook) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().hook = hook;
}

void reset_keyboard() {
    KeyboardState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The fields are cleared one by one because a mutex cannot be assigned, so the state cannot be
    // replaced whole.
    s.keys.clear();
    s.live_flags = 0;
    s.last_read_flags = 0;
    s.hook = nullptr;
}

}  // namespace kelvara
