// Files named by a world file are found beside it when the load path lacks
// them, and the files found nowhere are named in the log as they are met and
// once on the error stream at exit.
#include <filesystem>

#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

namespace fs = std::filesystem;

class FileLookup : public E2eTest {};

TEST_F(FileLookup, AWorldNamedWithItsDirectoryFindsItsFilesBesideIt) {
    // As `kelvara data/demo/demo.wld` from the project root: no load path.
    fs::create_directory_symlink(demo_dir(), dir() / "demo");
    Outcome run = kelvara({"--headless", "--keys", "", "--screenshot", "shot.png", "demo/demo.wld"});  // the virtual clock: the frame rate shown is exact
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Not found"), std::string::npos) << run.output;
    EXPECT_TRUE(picture_matches("demo_first", "shot.png"));
}

TEST_F(FileLookup, FilesFoundNowhereAreLoggedWithTheirLineAndNamedOnceAtExit) {
    fs::create_directories(dir() / "worlds");
    write_file("worlds/room.wld",
               "skycolor 3\n"
               "object nothere 1,1,1 0,0,0 0,0,0\n"
               "figure gone 1,1,1 0,0,0 0,0,0\n"
               "include more.wld\n"
               "palette colours.pal\n"
               "frame border.pcx 0,0,320,200\n"
               "object nothere 1,1,1 0,0,0 0,0,0\n");
    Outcome run = kelvara({"--headless", "--frames", "1", "--log", "run-log.txt", "worlds/room.wld"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string log = file_text("run-log.txt");
    for (const char* line : {"worlds/room.wld:2: object file 'nothere.plg' not found",
                             "worlds/room.wld:3: figure file 'gone.fig' not found",
                             "worlds/room.wld:4: include file 'more.wld' not found",
                             "worlds/room.wld:5: palette file 'colours.pal' not found",
                             "worlds/room.wld:6: frame file 'border.pcx' not found",
                             "worlds/room.wld:7: object file 'nothere.plg' not found"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    for (const char* line : {"Not found: object file 'nothere.plg' (named in worlds/room.wld:2)\n",
                             "Not found: figure file 'gone.fig' (named in worlds/room.wld:3)\n",
                             "Not found: include file 'more.wld' (named in worlds/room.wld:4)\n",
                             "Not found: palette file 'colours.pal' (named in worlds/room.wld:5)\n",
                             "Not found: frame file 'border.pcx' (named in worlds/room.wld:6)\n"}) {
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
    }
    const std::size_t first = run.output.find("'nothere.plg'");
    EXPECT_EQ(run.output.find("'nothere.plg'", first + 1), std::string::npos) << "named once";
}

}  // namespace
}  // namespace kelvara::e2e
