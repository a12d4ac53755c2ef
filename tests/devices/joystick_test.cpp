// The joystick on the game port: the probe, the rest position and the scaling
// of counts, the second stick's bits, the buttons, the measurement taken again
// when a timer interrupt stretched it, and the bounds that keep a stuck axis
// or a fast timer from holding the program. The port is a fake that counts
// exactly (tests/fake_game_port.h), or the emulated game port itself.
#include "devices/joystick.h"

#include <gtest/gtest.h>

#include "devices/timer.h"
#include "fake_game_port.h"
#include "platform/clock.h"
#include "platform/game_port.h"
#include "platform/ports.h"

namespace kelvara {
namespace {

using testing_support::FakeGamePort;
constexpr int NONE = FakeGamePort::NO_PULSE;
constexpr int STUCK = FakeGamePort::NEVER_ENDS;

class JoystickTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        reset_joystick();
        reset_game_port();
        reset_ports();
        reset_clock();
        timer_interrupt_count.store(0);
        set_clock_mode(ClockMode::VIRTUAL);
    }
    // The first stick taken at rest at counts of 200, with the scale 100.
    static Joystick& centred_at_200(FakeGamePort& port) {
        port.counts(200, 200, NONE, NONE);
        Joystick& j = main_joystick();
        joystick_init(j, 0);
        joystick_set_scale(j, 100);
        return j;
    }
};

TEST_F(JoystickTest, ProbeFindsTheSticksWhosePulsesEnd) {
    struct Case {
        bool first, second;
        std::uint16_t flags;
    };
    for (const Case& c : {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 2}, Case{true, true, 3}}) {
        reset();
        attach_game_port();
        game_port_connect(0, c.first);
        game_port_connect(1, c.second);
        game_port_set_position(0, 32767, -32768);  // the ends: the shortest and the longest pulse
        game_port_set_position(1, -32768, 32767);
        EXPECT_EQ(joystick_probe(), c.flags) << c.first << c.second;
    }
}

TEST_F(JoystickTest, ProbeWithNoStickReportsNothingAndOnlyLooksAtThePort) {
    // Nothing at all on the port: every bit reads 1 and stays so.
    EXPECT_EQ(joystick_probe(), 0);
    // The game port with no stick: one write, then reads only (three, the
    // delay loop's, the last), for time enough for a connected stick's pulse
    // to have ended.
    FakeGamePort port;
    port.counts(STUCK, STUCK, STUCK, STUCK);
    const std::uint64_t start = clock_now();
    EXPECT_EQ(joystick_probe(), 0);
    EXPECT_EQ(port.writes, 1);
    const long delay_reads = (JOYSTICK_PROBE_CLOCKS * 1000 + PORT_CYCLE_CLOCKS_X1000 - 1) / PORT_CYCLE_CLOCKS_X1000;
    EXPECT_EQ(port.reads, 3 + delay_reads + 1);
    EXPECT_GE(clock_now() - start, JOYSTICK_PROBE_CLOCKS);
    EXPECT_EQ(port_last_written(GAME_PORT), 0xFF);
}

TEST_F(JoystickTest, ProbeCountsOnlyAxesThatFellWithinTheWait) {
    FakeGamePort port;
    // The fake's pulses end by reads: a count of 2 is still running at the
    // probe's third read and has ended by its last.
    // Only the second stick's y falls; its x and the first stick never end.
    port.counts(STUCK, STUCK, STUCK, 2);
    EXPECT_EQ(joystick_probe(), 2);
    port.counts(NONE, 2, STUCK, STUCK);  // first stick's x had no pulse: its y decides
    EXPECT_EQ(joystick_probe(), 1);
    port.counts(NONE, NONE, NONE, NONE);  // nothing ran at all: nothing changed
    EXPECT_EQ(joystick_probe(), 0);
}

TEST_F(JoystickTest, ACentreOf200ScalesToPlusMinus50) {
    FakeGamePort port;
    port.counts(200, 200, NONE, NONE);
    Joystick& j = main_joystick();
    joystick_init(j, 0);
    EXPECT_EQ(j.centre_x, 200);
    EXPECT_EQ(j.centre_y, 200);
    EXPECT_EQ(j.range_x, 400);
    EXPECT_EQ(j.range_y, 400);
    EXPECT_EQ(j.scale, 0);
    joystick_set_scale(j, 100);

    struct Case {
        int count;
        std::int16_t value;
    };
    // Past twice the centre nothing clamps it.
    const Case cases[] = {{0, -50}, {400, 50}, {200, 0}, {100, -25}, {300, 25}, {199, 0}, {600, 100}, {1000, 200}};
    for (const Case& c : cases) {
        port.counts(c.count, c.count, NONE, NONE);
        EXPECT_EQ(joystick_read(j), 1);
        EXPECT_EQ(j.x, c.value) << c.count;
        EXPECT_EQ(j.y, c.value) << c.count;
    }
}

TEST_F(JoystickTest, ScaleIsSignExtendedAndZeroGivesRawDifferences) {
    FakeGamePort port;
    port.counts(200, 100, NONE, NONE);
    Joystick& j = main_joystick();
    joystick_init(j, 0);
    port.counts(300, 50, NONE, NONE);
    joystick_read(j);  // no scale: the difference from the centre
    EXPECT_EQ(j.x, 100);
    EXPECT_EQ(j.y, -50);
    joystick_set_scale(j, static_cast<std::int16_t>(0xFFCE));  // -50
    EXPECT_EQ(j.scale, -50);
    joystick_read(j);
    EXPECT_EQ(j.x, -12);  // -50 x 100 / 400 = -12.5, cut toward zero
    EXPECT_EQ(j.y, 12);   // -50 x -50 / 200 = 12.5
}

TEST_F(JoystickTest, AnAxisCentredAtZeroReadsZero) {
    FakeGamePort port;
    port.counts(NONE, 150, NONE, NONE);  // x gives no pulse at start-up
    Joystick& j = main_joystick();
    joystick_init(j, 0);
    EXPECT_EQ(j.range_x, 0);
    joystick_set_scale(j, 100);
    for (int count : {0, 10, 500}) {
        port.counts(count, 300, NONE, NONE);
        joystick_read(j);
        EXPECT_EQ(j.x, 0) << count;  // no span to scale by
        EXPECT_EQ(j.y, 50);
    }
}

TEST_F(JoystickTest, ButtonsOfEitherStick) {
    FakeGamePort port;
    port.counts(10, 10, 10, 10);
    struct Case {
        std::uint8_t bits;   // upper four port bits as read (0 = pressed)
        std::int16_t which;
        std::uint16_t buttons;
    };
    const Case cases[] = {
        {0xF0, 0, 0x0}, {0xE0, 0, 0x1}, {0xD0, 0, 0x2}, {0xC0, 0, 0x3},
        {0x30, 0, 0xC}, {0x00, 0, 0xF},
        // The second stick's lines take bits 0 and 1; above them there is
        // nothing, which reads as pressed.
        {0xF0, 1, 0xC}, {0xB0, 1, 0xD}, {0x70, 1, 0xE}, {0x30, 1, 0xF}, {0xC0, 1, 0xC},
    };
    for (const Case& c : cases) {
        port.button_bits = c.bits;
        Joystick j;
        j.which = c.which;
        ASSERT_EQ(joystick_read(j), 1);
        EXPECT_EQ(j.buttons, c.buttons) << std::hex << int(c.bits) << " stick " << c.which;
    }
}

TEST_F(JoystickTest, TheSecondStickIsMeasuredOnItsOwnBits) {
    FakeGamePort port;
    port.counts(50, 60, 200, 300);
    Joystick& j = main_joystick();
    joystick_init(j, 1);
    EXPECT_EQ(j.which, 1);
    EXPECT_EQ(j.centre_x, 200);
    EXPECT_EQ(j.centre_y, 300);
    joystick_set_scale(j, 100);
    port.counts(STUCK, STUCK, 0, 600);  // the first stick's bits play no part
    joystick_read(j);
    EXPECT_EQ(j.x, -50);
    EXPECT_EQ(j.y, 50);
}

TEST_F(JoystickTest, NoStickChosenReadsNothing) {
    FakeGamePort port;
    Joystick j;
    j.which = -1;
    j.x = 7;
    EXPECT_EQ(joystick_read(j), 0);
    EXPECT_EQ(j.x, 7);
    EXPECT_EQ(port.writes, 0);
    EXPECT_EQ(port.reads, 0);
    joystick_quit(j);  // nothing to undo
}

TEST_F(JoystickTest, ATimerInterruptDuringTheCountRepeatsTheMeasurement) {
    FakeGamePort port;
    Joystick& j = centred_at_200(port);
    // The first measurement is stretched: an interrupt comes at its 100th read,
    // and the counts read then are too long.
    port.counts(380, 380, NONE, NONE);
    int measurements = 0;
    port.on_read = [&](long index) {
        if (index == 0) {
            ++measurements;
            if (measurements == 2) port.counts(300, 100, NONE, NONE);
        }
        if (measurements == 1 && index == 100) timer_interrupt_count.fetch_add(1);
    };
    const std::uint64_t start = clock_now();
    joystick_read(j);
    EXPECT_EQ(measurements, 2);
    EXPECT_EQ(port.writes, 2 + 1);  // the one of the start-up included
    EXPECT_EQ(j.x, 25);
    EXPECT_EQ(j.y, -25);
    // The disturbed measurement's one-shots were left to run out first.
    EXPECT_GE(clock_now() - start, JOYSTICK_SETTLE_CLOCKS);
    EXPECT_EQ(timer_interrupt_count.load(), 0);
}

TEST_F(JoystickTest, AnInterruptInEveryMeasurementEndsAfterTheLastTry) {
    FakeGamePort port;
    Joystick& j = centred_at_200(port);
    port.counts(300, 300, NONE, NONE);
    port.on_read = [&](long index) {
        if (index == 10) timer_interrupt_count.fetch_add(1);
    };
    const int writes = port.writes;
    EXPECT_EQ(joystick_read(j), 1);
    EXPECT_EQ(port.writes - writes, JOYSTICK_MEASUREMENTS);
    EXPECT_EQ(j.x, 25);  // the last measurement stands
}

TEST_F(JoystickTest, AnAxisThatNeverEndsIsCountedOnlyToTheBound) {
    FakeGamePort port;
    Joystick& j = centred_at_200(port);
    port.counts(STUCK, 300, NONE, NONE);
    const long reads = port.reads;
    EXPECT_EQ(joystick_read(j), 1);
    EXPECT_EQ(port.reads - reads, JOYSTICK_COUNT_LIMIT + 1);  // the first read, then one per count
    EXPECT_EQ(j.x, 0);   // carries no position: read at its centre
    EXPECT_EQ(j.y, 25);  // the other axis is measured as ever

    // Stuck at start-up: no centre, and so a reading of 0 from then on.
    port.counts(STUCK, 100, NONE, NONE);
    joystick_init(j, 0);
    EXPECT_EQ(j.centre_x, 0);
    joystick_set_scale(j, 100);
    port.counts(50, 150, NONE, NONE);
    joystick_read(j);
    EXPECT_EQ(j.x, 0);
    EXPECT_EQ(j.y, 25);
}

TEST_F(JoystickTest, AStuckStickOnAFastTimerStillEnds) {
    // The real port of a stick pulled out while chosen, with a timer interrupt
    // every 1000 clocks: every bounded measurement is stretched, yet the read
    // ends after its last try.
    attach_game_port();
    game_port_connect(0, true);
    Joystick& j = main_joystick();
    joystick_init(j, 0);
    joystick_set_scale(j, 100);
    game_port_connect(0, false);
    start_timer(nullptr, nullptr, 1000);
    const std::uint64_t accesses = port_access_count();
    EXPECT_EQ(joystick_read(j), 1);
    EXPECT_EQ(j.x, 0);
    EXPECT_EQ(j.y, 0);
    const std::uint64_t per_try = JOYSTICK_COUNT_LIMIT + 2;  // the write, the first read, the counted ones
    const std::uint64_t settle = JOYSTICK_SETTLE_CLOCKS * 1000 / PORT_CYCLE_CLOCKS_X1000;  // before every try but the first
    EXPECT_EQ(port_access_count() - accesses, JOYSTICK_MEASUREMENTS * per_try + (JOYSTICK_MEASUREMENTS - 1) * settle);
    reset_timer();
}

TEST_F(JoystickTest, TheEmulatedPortCountsLikeAPc) {
    attach_game_port();
    game_port_connect(0, true);
    Joystick& j = main_joystick();
    joystick_init(j, 0);
    // A centred stick counts a few hundred reads.
    EXPECT_NEAR(j.centre_x, GAME_PORT_MIN_COUNT + GAME_PORT_SPAN_COUNTS / 2, 2);
    EXPECT_NEAR(j.centre_y, GAME_PORT_MIN_COUNT + GAME_PORT_SPAN_COUNTS / 2, 2);
    joystick_set_scale(j, 100);
    struct Case {
        int x, y;
        int expect_x, expect_y;
    };
    const Case cases[] = {{0, 0, 0, 0}, {-32768, 32767, -48, 48}, {16384, -16384, 24, -24}};
    for (const Case& c : cases) {
        game_port_set_position(0, c.x, c.y);
        joystick_read(j);
        EXPECT_NEAR(j.x, c.expect_x, 1) << c.x;
        EXPECT_NEAR(j.y, c.expect_y, 1) << c.y;
    }
    game_port_set_buttons(0, 2);
    joystick_read(j);
    EXPECT_EQ(j.buttons, 0x2);  // button 2 alone: the second stick's lines are not pulled low
}

}  // namespace
}  // namespace kelvara
