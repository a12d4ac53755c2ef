// Menus and prompts: the few dialogue primitives that every command uses once
// graphics mode is on. Reading one key as a KeyCode that tells Shift-modified
// special keys apart; a shadowed box centred on the screen with a one-line
// message, a list of lines (menus, help) or a one-line text prompt on it; the
// nesting hide/show of the pointer cursor; the palette chart; and the menu
// convention (show the items, read a key, choose by first letter).
//
// Popups are drawn over the picture on the current draw page and nothing is
// saved under them: a popup stays until the next frame repaints the screen.
// Each popup function shows the page it drew on at once (the window is
// presented) and brackets its drawing with hide/show of the pointer cursor.
//
// Waiting for a key keeps the window alive (events are pumped, the picture is
// repainted, no core is spun). When input is closed (the window's close button,
// or a script that has run out), read_key sets the shell's `running` to 0 and
// returns 0; every caller then simply sees a key that answers nothing.
//
// The pointer cursor's state lives here: position, hide depth (drawn exactly
// when it is 0; -1 until the mouse start-up shows it) and the page it is drawn
// on. Anyone who draws into the screen outside the normal frame brackets the
// drawing with `int page = hide_pointer_cursor(); ... show_pointer_cursor(page);`.
// The frame composer reaches these two through its CursorHooks, which
// install_menu_hooks() fills.
//
// This module must not touch the camera, the world or the keyboard commands.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara {

// 1..255: the character a key produced (letters keep their case). Otherwise the
// BIOS scan code in the high byte and, in the low byte, 1 when a Shift key was
// held (0x4800 Up, 0x4801 Shift+Up). 0: no key (input closed).
using KeyCode = uint16_t;

constexpr KeyCode KEY_BACKSPACE = 8;
constexpr KeyCode KEY_ENTER = 13;
constexpr KeyCode KEY_ESCAPE = 27;

// Popup constants.
constexpr int POPUP_CHAR_CELL = 8;      // character cell, pixels, both ways
constexpr int POPUP_TEXT_COLOUR = 14;
constexpr int POPUP_BOX_COLOUR = 4;
constexpr int POPUP_SHADOW_COLOUR = 0;
constexpr int LIST_BOX_MAX_WIDTH = 300;  // pixels

// ---- Keys ----------------------------------------------------------------------------

// Waits for one key and removes it. The shift state is read before the wait;
// a key with a character returns the character alone, any other key returns the
// BIOS key word with bit 0 set when either Shift key was down. Input closed:
// sets running = 0 and returns 0.
KeyCode read_key();

// The upper-cased low byte of a key: the answer to a question or a menu.
char key_letter(KeyCode key);

// ---- Popups ----------------------------------------------------------------------------

struct PopupOrigin {
    int x = 0, y = 0;  // top-left corner of the text area
};

// The shadowed box for a text area of width x height pixels, centred on the
// screen: x = (centre x - (width >> 1)) AND 0x0FF8, y = centre y - (height >> 1).
// Box (x-5, y-5)-(x+w+5, y+h+5) in POPUP_BOX_COLOUR over a shadow
// (x-2, y-2)-(x+w+8, y+h+8) in POPUP_SHADOW_COLOUR, both clipped to the screen.
// Both stereo show pages are set to draw_page first. A box wider than the
// screen is placed at the left edge (x = 0). Returns the text origin.
PopupOrigin draw_popup_box(int width, int height);

// One-line message; returns at once (the caller waits with read_key or a delay).
void show_message(std::string_view text);

// A box with one line of text each; the box is at most LIST_BOX_MAX_WIDTH wide,
// longer lines run past its right edge. Returns at once.
void show_text_list(std::span<const std::string_view> lines);
void show_text_list(const std::vector<std::string>& lines);

// One-line text prompt. Enter or Escape end it and are returned; Backspace
// removes the last character; characters 32..126 are appended while fewer than
// max_length are held; everything else is ignored. `buffer` is emptied first and
// holds the typed text at the end, also after Escape. If input is closed while
// the prompt waits, the buffer is emptied and Escape returned.
KeyCode prompt_string(std::string_view prompt, std::string& buffer, int max_length);

// All 256 palette colours as a 16 x 16 grid of 10 x 9 swatches from (0, 0)
// (each row overlaps the next by one line): colour 16 row + column at
// (10 column, 8 row)-(10 column + 9, 8 row + 8). Sets background_restore_needed.
void show_palette_chart();

// ---- Menus ----------------------------------------------------------------------------

// Shows the items as a list and reads one key; returns its letter (key_letter),
// 0 for a key without a character. Menus whose keys are not the items' first
// letters act on this.
char read_menu_key(std::span<const std::string_view> items);
// The menu convention: the item whose name begins with the key's letter
// (compared without regard to case) is chosen. Returns its index, or -1 when
// the key chooses nothing (the menu closes without action).
int choose_menu_item(std::span<const std::string_view> items);
// The index of the first item beginning with `letter` (either case), or -1.
int menu_item_for_letter(std::span<const std::string_view> items, char letter);

// ---- Pointer cursor ----------------------------------------------------------------------

// If the depth is >= 0 the cursor is erased from its page; the depth goes down
// by one. Returns the cursor page (to be handed back to show_pointer_cursor).
int hide_pointer_cursor();
// The depth goes up by one; when it is now exactly 0 the page is selected for
// drawing, becomes the cursor page and the cursor is drawn at its position.
void show_pointer_cursor(int page);
// Stores the position; when the depth is 0 the cursor is redrawn there.
void move_pointer_cursor(int x, int y);

struct PointerCursorState {
    int16_t x = 160, y = 100;  // screen pixels
    int16_t depth = -1;        // drawn exactly when 0
    int16_t page = 0;          // page the cursor is drawn on
};
const PointerCursorState& pointer_cursor();

// ---- Wiring --------------------------------------------------------------------------------

// Hands the cursor hide/show to the frame composer and the message and key
// primitives to the task functions (clickfn). Start-up calls it once.
void install_menu_hooks();

// Restores the initial state of this module (tests).
void reset_menus();

}  // namespace kelvara
