// Selecting and editing objects of the demo world with the mouse, the way a
// user does it: scripts click on objects with `mouse` lines and answer the
// object menu (Z) and the extra-features menu (X) with keys. The pictures and
// the saved figure file are compared with references.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

class EditingTest : public E2eTest {};

// One scripted run and the pictures it takes, each against its reference.
struct EditingRun {
    const char* name;
    const char* script;
    std::vector<std::pair<const char*, const char*>> pictures;  // reference, shot
};

const EditingRun EDITING_RUNS[] = {
    // A click on the gem selects it, one on the sky changes nothing, a second one on the gem unselects it.
    {"Select", "edit_select.txt",
     {{"edit_selected", "selected.png"}, {"edit_sky_clicked", "sky.png"}, {"edit_unselected", "unselected.png"}}},
    // Move takes the gem where the mouse goes, toward the viewer with the right button held.
    {"Move", "edit_move.txt", {{"edit_moved", "moved.png"}}},
    // Rotate turns the crane from its turret: everything the turret holds turns with it.
    {"Rotate", "edit_rotate.txt", {{"edit_turning", "turning.png"}, {"edit_rotated", "rotated.png"}}},
    // Alter makes the gem and the turret metal.
    {"Alter", "edit_alter.txt", {{"edit_alter_menu", "alter_menu.png"}, {"edit_altered", "altered.png"}}},
    // Paint gives the boom and the turret the colour chosen in the palette chart.
    {"Paint", "edit_paint.txt",
     {{"edit_painted", "painted.png"}, {"edit_painted_unselected", "unselected.png"}}},
    // Delete asks; N keeps the gem, Y deletes it.
    {"Delete", "edit_delete.txt",
     {{"edit_delete_asked", "asked.png"}, {"edit_delete_kept", "kept.png"}, {"edit_deleted", "deleted.png"}}},
    // The gem joined to the crane's jib swings with the crane when the turret turns.
    {"JoinTo", "edit_join.txt", {{"edit_joined", "joined.png"}, {"edit_swung", "swung.png"}}},
    // The lamp hacked off the crane and moved away stays when the crane turns.
    {"HackOff", "edit_hack.txt", {{"edit_lamp_moved", "moved_lamp.png"}, {"edit_hacked", "hacked.png"}}},
    // The extra-features menu paints the polygons the pointer is dragged over.
    {"ExtraFeaturesPainting", "edit_x_paint.txt", {{"edit_x_painted", "x_painted.png"}}},
};

class EditingPictures : public EditingTest, public ::testing::WithParamInterface<EditingRun> {};

TEST_P(EditingPictures, MatchTheReferences) {
    const EditingRun& c = GetParam();
    Outcome run = demo_script(c.script);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const auto& [reference, shot] : c.pictures) EXPECT_TRUE(picture_matches(reference, shot));
}

INSTANTIATE_TEST_SUITE_P(Demo, EditingPictures, ::testing::ValuesIn(EDITING_RUNS),
                         [](const ::testing::TestParamInfo<EditingRun>& info) { return std::string(info.param.name); });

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

}  // namespace
}  // namespace kelvara::e2e
