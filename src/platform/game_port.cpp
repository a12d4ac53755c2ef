#include "platform/game_port.h"

#include <algorithm>

#include "platform/ports.h"

namespace kelvara {

namespace {

constexpr std::uint16_t PORT = 0x201;

struct Stick {
    bool connected = false;
    int x = 0, y = 0;        // -32768 .. 32767
    unsigned buttons = 0;    // bit 0 button 1, bit 1 button 2
};

struct GamePortState {
    Stick sticks[GAME_PORT_STICKS];
    bool started = false;         // written at least once
    std::uint64_t started_at = 0; // bus cycles before the last write
    // Pulse lengths of the four axes from the last write, in thousandths of a
    // timer clock; a disconnected axis runs for ever.
    std::uint64_t pulse_x1000[4] = {0, 0, 0, 0};
    bool endless[4] = {false, false, false, false};
    std::uint32_t plug_changes = 0;
};

GamePortState g_port;

bool valid_stick(int stick) { return stick >= 0 && stick < GAME_PORT_STICKS; }

// The bit of read i (from 0) after a write is still 1 while i + 1 bus cycles
// are less than the pulse: a pulse of c + 1.5 cycles counts c.
std::uint64_t pulse_for_count(int count) {
    return static_cast<std::uint64_t>(count + 1) * PORT_CYCLE_CLOCKS_X1000 + PORT_CYCLE_CLOCKS_X1000 / 2;
}

void start_one_shots() {
    g_port.started = true;
    g_port.started_at = port_access_count();
    for (int s = 0; s < GAME_PORT_STICKS; ++s) {
        const Stick& stick = g_port.sticks[s];
        const int positions[2] = {stick.x, stick.y};
        for (int axis = 0; axis < 2; ++axis) {
            const int bit = 2 * s + axis;
            g_port.endless[bit] = !stick.connected;
            g_port.pulse_x1000[bit] = pulse_for_count(game_port_count_for(positions[axis]));
        }
    }
}

std::uint8_t read_port(void*, std::uint16_t) {
    std::uint8_t value = 0;
    if (g_port.started) {
        // The write's own cycle and every access since: when read i after the
        // write is made, (i + 1) cycles have gone by.
        const std::uint64_t elapsed_x1000 = (port_access_count() - g_port.started_at) * PORT_CYCLE_CLOCKS_X1000;
        for (int bit = 0; bit < 4; ++bit)
            if (g_port.endless[bit] || elapsed_x1000 < g_port.pulse_x1000[bit]) value |= static_cast<std::uint8_t>(1 << bit);
    }
    // Buttons pull their line to 0 while pressed.
    for (int s = 0; s < GAME_PORT_STICKS; ++s) {
        const unsigned held = g_port.sticks[s].connected ? g_port.sticks[s].buttons : 0;
        for (int b = 0; b < 2; ++b)
            if ((held & (1u << b)) == 0) value |= static_cast<std::uint8_t>(1 << (4 + 2 * s + b));
    }
    return value;
}

void write_port(void*, std::uint16_t, std::uint8_t) { start_one_shots(); }

}  // namespace

void attach_game_port() { attach_ports(PORT, PORT, PortDevice{read_port, write_port, nullptr}); }

void game_port_connect(int stick, bool connected) {
    if (!valid_stick(stick) || g_port.sticks[stick].connected == connected) return;
    g_port.sticks[stick] = Stick{};
    g_port.sticks[stick].connected = connected;
    ++g_port.plug_changes;
}

bool game_port_connected(int stick) { return valid_stick(stick) && g_port.sticks[stick].connected; }

std::uint32_t game_port_plug_changes() { return g_port.plug_changes; }

void game_port_set_position(int stick, int x, int y) {
    if (!valid_stick(stick)) return;
    g_port.sticks[stick].x = std::clamp(x, -32768, 32767);
    g_port.sticks[stick].y = std::clamp(y, -32768, 32767);
}

void game_port_set_buttons(int stick, unsigned buttons) {
    if (valid_stick(stick)) g_port.sticks[stick].buttons = buttons & 3u;
}

int game_port_count_for(int position) {
    const long from_end = std::clamp(position, -32768, 32767) + 32768L;  // 0 .. 65535
    return GAME_PORT_MIN_COUNT + static_cast<int>((from_end * GAME_PORT_SPAN_COUNTS + 32767) / 65535);
}

void reset_game_port() { g_port = GamePortState{}; }

}  // namespace kelvara
