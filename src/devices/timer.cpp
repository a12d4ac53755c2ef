#include "devices/timer.h"

#include <csignal>

#include "devices/video_driver.h"
#include "platform/clock.h"
#include "platform/ports.h"

namespace kelvara {

std::atomic<std::int16_t> timer_interrupt_count{0};

namespace {

// The number the tick rate is computed from (the program's idea of the timer's
// input clock; the true rate is PIT_INPUT_HZ).
constexpr std::uint32_t TICK_RATE_CLOCK = 1190000;
constexpr std::int16_t RESYNC_FIELDS = 5;  // countdown start: re-synchronise every sixth field
constexpr int STOP_SIGNALS[] = {SIGABRT, SIGFPE, SIGINT};

// Shared with the handler: written by the main program with interrupts disabled.
struct TimerState {
    std::uint16_t divisor = 0;
    std::uint16_t ticks_per_second = 0;
    std::uint32_t tick_count = 0;
    FieldRoutine field_routine = nullptr;
    SampleRoutine sample_routine = nullptr;
    std::int16_t interrupts_per_field = 2;
    std::int16_t phase_counter = 0;
    std::int16_t resync_countdown = RESYNC_FIELDS;
    std::uint16_t chain_accumulator = 0;
    InterruptHandler saved_vector = nullptr;
    bool saved_vector_valid = false;
};

TimerState g_timer;
void (*g_exit_hook)(ExitRoutine) = nullptr;

// Set by the signal handler; the standard timer is restored by the next
// interrupt (or the next tick-count read), outside the signal's context.
std::atomic<int> g_stop_requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

void program_channel0(std::uint16_t count) {
    port_out(0x43, 0x34);  // channel 0, low byte then high byte, mode 2 (rate generator)
    port_out(0x40, static_cast<std::uint8_t>(count & 0xFF));
    port_out(0x40, static_cast<std::uint8_t>(count >> 8));
}

void driver_wait_vsync() {
    if (VideoDriver* driver = video_driver()) driver->wait_vsync();
}

// Interrupts disabled by the caller.
void restore_standard_timer() {
    if (g_timer.saved_vector_valid) set_interrupt_vector(TIMER_VECTOR, g_timer.saved_vector);
    program_channel0(0);  // 65536: the standard 18.2 Hz
    set_interrupt_vector(CHAIN_VECTOR, nullptr);
}

void default_signal_handling() {
    for (int sig : STOP_SIGNALS) std::signal(sig, SIG_DFL);
}

// The handler of the three signals. Only what is safe inside a signal handler:
// the signals go back to their default handling at once, and the standard timer
// is restored by the timer's own next interrupt; the program then runs on.
extern "C" void timer_stop_signal(int) {
    for (int sig : STOP_SIGNALS) std::signal(sig, SIG_DFL);
    g_stop_requested.store(1);
}

void finish_requested_stop() {
    if (g_stop_requested.exchange(0) != 0) restore_standard_timer();
}

}  // namespace

void set_exit_routine_hook(void (*hook)(ExitRoutine routine)) { g_exit_hook = hook; }

void register_device_exit_routine(ExitRoutine routine) {
    if (g_exit_hook != nullptr) g_exit_hook(routine);
}

std::uint16_t measure_field_period() {
    driver_wait_vsync();
    port_out(0x43, 0x34);  // mode 2, count 65536
    port_out(0x40, 0);
    port_out(0x40, 0);
    auto latched_count = [] {
        {
            InterruptsOff off;
            driver_wait_vsync();
            port_out(0x43, 0x00);  // latch channel 0
        }
        std::uint16_t low = port_in(0x40);
        std::uint16_t high = port_in(0x40);
        return static_cast<std::uint16_t>(low | (high << 8));
    };
    const std::uint16_t c1 = latched_count();
    driver_wait_vsync();
    const std::uint16_t c2 = latched_count();
    // Two whole fields lie between the latches; 100 clocks are kept in hand so that
    // the last interrupt of a field always comes before its retrace.
    const std::uint16_t two_fields = static_cast<std::uint16_t>(c1 - c2);
    return static_cast<std::uint16_t>((two_fields >> 1) - 100);
}

void start_timer(FieldRoutine field_routine, SampleRoutine sample_routine, std::uint16_t rate) {
    {
        InterruptsOff off;
        g_timer.field_routine = field_routine;
        g_timer.sample_routine = sample_routine;
    }
    std::uint16_t divisor = rate;
    if (field_routine != nullptr) {
        const auto b = static_cast<std::int16_t>(measure_field_period());
        const auto r = static_cast<std::int16_t>(rate);
        int n = r != 0 ? b / r : 1;
        if (n < 1) n = 1;
        if (n > 20) n = 20;
        {
            InterruptsOff off;
            g_timer.interrupts_per_field = static_cast<std::int16_t>(n);
        }
        divisor = static_cast<std::uint16_t>(b / n);
    }
    install_timer(divisor);
}

void start_plain_timer() { start_timer(nullptr, nullptr, TIMER_PLAIN_RATE); }

void install_timer(std::uint16_t divisor) {
    register_device_exit_routine(stop_timer);
    for (int sig : STOP_SIGNALS) std::signal(sig, timer_stop_signal);

    InterruptsOff off;
    g_timer.divisor = divisor;
    const std::uint32_t clocks = divisor == 0 ? 65536u : divisor;
    g_timer.ticks_per_second = static_cast<std::uint16_t>(TICK_RATE_CLOCK / clocks);
    g_timer.chain_accumulator = 0;
    g_timer.resync_countdown = RESYNC_FIELDS;
    g_timer.tick_count = 0;
    if (get_interrupt_vector(CHAIN_VECTOR) != nullptr) return;  // already installed
    g_timer.saved_vector = get_interrupt_vector(TIMER_VECTOR);
    g_timer.saved_vector_valid = true;
    set_interrupt_vector(CHAIN_VECTOR, g_timer.saved_vector);
    set_interrupt_vector(TIMER_VECTOR, timer_interrupt);
    program_channel0(divisor);
}

void reprogram_timer_rate() {
    InterruptsOff off;
    if (get_interrupt_vector(TIMER_VECTOR) == timer_interrupt) program_channel0(g_timer.divisor);
}

void stop_timer() {
    {
        InterruptsOff off;
        restore_standard_timer();
        g_stop_requested.store(0);
    }
    default_signal_handling();
}

std::uint32_t timer_ticks() {
    InterruptsOff off;
    finish_requested_stop();
    return g_timer.tick_count;
}

std::uint16_t ticks_per_second() { return read_with_interrupts_off(g_timer.ticks_per_second); }

void timer_interrupt() {
    // Runs with interrupts disabled (the clock holds them off for the handler).
    if (g_stop_requested.load() != 0) {
        finish_requested_stop();
        call_interrupt(CHAIN_VECTOR);
        pic_end_of_interrupt();
        return;
    }
    TimerState& t = g_timer;
    const std::uint16_t a0 = t.chain_accumulator;
    ++t.tick_count;
    timer_interrupt_count.fetch_add(1);

    if (t.field_routine != nullptr) {
        t.field_routine(static_cast<std::int16_t>(t.phase_counter - 1));
        --t.phase_counter;
        if (t.phase_counter <= 0) {
            t.phase_counter = t.interrupts_per_field;
            --t.resync_countdown;
            if (t.resync_countdown < 0) {
                // Re-synchronise with the retrace: the channel is set to a count that
                // cannot expire during the wait, and restarts at the retrace, so the
                // next interrupt follows one divisor after the retrace begins.
                t.resync_countdown = RESYNC_FIELDS;
                program_channel0(0xFFFF);
                driver_wait_vsync();
                program_channel0(t.divisor);
            }
        }
    }
    if (t.sample_routine != nullptr) t.sample_routine();

    // The previous handler keeps its average rate: once per 65536 timer clocks.
    t.chain_accumulator = static_cast<std::uint16_t>(t.chain_accumulator + t.divisor);
    if (t.chain_accumulator < a0 || t.divisor == 0) call_interrupt(CHAIN_VECTOR);
    pic_end_of_interrupt();
}

std::uint16_t timer_divisor() { return read_with_interrupts_off(g_timer.divisor); }

std::int16_t interrupts_per_field() { return read_with_interrupts_off(g_timer.interrupts_per_field); }

bool timer_installed() { return get_interrupt_vector(CHAIN_VECTOR) != nullptr; }

void reset_timer() {
    {
        InterruptsOff off;
        if (get_interrupt_vector(TIMER_VECTOR) == timer_interrupt) restore_standard_timer();
        g_timer = TimerState{};
        g_stop_requested.store(0);
    }
    timer_interrupt_count.store(0);
    default_signal_handling();
    g_exit_hook = nullptr;
}

}  // namespace kelvara
