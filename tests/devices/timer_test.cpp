// The timer interrupt over the emulated interval timer: tick rates, the field
// measurement and the interrupt rate locked to the retrace, the chain to the
// previous handler, the installed mark, the signals and the exit routines.
#include "devices/timer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "devices/video_driver.h"
#include "platform/clock.h"
#include "render/recording_driver.h"

namespace kelvara {
namespace {

using testing_support::install_recording_driver;
using testing_support::RecordingDriver;

std::vector<ExitRoutine> g_registered;
void record_exit_routine(ExitRoutine routine) { g_registered.push_back(routine); }

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_timer();
        reset_clock();
        reset_video_driver();
        set_clock_mode(ClockMode::VIRTUAL);
        g_registered.clear();
    }
    void TearDown() override {
        stop_timer();
        reset_timer();
        reset_clock();
        reset_video_driver();
    }
};

TEST_F(TimerTest, PlainRateGives183TicksPerSecondAndCountsThem) {
    start_plain_timer();
    EXPECT_EQ(timer_divisor(), 6500);
    EXPECT_EQ(ticks_per_second(), 183);
    EXPECT_EQ(pit_reload(), 6500u);
    EXPECT_TRUE(timer_installed());
    EXPECT_EQ(timer_ticks(), 0u);
    // One second of the timer's input clock: 1193182 / 6500 interrupts.
    advance_virtual_clock(PIT_INPUT_HZ);
    EXPECT_EQ(timer_ticks(), 183u);
    EXPECT_EQ(timer_interrupt_count.load(), 183);
}

struct FieldCase {
    unsigned hz;
    std::uint16_t measured;  // one field less 100 clocks
    std::int16_t per_field;
    std::uint16_t divisor;
    std::uint16_t ticks;
};
void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.hz << " Hz"; }

class FieldMeasurementTest : public TimerTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldMeasurementTest, FieldRoutineLocksTheRateToTheRetrace) {
    const FieldCase c = GetParam();
    install_recording_driver(4, c.hz);
    EXPECT_EQ(measure_field_period(), c.measured);
    start_timer([](std::int16_t) {}, nullptr, TIMER_PLAIN_RATE);
    EXPECT_EQ(interrupts_per_field(), c.per_field);
    EXPECT_EQ(timer_divisor(), c.divisor);
    EXPECT_EQ(ticks_per_second(), c.ticks);
}

INSTANTIATE_TEST_SUITE_P(Rates, FieldMeasurementTest,
                         ::testing::Values(FieldCase{70, 16945, 2, 8472, 140},   // 17045 clocks a field
                                           FieldCase{60, 19786, 3, 6595, 180},   // 19886 clocks
                                           FieldCase{100, 11832, 1, 11832, 100}  // above 91 Hz: one per field
                                           ));

// Times of the phase-0 calls of the field routine.
std::vector<std::uint64_t> g_phase0_times;
std::vector<std::int16_t> g_phases;
void note_phase(std::int16_t phase) {
    g_phases.push_back(phase);
    if (phase == 0) g_phase0_times.push_back(clock_now());
}

TEST_F(TimerTest, LastInterruptOfEveryFieldComesShortlyBeforeItsRetrace) {
    install_recording_driver(4, 70);
    g_phase0_times.clear();
    g_phases.clear();
    start_timer(note_phase, nullptr, TIMER_PLAIN_RATE);
    // The first field is still out of step; from the first re-synchronisation on
    // (after six fields) every phase 0 lies within the accumulated lead of
    // about 100 clocks a field before the next retrace.
    advance_virtual_ticks(2 * 80);
    ASSERT_GT(g_phase0_times.size(), 60u);
    for (std::size_t i = 7; i < g_phase0_times.size(); ++i) {
        const std::uint64_t t = g_phase0_times[i];
        const std::uint64_t lead = next_retrace_after(t, 70) - t;
        EXPECT_GT(lead, 0u) << "field " << i;
        EXPECT_LE(lead, 700u) << "field " << i;
    }
    // Phases run n - 1 .. 0 in every field, after the one -1 of the first interrupt.
    ASSERT_GE(g_phases.size(), 5u);
    EXPECT_EQ(g_phases[0], -1);
    for (std::size_t i = 1; i < g_phases.size(); ++i) EXPECT_EQ(g_phases[i], (i % 2 == 1) ? 1 : 0) << i;
}

TEST_F(TimerTest, PreviousHandlerRunsOncePer65536Clocks) {
    start_plain_timer();
    const std::uint32_t bios_before = bios_tick_count();
    advance_virtual_ticks(1000);
    EXPECT_EQ(timer_ticks(), 1000u);
    // 1000 x 6500 / 65536 = 99.2
    EXPECT_EQ(bios_tick_count() - bios_before, 99u);
    // Every interrupt acknowledged itself (the BIOS handler once more when chained).
    EXPECT_EQ(pic_end_of_interrupt_count(), 1000u + 99u);
}

TEST_F(TimerTest, SampleRoutineRunsOnEveryInterrupt) {
    static int samples;
    samples = 0;
    start_timer(nullptr, [] { ++samples; }, TIMER_PLAIN_RATE);
    advance_virtual_ticks(25);
    EXPECT_EQ(samples, 25);
}

void foreign_handler() {}

TEST_F(TimerTest, AnOccupiedChainVectorLeavesTheTimerUnhooked) {
    set_interrupt_vector(CHAIN_VECTOR, foreign_handler);
    start_plain_timer();
    EXPECT_EQ(get_interrupt_vector(TIMER_VECTOR), bios_timer_handler);
    EXPECT_EQ(pit_reload(), 65536u);
    advance_virtual_clock(PIT_INPUT_HZ);
    EXPECT_EQ(timer_ticks(), 0u);
    // The values are in force all the same.
    EXPECT_EQ(ticks_per_second(), 183);
}

TEST_F(TimerTest, SecondStartReplacesRoutinesWithoutReprogramming) {
    start_plain_timer();
    advance_virtual_ticks(10);
    static int samples;
    samples = 0;
    start_timer(nullptr, [] { ++samples; }, 9000);
    EXPECT_EQ(timer_ticks(), 0u);        // the count restarts
    EXPECT_EQ(pit_reload(), 6500u);      // the channel keeps its programming
    EXPECT_EQ(ticks_per_second(), 132);  // 1190000 / 9000
    advance_virtual_ticks(3);
    EXPECT_EQ(samples, 3);
}

TEST_F(TimerTest, InterruptsHeldOffArriveOnceWhenEnabled) {
    start_plain_timer();
    disable_interrupts();
    advance_virtual_clock(20 * 6500);
    EXPECT_EQ(clock_interrupts_raised(), 0u);
    enable_interrupts();
    // Like the interrupt controller, the clock holds one interrupt pending.
    EXPECT_EQ(timer_ticks(), 1u);
}

TEST_F(TimerTest, StopRestoresTheStandardTimer) {
    start_plain_timer();
    advance_virtual_ticks(5);
    stop_timer();
    EXPECT_EQ(get_interrupt_vector(TIMER_VECTOR), bios_timer_handler);
    EXPECT_EQ(get_interrupt_vector(CHAIN_VECTOR), nullptr);
    EXPECT_EQ(pit_reload(), 65536u);
    EXPECT_FALSE(timer_installed());
    advance_virtual_clock(PIT_INPUT_HZ);
    EXPECT_EQ(timer_ticks(), 5u);
    stop_timer();  // again: harmless
    EXPECT_EQ(get_interrupt_vector(TIMER_VECTOR), bios_timer_handler);
}

TEST_F(TimerTest, StopWithoutStartKeepsTheBiosHandler) {
    stop_timer();
    EXPECT_EQ(get_interrupt_vector(TIMER_VECTOR), bios_timer_handler);
    EXPECT_EQ(pit_reload(), 65536u);
}

TEST_F(TimerTest, InstallRegistersStopTimerEachTime) {
    set_exit_routine_hook(record_exit_routine);
    start_plain_timer();
    start_plain_timer();
    ASSERT_EQ(g_registered.size(), 2u);
    EXPECT_EQ(g_registered[0], stop_timer);
    EXPECT_EQ(g_registered[1], stop_timer);
}

TEST_F(TimerTest, KeyboardInterruptSignalRestoresTheStandardTimerAndRunsOn) {
    start_plain_timer();
    advance_virtual_ticks(3);
    std::raise(SIGINT);
    // The handler only asks; the next interrupt puts the standard timer back.
    advance_virtual_ticks(1);
    EXPECT_EQ(get_interrupt_vector(TIMER_VECTOR), bios_timer_handler);
    EXPECT_EQ(get_interrupt_vector(CHAIN_VECTOR), nullptr);
    EXPECT_EQ(pit_reload(), 65536u);
    // The three signals are back to their default handling.
    for (int sig : {SIGINT, SIGABRT, SIGFPE}) {
        auto previous = std::signal(sig, SIG_DFL);
        EXPECT_EQ(previous, SIG_DFL) << sig;
    }
}

TEST_F(TimerTest, RealTimeThreadRaisesTicksAndStops) {
    set_clock_mode(ClockMode::REAL_TIME);
    start_plain_timer();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (timer_ticks() < 3 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(timer_ticks(), 3u);
    stop_timer();
    EXPECT_EQ(get_interrupt_vector(TIMER_VECTOR), bios_timer_handler);
    reset_clock();  // joins the interrupt thread
}

}  // namespace
}  // namespace kelvara
