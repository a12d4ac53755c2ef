/*
 * Plays the host's side of the glove's serial line on the emulated port bus. Host turns clock and
 * latch levels into port writes and gathers data bits into bytes, while the tests compare those
 * bytes with the hand that was set. Packets flow only after the glove is attached with its wiring,
 * plugged in and sent the mode command, in that order. The last test leaves the ports aside and
 * checks how mouse and key input move the virtual hand.
 */
#include "platform/glove_port.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "platform/ports.h"

namespace kelvara {
namespace {

// A plain host on the port bus, without delays: the glove reacts to edges only.
struct Host {
    GloveWiring w;
    // Each line's high level comes from the wiring, and low is the same bit inverted. With
    // clock_bit 0x04 and clock_high 0x00, a high clock writes 0x00 and a low one 0x04.
    std::uint8_t out(bool clock, bool latch) const {
        return static_cast<std::uint8_t>((clock ? w.clock_high : (w.clock_high ^ w.clock_bit)) & w.clock_bit) |
               static_cast<std::uint8_t>((latch ? w.latch_high : (w.latch_high ^ w.latch_bit)) & w.latch_bit);
    }
    void write(bool clock, bool latch) const { port_out(w.output_port, out(clock, latch)); }
    int bit() const { return (port_in(w.input_port) & w.data_bit) ? 1 : 0; }

    // A latch pulse starts the byte and puts its first bit on the data line. Bits arrive highest
    // first, so each one shifts the earlier ones left.
    int read_byte() const {
        write(true, false);
        write(true, true);
        write(true, false);
        int b = 0;
        for (int i = 0; i < 8; ++i) {
            b = (b << 1) | bit();
            // Eight bits need seven clock pulses, as the first is there before any clock. The next
            // byte starts with its own latch pulse.
            if (i < 7) {
                write(false, false);
                write(true, false);
            }
        }
        return b;
    }
    // Here the latch line carries data: after a latch pulse and four clocks, seven bytes go out
    // highest bit first, each bit held through one low pulse of the clock. 0x05 is sent as 0, 0,
    // 0, 0, 0, 1, 0, 1.
    void send_mode_command() const {
        write(true, false);
        write(true, true);
        write(true, false);
        for (int i = 0; i < 4; ++i) {
            write(false, false);
            write(true, false);
        }
        write(true, true);
        for (int byte : {0x05, 0xC1, 0x08, 0x00, 0x02, 0xFF, 0x01}) {
            for (int i = 7; i >= 0; --i) {
                const bool one = (byte >> i) & 1;
                write(true, one);
                write(false, one);
                write(true, one);
            }
        }
        // The last bit of 0x01 leaves the latch high; this brings it back to rest.
        write(true, false);
    }
    std::vector<int> read_bytes(int n) const {
        std::vector<int> v;
        for (int i = 0; i < n; ++i) v.push_back(read_byte());
        return v;
    }
};

class GlovePortTest : public ::testing::Test {
protected:
    // The glove, the ports and the clock are state shared by the whole process, so each test
    // resets them around itself.
    void SetUp() override {
        reset_glove_port();
        reset_ports();
        set_clock_mode(ClockMode::VIRTUAL);
    }
    void TearDown() override {
        reset_glove_port();
        reset_ports();
        reset_clock();
    }
};

TEST_F(GlovePortTest, SendsNothingBeforeTheModeCommandThenHeaderAndPacketWheneverPolled) {
    Host host;
    attach_emulated_glove(host.w);
    set_glove_plugged(true);
    set_glove_hand(GloveHand{-3, 100, 7, 11, 0xA0, 0xFF});
    EXPECT_EQ(host.read_bytes(3), (std::vector<int>{0, 0, 0}));
    EXPECT_FALSE(glove_in_hires_mode());

    host.send_mode_command();
    EXPECT_TRUE(glove_in_hires_mode());
    EXPECT_EQ(glove_mode_commands_received(), 1u);
    // A header, eight data bytes, then the header of the next packet. The x of -3 travels as 0xFD
    // (256 - 3). The fingers byte equals the header here, so a reader must go by position and not
    // by value.
    EXPECT_EQ(host.read_bytes(10), (std::vector<int>{0xA0, 0xFD, 100, 7, 11, 0xA0, 0xFF, 0, 0, 0xA0}));
    // A change of hand reaches the next packet; the one being sent stays whole.
    set_glove_hand(GloveHand{1, 2, 3, 4, 0x0F, 0});
    // The second packet's header went out as the tenth byte above, before the hand changed, so its
    // data still shows the old hand.
    EXPECT_EQ(host.read_bytes(9), (std::vector<int>{0xFD, 100, 7, 11, 0xA0, 0xFF, 0, 0, 0xA0}));
    EXPECT_EQ(host.read_bytes(8), (std::vector<int>{1, 2, 3, 4, 0x0F, 0, 0, 0}));
    EXPECT_EQ(glove_headers_sent(), 3u);
}

TEST_F(GlovePortTest, ByteReadsAloneNeverLookLikeTheModeCommand) {
    Host host;
    attach_emulated_glove(host.w);
    set_glove_plugged(true);
    // Each read pulses the same latch and clock lines that carry the command; 200 of them must not
    // add up to one.
    host.read_bytes(200);
    EXPECT_FALSE(glove_in_hires_mode());
}

TEST_F(GlovePortTest, UnpluggedItHearsNothingAndPluggingInAgainNeedsANewModeCommand) {
    Host host;
    attach_emulated_glove(host.w);
    host.send_mode_command();
    EXPECT_FALSE(glove_in_hires_mode());
    EXPECT_EQ(host.read_byte(), 0);
    set_glove_plugged(true);
    host.send_mode_command();
    EXPECT_EQ(host.read_byte(), 0xA0);
    // Pulling the plug forgets the mode, so the glove reads as 0 again until a new command
    // arrives.
    set_glove_plugged(false);
    set_glove_plugged(true);
    EXPECT_EQ(host.read_byte(), 0);
    host.send_mode_command();
    EXPECT_EQ(host.read_byte(), 0xA0);
    // The command sent while unplugged is not counted.
    EXPECT_EQ(glove_mode_commands_received(), 2u);
}

TEST_F(GlovePortTest, WiredAsThePortSettingsSay) {
    // Clock on bit 2 resting low, latch on bit 3, data on bit 6 of another port pair.
    const GloveWiring w = glove_wiring_from_patterns(0x279, 0x278, 0x04, 0x00, 0x08, 0x40);
    EXPECT_EQ(w.clock_bit, 0x04);
    EXPECT_EQ(w.clock_high, 0x00);
    EXPECT_EQ(w.latch_bit, 0x08);
    EXPECT_EQ(w.data_bit, 0x40);
    Host host{w};
    attach_emulated_glove(w);
    set_glove_plugged(true);
    host.send_mode_command();
    EXPECT_EQ(host.read_byte(), 0xA0);
    detach_emulated_glove();
    EXPECT_EQ(port_in(0x279), 0xFF);  // nothing attached any more
}

TEST_F(GlovePortTest, TheVirtualGloveMapsTheHostMouseAndKeys) {
    set_virtual_glove(true);
    EXPECT_TRUE(virtual_glove_has_mouse());
    virtual_glove_move(0, 0, 320, 200);
    // The window's edges map to -127 and 127, and y is turned over: the top row gives the positive
    // end.
    EXPECT_EQ(glove_hand().x, -127);
    EXPECT_EQ(glove_hand().y, 127);
    virtual_glove_move(319, 199, 320, 200);
    EXPECT_EQ(glove_hand().x, 127);
    EXPECT_EQ(glove_hand().y, -127);
    struct Case { unsigned buttons; int fingers; };
    // When several buttons are down, the first wins over the second and the second over the third:
    // 3 gives 0xFF and 6 gives 0xA0.
    for (Case c : {Case{0, 0x00}, Case{1, 0xFF}, Case{2, 0xA0}, Case{4, 0x0F}, Case{3, 0xFF}, Case{6, 0xA0}}) {
        virtual_glove_buttons(c.buttons);
        EXPECT_EQ(glove_hand().fingers, c.fingers) << c.buttons;
    }
    // Twenty steps run past the end of the range, and z must stay at 127 without wrapping.
    for (int i = 0; i < 20; ++i) virtual_glove_wheel(1);
    EXPECT_EQ(glove_hand().z, 127);
    // Roll runs around a circle of twelve, 0 to 11: one step left from 0 gives 11, then two steps
    // right give 0 and 1.
    virtual_glove_key(VirtualGloveKey::ROLL_LEFT);
    EXPECT_EQ(glove_hand().roll, 11);
    virtual_glove_key(VirtualGloveKey::ROLL_RIGHT);
    virtual_glove_key(VirtualGloveKey::ROLL_RIGHT);
    EXPECT_EQ(glove_hand().roll, 1);
    virtual_glove_key(VirtualGloveKey::CENTRE_KEY_DOWN);
    EXPECT_EQ(glove_hand().keys, 0);
    virtual_glove_key(VirtualGloveKey::CENTRE_KEY_UP);
    EXPECT_EQ(glove_hand().keys, 0xFF);
    virtual_glove_key(VirtualGloveKey::CENTRE);
    EXPECT_EQ(glove_hand().x, 0);
    EXPECT_EQ(glove_hand().z, 0);
    EXPECT_EQ(glove_hand().roll, 0);
    virtual_glove_key(VirtualGloveKey::TOGGLE);
    EXPECT_FALSE(virtual_glove_has_mouse());
    virtual_glove_key(VirtualGloveKey::TOGGLE);
    EXPECT_TRUE(virtual_glove_has_mouse());
}

}  // namespace
}  // namespace kelvara
