// The program's timer interrupt: channel 0 of the interval timer run faster
// than the standard 18.2 Hz, a 32-bit tick count that is the program's clock,
// a sample routine (the glove sampler) and a field routine (the shutter-glasses
// switcher) called on every interrupt, the lock of the interrupt rate to the
// display's vertical retrace, and the chain to the handler that was there before.
//
// The hardware is that of src/platform/clock.h: the handler runs on the clock's
// interrupt thread or, with the virtual clock, inside the main program's calls
// that advance time. Data shared with the handler is touched by the main
// program only with interrupts disabled (InterruptsOff). From the handler only
// the driver operations wait_vsync, set_show_page and select_stereo_output may
// be called. This module must not touch the switcher's state (it only calls the
// field routine it is given).
#pragma once

#include <atomic>
#include <cstdint>

namespace kelvara {

// A field routine gets the phase: n - 1, n - 2, ..., 0 over the n interrupts of a
// field, 0 being the last one before the retrace.
using FieldRoutine = void (*)(std::int16_t phase);
using SampleRoutine = void (*)();
using ExitRoutine = void (*)();

// The divisor every caller passes: 1190000 / 6500 = 183 ticks per second.
constexpr std::uint16_t TIMER_PLAIN_RATE = 6500;

// Exit routines are registered with the shell through this hook (the shell
// sets it to its register_exit_routine before the timer or the switcher start;
// a routine registered while it is null is not registered anywhere, so the
// shell must then call stop_timer itself). Used by the timer and the switcher.
void set_exit_routine_hook(void (*hook)(ExitRoutine routine));
void register_device_exit_routine(ExitRoutine routine);

// Incremented by every interrupt; the joystick read clears it and tests it.
extern std::atomic<std::int16_t> timer_interrupt_count;

// Stores both routines (either may be null). Without a field routine the divisor
// is `rate`; with one, the field is measured (measure_field_period) and
// n = b / rate interrupts per field (1 .. 20) with divisor b / n. Then install_timer.
void start_timer(FieldRoutine field_routine, SampleRoutine sample_routine, std::uint16_t rate);
// start_timer(null, null, 6500).
void start_plain_timer();

// Registers stop_timer as an exit routine and as the handler of the abort, the
// floating-point-fault and the keyboard-interrupt signals; sets the divisor, the
// tick rate 1190000 / divisor, the chain accumulator 0, the re-synchronisation
// countdown 5 and the tick count 0; then, unless vector 0x80 is already non-zero
// (the handler counts as installed and channel 0 keeps its programming), saves
// vector 8 into vector 0x80, installs timer_interrupt and programs channel 0.
// A divisor of 0 is the timer's 65536.
void install_timer(std::uint16_t divisor);

// Programs channel 0 again with the divisor in force (rate generator), for a
// caller that changed the channel's programming while the handler stayed
// installed. Nothing when the handler is not installed.
void reprogram_timer_rate();

// Restores the saved vector 8 and the standard rate, clears vector 0x80 and sets
// the three signals back to their default handling. Harmless to run again, and
// harmless when the timer was never installed.
void stop_timer();

// The tick count (interrupts since the last install), read with interrupts
// disabled; and 1190000 / divisor.
std::uint32_t timer_ticks();
std::uint16_t ticks_per_second();

// One display field in timer input clocks, less 100, measured over two fields
// between vertical retraces with channel 0 counting down from 65536.
std::uint16_t measure_field_period();

// The handler installed in vector 8.
void timer_interrupt();

// Read-outs for the start-up and for tests.
std::uint16_t timer_divisor();
std::int16_t interrupts_per_field();
bool timer_installed();  // vector 0x80 holds a saved handler

// Back to the initial state: stops the timer if it is installed, clears the
// routines and counters, sets the three signals back to their defaults (tests).
void reset_timer();

}  // namespace kelvara
