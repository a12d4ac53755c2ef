// `cmake --install` into a scratch prefix: every installed piece where a
// packager expects it, and the installed program finding its installed demo
// world from another directory, without KELVARA.
#include <filesystem>

#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

namespace fs = std::filesystem;

class Install : public E2eTest {};

TEST_F(Install, InstalledProgramRunsTheInstalledDemoFromAnotherDirectory) {
    const fs::path prefix = dir() / "prefix";
    const std::string command = quoted(KELVARA_CMAKE) + " --install " + quoted(KELVARA_BUILD_DIR) +
                                " --prefix " + quoted(prefix.string()) + " > " +
                                quoted(path("install.log")) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << file_text("install.log");

    for (const char* piece : {"bin/kelvara", "share/kelvara/demo.wld", "share/kelvara/tower.plg",
                              "share/kelvara/crane.fig", "share/man/man1/kelvara.1",
                              "share/applications/kelvara.desktop",
                              "share/icons/hicolor/scalable/apps/kelvara.svg",
                              "share/doc/kelvara/README.md", "share/doc/kelvara/world-files.md"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix / piece)) << piece;
    }
    EXPECT_TRUE(fs::is_directory(prefix / "lib/kelvara/drivers"));
    const std::string desktop = read_file(prefix / "share/applications/kelvara.desktop");
    EXPECT_NE(desktop.find("Exec=kelvara"), std::string::npos);
    EXPECT_NE(desktop.find("Icon=kelvara"), std::string::npos);
    const std::string manual = read_file(prefix / "share/man/man1/kelvara.1");
    for (const char* section : {"SYNOPSIS", "SWITCHES", "OPTIONS", "KEYS", "FILES", "ENVIRONMENT",
                                "EXIT STATUS", "EXAMPLES"}) {
        EXPECT_NE(manual.find(std::string(".SH ") + section), std::string::npos) << section;
    }

    // The scratch directory holds no world: demo.wld and every file it names
    // come from the installed data directory.
    use_program((prefix / "bin/kelvara").string());
    Outcome run = kelvara({"--headless", "--keys", "", "--screenshot", "shot.png", "demo.wld"});  // the virtual clock: the frame rate shown is exact
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Could not open"), std::string::npos) << run.output;
    EXPECT_TRUE(picture_matches("demo_first", "shot.png"));
}

}  // namespace
}  // namespace kelvara::e2e
