// The Power Glove on a printer port, and the built-in "pglove" pointer driver
// that reads it.
//
// The glove has two input lines (clock and latch, on bits of the printer data
// port) and one output line (on a bit of the printer status port); the program
// toggles and samples them through the I/O port bus, with busy-wait delays
// counted in reads of the timer's counter port 0x40. The delays are calibrated
// once against the timer: the nominal values hold on a machine on which 10000
// reads take 11900 counts of channel 0 in its square-wave mode.
//
// Start: the glove is put into its high-resolution mode by a command clocked
// out on the latch line. Sampling: the glove sampler is the timer's sample
// routine, so it runs at every timer tick, in the interrupt: after a mode
// command it skips 10 ticks, then polls one byte per tick until a packet
// header (0xA0) comes, and reads the whole packet within that tick; after more
// than 200 polled ticks without a header it sends the mode command again.
// Every packet is filtered (spike filter on x, y and the roll; dead band on x,
// y and z) and its fingers byte decoded into a gesture by one table look-up.
//
// Gestures: eleven rules of finger-bend ranges; where rules overlap the
// lower-numbered one wins; several rules report another rule's gesture, so the
// gestures seen are FLAT, MIDDLE_IN, RING_IN, PINCH, FIST, POINT, BADFINGER and
// GESTURE_NONE. The driver reports a gesture only once it has been held for
// more than 8 further packets (the tenth packet that carries it).
//
// Concurrency: the sampler, the filters, the decoder and a repeated mode
// command run inside the timer interrupt. The main program takes packets only
// through glove_take_sample and glove_state, and reads the gesture and its hold
// count through their read-outs, all with interrupts disabled. Port writes
// change only the glove's bits of the shared port image, with interrupts
// disabled, so a stereo switcher on the same port keeps its bits.
//
// This module must not draw or read the keyboard itself: the glove start's
// message, key wait and redraw are upward calls through GloveHooks.
#pragma once

#include <cstdint>

#include "kelvara/pointer_driver.h"

namespace kelvara {

// ---- Settings -----------------------------------------------------------------------------

// The `pgloveport` statement's eight values, in its order.
struct GlovePortSettings {
    std::uint16_t input_port = 0x379;    // read for the data line (printer status port)
    std::uint16_t output_port = 0x378;   // written for clock and latch (printer data port)
    std::uint8_t output_mask = 0x03;     // the bits of the output port the glove owns
    std::uint8_t clock_low = 0x00;       // clock low, latch low
    std::uint8_t clock_low_latch = 0x02; // clock low, latch high
    std::uint8_t clock_high = 0x01;      // clock high, latch low: the resting state
    std::uint8_t clock_high_latch = 0x03;
    std::uint8_t input_mask = 0x10;      // the data bit; set reads as 1
};
void set_glove_port_settings(const GlovePortSettings& settings);
GlovePortSettings glove_port_settings();

// The `pglovetime` statement's two values: bit delay and byte delay (nominal, before calibration).
void set_glove_timing(std::uint16_t bit_delay, std::uint16_t byte_delay);

// The five delays, in reads of port 0x40.
struct GloveDelays {
    std::uint16_t bit = 12;           // after every write to the output port
    std::uint16_t byte = 140;         // after every byte read or sent, and after a header
    std::uint16_t reset = 7212;       // after the reset pulses of the mode command
    std::uint16_t latch = 2260;       // between raising the latch and the first command bit
    std::uint16_t command_end = 892;  // after the last command byte
};
// The delays in use (calibrated once glove_setup has run).
GloveDelays glove_delays();

// ---- Packets ------------------------------------------------------------------------------

#pragma pack(push, 1)
// What glove_take_sample fills: the eight bytes after a header, filtered, and
// the number of packets received since the previous take.
struct GloveSample {
    std::int8_t x = 0, y = 0, z = 0;  // hand position
    std::int8_t roll = 0;             // wrist roll in steps of 30 degrees, 0 to 11
    std::uint8_t fingers = 0;         // thumb bits 7-6, index 5-4, middle 3-2, ring 1-0; 0 straight .. 3 bent
    std::uint8_t keys = 0;            // code of the glove's keys
    std::uint8_t unused[2] = {0, 0};  // received and kept
    std::uint8_t spare = 0;
    std::uint16_t count = 0;          // packets since the previous glove_take_sample
};
#pragma pack(pop)
static_assert(sizeof(GloveSample) == 11, "a glove sample is 11 bytes");

// Gesture numbers (the reading's gesture field).
constexpr std::uint8_t GESTURE_FLAT = 0;
constexpr std::uint8_t GESTURE_THUMB_IN = 1;
constexpr std::uint8_t GESTURE_INDEX_IN = 2;
constexpr std::uint8_t GESTURE_MIDDLE_IN = 3;
constexpr std::uint8_t GESTURE_RING_IN = 4;
constexpr std::uint8_t GESTURE_PINCH = 5;
constexpr std::uint8_t GESTURE_FIST = 6;
constexpr std::uint8_t GESTURE_THUMB_OUT = 7;
constexpr std::uint8_t GESTURE_POINT = 8;
constexpr std::uint8_t GESTURE_BADFINGER = 9;
constexpr std::uint8_t GESTURE_RING_OUT = 10;
constexpr std::uint8_t GESTURE_NONE = 11;

// ---- Port primitives ----------------------------------------------------------------------

// Reads port 0x40 n times.
void port_delay(std::uint16_t n);
// The glove's bits of `pattern` into the port image, the image to the output
// port (interrupts disabled meanwhile), then the bit delay.
void glove_write(std::uint8_t pattern);
// A latch pulse, then eight bits from the data line, most significant first,
// with a clock pulse after each of the first seven.
std::uint8_t glove_read_byte();
// Counts of timer channel 0 that n reads of port 0x40 take (16-bit difference).
std::uint16_t measure_port_reads(std::uint16_t n);
// Scales the five delays by 11900 / measure_port_reads(10000), each kept within 1 .. 60000.
void calibrate_glove_delays();
// The last byte written to the glove's output port.
std::uint8_t glove_port_image();

// ---- The glove ----------------------------------------------------------------------------

// The high-resolution mode command; the sampler then skips 10 ticks.
void glove_hires_init();
// The 256-entry table of the rule each fingers value matches (11: none).
void build_gesture_table();
// The rule the table gives for a fingers value, and the gesture that rule reports.
std::uint8_t gesture_rule(std::uint8_t fingers);
std::uint8_t reported_gesture(std::uint8_t fingers);

// Timer channel 0 to the standard square wave, the deglitch flag, the
// calibration, the mode command, the gesture table; no packets counted yet.
// Shares the glove's port image with a stereo switcher on the same port.
void glove_setup(std::int16_t deglitch);

// Upward calls of the glove start, set by the program's top (null: skipped).
struct GloveHooks {
    void (*show_message)(const char* text) = nullptr;
    void (*pause_milliseconds)(int ms) = nullptr;
    bool (*key_waiting)() = nullptr;   // a key is in the buffer
    void (*read_key)() = nullptr;      // takes it
    // One pass of input while the start waits for the first packet; false when
    // no input can come any more (a used-up script, a run without any input).
    bool (*input_pass)() = nullptr;
    void (*redraw)() = nullptr;
};
void set_glove_hooks(const GloveHooks& hooks);

// The built-in glove driver's initialisation: glove_setup(1); the timer with
// the glove sampler (and the switcher's field routine for field-switched
// stereo, switcher_exit then registered for exit); "Waiting for glove..." and
// a wait of one second; then until a packet has arrived: a key ends the wait
// (it is consumed) and the result is -3. Otherwise a redraw, the first sample
// is taken and dropped, and the result is 0.
int start_glove();

// The timer's sample routine (runs in the interrupt).
void glove_sample_tick();

// Steps of the sampler, on the packet being received (interrupt context, or a test).
void read_glove_packet();
void spike_filter(GloveSample& packet);
void deadband_filter(GloveSample& packet);
void decode_gesture(std::uint8_t fingers);

// Copies the sample (its count included) and clears the count; returns the count copied.
std::uint16_t glove_take_sample(GloveSample* sample);
// 0: no packet since the last take; 1: the latest tick brought one; 2: an older tick did.
int glove_state();

// The reported gesture of the latest packet, and the packets since it last changed.
std::uint8_t current_gesture();
std::uint32_t gesture_hold_count();

// Sampler read-outs for tests and the log.
struct GloveSamplerState {
    std::int16_t deglitch = 0;
    std::uint16_t settle_count = 0;
    std::uint16_t ticks_since_packet = 10;
    std::uint16_t missed_ticks = 0;
    std::uint16_t new_packet_count = 0;
    std::uint32_t mode_commands = 0;  // mode commands sent since reset
    std::uint32_t packets = 0;        // packets received since reset
};
GloveSamplerState glove_sampler_state();

// ---- The "pglove" pointer driver ----------------------------------------------------------

// init: start_glove (the device opens whatever it returns). read, mode 4: null
// without a new packet; else the sample's x, y, z, the roll x 65536 as ry, its
// keys, ten flex values from the fingers byte and the gesture once held.
// Mode 2: the current sample as a screen position (x from -127 .. 127 onto
// 0 .. maximum, y upwards), button 1 while the reported gesture is a fist.
// Reset, control, quit: nothing.
PointerDriverEntry glove_driver_entry();

// Settings, tables, sampler and filter state back to the start; unshares the
// port image (tests).
void reset_glove();

}  // namespace kelvara
