// The BIOS keyboard as the program sees it: a buffer of key words (scan code
// in the high byte, character in the low byte), the shift flags, the test for
// a waiting key and the wait for one. Keys come from the window (through the
// presenter's input hook), from a running script, or from tests.
//
// Every key carries the shift flags that were in force when it was pressed;
// shift_flags() reports those of the key at the head of the buffer, so a
// reader that asks for the flags and then takes the key sees the state of
// that key even when the user has let go of Shift meanwhile.
//
// The translation of a window key press into a BIOS key word is a pure
// function of the key and its modifiers (a US keyboard layout). This module
// knows nothing of what keys mean, and draws nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvara {

using KeyCode = uint16_t;

// Shift flag bits, as the BIOS keeps them.
constexpr uint8_t KEY_SHIFT_RIGHT = 0x01;
constexpr uint8_t KEY_SHIFT_LEFT = 0x02;
constexpr uint8_t KEY_SHIFT = KEY_SHIFT_RIGHT | KEY_SHIFT_LEFT;  // either Shift key
constexpr uint8_t KEY_CTRL = 0x04;
constexpr uint8_t KEY_ALT = 0x08;
constexpr uint8_t KEY_NUM_LOCK = 0x20;
constexpr uint8_t KEY_CAPS_LOCK = 0x40;

// Keys typed in the window beyond this many waiting are dropped, as the BIOS
// buffer drops them (so a held key cannot pile up a backlog). Pushed keys
// (scripts, tests) are never dropped.
constexpr std::size_t LIVE_KEY_LIMIT = 15;

// ---- Translation (pure) --------------------------------------------------------

// The BIOS key word for a key pressed in the window: `sdl_keycode` is the SDL
// key symbol, `sdl_keymod` its modifier state (SDL_Keymod bits). Characters
// follow Shift and Caps Lock (letters keep their case), Ctrl+letter gives the
// control character, Alt gives the scan code alone; keys without a character
// give their scan code with character 0 (Up 0x4800, Ctrl+Left 0x7300,
// Ctrl+Page Up 0x8400, F1 0x3B00, Shift+F1 0x5400); Shift does not change the
// word of an arrow or page key (the shift flags tell it). The keypad gives
// digits with Num Lock (Shift inverting it), otherwise the arrow and page keys.
// 0 for keys that give nothing (modifier keys alone, unknown keys).
uint16_t bios_key_word(int32_t sdl_keycode, uint16_t sdl_keymod);
// The shift flags for an SDL modifier state.
uint8_t bios_shift_flags(uint16_t sdl_keymod);

// ---- The buffer ------------------------------------------------------------------

// True when a key is waiting (it is not removed). Gives the window a chance
// to deliver its events first.
bool key_available();
// Removes and returns the next key word. When none is waiting: a running
// script is asked for its next key; otherwise the window's events are waited
// for (blocking, no busy loop). Returns 0 when no key can come: the script is
// used up, the window is closed or quit was requested, or there is no input
// at all (headless without a script). Callers therefore never hang.
uint16_t read_key_word();
// The shift flags of the key at the head of the buffer, or the live state of
// the keyboard when none is waiting.
uint8_t shift_flags();
// The shift flags that came with the key read_key_word last returned.
uint8_t read_key_shift_flags();
// Drops every waiting key.
void discard_keys();

// Queues a key (scripts and tests).
void push_key_word(uint16_t word, uint8_t shift_flags);
// Queues a key typed in the window, unless LIVE_KEY_LIMIT keys are waiting
// or a script is running (a scripted run reads nothing but its script).
void push_live_key(uint16_t word, uint8_t shift_flags);
// The live shift state, kept up to date by the window.
void set_live_shift_flags(uint8_t flags);

// ---- The input hook ----------------------------------------------------------------

// Delivers window events into the buffer: waits up to `timeout_ms` for one
// (0: only takes what is there) and returns false once input is closed. The
// presenter installs it while a window is open; null means no live input.
using KeyInputHook = bool (*)(int timeout_ms);
void set_key_input_hook(KeyInputHook hook);

// Empty buffer, no live flags, no hook (tests).
void reset_keyboard();

}  // namespace kelvara
