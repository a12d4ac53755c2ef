// The vertical retrace of the emulated display: its field rate and the wait
// for the next field that the video drivers' wait_vsync performs.
//
// Fields lie on the time base of platform/clock.h: field k begins at
// floor(k x 1193182 / retrace_hz()) timer clocks. With the clock in real time
// the wait sleeps until then; with the virtual clock (deterministic runs and
// tests, set_clock_mode(ClockMode::VIRTUAL)) it returns at once, having
// advanced virtual time to the start of the field and run the timer
// interrupts that fell due on the way. Safe to call from any thread,
// including the timer interrupt. Knows nothing of pages or the window.
#pragma once

#include <cstdint>

namespace kelvara {

// Field rate of the 320 x 200 mode, fields per second.
constexpr int DEFAULT_RETRACE_HZ = 70;

int retrace_hz();
// Another field rate (clamped to 1..1000), e.g. to emulate a 60 Hz display.
void set_retrace_hz(int hz);

// Returns when the next field begins.
void wait_retrace();
// Fields begun since the clock's time started.
uint64_t retrace_count();

// Back to DEFAULT_RETRACE_HZ (tests).
void reset_retrace();

}  // namespace kelvara
