// The high-resolution built-in drivers in the real program: the demo world at
// 640 x 400 and 1280 x 800 with its overlays and a menu, chosen by --resolution
// or by the videodev statement, and screenshots at the driver's size.
#include <ostream>

#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

struct Resolution {
    const char* option;
    const char* driver;
    int width, height;
};
void PrintTo(const Resolution& c, std::ostream* out) { *out << c.option; }

class ResolutionTest : public E2eTest, public ::testing::WithParamInterface<Resolution> {};

TEST_P(ResolutionTest, DemoWithOverlaysAndMenuMatchesItsReferences) {
    const Resolution r = GetParam();
    write_file("menu.txt", "wait 1\nshot world.png\nkey o\nshot menu.png\n");
    Outcome run = kelvara({"--headless", "--resolution", r.option, "--script", path("menu.txt"), "demo.wld"}, demo_dir());
    ASSERT_EQ(run.status, 0) << run.output;
    PngImage picture;
    ASSERT_TRUE(read_png(path("world.png"), picture));
    EXPECT_EQ(picture.width, r.width);
    EXPECT_EQ(picture.height, r.height);
    const std::string name = std::string("demo_") + r.option;
    EXPECT_TRUE(picture_matches(name, "world.png"));
    EXPECT_TRUE(picture_matches(name + "_menu", "menu.png"));
}

TEST_P(ResolutionTest, VideodevStatementChoosesTheSameDriver) {
    const Resolution r = GetParam();
    write_file("kelvara.cfg", std::string("videodev ") + r.driver + "\n");
    Outcome run = kelvara({"--headless", "--frames", "1", "--screenshot", "shot.png"});
    ASSERT_EQ(run.status, 0) << run.output;
    PngImage picture;
    ASSERT_TRUE(read_png(path("shot.png"), picture));
    EXPECT_EQ(picture.width, r.width);
    EXPECT_EQ(picture.height, r.height);
    // A PCX screenshot holds the whole screen too.
    run = kelvara({"--headless", "--frames", "1", "--screenshot", "shot.pcx"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string pcx = file_text("shot.pcx");
    ASSERT_GT(pcx.size(), 12u);
    EXPECT_EQ((static_cast<unsigned char>(pcx[8]) | static_cast<unsigned char>(pcx[9]) << 8) + 1, r.width);
    EXPECT_EQ((static_cast<unsigned char>(pcx[10]) | static_cast<unsigned char>(pcx[11]) << 8) + 1, r.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResolutionTest,
                         ::testing::Values(Resolution{"640x400", "vd640.gdv", 640, 400},
                                           Resolution{"1280x800", "vd1280.gdv", 1280, 800}),
                         [](const ::testing::TestParamInfo<Resolution>& info) {
                             return std::string("r") + std::to_string(info.param.width);
                         });

class ResolutionOption : public E2eTest {};

// The mouse moves over the driver's screen: a click on the gem at 1280 x 800
// selects it (drawn outlined, the pointer cursor at the click), and
// --export-selected writes that object alone.
TEST_F(ResolutionOption, PickingAndTheCursorWorkInTheDriversCoordinates) {
    write_file("pick.txt", "mouse 1030 345 0\nwait 1\nmouse 1030 345 1\nwait 1\nmouse 1030 345 0\nwait 1\nshot picked.png\n");
    Outcome run = kelvara({"--headless", "--resolution", "1280x800", "--script", path("pick.txt"), "--export-selected",
                           "picked.obj", "--export", "all.obj", "demo.wld"},
                          demo_dir());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("demo_1280x800_picked", "picked.png"));
    const std::string picked = file_text("picked.obj"), all = file_text("all.obj");
    auto faces = [](const std::string& obj) {
        long n = 0;
        for (std::size_t at = obj.find("\nf "); at != std::string::npos; at = obj.find("\nf ", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(faces(picked), 12) << "the gem has twelve faces";
    EXPECT_GT(faces(all), 100);
}

TEST_F(ResolutionOption, UnknownSizeIsRefused) {
    Outcome run = kelvara({"--headless", "--frames", "1", "--resolution", "800x600"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("640x400"), std::string::npos) << run.output;
}

// Stereo settings are given for 320 x 200: at 640 x 400 the M preset's halves are
// the halves of the larger screen, and the red-cyan picture has the driver's size.
TEST_F(ResolutionOption, StereoFollowsTheScreen) {
    write_file("one.txt", "wait 1\nshot split.png\n");
    Outcome run = kelvara({"--headless", "--resolution", "640x400", "--script", path("one.txt"), "/M", "demo.wld"},
                          demo_dir());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("demo_640x400_split", "split.png"));

    copy_data("stereo_anaglyph.wld");
    write_file("two.txt", "wait 1\nshot red_cyan.png\n");
    run = kelvara({"--headless", "--resolution", "640x400", "--script", path("two.txt"), "./stereo_anaglyph.wld",
                   "demo.wld"},
                  demo_dir());
    ASSERT_EQ(run.status, 0) << run.output;
    PngImage picture;
    ASSERT_TRUE(read_png(path("red_cyan.png"), picture));
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 400);
    EXPECT_FALSE(picture.indexed) << "the red-cyan picture is an RGB picture";
}

// The striped backdrop and the reflection strip (options menu B, then R) cover the
// 640 x 400 screen: bands of four rows, the strip on the bottom fifth.
TEST_F(ResolutionOption, BackdropAndReflectionCoverTheScreen) {
    write_file("strips.txt", "wait 1\nkey o\nkey b\nwait 1\nkey o\nkey r\nwait 1\nshot strips.png\n");
    Outcome run = kelvara({"--headless", "--resolution", "640x400", "--script", path("strips.txt"), "demo.wld"},
                          demo_dir());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("demo_640x400_strips", "strips.png"));
}

// A 320 x 200 frame picture fills the larger screen, each pixel a 2 x 2 block, and
// the overlays stand over it where they stand at 320 x 200.
TEST_F(ResolutionOption, FramePictureFillsTheScreen) {
    write_file("framed.wld",
               "frame frame.pcx 0,0,320,200\nstart 0,0,-1200 0,0,0 2\nscreenclear 0\nskycolor 5\ngroundcolor 5\n"
               "object box 1,1,1 30,40,0 0,0,0\n");
    Outcome run = kelvara({"--headless", "--frames", "2", "--resolution", "640x400", "--screenshot", "framed.png",
                           "./framed.wld"},
                          std::string(KELVARA_TEST_DATA) + "/cmds");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("frame_640x400", "framed.png"));
}

// The palette chart covers the same share of the larger screen: swatch (column 5,
// row 3) shows colour 53 at 1280 x 800 where it stands at 320 x 200, four times over.
TEST_F(ResolutionOption, PaletteChartTakesTheSameShare) {
    write_file("chart.txt", "wait 1\nkey p\nshot chart.png\n");
    Outcome run = kelvara({"--headless", "--resolution", "1280x800", "--script", path("chart.txt"), "demo.wld"},
                          demo_dir());
    ASSERT_EQ(run.status, 0) << run.output;
    PngImage picture;
    ASSERT_TRUE(read_png(path("chart.png"), picture));
    ASSERT_TRUE(picture.indexed);
    auto at = [&](int x, int y) { return picture.indices[static_cast<std::size_t>(y) * picture.width + x]; };
    EXPECT_EQ(at(4 * 55, 4 * 28), 53);
    EXPECT_EQ(at(4 * 159, 4 * 127), 255);
    EXPECT_EQ(at(0, 0), 0);
}

}  // namespace
}  // namespace kelvara::e2e
