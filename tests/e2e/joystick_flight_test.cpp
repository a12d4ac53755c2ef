// The real program, headless under the virtual clock, flown through a small
// world (tests/data/ui/flight.wld) by a script's joystick lines
// (tests/data/ui/joystick_flight.script): the stick pushed forward, to the
// left, and forward with button 2 held. The pictures taken on the way match
// their references, every stage changes the picture, and the stick at rest
// moves nothing.
#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

class JoystickFlightTest : public E2eTest {};

TEST_F(JoystickFlightTest, FlyingThroughAWorldWithTheStick) {
    const Outcome run =
        kelvara({"--headless", "--script", flight_dir() + "/joystick_flight.script", "flight.wld"}, flight_dir());
    ASSERT_EQ(run.status, 0) << run.output;
    const char* const stages[] = {"start", "forward", "turned", "risen"};
    for (const char* stage : stages)
        EXPECT_TRUE(picture_matches(std::string("ui_joystick_") + stage, std::string(stage) + ".png")) << stage;

    PngImage pictures[4], rest;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(read_png(path(std::string(stages[i]) + ".png"), pictures[i])) << stages[i];
    ASSERT_TRUE(read_png(path("rest.png"), rest));
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(same_above_frame_rate(pictures[i - 1], pictures[i])) << stages[i] << " moved nothing";
    EXPECT_TRUE(same_above_frame_rate(pictures[3], rest)) << "the stick at rest moved the camera";
}

TEST_F(JoystickFlightTest, TheStatusBoxHasAJoystickLineOnlyWithAStick) {
    // Without joystick lines the status box has no joystick line; with one it
    // shows the stick's reading (pushed all the way left: -48).
    write_file("none.txt", "wait 1\nkey d\nshot none.png\nkey x\n");
    write_file("stick.txt", "joystick -100 0 0\nwait 1\nkey d\nshot stick.png\nkey x\n");
    ASSERT_EQ(kelvara({"--headless", "--script", "none.txt", "flight.wld"}, flight_dir()).status, 0);
    ASSERT_EQ(kelvara({"--headless", "--script", "stick.txt", "flight.wld"}, flight_dir()).status, 0);
    EXPECT_TRUE(picture_matches("ui_joystick_status_none", "none.png"));
    EXPECT_TRUE(picture_matches("ui_joystick_status", "stick.png"));
}

}  // namespace
}  // namespace kelvara::e2e
