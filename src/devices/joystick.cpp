#include "devices/joystick.h"

#include "devices/timer.h"
#include "platform/clock.h"
#include "platform/ports.h"

namespace kelvara {

namespace {

Joystick g_joystick;

// A delay loop calibrated by the bus: reads of the port, 0.595 timer clocks
// each, for at least `clocks`. It works with interrupts off, and it lasts on
// the bus's time, which is the time the port's one-shots run on.
void delay_clocks(std::uint32_t clocks) {
    const std::uint64_t reads = (std::uint64_t{clocks} * 1000 + PORT_CYCLE_CLOCKS_X1000 - 1) / PORT_CYCLE_CLOCKS_X1000;
    for (std::uint64_t i = 0; i < reads; ++i) port_in(GAME_PORT);
}

// The chosen stick's bits in the first stick's places: the second stick's are
// shifted right by 2.
std::uint8_t read_stick(int shift) { return static_cast<std::uint8_t>(port_in(GAME_PORT) >> shift); }

struct Counts {
    int x = 0, y = 0;
    bool x_stuck = false, y_stuck = false;  // still running at the count bound
};

// One measurement: start the one-shots, take the buttons from the first read,
// then count reads while either axis runs. Each count is the index of the last
// read in which that axis's bit was still 1.
Counts measure(Joystick& joystick, int shift) {
    port_out(GAME_PORT, 0xFF);
    std::uint8_t v = read_stick(shift);
    joystick.buttons = static_cast<std::uint16_t>((~static_cast<unsigned>(v) >> 4) & 0x0F);
    Counts counts;
    int i = 0;
    for (; (v & 3) != 0 && i < JOYSTICK_COUNT_LIMIT; ++i) {
        if (v & 1) counts.x = i;
        if (v & 2) counts.y = i;
        v = read_stick(shift);
    }
    counts.x_stuck = (v & 1) != 0;
    counts.y_stuck = (v & 2) != 0;
    return counts;
}

// count - centre, scaled to (scale x value) / range in 32-bit signed arithmetic.
// A range of 0 (a centre count of 0) gives no span to scale by: the axis reads 0.
std::int16_t axis_value(int count, std::uint16_t centre, std::uint16_t range, std::int32_t scale) {
    const std::int16_t value = static_cast<std::int16_t>(count - centre);
    if (scale == 0) return value;
    if (range == 0) return 0;
    return static_cast<std::int16_t>((scale * std::int32_t{value}) / std::int32_t{range});
}

}  // namespace

Joystick& main_joystick() { return g_joystick; }

std::uint16_t joystick_probe() {
    std::uint8_t a = 0, b = 0;
    {
        InterruptsOff off;
        port_out(GAME_PORT, 0xFF);
        for (int i = 0; i < 3; ++i) a = port_in(GAME_PORT);
        delay_clocks(JOYSTICK_PROBE_CLOCKS);
        b = port_in(GAME_PORT);
    }
    const std::uint8_t c = a ^ b;
    std::uint16_t flags = 0;
    if (c & 0x03) flags |= 1;
    if (c & 0x0C) flags |= 2;
    return flags;
}

void joystick_init(Joystick& joystick, std::int16_t which) {
    joystick.centre_x = joystick.centre_y = 0;
    joystick.which = which;
    joystick.scale = 0;
    joystick_read(joystick);
    joystick.centre_x = static_cast<std::uint16_t>(joystick.x);
    joystick.centre_y = static_cast<std::uint16_t>(joystick.y);
    joystick.range_x = static_cast<std::uint16_t>(2 * joystick.centre_x);
    joystick.range_y = static_cast<std::uint16_t>(2 * joystick.centre_y);
}

void joystick_set_scale(Joystick& joystick, std::int16_t scale) { joystick.scale = scale; }

int joystick_read(Joystick& joystick) {
    if (joystick.which == -1) return 0;
    const int shift = joystick.which == 1 ? 2 : 0;
    timer_interrupt_count.store(0);
    Counts counts;
    for (int measurement = 1;; ++measurement) {
        // After a disturbed measurement its one-shots may still run: let them end.
        if (timer_interrupt_count.load() != 0) delay_clocks(JOYSTICK_SETTLE_CLOCKS);
        timer_interrupt_count.store(0);
        counts = measure(joystick, shift);
        // A timer interrupt stretched the loop: the counts are too high.
        if (timer_interrupt_count.load() == 0 || measurement == JOYSTICK_MEASUREMENTS) break;
    }
    const int x_count = counts.x_stuck ? joystick.centre_x : counts.x;
    const int y_count = counts.y_stuck ? joystick.centre_y : counts.y;
    joystick.x = axis_value(x_count, joystick.centre_x, joystick.range_x, joystick.scale);
    joystick.y = axis_value(y_count, joystick.centre_y, joystick.range_y, joystick.scale);
    return 1;
}

void joystick_quit(Joystick&) {}

void reset_joystick() { g_joystick = Joystick{}; }

}  // namespace kelvara
