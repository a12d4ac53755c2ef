// What a new user runs into, one row each: the real program on the demo world
// (or a small world of the row's own), its exit status, what it says on the
// error stream, and the picture or file it leaves.
#include <filesystem>
#include <ostream>

#include "e2e_run.h"

namespace kelvara::e2e {
namespace {

namespace fs = std::filesystem;

// "@DEMO@" in an argument stands for the absolute path of the demo directory.
struct NewUserCase {
    const char* label;
    std::vector<std::string> arguments;
    const char* script;            // written to script.txt when not null (pass "--script script.txt")
    const char* world;             // written to room.wld when not null
    const char* environment;       // a command the run goes through ("env -u DISPLAY"); "" for none
    bool with_demo_load_path;      // KELVARA points at the demo directory
    int status;
    std::vector<std::string> said;      // each appears in the output
    std::vector<std::string> not_said;  // none appears
    const char* picture;           // reference "shot.png" must match, or UNCHANGED / CHANGED against
                                   // "first.png"; null: no check
    const char* absent_file;       // a file the run must not write; null: none
    bool edges_painted = false;    // no pixel of the last column or row of "shot.png" is black
};
void PrintTo(const NewUserCase& c, std::ostream* out) { *out << c.label; }

constexpr const char* UNCHANGED = "=first";
constexpr const char* CHANGED = "!=first";
constexpr const char* CREDITS_LINE = "Kelvara 0.1.0: a real-time 3-D world viewer and editor.";
constexpr const char* NO_DISPLAY = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER";

// A world without motion, so that two pictures of it differ only when
// something was changed: a lit wall in front of the camera over sky and ground.
constexpr const char* STILL_WORLD =
    "skycolor 172\ngroundcolor 134\nambient 40\nlight 3000,12000,-7000\n"
    "start 0,400,-3000 0,0,0 2\n"
    "polyobj 4 0x1AFF -800,0,1000 -800,900,1000 800,900,1000 800,0,1000\n";

// A prompt answered with `answer` ("Escape" or "Enter"): the first frame is
// shot, the command asks, the text is typed, and the frame after is shot.
std::string prompted(const char* keys_before, const char* typed, const char* answer = "Escape") {
    return std::string("wait 1\nshot first.png\n") + keys_before + "type " + typed + "\nkey " + answer +
           "\nwait 2\nshot shot.png\n";
}

const std::string ESCAPE_GO_TO = prompted("key g\n", "0,1500,-2000");
const std::string ENTER_GO_TO = prompted("key g\n", "0,1500,-2000", "Enter");
const std::string ESCAPE_SAVE_SCREEN = prompted("key ^\n", "escaped.pcx");
const std::string ESCAPE_AMBIENT = prompted("key o\nkey a\n", "200");
const std::string ESCAPE_HITHER = prompted("key c\nkey h\n", "2500");
const std::string ESCAPE_YON = prompted("key c\nkey y\n", "200");
const std::string ENTER_YON = prompted("key c\nkey y\n", "200", "Enter");
const std::string ESCAPE_LOAD = prompted("key l\n", "tower.plg");
const std::string ESCAPE_MULTIRES = prompted("key m\n", "tower.plg");
const std::string ESCAPE_FIGURE = prompted("key f\n", "crane.fig");
const std::string ESCAPE_SAVE_OBJECTS = prompted("key s\n", "escaped.plg");

const NewUserCase CASES[] = {
    {"AnAbsolutePathToAFileIsAFile",
     {"--headless", "--keys", "", "--screenshot", "shot.png", "@DEMO@/demo.wld"}, nullptr, nullptr, "",
     false, 0, {}, {"Could not open"}, "demo_first", nullptr},
    {"AnUnknownSwitchIsIgnoredAndLogged",
     {"--headless", "--keys", "", "--log", "stdout", "--screenshot", "shot.png", "-Q", "/Nothing", "demo.wld"},
     nullptr, nullptr, "", true, 0, {"Unknown switch '-Q' ignored", "Unknown switch '/Nothing' ignored"}, {},
     "demo_first", nullptr},
    {"WithoutADisplayTheProgramSaysSoAndFails", {"--frames", "1", "demo.wld"}, nullptr, nullptr, NO_DISPLAY,
     true, 3, {"no usable display", "--headless"}, {}, nullptr, nullptr},
    {"EscapeCancelsGoTo", {"--headless", "--script", "script.txt", "room.wld"}, ESCAPE_GO_TO.c_str(), STILL_WORLD, "", false, 0,
     {}, {}, UNCHANGED, nullptr},
    {"EscapeCancelsSaveScreen", {"--headless", "--script", "script.txt", "room.wld"}, ESCAPE_SAVE_SCREEN.c_str(), STILL_WORLD, "", false, 0,
     {}, {}, UNCHANGED, "escaped.pcx"},
    {"EscapeCancelsAmbientLight", {"--headless", "--script", "script.txt", "room.wld"}, ESCAPE_AMBIENT.c_str(), STILL_WORLD, "", false, 0,
     {}, {}, UNCHANGED, nullptr},
    {"EscapeCancelsHither", {"--headless", "--script", "script.txt", "room.wld"}, ESCAPE_HITHER.c_str(), STILL_WORLD, "", false, 0,
     {}, {}, UNCHANGED, nullptr},
    {"EscapeCancelsYon", {"--headless", "--script", "script.txt", "room.wld"}, ESCAPE_YON.c_str(), STILL_WORLD, "", false, 0,
     {}, {}, UNCHANGED, nullptr},
    {"EscapeCancelsLoadPlg", {"--headless", "--script", "script.txt", "room.wld"}, ESCAPE_LOAD.c_str(), STILL_WORLD, "", false, 0,
     {}, {}, UNCHANGED, nullptr},
    {"EscapeCancelsLoadMultires", {"--headless", "--script", "script.txt", "room.wld"}, ESCAPE_MULTIRES.c_str(), STILL_WORLD, "", false, 0,
     {}, {}, UNCHANGED, nullptr},
    {"EscapeCancelsLoadFigure", {"--headless", "--script", "script.txt", "room.wld"}, ESCAPE_FIGURE.c_str(), STILL_WORLD, "", false, 0,
     {}, {}, UNCHANGED, nullptr},
    {"EscapeCancelsSaveObjects", {"--headless", "--script", "script.txt", "room.wld"}, ESCAPE_SAVE_OBJECTS.c_str(), STILL_WORLD, "", false, 0,
     {}, {}, UNCHANGED, "escaped.plg"},
    {"EnterAnswersGoTo", {"--headless", "--script", "script.txt", "room.wld"}, ENTER_GO_TO.c_str(), STILL_WORLD, "", false, 0,
     {}, {}, CHANGED, nullptr},
    {"EnterAnswersYon", {"--headless", "--script", "script.txt", "room.wld"}, ENTER_YON.c_str(), STILL_WORLD, "", false, 0,
     {}, {}, CHANGED, nullptr},
    {"LinesNotUnderstoodAreCountedAtExit", {"--headless", "--frames", "1", "room.wld"}, nullptr,
     "skycolour 3\ntask nosuchtask 10 x\nobject nothere 1,1,1 0,0,0 0,0,0\ngroundcolor 5\n", "", false, 0,
     {"3 world-file lines were not understood or not usable; --log stdout lists them",
      "Not found: object file 'nothere.plg' (named in room.wld:3)"},
     {}, nullptr, nullptr},
    {"TheLogListsTheLinesNotUnderstood", {"--headless", "--frames", "1", "--log", "stdout", "room.wld"}, nullptr,
     "skycolour 3\ntask nosuchtask 10 x\n", "", false, 0,
     {"room.wld:1: unknown keyword 'skycolour'", "room.wld:2: unknown function 'nosuchtask'"}, {}, nullptr,
     nullptr},
    {"TrailingCommentsInAScript", {"--headless", "--script", "script.txt", "demo.wld"},
     "wait 1              # one pass: the first frame is drawn\n"
     "shot shot.png       # the picture shown now\n"
     "key #               # a # that begins the arguments is the key\n",
     nullptr, "", true, 0, {}, {"expected a"}, "demo_first", nullptr},
    {"QuietLeavesOutCreditsAndNotes", {"--headless", "--frames", "1", "--quiet", "room.wld"}, nullptr,
     "skycolour 3\nobject nothere 1,1,1 0,0,0 0,0,0\n", "", false, 0,
     {"Not found: object file 'nothere.plg'"}, {CREDITS_LINE, "Note --", "not understood"}, nullptr, nullptr},
    {"TheLastColumnAndRowArePainted", {"--headless", "--keys", "", "--screenshot", "shot.png", "demo.wld"},
     nullptr, nullptr, "", true, 0, {}, {}, "demo_first", nullptr, true},
    {"WithoutQuietTheCreditsAndNotesAreThere", {"--headless", "--frames", "1", "room.wld"}, nullptr,
     "skycolor 3\n", "", false, 0, {CREDITS_LINE, "Note -- config file"}, {}, nullptr, nullptr},
};

class NewUser : public E2eTest, public ::testing::WithParamInterface<NewUserCase> {};

TEST_P(NewUser, Case) {
    const NewUserCase& c = GetParam();
    if (c.script) write_file("script.txt", c.script);
    if (c.world) write_file("room.wld", c.world);
    set_shell_prefix(*c.environment ? std::string(c.environment) + " " : "");
    std::vector<std::string> arguments;
    for (std::string a : c.arguments) {
        if (std::size_t at = a.find("@DEMO@"); at != std::string::npos) a.replace(at, 6, demo_dir());
        arguments.push_back(a);
    }
    Outcome run = kelvara(arguments, c.with_demo_load_path ? demo_dir() : "");
    EXPECT_EQ(run.status, c.status) << run.output;
    for (const std::string& text : c.said) EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    for (const std::string& text : c.not_said)
        EXPECT_EQ(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    if (c.picture == UNCHANGED) {
        EXPECT_TRUE(same_pictures("first.png", "shot.png"));
    } else if (c.picture == CHANGED) {
        EXPECT_FALSE(same_pictures("first.png", "shot.png"));
    } else if (c.picture) {
        EXPECT_TRUE(picture_matches(c.picture, "shot.png"));
    }
    if (c.edges_painted) {
        PngImage shot;
        ASSERT_TRUE(read_png(path("shot.png"), shot));
        const int last_x = shot.width - 1, last_y = shot.height - 1;
        int black = 0;
        for (int y = 0; y < shot.height; ++y) black += shot.rgb[y * shot.width + last_x] == 0;
        for (int x = 0; x < shot.width; ++x) black += shot.rgb[last_y * shot.width + x] == 0;
        EXPECT_EQ(black, 0) << "black pixels in the last column and row";
    }
    if (c.absent_file) {
        EXPECT_FALSE(fs::exists(path(c.absent_file))) << c.absent_file;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NewUser, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<NewUserCase>& info) { return info.param.label; });

}  // namespace
}  // namespace kelvara::e2e
