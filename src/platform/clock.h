// The PC's timer hardware as the program sees it: channel 0 of the programmable
// interval timer (ports 0x40 and 0x43), the timer interrupt line with its two
// vectors (8, the timer interrupt, and 0x80, where the program keeps the handler
// it replaced), the processor's interrupt flag, and the time base on which the
// emulated vertical retrace is laid.
//
// Two ways of running:
//  - REAL_TIME: time is the steady clock; a thread of its own raises the timer
//    interrupt whenever channel 0 expires and runs the vector 8 handler there.
//  - VIRTUAL: time stands still until the main program advances it
//    (advance_virtual_clock, advance_virtual_ticks, clock_wait_until,
//    clock_idle); every interrupt that falls due on the way runs on the caller's
//    thread. Runs are then exactly repeatable.
//
// "Interrupts disabled" is one recursive lock: the interrupt handler always runs
// holding it, and the main program takes it (disable_interrupts or an
// InterruptsOff scope) exactly where the hardware's interrupts would be off. An
// interrupt that falls due while the lock is held is delivered once when it is
// released, as the interrupt controller would hold it pending.
//
// Time is counted in timer input clocks of 1193182 per second, the PC's own
// crystal, so the counts that the program measures are those of the PC. This
// module knows nothing of what the handlers do.
#pragma once

#include <cstdint>

namespace kelvara {

// Timer input clocks per second.
constexpr std::uint32_t PIT_INPUT_HZ = 1193182;

using InterruptHandler = void (*)();

enum class ClockMode { REAL_TIME, VIRTUAL };

// Chooses how time runs; call before the timer is started. Switching stops the
// interrupt thread and restarts time at 0 (channel 0 keeps its programming).
void set_clock_mode(ClockMode mode);
ClockMode clock_mode();

// ---- Interrupt flag ------------------------------------------------------------

// cli / sti. They nest: interrupts are enabled again when every disable has been
// matched. The handler runs with interrupts disabled.
void disable_interrupts();
void enable_interrupts();
// True while the calling thread holds interrupts disabled (the handler included).
bool interrupts_disabled_here();

class InterruptsOff {
public:
    InterruptsOff() { disable_interrupts(); }
    ~InterruptsOff() { enable_interrupts(); }
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;
};

// A copy of a value shared with the interrupt, taken with interrupts disabled so
// that all of it belongs together.
template <typename T>
T read_with_interrupts_off(const T& value) {
    InterruptsOff off;
    return value;
}

// ---- Interrupt vectors -----------------------------------------------------------

constexpr int TIMER_VECTOR = 8;
constexpr int CHAIN_VECTOR = 0x80;

// Vector 8 starts with the BIOS timer handler (bios_timer_handler), vector 0x80
// with null. Other vector numbers read null and ignore writes.
InterruptHandler get_interrupt_vector(int vector);
void set_interrupt_vector(int vector, InterruptHandler handler);
// Software interrupt: calls the handler in the vector, if any.
void call_interrupt(int vector);

// The BIOS timer handler: counts the BIOS clock (18.2 ticks per second at the
// standard rate).
void bios_timer_handler();
std::uint32_t bios_tick_count();

// End of interrupt to the interrupt controller (0x20 to port 0x20); counted so
// that tests can see that every handled interrupt acknowledged itself.
void pic_end_of_interrupt();
std::uint32_t pic_end_of_interrupt_count();

// ---- Timer channel 0 -------------------------------------------------------------

// Port 0x43: the command byte. Of channel 0's commands: 0x00 latches the count;
// 0x3x (low byte then high byte, mode in bits 1-3) stops the channel until both
// bytes of a new count have been written to port 0x40. Commands for the other
// channels are ignored.
void pit_write_command(std::uint8_t command);
// Port 0x40, write: the next byte of the count (low, then high). A count of 0
// means 65536. Counting starts afresh when the high byte arrives.
void pit_write_data(std::uint8_t value);
// Port 0x40, read: the latched count (or the running count when none is latched),
// low byte then high byte.
std::uint8_t pit_read_data();
// The count now loaded into channel 0 (1 .. 65536), and its mode.
std::uint32_t pit_reload();
int pit_mode();

// ---- Time ------------------------------------------------------------------------

// Timer input clocks since time started.
std::uint64_t clock_now();
// Waits until clock_now() >= t. REAL_TIME: sleeps. VIRTUAL: advances time, running
// the interrupts that fall due on the way (or leaving one pending when interrupts
// are disabled here).
void clock_wait_until(std::uint64_t t);
// One turn of a waiting loop. VIRTUAL: advances time to the next expiry of
// channel 0. REAL_TIME: sleeps about a millisecond.
void clock_idle();
// VIRTUAL only (ignored otherwise): advances time by that many clocks, or until
// that many timer interrupts have been raised.
void advance_virtual_clock(std::uint64_t clocks);
void advance_virtual_ticks(std::uint32_t interrupts);
// Timer interrupts raised since time started.
std::uint64_t clock_interrupts_raised();

// Start of the first vertical retrace after t for a display refreshing
// `fields_per_second` times a second: retraces lie at floor(k x 1193182 / rate).
std::uint64_t next_retrace_after(std::uint64_t t, std::uint32_t fields_per_second);
// Waits for the next retrace to begin (the emulated `wait_vsync`).
void wait_for_retrace(std::uint32_t fields_per_second);

// Stops the interrupt thread, restores vector 8 to the BIOS handler, vector 0x80
// to null, channel 0 to the standard count 65536, the mode chosen to REAL_TIME and
// time to 0 (tests).
void reset_clock();

}  // namespace kelvara
