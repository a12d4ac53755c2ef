// The whole way from a game controller to the camera, through SDL's own
// joystick layer: a virtual controller (SDL_JoystickAttachVirtual) plugged in
// while the program runs, under SDL's dummy video driver, is picked up by the
// window's event pump, answers the game-port probe, and its stick pushed
// forward moves the camera as the joystick steering says.
#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/startup.h"
#include "devices/joystick.h"
#include "platform/clock.h"
#include "platform/game_controllers.h"
#include "platform/game_port.h"
#include "render/compose.h"
#include "ui_fixture.h"

namespace kelvara {
namespace {

class JoystickNavigationTest : public ui_testing::UiTest, public ::testing::WithParamInterface<SDL_JoystickType> {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The dummy driver's window never has the input focus, without which
        // SDL holds back stick motion.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        set_clock_mode(ClockMode::VIRTUAL);
        shell_hooks().joystick_navigate = joystick_navigate;
    }
    void TearDown() override {
        if (stick_) SDL_JoystickClose(stick_);
        stick_ = nullptr;
        shell_hooks() = ShellHooks{};
        UiTest::TearDown();
        SDL_ResetHints();
    }

    // Plugs in a virtual controller with two axes and two buttons and lets the
    // window's pump see it; returns the handle through which the test moves it.
    SDL_Joystick* plug_in() {
        const int device = SDL_JoystickAttachVirtual(GetParam(), 2, 2, 0);
        if (device < 0) return nullptr;
        // The controller kind goes the game-controller way (left stick, A and
        // B), the other the plain joystick's (axes 0 and 1, buttons 0 and 1).
        EXPECT_EQ(SDL_IsGameController(device) == SDL_TRUE, GetParam() == SDL_JOYSTICK_TYPE_GAMECONTROLLER);
        stick_ = SDL_JoystickOpen(device);
        pump_events();
        return stick_;
    }

    SDL_Joystick* stick_ = nullptr;
};

TEST_P(JoystickNavigationTest, AStickPushedForwardFliesTheCameraForward) {
    // Start-up step 10 with no controller connected: nothing answers.
    probe_game_port();
    ASSERT_TRUE(game_controllers_open()) << SDL_GetError();
    EXPECT_EQ(shell().joystick_flags, 0);
    ASSERT_TRUE(presenter_open(false)) << SDL_GetError();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO) != 0, true);

    SDL_Joystick* stick = plug_in();
    ASSERT_NE(stick, nullptr) << SDL_GetError();
    EXPECT_TRUE(game_port_connected(0));

    // The next pass probes again and takes the stick at rest.
    View& view = *current_view;
    const View start = view;
    joystick_pass();
    EXPECT_EQ(shell().joystick_flags, 1);
    const Joystick& reading = main_joystick();
    EXPECT_NEAR(reading.centre_y, GAME_PORT_MIN_COUNT + GAME_PORT_SPAN_COUNTS / 2, 2);
    EXPECT_EQ(reading.scale, 100);
    EXPECT_EQ(reading.y, 0);
    EXPECT_EQ(view.z, start.z);  // at rest nothing moves

    // Pushed away from the user, no button.
    shell().redraw_needed = 0;
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick, 1, -32768), 0) << SDL_GetError();
    pump_events();
    joystick_pass();
    EXPECT_NEAR(reading.y, -48, 1);
    EXPECT_EQ(reading.x, 0);
    EXPECT_EQ(reading.buttons, 0);
    EXPECT_EQ(shell().redraw_needed, 1);
    EXPECT_GT(view.z, start.z) << "pan 0 faces +z: forward is +z";
    EXPECT_EQ(view.x, start.x);
    EXPECT_EQ(view.pan, start.pan);

    // Exactly the steering's step for that reading.
    const View moved = view;
    view = start;
    joystick_navigate(reading.x, reading.y, reading.buttons);
    EXPECT_EQ(view.z, moved.z);
    EXPECT_EQ(view.x, moved.x);
    // K x (jy - dead band) x S / 100 along the heading.
    const int32_t ticks = compose_state().frame_ticks;
    EXPECT_EQ(moved.z - start.z, -ticks * (reading.y + 10) * move_step() / 100);

    // Button 1 held with the stick to the right steps sideways instead.
    view = start;
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick, 1, 0), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick, 0, 32767), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(stick, 0, SDL_PRESSED), 0);
    pump_events();
    joystick_pass();
    EXPECT_EQ(reading.buttons, 1);
    EXPECT_NEAR(reading.x, 48, 1);
    EXPECT_LT(view.x, start.x);  // the side step right, at pan 0, goes to -x
    EXPECT_EQ(view.z, start.z);

    // Pulled out: the next pass finds no stick and reads nothing more.
    const SDL_JoystickID id = SDL_JoystickInstanceID(stick_);
    SDL_JoystickClose(stick_);
    stick_ = nullptr;
    int device = 0;
    while (device < SDL_NumJoysticks() && SDL_JoystickGetDeviceInstanceID(device) != id) ++device;
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0) << SDL_GetError();
    pump_events();
    EXPECT_FALSE(game_port_connected(0));
    view = start;
    joystick_pass();
    EXPECT_EQ(shell().joystick_flags, 0);
    EXPECT_EQ(view.x, start.x);
}

INSTANTIATE_TEST_SUITE_P(EitherKind, JoystickNavigationTest,
                         ::testing::Values(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_JOYSTICK_TYPE_UNKNOWN),
                         [](const ::testing::TestParamInfo<SDL_JoystickType>& info) {
                             return info.param == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? std::string("GameController")
                                                                                    : std::string("PlainJoystick");
                         });

}  // namespace
}  // namespace kelvara
