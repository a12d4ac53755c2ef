#include "platform/script.h"

#include <cctype>
#include <cstdlib>

#include <SDL_keycode.h>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/message_text.h"

namespace kelvara {

namespace {

// Script key names are key presses on the window's keyboard: an SDL key symbol
// and modifier state, turned into a key word and shift flags by the keyboard's
// own translation (bios_key_word), so a scripted key is exactly the key typed.
struct NamedKey {
    const char* name;
    SDL_Keycode sym;
};

constexpr NamedKey NAMED_KEYS[] = {
    {"Up", SDLK_UP},         {"Down", SDLK_DOWN},         {"Left", SDLK_LEFT},
    {"Right", SDLK_RIGHT},   {"PageUp", SDLK_PAGEUP},     {"PageDown", SDLK_PAGEDOWN},
    {"Home", SDLK_HOME},     {"End", SDLK_END},           {"Insert", SDLK_INSERT},
    {"Delete", SDLK_DELETE}, {"Enter", SDLK_RETURN},      {"Escape", SDLK_ESCAPE},
    {"Backspace", SDLK_BACKSPACE}, {"Tab", SDLK_TAB},     {"Space", SDLK_SPACE},
};

// The script's Shift is the right Shift key (shift flag 0x01).
constexpr uint16_t SCRIPT_SHIFT_MOD = KMOD_RSHIFT;

// The key and Shift state that type the printable character c on the
// keyboard layout: a letter key, or the key
// whose plain or shifted character c is, with Shift for the shifted ones
// (upper-case letters too). False when no key types it.
bool key_of_character(unsigned char c, SDL_Keycode& sym, uint16_t& mod) {
    if (std::isalpha(c)) {
        sym = static_cast<SDL_Keycode>(std::tolower(c));
        mod = std::isupper(c) ? SCRIPT_SHIFT_MOD : uint16_t{KMOD_NONE};
        return true;
    }
    for (uint16_t shift : {uint16_t{KMOD_NONE}, SCRIPT_SHIFT_MOD}) {
        for (SDL_Keycode k = 32; k < 127; ++k) {
            if (std::isalpha(static_cast<unsigned char>(k))) continue;
            const uint16_t word = bios_key_word(k, shift);
            if (word != 0 && (word & 0xFF) == c) {
                sym = k;
                mod = shift;
                return true;
            }
        }
    }
    return false;
}

// Whole words compared without regard to case: a NUL byte is a character
// like any other, so "Up" followed by byte 0 is not "Up".
bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool starts_with_word(std::string_view& text, std::string_view prefix) {
    if (text.size() <= prefix.size() || !same_word(text.substr(0, prefix.size()), prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool parse_long(std::string_view text, int base, long& value) {
    if (text.empty() || text.size() > 20) return false;
    std::string s(text);
    char* end = nullptr;
    value = std::strtol(s.c_str(), &end, base);
    return end == s.c_str() + s.size();
}

// A decimal number, or a hexadecimal one after 0x.
bool parse_number(std::string_view text, long& value) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return parse_long(text.substr(2), 16, value);
    return parse_long(text, 10, value);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string_view next_word(std::string_view& s) {
    s = trim(s);
    std::size_t end = 0;
    while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
    std::string_view word = s.substr(0, end);
    s.remove_prefix(end);
    return word;
}

// The arguments of a line without a trailing comment: a "#" after a blank
// that follows some argument text ends the line, and the blanks before it go
// too. A "#" that is the first character of the arguments is an argument
// ("key #" presses the # key).
std::string_view without_trailing_comment(std::string_view arguments) {
    std::size_t first = 0;
    while (first < arguments.size() && std::isspace(static_cast<unsigned char>(arguments[first]))) ++first;
    for (std::size_t i = first + 1; i < arguments.size(); ++i) {
        if (arguments[i] == '#' && std::isspace(static_cast<unsigned char>(arguments[i - 1]))) {
            std::string_view kept = arguments.substr(0, i);
            while (!kept.empty() && std::isspace(static_cast<unsigned char>(kept.back()))) kept.remove_suffix(1);
            return kept;
        }
    }
    return arguments;
}

ScriptEvent key_event(uint16_t word, uint8_t flags, int line) {
    ScriptEvent e;
    e.kind = ScriptEvent::Kind::KEY;
    e.key_word = word;
    e.shift_flags = flags;
    e.line = line;
    return e;
}

// The lines that put a pointing device somewhere: "VERB X Y BUTTONS".
struct PositionVerb {
    const char* verb;
    ScriptEvent::Kind kind;
    long low, high;     // X and Y
    long max_buttons;   // BUTTONS from 0
    const char* out_of_range;
};

constexpr PositionVerb POSITION_VERBS[] = {
    {"mouse", ScriptEvent::Kind::MOUSE, -32768, 32767, 7, "mouse position out of range or buttons not in 0..7"},
    {"joystick", ScriptEvent::Kind::JOYSTICK, -100, 100, 3,
     "joystick position not in -100..100 or buttons not in 0..3"},
};

const PositionVerb* position_verb(std::string_view verb) {
    for (const PositionVerb& p : POSITION_VERBS)
        if (same_word(verb, p.verb)) return &p;
    return nullptr;
}

// "X Y BUTTONS" after the verb into `e`. Returns what was expected, or nothing
// when the line is good.
std::string parse_position(std::string_view rest, const PositionVerb& p, ScriptEvent& e) {
    const std::string form = std::string("expected '") + p.verb + " X Y BUTTONS' with three whole numbers";
    long v[3];
    for (long& value : v)
        if (!parse_long(next_word(rest), 10, value)) return form;
    if (!trim(rest).empty()) return form;
    if (v[0] < p.low || v[0] > p.high || v[1] < p.low || v[1] > p.high || v[2] < 0 || v[2] > p.max_buttons)
        return p.out_of_range;
    e.kind = p.kind;
    e.x = static_cast<int>(v[0]);
    e.y = static_cast<int>(v[1]);
    e.buttons = static_cast<int>(v[2]);
    return {};
}

}  // namespace

bool key_from_name(std::string_view name, uint16_t& word, uint8_t& shift_flags) {
    uint16_t mod = KMOD_NONE;
    for (;;) {
        if (starts_with_word(name, "Shift+")) mod |= SCRIPT_SHIFT_MOD;
        else if (starts_with_word(name, "Ctrl+")) mod |= KMOD_LCTRL;
        else if (starts_with_word(name, "Alt+")) mod |= KMOD_LALT;
        else break;
    }
    shift_flags = 0;
    if (name.empty()) return false;

    SDL_Keycode sym = SDLK_UNKNOWN;
    if (name.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(name[0]);
        if (c < 32 || c > 126) return false;
        uint16_t typing = KMOD_NONE;
        if (!key_of_character(c, sym, typing)) return false;
        // A letter named with Shift, Ctrl or Alt is the letter key itself.
        if (std::isalpha(c) && (mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT))) typing = KMOD_NONE;
        mod |= typing;
    } else if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        long value = 0;
        if (!parse_long(name.substr(2), 16, value) || value <= 0 || value > 0xFFFF) return false;
        word = static_cast<uint16_t>(value);  // a raw key word, as written
        shift_flags = bios_shift_flags(mod);
        return true;
    } else if ((name[0] == 'F' || name[0] == 'f') && name.size() <= 3) {
        long n = 0;
        if (!parse_long(name.substr(1), 10, n) || n < 1 || n > 10) return false;
        sym = static_cast<SDL_Keycode>(SDLK_F1 + n - 1);
    } else {
        for (const NamedKey& k : NAMED_KEYS) {
            if (same_word(k.name, name)) {
                sym = k.sym;
                break;
            }
        }
        if (sym == SDLK_UNKNOWN) return false;
    }
    word = bios_key_word(sym, mod);
    shift_flags = bios_shift_flags(mod);
    return word != 0;
}

bool parse_script(std::string_view text, const std::string& file_name, std::vector<ScriptEvent>& events,
                  std::string& error) {
    events.clear();
    int line_number = 0;
    while (!text.empty()) {
        std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view rest = trim(line);
        if (rest.empty() || rest.front() == '#') continue;
        std::string_view verb = next_word(rest);
        rest = without_trailing_comment(rest);
        auto fail = [&](const std::string& expected) {
            error = message_quote(file_name) + ":" + std::to_string(line_number) + ": " + expected;
            return false;
        };
        if (same_word(verb, "key")) {
            std::string_view name = trim(rest);
            uint16_t word;
            uint8_t flags;
            if (!key_from_name(name, word, flags))
                return fail("expected a key name after 'key' (a character, Up, Enter, Ctrl+Left, 0x4800 ...), not '" +
                            message_quote(name) + "'");
            events.push_back(key_event(word, flags, line_number));
        } else if (same_word(verb, "type")) {
            // Everything after the one blank that follows the verb, blanks included.
            std::string_view typed = rest.empty() ? rest : rest.substr(1);
            for (char c : typed) {
                unsigned char u = static_cast<unsigned char>(c);
                if (u < 32 || u > 126) return fail("'type' takes printable characters only");
                SDL_Keycode sym = SDLK_UNKNOWN;
                uint16_t mod = KMOD_NONE;
                if (!key_of_character(u, sym, mod)) return fail("'type' takes characters of the keyboard only");
                events.push_back(key_event(bios_key_word(sym, mod), bios_shift_flags(mod), line_number));
            }
        } else if (const PositionVerb* position = position_verb(verb)) {
            ScriptEvent e;
            if (std::string bad = parse_position(rest, *position, e); !bad.empty()) return fail(bad);
            e.line = line_number;
            events.push_back(e);
        } else if (same_word(verb, "glove")) {
            // x, y, z, roll, fingers, keys, with their ranges.
            constexpr long LOW[6] = {-128, -128, -128, 0, 0, 0};
            constexpr long HIGH[6] = {127, 127, 127, 11, 255, 255};
            const char* expected = "expected 'glove X Y Z ROLL FINGERS KEYS': X, Y, Z from -128 to 127, ROLL from 0 to 11, "
                                   "FINGERS and KEYS from 0 to 255 (decimal, or hexadecimal after 0x)";
            long v[6];
            for (int i = 0; i < 6; ++i) {
                if (!parse_number(next_word(rest), v[i]) || v[i] < LOW[i] || v[i] > HIGH[i]) return fail(expected);
            }
            if (!trim(rest).empty()) return fail(expected);
            ScriptEvent e;
            e.kind = ScriptEvent::Kind::GLOVE;
            e.x = static_cast<int>(v[0]);
            e.y = static_cast<int>(v[1]);
            e.z = static_cast<int>(v[2]);
            e.roll = static_cast<int>(v[3]);
            e.fingers = static_cast<int>(v[4]);
            e.keys = static_cast<int>(v[5]);
            e.line = line_number;
            events.push_back(e);
        } else if (same_word(verb, "wait")) {
            long n = 0;
            if (!parse_long(next_word(rest), 10, n) || n < 0 || n > 1000000 || !trim(rest).empty())
                return fail("expected 'wait N' with a whole number of passes from 0 to 1000000");
            ScriptEvent e;
            e.kind = ScriptEvent::Kind::WAIT;
            e.count = n;
            e.line = line_number;
            events.push_back(e);
        } else if (same_word(verb, "shot")) {
            std::string_view file = trim(rest);
            if (file.empty()) return fail("expected 'shot FILE'");
            ScriptEvent e;
            e.kind = ScriptEvent::Kind::SHOT;
            e.file = std::string(file);
            e.line = line_number;
            events.push_back(e);
        } else {
            return fail("expected key, type, mouse, joystick, glove, wait or shot, not '" + message_quote(verb) + "'");
        }
    }
    return true;
}

bool parse_key_list(std::string_view keys, std::vector<ScriptEvent>& events, std::string& error) {
    events.clear();
    int index = 0;
    for (;;) {
        std::string_view name = next_word(keys);
        if (name.empty()) break;
        ++index;
        uint16_t word;
        uint8_t flags;
        if (!key_from_name(name, word, flags)) {
            error = "--keys: key " + std::to_string(index) + " '" + message_quote(name) + "' is not a key name";
            return false;
        }
        events.push_back(key_event(word, flags, index));
    }
    return true;
}

namespace {

struct ScriptState {
    bool active = false;
    std::vector<ScriptEvent> events;
    std::size_t next = 0;
    long waiting = 0;
    ScriptSink sink;
    std::string error;
};

ScriptState g_script;

void run_shot(const ScriptEvent& e) {
    if (g_script.sink.shot && !g_script.sink.shot(e.file) && g_script.error.empty())
        g_script.error = "line " + std::to_string(e.line) + ": could not write '" + message_quote(e.file) + "'";
}

// Delivers events until one input event (key or mouse) went out, a wait
// began, or the script ran out. Returns the kind of the event that stopped it.
bool deliver_until_input(bool want_key) {
    while (g_script.next < g_script.events.size()) {
        const ScriptEvent& e = g_script.events[g_script.next++];
        switch (e.kind) {
        case ScriptEvent::Kind::SHOT:
            run_shot(e);
            break;
        case ScriptEvent::Kind::WAIT:
            if (want_key) break;  // a reader waiting for a key skips the pause
            g_script.waiting = e.count;
            if (g_script.waiting > 0) {
                --g_script.waiting;  // this pass is the first of the wait
                return true;
            }
            break;
        case ScriptEvent::Kind::MOUSE:
            if (g_script.sink.set_mouse) g_script.sink.set_mouse(e.x, e.y, e.buttons);
            if (!want_key) return true;
            break;
        case ScriptEvent::Kind::GLOVE:
            if (g_script.sink.set_glove) g_script.sink.set_glove(e);
            if (!want_key) return true;
            break;
        case ScriptEvent::Kind::JOYSTICK:
            if (g_script.sink.set_joystick) g_script.sink.set_joystick(e.x, e.y, e.buttons);
            if (!want_key) return true;
            break;
        case ScriptEvent::Kind::KEY:
            if (g_script.sink.push_key) g_script.sink.push_key(e.key_word, e.shift_flags);
            return true;
        }
    }
    return false;
}

}  // namespace

void load_script(std::vector<ScriptEvent> events, ScriptSink sink) {
    g_script = ScriptState{};
    g_script.active = true;
    g_script.events = std::move(events);
    g_script.sink = sink;
}

bool script_active() { return g_script.active; }

namespace {

bool script_has(ScriptEvent::Kind kind) {
    for (const ScriptEvent& e : g_script.events)
        if (e.kind == kind) return true;
    return false;
}

}  // namespace

bool script_has_mouse() { return script_has(ScriptEvent::Kind::MOUSE); }

bool script_has_glove() { return script_has(ScriptEvent::Kind::GLOVE); }

bool script_has_joystick() { return script_has(ScriptEvent::Kind::JOYSTICK); }

void script_begin_pass() {
    if (!g_script.active) return;
    if (g_script.waiting > 0) --g_script.waiting;
    else deliver_until_input(false);
    advance_virtual_ticks(SCRIPT_TICKS_PER_PASS);
}

bool script_feed_key() {
    if (!g_script.active) return false;
    g_script.waiting = 0;
    return deliver_until_input(true);
}

bool script_finished() {
    return g_script.active && g_script.next >= g_script.events.size() && g_script.waiting == 0;
}

const std::string& script_error() { return g_script.error; }

void reset_script() { g_script = ScriptState{}; }

}  // namespace kelvara
