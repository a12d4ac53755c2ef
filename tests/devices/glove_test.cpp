// The Power Glove: the gesture table and the hold rule, the spike filter and
// the dead band, the calibration, the port image shared with the switcher, and
// the whole protocol against the emulated glove on the port bus, read through
// the built-in "pglove" pointer driver at the timer's rate.
#include "devices/glove.h"

#include <gtest/gtest.h>

#include <vector>

#include "devices/pointer.h"
#include "devices/switcher.h"
#include "devices/timer.h"
#include "platform/clock.h"
#include "platform/glove_port.h"
#include "platform/ports.h"
#include "reset_all.h"

namespace kelvara {
namespace {

class GloveTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all_modules();
        set_clock_mode(ClockMode::VIRTUAL);
        build_gesture_table();
    }
    void TearDown() override { reset_all_modules(); }
};

GloveSample packet(int x, int y, int z, int roll, int fingers, int keys) {
    GloveSample s;
    s.x = static_cast<std::int8_t>(x);
    s.y = static_cast<std::int8_t>(y);
    s.z = static_cast<std::int8_t>(z);
    s.roll = static_cast<std::int8_t>(roll);
    s.fingers = static_cast<std::uint8_t>(fingers);
    s.keys = static_cast<std::uint8_t>(keys);
    return s;
}

// ---- Gestures -----------------------------------------------------------------------------

TEST_F(GloveTest, TheGestureTableReportsTheRulesGestures) {
    struct Case {
        int fingers;
        int rule;
        int gesture;
    };
    const Case cases[] = {
        {0x00, 0, GESTURE_FLAT},      {0xFF, 6, GESTURE_FIST},     {0xA0, 5, GESTURE_PINCH},
        {0x0A, 8, GESTURE_POINT},     {0x0F, 8, GESTURE_POINT},    {0x0C, 3, GESTURE_MIDDLE_IN},
        {0x03, 4, GESTURE_RING_IN},   {0x22, 9, GESTURE_BADFINGER}, {0x20, 2, GESTURE_PINCH},
        {0x80, 1, GESTURE_FLAT},      {0x3A, 7, GESTURE_FIST},     {0x2C, 10, GESTURE_FIST},
        {0x05, 11, GESTURE_NONE},     {0x50, 11, GESTURE_NONE},    {0x55, 11, GESTURE_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gesture_rule(static_cast<std::uint8_t>(c.fingers)), c.rule) << std::hex << c.fingers;
        EXPECT_EQ(reported_gesture(static_cast<std::uint8_t>(c.fingers)), c.gesture) << std::hex << c.fingers;
    }
    int none = 0;
    std::vector<int> seen(12, 0);
    for (int f = 0; f < 256; ++f) {
        const std::uint8_t g = reported_gesture(static_cast<std::uint8_t>(f));
        ++seen[g];
        if (g == GESTURE_NONE) ++none;
    }
    EXPECT_EQ(none, 26);
    // Only these gestures can be seen; the others are rule names reporting another gesture.
    for (int g : {GESTURE_THUMB_IN, GESTURE_INDEX_IN, GESTURE_THUMB_OUT, GESTURE_RING_OUT}) EXPECT_EQ(seen[g], 0) << g;
}

TEST_F(GloveTest, TheHoldCountIsZeroWhereTheGestureChangesAndCountsTheFurtherPackets) {
    EXPECT_EQ(current_gesture(), GESTURE_NONE);
    decode_gesture(0xFF);
    EXPECT_EQ(current_gesture(), GESTURE_FIST);
    EXPECT_EQ(gesture_hold_count(), 0u);
    for (int i = 1; i < 9; ++i) decode_gesture(0xFF);
    EXPECT_EQ(gesture_hold_count(), 8u);
    decode_gesture(0x3A);  // another rule, the same reported gesture: still held
    EXPECT_EQ(gesture_hold_count(), 9u);
    decode_gesture(0x00);
    EXPECT_EQ(current_gesture(), GESTURE_FLAT);
    EXPECT_EQ(gesture_hold_count(), 0u);
}

// ---- Filters ------------------------------------------------------------------------------

TEST_F(GloveTest, TheSpikeFilterHoldsAnXWhoseDeviationJumpsAndKeepsItsRawValueInTheHistory) {
    // x: deviation d = x - (x1 + x2) / 2 against the previous raw values; a
    // change of deviation beyond 8 outputs the previous output instead.
    struct Step {
        int raw;
        int out;
    };
    const Step steps[] = {
        {4, 4},    // d 4 against the cleared history: a change of 4
        {8, 8},    // d 8 - (4 + 0) / 2 = 6
        {30, 8},   // d 30 - 6 = 24: a spike; the previous output stays
        {30, 8},   // d 30 - (30 + 8) / 2 = 11, against the spike's 24: the spike's raw x is history
        {31, 8},   // d 31 - 30 = 1, against 11
        {31, 31},  // d 1 against 1
        {10, 31},  // d 10 - 31 = -21
        {10, 31},  // d 10 - (10 + 31) / 2 = -10, against -21
        {10, 31},  // d 0 against -10
        {10, 10},
        {-31, 10}, // d -41
        {-31, 10}, // d -31 - (-21 >> 1 = -11) = -20, against -41: the mean shifts arithmetically
    };
    for (const Step& s : steps) {
        GloveSample p = packet(s.raw, 0, 0, 0, 0, 0xFF);
        spike_filter(p);
        EXPECT_EQ(p.x, s.out) << s.raw;
    }
    // y is filtered the same way, with a history of its own.
    GloveSample p = packet(-31, 50, 0, 0, 0, 0xFF);
    spike_filter(p);
    EXPECT_EQ(p.y, 0);
}

TEST_F(GloveTest, ARollThatChangesForOneOrTwoPacketsIsNeverOutput) {
    auto rolls = [](std::vector<int> raw) {
        std::vector<int> out;
        for (int r : raw) {
            GloveSample p = packet(0, 0, 0, r, 0, 0xFF);
            spike_filter(p);
            out.push_back(p.roll);
        }
        return out;
    };
    EXPECT_EQ(rolls({3, 3, 3, 3}), (std::vector<int>{0, 0, 3, 3}));  // passes from the third packet
    EXPECT_EQ(rolls({5, 3, 3}), (std::vector<int>{3, 3, 3}));         // one packet of 5
    EXPECT_EQ(rolls({5, 5, 3, 3}), (std::vector<int>{3, 3, 3, 3}));   // two packets of 5
    EXPECT_EQ(rolls({6, 5, 6, 5}), (std::vector<int>{3, 3, 3, 3}));   // never twice in a row
}

TEST_F(GloveTest, AKeysByteOfZeroStartsBothFiltersFromNothingAtEveryPacket) {
    // History that the restart must forget.
    for (int i = 0; i < 5; ++i) {
        GloveSample p = packet(60, 60, 60, 4, 0, 0xFF);
        spike_filter(p);
        deadband_filter(p);
    }
    struct Case {
        int x, z, roll;
        int out_x, out_z;
    };
    // Raw x 5 -> 3 (the dead band), x 10 -> 0 (a jump of more than 8 from the
    // cleared history), z 5 -> 4, the roll 0.
    for (Case c : {Case{5, 5, 4, 3, 4}, Case{10, 5, 7, 0, 4}, Case{5, 5, 4, 3, 4}}) {
        GloveSample p = packet(c.x, 0, c.z, c.roll, 0, 0);
        spike_filter(p);
        deadband_filter(p);
        EXPECT_EQ(p.x, c.out_x) << c.x;
        EXPECT_EQ(p.z, c.out_z) << c.z;
        EXPECT_EQ(p.roll, 0);
    }
}

TEST_F(GloveTest, TheDeadBandFollowsWithTwoCountsInXAndYAndOneInZ) {
    struct Step {
        int raw;
        int x, z;
    };
    // The centres start far away (-1000): the first packet pulls them to raw - band.
    const Step steps[] = {{10, 8, 9}, {9, 8, 9}, {11, 9, 10}, {6, 8, 7}, {8, 8, 7}};
    for (const Step& s : steps) {
        GloveSample p = packet(s.raw, s.raw, s.raw, 0, 0, 0xFF);
        deadband_filter(p);
        EXPECT_EQ(p.x, s.x) << s.raw;
        EXPECT_EQ(p.y, s.x) << s.raw;
        EXPECT_EQ(p.z, s.z) << s.raw;
    }
}

// ---- Ports --------------------------------------------------------------------------------

TEST_F(GloveTest, TheCalibrationAgainstTheTimerComesOutNearOne) {
    port_out(0x43, 0x36);
    port_out(0x40, 0);
    port_out(0x40, 0);
    const std::uint16_t m = measure_port_reads(10000);
    EXPECT_NEAR(m, 11900, 10);
    set_glove_timing(12, 140);
    calibrate_glove_delays();
    const GloveDelays d = glove_delays();
    EXPECT_NEAR(d.bit, 12, 1);
    EXPECT_NEAR(d.byte, 140, 1);
    EXPECT_NEAR(d.reset, 7212, 4);
    EXPECT_NEAR(d.latch, 2260, 2);
    EXPECT_NEAR(d.command_end, 892, 1);
    // Limits: a nominal 0 becomes 1; a huge one stops at 60000.
    set_glove_timing(0, 65000);
    calibrate_glove_delays();
    EXPECT_EQ(glove_delays().bit, 1);
    EXPECT_EQ(glove_delays().byte, 60000);
}

TEST_F(GloveTest, TheGloveWritesOnlyItsBitsAndSharesTheImageWithASwitcherOnItsPort) {
    glove_setup(1);
    SwitcherSettings s = switcher_settings();
    s.switcher_port = 0x378;
    s.switcher_mask = 0x30;
    set_switcher_settings(s);
    switcher_write(0x20);
    EXPECT_EQ(port_last_written(0x378), 0x21);  // the glove's resting clock kept
    glove_write(0x02);                           // clock low, latch high
    EXPECT_EQ(port_last_written(0x378), 0x22);  // the switcher's bit kept
    EXPECT_EQ(glove_port_image(), 0x22);
    glove_write(0xFF);  // only the glove's two bits
    EXPECT_EQ(glove_port_image(), 0x23);
    switcher_write(0x00);
    EXPECT_EQ(glove_port_image(), 0x03);
}

// ---- The protocol, through the pointer driver --------------------------------------------------

int g_passes = 0;
bool counting_pass() {
    ++g_passes;
    advance_virtual_ticks(6);
    return g_passes < 50;
}
const char* g_message = nullptr;
void remember_message(const char* text) { g_message = text; }

class GloveProtocolTest : public GloveTest {
protected:
    void SetUp() override {
        GloveTest::SetUp();
        g_passes = 0;
        g_message = nullptr;
        GloveHooks hooks;
        hooks.show_message = remember_message;
        hooks.pause_milliseconds = [](int ms) { clock_wait_until(clock_now() + std::uint64_t{PIT_INPUT_HZ} * ms / 1000); };
        hooks.input_pass = counting_pass;
        set_glove_hooks(hooks);
        attach_emulated_glove(GloveWiring{});
    }
    PointerDevice* open_glove() { return open_3d_pointer("pglove", 65536, 65536, 65536, 65536, 65536, 65536); }
};

TEST_F(GloveProtocolTest, ThePluggedGloveIsPutInItsModeAndSendsPacketsAtTheTimerRate) {
    set_glove_plugged(true);
    set_glove_hand(GloveHand{10, -20, 30, 2, 0x00});
    PointerDevice* glove = open_glove();
    ASSERT_NE(glove, nullptr);
    EXPECT_STREQ(g_message, "Waiting for glove...");
    EXPECT_EQ(g_passes, 0);  // packets came during the second's wait
    EXPECT_EQ(glove_mode_commands_received(), 1u);
    EXPECT_TRUE(timer_installed());
    EXPECT_EQ(timer_divisor(), TIMER_PLAIN_RATE);

    // One packet a tick once the 10 ticks after the mode command have passed.
    const std::uint32_t before = glove_sampler_state().packets;
    advance_virtual_ticks(100);
    EXPECT_EQ(glove_sampler_state().packets - before, 100u);

    // A scripted sequence of hands reaches pointer_read as scaled readings:
    // x and y 5 world units a count, z -15, the roll -30 degrees a step.
    PointerReading r;
    clear_reading(&r);
    struct Step {
        GloveHand hand;
        int x, y, z, ry_degrees, gesture;
    };
    // The dead band keeps a steady hand 2 counts (z: 1) short of where it came
    // from: x and y came from 0 (the spike filter held their first jump), z from -1000.
    const Step steps[] = {
        {GloveHand{10, -20, 30, 2, 0xFF}, 40, -90, -435, -60, GESTURE_FIST},
        {GloveHand{20, -20, 30, 2, 0xFF}, 90, -90, -435, -60, GESTURE_FIST},
        {GloveHand{20, 0, -30, 3, 0x0F}, 90, -10, 435, -90, GESTURE_POINT},
        {GloveHand{20, 0, -30, 3, 0x55}, 90, -10, 435, -90, GESTURE_NONE},
    };
    for (const Step& s : steps) {
        set_glove_hand(s.hand);
        advance_virtual_ticks(12);
        ASSERT_NE(pointer_read(glove, &r), 0);
        EXPECT_EQ(r.x, s.x);
        EXPECT_EQ(r.y, s.y);
        EXPECT_EQ(r.z, s.z);
        EXPECT_EQ(r.ry, s.ry_degrees * 65536);
        EXPECT_EQ(r.gesture, s.gesture);
        EXPECT_EQ(r.keys, -1);  // 0xFF, signed
    }
    EXPECT_EQ(pointer_read(glove, &r), 0);  // no packet since: no new data
}

TEST_F(GloveProtocolTest, AGestureIsReportedFromItsTenthPacketAndFlexValuesFollowTheFingers) {
    set_glove_plugged(true);
    PointerDevice* glove = open_glove();
    ASSERT_NE(glove, nullptr);
    PointerReading r;
    clear_reading(&r);
    set_glove_hand(GloveHand{0, 0, 0, 0, 0xE4});  // thumb 3, index 2, middle 1, ring 0: PINCH
    const std::uint32_t first = glove_sampler_state().packets + 1;
    for (int packet = 1; packet <= 11; ++packet) {
        advance_virtual_ticks(1);
        ASSERT_EQ(glove_sampler_state().packets, first + packet - 1);
        pointer_read(glove, &r);
        EXPECT_EQ(r.gesture, packet < 10 ? GESTURE_NONE : GESTURE_PINCH) << packet;
    }
    EXPECT_EQ((std::vector<int>(r.flex, r.flex + 11)),
              (std::vector<int>{127, 127, 90, 90, 40, 40, 0, 0, 0, 0, 0}));
}

TEST_F(GloveProtocolTest, TheTwoDimensionalButtonIsDownExactlyWhileTheFistIsReported) {
    set_glove_plugged(true);
    PointerDevice* glove = open_glove();
    ASSERT_NE(glove, nullptr);
    int x = 0, y = 0;
    unsigned buttons = 0;
    set_glove_hand(GloveHand{0, 0, 0, 0, 0xFF});
    advance_virtual_ticks(9);
    pointer_read_2d(glove, &x, &y, &buttons);
    EXPECT_EQ(buttons, 0u);  // held for nine packets: not reported yet
    // The hand rests at the dead band's -2, -2 (it came from -1000):
    EXPECT_EQ(x, 156);  // (-2 + 127) x 319 x 256 >> 16, rounded half up
    EXPECT_EQ(y, 100);  // (2 + 127) x 199 x 256 >> 16: y upwards
    advance_virtual_ticks(1);
    pointer_read_2d(glove, &x, &y, &buttons);
    EXPECT_EQ(buttons, 1u);
    set_glove_hand(GloveHand{127, -127, 0, 0, 0xA0});
    advance_virtual_ticks(1);
    pointer_read_2d(glove, &x, &y, &buttons);
    EXPECT_EQ(buttons, 0u);  // the first packet of a pinch releases it
    advance_virtual_ticks(20);
    pointer_read_2d(glove, &x, &y, &buttons);
    EXPECT_EQ(buttons, 0u);  // a pinch is no button
    EXPECT_EQ(x, 314);       // the dead band's 125: 252 x 319 x 256 >> 16
    EXPECT_EQ(y, 196);       // y upwards: -(-125)
    set_glove_hand(GloveHand{127, -127, 0, 0, 0xFF});
    advance_virtual_ticks(20);
    pointer_read_2d(glove, &x, &y, &buttons);
    EXPECT_EQ(buttons, 1u);
    set_glove_hand(GloveHand{127, -127, 0, 0, 0x00});
    advance_virtual_ticks(1);
    pointer_read_2d(glove, &x, &y, &buttons);
    EXPECT_EQ(buttons, 0u);  // released with the first open hand
}

TEST_F(GloveProtocolTest, UnpluggedTheWaitEndsOnAKeyAndTheSamplerResendsTheModeCommandAfter201Ticks) {
    GloveHooks hooks;
    hooks.input_pass = counting_pass;
    hooks.key_waiting = [] { return g_passes >= 3; };
    set_glove_hooks(hooks);
    EXPECT_EQ(start_glove(), -3);
    EXPECT_EQ(g_passes, 3);
    EXPECT_EQ(glove_mode_commands_received(), 0u);  // nothing hears it
    const GloveSamplerState s = glove_sampler_state();
    EXPECT_EQ(s.mode_commands, 1u);  // the setup's; 18 ticks are not enough for another

    // Ticks from one mode command to the next: 10 skipped, then the 201st
    // polled tick without a header sends it again.
    auto ticks_to_next_command = [] {
        const std::uint32_t sent = glove_sampler_state().mode_commands;
        const std::uint32_t start = timer_ticks();
        while (glove_sampler_state().mode_commands == sent) {
            if (glove_sampler_state().missed_ticks == 200) {
                EXPECT_EQ(glove_sampler_state().settle_count, 0);
            }
            advance_virtual_ticks(1);
        }
        return timer_ticks() - start;
    };
    ticks_to_next_command();
    EXPECT_EQ(ticks_to_next_command(), 211u);
    EXPECT_EQ(ticks_to_next_command(), 211u);
    EXPECT_EQ(glove_sampler_state().missed_ticks, 0);

    // Plugged in late: the next mode command brings it up.
    set_glove_plugged(true);
    ticks_to_next_command();
    EXPECT_TRUE(glove_in_hires_mode());
    advance_virtual_ticks(11);
    EXPECT_NE(glove_state(), 0);
}

TEST_F(GloveProtocolTest, OnATimerAlreadyRunningTheGloveKeepsTheTimersRate) {
    // The glove used as a plain pointer: the timer was started before it.
    start_plain_timer();
    set_glove_plugged(true);
    ASSERT_NE(open_glove(), nullptr);
    EXPECT_EQ(pit_reload(), TIMER_PLAIN_RATE);  // not the standard 65536 that the setup programmed
    EXPECT_EQ(pit_mode(), 2);
    const std::uint32_t ticks = timer_ticks();
    advance_virtual_clock(PIT_INPUT_HZ);
    EXPECT_NEAR(timer_ticks() - ticks, 183u, 1u);
}

TEST_F(GloveProtocolTest, TheDeviceOpensWhenNoInputCanEndTheWait) {
    GloveHooks hooks;  // no input pass: nothing can come
    set_glove_hooks(hooks);
    PointerDevice* glove = open_glove();
    ASSERT_NE(glove, nullptr);
    EXPECT_STREQ(glove->info->name, "Default Powerglove Driver");
    EXPECT_EQ(glove->info->capabilities, 0x1EB8);
}

}  // namespace
}  // namespace kelvara
