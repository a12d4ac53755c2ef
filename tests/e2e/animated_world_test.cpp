// The real program, headless under the virtual clock, on a world with a
// turning object (sculspin) and a colour-cycling object (spinner): the
// pictures after a number of main-loop passes match their references, and
// each differs from the one before.
#include "golden.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace kelvara {
namespace {

class AnimatedWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvara-animated-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
    }

    // Runs the program in the scratch directory on the world with the script.
    int run(const std::string& world, const std::string& script) {
        std::ofstream(dir_ / "script.txt") << script;
        const std::string command = "cd '" + dir_.string() + "' && KELVARA='" KELVARA_TEST_DATA
                                    "/worlds' '" KELVARA_BINARY "' --headless --script script.txt " +
                                    world + " > run.log 2>&1";
        return std::system(command.c_str());
    }

    std::string shot(int n) const { return (dir_ / ("frame" + std::to_string(n) + ".png")).string(); }

    // A written picture against tests/data/golden/<name>.png, by colour.
    static ::testing::AssertionResult shot_matches(const std::string& name, const std::string& file) {
        PngImage picture;
        if (!read_png(file, picture)) return ::testing::AssertionFailure() << "no picture " << file;
        auto write = [&](const std::string& path) {
            std::error_code error;
            return std::filesystem::copy_file(file, path,
                                              std::filesystem::copy_options::overwrite_existing, error);
        };
        return golden::against_reference(name, write, [&](const PngImage& reference) {
            auto same = [&](long i) { return picture.rgb[i] == reference.rgb[i]; };
            auto describe = [&](long i, std::ostream& out) {
                out << std::hex << "RGB 0x" << picture.rgb[i] << ", reference 0x" << reference.rgb[i]
                    << std::dec;
            };
            return golden::compare(name, picture.width, picture.height, reference.width,
                                   reference.height, same, describe);
        });
    }

    std::filesystem::path dir_;
};

TEST_F(AnimatedWorldTest, TurningAndColourCyclingObjects) {
    // Each pass advances the clock by the same number of ticks, so the
    // sculspin task turns the square at every pass and the spinner moves its
    // colours on by one polygon every other pass.
    ASSERT_EQ(run("spin.wld",
                  "wait 1\nshot frame1.png\nwait 2\nshot frame2.png\nwait 2\nshot frame3.png\n"
                  "wait 2\nshot frame4.png\nkey q\n"),
              0);
    PngImage previous;
    for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(shot_matches("animated_world_" + std::to_string(n), shot(n))) << n;
        PngImage picture;
        ASSERT_TRUE(read_png(shot(n), picture)) << n;
        if (n > 1) {
            EXPECT_NE(picture.rgb, previous.rgb) << "frame " << n << " did not change";
        }
        previous = picture;
    }
}

TEST_F(AnimatedWorldTest, TheSameRunGivesTheSamePictures) {
    const std::string script = "wait 3\nshot frame1.png\nkey q\n";
    ASSERT_EQ(run("spin.wld", script), 0);
    PngImage first, second;
    ASSERT_TRUE(read_png(shot(1), first));
    ASSERT_EQ(run("spin.wld", script), 0);
    ASSERT_TRUE(read_png(shot(1), second));
    EXPECT_EQ(first.rgb, second.rgb);
}

}  // namespace
}  // namespace kelvara
