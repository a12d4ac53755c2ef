/*
 * Checks the text format for scripted input and its playback. Key names become BIOS key words with
 * shift flags, parse_script turns a text into a list of ScriptEvents or an error that begins with
 * file and line, and load_script hands such a list with a ScriptSink to the player. Each
 * script_begin_pass then plays what belongs to one pass of the caller's loop, while
 * script_feed_key runs ahead to the next key for a reader that is waiting. The sink functions here
 * append to g_log, so the order of calls can be compared. Script and log outlive a test, so the
 * run tests clear the log before playing and reset the script when done.
 */
#include "platform/script.h"

#include <gtest/gtest.h>

#include <SDL_keycode.h>

#include <ostream>
#include <string>

#include "platform/keyboard.h"

namespace kelvara {
namespace {

// A script key is the key typed in the window: its name stands for an SDL key
// and modifier state, and the word and flags are the keyboard's own for them.
struct KeyNameCase {
    const char* name;
    SDL_Keycode sym;
    uint16_t mod;
};
// GoogleTest finds this function by its name and the namespace of KeyNameCase, and prints the key
// name for a failing case instead of the raw bytes of the struct.
void PrintTo(const KeyNameCase& c, std::ostream* out) { *out << "'" << c.name << "'"; }

class KeyNames : public ::testing::TestWithParam<KeyNameCase> {};

TEST_P(KeyNames, GiveTheKeyboardsWordAndFlags) {
    const KeyNameCase& c = GetParam();
    uint16_t word = 0;
    // Starting from 0xFF exposes a conversion that leaves the flags untouched for a key without
    // modifiers, where 0 is due.
    uint8_t flags = 0xFF;
    ASSERT_TRUE(key_from_name(c.name, word, flags));
    EXPECT_EQ(word, bios_key_word(c.sym, c.mod));
    EXPECT_EQ(flags, bios_shift_flags(c.mod));
}

// Shift in a name stands for the right shift key, hence KMOD_RSHIFT throughout. A character that
// needs shift implies it, so "Q" equals "Shift+q" and "!" equals "Shift+1". Modifier names ignore
// case, and so does the letter after Ctrl. A lone "+" is a key, not a modifier with its key left
// out.
const KeyNameCase KEY_NAME_CASES[] = {
    {"Up", SDLK_UP, KMOD_NONE},               {"Shift+Up", SDLK_UP, KMOD_RSHIFT},
    {"Ctrl+Left", SDLK_LEFT, KMOD_LCTRL},     {"ctrl+right", SDLK_RIGHT, KMOD_LCTRL},
    {"Alt+Up", SDLK_UP, KMOD_LALT},           {"Alt+PageDown", SDLK_PAGEDOWN, KMOD_LALT},
    {"PageUp", SDLK_PAGEUP, KMOD_NONE},       {"Ctrl+PageUp", SDLK_PAGEUP, KMOD_LCTRL},
    {"Ctrl+PageDown", SDLK_PAGEDOWN, KMOD_LCTRL}, {"Home", SDLK_HOME, KMOD_NONE},
    {"End", SDLK_END, KMOD_NONE},             {"Insert", SDLK_INSERT, KMOD_NONE},
    {"Enter", SDLK_RETURN, KMOD_NONE},        {"Ctrl+Enter", SDLK_RETURN, KMOD_LCTRL},
    {"Escape", SDLK_ESCAPE, KMOD_NONE},       {"Backspace", SDLK_BACKSPACE, KMOD_NONE},
    {"Tab", SDLK_TAB, KMOD_NONE},             {"Shift+Tab", SDLK_TAB, KMOD_RSHIFT},
    {"Space", SDLK_SPACE, KMOD_NONE},         {"F1", SDLK_F1, KMOD_NONE},
    {"F10", SDLK_F10, KMOD_NONE},             {"Shift+F1", SDLK_F1, KMOD_RSHIFT},
    {"Alt+F2", SDLK_F2, KMOD_LALT},           {"q", SDLK_q, KMOD_NONE},
    {"Q", SDLK_q, KMOD_RSHIFT},               {"Shift+q", SDLK_q, KMOD_RSHIFT},
    {"Ctrl+c", SDLK_c, KMOD_LCTRL},           {"Ctrl+C", SDLK_c, KMOD_LCTRL},
    {"Alt+x", SDLK_x, KMOD_LALT},             {"5", SDLK_5, KMOD_NONE},
    {"Shift+1", SDLK_1, KMOD_RSHIFT},         {"Alt+1", SDLK_1, KMOD_LALT},
    {"!", SDLK_1, KMOD_RSHIFT},               {"*", SDLK_8, KMOD_RSHIFT},
    {"[", SDLK_LEFTBRACKET, KMOD_NONE},       {"{", SDLK_LEFTBRACKET, KMOD_RSHIFT},
    {"^", SDLK_6, KMOD_RSHIFT},               {"?", SDLK_SLASH, KMOD_RSHIFT},
    {"+", SDLK_EQUALS, KMOD_RSHIFT},          {"-", SDLK_MINUS, KMOD_NONE},
};
INSTANTIATE_TEST_SUITE_P(Table, KeyNames, ::testing::ValuesIn(KEY_NAME_CASES),
                         [](const ::testing::TestParamInfo<KeyNameCase>& info) {
                             // Test names may hold only letters, digits and underscores, which
                             // rules out names such as "Ctrl+Left" or "*". The index is also
                             // unique, but a row inserted in the middle renumbers the cases after
                             // it.
                             return "case" + std::to_string(info.index);
                         });

// Literal words catch a mistake that the script and the keyboard share, which the table above
// cannot. The high byte is the scan code and the low byte the character: Enter is 0x1C with
// carriage return 0x0D, Shift+1 is 0x02 with '!' 0x21, and Alt+1 has no character. A hexadecimal
// word is taken as written, with flags 0.
TEST(KeyNamesWords, TheIssueCasesAndRawWords) {
    struct Case { const char* name; uint16_t word; uint8_t flags; };
    const Case cases[] = {
        {"Up", 0x4800, 0},          {"Ctrl+Left", 0x7300, SCRIPT_CTRL}, {"Enter", 0x1C0D, 0},
        {"Shift+1", 0x0221, SCRIPT_SHIFT}, {"Alt+1", 0x7800, SCRIPT_ALT},
        {"0x4800", 0x4800, 0},      {"0X8400", 0x8400, 0},
    };
    for (const Case& c : cases) {
        uint16_t word = 0;
        uint8_t flags = 0xFF;
        ASSERT_TRUE(key_from_name(c.name, word, flags)) << c.name;
        EXPECT_EQ(word, c.word) << c.name;
        EXPECT_EQ(flags, c.flags) << c.name;
    }
    // A name must match as a whole, function keys run from F1 to F10, and a raw word needs at
    // least one digit and must fit 16 bits. Only the return value counts here, so word and flags
    // can stay unset.
    for (const char* bad : {"", "Upp", "F11", "F0", "0x", "0x10000", "Shift+", "é", "ab"}) {
        uint16_t word;
        uint8_t flags;
        EXPECT_FALSE(key_from_name(bad, word, flags)) << bad;
    }
}

TEST(ScriptParse, EveryKindOfLine) {
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(parse_script("# fly a little\n\nkey Up\r\ntype ab C\nmouse 10 20 1\nwait 3\nshot out/a.png\n",
                             "fly.txt", events, error))
        << error;
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(events[0].key_word, 0x4800);
    EXPECT_EQ(events[0].line, 3);
    EXPECT_EQ(events[1].key_word & 0xFF, 'a');
    EXPECT_EQ(events[3].key_word & 0xFF, ' ');
    EXPECT_EQ(events[4].key_word & 0xFF, 'C');
    EXPECT_EQ(events[5].kind, ScriptEvent::Kind::MOUSE);
    EXPECT_EQ(events[5].x, 10);
    EXPECT_EQ(events[5].buttons, 1);
    EXPECT_EQ(events[6].count, 3);
    EXPECT_EQ(events[7].file, "out/a.png");
}

TEST(ScriptParse, BadLinesNameFileLineAndExpectation) {
    struct Case { const char* text; const char* expected; };
    // The glove rows sit just outside the limits: 128 and -129 for a position, 12 for the roll and
    // 0x100 for the fingers, besides five or seven numbers instead of six.
    const Case cases[] = {
        {"key Up\njump 3\n", "fly.txt:2: expected key, type, mouse, joystick, glove, wait or shot"},
        {"glove 1 2 3 4 5\n", "fly.txt:1: expected 'glove X Y Z ROLL FINGERS KEYS'"},
        {"glove 1 2 3 4 5 6 7\n", "fly.txt:1: expected 'glove X Y Z ROLL FINGERS KEYS'"},
        {"glove 128 0 0 0 0 0\n", "fly.txt:1: expected 'glove X Y Z ROLL FINGERS KEYS'"},
        {"glove 0 0 -129 0 0 0\n", "fly.txt:1: expected 'glove X Y Z ROLL FINGERS KEYS'"},
        {"glove 0 0 0 12 0 0\n", "fly.txt:1: expected 'glove X Y Z ROLL FINGERS KEYS'"},
        {"glove 0 0 0 0 0x100 0\n", "fly.txt:1: expected 'glove X Y Z ROLL FINGERS KEYS'"},
        {"glove 0 0 0 0 0 fist\n", "fly.txt:1: expected 'glove X Y Z ROLL FINGERS KEYS'"},
        {"key Sideways\n", "fly.txt:1: expected a key name"},
        {"\n\nmouse 1 2\n", "fly.txt:3: expected 'mouse X Y BUTTONS'"},
        {"mouse 1 2 9\n", "fly.txt:1: mouse position out of range"},
        {"joystick 0 -50\n", "fly.txt:1: expected 'joystick X Y BUTTONS'"},
        {"joystick 0 -101 0\n", "fly.txt:1: joystick position not in -100..100"},
        {"joystick 101 0 0\n", "fly.txt:1: joystick position not in -100..100"},
        {"joystick 0 0 4\n", "fly.txt:1: joystick position not in -100..100 or buttons not in 0..3"},
        {"wait -1\n", "fly.txt:1: expected 'wait N'"},
        {"wait 2 3\n", "fly.txt:1: expected 'wait N'"},
        {"shot\n", "fly.txt:1: expected 'shot FILE'"},
        {"key\n", "fly.txt:1: expected a key name"},
    };
    for (const Case& c : cases) {
        std::vector<ScriptEvent> events;
        std::string error;
        EXPECT_FALSE(parse_script(c.text, "fly.txt", events, error)) << c.text;
        // rfind from position 0 finds the text only at the start, so a row may leave out the end
        // of the message.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    }
}

TEST(ScriptParse, GloveLinesTakeDecimalAndHexadecimalBytes) {
    std::vector<ScriptEvent> events;
    std::string error;
    // The first line uses the outermost values accepted for x, y, roll and keys, and mixes decimal
    // with hexadecimal. The second shows that the command word ignores case.
    ASSERT_TRUE(parse_script("glove -128 127 -5 11 0xA0 255\nGLOVE 0 0 0 0 0x0f 0\n", "g.txt", events, error)) << error;
    ASSERT_EQ(events.size(), 2u);
    const ScriptEvent& e = events[0];
    EXPECT_EQ(e.kind, ScriptEvent::Kind::GLOVE);
    EXPECT_EQ((std::vector<int>{e.x, e.y, e.z, e.roll, e.fingers, e.keys}),
              (std::vector<int>{-128, 127, -5, 11, 0xA0, 255}));
    EXPECT_EQ(events[1].fingers, 0x0F);
    EXPECT_EQ(events[1].line, 2);
}

// The s suffix keeps the zero bytes within the length of the string. As plain C strings, "Up\0"
// would end after Up and be a valid key.
TEST(KeyNames, NulBytesAreCharactersOfTheName) {
    using namespace std::string_literals;
    // None of these is a key: the byte 0 belongs to the name and matches no letter of one.
    for (const std::string& name : {"Up\0"s, "\0"s, "U\0p"s, "Enter\0x"s, "F1\0"s, "0x48\0"s, "Shift+\0"s,
                                    "Ctrl+Up\0"s}) {
        uint16_t word = 0;
        uint8_t flags = 0;
        EXPECT_FALSE(key_from_name(name, word, flags)) << name.size() << " bytes";
    }
    std::vector<ScriptEvent> events;
    std::string error;
    for (const std::string& text : {"key\0 Up\n"s, "wait 1\0\n"s, "mouse 1 2 3\0\n"s}) {
        EXPECT_FALSE(parse_script(text, "s", events, error)) << text.size() << " bytes";
    }
}

TEST(ScriptParse, MessagesCutWhatTheyQuote) {
    std::vector<ScriptEvent> events;
    std::string error;
    // A key name and an unknown command of 1048576 characters each must still give a message under
    // 200 characters, whose quoted part ends in "..." to show the cut.
    for (const std::string& text : {"key " + std::string(1 << 20, 'x') + "\n", std::string(1 << 20, 'v') + "\n"}) {
        EXPECT_FALSE(parse_script(text, "s", events, error));
        EXPECT_LT(error.size(), 200u);
        EXPECT_NE(error.find("...'"), std::string::npos) << error;
    }
    EXPECT_FALSE(parse_key_list(std::string(100000, 'k'), events, error));
    EXPECT_LT(error.size(), 200u);
}

TEST(ScriptParse, KeyList) {
    std::vector<ScriptEvent> events;
    std::string error;
    // Runs of spaces separate keys, and those at either end add none. Errors count keys from 1, so
    // Nope after Up is key 2.
    ASSERT_TRUE(parse_key_list("  Up Up Left q ", events, error));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2].key_word, 0x4B00);
    EXPECT_FALSE(parse_key_list("Up Nope", events, error));
    EXPECT_NE(error.find("key 2 'Nope'"), std::string::npos);
}

std::vector<std::string> g_log;
// The word is logged in decimal, so 0x1E61 appears as "key 7777"; the expected lists use
// std::to_string for the same reason. The flags are dropped.
void push(uint16_t word, uint8_t) { g_log.push_back("key " + std::to_string(word)); }
void mouse(int x, int y, int b) { g_log.push_back("mouse " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(b)); }
// Returning false for "bad" plays a picture that could not be written.
bool shot(const std::string& f) { g_log.push_back("shot " + f); return f != "bad"; }

TEST(ScriptRun, OneInputEventPerPassWaitsAndShots) {
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(parse_script("key a\nshot one\nkey b\nwait 2\nmouse 1 2 0\nshot bad\n", "s", events, error));
    g_log.clear();
    // A shot does not use up a pass: the player goes on to the next input event, so "shot one" and
    // key b share the second pass. "wait 2" takes two passes of its own, and the mouse line has to
    // wait for the fifth.
    load_script(events, ScriptSink{push, mouse, shot});
    ASSERT_TRUE(script_active());
    script_begin_pass();  // key a
    script_begin_pass();  // shot one, key b
    script_begin_pass();  // wait: first pass
    script_begin_pass();  // wait: second pass
    EXPECT_FALSE(script_finished());
    script_begin_pass();  // mouse
    script_begin_pass();  // shot bad, end
    EXPECT_TRUE(script_finished());
    EXPECT_EQ(g_log, (std::vector<std::string>{"key " + std::to_string(0x1E61), "shot one",
                                                "key " + std::to_string(0x3062), "mouse 1,2,0", "shot bad"}));
    EXPECT_NE(script_error().find("could not write 'bad'"), std::string::npos);
    reset_script();
    EXPECT_FALSE(script_active());
}

// The x position and the fingers are enough to tell the glove lines of the test below apart.
void glove(const ScriptEvent& e) { g_log.push_back("glove " + std::to_string(e.x) + "," + std::to_string(e.fingers)); }

TEST(ScriptRun, AGloveLineIsOnePassesInputAndMarksTheScriptAsHavingAGlove) {
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(parse_script("glove 5 0 0 0 255 255\nkey a\nglove 6 0 0 0 0 255\n", "s", events, error));
    g_log.clear();
    load_script(events, ScriptSink{push, mouse, shot, glove});
    // What the script contains is known from loading, before a pass has run, and loading another
    // script replaces the answer.
    EXPECT_TRUE(script_has_glove());
    EXPECT_FALSE(script_has_mouse());
    script_begin_pass();
    EXPECT_EQ(g_log, (std::vector<std::string>{"glove 5,255"}));
    // The call stops once it has delivered key a, so the second glove line is left for the next
    // pass.
    EXPECT_TRUE(script_feed_key());  // a reader waiting for a key takes the glove state on the way
    script_begin_pass();
    EXPECT_EQ(g_log.back(), "glove 6,0");
    EXPECT_TRUE(script_finished());
    ASSERT_TRUE(parse_script("mouse 1 1 0\n", "s", events, error));
    load_script(events, ScriptSink{push, mouse, shot, glove});
    EXPECT_FALSE(script_has_glove());
    reset_script();
}

void joystick(int x, int y, int b) {
    g_log.push_back("joystick " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(b));
}

TEST(ScriptRun, JoystickLinesAreInputEventsOfTheirOwnPass) {
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(parse_script("JOYSTICK -100 100 3\nshot one\njoystick 0 -40 0\nkey a\n", "s", events, error))
        << error;
    g_log.clear();
    load_script(events, ScriptSink{push, mouse, shot, glove, joystick});
    EXPECT_TRUE(script_has_joystick());
    EXPECT_FALSE(script_has_mouse());
    EXPECT_FALSE(script_has_glove());
    // The pass ends with its input event; "shot one" stays for the next pass even though a shot
    // costs nothing.
    script_begin_pass();  // the first joystick line
    EXPECT_EQ(g_log, (std::vector<std::string>{"joystick -100,100,3"}));
    script_begin_pass();  // shot one, the second joystick line
    script_begin_pass();  // key a
    EXPECT_EQ(g_log, (std::vector<std::string>{"joystick -100,100,3", "shot one", "joystick 0,-40,0",
                                                "key " + std::to_string(0x1E61)}));
    // A reader waiting for a key takes the stick's lines on the way.
    ASSERT_TRUE(parse_script("joystick 5 5 1\nkey x\n", "s", events, error));
    g_log.clear();
    load_script(events, ScriptSink{push, mouse, shot, glove, joystick});
    EXPECT_TRUE(script_feed_key());
    EXPECT_EQ(g_log.size(), 2u);
    reset_script();
    load_script({}, ScriptSink{push, mouse, shot, glove, joystick});
    EXPECT_FALSE(script_has_joystick());
    reset_script();
}

TEST(ScriptRun, AReaderWaitingForAKeySkipsPausesAndNeverHangs) {
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(parse_script("wait 100\nmouse 5 5 1\nkey x\n", "s", events, error));
    g_log.clear();
    load_script(events, ScriptSink{push, mouse, shot});
    // One call drops the whole wait of 100 passes, delivers the mouse line and then the key, which
    // makes two log entries.
    EXPECT_TRUE(script_feed_key());
    EXPECT_EQ(g_log.size(), 2u);
    EXPECT_FALSE(script_feed_key());  // used up: the reader gives up instead of waiting
    EXPECT_TRUE(script_finished());
    reset_script();
}

}  // namespace
}  // namespace kelvara
