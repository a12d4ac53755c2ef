// The Power Glove as the printer port sees it: an emulated glove attached to
// the I/O port bus (by default the printer ports 0x378 to 0x37A), which does
// what the glove's own electronics do with the two lines it is given and the
// one it drives:
//
//   - clock and latch come in on bits of the printer data port (default: bit 0
//     the clock, resting high; bit 1 the latch, resting low);
//   - data goes out on a bit of the printer status port (default bit 4, a set
//     bit meaning 1).
//
// Protocol, from the glove's side. At every falling edge of the clock the
// glove samples the latch line as one command bit; when the last 56 bits are
// the high-resolution mode command (0x05 0xC1 0x08 0x00 0x02 0xFF 0x01, most
// significant bit first) the glove enters high-resolution mode. In that mode a
// rising edge of the latch (with the clock high) loads the next byte of its
// stream into the shift register, whose top bit is on the data line at once;
// every rising edge of the clock shifts the next bit onto it. The stream is a
// header 0xA0 followed by the eight packet bytes (x, y, z, roll, fingers, keys,
// and two bytes of 0), over and over; the packet is taken from the hand state
// when its header is loaded, so one packet always belongs together. Before the
// mode command, and while unplugged, the glove drives nothing: the data line
// reads 0. Unplugging loses the mode (the glove has no power).
//
// The hand state comes from a source above: a script's `glove` lines, or the
// virtual glove of the window (the host mouse and a few keys, see
// docs/glove.md). The port handlers run in the timer interrupt (the glove
// sampler); everything that changes the glove's state from the main program
// does so with interrupts disabled. This module knows nothing of the program's
// sampler, filters or gestures.
#pragma once

#include <cstdint>

namespace kelvara {

// How the glove's three lines are wired to the printer ports: which bit of
// which port, and which level of each output bit counts as "high".
struct GloveWiring {
    std::uint16_t output_port = 0x378;  // clock and latch
    std::uint16_t input_port = 0x379;   // data
    std::uint8_t clock_bit = 0x01;
    std::uint8_t clock_high = 0x01;     // the clock bit's value when the clock is high
    std::uint8_t latch_bit = 0x02;
    std::uint8_t latch_high = 0x02;     // the latch bit's value when the latch is high
    std::uint8_t data_bit = 0x10;       // set while the glove sends a 1
};

// The wiring that the program's port settings describe: the clock is the bit
// in which clock_high and clock_low differ, the latch the bit in which
// clock_high_latch and clock_high differ.
GloveWiring glove_wiring_from_patterns(std::uint16_t input_port, std::uint16_t output_port, std::uint8_t clock_low,
                                       std::uint8_t clock_high, std::uint8_t clock_high_latch,
                                       std::uint8_t input_mask);

// What the glove measures of the hand.
struct GloveHand {
    std::int8_t x = 0, y = 0, z = 0;  // position, signed counts
    std::uint8_t roll = 0;            // wrist roll in steps of 30 degrees, 0 to 11
    std::uint8_t fingers = 0;         // thumb bits 7-6, index 5-4, middle 3-2, ring 1-0; 0 straight .. 3 bent
    std::uint8_t keys = 0xFF;         // code of the glove's keys; 0xFF: none pressed
};

// Attaches the glove to the bus at the wiring's ports (replacing what was
// attached there); the glove starts unplugged. Detach takes it off the bus.
void attach_emulated_glove(const GloveWiring& wiring);
void detach_emulated_glove();
bool emulated_glove_attached();

// Plugged in and powered. Unplugging ends high-resolution mode.
void set_glove_plugged(bool plugged);
bool glove_plugged();

void set_glove_hand(const GloveHand& hand);
GloveHand glove_hand();

// Read-outs for tests: whether the mode command has been received since the
// glove was plugged in, how often it was received, and the packet headers sent.
bool glove_in_hires_mode();
std::uint32_t glove_mode_commands_received();
std::uint32_t glove_headers_sent();

// ---- The virtual glove: the window's mouse and keys as a hand -----------------------------

// While active (the window sets it when the glove is used and nothing else
// drives it), the host mouse moves the hand instead of the program's mouse.
void set_virtual_glove(bool active);
bool virtual_glove_active();

// The host pointer at screen pixel (x, y) of a screen width x height: x and y
// of the hand, from -127 at the left and bottom edges to 127 at the right and top.
void virtual_glove_move(int x, int y, int width, int height);
// Host mouse buttons (bit 0 left, bit 1 right, bit 2 middle) make the gestures:
// left a fist, right a pinch, middle a point; none a flat hand. Several at once:
// the first of left, right, middle.
void virtual_glove_buttons(unsigned buttons);
// Wheel notches away from the user move the hand away (z grows), 8 counts each.
void virtual_glove_wheel(int notches);

// Keys of the virtual glove (none of them is a keyboard command).
enum class VirtualGloveKey { ROLL_LEFT, ROLL_RIGHT, CENTRE, CENTRE_KEY_DOWN, CENTRE_KEY_UP, TOGGLE };
// ROLL_LEFT / ROLL_RIGHT turn the wrist one step; CENTRE puts the hand back at
// (0, 0, 0) with no roll; CENTRE_KEY_DOWN / UP hold the glove's keys byte at 0
// while the key is held; TOGGLE hands the host mouse back to the program's
// mouse and again to the glove (virtual_glove_has_mouse).
void virtual_glove_key(VirtualGloveKey key);
// True while the host mouse drives the virtual glove (active and not toggled away).
bool virtual_glove_has_mouse();

// The gesture byte that host mouse buttons make.
std::uint8_t virtual_glove_fingers(unsigned buttons);

// Off the bus, unplugged, hand at rest, the virtual glove off (tests).
void reset_glove_port();

}  // namespace kelvara
