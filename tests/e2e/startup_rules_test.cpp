// The start-up rules of the real program: file arguments of each kind, PLG load
// errors, files that do not open, the configuration-file choice, and scripts
// that cannot be read or run. The files are in tests/data/e2e/startup (found
// through the KELVARA load path); what was loaded is read from the colour
// indices of the picture the program writes at exit.
#include "e2e_run.h"

#include <algorithm>
#include <ostream>

namespace kelvara::e2e {
namespace {

// Palette colours of the test objects (absolute colours, so they are drawn as written).
constexpr int COLOUR_A = 4;     // a.plg, and the first object of every error_*.plg
constexpr int COLOUR_B = 1;     // the square of b.fig
constexpr int COLOUR_GOOD = 2;  // good.plg
// Sky colours: kelvara.cfg sets 4, my.cfg 1; without either the default is 3.
constexpr int SKY_KELVARA_CFG = 4, SKY_MY_CFG = 1, SKY_DEFAULT = 3;

class StartupRulesTest : public E2eTest {
protected:
    static std::string startup_dir() { return data_path("startup"); }

    // One frame, its picture written to shot.png at exit, then the other arguments.
    Outcome one_frame(const std::vector<std::string>& arguments,
                      const std::string& load_path = startup_dir()) const {
        std::vector<std::string> all = {"--headless", "--frames", "1", "--screenshot", "shot.png"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return kelvara(all, load_path);
    }

    bool shows_colour(int colour) const {
        PngImage picture;
        if (!read_png(path("shot.png"), picture) || !picture.indexed) return false;
        return std::find(picture.indices.begin(), picture.indices.end(), colour) != picture.indices.end();
    }
    // The colour index at a pixel of the picture; -1 without a picture.
    int colour_at(int x, int y) const {
        PngImage picture;
        if (!read_png(path("shot.png"), picture) || !picture.indexed) return -1;
        return picture.indices[static_cast<std::size_t>(y) * picture.width + x];
    }
    int sky() const { return colour_at(160, 40); }
};

TEST_F(StartupRulesTest, PlgAndFigureArgumentsAreBothLoaded) {
    Outcome run = one_frame({"a.plg", "b.fig"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Could not"), std::string::npos) << run.output;
    EXPECT_EQ(colour_at(132, 100), COLOUR_A) << "a.plg, left of the centre";
    EXPECT_EQ(colour_at(188, 100), COLOUR_B) << "b.fig's square, right of the centre";
}

struct LoadErrorCase {
    const char* file;
    int code;
};
void PrintTo(const LoadErrorCase& c, std::ostream* out) { *out << c.file << " (code " << c.code << ")"; }

class PlgLoadErrorTest : public StartupRulesTest, public ::testing::WithParamInterface<LoadErrorCase> {};

TEST_P(PlgLoadErrorTest, IsReportedWithItsCodeAndLoadingGoesOn) {
    // The second object of each file fails; the first stays in the world, and
    // the next argument is still read.
    Outcome run = one_frame({GetParam().file, "good.plg"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Load error: " + std::to_string(GetParam().code) + "\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Load error", run.output.find("Load error") + 1), std::string::npos)
        << "good.plg reported an error too:\n" << run.output;
    EXPECT_TRUE(shows_colour(COLOUR_A)) << "the object read before the error is gone";
    EXPECT_TRUE(shows_colour(COLOUR_GOOD)) << "the file after the broken one was not loaded";
}

const LoadErrorCase LOAD_ERRORS[] = {
    {"error_1.plg", -1},  // a header without its two counts
    {"error_2.plg", -2},  // a header with 0 vertices
    {"error_4.plg", -4},  // the file ends among the vertex lines
    {"error_5.plg", -5},  // a vertex line of two numbers
    {"error_6.plg", -6},  // the file ends among the polygon lines
    {"error_8.plg", -8},  // a polygon line without its vertex count
    {"error_9.plg", -9},  // a polygon line with fewer indices than its count
};

INSTANTIATE_TEST_SUITE_P(EveryCode, PlgLoadErrorTest, ::testing::ValuesIn(LOAD_ERRORS),
                         [](const ::testing::TestParamInfo<LoadErrorCase>& info) {
                             return "code" + std::to_string(-info.param.code);
                         });

TEST_F(StartupRulesTest, AFileThatDoesNotOpenIsNamedAndSkipped) {
    // The message names the path as it was looked for: through the load path
    // when one is set.
    Outcome run = one_frame({"missing.wld", "a.plg"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(std::string("Could not open '") + LOAD_PATH_LINK + "/missing.wld'\n"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(shows_colour(COLOUR_A)) << "the argument after the missing file was not read";

    copy_data("startup/a.plg", "a.plg");
    run = one_frame({"missing.plg", "a.plg"}, "");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Could not open 'missing.plg'\n"), std::string::npos) << run.output;
    EXPECT_TRUE(shows_colour(COLOUR_A));
}

struct ConfigCase {
    const char* name;
    std::vector<std::string> arguments;
    int sky;
    bool cfg_present;  // kelvara.cfg in the current directory
};
void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.name; }

class ConfigChoiceTest : public StartupRulesTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigChoiceTest, ChoosesTheConfigurationFile) {
    const ConfigCase& c = GetParam();
    if (c.cfg_present) copy_data("startup/kelvara.cfg", "kelvara.cfg");
    copy_data("startup/my.cfg", "my.cfg");
    Outcome run = one_frame(c.arguments, "");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(sky(), c.sky);
    EXPECT_EQ(run.output.find("Could not open"), std::string::npos) << run.output;
}

const ConfigCase CONFIG_CASES[] = {
    {"Default", {}, SKY_KELVARA_CFG, true},
    {"SlashC", {"/C", "my.cfg"}, SKY_MY_CFG, true},
    {"LowerCaseSlashC", {"/c", "my.cfg"}, SKY_MY_CFG, true},
    // -C is the screen-distance switch: my.cfg is its value, not a file.
    {"DashCIsASwitch", {"-C", "my.cfg"}, SKY_KELVARA_CFG, true},
    // A plain argument is a world file read after the configuration.
    {"WorldFileAfterConfig", {"my.cfg"}, SKY_MY_CFG, true},
    // Only the first argument can choose the configuration.
    {"SlashCLaterIsASwitch", {"-P", "/C", "my.cfg"}, SKY_KELVARA_CFG, true},
    {"NoConfigFile", {}, SKY_DEFAULT, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ConfigChoiceTest, ::testing::ValuesIn(CONFIG_CASES),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST_F(StartupRulesTest, AMissingConfigurationFileIsANote) {
    Outcome run = one_frame({"/C", "missing.cfg"}, "");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Note -- config file 'missing.cfg' not found; using defaults.\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(sky(), SKY_DEFAULT);

    copy_data("startup/kelvara.cfg", "kelvara.cfg");
    run = one_frame({}, "");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Note -- config file"), std::string::npos) << run.output;
}

TEST_F(StartupRulesTest, AMissingSwitcherDriverEndsThroughTheExitCleanup) {
    copy_data("startup/a.plg", "a.plg");
    write_file("s.wld", "object a 1,1,1 0,0,0 0,0,0\nswitchdev nosuch\n");
    Outcome run = one_frame({"-X", "s.wld"}, "");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Cannot read switcher driver nosuch\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Kelvara " KELVARA_VERSION), std::string::npos) << "the credits\n" << run.output;
    EXPECT_TRUE(std::filesystem::exists(path("shot.png"))) << "the picture asked for at exit";
}

// Switch G leaves the timer to the glove driver; without one the program must
// start the timer itself, or tasks run once and never again.
TEST_F(StartupRulesTest, TheGloveSwitchWithoutAGloveKeepsTasksRunning) {
    write_file("t.wld", "task ticker 12\n");
    write_file("w.txt", "wait 10\n");
    // No glove answers: a key ends "Waiting for glove...", and another the
    // message that the hand figure is not here; the glove's timer then runs the
    // tasks as the plain one does.
    write_file("g.txt", "key a\nkey b\nwait 10\n");
    auto dots = [](const std::string& text) { return std::count(text.begin(), text.end(), '.'); };
    Outcome plain = kelvara({"--headless", "--script", "w.txt", "t.wld"}, "");
    Outcome glove = kelvara({"--headless", "--script", "g.txt", "-G", "t.wld"}, "");
    ASSERT_EQ(plain.status, 0) << plain.output;
    ASSERT_EQ(glove.status, 0) << glove.output;
    EXPECT_GT(dots(plain.output), 2);
    EXPECT_EQ(dots(glove.output), dots(plain.output)) << glove.output;
}

struct BadScriptCase {
    const char* name;
    const char* script;
    int line;
};
void PrintTo(const BadScriptCase& c, std::ostream* out) { *out << c.name; }

class BadScriptTest : public StartupRulesTest, public ::testing::WithParamInterface<BadScriptCase> {};

TEST_P(BadScriptTest, StopsWithTheLineNumberAndAFailureStatus) {
    write_file("bad.txt", GetParam().script);
    Outcome run = kelvara({"--headless", "--script", "bad.txt", "--screenshot", "shot.png", "a.plg"},
                          startup_dir());
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.status, TIMED_OUT);
    EXPECT_NE(run.output.find("bad.txt:" + std::to_string(GetParam().line) + ": expected"), std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(path("shot.png"))) << "the program ran a script it could not read";
}

const BadScriptCase BAD_SCRIPTS[] = {
    {"WaitWithoutANumber", "key Up\nwait x\n", 2},
    {"UnknownKeyName", "# a comment\n\nkey Up\nkey Nonsense\n", 4},
    {"MouseWithoutButtons", "mouse 10 20\n", 1},
    {"UnknownEvent", "wait 1\njump 3\n", 2},
    {"ShotWithoutAFile", "wait 1\nshot\n", 2},
};

INSTANTIATE_TEST_SUITE_P(Lines, BadScriptTest, ::testing::ValuesIn(BAD_SCRIPTS),
                         [](const ::testing::TestParamInfo<BadScriptCase>& info) { return std::string(info.param.name); });

TEST_F(StartupRulesTest, AShotThatCannotBeWrittenFailsTheRun) {
    write_file("shot.txt", "wait 1\nshot no-such-directory/x.png\n");
    Outcome run = kelvara({"--headless", "--script", "shot.txt", "a.plg"}, startup_dir());
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.status, TIMED_OUT);
    EXPECT_NE(run.output.find("shot.txt"), std::string::npos) << run.output;
}

TEST_F(StartupRulesTest, AnEmptyKeyListIsUsedUpAtOnce) {
    Outcome run = kelvara({"--headless", "--keys", "", "--screenshot", "shot.png", "a.plg"}, startup_dir());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(std::filesystem::exists(path("shot.png")));
}

TEST_F(StartupRulesTest, AUsedUpScriptStillShowsTheFirstFrame) {
    Outcome run = kelvara({"--headless", "--keys", "", "--screenshot", "shot.png", "demo.wld"}, demo_dir());
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(picture_matches("demo_first", "shot.png"));
}

TEST_F(StartupRulesTest, AMissingScriptFileFailsTheRun) {
    Outcome run = kelvara({"--headless", "--script", "nothing.txt", "a.plg"}, startup_dir());
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("nothing.txt"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace kelvara::e2e
