// The drawing threads: workers that wait for a pass, run their job and report.
#include "render/draw_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvara {

namespace {

// A pass is open from the moment its jobs are published until the calling thread
// has seen every job finished and no worker still inside the pass. Jobs are taken
// from one counter by whichever thread comes first; a worker that wakes after the
// calling thread has taken them all finds nothing to do, and one that wakes after
// the pass was closed sleeps on, so a busy machine never makes the caller wait for
// a worker that has not started.
struct DrawThreads {
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable start;  // a new pass, or stop
    std::condition_variable done;   // a worker left the pass
    unsigned long pass = 0;         // advanced for every pass
    bool open = false;              // the current pass may still be joined
    int jobs = 0;                   // jobs of the current pass
    DrawJob job = nullptr;
    void* context = nullptr;
    std::atomic<int> next{0};       // the next job to take
    std::atomic<int> finished{0};   // jobs of the pass that have ended
    int active = 0;                 // workers inside the current pass
    bool stop = false;

    ~DrawThreads() { stop_workers(); }

    void stop_workers() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        start.notify_all();
        for (std::thread& t : workers) t.join();
        workers.clear();
        stop = false;
    }

    // Takes jobs and runs them until none is left.
    void take_jobs(DrawJob j, void* c, int n) {
        for (int k = next.fetch_add(1); k < n; k = next.fetch_add(1)) {
            j(k, c);
            finished.fetch_add(1);
        }
    }

    void work(unsigned long seen) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            start.wait(lock, [&] { return stop || (open && pass != seen); });
            if (stop) return;
            seen = pass;
            ++active;
            const DrawJob j = job;
            void* c = context;
            const int n = jobs;
            lock.unlock();
            take_jobs(j, c, n);
            lock.lock();
            if (--active == 0) done.notify_one();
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
    const unsigned long pass = g_threads.pass;  // passes from here on are new to the workers
    for (int i = 1; i < threads; ++i) g_threads.workers.emplace_back([pass] { g_threads.work(pass); });
}

int draw_threads() { return static_cast<int>(g_threads.workers.size()) + 1; }

void run_draw_jobs(int jobs, DrawJob job, void* context) {
    if (jobs <= 0 || job == nullptr) return;
    if (g_threads.workers.empty() || jobs == 1) {
        for (int k = 0; k < jobs; ++k) job(k, context);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_threads.mutex);
        g_threads.jobs = jobs;
        g_threads.job = job;
        g_threads.context = context;
        g_threads.next = 0;
        g_threads.finished = 0;
        g_threads.open = true;
        ++g_threads.pass;
    }
    // As many workers as there are jobs besides the caller's first are woken; the
    // others sleep on.
    const int wake = std::min(jobs - 1, static_cast<int>(g_threads.workers.size()));
    if (wake == static_cast<int>(g_threads.workers.size())) {
        g_threads.start.notify_all();
    } else {
        for (int i = 0; i < wake; ++i) g_threads.start.notify_one();
    }
    g_threads.take_jobs(job, context, jobs);
    std::unique_lock<std::mutex> lock(g_threads.mutex);
    g_threads.done.wait(lock, [jobs] { return g_threads.active == 0 && g_threads.finished.load() == jobs; });
    g_threads.open = false;
}

void reset_draw_threads() { g_threads.stop_workers(); }

}  // namespace kelvara
