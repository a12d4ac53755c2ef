// Scripted input: a text file (or the --keys list) that stands in for the
// person at the keyboard and mouse, so that a run can be repeated exactly.
//
// One event a line:
//   key NAME          a character, a key name (Up, Down, Left, Right, PageUp,
//                     PageDown, Home, End, Insert, Delete, Enter, Escape,
//                     Backspace, Tab, Space, F1..F10), with Shift+ / Ctrl+ /
//                     Alt+ in front, or a raw BIOS key word in hexadecimal (0x4800)
//   type TEXT         the characters of TEXT, one key each (for prompts)
//   mouse X Y BUTTONS pointer position in screen pixels and button bits
//   joystick X Y BUTTONS  the first stick of the game port: each axis -100
//                     (left, pushed away) to 100 (right, pulled back), 0
//                     centred; buttons bit 0 button 1, bit 1 button 2
//   glove X Y Z ROLL FINGERS KEYS
//                     the Power Glove's hand: position (-128..127 each), roll
//                     (0..11), fingers byte and keys byte (0..255, decimal or 0x..)
//   wait N            N main-loop passes with no input
//   shot FILE         write the shown page: PNG for ".png", else PCX
//   # ...             a comment; blank lines are skipped
//
// The script only queues events; it knows nothing of what the keys mean.
// Delivery goes through `ScriptSink`, which the shell points at the keyboard,
// the mouse and the screenshot writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

// Timer ticks that one main-loop pass takes in a scripted run: 6 ticks of the
// plain 183-per-second timer, about 30 passes a second.
constexpr uint32_t SCRIPT_TICKS_PER_PASS = 6;

struct ScriptEvent {
    enum class Kind { KEY, MOUSE, GLOVE, JOYSTICK, WAIT, SHOT };
    Kind kind = Kind::KEY;
    uint16_t key_word = 0;     // BIOS key word: scan code high byte, character low byte
    uint8_t shift_flags = 0;   // KEY_SHIFT / KEY_CTRL / KEY_ALT bits
    int x = 0, y = 0, buttons = 0;  // MOUSE, JOYSTICK
    int z = 0, roll = 0, fingers = 0, keys = 0;  // GLOVE (with x and y)
    long count = 0;            // WAIT passes
    std::string file;          // SHOT target
    int line = 0;              // line of the script it came from
};

// Shift-flag bits that travel with a scripted key.
constexpr uint8_t SCRIPT_SHIFT = 0x01;
constexpr uint8_t SCRIPT_CTRL = 0x04;
constexpr uint8_t SCRIPT_ALT = 0x08;

// The BIOS key word and shift flags of a key name as written in a script
// ("a", "Up", "Shift+Up", "Ctrl+Left", "0x4800"). False for an unknown name.
bool key_from_name(std::string_view name, uint16_t& word, uint8_t& shift_flags);

// Parses a whole script. On a bad line returns false with
// "FILE:LINE: what was expected" in `error`.
bool parse_script(std::string_view text, const std::string& file_name,
                  std::vector<ScriptEvent>& events, std::string& error);
// The --keys form: key names separated by blanks.
bool parse_key_list(std::string_view keys, std::vector<ScriptEvent>& events, std::string& error);

struct ScriptSink {
    void (*push_key)(uint16_t word, uint8_t shift_flags) = nullptr;
    void (*set_mouse)(int x, int y, int buttons) = nullptr;
    bool (*shot)(const std::string& file) = nullptr;  // false: the shot could not be written
    void (*set_glove)(const ScriptEvent& glove) = nullptr;  // a GLOVE event
    void (*set_joystick)(int x, int y, int buttons) = nullptr;  // -100..100 each axis
};

// The running script. While one is loaded, the clock is virtual and the
// keyboard reads nothing but the script.
void load_script(std::vector<ScriptEvent> events, ScriptSink sink);
bool script_active();
// True when the loaded script holds at least one mouse line.
bool script_has_mouse();
// True when the loaded script holds at least one glove line.
bool script_has_glove();
// True when the loaded script holds at least one joystick line.
bool script_has_joystick();
// Called once at the start of every main-loop pass (and every turn of a loop
// that waits on the pointer): delivers the events of this pass (all shots up
// to the next input event, then that event), or counts down a wait; then the
// virtual clock runs SCRIPT_TICKS_PER_PASS timer ticks.
void script_begin_pass();
// Called by a reader that waits for a key the buffer does not hold (inside a
// prompt, say): delivers events up to and including the next key. False when
// the script is used up, so the reader never waits for input that cannot come.
bool script_feed_key();
// True once every event has been delivered and no wait is pending.
bool script_finished();
// The first error met while running (a shot that could not be written).
const std::string& script_error();

void reset_script();

}  // namespace kelvara
