// Frame composition: page cycling in the four stereo types, the backgrounds,
// the horizon's corner codes, the compass, the overlays, the screen
// primitives, and golden pictures of a small world in each stereo type.
#include "render/compose.h"

#include <gtest/gtest.h>

#include "reset_all.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/shell_state.h"
#include "devices/pointer.h"
#include "devices/switcher.h"
#include "devices/timer.h"
#include "files/plg.h"
#include "golden.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/keyboard.h"
#include "platform/stereo_present.h"
#include "render/colour.h"
#include "render/draw_threads.h"
#include "render/overlay.h"
#include "render/pipeline.h"
#include "render/recording_driver.h"
#include "render/stereo.h"
#include "render/view.h"
#include "world/object.h"
#include "world/split.h"

namespace kelvara {
namespace {

using testing_support::install_recording_driver;
using testing_support::RecordingDriver;

// Copies the characters at once, so a caller may pass the c_str() of temporary strings, which live
// until the end of the full expression.
std::vector<std::string> strings(std::initializer_list<const char*> items) {
    return std::vector<std::string>(items.begin(), items.end());
}

class ComposeTest : public ::testing::Test {
protected:
    // The order matters: the reset comes first because it would undo the rest, and the number of
    // colours must be set before the default colours, which depend on it (255 gives sky 3 and
    // ground 136). The view then takes its window from the driver, and its matrix and projection
    // are rebuilt from the new fields.
    void SetUp() override {
        reset_everything();
        set_clock_mode(ClockMode::VIRTUAL);
        driver = install_recording_driver(4, 70);
        shell().max_colour = 255;
        set_default_colours();
        const VideoDriverInfo* info = driver->get_driver_info();
        main_view.left = info->left;
        main_view.right = info->right;
        main_view.top = info->top;
        main_view.bottom = info->bottom;
        main_view.aspect = info->aspect;
        update_view_matrix(main_view);
        update_view_projection(main_view);
    }
    void TearDown() override { reset_everything(); }

    // The timer goes first, so that its handler does not run while the modules it works with are
    // being reset.
    static void reset_everything() {
        stop_timer();
        reset_all_modules();
    }

    // Shown pages of successive frames.
    std::vector<std::string> shown_pages(int frames) {
        // Clearing the log leaves only the flips of these frames. The page cycle itself is not
        // reset and goes on from the current draw page.
        driver->clear_log();
        for (int i = 0; i < frames; ++i) compose_frame(&main_view);
        return driver->log_of("show");
    }

    // The view works from derived matrices, so new angles have no effect until both are rebuilt.
    // Pan and position stay as they were.
    void set_camera(Angle tilt, Angle roll) {
        main_view.tilt = tilt;
        main_view.roll = roll;
        update_view_matrix(main_view);
        update_view_projection(main_view);
    }

    // The recording driver installed last. A test that installs another must store the new pointer
    // here, because shown_pages reads this member.
    RecordingDriver* driver = nullptr;
};

// ---- Page cycling --------------------------------------------------------------------

TEST_F(ComposeTest, MonoCyclesThreePagesWithThreeOrMore) {
    // Mono uses three pages even though the driver has four. The page advances before drawing, so
    // the first frame goes to page 1 and the third wraps to 0.
    EXPECT_EQ(shown_pages(4), strings({"show 1", "show 2", "show 0", "show 1"}));
}

TEST_F(ComposeTest, MonoCyclesTwoPagesWithTwo) {
    driver = install_recording_driver(2, 70);
    EXPECT_EQ(shown_pages(3), strings({"show 1", "show 0", "show 1"}));
    EXPECT_TRUE(driver->log_of("vsync").empty());
}

TEST_F(ComposeTest, SplitWaitsForTheRetraceAfterEachFlipOnlyWithTwoPages) {
    shell().stereo_type = SPLIT;
    EXPECT_EQ(shown_pages(2), strings({"show 1", "show 2"}));
    EXPECT_TRUE(driver->log_of("vsync").empty());
    driver = install_recording_driver(2, 70);
    // The two frames above left the draw page at 2, which a driver with two pages does not have.
    // From 0 the cycle starts over with page 1.
    compose_state().draw_page = 0;
    EXPECT_EQ(shown_pages(3), strings({"show 1", "show 0", "show 1"}));
    EXPECT_EQ(driver->log_of("vsync").size(), 3u);
}

TEST_F(ComposeTest, SplitClearsTheWholePageUnderTheFirstEyeWhenTheHorizonIsOff) {
    shell().stereo_type = SPLIT;
    compose_state().show_horizon = 0;
    compose_state().screen_clear = 0;
    driver->clear_log();
    compose_frame(&main_view);
    // Page 1 is cleared once for both eyes with colour 3, although screen_clear is 0; a second
    // clear would wipe out the first eye's picture.
    EXPECT_EQ(driver->log_of("clear"), strings({"clear 1 3"}));
}

TEST_F(ComposeTest, SwitchDrawsEachEyeOnItsPageAndHandsThePairToTheSwitcher) {
    shell().stereo_type = SWITCH;
    left_show_page = 0;
    right_show_page = 1;
    start_timer(switch_field, nullptr, TIMER_PLAIN_RATE);
    // Pages are used in pairs, 0 with 1 and 2 with 3. Starting from pair 0, the frames draw on 2,
    // 0 and 2, and the right eye takes the page after the left.
    for (int pair : {2, 0, 2}) {
        compose_frame(&main_view);
        EXPECT_EQ(compose_state().draw_page, pair);
        EXPECT_EQ(left_show_page.load(), pair);
        EXPECT_EQ(right_show_page.load(), pair + 1);
        EXPECT_EQ(shown_field_flags.load(), 0);
    }
    // Both eyes' labels, each on its own page.
    EXPECT_EQ(driver->log_of("text 20 10 0 L").size(), 3u);
    EXPECT_EQ(driver->log_of("text 300 10 0 R").size(), 3u);
}

TEST_F(ComposeTest, SwitchWithSwappedEyesGivesTheLeftEyeTheSecondPage) {
    shell().stereo_type = SWITCH;
    shell().swap_eyes = 1;
    push_key_word(0x4800, 0);  // no switcher is running: the waits end on the key
    compose_frame(&main_view);
    EXPECT_TRUE(key_available());  // the key is left for the main loop
    discard_keys();
    // The first pair drawn is pages 2 and 3, and the swap gives the left eye the second of them.
    EXPECT_EQ(left_show_page.load(), 3);
    EXPECT_EQ(right_show_page.load(), 2);
}

TEST_F(ComposeTest, SwitchWithoutSwitcherOrKeyStillEndsUnderTheVirtualClock) {
    shell().stereo_type = SWITCH;
    compose_frame(&main_view);
    compose_frame(&main_view);
    // Two frames take the draw page from 0 to 2 and back to 0. Getting here at all shows that the
    // waits end with no timer running and no key in the queue.
    EXPECT_EQ(compose_state().draw_page, 0);
}

TEST_F(ComposeTest, SeparateSelectsTheOutputsAroundBothEyes) {
    shell().stereo_type = SEPARATE;
    driver->clear_log();
    compose_frame(&main_view);
    // Drawing selects 3 and 4 for the two eyes, and the other four selections follow. Swapping the
    // eyes turns round only the first two entries.
    EXPECT_EQ(driver->log_of("output"),
              strings({"output 3", "output 4", "output 3", "output 2", "output 4", "output 1"}));
    // Both displays show the same page number, and it steps by two: 2 after the first frame, 0
    // after the second.
    EXPECT_EQ(driver->show_page_of(0), 2);
    EXPECT_EQ(driver->show_page_of(1), 2);
    EXPECT_EQ(driver->log_of("text 20 10 0 R mirrored").size(), 1u);

    shell().swap_eyes = 1;
    driver->clear_log();
    compose_frame(&main_view);
    EXPECT_EQ(driver->log_of("output"),
              strings({"output 4", "output 3", "output 3", "output 2", "output 4", "output 1"}));
    EXPECT_EQ(driver->show_page_of(0), 0);
    EXPECT_EQ(driver->show_page_of(1), 0);
}

// ---- Cursor and frame rate --------------------------------------------------------------

std::vector<std::string> g_cursor_calls;
// Moving the virtual clock on inside the hook gives the frame a known length. Nothing else in the
// test advances the time by that much.
int hide_cursor() {
    g_cursor_calls.push_back("hide");
    advance_virtual_ticks(10);  // the frame takes ten ticks
    return 0;
}
void show_cursor(int page) { g_cursor_calls.push_back("show " + std::to_string(page)); }

TEST_F(ComposeTest, CursorIsHiddenAfterTheFlipAndShownOnTheDrawPage) {
    start_plain_timer();
    set_cursor_hooks(CursorHooks{hide_cursor, show_cursor});
    g_cursor_calls.clear();
    compose_frame(&main_view);
    // The cursor returns on page 1, the page the frame was drawn on. The rate is a whole number:
    // 183 / 10 gives 18.
    EXPECT_EQ(g_cursor_calls, strings({"hide", "show 1"}));
    // 183 ticks a second over a frame of 10 ticks.
    EXPECT_EQ(compose_state().frame_ticks, 10);
    EXPECT_EQ(driver->log_of("text 5 170 15 Frames/sec: 18").size(), 1u);
}

TEST_F(ComposeTest, FrameTicksAreNeverBelowOne) {
    compose_state().show_frame_rate = 0;
    compose_frame(&main_view);
    // No timer runs here and the measured time would be 0 ticks. The lower limit of 1 keeps the
    // frame rate from dividing by zero.
    EXPECT_EQ(compose_state().frame_ticks, 1);
    EXPECT_TRUE(driver->log_of("text 5 170").empty());
}

// ---- Backgrounds ----------------------------------------------------------------------------

TEST_F(ComposeTest, LevelCameraSplitsTheWindowAtTheCentreRow) {
    // The code has one bit per window corner, set where that corner sees the sky. Bits 1 and 2 are
    // the top corners, so a level camera gives 3.
    EXPECT_EQ(horizon_corner_code(main_view), 3);
    EXPECT_EQ(horizon_y_at(0, main_view), main_view.centre_y);
    EXPECT_EQ(horizon_y_at(319, main_view), main_view.centre_y);
    driver->clear_log();
    draw_horizon(main_view, 2);
    // Rectangle bounds include both ends: the sky stops at centre_y - 1 and the ground starts at
    // centre_y, with neither a gap nor a shared row.
    const std::string row = std::to_string(main_view.centre_y);
    EXPECT_EQ(driver->log_of("rect"), strings({("rect 0 0 319 " + std::to_string(main_view.centre_y - 1) + " 2 3").c_str(),
                                               ("rect 0 " + row + " 319 199 2 136").c_str()}));
    EXPECT_EQ(driver->inner().read_pixel(2, 319, 199), 136) << "the last column and row are painted";
    EXPECT_EQ(driver->inner().read_pixel(2, 100, 10), 3);
    EXPECT_EQ(driver->inner().read_pixel(2, 100, 190), 136);
}

TEST_F(ComposeTest, LookingStraightUpOrDownFillsTheWindowWithOneColour) {
    for (Angle tilt : {90 * ANGLE_DEGREE, -90 * ANGLE_DEGREE}) {
        set_camera(tilt, 0);
        // The matrix tells which of the two tilts looks up, so the test does not depend on the
        // sign of the angle. All four corners then see sky (15) or ground (0), and one rectangle
        // is enough.
        const bool looking_up = main_view.rotation[2][1] > 0;
        EXPECT_EQ(horizon_corner_code(main_view), looking_up ? 15 : 0) << tilt;
        driver->clear_log();
        draw_horizon(main_view, 1);
        EXPECT_EQ(driver->log_of("rect"), strings({looking_up ? "rect 0 0 319 199 1 3" : "rect 0 0 319 199 1 136"}));
    }
}

TEST_F(ComposeTest, RolledCameraGivesAVerticalHorizonAndTwoQuadrilaterals) {
    set_camera(0, 90 * ANGLE_DEGREE);
    const int code = horizon_corner_code(main_view);
    // Two corners on the same side see the sky, bits 1 and 4 or bits 2 and 8. Which side it is
    // depends on the direction of the roll, so both are accepted.
    EXPECT_TRUE(code == 5 || code == 10) << code;
    driver->clear_log();
    draw_horizon(main_view, 1);
    const std::vector<std::string> polys = driver->log_of("poly");
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_TRUE(driver->log_of("rect").empty());
    // The cut runs down the middle of the screen.
    const int x = horizon_x_at(0, main_view);
    EXPECT_NEAR(x, main_view.centre_x, 1);
    // The same x near the top and near the bottom row means that the cut is vertical.
    EXPECT_EQ(horizon_x_at(198, main_view), x);
}

TEST_F(ComposeTest, TiltedRolledCameraCutsOffOneCorner) {
    // Looking well down and rolled: only one top corner still sees the sky.
    set_camera(14 * ANGLE_DEGREE, 30 * ANGLE_DEGREE);
    const int code = horizon_corner_code(main_view);
    // One bit set means a single corner sees the sky; three bits set mean a single corner sees the
    // ground. Both cases cut the window into a triangle and a pentagon.
    ASSERT_TRUE(code == 1 || code == 2 || code == 4 || code == 8 || code == 7 || code == 11 || code == 13 ||
                code == 14)
        << code;
    driver->clear_log();
    draw_horizon(main_view, 1);
    const std::vector<std::string> polys = driver->log_of("poly");
    ASSERT_EQ(polys.size(), 2u);
    // The triangle is logged first, in the colour of the corner that stands alone: sky 3 or ground
    // 136.
    const bool sky_corner = code == 1 || code == 2 || code == 4 || code == 8;
    EXPECT_EQ(polys[0].rfind(sky_corner ? "poly 3 " : "poly 136 ", 0), 0u) << polys[0];  // the corner triangle
    // The log writes each vertex as x,y, so the commas count the vertices.
    EXPECT_EQ(std::count(polys[1].begin(), polys[1].end(), ','), 5);                    // the pentagon
}

TEST_F(ComposeTest, StripedBackdropRunsATriangleWaveOfSteps) {
    compose_state().show_background = 1;
    compose_frame(&main_view);
    RecordingDriver& d = *driver;
    EXPECT_EQ(d.inner().read_pixel(1, 5, 0), 0xB0);
    EXPECT_EQ(d.inner().read_pixel(1, 5, 1), 0xB0);
    EXPECT_EQ(d.inner().read_pixel(1, 5, 2), 0xB1);
    EXPECT_EQ(d.inner().read_pixel(1, 5, 30), 0xBF);  // step 15 at the wave's top
    EXPECT_EQ(d.inner().read_pixel(1, 5, 32), 0xBE);
    EXPECT_EQ(d.inner().read_pixel(1, 5, 60), 0xB0);  // phase 30 is phase 0 again
}

TEST_F(ComposeTest, ReflectionSqueezesTheUpperPictureIntoTheBottomStrip) {
    compose_state().show_reflection = 1;
    compose_state().show_background = 1;
    compose_frame(&main_view);
    RecordingDriver& d = *driver;
    // Backdrop down to 160, then line y shows line 157 - 3 (y - 160) (away from the
    // frame-rate text, which is drawn over the strip afterwards).
    for (int y : {160, 170, 199})
        EXPECT_EQ(d.inner().read_pixel(1, 180, y), d.inner().read_pixel(1, 180, 157 - 3 * (y - 160))) << y;
    EXPECT_NE(d.inner().read_pixel(1, 180, 170), d.inner().read_pixel(1, 180, 171));
}

TEST_F(ComposeTest, FramePictureIsRestoredAndOnlyTheWindowCleared) {
    shell().frame_image_loaded = 1;
    shell().background_restore_needed = 1;
    compose_state().show_horizon = 0;
    main_view.left = 40;
    main_view.right = 279;
    main_view.top = 20;
    main_view.bottom = 179;
    update_view_projection(main_view);
    driver->clear_log();
    compose_frame(&main_view);
    EXPECT_EQ(driver->log_of("copy"), strings({"copy 1 0"}));
    EXPECT_EQ(shell().background_restore_needed, 0);
    // Clearing the whole page would wipe out the frame picture just copied in, so only the window
    // is filled, with its right and bottom edges included. The restore flag drops to 0, so the
    // copy is not asked for again.
    EXPECT_EQ(driver->log_of("rect"), strings({"rect 40 20 279 179 1 3"}));
    EXPECT_TRUE(driver->log_of("clear").empty());
}

TEST_F(ComposeTest, ScreenClearOffKeepsThePage) {
    compose_state().show_horizon = 0;
    compose_state().screen_clear = 0;
    driver->clear_log();
    compose_frame(&main_view);
    // With the horizon off as well, nothing else should fill the window. Split screen differs:
    // there the page is cleared even with screen_clear at 0.
    EXPECT_TRUE(driver->log_of("clear").empty());
    EXPECT_TRUE(driver->log_of("rect").empty());
}

// ---- Compass --------------------------------------------------------------------------------

TEST_F(ComposeTest, CompassShowsTheWorldAxesFromTheCamera) {
    driver->set_draw_page(1);
    // The arguments are the centre, the arm length, the view, the colours of x, y and z, and the
    // shadow colour. The x label's shadow stands at 250 + 35 + 5 = 290, and the coloured text lies
    // one pixel right and down of it.
    draw_compass(250, 65, 35, main_view, 15, 13, 10, 0);
    MemoryVideoDriver& d = driver->inner();
    EXPECT_EQ(d.read_pixel(1, 270, 66), 15);  // x to the right, its shadow one line up
    EXPECT_EQ(d.read_pixel(1, 270, 65), 0);
    EXPECT_EQ(d.read_pixel(1, 251, 50), 13);  // y upward
    EXPECT_EQ(driver->log_of("text 290 65 0 x").size(), 1u);
    EXPECT_EQ(driver->log_of("text 291 66 15 x").size(), 1u);
    EXPECT_EQ(driver->log_of("text 256 31 13 y").size(), 1u);
    EXPECT_EQ(driver->log_of("text 256 66 10 z").size(), 1u);  // z points into the screen
}

TEST_F(ComposeTest, MirroredCompassPointsTheOtherWayWithMirroredLabels) {
    // Mirroring is set on a copy, so main_view stays as it was. The x arm now points left and its
    // label's shadow stands at 250 - 35 - 5 = 210.
    View v = main_view;
    v.mirror = MIRROR_X;
    driver->set_draw_page(1);
    draw_compass(250, 65, 35, v, 15, 13, 10, 0);
    EXPECT_EQ(driver->inner().read_pixel(1, 229, 66), 15);
    EXPECT_EQ(driver->log_of("text 210 65 0 x mirrored").size(), 1u);
}

TEST_F(ComposeTest, CompassOffDrawsNothing) {
    compose_state().show_compass = 0;
    driver->clear_log();
    draw_compass(250, 65, 35, main_view, 15, 13, 10, 0);
    // The switch is tested inside draw_compass, so a caller need not check it first.
    EXPECT_TRUE(driver->log().empty());
}

// ---- Overlay ----------------------------------------------------------------------------------

const char* name_every_area(const Area*) { return "hall"; }
// A 3-D device whose hand always makes THUMB_OUT.
PointerDriverInfo g_thumb_info{};
// One entry point serves all commands, so argument is taken as a PointerReading address only for a
// read in 3-D mode. The result points to a global, which stays valid after the call, and its
// capability bit announces that the device reports gestures.
void* thumb_out_driver(uint16_t command, uintptr_t argument, uint16_t mode) {
    if (command == POINTER_READ && mode == POINTER_MODE_3D) reinterpret_cast<PointerReading*>(argument)->gesture = 7;
    g_thumb_info.capabilities = POINTER_HAS_GESTURE;
    return &g_thumb_info;
}

TEST_F(ComposeTest, PositionTextNamesTheAreaAndTheGesture) {
    draw_position_text();
    EXPECT_EQ(driver->log_of("text 3 4 15 Pos(x,z): 0,-8000").size(), 1u);
    EXPECT_EQ(driver->log_of("text 2 3 0 Pos(x,z): 0,-8000").size(), 1u);  // shadow
    EXPECT_EQ(driver->log_of("text 3 16 15 Not in any area").size(), 1u);

    // An area name needs both the split tree and the name hook. Before this step the same call
    // prints "Not in any area".
    init_splits(split_root());
    set_area_name_hook(name_every_area);
    shell().use_glove = 1;
    shell().glove_device = pointer_open_entry(POINTER_USE_3D, thumb_out_driver, "thumb");
    PointerReading reading;
    // The first read reports a change because gesture 7 is new. The overlay below then shows its
    // name.
    ASSERT_EQ(pointer_read(shell().glove_device, &reading), POINTER_GESTURE_CHANGED);
    driver->clear_log();
    draw_position_text();
    EXPECT_EQ(driver->log_of("text 3 16 15 Area: hall").size(), 1u);
    // "Glove: THUMB_OUT" is 16 characters: it starts at 300 - 128.
    EXPECT_EQ(driver->log_of("text 172 3 0 Glove: THUMB_OUT").size(), 1u);
}

TEST_F(ComposeTest, ShadowIsWhiteUnderDarkColours) {
    // The shadow goes down first at the given position, and the text follows one pixel right and
    // down so that it ends up on top. The limit lies between colours 8 and 9: 8 gets shadow 15, 9
    // gets shadow 0.
    draw_shadowed_text(10, 20, 8, "a");
    draw_shadowed_text(10, 20, 9, "b");
    EXPECT_EQ(driver->log_of("text"), strings({"text 10 20 15 a", "text 11 21 8 a", "text 10 20 0 b", "text 11 21 9 b"}));
}

TEST_F(ComposeTest, GestureNamesByNumber) {
    EXPECT_STREQ(gesture_name(0), "FLAT");
    EXPECT_STREQ(gesture_name(10), "RING_OUT");
    // RING_OUT at 10 is the last name tested; 11 and the far larger 42 both give the placeholder.
    EXPECT_STREQ(gesture_name(11), "??????");
    EXPECT_STREQ(gesture_name(42), "??????");
}

TEST_F(ComposeTest, PositionDisplayOffDrawsNothing) {
    compose_state().show_position = 0;
    driver->clear_log();
    draw_position_text();
    EXPECT_TRUE(driver->log().empty());
}

// ---- Screen primitives -----------------------------------------------------------------------

TEST_F(ComposeTest, EnteringGraphicsShowsAndClearsPageZero) {
    driver->clear_log();
    EXPECT_EQ(enter_graphics_mode(0x14), 0);
    // The complete log is compared, so the order counts too: page 0 is shown and made the draw
    // page before it is cleared, and the palette comes last. Mode 0x14 is logged as 20.
    EXPECT_EQ(driver->log(), strings({"enter 20", "show 0", "draw 0", "clear 0 0", "palette 256"}));
    leave_graphics_mode();
    EXPECT_EQ(driver->log_of("exit").size(), 1u);
}

TEST_F(ComposeTest, ClippedRectangleStaysOnTheScreen) {
    driver->clear_log();
    fill_clipped_rect(-20, 190, 400, 260, 4);
    // The corners are inclusive but the polygon's far edges are not, so 400 is clamped to 319 and
    // passed as 320, and 260 becomes 199 and then 200. The near corner's -20 becomes 0.
    EXPECT_EQ(driver->log_of("poly"), strings({"poly 4 0,190 320,190 320,200 0,200"}));
    // Both clamped corners are filled, nothing outside them.
    MemoryVideoDriver& d = driver->inner();
    int page = d.draw_page_index();
    EXPECT_EQ(d.read_pixel(page, 0, 190), 4);
    EXPECT_EQ(d.read_pixel(page, 319, 199), 4);
    EXPECT_NE(d.read_pixel(page, 0, 189), 4);
}

TEST_F(ComposeTest, ClippedRectangleCornersAreInclusiveInEitherOrder) {
    // The corners are given lower right first and have to be sorted. Column 20 and row 15 are
    // painted, column 21 and row 16 are not.
    fill_clipped_rect(20, 15, 10, 10, 6);
    MemoryVideoDriver& d = driver->inner();
    int page = d.draw_page_index();
    EXPECT_EQ(d.read_pixel(page, 10, 10), 6);
    EXPECT_EQ(d.read_pixel(page, 20, 15), 6);
    EXPECT_NE(d.read_pixel(page, 21, 15), 6);
    EXPECT_NE(d.read_pixel(page, 20, 16), 6);
}

TEST_F(ComposeTest, RestoreScreenPutsTheFramePictureBackOnEveryPage) {
    shell().frame_image_loaded = 1;
    shell().screen_left = 0;
    shell().screen_top = 0;
    shell().screen_width = 320;
    shell().screen_height = 200;
    driver->clear_log();
    restore_screen();
    EXPECT_EQ(driver->log_of("copy"), strings({"copy 3 0", "copy 3 1", "copy 3 2", "copy 3 3"}));
    shell().frame_image_loaded = 0;
    driver->clear_log();
    restore_screen();
    // Without a frame picture the same call clears all four pages with the screen clear colour, 3.
    EXPECT_EQ(driver->log_of("clear"), strings({"clear 0 3", "clear 1 3", "clear 2 3", "clear 3 3"}));
}

TEST_F(ComposeTest, RectangleOutlineDrawsFourEdges) {
    driver->set_draw_page(1);
    draw_rect_outline(10, 10, 20, 15, 9);
    MemoryVideoDriver& d = driver->inner();
    EXPECT_EQ(d.read_pixel(1, 15, 10), 9);
    EXPECT_EQ(d.read_pixel(1, 20, 12), 9);
    EXPECT_EQ(d.read_pixel(1, 15, 15), 9);
    EXPECT_EQ(d.read_pixel(1, 10, 12), 9);
    // A point inside the outline keeps its old colour, so the shape is not filled.
    EXPECT_EQ(d.read_pixel(1, 15, 12), 0);
}

// ---- Golden pictures of a small world ----------------------------------------------------------

// A cube of side 2 x `half` with one surface colour per pair of faces, each face
// wound so that its normal points out of the cube.
std::string cube_plg(int half, unsigned c1, unsigned c2, unsigned c3) {
    char text[1024];
    // The header gives 8 vertices and 6 faces. Each face line holds a colour, the count 4 and four
    // vertex indices. c1 colours the faces at z = -half and z = +half, c2 the bottom and the top,
    // c3 the right and left sides. The vertex order of a face sets the direction of its normal and
    // with it the light it receives.
    std::snprintf(text, sizeof text,
                  "cube 8 6\n"
                  "%d %d %d\n%d %d %d\n%d %d %d\n%d %d %d\n%d %d %d\n%d %d %d\n%d %d %d\n%d %d %d\n"
                  "0x%04X 4 0 1 2 3\n0x%04X 4 7 6 5 4\n0x%04X 4 4 5 1 0\n0x%04X 4 6 7 3 2\n"
                  "0x%04X 4 5 6 2 1\n0x%04X 4 3 7 4 0\n",
                  -half, -half, -half, half, -half, -half, half, half, -half, -half, half, -half, -half, -half, half,
                  half, -half, half, half, half, half, -half, half, half, c1, c1, c2, c2, c3, c3);
    return text;
}

void add_cube(int half, Coord x, Coord y, Coord z, unsigned c1, unsigned c2, unsigned c3) {
    // The loader applies the shift while reading, so it must be set beforehand. It becomes the
    // cube's centre: half 150 at y 150 puts the base at 0.
    set_plg_shift(x, y, z);
    auto file = DataFile::from_bytes(cube_plg(half, c1, c2, c3));
    WorldObject* object = load_plg_object(*file);
    ASSERT_NE(object, nullptr);
    // The root area must exist by now, which is why SetUp calls init_splits before adding cubes.
    file_object_in_area(split_root(), object);
}

// Drawn by one thread and by several (the parameter), each filling its own bands
// of rows: the pictures are the same.
class ComposeGoldenTest : public ComposeTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        // The base SetUp resets all modules, so it has to run before the thread settings and the
        // cubes.
        ComposeTest::SetUp();
        init_renderer(40, 800);
        set_draw_threads(GetParam());
        // The lowest possible minimum makes even this small scene go through the bands when
        // several threads draw.
        set_band_drawing_minimum(1);
        driver->forward_bands(true);
        ASSERT_NE(init_splits(split_root()), nullptr);
        // Three cosine-lit cubes standing on the ground plane, seen from eye height.
        add_cube(150, -260, 150, 300, 0x1A8F, 0x1A8F, 0x1A8F);
        // The word 0x1C8F is a cosine-lit surface of hue 0xC and brightness 0x8F. A cube has one
        // colour on all its faces, so differences between them come from the light.
        add_cube(100, 220, 100, 0, 0x1C8F, 0x1C8F, 0x1C8F);
        add_cube(60, 0, 260, 900, 0x158F, 0x158F, 0x158F);
        main_view.x = 300;
        main_view.y = 120;
        main_view.z = -1600;
        main_view.pan = -12 * ANGLE_DEGREE;
        main_view.tilt = 3 * ANGLE_DEGREE;
        update_view_matrix(main_view);
        update_view_projection(main_view);
        compose_state().show_frame_rate = 0;  // the frame rate depends on nothing in the picture
    }

    // Reads stereo_params and window, so a test must set both before calling this. A failed ASSERT
    // leaves only this helper, not the test.
    void set_up_eyes() {
        for (int eye = 0; eye < 2; ++eye)
            ASSERT_EQ(setup_stereo_eye(stereo_params, eye, 0, 0, 0, window[eye][0], window[eye][1], window[eye][2],
                                       window[eye][3]),
                      0);
    }

    // Left, top, right and bottom for each eye, both ends included. Full screen suits the modes
    // where an eye has a page or display to itself.
    std::int32_t window[2][4] = {{0, 0, 319, 199}, {0, 0, 319, 199}};
};

// Packs three bytes into one word, red highest; bytes left over at the end that do not make a full
// pixel are dropped.
std::vector<std::uint32_t> rgb_words(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint32_t> words(bytes.size() / 3);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = (std::uint32_t{bytes[3 * i]} << 16) | (std::uint32_t{bytes[3 * i + 1]} << 8) | bytes[3 * i + 2];
    return words;
}

TEST_P(ComposeGoldenTest, Mono) {
    compose_frame(&main_view);
    // One stored picture serves all thread counts, so a seam between two bands shows up as a
    // mismatch.
    EXPECT_TRUE(golden::page_matches("compose_mono"));
}

TEST_P(ComposeGoldenTest, MonoWithBackdropAndReflection) {
    compose_state().show_background = 1;
    compose_state().show_reflection = 1;
    // The window now ends at row 160, where the reflection strip begins. The projection depends on
    // the window and has to be rebuilt before the frame.
    main_view.bottom = 160;
    update_view_projection(main_view);
    compose_frame(&main_view);
    EXPECT_TRUE(golden::page_matches("compose_backdrop_reflection"));
}

TEST_P(ComposeGoldenTest, RolledHorizon) {
    set_camera(6 * ANGLE_DEGREE, 20 * ANGLE_DEGREE);
    compose_frame(&main_view);
    EXPECT_TRUE(golden::page_matches("compose_rolled"));
}

TEST_P(ComposeGoldenTest, SplitScreenSideBySide) {
    shell().stereo_type = SPLIT;
    stereo_params.screen_distance = 200;
    stereo_params.convergence = 700;
    stereo_params.screen_width = 120;
    stereo_params.image_width = 160;
    // Each eye gets its own part of the screen in place of the full-screen default, and
    // set_up_eyes must come after this to use it.
    split_screen_eye_window(0, 0, 0, 319, 199, window[0]);
    split_screen_eye_window(1, 0, 0, 319, 199, window[1]);
    set_up_eyes();
    compose_frame(&main_view);
    EXPECT_TRUE(golden::page_matches("stereo_split"));
}

TEST_P(ComposeGoldenTest, ShutterGlassesPagesAndAnaglyph) {
    shell().stereo_type = SWITCH;
    stereo_params.convergence = 1600;  // zero parallax at the distance of the nearest cube
    set_up_eyes();
    // The switcher is loaded before the timer starts calling switch_field, so the first field
    // already goes to it.
    ASSERT_TRUE(load_switcher("anaglyph"));
    start_timer(switch_field, nullptr, TIMER_PLAIN_RATE);
    compose_frame(&main_view);
    EXPECT_TRUE(golden::page_matches("stereo_switch_left", left_show_page.load()));
    EXPECT_TRUE(golden::page_matches("stereo_switch_right", right_show_page.load()));
    // The size is asserted because the comparison below reads 320 x 200 words and must not run
    // past the end of a shorter picture.
    ASSERT_EQ(anaglyph_picture().size(), 320u * 200u * 3u);
    const std::vector<std::uint32_t> words = rgb_words(anaglyph_picture());
    EXPECT_TRUE(golden::rgb_matches("stereo_anaglyph", words.data(), 320, 200));
}

TEST_P(ComposeGoldenTest, TwoDisplays) {
    shell().stereo_type = SEPARATE;
    stereo_params.screen_distance = 50;
    stereo_params.convergence = 1200;
    stereo_params.screen_width = 115;
    stereo_params.image_width = 320;
    set_up_eyes();
    compose_frame(&main_view);
    // The last argument picks the output. Each eye has a full display here, hence the image width
    // of 320 where the split screen uses 160.
    EXPECT_TRUE(golden::page_matches("stereo_separate_first", -1, 0));
    EXPECT_TRUE(golden::page_matches("stereo_separate_second", -1, 1));
}

INSTANTIATE_TEST_SUITE_P(Threads, ComposeGoldenTest, ::testing::Values(1, 2, 4),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace kelvara
