// Every stereo type through the real program on the demo world: chosen by the
// switches -M (split screen), -X (shutter glasses) and -W (two displays), and
// by the stereotype statement. The shown picture after the first frames and
// after a step forward matches its reference, and differs from the picture
// without stereo.
#include <ostream>

#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

struct StereoCase {
    const char* name;       // the test's name
    const char* reference;  // references stereo_<reference>_1 and _2
    const char* argument;   // a switch, or a world file of tests/data/e2e
    bool world_file;
};
void PrintTo(const StereoCase& c, std::ostream* out) { *out << c.name; }

const StereoCase STEREO_CASES[] = {
    {"switch_M", "switch_M", "-M", false},
    {"switch_X", "switch_X", "-X", false},
    {"switch_W", "switch_W", "-W", false},
    // Only the letter after the "-" counts.
    {"switch_Xyz", "switch_X", "-Xyz", false},
    {"statement_split", "statement_split", "stereo_split.wld", true},
    {"statement_separate", "statement_separate", "stereo_separate.wld", true},
};

class StereoViewsTest : public E2eTest, public ::testing::WithParamInterface<StereoCase> {};

TEST_P(StereoViewsTest, PicturesMatchTheirReferences) {
    const StereoCase& c = GetParam();
    // A world file is named with a directory part, so that it is read from the
    // scratch directory and not looked for on the load path.
    if (c.world_file) copy_data(c.argument);
    const std::string argument = c.world_file ? std::string("./") + c.argument : c.argument;
    Outcome run = demo_script("stereo.txt", {argument});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string name = std::string("stereo_") + c.reference;
    EXPECT_TRUE(picture_matches(name + "_1", "stereo1.png"));
    EXPECT_TRUE(picture_matches(name + "_2", "stereo2.png"));
    EXPECT_FALSE(same_pictures("stereo1.png", "stereo2.png")) << "the step forward changed nothing";

    std::filesystem::rename(path("stereo1.png"), path("stereo.png"));
    run = demo_script("stereo.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(same_pictures("stereo.png", "stereo1.png")) << "the same picture as without stereo";
}

INSTANTIATE_TEST_SUITE_P(EveryType, StereoViewsTest, ::testing::ValuesIn(STEREO_CASES),
                         [](const ::testing::TestParamInfo<StereoCase>& info) { return std::string(info.param.name); });

class AnaglyphTest : public E2eTest {};

TEST_F(AnaglyphTest, RunWithTheRedCyanSwitcherEndsNormally) {
    copy_data("stereo_anaglyph.wld");
    Outcome run = demo_script("stereo.txt", {"./stereo_anaglyph.wld"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Cannot read switcher driver"), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::exists(path("stereo2.png")));
}

// Shutter-glasses stereo through the "anaglyph" switcher driver shows both eye
// pages of each frame as one red-cyan picture. The script's shot writes the
// driver's show page, which that driver keeps still (page 0, blank), not the
// picture the window shows, so this waits for the shot to write what is
// presented.
TEST_F(AnaglyphTest, ShotHoldsTheRedCyanPicture) {
    copy_data("stereo_anaglyph.wld");
    Outcome run = demo_script("stereo.txt", {"./stereo_anaglyph.wld"});
    ASSERT_EQ(run.status, 0) << run.output;
    PngImage picture;
    ASSERT_TRUE(read_png(path("stereo1.png"), picture));
    bool uniform = true;
    for (uint32_t rgb : picture.rgb) uniform = uniform && rgb == picture.rgb[0];
    EXPECT_FALSE(uniform) << "the shot is a blank page";
    EXPECT_TRUE(picture_matches("stereo_anaglyph_1", "stereo1.png"));
    EXPECT_TRUE(picture_matches("stereo_anaglyph_2", "stereo2.png"));
}

// The red-cyan switcher belongs to field switching: named with the split-screen
// type, the picture is the split page, the same as with the default switcher.
TEST_F(AnaglyphTest, SplitScreenIgnoresTheRedCyanSwitcher) {
    write_file("red_cyan.wld", "switchdev anaglyph\n");
    write_file("sega.wld", "switchdev sega\n");
    write_file("shot.txt", "wait 3\nshot split.png\n");
    for (const char* world : {"red_cyan.wld", "sega.wld"}) {
        Outcome run = kelvara({"--headless", "--script", path("shot.txt"), "-M", std::string("./") + world, "demo.wld"}, demo_dir());
        ASSERT_EQ(run.status, 0) << run.output;
        PngImage picture;
        ASSERT_TRUE(read_png(path("split.png"), picture)) << world;
        EXPECT_TRUE(picture.indexed) << world << ": a red-cyan mix instead of the split page";
        std::filesystem::rename(path("split.png"), path(std::string(world) + ".png"));
    }
    PngImage red_cyan, sega;
    ASSERT_TRUE(read_png(path("red_cyan.wld.png"), red_cyan));
    ASSERT_TRUE(read_png(path("sega.wld.png"), sega));
    EXPECT_EQ(red_cyan.indices, sega.indices);
}

}  // namespace
}  // namespace kelvara::e2e
