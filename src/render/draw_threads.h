// The drawing threads: a small pool, started once, that runs the jobs of one
// drawing pass at the same time. The calling thread takes part and returns when
// every job has ended. Each thread has jobs of its own, the same ones pass after
// pass (so a job's data stays in that thread's cache from frame to frame), and
// takes the others' that are left when its own are done, so a pass never waits
// for a worker that is slow to wake (the caller then does the jobs itself).
// Between the passes of a frame the workers keep looking for the next one for a
// moment instead of sleeping, since waking a sleeping thread can take longer
// than a short pass. The pipeline gives each job a run of objects to collect, a
// part of the table to sort or one band of screen rows to fill.
//
// Starting and stopping threads happens only in set_draw_threads (and the
// reset); a pass allocates nothing. The jobs must not touch each other's data.
// This module knows nothing of drawing: it runs functions.
#pragma once

namespace kelvara {

// Threads that draw at most (the calling thread included); set by --threads.
constexpr int MAX_DRAW_THREADS = 64;
// The default: the machine's cores, at most this many (more stopped paying).
constexpr int DEFAULT_DRAW_THREADS_CAP = 8;

// The number of threads the machine runs at once (at least 1), capped at
// DEFAULT_DRAW_THREADS_CAP.
int default_draw_threads();

// Makes `threads` threads draw (clamped to 1 .. MAX_DRAW_THREADS): the calling
// thread and threads - 1 workers. 1 stops every worker.
void set_draw_threads(int threads);
int draw_threads();

// Runs job(0, context) .. job(jobs - 1, context), each once, on the calling
// thread and the workers, and returns when all have ended.
using DrawJob = void (*)(int job, void* context);
void run_draw_jobs(int jobs, DrawJob job, void* context);

// Stops the workers: one drawing thread again.
void reset_draw_threads();

}  // namespace kelvara
