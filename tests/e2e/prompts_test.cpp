// Commands that ask for their input in prompts, answered by the script's
// `type` lines, on the demo world: going to a typed position and changing the
// yon distance, saving the screen (the PCX file byte for byte, and shown again
// as a frame picture), saving a selected object as a PLG file and reading it
// back, and loading the multi-resolution tower, whose
// representation follows its size on the screen.
#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

class PromptsTest : public E2eTest {};

TEST_F(PromptsTest, GoToAndClippingPromptsAnsweredByTyping) {
    Outcome run = demo_script("go_to.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    // The prompt on the screen, empty and then with the typed answer.
    EXPECT_TRUE(picture_matches("prompt_go_to", "prompt.png"));
    EXPECT_TRUE(picture_matches("prompt_go_to_typed", "typed.png"));
    // The camera at the typed position (the position line says 1200,-1500),
    // then the far objects cut off at the new yon distance.
    EXPECT_TRUE(picture_matches("prompt_went", "went.png"));
    EXPECT_TRUE(picture_matches("prompt_clipped", "clipped.png"));
    EXPECT_FALSE(same_pictures("went.png", "clipped.png")) << "the yon distance cut nothing off";
}

TEST_F(PromptsTest, SavedScreenIsWrittenExactlyAndReadsBack) {
    Outcome run = demo_script("save_screen.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(file_matches("demo_saved_screen.pcx", "saved.pcx"));

    // The saved picture as the frame picture of a world without horizon and
    // without clearing, seen from the same place: the overlays are drawn over
    // themselves, so the frame is the picture that was saved.
    copy_data("frame_back.wld");
    run = kelvara({"--headless", "--script", data_path("first.txt"), "./frame_back.wld"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(same_pictures("before.png", "first.png"));
}

TEST_F(PromptsTest, MultiResolutionTowerFollowsItsSizeOnTheScreen) {
    // The load command opens the file as typed, from the current directory.
    std::filesystem::copy_file(demo_dir() + "/tower.plg", path("tower.plg"));
    Outcome run = demo_script("tower.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("tower_far", "far.png"));
    EXPECT_TRUE(picture_matches("tower_near", "near.png"));
}

// The gem selected with a click and saved with S; the saved file read back as a
// command-line PLG file.
TEST_F(PromptsTest, SavedPlgReadsBack) {
    Outcome run = demo_script("save_plg.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("save_plg_selected", "saved.png"));  // the gem still selected
    EXPECT_TRUE(file_matches("demo_saved_gem.plg", "saved.plg"));

    // Read back as a command-line PLG file, the object stands where it stood in the world.
    run = kelvara({"--headless", "--script", data_path("first.txt"), "saved.plg"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Load error"), std::string::npos) << run.output;
    EXPECT_TRUE(picture_matches("save_plg_read_back", "first.png"));
}

}  // namespace
}  // namespace kelvara::e2e
