/*
 * Polls a glove bit by bit through I/O ports from a timer tick, filters each packet and hands the
 * latest sample to a pointer driver. Start-up sets the timer channel, calibrates the port delays
 * against it, sends the mode command, builds the gesture table and then starts the tick. From
 * there the tick writes the single state object g and the main program reads it, with interrupts
 * off wherever values must agree. The sample's count is the handshake: the tick raises it and
 * taking a sample clears it.
 */
#include "devices/glove.h"

#include <algorithm>
#include <cstdlib>

#include "app/shell_state.h"
#include "devices/switcher.h"
#include "devices/timer.h"
#include "math/fixed.h"
#include "platform/clock.h"
#include "platform/ports.h"

namespace kelvara {

namespace {

// A tick whose first byte differs from this counts as a miss and reads no further.
constexpr std::uint8_t PACKET_HEADER = 0xA0;
constexpr std::uint16_t SETTLE_TICKS = 10;        // ticks skipped after every mode command
constexpr std::uint16_t MAX_MISSED_TICKS = 200;   // polled ticks without a header before the command is sent again
constexpr std::uint32_t HOLD_BEFORE_REPORT = 8;   // the driver reports a gesture held for more packets than this
// Sent by glove_hires_init with the highest bit of each byte first: 0x05 goes out as
// 0,0,0,0,0,1,0,1.
constexpr std::uint8_t MODE_COMMAND[7] = {0x05, 0xC1, 0x08, 0x00, 0x02, 0xFF, 0x01};
constexpr std::uint16_t CALIBRATION_READS = 10000;
constexpr double NOMINAL_COUNTS = 11900.0;  // counts that the calibration reads took where the nominal delays hold
constexpr std::uint16_t MAX_DELAY = 60000;
constexpr int WAIT_FOR_GLOVE_MS = 1000;

// ---- Gestures ------------------------------------------------------------------------------

// One rule: an inclusive range of bends per finger (thumb, index, middle,
// ring) and the gesture a match reports.
struct GestureRule {
    std::uint8_t low[4];
    std::uint8_t high[4];
    std::uint8_t reports;
};

// Ranges overlap and the lowest index wins, so the order of rows matters. Bends 0,0,2,1 fit rules
// 3 and 8 and report MIDDLE_IN, not POINT. The row count 11 also serves as the "no rule" value in
// the lookup table.
constexpr GestureRule GESTURE_RULES[11] = {
    {{0, 0, 0, 0}, {1, 0, 0, 0}, GESTURE_FLAT},       // 0 FLAT
    {{2, 0, 0, 0}, {3, 0, 0, 1}, GESTURE_FLAT},       // 1 THUMB_IN
    {{0, 2, 0, 0}, {1, 3, 1, 1}, GESTURE_PINCH},      // 2 INDEX_IN
    {{0, 0, 2, 0}, {3, 1, 3, 1}, GESTURE_MIDDLE_IN},  // 3 MIDDLE_IN
    {{0, 0, 0, 2}, {3, 1, 1, 3}, GESTURE_RING_IN},    // 4 RING_IN
    {{1, 2, 0, 0}, {3, 3, 1, 1}, GESTURE_PINCH},      // 5 PINCH
    {{2, 2, 2, 1}, {3, 3, 3, 3}, GESTURE_FIST},       // 6 FIST
    {{0, 2, 2, 1}, {1, 3, 3, 3}, GESTURE_FIST},       // 7 THUMB_OUT
    {{0, 0, 2, 1}, {3, 1, 3, 3}, GESTURE_POINT},      // 8 POINT
    {{0, 2, 0, 1}, {3, 3, 1, 3}, GESTURE_BADFINGER},  // 9 BADFINGER
    {{0, 2, 2, 0}, {3, 3, 3, 1}, GESTURE_FIST},       // 10 RING_OUT
};

// Flex values of the driver's reading, by bend 0 .. 3.
constexpr std::int16_t THUMB_FLEX_0[4] = {0, 25, 72, 127};
constexpr std::int16_t THUMB_FLEX_1[4] = {0, 35, 80, 127};
// Shared by index, middle and ring; a bend of 2 gives 90 for any of them.
constexpr std::int16_t FINGER_FLEX[4] = {0, 40, 90, 127};

// ---- State -----------------------------------------------------------------------------

// Spike-filter history of one axis.
struct AxisHistory {
    std::int16_t raw1 = 0, raw2 = 0;  // raw values of the previous two packets
    std::int16_t deviation = 0;       // the previous packet's deviation
    std::int16_t output = 0;          // the previous packet's output
};

// One instance serves both the main program and the timer tick, so groups of fields that belong
// together are copied or changed under InterruptsOff.
struct GloveState {
    GlovePortSettings settings;
    GloveDelays nominal;  // before calibration
    GloveDelays delays;
    // Last byte written to the output port. It supplies the bits outside the output mask for the
    // next write, and its address is shared through share_glove_port.
    std::uint8_t port_image = 0;
    GloveHooks hooks;

    // Sampler (shared with the interrupt).
    std::int16_t deglitch = 0;
    std::uint16_t settle_count = 0;
    // Raised by each tick past the settle phase and zeroed by a packet; glove_state uses it to
    // tell a fresh packet from an older one.
    std::uint16_t ticks_since_packet = 10;
    std::uint16_t missed_ticks = 0;
    GloveSample sample;  // its count is the number of new packets
    std::uint32_t mode_commands = 0;
    std::uint32_t packets = 0;

    // Filters.
    AxisHistory spike_x, spike_y;
    std::int16_t roll_held = 0, roll_candidate = 0, roll_repeats = 0;
    // Far below any signed byte, so the first packet always pulls the centre along: x = 20 with
    // band 2 gives centre 18.
    std::int16_t centre_x = -1000, centre_y = -1000, centre_z = -1000;

    // Gestures.
    std::uint8_t gesture_table[256] = {};
    std::uint8_t current_gesture = GESTURE_NONE;
    std::uint32_t hold_count = 0;
};

GloveState g;

// The thumb sits in the top two bits and the ring finger in the lowest two: 0xB4 is 10 11 01 00,
// giving bends 2, 3, 1, 0.
std::uint8_t bend(std::uint8_t fingers, int finger) { return static_cast<std::uint8_t>((fingers >> (6 - 2 * finger)) & 3); }

bool matches(const GestureRule& rule, std::uint8_t fingers) {
    for (int f = 0; f < 4; ++f) {
        const std::uint8_t b = bend(fingers, f);
        if (b < rule.low[f] || b > rule.high[f]) return false;
    }
    return true;
}

// Port image update and write, interrupts disabled for both.
void write_image(std::uint8_t image) {
    InterruptsOff off;
    g.port_image = image;
    port_out(g.settings.output_port, image);
}

// Keeps the image bits outside the output mask: mask 0x0F, image 0xA3 and pattern 0x05 give 0xA5.
std::uint8_t merged_unmasked(std::uint8_t pattern) {
    return static_cast<std::uint8_t>(pattern | (g.port_image & ~g.settings.output_mask));
}

// Writes a pattern as the latch pulse of a byte read does: the pattern is not masked.
void latch_write(std::uint8_t pattern) {
    {
        // Covers the merge as well as the write. Otherwise an interrupt that changed the image in
        // between would have its bits overwritten by a stale value.
        InterruptsOff off;
        write_image(merged_unmasked(pattern));
    }
    port_delay(g.delays.bit);
}

// Keeps the result within 1 to MAX_DELAY and drops the fraction: nominal 15 with factor 1.5 gives
// 22.
std::uint16_t scaled_delay(std::uint16_t nominal, double factor) {
    const double d = nominal * factor;
    if (!(d >= 1.0)) return 1;  // also a factor that is not a number
    if (d > MAX_DELAY) return MAX_DELAY;
    return static_cast<std::uint16_t>(d);
}

// One axis of the spike filter; returns the output.
std::int16_t spike_axis(AxisHistory& h, std::int16_t raw) {
    // The deviation is measured from the mean of the previous two raw values: after 10 and 12, a
    // raw 60 deviates by 49.
    const std::int16_t d = static_cast<std::int16_t>(raw - ((h.raw1 + h.raw2) >> 1));
    h.raw2 = h.raw1;
    h.raw1 = raw;
    std::int16_t out = raw;
    // Compares deviations, not values, so steady motion passes: 20 counts per packet deviates by
    // 30 each time. A jump from rest to a value that then stays, such as 12 to 60, is held for
    // three packets and passes on the fourth, once two successive deviations agree.
    if (std::abs(h.deviation - d) > 8) out = h.output;
    h.deviation = d;
    h.output = out;
    return out;
}

// One axis of the dead band; returns the new centre.
std::int16_t deadband_axis(std::int16_t& centre, std::int16_t value, int band) {
    // The centre moves just far enough to keep the value within the band: centre 10 and band 2
    // ignore 12, while 15 moves the centre to 13.
    if (value - centre > band) centre = static_cast<std::int16_t>(value - band);
    else if (centre - value > band) centre = static_cast<std::int16_t>(value + band);
    return centre;
}

// ---- The "pglove" driver ----------------------------------------------------------------------

const PointerDriverInfo GLOVE_INFO = {
    5 * 65536, 5 * 65536, -15 * 65536,  // 5.0, 5.0, -15.0 world units per count
    120, 120, 120,
    -120, -120, -120,
    0, -30 * 65536, 0,                  // ry: -30 degrees per roll step
    {0, 0, 0}, {120, 11, 120},
    320, 200,
    0x1EB8,                             // x, y, z, ry, gesture, flex, keys, 2-D
    3, 255, 11, 2, 50, 20,
    21,
    "Default Powerglove Driver",
};

// Writable copy that callers receive by pointer. The 2-D limits are read from it at each reading,
// and reset_glove restores it from the constant.
PointerDriverInfo g_glove_info = GLOVE_INFO;

// The count is 0 on the packet that changes the gesture, so a gesture first shows on its tenth
// consecutive packet. Both fields are read under one lock so that they describe the same packet.
std::int16_t held_gesture() {
    InterruptsOff off;
    return g.hold_count > HOLD_BEFORE_REPORT ? g.current_gesture : GESTURE_NONE;
}

void read_3d(PointerReading& r, const GloveSample& s) {
    r.x = s.x;
    r.y = s.y;
    r.z = s.z;
    r.rx = 0;
    // Roll steps as 16.16 fixed point: roll 3 becomes 196608.
    r.ry = static_cast<std::int32_t>(s.roll) * 65536;
    r.rz = 0;
    r.buttons = 0;
    r.keys = static_cast<std::int8_t>(s.keys);
    const std::uint8_t thumb = bend(s.fingers, 0), index = bend(s.fingers, 1);
    const std::uint8_t middle = bend(s.fingers, 2), ring = bend(s.fingers, 3);
    const std::int16_t flex[10] = {THUMB_FLEX_0[thumb], THUMB_FLEX_1[thumb], FINGER_FLEX[index], FINGER_FLEX[index],
                                   FINGER_FLEX[middle], FINGER_FLEX[middle], FINGER_FLEX[ring], FINGER_FLEX[ring],
                                   FINGER_FLEX[ring], FINGER_FLEX[ring]};
    // The ring bend fills slots 6 to 9, since the sample has no fourth finger; slots past ten are
    // cleared.
    for (int i = 0; i < POINTER_MAX_FLEX; ++i) r.flex[i] = i < 10 ? flex[i] : 0;
    r.gesture = held_gesture();
}

std::int32_t screen_axis(std::int32_t value, std::int16_t max) {
    const std::int32_t v = apply_range_scale(std::int32_t{max} * 256, value, 127);
    return std::clamp<std::int32_t>(v, 0, max);
}

// For POINTER_READ the argument is the address of a PointerReading. The result is null only for a
// 3-D read without a new packet.
void* glove_entry(std::uint16_t command, std::uintptr_t argument, std::uint16_t mode) {
    switch (command) {
    case POINTER_INIT:
        start_glove();  // the device opens even when a key ended the wait
        return &g_glove_info;
    case POINTER_READ: {
        auto* r = reinterpret_cast<PointerReading*>(argument);
        if (r == nullptr) return &g_glove_info;
        GloveSample s;
        if (mode == POINTER_MODE_2D) {
            // Taken without asking for a new packet: the fields survive a take, so a 2-D read
            // between packets repeats the last position.
            glove_take_sample(&s);
            r->x = screen_axis(s.x, g_glove_info.max_2d_x);
            r->y = screen_axis(-std::int32_t{s.y}, g_glove_info.max_2d_y);
            r->gesture = held_gesture();
            r->buttons = r->gesture == GESTURE_FIST ? 1 : 0;
            return &g_glove_info;
        }
        // Must come before the take, which clears the count that glove_state tests.
        if (glove_state() == 0) return nullptr;
        glove_take_sample(&s);
        read_3d(*r, s);
        return &g_glove_info;
    }
    default:
        return &g_glove_info;
    }
}

}  // namespace

// ---- Settings ------------------------------------------------------------------------------

void set_glove_port_settings(const GlovePortSettings& settings) {
    InterruptsOff off;
    g.settings = settings;
}

GlovePortSettings glove_port_settings() { return read_with_interrupts_off(g.settings); }

// Sets the nominal and the working values alike, so the numbers apply unscaled until the next
// calibration. The reset, latch and command-end delays are left alone.
void set_glove_timing(std::uint16_t bit_delay, std::uint16_t byte_delay) {
    InterruptsOff off;
    g.nominal.bit = g.delays.bit = bit_delay;
    g.nominal.byte = g.delays.byte = byte_delay;
}

GloveDelays glove_delays() { return read_with_interrupts_off(g.delays); }

std::uint8_t glove_port_image() { return read_with_interrupts_off(g.port_image); }

// ---- Port primitives -----------------------------------------------------------------------

void port_delay(std::uint16_t n) {
    // The time of the port reads is the delay, so its length depends on the machine;
    // calibrate_glove_delays adjusts n for that.
    for (std::uint16_t i = 0; i < n; ++i) port_in(0x40);
}

// Masks the pattern to the output lines first, unlike the direct latch_write calls in
// glove_read_byte.
void glove_write(std::uint8_t pattern) { latch_write(static_cast<std::uint8_t>(pattern & g.settings.output_mask)); }

// Pulses the latch, then shifts in eight bits, highest first, sampling each before the clock pulse
// that brings the next.
std::uint8_t glove_read_byte() {
    const GlovePortSettings& s = g.settings;
    latch_write(s.clock_high);
    latch_write(s.clock_high_latch);
    latch_write(s.clock_high);
    std::uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
        byte = static_cast<std::uint8_t>((byte << 1) | ((port_in(s.input_port) & s.input_mask) ? 1 : 0));
        // The first bit is there after the latch pulse, so eight bits need only seven clocks.
        if (bit < 7) {
            glove_write(s.clock_low);
            glove_write(s.clock_high);
        }
    }
    return byte;
}

std::uint16_t measure_port_reads(std::uint16_t n) {
    InterruptsOff off;
    auto latched_count = [] {
        // Latching freezes the count, so the low and high bytes read next belong to one moment.
        port_out(0x43, 0x00);  // latch channel 0
        const std::uint16_t low = port_in(0x40);
        const std::uint16_t high = port_in(0x40);
        return static_cast<std::uint16_t>(low | (high << 8));
    };
    const std::uint16_t first = latched_count();
    // These reads also step the channel's low/high byte toggle, so n must be even for the second
    // count to start with its low byte.
    port_delay(n);
    const std::uint16_t second = latched_count();
    // The channel counts down, hence first minus second. The 16-bit wrap covers one pass through
    // zero: first 100 and second 65036 give 600.
    return static_cast<std::uint16_t>(first - second);
}

void calibrate_glove_delays() {
    const std::uint16_t m = measure_port_reads(CALIBRATION_READS);
    // Fewer counts mean faster reads and so more of them: 5950 counts give factor 2. A count of 0
    // takes a huge factor, which scaled_delay caps.
    const double factor = m == 0 ? static_cast<double>(MAX_DELAY) : NOMINAL_COUNTS / m;
    InterruptsOff off;
    // Scaling starts from the nominal values, so repeated calibrations do not compound.
    const GloveDelays& n = g.nominal;
    g.delays.bit = scaled_delay(n.bit, factor);
    g.delays.byte = scaled_delay(n.byte, factor);
    g.delays.reset = scaled_delay(n.reset, factor);
    g.delays.latch = scaled_delay(n.latch, factor);
    g.delays.command_end = scaled_delay(n.command_end, factor);
}

// ---- The glove ----------------------------------------------------------------------------

void glove_hires_init() {
    const GlovePortSettings& s = g.settings;
    glove_write(s.clock_high);
    glove_write(s.clock_high_latch);
    port_delay(g.delays.bit);
    glove_write(s.clock_high);
    port_delay(g.delays.bit);
    for (int i = 0; i < 4; ++i) {  // reset pulses
        glove_write(s.clock_low);
        glove_write(s.clock_high);
    }
    glove_write(s.clock_high);
    port_delay(g.delays.reset);
    glove_write(s.clock_high_latch);
    port_delay(g.delays.latch);
    // The latch line carries each bit while the clock pulses low once.
    for (std::uint8_t byte : MODE_COMMAND) {
        for (int bit = 7; bit >= 0; --bit) {
            // A 1 keeps the latch line high through the clock pulse, a 0 keeps it low.
            if ((byte >> bit) & 1) {
                glove_write(s.clock_high_latch);
                glove_write(s.clock_low_latch);
                glove_write(s.clock_high_latch);
            } else {
                glove_write(s.clock_high);
                glove_write(s.clock_low);
                glove_write(s.clock_high);
            }
        }
        port_delay(g.delays.byte);
    }
    port_delay(g.delays.command_end);
    glove_write(s.clock_high);
    InterruptsOff off;
    // Set once the command is out; the tick then returns early ten times before it polls again.
    g.settle_count = SETTLE_TICKS;
    ++g.mode_commands;
}

void build_gesture_table() {
    std::fill(std::begin(g.gesture_table), std::end(g.gesture_table), std::uint8_t{11});
    // Runs from the last rule to the first, so a lower index overwrites a higher one and wins.
    for (int r = 10; r >= 0; --r)
        for (int f = 0; f < 256; ++f)
            if (matches(GESTURE_RULES[r], static_cast<std::uint8_t>(f))) g.gesture_table[f] = static_cast<std::uint8_t>(r);
}

std::uint8_t gesture_rule(std::uint8_t fingers) { return g.gesture_table[fingers]; }

// Needs build_gesture_table first: a zero-filled table would send every pattern to rule 0 and
// report FLAT.
std::uint8_t reported_gesture(std::uint8_t fingers) {
    const std::uint8_t rule = g.gesture_table[fingers];
    return rule < 11 ? GESTURE_RULES[rule].reports : GESTURE_NONE;
}

// The order matters: channel 0 must run at full count before calibration measures with it, and the
// delays must be calibrated before the mode command uses them.
void glove_setup(std::int16_t deglitch) {
    port_out(0x43, 0x36);  // channel 0, square wave, count 65536: the standard rate
    port_out(0x40, 0);
    port_out(0x40, 0);
    {
        InterruptsOff off;
        g.deglitch = deglitch;
    }
    share_glove_port(&g.settings.output_port, &g.port_image);
    calibrate_glove_delays();
    glove_hires_init();
    build_gesture_table();
    InterruptsOff off;
    // Drops packets counted so far, so that start_glove waits for a new one.
    g.sample.count = 0;
}

void set_glove_hooks(const GloveHooks& hooks) { g.hooks = hooks; }

int start_glove() {
    // Read before start_timer, after which the answer would no longer tell who started it.
    const bool timer_was_running = timer_installed();
    glove_setup(1);  // the spike filter is always on
    if (shell().stereo_type == SWITCH) {
        start_timer(switch_field, glove_sample_tick, TIMER_PLAIN_RATE);
        register_device_exit_routine(switcher_exit);
    } else {
        start_timer(nullptr, glove_sample_tick, TIMER_PLAIN_RATE);
    }
    // A timer started before (the glove as a plain pointer) keeps its handler,
    // but the setup put channel 0 back to the standard rate: its own rate again,
    // or the tick count would run ten times too slow.
    if (timer_was_running) reprogram_timer_rate();
    const GloveHooks& h = g.hooks;
    if (h.show_message) h.show_message("Waiting for glove...");
    if (h.pause_milliseconds) h.pause_milliseconds(WAIT_FOR_GLOVE_MS);
    while (glove_state() == 0) {
        if (h.key_waiting && h.key_waiting()) {
            if (h.read_key) h.read_key();
            // The timer is left running, so a glove that wakes up later is still sampled.
            return -3;
        }
        // Nothing can end the wait when no input can come.
        if (!h.input_pass || !h.input_pass()) return -3;
    }
    if (h.redraw) h.redraw();
    GloveSample first;
    glove_take_sample(&first);  // the first sample is dropped
    return 0;
}

// Does one poll per tick: skip while settling, look for a header, then read and process a whole
// packet or count a miss.
void glove_sample_tick() {
    if (g.settle_count > 0) {
        --g.settle_count;
        return;
    }
    ++g.ticks_since_packet;
    if (glove_read_byte() == PACKET_HEADER) {
        port_delay(g.delays.byte);
        g.missed_ticks = 0;
        read_glove_packet();
        // The spike filter goes first so that an outlier cannot drag the dead band's centre with
        // it. Both work on the sample in place.
        if (g.deglitch) spike_filter(g.sample);
        deadband_filter(g.sample);
        decode_gesture(g.sample.fingers);
        // Raised last, so a non-zero count stands for a filtered and decoded sample.
        ++g.sample.count;
        ++g.packets;
        return;
    }
    // The 201st miss in a row sends the mode command again; a header in between restarts the
    // count.
    if (++g.missed_ticks > MAX_MISSED_TICKS) {
        g.missed_ticks = 0;
        glove_hires_init();
    }
}

void read_glove_packet() {
    std::uint8_t bytes[8];
    for (std::uint8_t& b : bytes) {
        b = glove_read_byte();
        port_delay(g.delays.byte);
    }
    // The slow port reads are over by now, so the lock covers only the copy and no reader sees
    // half a packet.
    InterruptsOff off;
    GloveSample& s = g.sample;
    // The position and roll bytes are signed: 0xFE becomes -2.
    s.x = static_cast<std::int8_t>(bytes[0]);
    s.y = static_cast<std::int8_t>(bytes[1]);
    s.z = static_cast<std::int8_t>(bytes[2]);
    s.roll = static_cast<std::int8_t>(bytes[3]);
    s.fingers = bytes[4];
    s.keys = bytes[5];
    s.unused[0] = bytes[6];
    s.unused[1] = bytes[7];
    g.ticks_since_packet = 0;
}

void spike_filter(GloveSample& packet) {
    if (packet.keys == 0) {  // the glove's centre key: start again from nothing
        g.spike_x = g.spike_y = AxisHistory{};
        g.roll_held = g.roll_candidate = g.roll_repeats = 0;
    }
    // A new roll passes from the third consecutive packet that carries it.
    const std::int16_t r = packet.roll;
    // With 3 held, packets 4, 4, 4 come out as 3, 3, 4; a different roll in between starts the
    // count again.
    if (r != g.roll_candidate) {
        g.roll_repeats = 0;
        g.roll_candidate = r;
        packet.roll = static_cast<std::int8_t>(g.roll_held);
    } else if (g.roll_repeats < 1) {
        ++g.roll_repeats;
        packet.roll = static_cast<std::int8_t>(g.roll_held);
    } else {
        g.roll_held = r;
    }
    packet.x = static_cast<std::int8_t>(spike_axis(g.spike_x, packet.x));
    packet.y = static_cast<std::int8_t>(spike_axis(g.spike_y, packet.y));
}

void deadband_filter(GloveSample& packet) {
    // The centre key makes 0 the new centre, and the current packet is then measured against it.
    if (packet.keys == 0) g.centre_x = g.centre_y = g.centre_z = 0;
    packet.x = static_cast<std::int8_t>(deadband_axis(g.centre_x, packet.x, 2) & 0xFF);
    packet.y = static_cast<std::int8_t>(deadband_axis(g.centre_y, packet.y, 2) & 0xFF);
    packet.z = static_cast<std::int8_t>(deadband_axis(g.centre_z, packet.z, 1) & 0xFF);
}

void decode_gesture(std::uint8_t fingers) {
    ++g.hold_count;
    const std::uint8_t gesture = reported_gesture(fingers);
    // Compares reported gestures, not rules, so moving between two bend patterns that both report
    // PINCH does not break the hold.
    if (gesture != g.current_gesture) g.hold_count = 0;
    g.current_gesture = gesture;
}

// Returns the number of packets since the last take, 0 if none. Only the count is cleared; a null
// sample just discards the pending packets.
std::uint16_t glove_take_sample(GloveSample* sample) {
    InterruptsOff off;
    const std::uint16_t count = g.sample.count;
    if (sample) *sample = g.sample;
    g.sample.count = 0;
    return count;
}

// 0 means nothing new since the last take, 1 a packet with no polling tick after it, 2 an untaken
// packet with later ticks.
int glove_state() {
    InterruptsOff off;
    if (g.sample.count == 0) return 0;
    return g.ticks_since_packet > 0 ? 2 : 1;
}

std::uint8_t current_gesture() { return read_with_interrupts_off(g.current_gesture); }
std::uint32_t gesture_hold_count() { return read_with_interrupts_off(g.hold_count); }

// Copies the counters under one lock so that they agree, and leaves the new-packet count standing,
// unlike glove_take_sample.
GloveSamplerState glove_sampler_state() {
    InterruptsOff off;
    GloveSamplerState s;
    s.deglitch = g.deglitch;
    s.settle_count = g.settle_count;
    s.ticks_since_packet = g.ticks_since_packet;
    s.missed_ticks = g.missed_ticks;
    s.new_packet_count = g.sample.count;
    s.mode_commands = g.mode_commands;
    s.packets = g.packets;
    return s;
}

PointerDriverEntry glove_driver_entry() { return glove_entry; }

void reset_glove() {
    // Withdraws the shared addresses before the state behind them is reset.
    share_glove_port(nullptr, nullptr);
    InterruptsOff off;
    g = GloveState{};
    g_glove_info = GLOVE_INFO;
}

}  // namespace kelvara
