// Selecting and editing objects of the demo world with the mouse, the way a
// user does it: scripts click on objects with `mouse` lines and answer the
// object menu (Z) and the extra-features menu (X) with keys. The pictures and
// the saved figure file are compared with references.
#include <cstdlib>

#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

class EditingTest : public E2eTest {};

TEST_F(EditingTest, AClickSelectsAndASecondClickUnselects) {
    Outcome run = demo_script("edit_select.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("edit_selected", "selected.png"));
    // A click on the sky changes no selection.
    EXPECT_TRUE(picture_matches("edit_sky_clicked", "sky.png"));
    EXPECT_TRUE(picture_matches("edit_unselected", "unselected.png"));
    EXPECT_FALSE(same_pictures("selected.png", "unselected.png"));
}

TEST_F(EditingTest, MoveTakesTheGemWhereTheMouseGoes) {
    Outcome run = demo_script("edit_move.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("edit_moved", "moved.png"));
}

TEST_F(EditingTest, RotateTurnsTheCraneFromItsTurret) {
    Outcome run = demo_script("edit_rotate.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("edit_turning", "turning.png"));
    EXPECT_TRUE(picture_matches("edit_rotated", "rotated.png"));
}

TEST_F(EditingTest, AlterMakesTheSelectionMetal) {
    Outcome run = demo_script("edit_alter.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("edit_alter_menu", "alter_menu.png"));
    EXPECT_TRUE(picture_matches("edit_altered", "altered.png"));
}

TEST_F(EditingTest, PaintGivesTheChosenColour) {
    Outcome run = demo_script("edit_paint.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("edit_painted", "painted.png"));
    EXPECT_TRUE(picture_matches("edit_painted_unselected", "unselected.png"));
}

TEST_F(EditingTest, DeleteAsksAndOnlyYDeletes) {
    Outcome run = demo_script("edit_delete.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("edit_delete_asked", "asked.png"));
    EXPECT_TRUE(picture_matches("edit_delete_kept", "kept.png"));
    EXPECT_TRUE(picture_matches("edit_deleted", "deleted.png"));
}

TEST_F(EditingTest, AGemJoinedToTheCraneSwingsWithIt) {
    Outcome run = demo_script("edit_join.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("edit_joined", "joined.png"));
    EXPECT_TRUE(picture_matches("edit_swung", "swung.png"));
}

TEST_F(EditingTest, AHackedOffLampStaysWhenTheCraneTurns) {
    Outcome run = demo_script("edit_hack.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("edit_lamp_moved", "moved_lamp.png"));
    EXPECT_TRUE(picture_matches("edit_hacked", "hacked.png"));
}

TEST_F(EditingTest, TheWholeCraneIsSelectedAndSavedAsAFigure) {
    // The date of the save is taken from SOURCE_DATE_EPOCH, so the file is the same on every run.
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    Outcome run = demo_script("edit_figure_save.txt");
    ::unsetenv("SOURCE_DATE_EPOCH");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("edit_figure_selected", "figure.png"));
    // The second comment names the program as it was started: the path differs
    // from one build to another, so it is compared as "kelvara".
    std::string text = file_text("crane2.fig");
    const std::string program = std::string(KELVARA_BINARY);
    const std::size_t at = text.find(program);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, program.size(), "kelvara");
    write_file("crane2_named.fig", text);
    EXPECT_TRUE(file_matches("edit_crane_saved.fig", "crane2_named.fig"));

    // The saved figure loads again, from the crane's own PLG files under the segments' names.
    for (const char* part : {"crane", "turret", "boom", "jib", "lamp"}) {
        const std::string from = demo_dir() + "/crane_" + (std::string(part) == "crane" ? "base" : part) + ".plg";
        std::filesystem::copy_file(from, path(part));
    }
    std::filesystem::copy_file(demo_dir() + "/crane.map", path("crane.map"));
    run = kelvara({"--headless", "--script", data_path("first.txt"), "crane2.fig"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Could not read"), std::string::npos) << run.output;
}

TEST_F(EditingTest, ExtraFeaturesPaintPolygonsUnderThePointer) {
    Outcome run = demo_script("edit_x_paint.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("edit_x_painted", "x_painted.png"));
}

}  // namespace
}  // namespace kelvara::e2e
