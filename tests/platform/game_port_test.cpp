// The emulated game port: one-shots started by a write that last as long as
// the stick's position says on the PC's time scale, endless pulses without a
// stick, active-low buttons, and the count of plugs.
#include "platform/game_port.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/ports.h"

namespace kelvara {
namespace {

class GamePortTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        reset_game_port();
        reset_ports();
        reset_clock();
        set_clock_mode(ClockMode::VIRTUAL);
        attach_game_port();
    }

    // Port reads after a write while `bit` stays 1, as the joystick's loop counts them.
    static int reads_while(int bit) {
        port_out(0x201, 0xFF);
        int count = 0;
        for (int i = 0; i < 100000 && (port_in(0x201) & (1 << bit)); ++i) count = i;
        return count;
    }
};

TEST_F(GamePortTest, CountsFollowThePositionOnThePcScale) {
    EXPECT_EQ(game_port_count_for(-32768), GAME_PORT_MIN_COUNT);
    EXPECT_EQ(game_port_count_for(0), GAME_PORT_MIN_COUNT + GAME_PORT_SPAN_COUNTS / 2);
    EXPECT_EQ(game_port_count_for(32767), GAME_PORT_MIN_COUNT + GAME_PORT_SPAN_COUNTS);
    EXPECT_EQ(game_port_count_for(-99999), GAME_PORT_MIN_COUNT);  // held to the ends

    game_port_connect(0, true);
    game_port_connect(1, true);
    struct Case {
        int stick, x, y;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{0, -32768, 32767}, Case{1, 12000, -20000}, Case{1, 32767, 0}}) {
        game_port_set_position(c.stick, c.x, c.y);
        EXPECT_NEAR(reads_while(2 * c.stick), game_port_count_for(c.x), 1) << c.stick << " " << c.x;
        EXPECT_NEAR(reads_while(2 * c.stick + 1), game_port_count_for(c.y), 1) << c.stick << " " << c.y;
    }
}

TEST_F(GamePortTest, IdleUntilWrittenAndEndlessWithoutAStick) {
    game_port_connect(0, true);
    EXPECT_EQ(port_in(0x201), 0xF0);  // no one-shot has run; no button pressed
    port_out(0x201, 0);               // any value starts them
    EXPECT_EQ(port_in(0x201), 0xFF);
    for (int i = 0; i < 1000; ++i) port_in(0x201);  // more than the longest pulse
    EXPECT_EQ(port_in(0x201) & 0x0F, 0x0C);  // the second stick's axes never end
}

TEST_F(GamePortTest, PulsesRunOnTheBussTime) {
    // Time that passes with no access to the bus (a host thread taken off the
    // processor) does not end a pulse; the accesses of the count loop do.
    game_port_connect(0, true);
    port_out(0x201, 0xFF);
    advance_virtual_clock(100000);
    EXPECT_EQ(port_in(0x201) & 0x03, 0x03);
    int count = 1;
    while ((port_in(0x201) & 1) != 0) ++count;
    EXPECT_EQ(count, game_port_count_for(0) + 1);  // the reads that saw the bit at 1
}

TEST_F(GamePortTest, ButtonsReadZeroWhilePressed) {
    game_port_connect(0, true);
    game_port_connect(1, true);
    struct Case {
        unsigned first, second;
        std::uint8_t bits;
    };
    for (const Case& c : {Case{0, 0, 0xF0}, Case{1, 0, 0xE0}, Case{2, 0, 0xD0}, Case{3, 0, 0xC0},
                          Case{0, 1, 0xB0}, Case{0, 2, 0x70}, Case{3, 3, 0x00}}) {
        game_port_set_buttons(0, c.first);
        game_port_set_buttons(1, c.second);
        EXPECT_EQ(port_in(0x201) & 0xF0, c.bits) << c.first << " " << c.second;
    }
    // A stick pulled out presses nothing, and comes back centred and released.
    game_port_connect(1, false);
    EXPECT_EQ(port_in(0x201) & 0xF0, 0xC0);
    game_port_connect(1, true);
    EXPECT_EQ(port_in(0x201) & 0xF0, 0xC0);
    EXPECT_NEAR(reads_while(3), game_port_count_for(0), 1);
}

TEST_F(GamePortTest, PlugChangesCountEveryPlugAndPull) {
    EXPECT_EQ(game_port_plug_changes(), 0u);
    game_port_connect(0, true);
    game_port_connect(0, true);  // already in: no change
    game_port_connect(1, true);
    game_port_connect(0, false);
    game_port_connect(5, true);  // no such stick
    EXPECT_EQ(game_port_plug_changes(), 3u);
    EXPECT_FALSE(game_port_connected(0));
    EXPECT_TRUE(game_port_connected(1));
}

}  // namespace
}  // namespace kelvara
