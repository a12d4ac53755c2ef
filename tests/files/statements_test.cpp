// The statement reader: keyword matching, argument patterns, settings with
// partial values, include and palette files, key and control bindings, tasks.
#include "files/world_file_fixture.h"

#include <vector>

namespace kelvara {
namespace {

// One recorded call of a bound function. The value is stored as a number rather than a pointer, so
// a test can check it after the call has returned.
struct Call {
    int16_t command;
    uint16_t value;
};
std::vector<Call> g_calls;

// Reads the parameter as a uint16_t. A null pointer is recorded as 0, so a binding that passes
// null and one that passes a zero value look the same in g_calls.
int16_t record(int16_t command, void* parameter, int32_t, int32_t) {
    g_calls.push_back({command, parameter ? *static_cast<uint16_t*>(parameter) : uint16_t{0}});
    return 0;
}

// The parameter is copied into a std::string, so the entry does not depend on how long the text
// handed to the hook lives.
struct TaskStart {
    TaskFunction function;
    int32_t period;
    std::string parameter;
};
std::vector<TaskStart> g_starts;

// The hook needs a non-null parameter, because a std::string cannot be built from a null pointer.
// A task statement without a parameter is expected to arrive here as "".
void record_task_start(TaskFunction function, int32_t period, const char* parameter) {
    g_starts.push_back({function, period, parameter});
}

class StatementsTest : public WorldFileTest {
protected:
    // The base set-up runs first, then the tables. g_calls and g_starts are globals shared by the
    // tests in this file, so entries left by an earlier test would spoil the size checks if they
    // were not cleared here.
    void SetUp() override {
        WorldFileTest::SetUp();
        g_calls.clear();
        g_starts.clear();
        register_function("recorder", record);
        set_task_start_hook(record_task_start);
    }
};

TEST_F(StatementsTest, KeywordsMatchWithoutRegardToCaseButNeedTheirBlank) {
    struct Case {
        const char* line;
        int16_t sky;
    };
    const Case cases[] = {
        {"skycolor 5", 5},
        {"SKYCOLOR 6", 6},
        {"SkyColor 7", 7},
        {"   skycolor 8", 8},       // leading white space is skipped
        {"\tskycolor 9", 9},
        {"skycolor\t10", -1},       // a tab does not stand for the keyword's blank
        {"skycolor", -1},
        {"skycolors 11", -1},
        {"# skycolor 12", -1},
        {"skycolor 13 # comment", 13},
        {"skycolor * 14", -1},      // the value is cut away with the comment
        {"", -1},
    };
    for (const Case& c : cases) {
        // Set back to -1 before each row, so a line that is not recognised shows up as -1 and not
        // as the colour of the row before it.
        compose_state().sky_colour = -1;
        execute_statement(c.line);
        EXPECT_EQ(compose_state().sky_colour, c.sky) << c.line;
    }
}

TEST_F(StatementsTest, KeywordsWithoutBlankMatchLongerWords) {
    // The keyword here is matched as the start of a word: the rest of "videodevice" is skipped and
    // the arguments are taken after it. The mode is read as hexadecimal, so "13" becomes 0x13,
    // which is 19.
    execute_statement("videodevice drv16.gdv 13");
    EXPECT_EQ(device_settings().video_driver, "drv16.gdv");
    EXPECT_EQ(device_settings().video_mode, 0x13);
    execute_statement("MOUSEDEVICE mymouse");
    EXPECT_EQ(device_settings().mouse_device, "mymouse");
    execute_statement("endsplitsfoo");  // accepted as endsplits, nothing to see but no harm
}

TEST_F(StatementsTest, DisplaySettingsAndAmbient) {
    read_text("skycolor 3\nscreenclearcolor 4\ngroundcolor 136\nscreenclear 0\nambient 20\n");
    EXPECT_EQ(compose_state().sky_colour, 3);
    EXPECT_EQ(compose_state().screen_clear_colour, 4);
    EXPECT_EQ(compose_state().ground_colour, 136);
    EXPECT_EQ(compose_state().screen_clear, 0);
    EXPECT_EQ(current_view->ambient, 20);
    // A statement without its value keeps the setting.
    read_text("skycolor\nscreenclear x\n");
    // Both a missing value and one that is not a number ("x") leave the setting alone, so the 3
    // and the 0 read above are still there.
    EXPECT_EQ(compose_state().sky_colour, 3);
    EXPECT_EQ(compose_state().screen_clear, 0);
}

TEST_F(StatementsTest, LightTakesTheValuesThatFollowThePattern) {
    execute_statement("light 1,2,3");
    EXPECT_EQ(main_view.light_x, 1);
    EXPECT_EQ(main_view.light_y, 2);
    EXPECT_EQ(main_view.light_z, 3);
    execute_statement("light 7 ,8,9");  // the comma must follow the value at once
    // Reading stops at the blank after 7, where the pattern wants a comma. Only x has been
    // converted by then, so y and z keep the 2 and 3 of the first statement.
    EXPECT_EQ(main_view.light_x, 7);
    EXPECT_EQ(main_view.light_y, 2);
    EXPECT_EQ(main_view.light_z, 3);
    execute_statement("light 4, 5,\t6");  // white space may follow a comma
    EXPECT_EQ(main_view.light_x, 4);
    EXPECT_EQ(main_view.light_y, 5);
    EXPECT_EQ(main_view.light_z, 6);
}

TEST_F(StatementsTest, WindowChangesOnlyTheEdgesGiven) {
    struct Case {
        const char* line;
        int32_t left, top, right, bottom;
    };
    // The third and fourth values are a width and a height, and the edges derived from them are
    // inclusive: right = 10 + 100 - 1 = 109 and bottom = 20 + 50 - 1 = 69. Edges not given stay at
    // 0, 0, 319 and 200.
    const Case cases[] = {
        {"window 10", 10, 0, 319, 200},
        {"window 10,20", 10, 20, 319, 200},
        {"window 10,20,100", 10, 20, 109, 200},
        {"window 10,20,100,50", 10, 20, 109, 69},
    };
    for (const Case& c : cases) {
        // Without this the edges set by one row would carry over into the next, and the shorter
        // statements would no longer show the starting values.
        reset_view();
        execute_statement(c.line);
        EXPECT_EQ(main_view.left, c.left) << c.line;
        EXPECT_EQ(main_view.top, c.top) << c.line;
        EXPECT_EQ(main_view.right, c.right) << c.line;
        EXPECT_EQ(main_view.bottom, c.bottom) << c.line;
    }
}

TEST_F(StatementsTest, StartSetsPositionAnglesAndZoom) {
    // Positions are whole units, while angles and zoom are 16.16 fixed point: 1.5 x 65536 = 98304
    // and -2.25 x 65536 = -147456.
    execute_statement("start 100,-200,300 1.5,-2.25,90 2");
    EXPECT_EQ(main_view.x, 100);
    EXPECT_EQ(main_view.y, -200);
    EXPECT_EQ(main_view.z, 300);
    EXPECT_EQ(main_view.pan, 98304);
    EXPECT_EQ(main_view.tilt, -147456);
    EXPECT_EQ(main_view.roll, 90 * 65536);
    EXPECT_EQ(main_view.zoom, 2 * 65536);

    execute_statement("start 0,0,0 0,0,0 0");
    EXPECT_EQ(main_view.zoom, 196608);  // a zoom of 0 means 3.0

    // Fewer values: those given are stored, the others keep their values.
    execute_statement("start 5,6");
    EXPECT_EQ(main_view.x, 5);
    EXPECT_EQ(main_view.y, 6);
    // The 0 comes from the statement before, as does the zoom of 3.0. The zero-means-3.0 rule is
    // not what sets the zoom here.
    EXPECT_EQ(main_view.z, 0);
    EXPECT_EQ(main_view.zoom, 196608);
    // -0.00001 x 65536 is about -0.66. Rounding down or to the nearest number would give -1.
    execute_statement("start 1,2,3 -0.00001");
    EXPECT_EQ(main_view.pan, 0);  // truncated toward zero
}

TEST_F(StatementsTest, ClippingAndStereoDistances) {
    // One statement per line, each with its own target. The scale is 16.16 fixed point, so 0.5 is
    // stored as 32768.
    read_text(
        "hither 10\nyon 50000\neyespacing 64\nscreendist 700\nconvergence 900\n"
        "screenwidth 200,640\nworldscale 0.5\n");
    EXPECT_EQ(main_view.hither, 10);
    EXPECT_EQ(main_view.yon, 50000);
    EXPECT_EQ(stereo_params.eye_spacing, 64);
    EXPECT_EQ(stereo_params.screen_distance, 700);
    EXPECT_EQ(stereo_params.convergence, 900);
    EXPECT_EQ(stereo_params.screen_width, 200);
    EXPECT_EQ(stereo_params.image_width, 640);
    EXPECT_EQ(stereo_params.world_scale, 32768);

    // The pixel width is a 16-bit value that replaces only the low 16 bits.
    stereo_params.image_width = 0x10000 + 5;
    execute_statement("screenwidth 100,-1");
    EXPECT_EQ(stereo_params.image_width, 0x1FFFF);
    execute_statement("worldscale");  // no value: the scale stays
    EXPECT_EQ(stereo_params.world_scale, 32768);
}

TEST_F(StatementsTest, StereosetWithFiveValuesResetsTheWorldScale) {
    // The scale is first moved away from 1.0, since otherwise the reset to 65536 by the five-value
    // form could not be told from a scale left untouched.
    execute_statement("worldscale 2");
    EXPECT_EQ(stereo_params.world_scale, 131072);
    execute_statement("stereoset 500 220 300 60 800");
    EXPECT_EQ(stereo_params.screen_distance, 500);
    EXPECT_EQ(stereo_params.screen_width, 220);
    EXPECT_EQ(stereo_params.image_width, 300);
    EXPECT_EQ(stereo_params.eye_spacing, 60);
    EXPECT_EQ(stereo_params.convergence, 800);
    EXPECT_EQ(stereo_params.world_scale, 65536);
    // A sixth value is the world scale itself: 0.25 x 65536 = 16384.
    execute_statement("stereoset 1 2 3 4 5 0.25");
    EXPECT_EQ(stereo_params.world_scale, 16384);
}

TEST_F(StatementsTest, StereotypeWords) {
    struct Case {
        const char* word;
        int16_t before, after;
    };
    // A word matches when it begins with a known name, so "splitscreen" counts as split, while
    // "spl" is too short and changes nothing. In the rows that expect a change, before differs
    // from after, so the assignment is visible.
    const Case cases[] = {
        {"split", OFF, SPLIT},     {"SPLIT", OFF, SPLIT},      {"splitscreen", OFF, SPLIT},
        {"switch", OFF, SWITCH},   {"Separate", OFF, SEPARATE}, {"off", SWITCH, OFF},
        {"none", SWITCH, SWITCH},  {"spl", SWITCH, SWITCH},    {"", SPLIT, SPLIT},
    };
    for (const Case& c : cases) {
        shell().stereo_type = c.before;
        execute_statement(std::string("stereotype ") + c.word);
        EXPECT_EQ(shell().stereo_type, c.after) << c.word;
    }
}

TEST_F(StatementsTest, EyeSettingsMarkAMissingWindow) {
    // Eight numbers are given, but only seven are taken: shift, mirror, angle and the four window
    // edges. The trailing 99 is ignored.
    execute_statement("stereoleft 4 1 2.5 10 20 150 100 99");
    const EyeSettings& left = eye_settings(0);
    EXPECT_EQ(left.base_shift, 4);
    EXPECT_EQ(left.mirror, 1);
    EXPECT_FLOAT_EQ(left.angle, 2.5f);
    EXPECT_EQ(left.left, 10);
    EXPECT_EQ(left.top, 20);
    EXPECT_EQ(left.right, 150);
    EXPECT_EQ(left.bottom, 100);

    // Only three values are given, so no window is stored, and a negative left edge marks that.
    execute_statement("stereoright -3 0 1");
    const EyeSettings& right = eye_settings(1);
    EXPECT_EQ(right.base_shift, -3);
    EXPECT_LT(right.left, 0);  // start-up gives this eye the whole window
    // This eye had the window 10,20,150,100 from the first statement. Leaving the window out does
    // not keep it: the edge goes negative again, unlike settings that hold their old value.
    execute_statement("stereoleft 5");
    EXPECT_LT(eye_settings(0).left, 0);
    EXPECT_EQ(eye_settings(0).base_shift, 5);
}

TEST_F(StatementsTest, DeviceSettingsAndTheirLimits) {
    // A freshly built copy of the settings, used at the end to check a value that no statement
    // here supplies.
    const DeviceSettings defaults;
    EXPECT_EQ(device_settings().video_driver, "vd256.gdv");
    EXPECT_EQ(device_settings().video_mode, 0x14);
    EXPECT_EQ(device_settings().cursor_file, "handsm.fig");

    // 39 characters are the longest device name kept. This one fits exactly, and the 45-character
    // name below is cut to 39.
    const std::string name39(39, 'n');
    execute_statement("switchdev " + name39);
    EXPECT_EQ(device_settings().switch_device, name39);
    execute_statement("mousedev " + std::string(45, 'm'));
    EXPECT_EQ(device_settings().mouse_device, std::string(39, 'm'));

    // Four of the six numbers are given, and the remaining two must read 0.
    execute_statement("headdev tracker 1 2 3 4.5");
    EXPECT_EQ(device_settings().head_device, "tracker");
    const float head[6] = {1, 2, 3, 4.5f, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(device_settings().head_params[i], head[i]) << i;

    execute_statement("glovedev pg 2 2");
    EXPECT_EQ(device_settings().glove_device, "pg");
    EXPECT_FLOAT_EQ(device_settings().glove_params[0], 2);
    EXPECT_FLOAT_EQ(device_settings().glove_params[2], 2);  // the default third number
    EXPECT_EQ(shell().glove_is_hand, 1);
    EXPECT_EQ(shell().glove_is_pointer, 0);
    // The pointer statement stores its name in the same field as glovedev, replacing "pg". The two
    // flags tell the uses apart.
    execute_statement("ptrdev pointer");
    EXPECT_EQ(device_settings().glove_device, "pointer");
    EXPECT_EQ(shell().glove_is_pointer, 1);

    execute_statement("ptrcursor arrow.plg");
    EXPECT_EQ(device_settings().cursor_file, "arrow.plg");
    execute_statement("glovecursor hand.fig");
    EXPECT_EQ(device_settings().cursor_file, "hand.fig");

    // All three numbers are read as hexadecimal, even without a 0x prefix. The two values left out
    // read 0x20 and 0 afterwards.
    execute_statement("segaport 2fc 3 1");
    const SwitcherSettings sega = switcher_settings();
    EXPECT_EQ(sega.switcher_port, 0x2FC);
    EXPECT_EQ(sega.switcher_mask, 0x3);
    EXPECT_EQ(sega.left_eye_value, 0x1);
    EXPECT_EQ(sega.right_eye_value, 0x20);
    EXPECT_EQ(sega.exit_value, 0);
    execute_statement("pgloveport 279 278 1 2 3 4 5 6");
    const uint16_t glove[8] = {0x279, 0x278, 1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(device_settings().glove_port[i], glove[i]) << i;
    // Unlike the port numbers above, this is decimal: 20 is stored as 20, not 0x20. The second
    // time is not given and keeps its default.
    execute_statement("pglovetime 20");
    EXPECT_EQ(device_settings().glove_time[0], 20);
    EXPECT_EQ(device_settings().glove_time[1], defaults.glove_time[1]);
}

TEST_F(StatementsTest, LoadpathAndFrameAreCutAtTheirLimits) {
    execute_statement("loadpath " + std::string(120, 'p'));
    EXPECT_EQ(shell().directory_prefix, std::string(99, 'p'));
    execute_statement("loadpath");
    EXPECT_EQ(shell().directory_prefix, std::string(99, 'p'));

    execute_statement("frame border.pcx 10,20,300");
    EXPECT_EQ(frame_request().file, "border.pcx");
    EXPECT_EQ(frame_request().x, 10);
    EXPECT_EQ(frame_request().y, 20);
    EXPECT_EQ(frame_request().width, 300);
    EXPECT_EQ(frame_request().height, 0);
    EXPECT_EQ(shell().frame_image_loaded, 1);
}

TEST_F(StatementsTest, LongLinesAreCutAndTheirRestDropped) {
    // The rest of a line beyond 255 characters never becomes a statement.
    std::string text = "#" + std::string(254, 'x') + "skycolor 9\ngroundcolor 4\n";
    // The # and 254 x's fill the 255 characters exactly, so the cut falls just before "skycolor
    // 9". If the remainder were read as a new line, the sky colour would become 9.
    read_text(text);
    EXPECT_EQ(compose_state().sky_colour, -1);
    EXPECT_EQ(compose_state().ground_colour, 4);
    // A statement within the limit is executed even when the line goes on.
    read_text("skycolor 8" + std::string(400, ' ') + "junk\n");
    EXPECT_EQ(compose_state().sky_colour, 8);
    // Without a final newline.
    read_text("skycolor 7");
    EXPECT_EQ(compose_state().sky_colour, 7);
}

TEST_F(StatementsTest, PaletteCountsWholeEntries) {
    ScratchDirectory dir;
    shell().directory_prefix = "";
    struct Case {
        std::size_t bytes;
        int16_t count;
    };
    // An entry takes three bytes. 100 bytes give 33 entries with one byte left over, 2 bytes give
    // none, and 1000 bytes stop at the limit of 256 entries, or 768 bytes.
    const Case cases[] = {{100, 33}, {3, 1}, {2, 0}, {768, 256}, {1000, 256}};
    for (const Case& c : cases) {
        std::string data(c.bytes, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 64);
        dir.write("pal.dat", data);
        execute_statement("palette pal.dat");
        EXPECT_EQ(palette_table().count, c.count) << c.bytes;
    }
    // The last byte of entry 255 is byte 767 of the file, and 767 % 64 = 63. This shows that the
    // table is filled to its very end.
    EXPECT_EQ(palette_table().entries[3 * 255 + 2], (3 * 255 + 2) % 64);
    execute_statement("palette missing.dat");  // does not open: nothing changes
    EXPECT_EQ(palette_table().count, 256);

    // Palettes are looked up through the load path.
    dir.write("sub.dat", std::string(9, '\1'));
    shell().directory_prefix = dir.path("");
    execute_statement("palette sub.dat");
    EXPECT_EQ(palette_table().count, 3);
}

TEST_F(StatementsTest, TwoBindingsForOneKeyTheLaterWins) {
    // Key codes are hexadecimal: "3b00" binds 0x3B00 and "41" binds 0x41.
    read_text("key 3b00 recorder 1\nkey 3b00 recorder 2\nkey 41 recorder 9\nkey 42 nosuchfn 3\n");
    EXPECT_TRUE(run_key_binding(0x3B00));
    // Exactly one call, so the earlier binding for the key is replaced in effect and does not run
    // as well. Functions run from a key get command 2, those run from a control region get 3.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].command, 2);
    EXPECT_EQ(g_calls[0].value, 2);
    EXPECT_TRUE(run_key_binding(0x41));
    EXPECT_EQ(g_calls.back().value, 9);
    EXPECT_FALSE(run_key_binding(0x42));  // its function is not in the table
    EXPECT_FALSE(run_key_binding(0x3B01));
    // Still two calls, so neither of the failed look-ups above reached the function.
    EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(StatementsTest, FunctionNamesIgnoreCase) {
    execute_statement("key 20 RECORDER");  // a missing parameter is 0
    EXPECT_TRUE(run_key_binding(0x20));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].value, 0);
    EXPECT_EQ(find_function("Recorder"), &record);
    // Function names must match in full, so a shortened name finds nothing, although case is
    // ignored.
    EXPECT_EQ(find_function("recorde"), nullptr);
}

TEST_F(StatementsTest, ControlRegionEdges) {
    execute_statement("control 0,0,10,10 1 recorder 5");
    struct Case {
        int x, y;
        unsigned buttons;
        bool fires;
    };
    // The region is given as x, y, width and height and excludes its far edges: 0 to 9 is inside,
    // 10 is outside. The buttons are tested as a mask, so 3 fires because it contains bit 1, while
    // 2 and 0 do not.
    const Case cases[] = {
        {9, 9, 1, true},  {0, 0, 1, true},   {10, 9, 1, false}, {9, 10, 1, false},
        {-1, 5, 1, false}, {5, -1, 1, false}, {5, 5, 2, false},  {5, 5, 3, true},
        {5, 5, 0, false},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        EXPECT_EQ(run_control_region(c.x, c.y, c.buttons), c.fires) << c.x << "," << c.y;
        if (c.fires) {
            ASSERT_EQ(g_calls.size(), 1u);
            EXPECT_EQ(g_calls[0].command, 3);
            EXPECT_EQ(g_calls[0].value, 5);
        } else {
            EXPECT_TRUE(g_calls.empty());
        }
    }
    // A later overlapping region wins where both hold.
    execute_statement("control 5,5,10,10 1 recorder 6");
    g_calls.clear();
    // The point 7,7 lies in both regions, while 2,2 below lies only in the first, which must still
    // work after the second was added.
    EXPECT_TRUE(run_control_region(7, 7, 1));
    EXPECT_EQ(g_calls.back().value, 6);
    EXPECT_TRUE(run_control_region(2, 2, 1));
    EXPECT_EQ(g_calls.back().value, 5);
    // A statement without its function adds nothing.
    execute_statement("control 100,100,10,10 1");
    // The point would lie inside a region of 100,100,10,10, so a false result means that none was
    // added.
    EXPECT_FALSE(run_control_region(105, 105, 1));
}

TEST_F(StatementsTest, TaskStatementStartsKnownFunctionsOnly) {
    // Only two of the four lines start a task. The unknown function and the line without a period
    // are dropped. The parameter is optional, and "x;1,2" is passed on whole, with its
    // punctuation.
    read_text("task recorder 183 x;1,2\ntask unknown 10 y\ntask recorder 5\ntask recorder\n");
    ASSERT_EQ(g_starts.size(), 2u);
    EXPECT_EQ(g_starts[0].function, &record);
    EXPECT_EQ(g_starts[0].period, 183);
    EXPECT_EQ(g_starts[0].parameter, "x;1,2");
    EXPECT_EQ(g_starts[1].period, 5);
    EXPECT_EQ(g_starts[1].parameter, "");
}

TEST_F(StatementsTest, StatementsWithoutEffectAreAccepted) {
    // The closing skycolor shows that reading goes on past unknown words. The camera line carries
    // a 10 among its values, yet the view's hither stays 1.
    read_text(
        "camera 1 0,0,0 0,0,0 1 10 1000\nattrib anything at all\npassage a b c\n"
        "nonsense 1 2 3\nskycolor 2\n");
    EXPECT_EQ(compose_state().sky_colour, 2);
    EXPECT_EQ(main_view.x, 0);
    EXPECT_EQ(main_view.hither, 1);
}

TEST_F(StatementsTest, IncludedFileReadsObjectsAndSettings) {
    ScratchDirectory dir;
    dir.write("scene.wld", "skycolor 12\nobject lamp=square 1,1,1 0,0,0 10,20,30\n");
    dir.write("kelvara.cfg", "include scene.wld\ngroundcolor 7\n");
    EXPECT_EQ(read_world_file(std::string("kelvara.cfg")), 0);
    EXPECT_EQ(compose_state().sky_colour, 12);
    EXPECT_EQ(compose_state().ground_colour, 7);  // reading continues after the include
    WorldObject* lamp = find_named_object("lamp");
    ASSERT_NE(lamp, nullptr);
    Coord x, y, z;
    get_segment_world_position(get_object_segment(lamp), &x, &y, &z);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(z, 30);
    EXPECT_EQ(count_objects(), 1);
}

TEST_F(StatementsTest, IncludeIsNotLookedUpThroughTheLoadPath) {
    ScratchDirectory dir;
    dir.write("here.wld", "skycolor 1\n");
    // The prefix points away from the scratch directory, so here.wld is found only if its name is
    // used without the prefix.
    shell().directory_prefix = KELVARA_TEST_DATA;
    execute_statement("include here.wld");
    EXPECT_EQ(compose_state().sky_colour, 1);
    execute_statement("include nothere.wld");  // does not open: nothing
    // A direct read reports the failed open as -1, whereas the include statement above just
    // carries on.
    EXPECT_EQ(read_world_file(std::string("nothere.wld")), -1);
}

TEST_F(StatementsTest, IncludeLoopIsRefusedWithAMessage) {
    ScratchDirectory dir;
    dir.write("a.wld", "skycolor 1\ninclude b.wld\ngroundcolor 2\n");
    // Both includes here name files that are still being read, a.wld in other letter case and
    // b.wld itself. Each is skipped and reading goes on, so ambient 4 and then groundcolor 2 in
    // a.wld still take effect.
    dir.write("b.wld", "screenclearcolor 3\ninclude A.WLD\ninclude b.wld\nambient 4\n");
    testing::internal::CaptureStderr();
    read_world_file(std::string("a.wld"));
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(compose_state().sky_colour, 1);
    EXPECT_EQ(compose_state().screen_clear_colour, 3);
    EXPECT_EQ(current_view->ambient, 4);
    EXPECT_EQ(compose_state().ground_colour, 2);
    // Two includes were refused, and the later one is remembered.
    EXPECT_EQ(last_refused_include(), "b.wld");
    EXPECT_NE(messages.find("'A.WLD'"), std::string::npos) << messages;
    EXPECT_NE(messages.find("'b.wld'"), std::string::npos) << messages;

    // The same file may be included twice one after the other.
    dir.write("c.wld", "include d.wld\ninclude d.wld\n");
    dir.write("d.wld", "key 61 recorder 1\n");
    read_world_file(std::string("c.wld"));
    int bindings = 0;
    // Each reading of d.wld adds its own entry, even for the same key, so the count of 2 proves
    // that the file was read twice.
    for (const KeyBinding* b = key_bindings(); b; b = b->next) ++bindings;
    EXPECT_EQ(bindings, 2);

    // In the graphics phase the refusal is silent.
    shell().graphics_active = 1;
    testing::internal::CaptureStderr();
    read_world_file(std::string("a.wld"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(StatementsTest, ResetRestoresDefaults) {
    read_text("key 1 recorder 1\nvideodev x.gdv 12\n");
    // The function table is emptied too, so "recorder" must be registered again before a new
    // binding can find it.
    reset_statements();
    EXPECT_EQ(key_bindings(), nullptr);
    EXPECT_EQ(find_function("recorder"), nullptr);
    EXPECT_EQ(device_settings().video_driver, "vd256.gdv");
}

}  // namespace
}  // namespace kelvara
