// Models of other tools in the real program: `kelvara --import` draws the model,
// `kelvara-convert` writes a PLG file that draws the same picture, and
// `--export` writes the world for other tools.
#include "e2e_run.h"

#include "files/mesh_import.h"

namespace kelvara::e2e {
namespace {

// A house: walls of four colours and a red roof of four triangles, as an OBJ
// of a right-handed tool (front faces counter-clockwise, y up).
const char* HOUSE_OBJ =
    "mtllib house.mtl\n"
    "v -1 0 -1\nv 1 0 -1\nv 1 1.2 -1\nv -1 1.2 -1\n"
    "v -1 0 1\nv 1 0 1\nv 1 1.2 1\nv -1 1.2 1\n"
    "v 0 2 0\n"
    "usemtl white\nf 1 4 3 2\n"
    "usemtl yellow\nf 5 6 7 8\n"
    "usemtl green\nf 1 5 8 4\n"
    "usemtl blue\nf 2 3 7 6\n"
    "usemtl roof\nf 4 9 3\nf 3 9 7\nf 7 9 8\nf 8 9 4\n";
const char* HOUSE_MTL =
    "newmtl white\nKd 0.9 0.9 0.9\n"
    "newmtl yellow\nKd 0.9 0.8 0.1\n"
    "newmtl green\nKd 0.1 0.7 0.2\n"
    "newmtl blue\nKd 0.2 0.3 0.9\n"
    "newmtl roof\nKd 0.8 0.1 0.1\n";
// Looking down at the house from the front right.
const char* VIEW_WLD =
    "start 1500,1500,-2200 -35,20,0 2\n"
    "skycolor 172\ngroundcolor 134\nambient 56\nlight 3000,12000,-7000\n";

class MeshImportE2e : public E2eTest {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        if (!mesh_import_available()) GTEST_SKIP() << "built without the Open Asset Import Library";
        write_file("house.obj", HOUSE_OBJ);
        write_file("house.mtl", HOUSE_MTL);
        write_file("view.wld", VIEW_WLD);
    }
    Outcome one_frame(const std::vector<std::string>& files, const std::string& shot) const {
        // An empty key list runs on the virtual clock, so the frame rate shown is exact.
        std::vector<std::string> all = {"--headless", "--keys", "", "--screenshot", shot, "view.wld"};
        all.insert(all.end(), files.begin(), files.end());
        return kelvara(all);
    }
};

TEST_F(MeshImportE2e, ImportedModelIsDrawnFromOutside) {
    Outcome run = one_frame({"--import", "house.obj"}, "import.png");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("mesh_import_house", "import.png"));
}

TEST_F(MeshImportE2e, ConvertedPlgDrawsTheSamePicture) {
    std::string command = "cd " + quoted(dir().string()) + " && " + quoted(KELVARA_CONVERT_BINARY) +
                          " house.obj house.plg > convert.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << file_text("convert.log");
    EXPECT_NE(file_text("convert.log").find("1 object, 8 polygons"), std::string::npos) << file_text("convert.log");
    ASSERT_EQ(one_frame({"house.plg"}, "plg.png").status, 0);
    ASSERT_EQ(one_frame({"--import", "house.obj"}, "import.png").status, 0);
    EXPECT_TRUE(same_pictures("plg.png", "import.png"));
}

TEST_F(MeshImportE2e, ConverterOptionsAndErrors) {
    auto convert = [&](const std::string& arguments) {
        std::string command = "cd " + quoted(dir().string()) + " && " + quoted(KELVARA_CONVERT_BINARY) + " " +
                              arguments + " > convert.log 2>&1";
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    EXPECT_EQ(convert("--lod 2 --size 300 house.obj lod.plg"), 0) << file_text("convert.log");
    EXPECT_NE(file_text("lod.plg").find("#MULTI"), std::string::npos);
    EXPECT_NE(file_text("lod.plg").find("house_24 "), std::string::npos);
    EXPECT_EQ(convert("missing.obj out.plg"), 1);
    EXPECT_NE(file_text("convert.log").find("missing.obj"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path("out.plg")));
    EXPECT_EQ(convert("--lod 7 house.obj out.plg"), 2);
    EXPECT_EQ(convert("--bogus house.obj out.plg"), 2);
    EXPECT_EQ(convert("house.obj"), 2);
    EXPECT_NE(file_text("convert.log").find("Usage"), std::string::npos);
}

TEST_F(MeshImportE2e, ModelThatCannotBeReadIsSaidAndTheRunGoesOn) {
    Outcome run = one_frame({"--import", "missing.obj"}, "shot.png");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("cannot read the model"), std::string::npos) << run.output;
}

TEST_F(MeshImportE2e, WorldIsExportedAtExitAndImportsAgain) {
    Outcome run = kelvara({"--headless", "--frames", "1", "--export", "demo.obj", "--export-selected", "none.obj",
                           "demo.wld"},
                          demo_dir());
    // A model asked for and not written ends the run with status 1, as a failed screenshot does.
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string obj = file_text("demo.obj");
    EXPECT_NE(obj.find("usemtl kelvara_0x"), std::string::npos);
    EXPECT_NE(file_text("demo.mtl").find("newmtl kelvara_0x"), std::string::npos);
    // Nothing is selected: said, and no file.
    EXPECT_NE(run.output.find("no object with polygons"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(path("none.obj")));
    EXPECT_EQ(kelvara({"--headless", "--frames", "1", "--export", "again.obj", "demo.wld"}, demo_dir()).status, 0);
    EXPECT_EQ(kelvara({"--headless", "--frames", "1", "--export", "no-such-dir/demo.obj", "demo.wld"}, demo_dir()).status,
              1);
    // The exported world comes back in as a model of its own.
    run = one_frame({"--import", "demo.obj"}, "shot.png");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.find("cannot"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace kelvara::e2e
