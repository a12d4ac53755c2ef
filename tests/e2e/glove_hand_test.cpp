// The glove's hand end to end: the real program with switch G, the built-in
// glove driver and the emulated glove of the script's glove lines. The hand is
// seen with its fingers bent; pointing at a box highlights it, a fist carries
// it, opening the hand leaves it; pointing into a block, pinching and circling
// round its centre turns it. Every picture is compared with its reference.
#include <algorithm>

#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

class GloveHandTest : public E2eTest {
protected:
    // A load path of the world's files and the bundled hand, as an installed
    // program finds them.
    std::string load_path_with_hand() const {
        const std::filesystem::path load = dir() / "load";
        std::filesystem::create_directories(load);
        for (const char* name : {"glove.wld", "box.plg", "block.plg"})
            std::filesystem::copy_file(data_path(std::string("glove/") + name), load / name);
        copy_source_folder("data/hand", load);
        return load.string();
    }
    // Two pictures alike below the status lines at the top (which show the
    // glove's gesture at the time of the last frame).
    bool same_below_status(const std::string& a, const std::string& b) const {
        constexpr int STATUS_ROWS = 24;
        PngImage first, second;
        if (!read_png(path(a), first) || !read_png(path(b), second)) return false;
        if (first.width != second.width || first.height != second.height) return false;
        const std::size_t from = static_cast<std::size_t>(STATUS_ROWS) * static_cast<std::size_t>(first.width);
        return std::equal(first.rgb.begin() + static_cast<long>(from), first.rgb.end(), second.rgb.begin() + static_cast<long>(from));
    }
};

TEST_F(GloveHandTest, PointCarryLeaveAndTurnWithTheHand) {
    const std::string load = load_path_with_hand();
    copy_data("glove/glove.txt", "glove.txt");
    Outcome run = kelvara({"--headless", "--script", "glove.txt", "/G", "glove.wld"}, load);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("glove_hand", "hand.png"));
    EXPECT_TRUE(picture_matches("glove_pointing", "pointing.png"));
    EXPECT_TRUE(picture_matches("glove_carried", "carried.png"));
    EXPECT_TRUE(picture_matches("glove_left", "left.png"));
    EXPECT_TRUE(picture_matches("glove_turned", "turned.png"));
    EXPECT_FALSE(same_pictures("pointing.png", "carried.png"));
    EXPECT_FALSE(same_pictures("carried.png", "left.png"));
}

TEST_F(GloveHandTest, WithoutItsCursorFileTheGloveMovesNothing) {
    const std::string load = load_path_with_hand();
    std::filesystem::remove(std::filesystem::path(load) / "handsm.fig");
    // The message waits for a key; the script's first key answers it.
    write_file("glove.txt",
               "key Enter\nglove -12 0 15 0 0x0F 0xFF\nwait 2\nglove -12 0 15 0 0xFF 0xFF\nwait 2\n"
               "glove 0 10 15 0 0xFF 0xFF\nwait 2\nshot still.png\n");
    Outcome run = kelvara({"--headless", "--script", "glove.txt", "/G", "glove.wld"}, load);
    ASSERT_EQ(run.status, 0) << run.output;
    // The box is where the world put it: the same picture as a run that made
    // the fist without pointing at the box first.
    write_file("quiet.txt",
               "key Enter\nglove -12 0 15 0 0x00 0xFF\nwait 2\nglove -12 0 15 0 0xFF 0xFF\nwait 2\n"
               "glove 0 10 15 0 0xFF 0xFF\nwait 2\nshot quiet.png\n");
    run = kelvara({"--headless", "--script", "quiet.txt", "/G", "glove.wld"}, load);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(same_below_status("still.png", "quiet.png"));
    EXPECT_TRUE(picture_matches("glove_without_cursor", "still.png"));
}

}  // namespace
}  // namespace kelvara::e2e
