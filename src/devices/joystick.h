// The analogue joystick on the PC game port (I/O port 0x201). The port gives no
// numbers: a write starts one one-shot per axis, whose bit stays 1 for a time
// that grows with the stick's position. The position is measured by counting
// port reads in a tight loop; the counts taken at start-up are the rest
// position, and later counts are scaled into a small signed range.
//
// Port bits (a read of 0x201): 0 first stick x, 1 first stick y, 2 second stick
// x, 3 second stick y (1 while the one-shot runs); 4 and 5 the first stick's
// buttons 1 and 2, 6 and 7 the second stick's (0 while pressed).
//
// Measurements run on the main program's thread with interrupts enabled; the
// timer interrupt (devices/timer.h) counts itself in timer_interrupt_count, and
// a measurement it stretched is taken again. This module reaches the hardware
// only through the port bus (platform/ports.h); it knows nothing of what stands
// behind the port, and nothing of what the camera does with a reading.
#pragma once

#include <cstdint>

namespace kelvara {

constexpr std::uint16_t GAME_PORT = 0x201;

// The count loop stops after this many reads even when an axis bit never
// returns to 0 (a stick unplugged while measured): 2048 reads at the PC's bus
// speed are about 2.4 milliseconds, twice the longest pulse of a real stick.
// An axis still running at the bound carries no position: it reads its centre.
constexpr int JOYSTICK_COUNT_LIMIT = 2048;
// A read measures at most this many times; a timer interrupt during the last
// measurement no longer repeats it (a fast timer cannot keep the read forever).
constexpr int JOYSTICK_MEASUREMENTS = 4;
// Before a measurement that follows a disturbed one, the one-shots are left to
// run out for the time of 1000 loop turns, 1000 bus cycles (1190 timer clocks).
// Both waits are delay loops of port reads, so they last on the bus's time.
constexpr std::uint32_t JOYSTICK_SETTLE_CLOCKS = 1190;
// The probe's wait between its two looks at the port: 2 milliseconds (2006 reads).
constexpr std::uint32_t JOYSTICK_PROBE_CLOCKS = 2386;

struct Joystick {
    std::int16_t x = 0, y = 0;          // latest position, relative to the centre, scaled
    std::uint16_t buttons = 0;          // 4 bits, 1 = pressed: bit 0 button 1, bit 1 button 2,
                                        // bits 2 and 3 the port's next two button lines
    std::uint16_t centre_x = 0, centre_y = 0;  // raw counts at the rest position
    std::uint16_t range_x = 0, range_y = 0;    // twice the centre counts
    std::int32_t scale = 0;             // output for a full half-span; 0: raw counts
    std::int16_t which = 0;             // 0 first stick, 1 second, -1 none (reads return 0)
};

// The program's one joystick record (zero at start).
Joystick& main_joystick();

// Which sticks answer: bit 0 the first, bit 1 the second. Writes the port, looks
// at it three reads later and again 2 milliseconds later with interrupts off: an
// axis bit falls from 1 to 0 in that time only when a stick's potentiometer is
// connected.
std::uint16_t joystick_probe();

// Takes the chosen stick's present position as its rest position: the centre
// counts are the raw counts read with no scale, the ranges twice them.
void joystick_init(Joystick& joystick, std::int16_t which);

// The scale, given as a 16-bit value and stored sign-extended.
void joystick_set_scale(Joystick& joystick, std::int16_t scale);

// One reading: buttons, then x = count - centre and y likewise, scaled as
// (scale x value) / range in 32-bit arithmetic when the scale is not 0. An axis
// whose range is 0 (its centre count was 0) reads 0 when scaled. Returns 1 after
// a reading, 0 when `which` is -1.
int joystick_read(Joystick& joystick);

// Shutting down: there is nothing to undo.
void joystick_quit(Joystick& joystick);

// The record back to zero (tests).
void reset_joystick();

}  // namespace kelvara
