// Object selection and the object menu, driven the way a user drives them: the
// emulated mouse moved and clicked by script lines, keys typed into the menus,
// one main-loop pass at a time, on three squares side by side in front of the
// camera (left, middle, right) and a two-segment arm.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "files/figure.h"
#include "files/plg.h"
#include "files/world_contents.h"
#include "math/matrix.h"
#include "platform/clock.h"
#include "render/colour.h"
#include "render/pipeline.h"
#include "ui/commands.h"
#include "ui_fixture.h"
#include "world/object_list.h"
#include "world/segment.h"
#include "world/split.h"

namespace kelvara::ui_testing {
namespace {

namespace fs = std::filesystem;

// Whole clocks in a millisecond; the integer division drops any fraction, so a lower bound built
// from it is never stricter than the true time.
constexpr uint64_t CLOCKS_PER_MS = PIT_INPUT_HZ / 1000;

// Puts three known squares and an open mouse in place for each test. The tests drive it with
// script_input() and run(), then look at the selection and the popup log.
class SelectionTest : public WorldUiTest {
protected:
    // The base SetUp has to come first: it starts the world and makes the scratch directory
    // current, and three.plg is found there by its short name.
    void SetUp() override {
        WorldUiTest::SetUp();
        set_pick_redraw_hook(redraw);
        ShellHooks& hooks = shell_hooks();
        hooks.read_key = read_key;
        hooks.handle_key = handle_key;
        hooks.poll_selection = poll_selection;

        // The three squares, 100 units each, at x = -250, 0 and 250, 1000 in front of the camera.
        main_view.z = -1000;
        // The name is typed before the loader runs, because its prompt reads the keys already
        // waiting. The carriage return ends the name.
        type("three.plg\r");
        load_plg_file();
        ASSERT_EQ(world().size(), 3u);
        // Each square is found by a screen point that lies on it, so the tests do not depend on
        // the order in which the file's objects were added to the world.
        left_ = pick_at(nullptr, nullptr, 20, 100);
        middle_ = pick_at(nullptr, nullptr, 160, 100);
        right_ = pick_at(nullptr, nullptr, 305, 100);
        ASSERT_TRUE(left_ && middle_ && right_);
        mouse_ = open_mouse();
        ASSERT_NE(mouse_, nullptr);
        // Whatever loading did to the redraw flags is wiped, so a test that finds one set knows
        // that its own command set it.
        clear_flags();
    }

    // Main-loop passes until the script is used up (or `limit` passes).
    static void run(int limit = 200) {
        // The condition is checked before each pass, so the pass that takes the last script line
        // is completed. The limit keeps a script that never finishes from hanging the test.
        for (int i = 0; i < limit && shell().running && !script_finished(); ++i) main_loop_pass();
    }

    // Borrowed from the world, not owned by the fixture. Once a test has deleted one of these
    // objects, its pointer may be compared but not followed.
    WorldObject* left_ = nullptr;
    WorldObject* middle_ = nullptr;
    WorldObject* right_ = nullptr;
    PointerDevice* mouse_ = nullptr;
};

// ---- Selecting ----------------------------------------------------------------------------

TEST_F(SelectionTest, APressFlipsTheSelectionOfTheObjectUnderThePointer) {
    // The release after the press must not flip the selection back, so the result is looked at
    // after both.
    script_input("mouse 160 100 0\nmouse 160 100 1\nmouse 160 100 0\n");
    run();
    EXPECT_TRUE(is_selected(middle_));
    EXPECT_FALSE(is_selected(left_));
    SurfaceColor colour = 0;
    get_polygon_info(middle_, 0, &colour, nullptr, nullptr, 0);
    // The square's own colour is 0x12; selecting adds the 0x8000 bit and leaves the rest, so
    // unselecting can give back 0x12.
    EXPECT_EQ(colour, 0x8012) << "selecting is highlighting";

    // Clicking a selected object unselects it.
    script_input("mouse 160 100 1\nmouse 160 100 0\n");
    run();
    EXPECT_FALSE(is_selected(middle_));
    get_polygon_info(middle_, 0, &colour, nullptr, nullptr, 0);
    EXPECT_EQ(colour, 0x12);
}

TEST_F(SelectionTest, HoldingTheButtonOverOtherObjectsSelectsNothingMore) {
    // The button goes down over the left square and stays down across the other two. The waits
    // leave passes in which a check of the button's state, instead of its change, would select
    // them as well.
    script_input("mouse 20 100 1\nwait 2\nmouse 160 100 1\nwait 2\nmouse 305 100 1\nmouse 305 100 0\n");
    run();
    EXPECT_TRUE(is_selected(left_));
    EXPECT_FALSE(is_selected(middle_));
    EXPECT_FALSE(is_selected(right_));
}

TEST_F(SelectionTest, APressOnEmptySpaceSaysSoAndChangesNothing) {
    // The pointer is brought to the empty spot with no button down first, so that the log cleared
    // below holds nothing but what the press causes.
    script_input("mouse 160 20 0\n");
    run();
    driver->clear_log();
    script_input("mouse 160 20 1\n");
    // The input pass and the poll are called directly instead of through run(), so the time
    // measured covers poll_selection() alone.
    pointer_input_pass();
    const uint64_t before = clock_now();
    poll_selection(mouse_);
    EXPECT_EQ(popup_texts(), std::vector<std::string>{"Not on any object"});
    EXPECT_GE(clock_now() - before, 300 * CLOCKS_PER_MS);
    // Such a narrow upper bound is possible because the fixture sets the virtual clock: the
    // message stays for 300 ms and less than one more.
    EXPECT_LT(clock_now() - before, 301 * CLOCKS_PER_MS);
    for (WorldObject* o : world()) EXPECT_FALSE(is_selected(o));
}

int g_region_calls = 0;
// Counts the calls made with command 3 and answers 0 to all commands. The counter is a global
// because a plain function pointer carries no state of its own.
int16_t count_region_call(int16_t command, void*, int32_t, int32_t) {
    if (command == 3) ++g_region_calls;
    return 0;
}

TEST_F(SelectionTest, APressInAControlRegionIsTheRegionsAlone) {
    g_region_calls = 0;
    register_function("countclicks", count_region_call);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is read. The numbers work as left, top, width and height: x runs from 100 to 220 and y
    // from 50 to 150, which takes in (160, 100) but not (20, 100).
    std::ofstream("region.wld") << "control 100,50,120,100 1 countclicks 0\n";
    ASSERT_EQ(read_world_file(std::string("region.wld")), 0);
    script_input("mouse 160 100 1\nmouse 160 100 0\nmouse 20 100 1\n");
    run();
    EXPECT_GE(g_region_calls, 1);
    EXPECT_FALSE(is_selected(middle_)) << "the region took the click";
    EXPECT_TRUE(is_selected(left_)) << "outside the region a click selects";
}

// ---- The menu ---------------------------------------------------------------------------------

TEST_F(SelectionTest, MenuNeedsASelectionAndListsThirteenItems) {
    const uint64_t before = clock_now();
    // This key would choose Move if a menu opened. With nothing selected there is no menu, and the
    // key must not be left over for the next command.
    type("m");
    driver->clear_log();
    main_loop_key('Z');
    EXPECT_EQ(popup_texts(), std::vector<std::string>{"No objects selected!"});
    EXPECT_GE(clock_now() - before, 600 * CLOCKS_PER_MS);
    EXPECT_FALSE(key_available()) << "keys typed ahead are discarded";

    highlight_object(middle_);
    type("q");
    driver->clear_log();
    main_loop_key('z');
    // The order is the order drawn. The tests below choose an item by typing its first letter, and
    // the thirteen letters are all different.
    EXPECT_EQ(popup_texts(), (std::vector<std::string>{"Move", "Rotate", "Twirl", "Alter", "Paint", "Info",
                                                       "Save", "Delete", "Unselect", "Hack off", "Join to",
                                                       "Figure...", "Next rep"}));
    EXPECT_EQ(shell().redraw_needed, 1);
    EXPECT_EQ(shell().background_restore_needed, 1);
}

// Starts each test with the middle square selected and the mouse at rest on (160, 100), so that
// expected movements can be worked out directly from the script's coordinates.
class ManipulationTest : public SelectionTest {
protected:
    void SetUp() override {
        SelectionTest::SetUp();
        // One reading unit for each count of mouse motion, on every axis.
        pointer_set_range_scale(mouse_, 320, 200, 200);
        // Opening centred the mouse at (159, 99): from here on the script's
        // positions are the motion.
        script_input("mouse 160 100 0\n");
        pointer_input_pass();
        PointerReading r;
        // This reading is thrown away. It uses up the step from (159, 99) to (160, 100), which
        // would otherwise be added to the first motion a test measures.
        pointer_read(mouse_, &r);
        highlight_object(middle_);
    }
    // The object menu as the keyboard opens it, with the item's key (and any
    // answers) typed ahead and the mouse following `lines`.
    void menu(const std::string& keys, const std::string& lines = "") {
        // With no lines given, the script loaded earlier stays in place.
        if (!lines.empty()) script_input(lines);
        type(keys);
        // Cleared on each call, so popup_texts() afterwards holds the texts of this one menu and
        // its prompts.
        driver->clear_log();
        main_loop_key('Z');
    }
    static void position(const WorldObject* o, Coord* x, Coord* y, Coord* z) {
        get_segment_world_position(get_object_segment(o), x, y, z);
    }
};

TEST_F(ManipulationTest, MoveFollowsTheMouseUntilThePressWhichStillMoves) {
    Coord x0, y0, z0, x1, y1, z1;
    position(middle_, &x0, &y0, &z0);
    // Right 20 and down 10, then the press with 10 more to the right; the lines
    // after it are not read. With the right button held, vertical motion is depth.
    menu("m", "mouse 170 100 0\nmouse 180 110 0\nmouse 180 110 2\nmouse 180 100 2\nmouse 190 100 1\n"
              "mouse 250 50 0\n");
    position(middle_, &x1, &y1, &z1);
    // From 160 to 180 gives 20, and the line with the press adds 10 more, from 180 to 190. The
    // jump to 250 comes after the press and does not count.
    EXPECT_EQ(x1 - x0, 30);
    // Screen y grows downwards and world y upwards, so going from 100 to 110 is -10. The way back
    // up to 100 was made with button 2 down and went into z instead, as +10.
    EXPECT_EQ(y1 - y0, -10);
    EXPECT_EQ(z1 - z0, 10);
    EXPECT_FALSE(script_finished()) << "Move read past the press";
    // Objects that are not selected stay.
    position(left_, &x1, &y1, &z1);
    // The segment's position is 0 although the square is drawn around x = -250: that offset lies
    // in its vertices, not in its position.
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(z1, 0);
}

TEST_F(ManipulationTest, MoveIsInTheViewersFrame) {
    // Angles are degrees in 16.16 fixed point, so 65536 is one degree.
    main_view.pan = 90 * 65536;  // looking along +x: the mouse's right is world -z
    Coord x0, y0, z0, x1, y1, z1;
    position(middle_, &x0, &y0, &z0);
    menu("m", "mouse 200 100 0\nmouse 200 100 1\n");
    position(middle_, &x1, &y1, &z1);
    EXPECT_NEAR(x1 - x0, 0, 1);
    // The mouse goes 40 to the right, from 160 to 200. One unit of tolerance allows for rounding
    // in the turned view.
    EXPECT_NEAR(z1 - z0, -40, 1);
}

TEST_F(ManipulationTest, RotateTurnsHalfADegreePerUnitAndReturnsAfterTheRelease) {
    Segment* reference = new_segment(nullptr);
    // A copy, not a reference, because the command is about to change the segment's matrix.
    const Matrix before = *segment_world_matrix(get_object_segment(middle_));
    // Two units up, then the press, held over two passes, the release, and a line not read.
    menu("r", "mouse 160 98 0\nmouse 160 98 1\nwait 2\nmouse 160 98 0\nmouse 10 10 0\n");
    // Moving up from 100 to 98 is 2 units, and 2 times half a degree (32768) is 65536.
    EXPECT_EQ(selection_state().motion.new_x, 65536) << "1 degree for 2 units";
    EXPECT_EQ(selection_state().motion.new_y, 0);
    EXPECT_EQ(selection_state().motion.new_z, 0);
    PointerReading last;
    pointer_last_reading(mouse_, &last);
    EXPECT_EQ(last.buttons, 0) << "returned before the release";
    EXPECT_FALSE(script_finished());
    // The square turned by exactly that one degree about x.
    set_segment_matrix(reference, before);
    // The reference takes a turn of zero before the turn of one degree. The nine elements are
    // compared for equality, so a change in the number or order of turns on either side can show
    // up here.
    rotate_segment_by(reference, 0, 0, 0, ROT_ZXY);
    rotate_segment_by(reference, 65536, 0, 0, ROT_ZXY);
    update_segment(reference);
    const Matrix& after = *segment_world_matrix(get_object_segment(middle_));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(after[r][c], (*segment_world_matrix(reference))[r][c]) << r << c;
    // free_world() finds trees through their objects, and this segment has none, so the test must
    // free it itself.
    delete_segment_tree(reference, nullptr);
}

TEST_F(ManipulationTest, TwirlKeepsTurningWhileTheMouseIsHeldAwayFromItsStart) {
    // Here the distance from the start sets a speed: the mouse moves once, by 2 units, and the
    // square goes on turning through the six waiting passes.
    menu("t", "mouse 160 98 0\nwait 6\nmouse 160 98 1\nmouse 160 98 0\nmouse 10 10 0\n");
    EXPECT_EQ(selection_state().motion.new_x, 6540) << "6540 a pass for 2 units";
    Angle rx = 0, ry = 0, rz = 0;
    get_segment_world_angles(get_object_segment(middle_), &rx, &ry, &rz);
    // Adding half of 6540 rounds to the nearest whole number of passes: an angle of 39230 gives
    // 42500 / 6540 = 6. The exact count depends on how the loop reads the script, so it is worked
    // out from the angle and required to be at least 6.
    const int passes = (rx + 3270) / 6540;
    EXPECT_GE(passes, 6);
    // The angles are worked back from the matrix, so they are allowed to be slightly off; 64 is
    // about a thousandth of a degree.
    EXPECT_NEAR(rx, passes * 6540, 64);
    EXPECT_NEAR(ry, 0, 64);
    PointerReading last;
    pointer_last_reading(mouse_, &last);
    EXPECT_EQ(last.buttons, 0);
    EXPECT_FALSE(script_finished());
}

TEST_F(ManipulationTest, MotionLoopsEndWhenInputCloses) {
    for (const char* key : {"m", "r", "t"}) {
        // The round before ended with running at 0, so it is set again for each command.
        shell().running = 1;
        // The script holds no press, so the end of input is what has to stop the loop, and it
        // clears running as it does so.
        menu(key, "mouse 170 100 0\n");
        EXPECT_EQ(shell().running, 0) << key;
    }
}

TEST_F(ManipulationTest, MotionWithoutAMouseDoesNothing) {
    // The device is still open; the count of 0 is what tells the commands that there is no mouse.
    shell().screen_pointer_count = 0;
    Coord x0, y0, z0, x1, y1, z1;
    position(middle_, &x0, &y0, &z0);
    menu("m", "mouse 200 100 0\nmouse 200 100 1\n");
    menu("t", "mouse 200 100 0\nmouse 200 100 1\n");
    position(middle_, &x1, &y1, &z1);
    EXPECT_EQ(x1, x0);
    // The log holds the second menu alone, and its thirteen items are all there is: no message was
    // added.
    EXPECT_EQ(popup_texts().size(), 13u) << "silently";
}

// ---- Alter, Paint, Info -------------------------------------------------------------------------

SurfaceColor colour_of(const WorldObject* o) {
    // Looks at polygon 0, which is enough because each square has a single polygon.
    SurfaceColor c = 0;
    get_polygon_info(o, 0, &c, nullptr, nullptr, 0);
    return c;
}

TEST_F(ManipulationTest, AlterChangesOnlyTheSurfaceTypeBits) {
    struct Case {
        char key;
        SurfaceColor result;
    };
    // The type lies in the 0x3000 bits: starting from 0x9123, g sets both (0xB123), N clears both
    // (0x8123), m leaves 0x2000 and C leaves 0x1000. The key x chooses no type. The 0x8000 marker
    // and the low 0x123 must come through each time.
    const Case cases[] = {{'g', 0xB123}, {'N', 0x8123}, {'m', 0xA123}, {'C', 0x9123}, {'x', 0x9123}};
    for (const Case& c : cases) {
        // Set afresh for each key, so that no case starts from the result of the one before.
        set_polygon_color(middle_, 0, 0x9123);  // highlighted, cosine-lit
        menu(std::string("a") + c.key);
        EXPECT_EQ(colour_of(middle_), c.result) << c.key;
    }
    EXPECT_EQ(colour_of(left_), 0x11) << "not selected";
    EXPECT_TRUE(showed("Cosine-lit"));
}

TEST_F(ManipulationTest, PaintGivesThePaintColourWithTheHighlightMarker) {
    paint_settings().paint_colour_index = 77;
    paint_settings().paint_surface_type = 0x2000;
    // The index and type above take effect in the paint colour through this call, so it has to
    // follow them.
    update_paint_colour();
    highlight_object(right_);
    menu("p");
    // 77 << 4 is 0x4D0, so the whole value is 0xA4DA.
    EXPECT_EQ(colour_of(middle_), 0x8000 | 0x2000 | (77 << 4) | 10);
    EXPECT_EQ(colour_of(right_), colour_of(middle_));
    EXPECT_EQ(colour_of(left_), 0x11);
}

TEST_F(ManipulationTest, InfoCountsTheSelectionWithSingulars) {
    // The i chooses Info and the space answers its message; if the message did not wait, the space
    // would still be in the queue.
    menu("i ");
    EXPECT_EQ(popup_texts().back(), "1 obj, 4 vertices, 1 polygon");
    EXPECT_FALSE(key_available()) << "the message waits for a key";
    highlight_object(left_);
    menu("i ");
    EXPECT_EQ(popup_texts().back(), "2 objs, 8 vertices, 2 polygons");
}

// ---- Save, Delete, Unselect -----------------------------------------------------------------------

TEST_F(ManipulationTest, SaveWritesTheSelectionAndSaysHowMany) {
    highlight_object(left_);
    // The s chooses Save, the name ends with the carriage return, and the last space dismisses the
    // closing message.
    menu("stwo.plg\r ");
    std::vector<std::string> texts = popup_texts();
    EXPECT_EQ(texts.back(), "Saved 2 objects");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "1 object saved"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "2 objects saved"), texts.end());
    // One name serves the whole selection; the prompt must not come up again for the second
    // object.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Enter filename: "), 1);
    // What was saved loads back as two more objects.
    type("two.plg\r");
    load_plg_file();
    EXPECT_EQ(world().size(), 5u);

    // With the left square unselected, the middle one is the whole selection and the message must
    // use the singular.
    unhighlight_object(left_);
    set_object_flags(left_, 0);
    menu("sone.plg\r ");
    EXPECT_EQ(popup_texts().back(), "Saved 1 object");
}

TEST_F(ManipulationTest, SaveFailuresAndCancelling) {
    // The scratch directory has no subdirectory called no, so the file cannot be created.
    menu("sno/such.plg\r ");
    EXPECT_EQ(popup_texts().back(), "Could not create file");
    EXPECT_FALSE(key_available());
    // Escape and an empty name write nothing.
    menu("skept.plg\x1b");
    EXPECT_FALSE(fs::exists("kept.plg"));
    // object_menu() is called directly from cleared flags, to show that a cancelled Save still
    // asks for the redraw that removes the popups.
    clear_flags();
    type("s\r");
    object_menu();
    EXPECT_EQ(shell().redraw_needed, 1);
    EXPECT_EQ(shell().background_restore_needed, 1);
}

TEST_F(ManipulationTest, DeleteAsksFirstAndOnlyYDeletes) {
    highlight_object(left_);
    highlight_object(right_);
    for (const char* answer : {"n", "\r", " "}) {
        menu(std::string("d") + answer);
        EXPECT_EQ(popup_texts().back(), "Delete 3 objects!  Are you sure?");
        EXPECT_EQ(world().size(), 3u) << answer;
    }
    // The left square is taken out of the selection, so after the y it must be the one object
    // left. From then on middle_ and right_ point to deleted objects.
    unhighlight_object(left_);
    set_object_flags(left_, 0);
    menu("dy");
    EXPECT_EQ(world().size(), 1u);
    EXPECT_EQ(world()[0], left_);
}

TEST_F(ManipulationTest, DeletedObjectsAreForgottenByName) {
    std::ofstream("named.wld") << "object box1=box 1,1,1 0,0,0 0,0,0\n";
    ASSERT_EQ(read_world_file(std::string("named.wld")), 0);
    WorldObject* box = find_named_object("box1");
    ASSERT_NE(box, nullptr);
    highlight_object(box);
    // Without this the middle square would be deleted along with the box, and the count at the end
    // would be 2 instead of 3.
    unhighlight_object(middle_);
    set_object_flags(middle_, 0);
    menu("dY");
    EXPECT_EQ(find_named_object("box1"), nullptr);
    EXPECT_EQ(world().size(), 3u);
}

TEST_F(ManipulationTest, UnselectClearsEveryObject) {
    highlight_object(right_);
    menu("u");
    for (WorldObject* o : world()) {
        EXPECT_FALSE(is_selected(o));
        // The colour is checked as well as the selection, so no square may be left looking
        // highlighted.
        EXPECT_EQ(colour_of(o) & 0x8000, 0);
    }
}

// ---- Hack off, Join to -----------------------------------------------------------------------------

TEST_F(ManipulationTest, JoinToWaitsForAClickOnAnUnselectedObject) {
    // The segments are kept because the test follows the parent link itself, not just where the
    // squares appear.
    Segment* middle = get_object_segment(middle_);
    Segment* left = get_object_segment(left_);
    Coord x0, y0, z0, x1, y1, z1;
    position(middle_, &x0, &y0, &z0);
    // A click on the selected object and one on empty space are ignored.
    menu("j", "mouse 160 100 1\nmouse 160 100 0\nmouse 160 20 1\nmouse 160 20 0\nmouse 20 100 1\n"
              "mouse 20 100 0\n");
    EXPECT_TRUE(showed("Click on new parent"));
    EXPECT_EQ(segment_parent(middle), left);
    EXPECT_EQ(selection_state().new_parent, left);
    EXPECT_FALSE(script_finished()) << "the release after the joining press is not read";
    position(middle_, &x1, &y1, &z1);
    EXPECT_EQ(x1, x0) << "joining does not move it";

    // The parent now carries it along.
    move_segment(left, 0, 100, 0);
    update_segment(left);
    position(middle_, &x1, &y1, &z1);
    EXPECT_EQ(y1, y0 + 100);

    // Hack off cuts it loose where it stands.
    menu("h");
    EXPECT_EQ(segment_parent(middle), nullptr);
    move_segment(left, 0, 100, 0);
    update_segment(left);
    position(middle_, &x1, &y1, &z1);
    // The parent has now moved 200 in all, but the square keeps the 100 it gained while joined.
    EXPECT_EQ(y1, y0 + 100);
}

TEST_F(ManipulationTest, JoinToWithoutAMouseOrInput) {
    shell().screen_pointer_count = 0;
    const uint64_t before = clock_now();
    menu("j");
    EXPECT_EQ(popup_texts().back(), "Mouse not available");
    // No key is typed to dismiss this message: it stays for at least 500 ms and goes by itself.
    EXPECT_GE(clock_now() - before, 500 * CLOCKS_PER_MS);
    shell().screen_pointer_count = 1;
    // Input that closes while it waits ends the wait; nothing is joined.
    menu("j", "mouse 160 20 1\n");
    EXPECT_EQ(segment_parent(get_object_segment(middle_)), nullptr);
}

// ---- Next rep ---------------------------------------------------------------------------------------

TEST_F(ManipulationTest, NextRepStepsEveryObjectSelectedOrNot) {
    // One object in two representations, with 4 and 3 vertices, so the vertex count tells which of
    // them is in use.
    std::ofstream("two.plg") << "#MULTI\nduo 4 1 1\n-50 -50 0\n50 -50 0\n50 50 0\n-50 50 0\n0x11 4 0 1 2 3\n"
                                "duo 3 1 0\n-50 -50 0\n50 -50 0\n0 50 0\n0x11 3 0 1 2\n";
    type("two.plg\r");
    load_multires_file();
    std::vector<WorldObject*> all = world();
    // The two representations come in as a single object: three squares and one more make four.
    ASSERT_EQ(all.size(), 4u);
    WorldObject* duo = nullptr;
    for (WorldObject* o : all)
        if (o != left_ && o != middle_ && o != right_) duo = o;
    ASSERT_NE(duo, nullptr);
    std::int16_t vertices = 0;
    get_object_counts(duo, &vertices, nullptr);
    // Remembered instead of assumed, so the test holds whichever representation is in use after
    // loading.
    const std::int16_t first = vertices;
    // The menu opens because the middle square is selected; duo itself is not.
    menu("n");
    get_object_counts(duo, &vertices, nullptr);
    EXPECT_NE(vertices, first) << "an unselected object stepped too";
    menu("n");
    get_object_counts(duo, &vertices, nullptr);
    EXPECT_EQ(vertices, first) << "from the last back to the first";
}

// ---- The figure submenu ---------------------------------------------------------------------------

class FigureMenuTest : public ManipulationTest {
protected:
    void SetUp() override {
        ManipulationTest::SetUp();
        // Takes back the selection made by the base SetUp, so that the hand is the only object
        // selected.
        unhighlight_object(middle_);
        set_object_flags(middle_, 0);
        type("arm.fig\r");
        load_figure_file();
        for (WorldObject* o : world())
            if (o != left_ && o != middle_ && o != right_) arm_.push_back(o);
        ASSERT_EQ(arm_.size(), 2u);
        // The hand hangs from the shoulder, so it is the part whose segment has a parent.
        for (WorldObject* o : arm_)
            if (segment_parent(get_object_segment(o))) hand_ = o;
        ASSERT_NE(hand_, nullptr);
        highlight_object(hand_);
    }
    std::vector<WorldObject*> arm_;
    WorldObject* hand_ = nullptr;
};

TEST_F(FigureMenuTest, SelectInfoAndCopy) {
    // Only the hand is selected, yet the counts are for the whole arm: two segments with 4
    // vertices and 1 polygon each.
    menu("fi ");
    EXPECT_EQ(popup_texts().back(), "2 segs, 8 verts, 2 polys");
    EXPECT_TRUE(showed("Figure select"));
    // The selection must still be the hand alone after this; the ff that follows widens it to both
    // parts.
    menu("fc");
    for (WorldObject* o : arm_) EXPECT_EQ(is_selected(o), o == hand_) << "Copy does nothing";
    menu("ff");
    for (WorldObject* o : arm_) EXPECT_TRUE(is_selected(o));
    EXPECT_FALSE(is_selected(middle_));
}

TEST_F(FigureMenuTest, WithoutASegmentedSelectionItSaysSoAndWaitsForAKey) {
    for (WorldObject* o : arm_) {
        unhighlight_object(o);
        set_object_flags(o, 0);
    }
    highlight_object(middle_);
    detach_segment(get_object_segment(middle_));
    // The link is cut on both sides, segment to object and object to segment. The square stays
    // selected, so the object menu opens, but it offers the figure submenu no segment to start
    // from.
    attach_object(get_object_segment(middle_), nullptr);
    Segment* orphan = get_object_segment(middle_);
    set_object_segment(middle_, nullptr);
    menu("f ");
    EXPECT_EQ(popup_texts().back(), "No objects selected!");
    EXPECT_FALSE(key_available());
    // Joined again because free_world() reaches a segment through its object; left apart, this one
    // would not be freed.
    set_object_segment(middle_, orphan);
    attach_object(orphan, middle_);
}

TEST_F(FigureMenuTest, DeletingOnePartKeepsTheFiguresSegments) {
    Segment* hand = get_object_segment(hand_);
    Segment* shoulder = segment_parent(hand);
    menu("dy");
    EXPECT_EQ(world().size(), 4u);
    // The segment stays in the tree with no object on it, so the shoulder keeps its child and the
    // figure its structure.
    EXPECT_EQ(segment_first_child(shoulder), hand);
    EXPECT_EQ(segment_object(hand), nullptr);
}

TEST_F(FigureMenuTest, DeleteTakesTheWholeFigureOnY) {
    menu("fdn");
    EXPECT_EQ(popup_texts().back(), "Delete entire figure! Are you sure?");
    EXPECT_EQ(world().size(), 5u);
    menu("fdy");
    EXPECT_EQ(world().size(), 3u);
}

TEST_F(FigureMenuTest, SaveWritesTheCommentsAndTheFigure) {
    // Fixes the time written into the file: 1700000000 is 22:13:20 on 14 November 2023 in
    // universal time.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    shell().program_name = "kelvara";
    // The typed comment is cut at its semicolon, since that character ends a statement in the
    // file; "my arm" is what gets written.
    menu("fsarm2.fig\rmy arm; and more\r");
    unsetenv("SOURCE_DATE_EPOCH");
    const std::string text = file_text("arm2.fig");
    EXPECT_EQ(text.substr(0, text.find("{")),
              "Comment = my arm;\nComment = Saved from kelvara Tue Nov 14 22:13:20 2023;\n");
    EXPECT_NE(text.find("name = shoulder;"), std::string::npos);
    // The tab shows that the hand is written nested inside the shoulder.
    EXPECT_NE(text.find("\tname = hand;"), std::string::npos);
    EXPECT_NE(text.find("\tpos = 200,0,0;"), std::string::npos);

    // An empty name, Escape at either prompt, and a file that cannot be made.
    menu("fs\r");
    menu("fsarm3.fig\x1b");
    menu("fsarm3.fig\rnote\x1b");
    EXPECT_FALSE(fs::exists("arm3.fig"));
    menu("fsno/arm.fig\r ");
    EXPECT_EQ(popup_texts().back(), "Could not create file");
}

// Needs no fixture, as it works with the environment and the system time alone.
TEST(FigureSaveTime, SourceDateEpochWhenItIsANumber) {
    setenv("SOURCE_DATE_EPOCH", "86400", 1);
    FigureSaveTime t = figure_save_time();
    EXPECT_EQ(t.when, 86400);
    EXPECT_TRUE(t.universal);
    // Empty, not a number, a number with something after it, and negative: each is refused as a
    // whole and the current time is used instead.
    for (const char* bad : {"", "soon", "12x", "-5"}) {
        setenv("SOURCE_DATE_EPOCH", bad, 1);
        t = figure_save_time();
        EXPECT_FALSE(t.universal) << bad;
    }
    unsetenv("SOURCE_DATE_EPOCH");
    const std::time_t now = std::time(nullptr);
    t = figure_save_time();
    EXPECT_FALSE(t.universal);
    // A few seconds are allowed because the two times are taken one after the other.
    EXPECT_LE(std::abs(static_cast<long>(t.when - now)), 5);
}

}  // namespace
}  // namespace kelvara::ui_testing
