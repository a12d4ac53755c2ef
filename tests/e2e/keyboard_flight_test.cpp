// The real program, headless under the virtual clock, flown through a small
// world from the scripted keyboard (tests/data/ui/flight.script): the pictures
// taken on the way (after a step and its 100-fold repeat, after turning, after
// rising and tilting, with the help screen up, and after the reset to the
// start view) match their references, the flight changes the picture, and the
// reset brings the start picture back.
#include "golden.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace kelvara {
namespace {

class KeyboardFlightTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvara-flight-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(dir_, error);
    }

    // Runs the program in the scratch directory; the world's files are found
    // through KELVARA, the pictures are written where it runs.
    int run(const std::string& world, const std::string& script) {
        const std::string data = KELVARA_TEST_DATA "/ui";
        const std::string command = "cd '" + dir_.string() + "' && KELVARA='" + data + "' '" +
                                    KELVARA_BINARY "' --headless --script '" + data + "/" + script +
                                    "' " + world + " > run.log 2>&1";
        return std::system(command.c_str());
    }

    std::string picture_file(const std::string& name) const { return (dir_ / (name + ".png")).string(); }

    bool read_picture(const std::string& name, PngImage& picture) const {
        return read_png(picture_file(name), picture);
    }

    // A written picture against tests/data/golden/<reference>.png, by colour.
    ::testing::AssertionResult picture_matches(const std::string& reference,
                                               const std::string& name) const {
        PngImage picture;
        const std::string file = picture_file(name);
        if (!read_png(file, picture)) return ::testing::AssertionFailure() << "no picture " << file;
        auto write = [&](const std::string& path) {
            std::error_code error;
            return std::filesystem::copy_file(file, path,
                                              std::filesystem::copy_options::overwrite_existing, error);
        };
        return golden::against_reference(reference, write, [&](const PngImage& expected) {
            auto same = [&](long i) { return picture.rgb[i] == expected.rgb[i]; };
            auto describe = [&](long i, std::ostream& out) {
                out << std::hex << "RGB 0x" << picture.rgb[i] << ", reference 0x" << expected.rgb[i]
                    << std::dec;
            };
            return golden::compare(reference, picture.width, picture.height, expected.width,
                                   expected.height, same, describe);
        });
    }

    std::filesystem::path dir_;
};

// Rows above the frame-rate line, which is the only text that may differ
// between two frames of the same view.
bool same_above_frame_rate(const PngImage& a, const PngImage& b) {
    const long pixels = long{a.width} * 165;
    if (a.width != b.width || a.height != b.height || a.height < 165) return false;
    for (long i = 0; i < pixels; ++i)
        if (a.rgb[i] != b.rgb[i]) return false;
    return true;
}

TEST_F(KeyboardFlightTest, FlyingThroughAWorldFromTheKeyboard) {
    ASSERT_EQ(run("flight.wld", "flight.script"), 0);
    const char* stages[] = {"start", "forward", "turned", "risen", "help", "home"};
    for (const char* stage : stages)
        EXPECT_TRUE(picture_matches(std::string("ui_flight_") + stage, stage)) << stage;

    PngImage start, forward, turned, home;
    ASSERT_TRUE(read_picture("start", start));
    ASSERT_TRUE(read_picture("forward", forward));
    ASSERT_TRUE(read_picture("turned", turned));
    ASSERT_TRUE(read_picture("home", home));
    EXPECT_FALSE(same_above_frame_rate(start, forward)) << "the step and its repeat moved nothing";
    EXPECT_FALSE(same_above_frame_rate(forward, turned)) << "the turn changed nothing";
    EXPECT_TRUE(same_above_frame_rate(start, home)) << "* did not bring the start view back";
}

}  // namespace
}  // namespace kelvara
