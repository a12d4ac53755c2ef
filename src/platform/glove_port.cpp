/*
 * Emulates the glove as a small state machine driven by port writes and seen through port reads.
 * glove_output turns written values into clock and latch edges, watches for the mode command and
 * then feeds the shift register, whose top bit glove_input shows. To get data, attach, then plug
 * in, then send the mode command. The virtual glove functions turn mouse and key input into
 * changes of the same hand that the packets are copied from.
 */
#include "platform/glove_port.h"

#include <algorithm>
#include <iterator>

#include "platform/clock.h"
#include "platform/ports.h"

namespace kelvara {

namespace {

// The high-resolution mode command as the glove receives it, 56 bits, the
// first byte's top bit highest.
constexpr std::uint64_t MODE_COMMAND = 0x05C1080002FF01ull;
constexpr std::uint64_t COMMAND_BITS = (1ull << 56) - 1;
constexpr std::uint8_t PACKET_HEADER = 0xA0;
constexpr int PACKET_BYTES = 8;
constexpr int WHEEL_STEP = 8;
constexpr int ROLL_STEPS = 12;

// The fingers bytes of the virtual glove's gestures.
constexpr std::uint8_t FINGERS_FLAT = 0x00;
constexpr std::uint8_t FINGERS_FIST = 0xFF;
constexpr std::uint8_t FINGERS_PINCH = 0xA0;  // thumb and index half bent
constexpr std::uint8_t FINGERS_POINT = 0x0F;  // middle and ring bent, index straight

// Shared with the port handlers (the timer interrupt): changed only with
// interrupts disabled.
struct GlovePort {
    GloveWiring wiring;
    bool attached = false;
    bool plugged = false;
    bool hires = false;
    GloveHand hand;
    bool clock_high = true;         // line levels as last written
    bool latch_high = false;
    std::uint64_t command_history = 0;  // latch levels at the clock's falling edges
    std::uint8_t shift = 0;         // the byte being sent; its top bit is on the data line
    int stream_index = 0;           // 0: the header is next; 1 .. 8: packet byte
    std::uint8_t packet[PACKET_BYTES] = {};
    std::uint32_t commands = 0;
    std::uint32_t headers = 0;
};

// The window's side (main thread only).
struct VirtualGlove {
    bool active = false;
    bool mouse_to_program = false;  // toggled: the host mouse is the program's mouse again
};

GlovePort g_port;
VirtualGlove g_virtual;

std::int8_t clamp8(int v) { return static_cast<std::int8_t>(std::clamp(v, -127, 127)); }

// Runs through nine positions: at index 0 it sends the header, at 1 to 8 packet[0] to packet[7],
// and after 8 the index wraps, (8 + 1) % 9 = 0.
void load_next_byte(GlovePort& p) {
    if (p.stream_index == 0) {
        const GloveHand& h = p.hand;
        const std::uint8_t bytes[PACKET_BYTES] = {static_cast<std::uint8_t>(h.x), static_cast<std::uint8_t>(h.y),
                                                  static_cast<std::uint8_t>(h.z), h.roll, h.fingers, h.keys, 0, 0};
        std::copy(std::begin(bytes), std::end(bytes), p.packet);
        p.shift = PACKET_HEADER;
        ++p.headers;
    } else {
        p.shift = p.packet[p.stream_index - 1];
    }
    p.stream_index = (p.stream_index + 1) % (PACKET_BYTES + 1);
}

void glove_output(void*, std::uint16_t port, std::uint8_t value) {
    GlovePort& p = g_port;
    if (port != p.wiring.output_port) return;
    const GloveWiring& w = p.wiring;
    // Masking both sides lets the stored patterns carry other bits. With the default wiring 0x01
    // is clock high and latch low, 0x03 is both high, and 0x02 is clock low and latch high.
    const bool clock = (value & w.clock_bit) == (w.clock_high & w.clock_bit);
    const bool latch = (value & w.latch_bit) == (w.latch_high & w.latch_bit);
    const bool clock_fell = p.clock_high && !clock;
    const bool clock_rose = !p.clock_high && clock;
    const bool latch_rose = !p.latch_high && latch;
    // Levels are stored even while unplugged, so the first write after plugging in is compared
    // with the lines as last written.
    p.clock_high = clock;
    p.latch_high = latch;
    if (!p.plugged) return;
    if (clock_fell) {
        // The latch level is the one in the same write that drops the clock. Sampling goes on in
        // high-resolution mode, so a repeated command restarts the stream at the header.
        p.command_history = (p.command_history << 1) | (latch ? 1u : 0u);
        if ((p.command_history & COMMAND_BITS) == MODE_COMMAND) {
            p.hires = true;
            ++p.commands;
            p.stream_index = 0;
            p.shift = 0;
            p.command_history = 0;
            return;
        }
    }
    if (!p.hires) return;
    // A write raising both lines loads a byte without shifting it, so its top bit is not lost. For
    // 0xA0 the line reads 1 at once, 0 after one rising clock (0x40) and 1 after the next (0x80).
    if (latch_rose && clock) load_next_byte(p);
    else if (clock_rose) p.shift = static_cast<std::uint8_t>(p.shift << 1);
}

std::uint8_t glove_input(void*, std::uint16_t port) {
    const GlovePort& p = g_port;
    if (port != p.wiring.input_port) return 0;
    const bool one = p.plugged && p.hires && (p.shift & 0x80) != 0;
    return one ? p.wiring.data_bit : 0;
}

std::uint8_t differing_bits(std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a ^ b); }

template <typename Change>
void change_hand(Change change) {
    // Held until the function returns, so a port handler cannot see a half-changed hand.
    InterruptsOff off;
    change(g_port.hand);
}

}  // namespace

GloveWiring glove_wiring_from_patterns(std::uint16_t input_port, std::uint16_t output_port, std::uint8_t clock_low,
                                       std::uint8_t clock_high, std::uint8_t clock_high_latch,
                                       std::uint8_t input_mask) {
    GloveWiring w;
    w.input_port = input_port;
    w.output_port = output_port;
    // The exclusive or leaves just the bit that changes between two patterns. With clock_low 0x00,
    // clock_high 0x01 and clock_high_latch 0x03, the clock bit is 0x01 and the latch bit 0x01 ^
    // 0x03 = 0x02.
    w.clock_bit = differing_bits(clock_high, clock_low);
    w.clock_high = clock_high;
    w.latch_bit = differing_bits(clock_high_latch, clock_high);
    w.latch_high = clock_high_latch;
    w.data_bit = input_mask;
    return w;
}

void attach_emulated_glove(const GloveWiring& wiring) {
    // Must come before the new wiring is stored, since detaching reads the old port numbers from
    // g_port.
    detach_emulated_glove();
    {
        InterruptsOff off;
        g_port.wiring = wiring;
        g_port.plugged = false;
        g_port.hires = false;
        g_port.attached = true;
    }
    const PortDevice device{glove_input, glove_output, nullptr};
    attach_ports(wiring.output_port, wiring.output_port, device);
    if (wiring.input_port != wiring.output_port) attach_ports(wiring.input_port, wiring.input_port, device);
}

void detach_emulated_glove() {
    if (!g_port.attached) return;
    detach_ports(g_port.wiring.output_port, g_port.wiring.output_port);
    detach_ports(g_port.wiring.input_port, g_port.wiring.input_port);
    InterruptsOff off;
    g_port.attached = false;
}

bool emulated_glove_attached() { return read_with_interrupts_off(g_port.attached); }

void set_glove_plugged(bool plugged) {
    InterruptsOff off;
    // Setting the same state again must not end high-resolution mode, so it returns before the
    // resets.
    if (plugged == g_port.plugged) return;
    g_port.plugged = plugged;
    g_port.hires = false;
    g_port.command_history = 0;
    g_port.shift = 0;
    g_port.stream_index = 0;
}

bool glove_plugged() { return read_with_interrupts_off(g_port.plugged); }

void set_glove_hand(const GloveHand& hand) {
    change_hand([&hand](GloveHand& h) { h = hand; });
}

GloveHand glove_hand() { return read_with_interrupts_off(g_port.hand); }

bool glove_in_hires_mode() { return read_with_interrupts_off(g_port.hires); }
std::uint32_t glove_mode_commands_received() { return read_with_interrupts_off(g_port.commands); }
std::uint32_t glove_headers_sent() { return read_with_interrupts_off(g_port.headers); }

void set_virtual_glove(bool active) {
    g_virtual = VirtualGlove{};
    g_virtual.active = active;
}

bool virtual_glove_active() { return g_virtual.active; }
bool virtual_glove_has_mouse() { return g_virtual.active && !g_virtual.mouse_to_program; }

void virtual_glove_move(int x, int y, int width, int height) {
    if (width <= 1 || height <= 1) return;
    // Screen left .. right -> -127 .. 127; bottom .. top -> -127 .. 127.
    const int hx = static_cast<int>((std::int64_t{x} * 254) / (width - 1)) - 127;
    // Screen y grows downwards, hence the subtraction: with height 480, y = 0 gives 127 and y =
    // 479 gives 127 - 254 = -127. A pointer outside the screen lands beyond that range and is cut
    // by clamp8.
    const int hy = 127 - static_cast<int>((std::int64_t{y} * 254) / (height - 1));
    change_hand([hx, hy](GloveHand& h) {
        h.x = clamp8(hx);
        h.y = clamp8(hy);
    });
}

std::uint8_t virtual_glove_fingers(unsigned buttons) {
    if (buttons & 1) return FINGERS_FIST;
    if (buttons & 2) return FINGERS_PINCH;
    if (buttons & 4) return FINGERS_POINT;
    return FINGERS_FLAT;
}

void virtual_glove_buttons(unsigned buttons) {
    const std::uint8_t fingers = virtual_glove_fingers(buttons);
    change_hand([fingers](GloveHand& h) { h.fingers = fingers; });
}

void virtual_glove_wheel(int notches) {
    // Movement past the end is lost, not stored up: from z = 120 one notch gives 128, cut to 127,
    // and one notch back gives 119.
    change_hand([notches](GloveHand& h) { h.z = clamp8(h.z + notches * WHEEL_STEP); });
}

void virtual_glove_key(VirtualGloveKey key) {
    switch (key) {
    case VirtualGloveKey::ROLL_LEFT:
        // Adding 11 instead of subtracting 1 keeps the remainder from going negative: roll 0
        // becomes 11 % 12 = 11.
        change_hand([](GloveHand& h) { h.roll = static_cast<std::uint8_t>((h.roll + ROLL_STEPS - 1) % ROLL_STEPS); });
        break;
    case VirtualGloveKey::ROLL_RIGHT:
        change_hand([](GloveHand& h) { h.roll = static_cast<std::uint8_t>((h.roll + 1) % ROLL_STEPS); });
        break;
    case VirtualGloveKey::CENTRE:
        change_hand([](GloveHand& h) { h.x = h.y = h.z = 0, h.roll = 0; });
        break;
    case VirtualGloveKey::CENTRE_KEY_DOWN:
        change_hand([](GloveHand& h) { h.keys = 0; });
        break;
    case VirtualGloveKey::CENTRE_KEY_UP:
        // Takes the resting value from GloveHand's own default, so the two cannot drift apart.
        change_hand([](GloveHand& h) { h.keys = GloveHand{}.keys; });
        break;
    case VirtualGloveKey::TOGGLE:
        g_virtual.mouse_to_program = !g_virtual.mouse_to_program;
        break;
    }
}

void reset_glove_port() {
    // Goes first because the wiring it needs to find the ports is wiped below.
    detach_emulated_glove();
    {
        InterruptsOff off;
        g_port = GlovePort{};
    }
    g_virtual = VirtualGlove{};
}

}  // namespace kelvara
