#include "platform/clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelvara {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t STANDARD_COUNT = 65536;
constexpr std::uint64_t NANOS_PER_SECOND = 1000000000;

struct Channel0 {
    std::uint32_t reload = STANDARD_COUNT;  // 1 .. 65536
    int mode = 3;                           // the BIOS programs a square wave
    bool running = true;                    // false between a command and its count
    std::uint64_t start = 0;                // time at which the count was loaded
    std::uint64_t next_due = STANDARD_COUNT;
    bool expect_high = false;               // the low byte of a count has been written
    std::uint8_t low_byte = 0;
    bool latched = false;
    std::uint16_t latch_value = 0;
    bool read_high = false;                 // the low byte of a count has been read
};

struct ClockState {
    ClockMode mode = ClockMode::REAL_TIME;
    std::uint64_t virtual_now = 0;
    SteadyClock::time_point epoch = SteadyClock::now();
    Channel0 pit;
    InterruptHandler timer_vector = bios_timer_handler;
    InterruptHandler chain_vector = nullptr;
    std::uint32_t bios_ticks = 0;
    std::uint32_t end_of_interrupts = 0;
    std::uint64_t raised = 0;
    bool pending = false;  // an interrupt fell due while interrupts were disabled
};

// Everything below is guarded by g.lock, the interrupt flag itself. The mutex is
// declared first so that it outlives the thread owner at program end.
struct Clock {
    std::recursive_mutex lock;
    std::condition_variable_any wake;
    ClockState s;
    std::thread thread;
    bool stop_thread = false;

    ~Clock();
};

Clock g;
thread_local int t_depth = 0;  // interrupt-disable depth held by this thread

std::uint64_t nanos_to_clocks(std::uint64_t ns) {
    return ns / NANOS_PER_SECOND * PIT_INPUT_HZ + ns % NANOS_PER_SECOND * PIT_INPUT_HZ / NANOS_PER_SECOND;
}

std::uint64_t clocks_to_nanos(std::uint64_t clocks) {
    return clocks / PIT_INPUT_HZ * NANOS_PER_SECOND +
           (clocks % PIT_INPUT_HZ * NANOS_PER_SECOND + PIT_INPUT_HZ - 1) / PIT_INPUT_HZ;
}

std::uint64_t now_locked() {
    if (g.s.mode == ClockMode::VIRTUAL) return g.s.virtual_now;
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - g.s.epoch);
    return nanos_to_clocks(static_cast<std::uint64_t>(elapsed.count()));
}

// The count channel 0 would show at time t (1 .. reload; 65536 reads as 0).
std::uint32_t count_at(std::uint64_t t) {
    const Channel0& p = g.s.pit;
    if (!p.running) return p.reload;
    std::uint64_t elapsed = t >= p.start ? t - p.start : 0;
    if (p.mode == 3) {
        std::uint32_t half = p.reload / 2 ? p.reload / 2 : 1;
        return p.reload - static_cast<std::uint32_t>(2 * (elapsed % half));
    }
    return p.reload - static_cast<std::uint32_t>(elapsed % p.reload);
}

// Runs the timer vector as the hardware would: interrupts disabled throughout.
// The caller holds g.lock once more than the depth it found.
void run_timer_vector() {
    ++g.s.raised;
    InterruptHandler handler = g.s.timer_vector;
    ++t_depth;
    if (handler != nullptr) handler();
    --t_depth;
}

// Moves channel 0's next expiry past t, counting the expiries passed over. Only
// one interrupt can be pending, so the missed ones are not made up.
void pass_expiries_up_to(std::uint64_t t, bool& any) {
    Channel0& p = g.s.pit;
    any = false;
    if (!p.running || p.next_due > t) return;
    any = true;
    std::uint64_t periods = (t - p.next_due) / p.reload + 1;
    p.next_due += periods * p.reload;
}

void deliver_pending_locked() {
    while (g.s.pending && t_depth == 0) {
        g.s.pending = false;
        run_timer_vector();
    }
}

// Virtual time: advance to `target`, raising each expiry on the way. The caller
// holds g.lock; `enabled` says whether the caller had interrupts enabled.
void advance_virtual_locked(std::uint64_t target, bool enabled) {
    ClockState& s = g.s;
    while (s.pit.running && s.pit.next_due <= target) {
        s.virtual_now = s.pit.next_due;
        s.pit.next_due += s.pit.reload;
        if (enabled) {
            run_timer_vector();
        } else {
            s.pending = true;
        }
    }
    if (s.virtual_now < target) s.virtual_now = target;
}

// ---- The interrupt thread (REAL_TIME) ----

void interrupt_thread_main() {
    std::unique_lock<std::recursive_mutex> hold(g.lock);
    while (!g.stop_thread) {
        Channel0& p = g.s.pit;
        if (!p.running) {
            g.wake.wait(hold);
            continue;
        }
        std::uint64_t now = now_locked();
        if (now < p.next_due) {
            auto when = g.s.epoch + std::chrono::nanoseconds(clocks_to_nanos(p.next_due));
            g.wake.wait_until(hold, when);
            continue;
        }
        bool any = false;
        pass_expiries_up_to(now, any);
        run_timer_vector();
    }
}

void start_thread_locked() {
    if (g.s.mode != ClockMode::REAL_TIME || g.thread.joinable()) return;
    g.stop_thread = false;
    g.thread = std::thread(interrupt_thread_main);
}

// Stops and joins the interrupt thread. Must not be called on that thread.
void stop_thread() {
    std::thread finished;
    {
        std::lock_guard<std::recursive_mutex> hold(g.lock);
        if (!g.thread.joinable()) return;
        if (g.thread.get_id() == std::this_thread::get_id()) return;
        g.stop_thread = true;
        g.wake.notify_all();
        finished = std::move(g.thread);
    }
    // Interrupts must be enabled here, or the thread could not finish its turn.
    int depth = t_depth;
    for (int i = 0; i < depth; ++i) g.lock.unlock();
    finished.join();
    for (int i = 0; i < depth; ++i) g.lock.lock();
    std::lock_guard<std::recursive_mutex> hold(g.lock);
    g.stop_thread = false;
}

Clock::~Clock() {
    if (thread.joinable()) {
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            stop_thread = true;
            wake.notify_all();
        }
        thread.join();
    }
}

// Internal scope for one port access or state change: like one I/O instruction,
// it is never split by the interrupt. A pending virtual interrupt is delivered
// when the outermost scope ends.
class Locked {
public:
    Locked() {
        g.lock.lock();
        ++t_depth;
    }
    ~Locked() {
        --t_depth;
        if (t_depth == 0 && g.s.pending && g.s.mode == ClockMode::VIRTUAL) deliver_pending_locked();
        g.lock.unlock();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

}  // namespace

void set_clock_mode(ClockMode mode) {
    stop_thread();
    Locked hold;
    g.s.mode = mode;
    g.s.virtual_now = 0;
    g.s.epoch = SteadyClock::now();
    g.s.pending = false;
    g.s.pit.start = 0;
    g.s.pit.next_due = g.s.pit.reload;
    if (g.s.timer_vector != bios_timer_handler) start_thread_locked();
}

ClockMode clock_mode() {
    Locked hold;
    return g.s.mode;
}

void disable_interrupts() {
    g.lock.lock();
    ++t_depth;
}

void enable_interrupts() {
    if (t_depth <= 0) return;  // unmatched: interrupts are already enabled here
    --t_depth;
    if (t_depth == 0 && g.s.pending && g.s.mode == ClockMode::VIRTUAL) deliver_pending_locked();
    g.lock.unlock();
}

bool interrupts_disabled_here() { return t_depth > 0; }

InterruptHandler get_interrupt_vector(int vector) {
    Locked hold;
    if (vector == TIMER_VECTOR) return g.s.timer_vector;
    if (vector == CHAIN_VECTOR) return g.s.chain_vector;
    return nullptr;
}

void set_interrupt_vector(int vector, InterruptHandler handler) {
    Locked hold;
    if (vector == TIMER_VECTOR) {
        g.s.timer_vector = handler;
        if (handler != bios_timer_handler) start_thread_locked();
    } else if (vector == CHAIN_VECTOR) {
        g.s.chain_vector = handler;
    }
}

void call_interrupt(int vector) {
    InterruptHandler handler = get_interrupt_vector(vector);
    if (handler != nullptr) handler();
}

void bios_timer_handler() {
    Locked hold;
    ++g.s.bios_ticks;
    pic_end_of_interrupt();
}

std::uint32_t bios_tick_count() {
    Locked hold;
    return g.s.bios_ticks;
}

void pic_end_of_interrupt() {
    Locked hold;
    ++g.s.end_of_interrupts;
}

std::uint32_t pic_end_of_interrupt_count() {
    Locked hold;
    return g.s.end_of_interrupts;
}

void pit_write_command(std::uint8_t command) {
    Locked hold;
    if ((command >> 6) != 0) return;  // channels 1, 2 and read-back
    Channel0& p = g.s.pit;
    int access = (command >> 4) & 3;
    if (access == 0) {  // latch
        if (!p.latched) {
            p.latch_value = static_cast<std::uint16_t>(count_at(now_locked()));
            p.latched = true;
            p.read_high = false;
        }
        return;
    }
    // Only the low-then-high access is used; the others are taken as it.
    int mode = (command >> 1) & 7;
    if (mode > 5) mode -= 4;  // 6 and 7 are aliases of 2 and 3
    p.mode = mode;
    p.running = false;
    p.expect_high = false;
    p.latched = false;
    p.read_high = false;
}

void pit_write_data(std::uint8_t value) {
    Locked hold;
    Channel0& p = g.s.pit;
    if (!p.expect_high) {
        p.low_byte = value;
        p.expect_high = true;
        return;
    }
    p.expect_high = false;
    std::uint32_t count = static_cast<std::uint32_t>(p.low_byte) | (static_cast<std::uint32_t>(value) << 8);
    p.reload = count == 0 ? STANDARD_COUNT : count;
    p.running = true;
    p.start = now_locked();
    p.next_due = p.start + p.reload;
    g.wake.notify_all();
}

std::uint8_t pit_read_data() {
    Locked hold;
    Channel0& p = g.s.pit;
    std::uint16_t value = p.latched ? p.latch_value : static_cast<std::uint16_t>(count_at(now_locked()));
    if (!p.read_high) {
        p.read_high = true;
        return static_cast<std::uint8_t>(value & 0xFF);
    }
    p.read_high = false;
    p.latched = false;
    return static_cast<std::uint8_t>(value >> 8);
}

std::uint32_t pit_reload() {
    Locked hold;
    return g.s.pit.reload;
}

int pit_mode() {
    Locked hold;
    return g.s.pit.mode;
}

std::uint64_t clock_now() {
    Locked hold;
    return now_locked();
}

void clock_wait_until(std::uint64_t t) {
    if (clock_mode() == ClockMode::VIRTUAL) {
        bool enabled = t_depth == 0;
        Locked hold;
        advance_virtual_locked(t, enabled);
        return;
    }
    // Real time: sleep on the steady clock; interrupts keep coming unless this
    // thread holds them off.
    SteadyClock::time_point when;
    {
        Locked hold;
        when = g.s.epoch + std::chrono::nanoseconds(clocks_to_nanos(t));
    }
    std::this_thread::sleep_until(when);
    while (clock_now() < t) std::this_thread::yield();
}

void clock_idle() {
    if (clock_mode() == ClockMode::VIRTUAL) {
        bool enabled = t_depth == 0;
        Locked hold;
        const Channel0& p = g.s.pit;
        std::uint64_t target = p.running ? p.next_due : g.s.virtual_now + STANDARD_COUNT;
        advance_virtual_locked(target, enabled);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void advance_virtual_clock(std::uint64_t clocks) {
    bool enabled = t_depth == 0;
    Locked hold;
    if (g.s.mode != ClockMode::VIRTUAL) return;
    advance_virtual_locked(g.s.virtual_now + clocks, enabled);
}

void advance_virtual_ticks(std::uint32_t interrupts) {
    bool enabled = t_depth == 0;
    Locked hold;
    if (g.s.mode != ClockMode::VIRTUAL) return;
    for (std::uint32_t i = 0; i < interrupts && g.s.pit.running; ++i) {
        advance_virtual_locked(g.s.pit.next_due, enabled);
    }
}

std::uint64_t clock_interrupts_raised() {
    Locked hold;
    return g.s.raised;
}

std::uint64_t next_retrace_after(std::uint64_t t, std::uint32_t fields_per_second) {
    if (fields_per_second == 0) fields_per_second = 70;
    // Retrace k begins at floor(k x PIT_INPUT_HZ / rate); find the first above t.
    std::uint64_t k = t * fields_per_second / PIT_INPUT_HZ + 1;
    std::uint64_t start = k * PIT_INPUT_HZ / fields_per_second;
    while (start <= t) start = ++k * PIT_INPUT_HZ / fields_per_second;
    return start;
}

void wait_for_retrace(std::uint32_t fields_per_second) {
    clock_wait_until(next_retrace_after(clock_now(), fields_per_second));
}

void reset_clock() {
    stop_thread();
    Locked hold;
    g.s = ClockState{};
}

}  // namespace kelvara
