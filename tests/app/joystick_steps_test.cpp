// The shell's joystick steps: the probe at start-up, the initialisation of the
// stick that answered, the reading handed to the steering in every pass, and
// nothing at all done with the port when no stick answered.
#include <SDL.h>

#include <gtest/gtest.h>

#include "app/shell_state.h"
#include "app/startup.h"
#include "devices/joystick.h"
#include "platform/clock.h"
#include "platform/game_port.h"
#include "platform/ports.h"
#include "reset_all.h"

namespace kelvara {
namespace {

int g_steered = 0;
Joystick g_last;
// Counts the calls and keeps the latest reading, so tests can check both how often steering ran
// and with what.
void steer(const Joystick& reading) {
    ++g_steered;
    g_last = reading;
}

class JoystickStepsTest : public ::testing::Test {
protected:
    // The hook is installed after the reset so that the reset cannot undo it. The virtual clock
    // keeps timing independent of the machine.
    void SetUp() override {
        reset_all_modules();
        set_clock_mode(ClockMode::VIRTUAL);
        launch_options().headless = true;
        shell_hooks().joystick_navigate = steer;
        g_steered = 0;
    }
    // The hooks go back to their defaults so that later tests do not call into steer.
    void TearDown() override {
        reset_all_modules();
        shell_hooks() = ShellHooks{};
    }
};

TEST_F(JoystickStepsTest, NoStickMeansOnlyTheProbe) {
    shell().background_restore_needed = 0;
    probe_game_port();
    EXPECT_EQ(shell().joystick_flags, 0);
    EXPECT_EQ(SDL_WasInit(0), 0u) << "a headless run starts nothing of SDL";
    // The count is taken after the probe, whose own accesses are expected; everything from here on
    // must add none.
    const std::uint64_t accesses = port_access_count();
    start_joystick();
    for (int pass = 0; pass < 3; ++pass) joystick_pass();
    EXPECT_EQ(port_access_count(), accesses) << "the port was used after the probe";
    EXPECT_EQ(g_steered, 0);
    EXPECT_EQ(shell().background_restore_needed, 0);
    EXPECT_EQ(main_joystick().which, 0);  // never initialised
    EXPECT_EQ(main_joystick().scale, 0);
}

TEST_F(JoystickStepsTest, TheStickThatAnsweredIsTakenAtRestAndSteersEveryPass) {
    struct Case {
        bool first, second;
        std::int16_t which;
    };
    // With both sticks connected the first one is taken, hence which is 0 in the last case.
    for (const Case& c : {Case{true, false, 0}, Case{false, true, 1}, Case{true, true, 0}}) {
        reset_all_modules();
        set_clock_mode(ClockMode::VIRTUAL);
        launch_options().headless = true;
        shell_hooks().joystick_navigate = steer;
        g_steered = 0;
        game_port_connect(0, c.first);
        game_port_connect(1, c.second);
        probe_game_port();
        // Bit 0 stands for the first stick and bit 1 for the second, so both together give 1 | 2 =
        // 3.
        EXPECT_EQ(shell().joystick_flags, (c.first ? 1 : 0) | (c.second ? 2 : 0));
        shell().background_restore_needed = 0;
        // The stick is initialised while still centred; the position set further down is then read
        // as a deflection from that rest.
        start_joystick();
        EXPECT_EQ(main_joystick().which, c.which);
        EXPECT_EQ(main_joystick().scale, 100);
        EXPECT_EQ(shell().background_restore_needed, 1);

        game_port_set_position(c.which, 0, -32768);  // pushed away from the user
        game_port_set_buttons(c.which, 1);
        joystick_pass();
        joystick_pass();
        EXPECT_EQ(g_steered, 2);
        EXPECT_NEAR(g_last.y, -48, 1) << c.which;
        EXPECT_EQ(g_last.x, 0);
        // Only the two lowest button bits are compared.
        EXPECT_EQ(g_last.buttons & 3, 1);
    }
}

TEST_F(JoystickStepsTest, AStickPluggedInLaterIsProbedAndTakenThen) {
    probe_game_port();
    EXPECT_EQ(shell().joystick_flags, 0);
    // An idle pass without a stick must not steer.
    joystick_pass();
    EXPECT_EQ(g_steered, 0);
    game_port_connect(1, true);
    // No separate probe or start is called here: this one pass has to notice the stick, initialise
    // it and steer with it.
    joystick_pass();
    EXPECT_EQ(shell().joystick_flags, 2);
    EXPECT_EQ(main_joystick().which, 1);
    EXPECT_EQ(g_steered, 1);
    EXPECT_EQ(g_last.x, 0);  // taken at rest
    game_port_connect(1, false);
    // Unplugging clears the flag within the same pass, and the count stays at 1 because that pass
    // no longer steers.
    joystick_pass();
    EXPECT_EQ(shell().joystick_flags, 0);
    EXPECT_EQ(g_steered, 1);
}

}  // namespace
}  // namespace kelvara
