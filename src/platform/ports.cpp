/*
 * Routes each port access through a 65536-entry table to a device slot, calls that slot's handler,
 * then charges the cycle's time to the clock. The first lookup, attach or detach sets up the
 * built-in devices, so callers need no start-up call. Attaching and detaching keep the table and
 * the per-slot port counts in step.
 */
#include "platform/ports.h"

#include <array>
#include <atomic>

#include "platform/clock.h"

namespace kelvara {

namespace {

constexpr int MAX_DEVICES = 32;
// Also the value an empty port reads; as a table mark it cannot clash with a slot number, which is
// at most 31.
constexpr std::uint8_t NOTHING = 0xFF;

struct PortBus {
    std::array<std::uint8_t, 65536> device_of{};  // index into devices, NOTHING when none
    std::array<PortDevice, MAX_DEVICES> devices{};
    // Zero marks a slot as free.
    std::array<std::uint32_t, MAX_DEVICES> ports_used{};  // ports each device answers
    std::array<std::atomic<std::uint8_t>, 65536> last_written{};
    std::atomic<std::uint64_t> accesses{0};
    std::uint8_t modem_control[2] = {0, 0};  // 0x3FC, 0x2FC
    bool built_ins = false;
};

PortBus g_bus;

// Thousandths of a timer clock not yet taken, per thread.
thread_local std::uint32_t t_cycle_debt = 0;

std::uint8_t timer_read(void*, std::uint16_t port) { return port == 0x40 ? pit_read_data() : NOTHING; }

void timer_write(void*, std::uint16_t port, std::uint8_t value) {
    if (port == 0x40) pit_write_data(value);
    else if (port == 0x43) pit_write_command(value);
}

std::uint8_t& modem_register(std::uint16_t port) { return g_bus.modem_control[port == 0x3FC ? 0 : 1]; }
std::uint8_t modem_read(void*, std::uint16_t port) { return modem_register(port); }
void modem_write(void*, std::uint16_t port, std::uint8_t value) { modem_register(port) = value; }

// The fill must come before any lookup, because a zeroed table would send every port to slot 0.
// The flag is set before the attach_ports calls, which would otherwise come back here through
// ensure_built_ins without end.
void attach_built_ins() {
    g_bus.device_of.fill(NOTHING);
    g_bus.devices.fill(PortDevice{});
    g_bus.ports_used.fill(0);
    g_bus.built_ins = true;
    attach_ports(0x40, 0x43, PortDevice{timer_read, timer_write, nullptr});
    attach_ports(0x3FC, 0x3FC, PortDevice{modem_read, modem_write, nullptr});
    attach_ports(0x2FC, 0x2FC, PortDevice{modem_read, modem_write, nullptr});
}

void ensure_built_ins() {
    if (!g_bus.built_ins) attach_built_ins();
}

// One bus cycle of time.
void bus_cycle() {
    g_bus.accesses.fetch_add(1, std::memory_order_relaxed);
    // The remainder carries over, so no time is lost to rounding: the first access leaves 595 and
    // takes no clock, the second makes 1190, takes one clock and leaves 190.
    t_cycle_debt += PORT_CYCLE_CLOCKS_X1000;
    const std::uint32_t whole = t_cycle_debt / 1000;
    if (whole == 0) return;
    t_cycle_debt %= 1000;
    if (clock_mode() == ClockMode::VIRTUAL) {
        advance_virtual_clock(whole);
        return;
    }
    const std::uint64_t until = clock_now() + whole;
    while (clock_now() < until) {
    }
}

const PortDevice* device_at(std::uint16_t port) {
    ensure_built_ins();
    const std::uint8_t index = g_bus.device_of[port];
    return index == NOTHING ? nullptr : &g_bus.devices[index];
}

}  // namespace

bool attach_ports(std::uint16_t first, std::uint16_t last, const PortDevice& device) {
    ensure_built_ins();
    if (first > last) return false;
    // Detaching first lets a fully replaced device give up its slot for the search below.
    detach_ports(first, last);
    std::size_t slot = 0;
    while (slot < MAX_DEVICES && g_bus.ports_used[slot] != 0) ++slot;
    if (slot == MAX_DEVICES) return false;
    g_bus.devices[slot] = device;
    // Counted in 32 bits: the range 0 to 0xFFFF gives 65536, and the loop below can step past
    // 0xFFFF and end.
    g_bus.ports_used[slot] = std::uint32_t{last} - first + 1;
    for (std::uint32_t p = first; p <= last; ++p) g_bus.device_of[p] = static_cast<std::uint8_t>(slot);
    return true;
}

void detach_ports(std::uint16_t first, std::uint16_t last) {
    ensure_built_ins();
    for (std::uint32_t p = first; p <= last; ++p) {
        std::uint8_t& index = g_bus.device_of[p];
        // A device that loses part of its range keeps its slot until its last port goes.
        if (index != NOTHING) --g_bus.ports_used[index];
        index = NOTHING;
    }
}

// The device sees the access at its start; the cycle's time passes after it.
std::uint8_t port_in(std::uint16_t port) {
    const PortDevice* d = device_at(port);
    const std::uint8_t value = (d == nullptr || d->read == nullptr) ? NOTHING : d->read(d->context, port);
    bus_cycle();
    return value;
}

void port_out(std::uint16_t port, std::uint8_t value) {
    // Stored before the lookup, so writes to empty ports are recorded too.
    g_bus.last_written[port].store(value, std::memory_order_relaxed);
    const PortDevice* d = device_at(port);
    if (d != nullptr && d->write != nullptr) d->write(d->context, port, value);
    bus_cycle();
}

std::uint64_t port_access_count() { return g_bus.accesses.load(); }

std::uint8_t port_last_written(std::uint16_t port) { return g_bus.last_written[port].load(); }

void reset_ports() {
    attach_built_ins();
    for (auto& v : g_bus.last_written) v.store(0, std::memory_order_relaxed);
    g_bus.modem_control[0] = g_bus.modem_control[1] = 0;
    g_bus.accesses = 0;
    // Clears the calling thread's remainder only.
    t_cycle_debt = 0;
}

}  // namespace kelvara
