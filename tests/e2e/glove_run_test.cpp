// The Power Glove through the real program: switch G on the demo world with the
// emulated glove that a script's glove lines drive. The status display's glove
// line names the gesture the glove reports; without glove lines there is no
// glove, and the start's wait ends on the script's first key.
#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

class GloveRunTest : public E2eTest {
protected:
    // The demo world with the hand figure beside it, as the load path.
    std::string world_with_hand() const {
        const std::filesystem::path world = dir() / "world";
        std::filesystem::create_directories(world);
        for (const char* folder : {"data/demo", "data/hand"}) copy_source_folder(folder, world);
        return world.string();
    }

    // The top right of a picture, where the glove line ends at x = 300.
    ::testing::AssertionResult glove_line_matches(const std::string& reference, const std::string& name) const {
        PngImage picture;
        if (!read_png(path(name), picture)) return ::testing::AssertionFailure() << "no picture " << name;
        constexpr int LEFT = 140, WIDTH = 180, HEIGHT = 12;
        std::vector<uint32_t> strip;
        for (int y = 0; y < HEIGHT; ++y)
            for (int x = LEFT; x < LEFT + WIDTH; ++x) strip.push_back(picture.rgb[y * picture.width + x]);
        return golden::rgb_matches(reference, strip.data(), WIDTH, HEIGHT);
    }
};

TEST_F(GloveRunTest, GloveLinesChangeTheGestureOnTheStatusDisplay) {
    write_file("hand.txt",
               "glove 0 0 0 0 0xFF 0xFF\nwait 1\nshot fist.png\n"
               "glove 10 20 0 0 0x0F 0xFF\nwait 1\nshot point.png\n"
               "glove 10 20 0 0 0x55 0xFF\nwait 1\nshot none.png\n"
               "glove 10 20 0 0 0xA0 0xFF\nshot early.png\nwait 1\nshot pinch.png\n");
    Outcome run = kelvara({"--headless", "--script", "hand.txt", "/G", "demo.wld"}, world_with_hand());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Could not"), std::string::npos) << run.output;
    EXPECT_TRUE(glove_line_matches("glove_line_fist", "fist.png"));
    EXPECT_TRUE(glove_line_matches("glove_line_point", "point.png"));
    EXPECT_TRUE(glove_line_matches("glove_line_none", "none.png"));
    EXPECT_TRUE(glove_line_matches("glove_line_none", "early.png"));  // a pinch of six packets: not yet reported
    EXPECT_TRUE(glove_line_matches("glove_line_pinch", "pinch.png"));
    EXPECT_FALSE(same_pictures("fist.png", "point.png"));
}

TEST_F(GloveRunTest, WithoutGloveLinesTheWaitForTheGloveEndsOnAKey) {
    write_file("keys.txt", "wait 3\nkey a\nwait 1\nshot after.png\n");
    Outcome run = kelvara({"--headless", "--script", "keys.txt", "/G", "demo.wld"}, world_with_hand());
    ASSERT_EQ(run.status, 0) << run.output;
    // The glove opened anyway: its line is shown, with the gesture of a reading
    // that no packet ever filled.
    EXPECT_TRUE(glove_line_matches("glove_line_flat", "after.png"));
}

TEST_F(GloveRunTest, HeadlessWithoutAScriptTheWaitEndsAtOnce) {
    Outcome run = kelvara({"--headless", "--frames", "2", "/G", "demo.wld"}, world_with_hand());
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(GloveRunTest, AParallelPortThatCannotBeHadEndsTheRunBeforeAnythingStarts) {
    write_file("plain.txt", "not a device\n");
    struct Case {
        const char* device;
        const char* message;
    };
    for (Case c : {Case{"no-such-port", "cannot open the parallel port 'no-such-port'"},
                   Case{"plain.txt", "'plain.txt' is not a parallel-port device"},
                   Case{"/dev/null", "cannot claim the parallel port '/dev/null'"}}) {
        Outcome run = kelvara({"--headless", "--frames", "1", "--parport", c.device, "/G", "demo.wld"}, world_with_hand());
        EXPECT_EQ(run.status, 2) << c.device;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    EXPECT_EQ(file_text("plain.txt"), "not a device\n");  // nothing written to it
}

}  // namespace
}  // namespace kelvara::e2e
