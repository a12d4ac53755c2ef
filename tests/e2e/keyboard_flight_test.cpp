// The real program, headless under the virtual clock, flown through a small
// world from the scripted keyboard (tests/data/ui/flight.script): the pictures
// taken on the way (after a step and its 100-fold repeat, after turning, after
// rising and tilting, with the help screen up, and after the reset to the
// start view) match their references, the flight changes the picture, and the
// reset brings the start picture back.
#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

class KeyboardFlightTest : public E2eTest {};

TEST_F(KeyboardFlightTest, FlyingThroughAWorldFromTheKeyboard) {
    const Outcome run =
        kelvara({"--headless", "--script", flight_dir() + "/flight.script", "flight.wld"}, flight_dir());
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* stage : {"start", "forward", "turned", "risen", "help", "home"})
        EXPECT_TRUE(picture_matches(std::string("ui_flight_") + stage, std::string(stage) + ".png"))
            << stage;

    PngImage start, forward, turned, home;
    ASSERT_TRUE(read_png(path("start.png"), start));
    ASSERT_TRUE(read_png(path("forward.png"), forward));
    ASSERT_TRUE(read_png(path("turned.png"), turned));
    ASSERT_TRUE(read_png(path("home.png"), home));
    EXPECT_FALSE(same_above_frame_rate(start, forward)) << "the step and its repeat moved nothing";
    EXPECT_FALSE(same_above_frame_rate(forward, turned)) << "the turn changed nothing";
    EXPECT_TRUE(same_above_frame_rate(start, home)) << "* did not bring the start view back";
}

}  // namespace
}  // namespace kelvara::e2e
