#include "platform/retrace.h"

#include <algorithm>
#include <atomic>

#include "platform/clock.h"

namespace kelvara {

namespace {
std::atomic<int> g_hz{DEFAULT_RETRACE_HZ};
}

int retrace_hz() { return g_hz; }

void set_retrace_hz(int hz) { g_hz = std::clamp(hz, 1, 1000); }

void wait_retrace() { wait_for_retrace(static_cast<uint32_t>(retrace_hz())); }

// Field k >= 1 has begun at time t when floor(k x P / hz) <= t, that is when
// k x P < (t + 1) x hz.
uint64_t retrace_count() {
    return ((clock_now() + 1) * static_cast<uint64_t>(retrace_hz()) - 1) / PIT_INPUT_HZ;
}

void reset_retrace() { g_hz = DEFAULT_RETRACE_HZ; }

}  // namespace kelvara
