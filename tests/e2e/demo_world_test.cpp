// The bundled demo world (data/demo) through the real program, headless under
// the virtual clock: its first frame, a flight with the arrow keys, and the
// same scripted run twice giving the same pictures.
#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

class DemoWorldTest : public E2eTest {};

TEST_F(DemoWorldTest, FirstFrameMatchesItsReference) {
    Outcome run = demo_script("first.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Could not"), std::string::npos) << run.output;
    EXPECT_TRUE(picture_matches("demo_first", "first.png"));
}

TEST_F(DemoWorldTest, ScreenshotOptionWritesTheFrameShownAtExit) {
    // The pass that takes the script's last shot still runs its tasks and draws
    // (the gem turns), so the frame shown at exit is the second one: the one a
    // shot one pass later catches. As a PCX picture it matches its reference.
    Outcome run = demo_script("first.txt", {"--screenshot", "exit.png"});
    ASSERT_EQ(run.status, 0) << run.output;
    write_file("second.txt", "wait 2\nshot second.png\n");
    run = kelvara({"--headless", "--script", "second.txt", "demo.wld"}, demo_dir());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(same_pictures("second.png", "exit.png"));
    EXPECT_FALSE(same_pictures("first.png", "exit.png")) << "the gem did not turn";
    run = demo_script("first.txt", {"--screenshot", "exit.pcx"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(file_matches("demo_exit.pcx", "exit.pcx"));
}

TEST_F(DemoWorldTest, RunDemoRendersOneFrameWithoutAScript) {
    // What scripts/run-demo.sh does without a display. The clock is real here,
    // so only the size of the picture is certain.
    Outcome run = kelvara({"--headless", "--frames", "1", "--screenshot", "demo.png", "demo.wld"}, demo_dir());
    ASSERT_EQ(run.status, 0) << run.output;
    PngImage picture;
    ASSERT_TRUE(read_png(path("demo.png"), picture));
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 200);
}

TEST_F(DemoWorldTest, FlightWithTheArrowKeys) {
    Outcome run = demo_script("fly.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* stage : {"start", "forward", "turned", "back"})
        EXPECT_TRUE(picture_matches(std::string("demo_fly_") + stage, std::string(stage) + ".png"))
            << stage;
    // The start picture is the demo's first frame; every stage moved the camera.
    EXPECT_TRUE(picture_matches("demo_first", "start.png"));
    EXPECT_FALSE(same_pictures("start.png", "forward.png"));
    EXPECT_FALSE(same_pictures("forward.png", "turned.png"));
    EXPECT_FALSE(same_pictures("turned.png", "back.png"));
}

TEST_F(DemoWorldTest, TheSameScriptedRunGivesTheSamePicturesTwice) {
    // The virtual clock advances by the same ticks every pass, so the turning
    // gem and the colour wheel are caught in the same state in both runs.
    const char* stages[] = {"start", "forward", "turned", "back"};
    Outcome first = demo_script("fly.txt");
    ASSERT_EQ(first.status, 0) << first.output;
    for (const char* stage : stages)
        std::filesystem::rename(path(std::string(stage) + ".png"), path(std::string("1-") + stage + ".png"));
    Outcome second = demo_script("fly.txt");
    ASSERT_EQ(second.status, 0) << second.output;
    for (const char* stage : stages)
        EXPECT_TRUE(same_pictures(std::string("1-") + stage + ".png", std::string(stage) + ".png")) << stage;
}

}  // namespace
}  // namespace kelvara::e2e
