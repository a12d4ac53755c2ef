// The drawing threads: workers that wait for a pass, run their jobs and report.
#include "render/draw_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kelvara {

namespace {

// How long a worker that has ended its jobs keeps looking for the next pass
// before it sleeps. The passes of one frame follow each other within a fraction
// of a millisecond, and a sleeping thread takes far longer than that to wake on
// some machines (a virtual one above all); between frames the workers sleep.
constexpr std::chrono::microseconds SPIN_BEFORE_SLEEP{500};

// Sleeping until a word changes from `seen`, and waking the thread that sleeps on it.
void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}
void futex_wake(std::atomic<std::uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// One thread's part of the pool, on a cache line of its own: a count of the
// calls it has had (one more for every pass it is asked to join and for the
// stop; it never comes back to a value, so no call is taken for an earlier
// one), the pass of the last call, whether it sleeps, and how many of its own
// jobs of the current pass have been taken (by it, or by a thread with none left).
struct alignas(64) Slot {
    std::atomic<std::uint32_t> go{0};
    std::atomic<std::uint32_t> pass{0};
    std::atomic<std::uint32_t> sleeping{0};
    std::atomic<int> taken{0};
};

// A pass: `jobs` jobs shared by `threads` threads (the caller is thread 0).
// Thread t owns jobs t, t + threads, t + 2 threads, ..., so that the same thread
// does the same jobs frame after frame and finds their data in its own cache;
// a thread whose own jobs are taken takes the others' in turn, so the pass never
// waits for a thread that is slow to wake. The caller closes the pass when every
// job has ended and no worker is still inside it; a worker that comes late sees
// that and goes back to waiting.
struct DrawThreads {
    std::vector<std::thread> workers;
    Slot slots[MAX_DRAW_THREADS];

    // The pass, written by the caller before the workers are asked in.
    DrawJob job = nullptr;
    void* context = nullptr;
    int jobs = 0;
    int threads = 1;
    std::uint32_t pass = 0;              // the number of the last pass published
    alignas(64) std::atomic<std::uint32_t> current{0};  // the pass workers may join
    alignas(64) std::atomic<std::uint32_t> closed{0};   // the last pass closed
    alignas(64) std::atomic<int> finished{0};           // jobs of the pass that have ended
    alignas(64) std::atomic<int> active{0};             // workers inside a pass
    std::atomic<bool> stop{false};

    ~DrawThreads() { stop_workers(); }

    void stop_workers() {
        stop.store(true, std::memory_order_seq_cst);
        for (std::size_t i = 0; i < workers.size(); ++i) wake(static_cast<int>(i) + 1, 0);
        for (std::thread& t : workers) t.join();
        workers.clear();
        stop.store(false);
    }

    // Asks thread t (a worker) to join pass p (or to look at the stop), waking it if it sleeps.
    void wake(int t, std::uint32_t p) {
        Slot& s = slots[t];
        s.pass.store(p, std::memory_order_relaxed);
        s.go.fetch_add(1, std::memory_order_seq_cst);
        if (s.sleeping.load(std::memory_order_seq_cst) != 0) futex_wake(s.go);
    }

    // Job number m of thread t's own, or -1 when it has none left.
    int take_own(int t) {
        const int m = slots[t].taken.fetch_add(1, std::memory_order_relaxed);
        const std::int64_t k = t + std::int64_t{m} * threads;
        return k < jobs ? static_cast<int>(k) : -1;
    }

    // Runs thread t's own jobs, then those left of the others'.
    void take_jobs(int t) {
        int done = 0;
        for (int u = 0; u < threads; ++u) {
            const int owner = (t + u) % threads;
            for (int k = take_own(owner); k >= 0; k = take_own(owner)) {
                job(k, context);
                ++done;
            }
        }
        if (done > 0) finished.fetch_add(done, std::memory_order_acq_rel);
    }

    // The slot's call count once it differs from `seen`; spins a while, then sleeps.
    std::uint32_t wait_for_pass(Slot& s, std::uint32_t seen) {
        for (;;) {
            const auto until = std::chrono::steady_clock::now() + SPIN_BEFORE_SLEEP;
            for (int n = 0;; ++n) {
                const std::uint32_t p = s.go.load(std::memory_order_acquire);
                if (p != seen) return p;
                cpu_relax();
                if ((n & 255) == 255 && std::chrono::steady_clock::now() > until) break;
            }
            s.sleeping.store(1, std::memory_order_seq_cst);
            if (s.go.load(std::memory_order_seq_cst) == seen) futex_wait(s.go, seen);
            s.sleeping.store(0, std::memory_order_relaxed);
        }
    }

    // `seen`: the slot's call count when the worker was started (it may start late).
    void work(int t, std::uint32_t seen) {
        Slot& s = slots[t];
        for (;;) {
            seen = wait_for_pass(s, seen);
            if (stop.load(std::memory_order_acquire)) return;
            const std::uint32_t p = s.pass.load(std::memory_order_relaxed);
            active.fetch_add(1, std::memory_order_seq_cst);
            if (current.load(std::memory_order_seq_cst) == p && closed.load(std::memory_order_seq_cst) != p)
                take_jobs(t);
            active.fetch_sub(1, std::memory_order_release);
        }
    }
};

DrawThreads g_threads;

}  // namespace

int default_draw_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    const int n = cores == 0 ? 1 : static_cast<int>(cores);
    return std::min(n, DEFAULT_DRAW_THREADS_CAP);
}

void set_draw_threads(int threads) {
    threads = std::clamp(threads, 1, MAX_DRAW_THREADS);
    if (threads == draw_threads()) return;
    g_threads.stop_workers();
    g_threads.workers.reserve(static_cast<std::size_t>(threads - 1));
    for (int i = 1; i < threads; ++i) {
        const std::uint32_t seen = g_threads.slots[i].go.load();
        g_threads.workers.emplace_back([i, seen] { g_threads.work(i, seen); });
    }
}

int draw_threads() { return static_cast<int>(g_threads.workers.size()) + 1; }

void run_draw_jobs(int jobs, DrawJob job, void* context) {
    if (jobs <= 0 || job == nullptr) return;
    DrawThreads& d = g_threads;
    const int threads = std::min(jobs, draw_threads());
    if (threads == 1) {
        for (int k = 0; k < jobs; ++k) job(k, context);
        return;
    }
    d.job = job;
    d.context = context;
    d.jobs = jobs;
    d.threads = threads;
    for (int t = 0; t < threads; ++t) d.slots[t].taken.store(0, std::memory_order_relaxed);
    d.finished.store(0, std::memory_order_relaxed);
    const std::uint32_t p = ++d.pass;
    d.current.store(p, std::memory_order_seq_cst);
    // Only the threads the pass has jobs for are asked in; the others sleep on.
    for (int t = 1; t < threads; ++t) d.wake(t, p);
    d.take_jobs(0);
    while (d.finished.load(std::memory_order_acquire) != jobs) cpu_relax();
    d.closed.store(p, std::memory_order_seq_cst);
    while (d.active.load(std::memory_order_seq_cst) != 0) cpu_relax();
}

void reset_draw_threads() { g_threads.stop_workers(); }

}  // namespace kelvara
