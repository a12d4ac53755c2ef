// Window keys to BIOS key words, and the key buffer with its shift flags.
#include "platform/keyboard.h"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include "platform/script.h"

namespace kelvara {
namespace {

// One row of a table: a window key with its modifiers, and the word the BIOS would return. A word
// of 0 means the key gives nothing.
struct Case {
    SDL_Keycode sym;
    uint16_t mod;
    uint16_t word;
};

// Taking the array by reference lets the compiler deduce the row count, so tables can grow without
// a size to keep in step.
template <size_t N>
void expect_words(const Case (&cases)[N]) {
    for (const Case& c : cases)
        EXPECT_EQ(bios_key_word(c.sym, c.mod), c.word) << std::hex << c.sym << " mod " << c.mod;
}

constexpr uint16_t NONE = KMOD_NONE, LSHIFT = KMOD_LSHIFT, RSHIFT = KMOD_RSHIFT,
                   CTRL = KMOD_LCTRL, ALT = KMOD_LALT, CAPS = KMOD_CAPS, NUM = KMOD_NUM;

TEST(KeyWords, CharactersFollowShiftAndCapsLock) {
    // The high byte is the scan code and the low byte the character: 'a' is 0x1E61, with Shift
    // 0x1E41. Shift and Caps Lock cancel out for letters, and Caps Lock leaves digits alone, so
    // '1' stays 0x0231.
    const Case cases[] = {
        {SDLK_a, NONE, 0x1E61},   {SDLK_a, LSHIFT, 0x1E41},        {SDLK_a, CAPS, 0x1E41},
        {SDLK_a, RSHIFT | CAPS, 0x1E61}, {SDLK_q, NONE, 0x1071},   {SDLK_z, LSHIFT, 0x2C5A},
        {SDLK_y, NONE, 0x1579},   {SDLK_1, NONE, 0x0231},          {SDLK_1, LSHIFT, 0x0221},
        {SDLK_8, LSHIFT, 0x092A}, {SDLK_EQUALS, LSHIFT, 0x0D2B},    {SDLK_MINUS, NONE, 0x0C2D},
        {SDLK_SLASH, LSHIFT, 0x353F}, {SDLK_LEFTBRACKET, NONE, 0x1A5B},
        {SDLK_RIGHTBRACKET, LSHIFT, 0x1B7D}, {SDLK_6, LSHIFT, 0x075E}, {SDLK_SPACE, NONE, 0x3920},
        {SDLK_QUOTE, LSHIFT, 0x2822}, {SDLK_BACKSLASH, NONE, 0x2B5C}, {SDLK_1, CAPS, 0x0231},
        {SDLK_RETURN, NONE, 0x1C0D}, {SDLK_ESCAPE, NONE, 0x011B},  {SDLK_BACKSPACE, NONE, 0x0E08},
        {SDLK_TAB, NONE, 0x0F09},   {SDLK_TAB, LSHIFT, 0x0F00},    {SDLK_KP_ENTER, NONE, 0x1C0D},
        {SDLK_KP_PLUS, NONE, 0x4E2B}, {SDLK_KP_MINUS, NONE, 0x4A2D}, {SDLK_KP_MULTIPLY, NONE, 0x372A},
    };
    expect_words(cases);
}

TEST(KeyWords, CtrlAndAltForms) {
    // Ctrl turns a letter into its place in the alphabet (a is 1, z is 0x1A), with or without
    // Shift. Alt leaves the low byte 0 and wins over Ctrl, as Alt+Ctrl+x shows. Ctrl+1 has no word
    // at all.
    const Case cases[] = {
        {SDLK_a, CTRL, 0x1E01},   {SDLK_z, CTRL, 0x2C1A},   {SDLK_c, CTRL | LSHIFT, 0x2E03},
        {SDLK_a, ALT, 0x1E00},    {SDLK_x, ALT | CTRL, 0x2D00}, {SDLK_1, ALT, 0x7800},
        {SDLK_2, CTRL, 0x0300},   {SDLK_6, CTRL, 0x071E},   {SDLK_MINUS, CTRL, 0x0C1F},
        {SDLK_LEFTBRACKET, CTRL, 0x1A1B}, {SDLK_1, CTRL, 0},  {SDLK_RETURN, CTRL, 0x1C0A},
        {SDLK_BACKSPACE, CTRL, 0x0E7F}, {SDLK_ESCAPE, ALT, 0x0100}, {SDLK_TAB, CTRL, 0x9400},
    };
    expect_words(cases);
}

TEST(KeyWords, KeysWithoutCharactersGiveScanCodes) {
    // The low byte is 0 for all of these, so a reader has to tell them apart by the high byte.
    // Ctrl changes the scan code itself: Left goes from 0x4B00 to 0x7300.
    const Case cases[] = {
        {SDLK_UP, NONE, 0x4800},       {SDLK_DOWN, NONE, 0x5000},     {SDLK_LEFT, NONE, 0x4B00},
        {SDLK_RIGHT, NONE, 0x4D00},    {SDLK_PAGEUP, NONE, 0x4900},   {SDLK_PAGEDOWN, NONE, 0x5100},
        {SDLK_HOME, NONE, 0x4700},     {SDLK_END, NONE, 0x4F00},      {SDLK_INSERT, NONE, 0x5200},
        {SDLK_DELETE, NONE, 0x5300},
        // Shift leaves these words alone: the shift flags carry it.
        {SDLK_UP, LSHIFT, 0x4800},     {SDLK_PAGEUP, RSHIFT, 0x4900},
        // The Ctrl forms of the command table.
        {SDLK_LEFT, CTRL, 0x7300},     {SDLK_RIGHT, CTRL, 0x7400},    {SDLK_PAGEUP, CTRL, 0x8400},
        {SDLK_PAGEDOWN, CTRL, 0x7600}, {SDLK_HOME, CTRL, 0x7700},     {SDLK_END, CTRL, 0x7500},
        {SDLK_UP, CTRL, 0x8D00},       {SDLK_DOWN, CTRL, 0x9100},
        {SDLK_F1, NONE, 0x3B00},       {SDLK_F10, NONE, 0x4400},      {SDLK_F1, LSHIFT, 0x5400},
        {SDLK_F10, CTRL, 0x6700},      {SDLK_F5, ALT, 0x6C00},        {SDLK_F12, NONE, 0x8600},
    };
    expect_words(cases);
}

TEST(KeyWords, KeypadDigitsNeedNumLockAndShiftInvertsIt) {
    // With Num Lock, 8 gives 0x4838, scan code and digit; without it, the word of the Up key.
    // Shift swaps the two, and Ctrl gives the cursor form whatever Num Lock says.
    const Case cases[] = {
        {SDLK_KP_8, NUM, 0x4838},  {SDLK_KP_8, NONE, 0x4800},       {SDLK_KP_8, NUM | LSHIFT, 0x4800},
        {SDLK_KP_8, LSHIFT, 0x4838}, {SDLK_KP_9, NONE, 0x4900},      {SDLK_KP_3, NONE, 0x5100},
        {SDLK_KP_4, CTRL, 0x7300}, {SDLK_KP_4, NUM | CTRL, 0x7300},  {SDLK_KP_5, NONE, 0x4C00},
        {SDLK_KP_0, NUM, 0x5230},  {SDLK_KP_PERIOD, NONE, 0x5300},   {SDLK_KP_7, NONE, 0x4700},
    };
    expect_words(cases);
}

TEST(KeyWords, ModifierKeysAloneGiveNothing) {
    for (SDL_Keycode sym : {SDLK_LSHIFT, SDLK_RSHIFT, SDLK_LCTRL, SDLK_LALT, SDLK_CAPSLOCK,
                            SDLK_NUMLOCKCLEAR, SDLK_LGUI, SDLK_UNKNOWN})
        EXPECT_EQ(bios_key_word(sym, NONE), 0) << sym;
}

TEST(KeyWords, ShiftFlags) {
    EXPECT_EQ(bios_shift_flags(NONE), 0);
    EXPECT_EQ(bios_shift_flags(RSHIFT), KEY_SHIFT_RIGHT);
    EXPECT_EQ(bios_shift_flags(LSHIFT), KEY_SHIFT_LEFT);
    // Left and right Ctrl or Alt share one flag each, while the two Shift keys keep separate ones.
    EXPECT_EQ(bios_shift_flags(KMOD_RCTRL | KMOD_RALT), KEY_CTRL | KEY_ALT);
    EXPECT_EQ(bios_shift_flags(NUM | CAPS), KEY_NUM_LOCK | KEY_CAPS_LOCK);
}

class KeyBuffer : public ::testing::Test {
protected:
    void SetUp() override { reset_keyboard(); }
    // The script goes too, since a script left loaded would feed the reader in the next test.
    void TearDown() override {
        reset_keyboard();
        reset_script();
    }
};

TEST_F(KeyBuffer, KeysComeOutInOrderWithTheirShiftFlags) {
    EXPECT_FALSE(key_available());
    push_key_word(0x4800, KEY_SHIFT_LEFT);
    push_key_word(0x1E61, 0);
    // The live state is made to differ from the flags of both queued keys, so the checks below can
    // tell which source was used.
    set_live_shift_flags(KEY_CTRL);
    EXPECT_TRUE(key_available());
    EXPECT_TRUE(key_available());  // looking does not remove
    EXPECT_EQ(shift_flags(), KEY_SHIFT_LEFT);  // the flags of the waiting key, not the live ones
    EXPECT_EQ(read_key_word(), 0x4800);
    // These flags belong to the key just read, while shift_flags looks ahead to the next one
    // waiting. That is why the two differ here.
    EXPECT_EQ(read_key_shift_flags(), KEY_SHIFT_LEFT);
    EXPECT_EQ(shift_flags(), 0);
    EXPECT_EQ(read_key_word(), 0x1E61);
    EXPECT_EQ(shift_flags(), KEY_CTRL);  // nothing waiting: the live state
    EXPECT_FALSE(key_available());
}

TEST_F(KeyBuffer, ReadingWithoutAnyInputReturnsZero) {
    EXPECT_EQ(read_key_word(), 0);  // headless, no script: nobody can type
}

namespace hook_log {
// What the hook saw is kept outside it for the tests to inspect; they set calls and open before
// installing it.
int calls = 0;
int last_timeout = -1;
bool open = true;
// Stands in for the window. The third call delivers Escape, and returning false tells the reader
// that the window has closed.
bool wait(int timeout_ms) {
    ++calls;
    last_timeout = timeout_ms;
    if (calls == 3) push_live_key(0x011B, 0);
    return open;
}
}  // namespace hook_log

TEST_F(KeyBuffer, ReadingWaitsOnTheWindowUntilAKeyArrives) {
    hook_log::calls = 0;
    hook_log::open = true;
    set_key_input_hook(hook_log::wait);
    EXPECT_EQ(read_key_word(), 0x011B);
    // Two waits that brought no key must not end the read; the third one does.
    EXPECT_EQ(hook_log::calls, 3);
    EXPECT_GT(hook_log::last_timeout, 0);  // a blocking wait, not a poll
    EXPECT_FALSE(key_available());
    EXPECT_EQ(hook_log::last_timeout, 0);  // the test for a key only polls
}

TEST_F(KeyBuffer, ReadingEndsWhenTheWindowCloses) {
    hook_log::calls = 0;
    hook_log::open = false;
    set_key_input_hook(hook_log::wait);
    EXPECT_EQ(read_key_word(), 0);
    // One false is enough: the reader gives up with 0 and does not ask again.
    EXPECT_EQ(hook_log::calls, 1);
}

TEST_F(KeyBuffer, LiveKeysBeyondTheBiosLimitAreDropped) {
    // Pushes more keys than the limit allows; the loop below counts how many were kept.
    for (int i = 0; i < 20; ++i) push_live_key(static_cast<uint16_t>(0x1E61), 0);
    int n = 0;
    while (key_available()) {
        read_key_word();
        ++n;
    }
    EXPECT_EQ(n, static_cast<int>(LIVE_KEY_LIMIT));
    for (int i = 0; i < 40; ++i) push_key_word(0x1E61, 0);  // scripts and tests are never cut
    discard_keys();
    EXPECT_FALSE(key_available());
}

TEST_F(KeyBuffer, ScriptFeedsTheReaderAndEndsWithZero) {
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(parse_script("key Up\nwait 3\nkey Shift+a\n", "t.script", events, error)) << error;
    ScriptSink sink;
    // The script puts its keys into the same buffer the reader takes from, through the call that
    // has no limit.
    sink.push_key = push_key_word;
    load_script(std::move(events), sink);
    push_live_key(0x1071, 0);  // ignored: a scripted run reads nothing but its script
    // The reader itself moves the script on: the second read has to get past the "wait 3" line to
    // reach Shift+a.
    EXPECT_EQ(read_key_word(), 0x4800);
    EXPECT_EQ(read_key_word() & 0xFF, 'A');
    EXPECT_EQ(read_key_word(), 0);  // used up: the reader does not hang
}

}  // namespace
}  // namespace kelvara
