// The real program with its pointer devices: the start-up lines of the
// diagnostic log, and a scripted mouse that moves the pointer cursor over the
// picture.
#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

class PointerDevicesTest : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        write_file("tri.plg", "tri 3 1\n-500 -500 0\n500 -500 0\n0 500 0\n0x0F 3 0 1 2\n");
    }
};

TEST_F(PointerDevicesTest, TheLogShowsTheStartUpLines) {
    const Outcome run = kelvara({"--headless", "--log", "stdout", "--frames", "1", "tri.plg"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("No Head Device: none, use= 0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("pointer init: 2 mouse\n"), std::string::npos) << run.output;

    // Into a file, and closed unless asked for.
    ASSERT_EQ(kelvara({"--headless", "--log", "run.log", "--frames", "1", "tri.plg"}).status, 0);
    EXPECT_NE(read_file(path("run.log")).find("pointer init: 2 mouse\n"), std::string::npos);
    const Outcome quiet = kelvara({"--headless", "--frames", "1", "tri.plg"});
    EXPECT_EQ(quiet.output.find("pointer init"), std::string::npos) << quiet.output;
}

TEST_F(PointerDevicesTest, AScriptedMouseMovesThePointerCursor) {
    write_file("point.txt",
               "wait 1\nshot centre.png\nmouse 40 30 0\nwait 1\nshot moved.png\n"
               "mouse -50 500 0\nwait 1\nshot corner.png\n");
    const Outcome run = kelvara({"--headless", "--script", "point.txt", "tri.plg"});
    ASSERT_EQ(run.status, 0) << run.output;
    // The cursor starts in the middle of the screen, follows the script, and
    // stops at the edges of the screen.
    EXPECT_TRUE(picture_matches("pointer_cursor_centre", "centre.png"));
    EXPECT_TRUE(picture_matches("pointer_cursor_moved", "moved.png"));
    EXPECT_TRUE(picture_matches("pointer_cursor_corner", "corner.png"));
    PngImage centre, moved;
    ASSERT_TRUE(read_png(path("centre.png"), centre));
    ASSERT_TRUE(read_png(path("moved.png"), moved));
    EXPECT_NE(centre.rgb[99 * 320 + 159], moved.rgb[99 * 320 + 159]) << "the cursor did not leave the middle";
    EXPECT_NE(centre.rgb[30 * 320 + 40], moved.rgb[30 * 320 + 40]) << "the cursor's tip is not at (40, 30)";
}

TEST_F(PointerDevicesTest, WithoutMouseLinesAHeadlessRunHasNoCursor) {
    write_file("keys.txt", "wait 1\nshot plain.png\n");
    write_file("mouse.txt", "wait 1\nshot cursor.png\nmouse 159 99 0\n");
    ASSERT_EQ(kelvara({"--headless", "--script", "keys.txt", "tri.plg"}).status, 0);
    ASSERT_EQ(kelvara({"--headless", "--script", "mouse.txt", "tri.plg"}).status, 0);
    PngImage plain, cursor;
    ASSERT_TRUE(read_png(path("plain.png"), plain));
    ASSERT_TRUE(read_png(path("cursor.png"), cursor));
    EXPECT_NE(plain.rgb[99 * 320 + 159], cursor.rgb[99 * 320 + 159]);
}

}  // namespace
}  // namespace kelvara::e2e
