// The real program against hostile input and failing disks: files that never
// end or never open, nesting deep enough to exhaust a stack, saves to devices,
// links and a full disk, key names with NUL bytes, words of a megabyte, and
// figures without objects. Each case states the exit status, the message and
// that nothing was lost; `timeout` turns a hang into a failure.
#include "e2e_run.h"

#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <thread>

namespace kelvara::e2e {
namespace {

namespace fs = std::filesystem;

// A square in front of the default camera, palette colour 4.
constexpr const char* SQUARE_PLG = "sq 4 1\n-600 -250 0\n-100 -250 0\n-100 250 0\n-600 250 0\n4 4 0 1 2 3\n";

class HostileInputTest : public E2eTest {
protected:
    // One headless frame of the arguments, in the scratch directory.
    Outcome one_frame(std::vector<std::string> arguments) const {
        std::vector<std::string> all = {"--headless", "--frames", "1"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return kelvara(all);
    }
    void make_fifo(const std::string& name) const { ASSERT_EQ(::mkfifo(path(name).c_str(), 0600), 0); }
    static bool says(const Outcome& run, const std::string& text) {
        return run.output.find(text) != std::string::npos;
    }
};

// ---- Files that never end or never open ----------------------------------------------------

struct EndlessCase {
    const char* what;
    const char* world;     // statements naming the scratch files below
    const char* argument;  // the file argument; empty: the world
};
void PrintTo(const EndlessCase& c, std::ostream* out) { *out << c.what; }

class EndlessFileTest : public HostileInputTest, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(EndlessFileTest, IsRefusedByNameAndTheRunGoesOn) {
    const EndlessCase& c = GetParam();
    // FIFOs, and links to the endless devices, under the names statements complete.
    for (const char* name : {"fifo", "fifo.fig", "fifo.wld"}) make_fifo(name);
    fs::create_symlink("/dev/urandom", path("random.plg"));
    fs::create_symlink("/dev/zero", path("zero.fig"));
    write_file("sq.plg", SQUARE_PLG);
    write_file("w.wld", std::string(c.world) + "\nobject sq\n");
    const std::string argument = *c.argument ? c.argument : "w.wld";
    Outcome run = one_frame({"--screenshot", "shot.png", argument});
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.output;
    EXPECT_TRUE(says(run, "is not a regular file; not read")) << c.what << "\n" << run.output;
    if (*c.argument) return;
    // The rest of the world is still read and drawn.
    PngImage shot;
    ASSERT_TRUE(read_png(path("shot.png"), shot)) << c.what;
    EXPECT_NE(std::find(shot.indices.begin(), shot.indices.end(), 4), shot.indices.end()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, EndlessFileTest,
    ::testing::Values(EndlessCase{"include of /dev/zero", "include /dev/zero", ""},
                      EndlessCase{"include of a FIFO", "include fifo", ""},
                      EndlessCase{"object from /dev/urandom", "object random", ""},
                      EndlessCase{"palette from /dev/zero", "palette /dev/zero", ""},
                      EndlessCase{"figure from a FIFO", "figure fifo", ""},
                      EndlessCase{"figure from /dev/zero", "figure zero", ""},
                      EndlessCase{"frame picture from /dev/zero", "frame /dev/zero 0,0 320,200", ""},
                      EndlessCase{"world argument that is a FIFO", "", "fifo.wld"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(HostileInputTest, ScriptThatNeverEndsIsRefused) {
    make_fifo("fifo");
    for (const char* script : {"/dev/zero", "fifo"}) {
        Outcome run = one_frame({"--script", script});
        EXPECT_EQ(run.status, 2) << script << "\n" << run.output;
        EXPECT_TRUE(says(run, "not a regular file")) << run.output;
        EXPECT_TRUE(says(run, std::string("cannot open script '") + script + "'")) << run.output;
    }
}

TEST_F(HostileInputTest, FileAboveTheSizeBoundIsRefused) {
    // A sparse file one byte past 64 MiB: no disk is used.
    write_file("sq.plg", SQUARE_PLG);
    write_file("huge.wld", "object sq\n");
    fs::resize_file(path("huge.wld"), (std::uintmax_t{64} << 20) + 1);
    Outcome run = one_frame({"huge.wld"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(says(run, "is larger than 64 MiB; not read")) << run.output;
}

// ---- Deep nesting ------------------------------------------------------------------------------

TEST_F(HostileInputTest, IncludeChainStopsAtTheDepthBound) {
    // f0 includes f1 includes f2 ... f99, and f99 holds the object.
    write_file("sq.plg", SQUARE_PLG);
    for (int i = 0; i < 100; ++i)
        write_file("f" + std::to_string(i) + ".wld",
                   i < 99 ? "include f" + std::to_string(i + 1) + ".wld\n" : "object sq\n");
    Outcome run = one_frame({"f0.wld"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(says(run, "Include of 'f64.wld' skipped: includes nest too deep")) << run.output;
}

TEST_F(HostileInputTest, LongChainOfParentedObjectsLoadsAndEnds) {
    // Each object the child of the one before: a segment tree 100000 deep.
    write_file("sq.plg", SQUARE_PLG);
    std::string world = "object o0=sq\n";
    for (int i = 1; i < 100000; ++i)
        world += "object o" + std::to_string(i) + "=sq 1,1,1 0,0,0 0,0,0 0 - o" + std::to_string(i - 1) + "\n";
    world += "position o0 10,0,0\nrotate o0 0,5,0\n";
    write_file("chain.wld", world);
    Outcome run = one_frame({"--screenshot", "shot.png", "chain.wld"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(path("shot.png")));
}

TEST_F(HostileInputTest, LongChainOfSplitsLoadsAndEnds) {
    // Each plane beyond the one before: without a bound, a path 300000 splits deep, walked
    // once for every split added and by every frame.
    write_file("sq.plg", SQUARE_PLG);
    std::string world = "object sq\n";
    for (int i = 0; i < 300000; ++i) world += "split " + std::to_string(1000 + 10 * i) + ",0,0 1,0,0\n";
    write_file("splits.wld", world);
    Outcome run = one_frame({"--screenshot", "shot.png", "splits.wld"});
    EXPECT_EQ(run.status, 0) << run.output;
    PngImage shot;
    ASSERT_TRUE(read_png(path("shot.png"), shot));
    EXPECT_NE(std::find(shot.indices.begin(), shot.indices.end(), 4), shot.indices.end());
}

// ---- Saves -----------------------------------------------------------------------------------------

TEST_F(HostileInputTest, ScreenshotThroughASymlinkReplacesItsFileAndKeepsTheLink) {
    write_file("sq.plg", SQUARE_PLG);
    fs::create_directory(path("pictures"));
    write_file("pictures/real.png", "old");
    fs::create_symlink("pictures/real.png", path("link.png"));
    Outcome run = one_frame({"--screenshot", "link.png", "sq.plg"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::is_symlink(path("link.png")));
    PngImage shot;
    EXPECT_TRUE(read_png(path("pictures/real.png"), shot)) << "the linked file holds the picture";
    EXPECT_EQ(std::distance(fs::directory_iterator(path("pictures")), fs::directory_iterator()), 1)
        << "no temporary file is left beside it";
}

TEST_F(HostileInputTest, ScreenshotIntoAFifoIsWrittenIntoIt) {
    write_file("sq.plg", SQUARE_PLG);
    make_fifo("pipe.png");
    std::string received;
    std::thread reader([&] {
        std::ifstream in(path("pipe.png"), std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), {});
    });
    Outcome run = one_frame({"--screenshot", "pipe.png", "sq.plg"});
    reader.join();
    EXPECT_EQ(run.status, 0) << run.output;
    struct stat st;
    ASSERT_EQ(::lstat(path("pipe.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still a FIFO";
    EXPECT_EQ(received.substr(1, 3), "PNG");
}

struct FailedShotCase {
    const char* what;
    const char* target;  // the screenshot name
    const char* prefix;  // shell text before the program
    bool old_file;       // the target exists beforehand and must keep its contents
};
void PrintTo(const FailedShotCase& c, std::ostream* out) { *out << c.what; }

class FailedShotTest : public HostileInputTest, public ::testing::WithParamInterface<FailedShotCase> {};

TEST_P(FailedShotTest, EndsWithStatusOneAndKeepsTheOldFile) {
    const FailedShotCase& c = GetParam();
    write_file("sq.plg", SQUARE_PLG);
    const std::string old = "the old picture, kept";
    if (c.old_file) write_file(c.target, old);
    make_fifo("lonely.pcx");  // a FIFO that no one reads
    set_shell_prefix(c.prefix);
    for (bool scripted : {false, true}) {
        Outcome run = scripted ? (write_file("s.txt", std::string("shot ") + c.target + "\n"),
                                  one_frame({"--script", "s.txt", "sq.plg"}))
                               : one_frame({"--screenshot", c.target, "sq.plg"});
        EXPECT_EQ(run.status, 1) << c.what << (scripted ? " (script shot)" : " (--screenshot)") << "\n" << run.output;
        EXPECT_TRUE(says(run, "could not write")) << run.output;
        if (c.old_file) {
            EXPECT_TRUE(file_text(c.target) == old) << c.what << ": the old file was changed";
        }
    }
    for (const auto& entry : fs::directory_iterator(dir()))
        EXPECT_EQ(entry.path().filename().string().find(".kelvara-tmp"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedShotTest,
    ::testing::Values(
        // The file size limit stands in for a full disk; the signal it raises is ignored.
        FailedShotCase{"full disk, PNG", "old.png", "ulimit -f 1; trap '' XFSZ; ", true},
        FailedShotCase{"full disk, PCX", "old.pcx", "ulimit -f 1; trap '' XFSZ; ", true},
        FailedShotCase{"device that is full", "/dev/full", "", false},
        FailedShotCase{"FIFO without a reader", "lonely.pcx", "", false},
        FailedShotCase{"directory", ".", "", false},
        FailedShotCase{"missing directory", "no/such/dir/shot.png", "", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(HostileInputTest, ScreenshotToDevNullLeavesTheDevice) {
    write_file("sq.plg", SQUARE_PLG);
    Outcome run = one_frame({"--screenshot", "/dev/null", "sq.plg"});
    EXPECT_EQ(run.status, 0) << run.output;
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null is still a device";
}

// ---- Scripts -------------------------------------------------------------------------------------

struct BadScriptCase {
    const char* what;
    std::string text;
    const char* message;
};
void PrintTo(const BadScriptCase& c, std::ostream* out) { *out << c.what; }

class HostileScriptTest : public HostileInputTest, public ::testing::WithParamInterface<BadScriptCase> {};

TEST_P(HostileScriptTest, IsRefusedWithAShortMessage) {
    const BadScriptCase& c = GetParam();
    write_file("s.txt", c.text);
    Outcome run = one_frame({"--script", "s.txt"});
    EXPECT_EQ(run.status, 2) << c.what << "\n" << run.output.substr(0, 400);
    EXPECT_TRUE(says(run, c.message)) << c.what << "\n" << run.output.substr(0, 400);
    EXPECT_LT(run.output.size(), 400u) << c.what << ": the message repeats the input";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HostileScriptTest,
    ::testing::Values(BadScriptCase{"key name with NUL", std::string("key Up\0\n", 8), "s.txt:1: expected a key name"},
                      BadScriptCase{"verb with NUL", std::string("key\0x Up\n", 9), "s.txt:1: expected key, type"},
                      BadScriptCase{"number with NUL", std::string("wait 1\0 2\n", 10), "s.txt:1: expected 'wait N'"},
                      BadScriptCase{"a word of a megabyte", "key " + std::string(1 << 20, 'x') + "\n",
                                    "not 'xxxxxxxxxx"},
                      BadScriptCase{"a verb of a megabyte", std::string(1 << 20, 'v') + "\n", "..."}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(HostileInputTest, KeyListWithAMegabyteWordHasAShortMessage) {
    Outcome run = one_frame({"--keys", std::string(100000, 'k')});
    EXPECT_EQ(run.status, 2) << run.output.substr(0, 400);
    EXPECT_TRUE(says(run, "is not a key name")) << run.output.substr(0, 400);
    EXPECT_LT(run.output.size(), 400u);
}

// ---- Figures without objects -----------------------------------------------------------------------

TEST_F(HostileInputTest, FigureWithoutObjectsLeavesNothingBehind) {
    // Under LeakSanitizer a lost segment ends the run with a leak report and a failing status.
    write_file("bare.fig", "{ name = root; pos = 0,0,0; { name = child; plgfile = missing.plg; } }\n");
    write_file("w.wld", "figure bare\n");
    for (const char* argument : {"bare.fig", "w.wld"}) {
        Outcome run = one_frame({argument});
        EXPECT_EQ(run.status, 0) << argument << "\n" << run.output;
        EXPECT_FALSE(says(run, "LeakSanitizer")) << run.output;
    }
}

}  // namespace
}  // namespace kelvara::e2e
