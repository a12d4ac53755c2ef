// The file and option commands driven through the keyboard dispatcher with the
// scripted keyboard on the memory driver: go-to, clipping, status and
// information boxes, loading PLG, multi-resolution PLG and figure files,
// saving the selected objects and the screen, the palette chart, the options
// menu and the extra-features menu; and the frame picture of a world shown
// around the window and behind the world, as golden images.
#include <dirent.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/status.h"
#include "files/figure.h"
#include "files/pcx.h"
#include "files/plg.h"
#include "files/world_contents.h"
#include "golden.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "render/colour.h"
#include "render/overlay.h"
#include "render/pipeline.h"
#include "ui/commands.h"
#include "ui_fixture.h"
#include "world/object_list.h"
#include "world/segment.h"
#include "world/split.h"

namespace kelvara::ui_testing {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t CLOCKS_PER_MS = PIT_INPUT_HZ / 1000;

int open_descriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

int entries_in(const fs::path& dir) {
    return static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class CommandsTest : public WorldUiTest {
protected:
    // One command key as the main loop runs it, with the keys that answer it queued first.
    void command(char key, const std::string& answers = "") {
        type(answers);
        driver->clear_log();
        main_loop_key(static_cast<uint8_t>(key));
    }
};

// ---- G: go to ----------------------------------------------------------------------------

TEST_F(CommandsTest, GoToScansWhatItCanAndKeepsTheRest) {
    struct Case {
        const char* answer;
        Coord x, y, z;
    };
    const Case cases[] = {
        {"250", 250, 0, -8000},       // one number changes only x
        {"1,2,3", 1, 2, 3},
        {"-5,-6", -5, -6, -8000},
        {"7,,9", 7, 0, -8000},        // the scan stops at the empty field
        {"abc", 0, 0, -8000},
        {"", 0, 0, -8000},
        {"99999999999", 2147483647, 0, -8000},  // saturated to the coordinate range
    };
    for (const Case& c : cases) {
        main_view = View{};
        command('G', std::string(c.answer) + "\r");
        EXPECT_EQ(main_view.x, c.x) << c.answer;
        EXPECT_EQ(main_view.y, c.y) << c.answer;
        EXPECT_EQ(main_view.z, c.z) << c.answer;
    }
    EXPECT_TRUE(showed("X,Y,Z: "));
    EXPECT_EQ(shell().redraw_needed, 1);
    EXPECT_EQ(shell().background_restore_needed, 1);
    EXPECT_EQ(shell().last_key, 0);  // not repeatable
}

// ---- C: clipping --------------------------------------------------------------------------

TEST_F(CommandsTest, ClippingHitherHasAFloorOfOneYonHasNone) {
    struct Case {
        const char* keys;
        int32_t hither_before, hither, yon;
    };
    const Case cases[] = {
        {"h\r", 0, 1, 100000},          // an empty answer still raises a hither of 0 to 1
        {"H12.9\r", 1, 12, 100000},     // truncated
        {"H-4\r", 5, 1, 100000},
        {"Y5000.7\r", 1, 1, 5000},
        {"y-3\r", 1, 1, -3},            // no lower limit for yon
        {"Y\r", 1, 1, 100000},          // empty: unchanged
        {"Q", 0, 0, 100000},            // any other key changes nothing
    };
    for (const Case& c : cases) {
        main_view = View{};
        main_view.hither = c.hither_before;
        command('C', c.keys);
        EXPECT_EQ(main_view.hither, c.hither) << c.keys;
        EXPECT_EQ(main_view.yon, c.yon) << c.keys;
        EXPECT_FALSE(key_available()) << c.keys;
    }
    EXPECT_TRUE(showed("Change Hither or Yon?"));
}

TEST_F(CommandsTest, ClippingPromptsAreTheirOwn) {
    command('C', "h5\r");
    EXPECT_TRUE(showed("Enter hither value:"));
    command('C', "y5\r");
    EXPECT_TRUE(showed("Enter yon value:"));
}

// ---- D and I: status and information ------------------------------------------------------

TEST_F(CommandsTest, StatusBoxShowsTheLinesAndTakesOneKey) {
    main_view.x = 12;
    press_char('x');
    press_char('y');
    command('D');
    const std::vector<std::string> expected = status_lines(main_view);
    EXPECT_EQ(popup_texts(), expected);
    EXPECT_NE(popup_texts()[0].find("STATUS"), std::string::npos);
    // One key closed the box; the next one is still waiting.
    ASSERT_TRUE(key_available());
    EXPECT_EQ(read_key(), 'y');
    EXPECT_EQ(shell().background_restore_needed, 1);
}

TEST_F(CommandsTest, InformationCountsTheWorldWithSingulars) {
    command('L', "sq.plg\r");
    command('I', " ");
    EXPECT_EQ(popup_texts(), std::vector<std::string>{"1 object, 4 vertices, 1 polygon"});
    command('L', "three.plg\r");
    command('I', " ");
    EXPECT_EQ(popup_texts(), std::vector<std::string>{"4 objects, 16 vertices, 4 polygons"});
    EXPECT_FALSE(key_available());
}

// ---- L: load PLG file ------------------------------------------------------------------------

TEST_F(CommandsTest, LoadWithAnEmptyNameOnlyAsksForAFrame) {
    type("\r");
    load_plg_file();
    EXPECT_EQ(shell().redraw_needed, 1);
    EXPECT_EQ(shell().background_restore_needed, 0);
    EXPECT_TRUE(world().empty());
    EXPECT_TRUE(showed("File to load? "));
}

TEST_F(CommandsTest, LoadThreeObjectsEachWithItsOwnRootSegment) {
    // Shift and scale left by a world file do not apply.
    set_plg_shift(1000, 1000, 1000);
    set_plg_scale(3, 3, 3);
    command('L', "three.plg\r");
    std::vector<WorldObject*> objects = world();
    ASSERT_EQ(objects.size(), 3u);
    std::set<Segment*> segments;
    for (WorldObject* o : objects) {
        Segment* s = get_object_segment(o);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(segment_parent(s), nullptr);
        EXPECT_EQ(segment_object(s), o);
        segments.insert(s);
    }
    EXPECT_EQ(segments.size(), 3u);
    // The area that holds them lists all three; positions are as written.
    EXPECT_EQ(count_list(area_list_at(split_root(), 0, 0, 0)), 3);
    std::set<Coord> first_x;
    for (WorldObject* o : objects) {
        Coord x = 0;
        get_vertex_world(o, 0, &x, nullptr, nullptr);
        first_x.insert(x);
    }
    EXPECT_EQ(first_x, (std::set<Coord>{-300, -50, 200}));
    EXPECT_EQ(plg_settings().shift[0], 0);
    EXPECT_EQ(plg_settings().scale[0], 1.0);
}

TEST_F(CommandsTest, LoadOfAMissingFileIsReportedAndTakesAKey) {
    command('L', "nothere.plg\r ");
    EXPECT_TRUE(showed("Could not load file"));
    EXPECT_FALSE(key_available());
    EXPECT_TRUE(world().empty());
}

TEST_F(CommandsTest, ObjectWithoutRoomForASegmentStaysInTheWorldFixed) {
    // Find the allocation that is the segment's: the one after which the object exists without one.
    bool found = false;
    for (int n = 1; n < 200 && !found; ++n) {
        free_world();
        init_splits(split_root());
        shell().world_objects = new_object_list();
        discard_keys();
        type("sq.plg\r ");
        driver->clear_log();
        fail_world_allocation_after(n);
        load_plg_file();
        fail_world_allocation_after(0);
        std::vector<WorldObject*> objects = world();
        if (objects.size() == 1 && get_object_segment(objects[0]) == nullptr) {
            found = true;
            EXPECT_TRUE(showed("Warning -- out of memory!"));
            EXPECT_FALSE(key_available());  // the warning waited for the key
        }
    }
    EXPECT_TRUE(found);
}

// ---- M: load multi-resolution PLG file -----------------------------------------------------

TEST_F(CommandsTest, MultiresolutionLoadRaisesTheSpaceStepOnlyUpward) {
    ASSERT_EQ(keyboard_settings().space_step, 10);
    command('M', "big.plg\r");
    std::vector<WorldObject*> objects = world();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(get_object_sphere(objects[0], nullptr, nullptr, nullptr), 1000);
    EXPECT_EQ(keyboard_settings().space_step, 200);
    EXPECT_EQ(get_rep_size(objects[0]), 0);  // the representation for screen size 0 is current
    EXPECT_NE(get_object_segment(objects[0]), nullptr);

    command('M', "small.plg\r");
    EXPECT_EQ(world().size(), 2u);
    EXPECT_EQ(keyboard_settings().space_step, 200);
}

// ---- S: save selected objects -------------------------------------------------------------

TEST_F(CommandsTest, SaveCountsEachObjectAsItIsWritten) {
    command('L', "three.plg\r");
    std::vector<WorldObject*> objects = world();
    highlight_object(objects[0]);
    highlight_object(objects[2]);
    command('S', "out.plg\rk");  // no key is awaited: the k stays
    std::vector<std::string> messages;
    for (const std::string& t : popup_texts())
        if (t.find("saved") != std::string::npos) messages.push_back(t);
    EXPECT_EQ(messages, (std::vector<std::string>{"1 object saved", "2 objects saved"}));
    EXPECT_TRUE(key_available());

    const std::string text = file_text("out.plg");
    EXPECT_EQ(text.find("SAVED 4 1\n"), 0u);
    EXPECT_NE(text.find("SAVED 4 1\n", 1), std::string::npos);

    // What was saved loads back as two objects.
    discard_keys();
    command('L', "out.plg\r");
    EXPECT_EQ(world().size(), 5u);
}

TEST_F(CommandsTest, SaveWithNothingSelectedLeavesTheFileAndSaysSo) {
    command('L', "three.plg\r");
    const std::string before = file_text("three.plg");
    const uint64_t start = clock_now();
    command('S', "three.plg\r");
    EXPECT_EQ(file_text("three.plg"), before) << "an existing file was emptied";
    EXPECT_EQ(popup_texts().back(), "No objects selected!");
    EXPECT_GE(clock_now() - start, 600 * CLOCKS_PER_MS);
    for (const std::string& t : popup_texts()) EXPECT_EQ(t.find("saved"), std::string::npos) << t;
    // No new file appears either.
    command('S', "none.plg\r");
    EXPECT_FALSE(fs::exists("none.plg"));
}

TEST_F(CommandsTest, SaveCancelledWithEscapeWritesNothing) {
    command('L', "three.plg\r");
    highlight_object(world()[1]);
    const std::string before = file_text("three.plg");
    command('S', "three.plg\x1b");
    EXPECT_EQ(file_text("three.plg"), before);
    for (const std::string& t : popup_texts()) EXPECT_EQ(t.find("saved"), std::string::npos) << t;
}

TEST_F(CommandsTest, SaveThatCannotBeWrittenLeavesWhatWasThere) {
    command('L', "sq.plg\r");
    highlight_object(world()[0]);
    // A directory cannot be replaced by a file: the write fails at its end.
    fs::create_directory("keep");
    std::ofstream("keep/inside") << "old";
    command('S', "keep\r ");
    EXPECT_TRUE(showed("Could not open file"));
    EXPECT_FALSE(key_available());
    EXPECT_TRUE(fs::is_directory("keep"));
    EXPECT_EQ(file_text("keep/inside"), "old");
    // And where the file cannot even be created.
    command('S', "no/such.plg\r ");
    EXPECT_TRUE(showed("Could not open file"));
    // No temporary file is left behind: the data and the directory "keep".
    EXPECT_EQ(entries_in("."), entries_in(fs::path(KELVARA_TEST_DATA) / "cmds") + 1);
}

TEST_F(CommandsTest, SaveWithAnEmptyNameWritesNothing) {
    type("\r");
    save_selected_objects();
    EXPECT_EQ(shell().redraw_needed, 1);
    EXPECT_EQ(shell().background_restore_needed, 0);
}

// ---- --max-polygons auto: the renderer grows with what a command loads --------------------------

// A flat grid of 2 x columns x rows triangles facing the default camera.
std::string grid_plg(int columns, int rows, int left) {
    std::ostringstream out;
    out << "grid " << (columns + 1) * (rows + 1) << " " << 2 * columns * rows << "\n";
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) out << left + 20 * c << " " << -300 + 20 * r << " 0\n";
    const auto at = [columns](int c, int r) { return r * (columns + 1) + c; };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            out << "0x0004 3 " << at(c, r) << " " << at(c + 1, r) << " " << at(c + 1, r + 1) << "\n";
            out << "0x0004 3 " << at(c, r) << " " << at(c + 1, r + 1) << " " << at(c, r + 1) << "\n";
        }
    return out.str();
}

TEST_F(CommandsTest, AutoPolygonRoomGrowsBeforeTheFrameAfterALoad) {
    launch_options().max_polygons_auto = true;
    std::ofstream("left.plg") << grid_plg(30, 25, -700);   // 1,500 triangles
    std::ofstream("right.plg") << grid_plg(30, 25, 100);   // 1,500 more
    redraw();
    EXPECT_EQ(renderer_max_polygons(), RENDER_DEFAULT_MAX_POLYGONS) << "an empty world needs no more";
    command('L', "left.plg\r");
    EXPECT_EQ(renderer_max_polygons(), RENDER_DEFAULT_MAX_POLYGONS) << "not during the command";
    redraw();
    EXPECT_GE(renderer_max_polygons(), 1500);
    EXPECT_EQ(last_render_stats().polygons, 1500);
    command('L', "right.plg\r");
    redraw();
    EXPECT_GE(renderer_max_polygons(), 3000);
    EXPECT_EQ(last_render_stats().polygons, 3000);
    EXPECT_EQ(cut_off_report().worst_frame_dropped, 0);
}

// ---- F: load figure file ----------------------------------------------------------------------

TEST_F(CommandsTest, FigureIsReadFromItsFirstBrace) {
    const int descriptors = open_descriptors();
    command('F', "arm.fig\r");
    EXPECT_EQ(popup_texts().back(), "arm.fig");  // the answer, and no message after it
    std::vector<WorldObject*> objects = world();
    ASSERT_EQ(objects.size(), 2u);
    Segment* root = root_segment(get_object_segment(objects[0]));
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(segment_name(root), "shoulder");  // the first brace opens the root
    Segment* hand = find_segment(root, "hand");
    ASSERT_NE(hand, nullptr);
    Coord x = 0, y = 0, z = 0;
    get_segment_world_position(hand, &x, &y, &z);
    EXPECT_EQ(x, 200);  // placed by the root's update
    EXPECT_EQ(segment_object(hand)->world_centre[0], 200);
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_F(CommandsTest, FigureFailuresAreReportedAndLeaveNoFileOpen) {
    const int descriptors = open_descriptors();
    command('F', "nothere.fig\r ");
    EXPECT_EQ(popup_texts().back(), "Could not load figure file");
    EXPECT_FALSE(key_available());
    EXPECT_EQ(open_descriptors(), descriptors);

    command('F', "nobrace.fig\r  ");
    std::vector<std::string> texts = popup_texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "Early EOF!");
    EXPECT_EQ(texts.back(), "Error reading figure file");
    EXPECT_FALSE(key_available());
    EXPECT_EQ(open_descriptors(), descriptors);
    EXPECT_TRUE(world().empty());

    command('F', "\r");
    EXPECT_EQ(popup_texts(), std::vector<std::string>{"Figure file to read? "});
    EXPECT_EQ(open_descriptors(), descriptors);
}

// ---- P and ^: palette chart and screen save -------------------------------------------------

TEST_F(CommandsTest, PaletteChartWaitsForAKey) {
    command('P', " ");
    EXPECT_EQ(driver->read_pixel(driver->draw_page_index(), 15, 12), 17);    // row 1, column 1
    EXPECT_EQ(driver->read_pixel(driver->draw_page_index(), 155, 124), 255);
    EXPECT_FALSE(key_available());
    EXPECT_EQ(shell().background_restore_needed, 1);
}

TEST_F(CommandsTest, ScreenSaveWritesTheFramedPictureWithoutThePrompt) {
    command('^', "shot.pcx\r");
    ASSERT_TRUE(fs::exists("shot.pcx"));
    EXPECT_EQ(shell().redraw_needed, 0);  // no flags after the screen save
    EXPECT_EQ(shell().background_restore_needed, 1);
    // The file holds the page drawn after the prompt: load it into another page and compare.
    auto file = DataFile::open("shot.pcx", DataFile::Mode::BINARY);
    ASSERT_TRUE(file);
    const int other = (compose_state().draw_page + 1) % 4;
    driver->clear_page(other, 0);
    ASSERT_EQ(load_pcx(*file, other), 0);
    int differing = 0, box = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if (driver->read_pixel(other, x, y) != driver->read_pixel(compose_state().draw_page, x, y)) ++differing;
            if (driver->read_pixel(other, x, y) == POPUP_BOX_COLOUR) ++box;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(box, 0);  // no trace of the prompt box
    EXPECT_EQ(pointer_cursor().depth, -1);  // every hide was matched
}

TEST_F(CommandsTest, ScreenSaveFailureAndEmptyName) {
    const int entries = entries_in(".");
    command('^', "\r");
    EXPECT_EQ(entries_in("."), entries);
    command('^', "no/dir.pcx\r ");
    EXPECT_TRUE(showed("Could not open file"));
    EXPECT_FALSE(key_available());
    EXPECT_EQ(entries_in("."), entries);
    EXPECT_TRUE(showed("File to save to? "));
}

// ---- O: options ---------------------------------------------------------------------------------

TEST_F(CommandsTest, OptionsMenuListsTwelveItems) {
    command('O', "z");
    EXPECT_EQ(popup_texts(),
              (std::vector<std::string>{"Background", "Reflection", "Logo", "Screen clear", "Ambient light",
                                        "Directional light", "Horizon", "Motion step size", "Keyboard mode",
                                        "Position display", "Compass display", "Frame rate display"}));
}

TEST_F(CommandsTest, OptionSwitchesFlipAndSayWhatTheyBecame) {
    struct Case {
        char key;
        int16_t* flag;
        int16_t after;
        const char* message;  // shown for 600 ms, or null
    };
    const Case cases[] = {
        {'b', &compose_state().show_background, 1, nullptr},
        {'l', &compose_state().show_logo, 1, nullptr},
        {'s', &compose_state().screen_clear, 0, "Won't clear"},
        {'S', &compose_state().screen_clear, 1, "Will clear"},
        {'d', &main_view.spotlight, 1, "Spotlight"},
        {'D', &main_view.spotlight, 0, "Point Source"},
        {'h', &compose_state().show_horizon, 0, "No Horizon"},
        {'H', &compose_state().show_horizon, 1, "Horizon"},
        {'k', &keyboard_settings().orbit_mode, 1, nullptr},
        {'p', &compose_state().show_position, 0, nullptr},
        {'c', &compose_state().show_compass, 0, nullptr},
        {'f', &compose_state().show_frame_rate, 0, nullptr},
        {'F', &compose_state().show_frame_rate, 1, nullptr},
    };
    for (const Case& c : cases) {
        const uint64_t before = clock_now();
        command('O', std::string(1, c.key));
        EXPECT_EQ(*c.flag, c.after) << c.key;
        const uint64_t waited = clock_now() - before;
        if (c.message) {
            EXPECT_EQ(popup_texts().back(), c.message) << c.key;
            EXPECT_GE(waited, 600 * CLOCKS_PER_MS) << c.key;
            EXPECT_LT(waited, 601 * CLOCKS_PER_MS) << c.key;
        } else {
            EXPECT_EQ(waited, 0u) << c.key;
        }
    }
}

TEST_F(CommandsTest, SwitchTurnedOffClearsEveryPage) {
    for (int page = 0; page < 4; ++page) driver->clear_page(page, 77);
    command('O', "p");
    for (int page = 0; page < 4; ++page) EXPECT_EQ(driver->read_pixel(page, 3, 3), compose_state().screen_clear_colour) << page;
    for (int page = 0; page < 4; ++page) driver->clear_page(page, 77);
    command('O', "p");  // turned on again: nothing is cleared
    EXPECT_EQ(driver->read_pixel(1, 3, 3), 77);
}

TEST_F(CommandsTest, ReflectionTwiceReturnsTheWindowBottom) {
    command('O', "r");
    EXPECT_EQ(compose_state().show_reflection, 1);
    EXPECT_EQ(main_view.bottom, 160);
    command('O', "R");
    EXPECT_EQ(compose_state().show_reflection, 0);
    EXPECT_EQ(main_view.bottom, 199);
}

TEST_F(CommandsTest, AmbientAnswerIsTakenAsSixteenBitsAndMaskedToEight) {
    struct Case {
        const char* answer;
        int16_t ambient;
    };
    const Case cases[] = {{"300", 44}, {"", 0}, {"63", 63}, {"-1", 255}, {"65600", 64}, {"x", 0}};
    for (const Case& c : cases) {
        main_view.ambient = 99;
        command('O', std::string("a") + c.answer + "\r");
        EXPECT_EQ(main_view.ambient, c.ambient) << c.answer;
    }
    EXPECT_TRUE(showed("Ambient light: "));
}

TEST_F(CommandsTest, MotionStepSizes) {
    KeyboardSettings& k = keyboard_settings();
    command('O', "ma1.5\r");
    EXPECT_EQ(k.angle_step, 98304);
    EXPECT_TRUE(showed("Space or Angle?"));
    EXPECT_TRUE(showed("New angle step: "));
    command('O', "mA\r");  // empty: unchanged
    EXPECT_EQ(k.angle_step, 98304);
    command('O', "ms-20\r");
    EXPECT_EQ(k.space_step, -20);
    EXPECT_TRUE(showed("New space step: "));
    command('O', "mS70000\r");  // 16 bits, sign-extended
    EXPECT_EQ(k.space_step, 4464);
    command('O', "mS40000\r");
    EXPECT_EQ(k.space_step, -25536);
    command('O', "mx");
    EXPECT_EQ(k.space_step, -25536);
    EXPECT_EQ(k.angle_step, 98304);
    EXPECT_FALSE(key_available());
}

// ---- X: extra features -----------------------------------------------------------------------------

TEST_F(CommandsTest, ExtraFeaturesWithoutAMouse) {
    const uint64_t before = clock_now();
    command('X', "sn");  // keys typed ahead are discarded by the dispatcher
    EXPECT_EQ(popup_texts(), std::vector<std::string>{"Mouse not available"});
    EXPECT_GE(clock_now() - before, 500 * CLOCKS_PER_MS);
    EXPECT_LT(clock_now() - before, 501 * CLOCKS_PER_MS);
    EXPECT_EQ(shell().redraw_needed, 1);
    EXPECT_FALSE(key_available());
    EXPECT_EQ(paint_settings().paint_surface_type, 0x1000);

    // A pointer device that is not a screen mouse is not a mouse either.
    mouse_connect(true);
    shell().current_pointer = pointer_open(POINTER_USE_3D, "mouse");
    command('X', "s");
    EXPECT_EQ(popup_texts(), std::vector<std::string>{"Mouse not available"});
}

class ExtraFeaturesTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        ASSERT_NE(open_mouse(), nullptr);
    }
};

TEST_F(ExtraFeaturesTest, SurfaceTypeChoosesByTheKeysNotTheWords) {
    struct Case {
        char key;
        uint16_t type;
        SurfaceColor colour;
    };
    const Case cases[] = {
        {'n', 0, 1},         // "Absolute" is N; the index itself
        {'A', 0, 1},         // A chooses nothing
        {'m', 0x2000, 0x201A},
        {'c', 0x1000, 0x101A},
        {'G', 0x3000, 0x301A},
        {'z', 0x3000, 0x301A},
    };
    for (const Case& c : cases) {
        command('X', std::string("s") + c.key);
        EXPECT_EQ(paint_settings().paint_surface_type, c.type) << c.key;
        EXPECT_EQ(paint_settings().paint_colour, c.colour) << c.key;
    }
    EXPECT_TRUE(showed("Absolute"));
    EXPECT_TRUE(showed("Glass"));
}

TEST_F(ExtraFeaturesTest, ColourIsChosenByAPressInsideTheChart) {
    // Presses just outside the chart are ignored and the wait goes on.
    script_input("mouse 160 5 1\nmouse 160 5 0\nmouse 5 128 1\nmouse 5 128 0\nmouse 25 17 1\nmouse 25 17 0\n");
    command('X', "c");
    EXPECT_FALSE(script_finished());  // the release after the choosing press is not read
    EXPECT_EQ(paint_settings().paint_colour_index, 34);  // row 2, column 2
    EXPECT_EQ(paint_settings().paint_colour, ((34 << 4) + 10) | 0x1000);
    EXPECT_EQ(popup_texts(), (std::vector<std::string>{"Select Surface type", "Choose Color", "Paint Polys"}));

    // Input that ends before a press ends the wait instead of hanging.
    script_input("mouse 30 30 0\n");
    command('X', "c");
    EXPECT_EQ(paint_settings().paint_colour_index, 34);
}

TEST_F(ExtraFeaturesTest, PaintingColoursThePolygonUnderThePointer) {
    // A square facing the camera fills the middle of the screen.
    command('L', "sq.plg\r");
    main_view.z = -300;
    WorldObject* square = world()[0];
    paint_settings().paint_surface_type = 0;
    paint_settings().paint_colour_index = 77;
    update_paint_colour();
    // A move without a button, a press off the square, a drag onto it, then button 2.
    script_input("mouse 10 10 0\nmouse 5 5 1\nwait 1\nmouse 160 100 1\nmouse 160 100 2\nkey q\n");
    command('X', "p");
    SurfaceColor colour = 0;
    get_polygon_info(square, 0, &colour, nullptr, nullptr, 0);
    EXPECT_EQ(colour, 77);
    EXPECT_FALSE(script_finished());  // button 2 ended it, before the key

    // A key ends the painting; it is left for the dispatcher, which discards it.
    set_polygon_color(square, 0, 0x11);
    script_input("mouse 10 10 0\nkey q\nmouse 160 100 1\n");
    command('X', "p");
    get_polygon_info(square, 0, &colour, nullptr, nullptr, 0);
    EXPECT_EQ(colour, 0x11);
    EXPECT_FALSE(key_available());
}

// ---- The frame picture -----------------------------------------------------------------------------

class FramePictureTest : public CommandsTest {
protected:
    // Start-up with the frame world: its statements, then the frame picture into
    // page 3 and from there to pages 0 to 2 at the screen rectangle.
    void start_frame_world() {
        // The window and aspect ratio of the driver's screen, as start-up takes them.
        const VideoDriverInfo* info = driver->get_driver_info();
        main_view.left = info->left;
        main_view.top = info->top;
        main_view.right = info->right;
        main_view.bottom = info->bottom;
        main_view.aspect = info->aspect;
        ASSERT_EQ(read_world_file(std::string("frame.wld")), 0);
        ASSERT_TRUE(shell().frame_image_loaded);
        const FrameRequest& request = frame_request();
        EXPECT_EQ(request.file, "frame.pcx");
        shell().frame_image_loaded = 0;
        auto file = DataFile::open(make_path(request.file), DataFile::Mode::BINARY);
        ASSERT_TRUE(file);
        ASSERT_EQ(load_pcx(*file, 3), 0);
        shell().frame_image_loaded = 1;
        for (int page = 0; page < 3; ++page) driver->copy_block(3, 0, 0, page, 0, 0, 320, 200);
        shell().background_restore_needed = 1;
    }
};

TEST_F(FramePictureTest, PictureAroundTheWindow) {
    start_frame_world();
    // The opening of the picture is 240 x 140 at (40, 30).
    main_view.left = 40;
    main_view.top = 30;
    main_view.right = 279;
    main_view.bottom = 169;
    redraw();
    EXPECT_TRUE(golden::page_matches("cmds_frame_window"));
    // Outside the window the picture stays as the file has it.
    EXPECT_EQ(driver->read_pixel(compose_state().draw_page, 0, 100), 0x8F);
    EXPECT_EQ(driver->read_pixel(compose_state().draw_page, 39, 100), 0x4F);
}

TEST_F(FramePictureTest, PictureBehindTheWorldWithoutHorizonOrClearing) {
    start_frame_world();
    command('O', "h");  // "No Horizon": every page gets the picture back
    command('O', "s");  // "Won't clear"
    for (int page = 0; page < 4; ++page) EXPECT_EQ(driver->read_pixel(page, 1, 1), 0x8F) << page;
    redraw();
    EXPECT_TRUE(golden::page_matches("cmds_frame_behind"));
}

}  // namespace
}  // namespace kelvara::ui_testing
