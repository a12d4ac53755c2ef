// The drawing threads: workers that wait for a pass, run their job and report.
#include "render/draw_threads.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvara {

namespace {

struct DrawThreads {
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable start;  // a new pass, or stop
    std::condition_variable done;   // a worker finished its job
    unsigned long pass = 0;         // advanced for every pass
    int jobs = 0;                   // jobs of the current pass
    DrawJob job = nullptr;
    void* context = nullptr;
    int running = 0;                // worker jobs of the pass not yet finished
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

    // Worker `index` (1 ..) runs job `index` of every pass that has one.
    void work(int index, unsigned long seen) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            start.wait(lock, [&] { return stop || pass != seen; });
            if (stop) return;
            seen = pass;
            if (index >= jobs) continue;
            const DrawJob j = job;
            void* c = context;
            lock.unlock();
            j(index, c);
            lock.lock();
            if (--running == 0) done.notify_one();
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
    for (int i = 1; i < threads; ++i) g_threads.workers.emplace_back([i, pass] { g_threads.work(i, pass); });
}

int draw_threads() { return static_cast<int>(g_threads.workers.size()) + 1; }

void run_draw_jobs(int jobs, DrawJob job, void* context) {
    if (jobs <= 0 || job == nullptr) return;
    const int parallel = std::min(jobs, draw_threads());
    if (parallel > 1) {
        {
            std::lock_guard<std::mutex> lock(g_threads.mutex);
            g_threads.jobs = parallel;
            g_threads.job = job;
            g_threads.context = context;
            g_threads.running = parallel - 1;
            ++g_threads.pass;
        }
        g_threads.start.notify_all();
    }
    job(0, context);
    for (int i = parallel; i < jobs; ++i) job(i, context);
    if (parallel > 1) {
        std::unique_lock<std::mutex> lock(g_threads.mutex);
        g_threads.done.wait(lock, [] { return g_threads.running == 0; });
    }
}

void reset_draw_threads() { g_threads.stop_workers(); }

}  // namespace kelvara
