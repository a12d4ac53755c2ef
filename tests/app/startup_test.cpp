/*
 * Checks the start-up helpers that work on plain strings (file kind, program name, configuration
 * choice, option parsing) and the list of exit routines. The string tests pass literal arguments
 * and compare results, while the exit test records calls in a shared vector and so clears it and
 * resets the module first.
 */
#include "app/startup.h"
#include "app/shell_state.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// The table fixes both the order of the tests and the fallback: a name with neither substring
// counts as a world.
TEST(FileKind, SubstringTestsCaseAsWritten) {
    struct Case { const char* path; FileKind kind; };
    const Case cases[] = {
        {"scene.plg", FileKind::PLG},
        {"scene.plg.bak", FileKind::PLG},     // substring, not suffix
        {"SCENE.PLG", FileKind::WORLD},       // the test is case-sensitive
        {"robot.fig", FileKind::FIGURE},
        {"robot.fig.plg", FileKind::PLG},     // ".plg" is tested first
        {"room.wld", FileKind::WORLD},
        {"noextension", FileKind::WORLD},
    };
    for (const Case& c : cases) EXPECT_EQ(file_kind(c.path), c.kind) << c.path;
}

TEST(ProgramName, CutAtLastDot) {
    EXPECT_EQ(cut_program_name("C:\\VR\\KELVARA.EXE"), "C:\\VR\\KELVARA");
    // The last dot here is the leading one, in the directory part, and the path must come back
    // whole.
    EXPECT_EQ(cut_program_name("./build/kelvara"), "./build/kelvara");
    EXPECT_EQ(cut_program_name("/usr/bin/kelvara"), "/usr/bin/kelvara");
    EXPECT_EQ(cut_program_name("a.b.c"), "a.b");
}

// first_argument is the index of the first argument left for the caller: after "/C" and its file
// name that is 2, and without a choice it is 0.
TEST(ConfigChoice, SlashCEitherCaseNamesTheFile) {
    using V = std::vector<std::string>;
    ConfigChoice c = choose_configuration(V{"/C", "my.cfg", "world.wld"});
    EXPECT_EQ(c.file, "my.cfg");
    EXPECT_EQ(c.first_argument, 2u);
    c = choose_configuration(V{"/c", "my.cfg"});
    EXPECT_EQ(c.file, "my.cfg");
    EXPECT_EQ(c.first_argument, 2u);
    // -C is the screen-distance switch, not a configuration choice.
    c = choose_configuration(V{"-C", "my.cfg"});
    EXPECT_EQ(c.file, "kelvara.cfg");
    EXPECT_EQ(c.first_argument, 0u);
    // A "/C" with no name after it is still consumed, so the index moves to 1.
    c = choose_configuration(V{"/C"});
    EXPECT_EQ(c.file, "");
    EXPECT_EQ(c.first_argument, 1u);
    c = choose_configuration(V{});
    EXPECT_EQ(c.file, "kelvara.cfg");
    c = choose_configuration(V{"/Cx", "a.cfg"});  // only the whole word "/C" chooses
    EXPECT_EQ(c.file, "kelvara.cfg");
}

TEST(LaunchOptions, OwnOptionsAreTakenOutOfTheOldArguments) {
    LaunchOptions o;
    std::vector<std::string> rest;
    std::string error;
    // Values are accepted both as the next word and after an equals sign. "-X" has a single dash
    // and is passed through, and the remaining arguments keep their order.
    ASSERT_TRUE(parse_launch_options({"--headless", "a.plg", "--frames", "3", "-X", "--screenshot=s.png",
                                      "--max-polygons", "5000", "b.wld"},
                                     o, rest, error))
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 3);
    EXPECT_EQ(o.screenshot, "s.png");
    EXPECT_EQ(o.max_polygons, 5000);
    EXPECT_EQ(rest, (std::vector<std::string>{"a.plg", "-X", "b.wld"}));
}

TEST(LaunchOptions, BadValuesAreReported) {
    // These cover a missing value, text that is not a number, zero, a negative count, trailing
    // characters after a number and an unknown option.
    const std::vector<std::vector<std::string>> bad = {
        {"--frames"}, {"--frames", "x"}, {"--frames", "0"}, {"--frames", "-2"},
        {"--bench", "3x"}, {"--max-polygons", "0"}, {"--script"}, {"--bogus"},
    };
    for (const auto& args : bad) {
        LaunchOptions o;
        std::vector<std::string> rest;
        std::string error;
        EXPECT_FALSE(parse_launch_options(args, o, rest, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

// "--" must not be rejected as an unknown option the way "--bogus" is.
TEST(LaunchOptions, LoneDashesStayOldArguments) {
    LaunchOptions o;
    std::vector<std::string> rest;
    std::string error;
    ASSERT_TRUE(parse_launch_options({"-", "--", "/X"}, o, rest, error));
    EXPECT_EQ(rest, (std::vector<std::string>{"-", "--", "/X"}));
}

// Each routine appends its own number, so the vector shows both the order and the number of calls.
std::vector<int> g_order;
void first() { g_order.push_back(1); }
void second() { g_order.push_back(2); }
void third() { g_order.push_back(3); }

TEST(ExitRoutines, RunInReverseOrderOnce) {
    // Drops routines registered earlier, which would otherwise run here too.
    reset_startup();
    g_order.clear();
    register_exit_routine(first);
    register_exit_routine(second);
    register_exit_routine(third);
    run_exit_routines();
    // The second run must find nothing left; if routines stayed registered the vector would hold
    // six entries.
    run_exit_routines();
    EXPECT_EQ(g_order, (std::vector<int>{3, 2, 1}));
}

}  // namespace
}  // namespace kelvara
