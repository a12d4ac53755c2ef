// The real program, headless under the virtual clock, on a world with a
// turning object (sculspin) and a colour-cycling object (spinner): the
// pictures after a number of main-loop passes match their references, and
// each differs from the one before.
#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

class AnimatedWorldTest : public E2eTest {
protected:
    // Runs the program in the scratch directory on the world with the script;
    // the world's files are found through the load path.
    Outcome run(const std::string& world, const std::string& script) const {
        write_file("script.txt", script);
        return kelvara({"--headless", "--script", "script.txt", world}, std::string(KELVARA_TEST_DATA) + "/worlds");
    }

    static std::string shot(int n) { return "frame" + std::to_string(n) + ".png"; }
};

TEST_F(AnimatedWorldTest, TurningAndColourCyclingObjects) {
    // Each pass advances the clock by the same number of ticks, so the
    // sculspin task turns the square at every pass and the spinner moves its
    // colours on by one polygon every other pass.
    Outcome outcome = run("spin.wld",
                          "wait 1\nshot frame1.png\nwait 2\nshot frame2.png\nwait 2\nshot frame3.png\n"
                          "wait 2\nshot frame4.png\nkey q\n");
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(picture_matches("animated_world_" + std::to_string(n), shot(n))) << n;
        if (n > 1) {
            EXPECT_FALSE(same_pictures(shot(n - 1), shot(n))) << "frame " << n << " did not change";
        }
    }
}

TEST_F(AnimatedWorldTest, TheSameRunGivesTheSamePictures) {
    const std::string script = "wait 3\nshot frame1.png\nkey q\n";
    Outcome outcome = run("spin.wld", script);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    std::filesystem::rename(path(shot(1)), path("first.png"));
    outcome = run("spin.wld", script);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(same_pictures("first.png", shot(1)));
}

}  // namespace
}  // namespace kelvara::e2e
