// The keyboard command table in both camera modes, the heading arithmetic,
// multipliers, the repeat, quit and help, key bindings, the orbit camera and
// the joystick steering, driven through the scripted keyboard on the memory
// driver.
#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "math/matrix.h"
#include "ui_fixture.h"

namespace kelvara::ui_testing {
namespace {

constexpr Angle DEG = ANGLE_DEGREE;
constexpr Angle A = 10 * DEG;  // the default turn step: 5 x 2 degrees
constexpr int32_t S = 50;      // the default move step: 5 x 10

// The redraw hook is a plain function without captures, so what it counts has to live at file
// level. SetUp sets it back to 0, since the value would otherwise carry over from one test to the
// next.
int g_redraws = 0;
void count_redraw() { ++g_redraws; }

class KeysTest : public UiTest {
protected:
    // The base set-up runs first, so the zeros written here are the last word before the test
    // body. A flag found at 1 afterwards was therefore raised by the key or joystick call under
    // test.
    void SetUp() override {
        UiTest::SetUp();
        g_redraws = 0;
        set_redraw_hook(&count_redraw);
        shell().redraw_needed = 0;
        shell().background_restore_needed = 0;
    }
    // Table tests call this between the resets and the key, because a flag left at 1 by the
    // previous row would hide a command that fails to raise it. It leaves last_key and g_redraws
    // alone.
    static void clear_flags() {
        shell().redraw_needed = 0;
        shell().background_restore_needed = 0;
    }
};

// A snapshot of the camera fields the commands change.
struct Camera {
    // The expected values are written as positional initialisers, so the order x, y, z, pan, tilt,
    // roll, zoom must not change. Other View fields, such as hither and the light position, are
    // not compared and need checks of their own.
    Coord x, y, z;
    Angle pan, tilt, roll;
    int32_t zoom;
    bool operator==(const Camera&) const = default;
};
Camera camera_of(const View& v) { return {v.x, v.y, v.z, v.pan, v.tilt, v.roll, v.zoom}; }
// Lets a failed EXPECT_EQ print readable cameras. Angles come out in raw angle units, not in
// degrees.
std::ostream& operator<<(std::ostream& os, const Camera& c) {
    return os << "(" << c.x << "," << c.y << "," << c.z << " pan " << c.pan << " tilt " << c.tilt
              << " roll " << c.roll << " zoom " << c.zoom << ")";
}

const Camera START{0, 0, -8000, 0, 0, 0, 0x40000};

// ---- Free camera -----------------------------------------------------------------------

TEST_F(KeysTest, UpAtPanZeroMovesFiftyAlongZ) {
    // Pan 0 faces +z, so the step S = 50 takes z from -8000 to -7950. The tests that check
    // last_key go through main_loop_key; those interested only in a command's effect can call
    // handle_key directly.
    main_loop_key(KEY_UP);
    EXPECT_EQ(camera_of(main_view), (Camera{0, 0, -7950, 0, 0, 0, 0x40000}));
    EXPECT_EQ(shell().redraw_needed, 1);
    EXPECT_EQ(shell().background_restore_needed, 0);
    EXPECT_EQ(shell().last_key, KEY_UP);  // repeatable
}

TEST_F(KeysTest, UpAtNinetyDegreesMovesAlongX) {
    main_view.pan = 90 * DEG;
    main_view.x = 1000;
    // With z at 0, the tiny positive cosine term truncates away and z stays 0. The next test
    // starts at -8000, where the same term shows up as one whole unit.
    main_view.z = 0;
    handle_key(KEY_UP);
    EXPECT_EQ(main_view.x, 1050);
    EXPECT_EQ(main_view.z, 0);
}

TEST_F(KeysTest, UpAtNinetyDegreesFromTheStartMovesXByTheWholeStep) {
    // In double precision sin 90 degrees (pi = 3.14159262) is just below 1, and
    // 0 + 49.99999... would truncate to 49; in single precision it is exactly 1.
    // The cosine stays a little above 0: -8000 + 0.000004 truncates to -7999.
    main_view.pan = 90 * DEG;
    handle_key(KEY_UP);
    EXPECT_EQ(main_view.x, 50);
    EXPECT_EQ(main_view.z, -7999);
}

TEST_F(KeysTest, HeadingUsesWholeDegreesOnlyWhileThePanKeepsItsFraction) {
    View whole = main_view;
    whole.pan = 45 * DEG;
    // The reference view is a copy moved by exactly 45 degrees from the same place. The key press
    // at 45.9 degrees has to land on the same point, which proves that the fraction is dropped for
    // the move but not from the stored pan.
    heading_move(whole, S);
    main_view.pan = 45 * DEG + DEG * 9 / 10;  // 45.9 degrees
    handle_key(KEY_UP);
    EXPECT_EQ(main_view.x, whole.x);
    EXPECT_EQ(main_view.z, whole.z);
    EXPECT_EQ(main_view.x, 35);  // 50 sin 45
    EXPECT_EQ(main_view.pan, 45 * DEG + DEG * 9 / 10);
}

TEST_F(KeysTest, NegativePanTruncatesTowardZero) {
    // Rounding down instead would give -1 degree, and 50 cos 1 = 49.99 would truncate to z = 49.
    // The expected 50 tells the two roundings apart.
    main_view.pan = -(DEG / 2);  // -0.5 degrees counts as 0
    main_view.x = 0;
    main_view.z = 0;
    handle_key(KEY_UP);
    EXPECT_EQ(main_view.x, 0);
    EXPECT_EQ(main_view.z, 50);
}

struct KeyEffect {
    KeyCode key;
    // Holds the whole camera, so each row also proves that the fields its key should not touch
    // kept their start values.
    Camera after;
    const char* what;
};

TEST_F(KeysTest, FreeCameraCommandTable) {
    // The zoom starts at 0x40000 = 262144. Times 1.1 that is 288358.4, and divided by 1.1 it is
    // 238312.7; both lose their fraction.
    const std::vector<KeyEffect> cases = {
        {KEY_DOWN, {0, 0, -8050, 0, 0, 0, 0x40000}, "Down moves back"},
        {KEY_LEFT, {0, 0, -8000, -A, 0, 0, 0x40000}, "Left turns by 10 degrees"},
        {KEY_RIGHT, {0, 0, -8000, A, 0, 0, 0x40000}, "Right"},
        {KEY_PAGE_UP, {0, 0, -8000, 0, A, 0, 0x40000}, "Page Up tilts"},
        {KEY_PAGE_DOWN, {0, 0, -8000, 0, -A, 0, 0x40000}, "Page Down tilts"},
        {KEY_CTRL_LEFT, {-50, 0, -8000, 0, 0, 0, 0x40000}, "Ctrl+Left steps left"},
        {KEY_CTRL_RIGHT, {50, 0, -8000, 0, 0, 0, 0x40000}, "Ctrl+Right steps right"},
        {KEY_CTRL_PAGE_UP, {0, 50, -8000, 0, 0, 0, 0x40000}, "Ctrl+Page Up rises"},
        {KEY_CTRL_PAGE_DOWN, {0, -50, -8000, 0, 0, 0, 0x40000}, "Ctrl+Page Down sinks"},
        {KEY_CTRL_HOME, {0, 0, -8000, 0, 0, -A, 0x40000}, "Ctrl+Home rolls"},
        {KEY_CTRL_END, {0, 0, -8000, 0, 0, A, 0x40000}, "Ctrl+End rolls"},
        {'+', {0, 0, -8000, 0, 0, 0, 288358}, "+ zooms by 1.1, truncated"},
        {'-', {0, 0, -8000, 0, 0, 0, 238312}, "- zooms by 1 / 1.1, truncated"},
    };
    for (const KeyEffect& c : cases) {
        // Each row starts again from the default view, since its expected camera is the result of
        // one key press and not of the rows before it.
        reset_view();
        clear_flags();
        main_loop_key(c.key);
        EXPECT_EQ(camera_of(main_view), c.after) << c.what;
        EXPECT_EQ(shell().redraw_needed, 1) << c.what;
        EXPECT_EQ(shell().last_key, c.key) << c.what << ": repeatable";
    }
}

TEST_F(KeysTest, SideStepFollowsTheHeading) {
    main_view.pan = 90 * DEG;
    main_view.x = 1000;
    main_view.z = 1000;
    // The side step subtracts the cosine part from x. Even a hair taken off 1000 costs a whole
    // unit once the sum is truncated, hence the 999 below.
    handle_key(KEY_CTRL_LEFT);  // facing +x, left is +z
    EXPECT_EQ(main_view.z, 1050);
    // cos 90 degrees is a hair above 0 with the heading's pi: 999.9999992 truncates.
    EXPECT_EQ(main_view.x, 999);
}

TEST_F(KeysTest, RightArrowAlsoLowersTheOrbitTiltInFreeMode) {
    handle_key(KEY_RIGHT);
    // Right changes two cameras at once: the pan of the view and the tilt of the orbit camera. A
    // following Left does not undo the second change, so the tilt is still -A after both keys.
    EXPECT_EQ(orbit_camera().tilt, -A);
    handle_key(KEY_LEFT);
    EXPECT_EQ(orbit_camera().tilt, -A);  // Left changes only the pan
    EXPECT_EQ(orbit_camera().pan, 0);
}

TEST_F(KeysTest, WithoutStereoTheZoomHasNoLowerLimit) {
    // Each press divides by 1.1 and truncates. 1.1 to the power 131 already exceeds the starting
    // 262144, so 200 presses are enough to reach 0, and 0 divided by 1.1 stays 0.
    for (int i = 0; i < 200; ++i) handle_key('-');
    EXPECT_EQ(main_view.zoom, 0);
}

TEST_F(KeysTest, DigitKeysSetTheMultiplierWithoutRedrawOrRepeat) {
    struct Case {
        char digit;
        int16_t multiplier;
        Coord z_after_up;
    };
    // The move step is 10 times the multiplier: '3' gives 30 and z = -7970, '9' gives 90 and z =
    // -7910. '0' stands for 10, not for zero, so it gives the longest step of these rows, 100.
    const Case cases[] = {{'0', 10, -7900}, {'1', 1, -7990}, {'3', 3, -7970}, {'9', 9, -7910}};
    for (const Case& c : cases) {
        reset_view();
        clear_flags();
        main_loop_key(static_cast<KeyCode>(c.digit));
        EXPECT_EQ(keyboard_settings().step_multiplier, c.multiplier);
        EXPECT_EQ(shell().redraw_needed, 0);
        // A digit leaves 0 in last_key, so a repeat command after it has nothing to repeat.
        EXPECT_EQ(shell().last_key, 0);
        handle_key(KEY_UP);
        EXPECT_EQ(main_view.z, c.z_after_up) << c.digit;
    }
    // The same multiplier scales turns as well as moves: 5 times the 2 degree unit is the 10
    // degrees of A.
    handle_key('5');
    handle_key(KEY_LEFT);
    EXPECT_EQ(main_view.pan, -A);
}

TEST_F(KeysTest, UTurnWAndStarRestoreFromHome) {
    main_loop_key('U');
    EXPECT_EQ(main_view.pan, 180 * DEG);
    EXPECT_EQ(shell().last_key, 0);
    main_loop_key('u');
    // The second turn adds another 180 degrees to the first. The pan is not folded back, so it
    // reads 360 and not 0.
    EXPECT_EQ(main_view.pan, 360 * DEG);

    // The home view is given values that differ from the main view, so that the copied fields can
    // be told from the kept ones. W takes over the three angles only: x stays 555 although home
    // has 123, and the zoom stays too.
    home_view.pan = 7 * DEG;
    home_view.tilt = 8 * DEG;
    home_view.roll = 9 * DEG;
    home_view.x = 123;
    main_view.x = 555;
    main_loop_key('W');
    EXPECT_EQ(camera_of(main_view), (Camera{555, 0, -8000, 7 * DEG, 8 * DEG, 9 * DEG, 0x40000}));

    home_view.zoom = 0x30000;
    // hither lies outside the Camera snapshot. Spoiling it here shows that * copies the complete
    // view record and not just the fields the movement keys change.
    main_view.hither = 77;
    main_loop_key('*');
    EXPECT_EQ(camera_of(main_view), (Camera{123, 0, -8000, 7 * DEG, 8 * DEG, 9 * DEG, 0x30000}));
    EXPECT_EQ(main_view.hither, 1);  // the whole record
    EXPECT_EQ(shell().redraw_needed, 1);
    EXPECT_EQ(shell().last_key, 0);
}

// ---- Orbit camera --------------------------------------------------------------------------

TEST_F(KeysTest, OrbitCameraCommandTable) {
    struct Case {
        KeyCode key;
        // The initialisers run distance, three focus coordinates, pan, tilt, roll. The loop
        // compares the distance and the three angles; the focus is left to the shift key tests
        // further down.
        OrbitCamera after;
        int32_t zoom;
        const char* what;
    };
    // In this mode Ctrl+Page Up and Ctrl+Page Down add and subtract a fixed 32768, so the two are
    // symmetric about 0x40000. The + and - keys of the free camera work by a factor instead.
    const std::vector<Case> cases = {
        {KEY_UP, {10000, 0, 0, 0, 0, A, 0}, 0x40000, "Up raises the orbit tilt"},
        {KEY_DOWN, {10000, 0, 0, 0, 0, -A, 0}, 0x40000, "Down"},
        {KEY_LEFT, {10000, 0, 0, 0, -A, 0, 0}, 0x40000, "Left pans"},
        {KEY_RIGHT, {10000, 0, 0, 0, A, -A, 0}, 0x40000, "Right pans and lowers the tilt"},
        {KEY_PAGE_UP, {10050, 0, 0, 0, 0, 0, 0}, 0x40000, "Page Up moves away"},
        {KEY_PAGE_DOWN, {9950, 0, 0, 0, 0, 0, 0}, 0x40000, "Page Down moves closer"},
        {KEY_CTRL_LEFT, {10000, 0, 0, 0, 0, 0, -A}, 0x40000, "Ctrl+Left rolls"},
        {KEY_CTRL_RIGHT, {10000, 0, 0, 0, 0, 0, A}, 0x40000, "Ctrl+Right rolls"},
        {KEY_CTRL_PAGE_UP, {10000, 0, 0, 0, 0, 0, 0}, 0x40000 + 32768, "Ctrl+Page Up zooms"},
        {KEY_CTRL_PAGE_DOWN, {10000, 0, 0, 0, 0, 0, 0}, 0x40000 - 32768, "Ctrl+Page Down"},
    };
    for (const Case& c : cases) {
        reset_view();
        reset_keys();
        // The mode is set after both resets, so that it holds for the key press whatever they put
        // back.
        keyboard_settings().orbit_mode = 1;
        clear_flags();
        main_loop_key(c.key);
        const OrbitCamera& o = orbit_camera();
        EXPECT_EQ(o.distance, c.after.distance) << c.what;
        EXPECT_EQ(o.pan, c.after.pan) << c.what;
        EXPECT_EQ(o.tilt, c.after.tilt) << c.what;
        EXPECT_EQ(o.roll, c.after.roll) << c.what;
        EXPECT_EQ(main_view.zoom, c.zoom) << c.what;
        EXPECT_EQ(main_view.x, 0) << c.what;
        // The keys only change the orbit settings and the zoom. Turning the orbit into a view
        // position is the work of apply_orbit_camera, so x and z must still be the free camera's.
        EXPECT_EQ(main_view.z, -8000) << c.what << ": the free camera stays";
        EXPECT_EQ(shell().redraw_needed, 1) << c.what;
        EXPECT_EQ(shell().last_key, c.key) << c.what;
    }
}

TEST_F(KeysTest, ShiftKeysMoveTheOrbitFocusInBothModes) {
    struct Case {
        KeyCode key;
        Coord fx, fy, fz;
    };
    // The shift is a tenth of the move step, 50 / 10 = 5. With the orbit pan at 0 each key moves
    // the focus along one axis and leaves the distance at 10000.
    const Case cases[] = {
        {KEY_SHIFTED_LEFT, 5, 0, 0},      {KEY_SHIFTED_RIGHT, -5, 0, 0},
        {KEY_SHIFTED_UP, 0, -5, 0},       {KEY_SHIFTED_DOWN, 0, 5, 0},
        {KEY_SHIFTED_PAGE_UP, 0, 0, 5},   {KEY_SHIFTED_PAGE_DOWN, 0, 0, -5},
    };
    for (int16_t mode : {0, 1}) {
        for (const Case& c : cases) {
            reset_view();
            reset_keys();
            keyboard_settings().orbit_mode = mode;
            main_loop_key(c.key);
            EXPECT_EQ(orbit_camera().focus_x, c.fx) << c.key;
            EXPECT_EQ(orbit_camera().focus_y, c.fy) << c.key;
            EXPECT_EQ(orbit_camera().focus_z, c.fz) << c.key;
            EXPECT_EQ(orbit_camera().distance, 10000) << c.key;
            EXPECT_EQ(camera_of(main_view), START) << c.key;
            EXPECT_EQ(shell().last_key, c.key);
        }
    }
}

TEST_F(KeysTest, FocusShiftIsATenthOfTheStepTruncated) {
    keyboard_settings().space_step = 7;
    keyboard_settings().step_multiplier = 3;  // S = 21, S / 10 = 2
    handle_key(KEY_SHIFTED_LEFT);
    EXPECT_EQ(orbit_camera().focus_x, 2);
    // The first Right takes the focus from 2 back to 0 and the second on to -2: the truncated step
    // of 2 is the same in both directions.
    handle_key(KEY_SHIFTED_RIGHT);
    handle_key(KEY_SHIFTED_RIGHT);
    EXPECT_EQ(orbit_camera().focus_x, -2);
}

TEST_F(KeysTest, FocusShiftTurnsWithTheOrbit) {
    // Facing +x, the orbit's right is -z: a sideways shift changes the distance.
    orbit_camera().pan = 90 * DEG;
    // At pan 0 this key adds its 5 units to focus_x. After the quarter turn the same 5 units go
    // into the distance, 10000 + 5, and focus_x stays 0.
    handle_key(KEY_SHIFTED_LEFT);
    EXPECT_EQ(orbit_camera().focus_x, 0);
    EXPECT_EQ(orbit_camera().focus_y, 0);
    EXPECT_EQ(orbit_camera().distance, 10005);
}

TEST_F(KeysTest, OrbitCameraPlacesTheViewAroundTheFocus) {
    // With all angles and the focus at 0, the camera simply stands 10000 units back along -z. The
    // light then shows its offset from the camera setup unturned: 1000, 15000, -5000.
    apply_orbit_camera();
    EXPECT_EQ(camera_of(main_view), (Camera{0, 0, -10000, 0, 0, 0, 0x40000}));
    EXPECT_EQ(main_view.light_x, 1000);
    EXPECT_EQ(main_view.light_y, 15000);
    EXPECT_EQ(main_view.light_z, -5000);

    OrbitCamera& o = orbit_camera();
    o.pan = 90 * DEG;
    o.roll = 3 * DEG;
    o.distance = 1000;
    o.focus_x = 10;
    o.focus_y = 20;
    o.focus_z = 30;
    // The overload with an argument fills a separate view, so these results cannot be left over
    // from the call on the main view above.
    View other;
    apply_orbit_camera(other);
    // Looking along +x from 1000 units back; the light turns with the camera.
    Matrix m;
    std_matrix(m, 0, 90 * DEG, 3 * DEG, 0, 0, 0);
    int32_t lx = 1000, ly = 15000, lz = -5000;
    // The rotation works in place: lx, ly and lz hold the turned light afterwards and serve as
    // expected values.
    matrix_rotate(m, lx, ly, lz);
    EXPECT_EQ(other.x, 10 - 1000);
    EXPECT_EQ(other.y, 20);
    EXPECT_EQ(other.z, 30);
    EXPECT_EQ(other.light_x, lx);
    EXPECT_EQ(other.light_y, ly);
    EXPECT_EQ(other.light_z, lz);
    // A check against a literal that does not come from the matrix calls: at pan 90 degrees the
    // light's z of -5000 lands on the x axis.
    EXPECT_EQ(other.light_x, -5000);
    EXPECT_EQ(other.pan, 90 * DEG);
    EXPECT_EQ(other.roll, 3 * DEG);
}

TEST_F(KeysTest, StarInOrbitModeResetsTheOrbitAndPointsBackAtTheMainView) {
    View elsewhere;
    current_view = &elsewhere;
    keyboard_settings().orbit_mode = 1;
    // No field is zero or at its default, so a field that the reset forgets would show up below.
    orbit_camera() = OrbitCamera{500, 1, 2, 3, 4 * DEG, 5 * DEG, 6 * DEG};
    main_view.x = 42;
    main_loop_key('*');
    EXPECT_EQ(current_view, &main_view);
    const OrbitCamera& o = orbit_camera();
    EXPECT_EQ(o.distance, 10000);
    // The OR of the six values is 0 only if each of them is 0, so one comparison covers them all.
    EXPECT_EQ(o.focus_x | o.focus_y | o.focus_z | o.pan | o.tilt | o.roll, 0);
    EXPECT_EQ(main_view.x, 42);  // main_view itself is not restored in orbit mode
    EXPECT_EQ(shell().redraw_needed, 1);
}

TEST_F(KeysTest, CommandsChangeTheViewBeingDrawn) {
    View elsewhere;
    current_view = &elsewhere;
    // The keys work through current_view. The main view must therefore stay at its start values
    // while the other view takes both the step and the zoom.
    handle_key(KEY_UP);
    handle_key('+');
    EXPECT_EQ(elsewhere.z, -7950);
    EXPECT_EQ(elsewhere.zoom, 288358);
    EXPECT_EQ(camera_of(main_view), START);
}

// ---- Stereo keys ---------------------------------------------------------------------------

TEST_F(KeysTest, StereoScaleKeysStopTheWorldScaleAtEleven) {
    shell().stereo_type = SPLIT;
    // A copy and not a reference, so that it keeps the eye's state from before the keys for the
    // comparison at the end.
    const StereoEye left_before = stereo_eyes[0];
    handle_key('+');
    EXPECT_EQ(stereo_params.world_scale, 72089);  // trunc(65536 x 1.1)
    EXPECT_EQ(main_view.zoom, 0x40000);           // the zoom stays in stereo
    // The scale needs fewer than a hundred divisions by 1.1 to fall from 72089 to 11, so 300
    // presses surely run into the limit.
    for (int i = 0; i < 300; ++i) handle_key('-');
    EXPECT_EQ(stereo_params.world_scale, 11);
    handle_key('-');  // 11 / 1.1 = 10, which is stopped at 11
    EXPECT_EQ(stereo_params.world_scale, 11);
    // The eye views are not derived again by + and -.
    EXPECT_EQ(stereo_eyes[0].offset[3][0], left_before.offset[3][0]);
}

TEST_F(KeysTest, BracketsStepTheImageOffsetsByTheirDirectionFlags) {
    struct Case {
        // A flag of 0 steps the left eye by -1 and the right eye by +1 for '['. A set flag turns
        // the sign for its own eye only, and ']' is the reverse of '['.
        int16_t left_flag, right_flag;
        char key;
        int16_t left_after, right_after;
    };
    const Case cases[] = {
        {0, 0, '[', -1, 1},
        {1, 0, '[', 1, 1},
        {0, 1, '[', -1, -1},
        {0, 0, ']', 1, -1},
        {1, 1, ']', -1, 1},
    };
    for (const Case& c : cases) {
        // Each row expects a single step from zero, so the shifts of the previous row must be gone
        // before the flags are set.
        reset_statements();
        eye_settings(0).mirror = c.left_flag;
        eye_settings(1).mirror = c.right_flag;
        main_loop_key(static_cast<KeyCode>(c.key));
        EXPECT_EQ(eye_settings(0).base_shift, c.left_after) << c.key;
        EXPECT_EQ(eye_settings(1).base_shift, c.right_after) << c.key;
        EXPECT_EQ(shell().last_key, 0);
    }
}

TEST_F(KeysTest, StereoKeysDeriveTheEyeViewsAgainOnlyWithStereoOn) {
    // Defaults: half the parallax C = 33, so the left eye's shift is base + 33.
    handle_key('[');
    EXPECT_EQ(stereo_eyes[0].image_shift, 33);  // stereo off: not derived
    shell().stereo_type = SWITCH;
    handle_key('[');
    EXPECT_EQ(eye_settings(0).base_shift, -2);
    EXPECT_EQ(stereo_eyes[0].image_shift, -2 + 33);
    // The right eye mirrors the left one: its base shift has gone up to 2 and the half parallax is
    // subtracted, giving -31 against the left eye's 31.
    EXPECT_EQ(stereo_eyes[1].image_shift, 2 - 33);
    EXPECT_EQ(stereo_eyes[0].right, 319);  // no stereoleft statement: the main window

    // The width starts at 240 and this key adds 1. The eye zoom is inversely proportional to it:
    // 78643200 / 241 truncates to 326320, while width 239 gives 329051.
    handle_key('{');
    EXPECT_EQ(stereo_params.screen_width, 241);
    EXPECT_EQ(stereo_eyes[0].zoom, (600 << 17) / 241);
    handle_key('}');
    handle_key('}');
    EXPECT_EQ(stereo_params.screen_width, 239);
    EXPECT_EQ(stereo_eyes[1].zoom, (600 << 17) / 239);
}

TEST_F(KeysTest, EyeAngleIsPassedInAngleUnits) {
    shell().stereo_type = SPLIT;
    // One degree is 65536 angle units, so 2.5 degrees must reach the eye setup as 2.5 x 65536 =
    // 163840, the number passed by hand below.
    eye_settings(0).angle = 2.5f;
    eye_settings(0).left = 0;
    eye_settings(0).right = 159;
    eye_settings(0).bottom = 100;
    handle_key('{');
    // The copy must be taken before the direct call, because that call writes its result into the
    // same eye record. It runs after the key, so both derivations use the screen width the key has
    // changed.
    StereoEye expected = stereo_eyes[0];
    setup_stereo_eye(stereo_params, 0, 0, 0, 163840, 0, 0, 159, 100);
    EXPECT_EQ(stereo_eyes[0].right, 159);
    EXPECT_EQ(0, std::memcmp(&expected.offset, &stereo_eyes[0].offset, sizeof(Matrix)));
}

// ---- Repeat ----------------------------------------------------------------------------------

TEST_F(KeysTest, RepeatRightAfterStartUpDoesNothing) {
    main_loop_key('R');
    EXPECT_EQ(g_redraws, 0);
    EXPECT_EQ(camera_of(main_view), START);
    EXPECT_EQ(shell().last_key, 0);
}

TEST_F(KeysTest, RepeatAfterAnArrowMovesAHundredStepsAndDrawsEachOne) {
    // This first step is made by the key itself and does not call the redraw hook. That is why 101
    // steps go with only 100 redraws.
    main_loop_key(KEY_UP);
    main_loop_key('r');
    EXPECT_EQ(main_view.z, -8000 + 101 * 50);
    EXPECT_EQ(g_redraws, 100);
    EXPECT_EQ(shell().last_key, KEY_UP);  // R keeps what it repeats
    main_loop_key('R');
    EXPECT_EQ(main_view.z, -8000 + 201 * 50);
    EXPECT_EQ(g_redraws, 200);
}

TEST_F(KeysTest, RepeatDrawsEveryStepAsItHappens) {
    // Static because the hook takes a lambda without captures, which can reach only objects of
    // static duration. It outlives the test body, hence the clear before use.
    static std::vector<Coord> seen;
    seen.clear();
    set_redraw_hook([] { seen.push_back(current_view->z); });
    main_loop_key(KEY_DOWN);
    main_loop_key('R');
    ASSERT_EQ(seen.size(), 100u);
    // The first Down leaves z at -8050 before anything is recorded. The hook runs after each
    // repeated step, so the first entry is -8100 and the last is -13050.
    EXPECT_EQ(seen.front(), -8000 - 2 * 50);
    EXPECT_EQ(seen.back(), -8000 - 101 * 50);
}

TEST_F(KeysTest, RepeatAfterARefusedQuitDoesNothing) {
    // The answer has to wait in the keyboard before Q is pressed, because the quit question reads
    // it during that call.
    press('n');
    main_loop_key('Q');
    EXPECT_EQ(shell().running, 1);
    EXPECT_EQ(shell().last_key, 0);
    main_loop_key('R');
    EXPECT_EQ(g_redraws, 0);
}

TEST_F(KeysTest, RepeatOfAKeyThatIsNoCommandDrawsAHundredUnchangedFrames) {
    main_loop_key('V');  // the help screen names V, but it is no command
    // Unlike the digits and menu letters, a key that matches no command is remembered. The repeat
    // then draws after each round without asking whether anything changed.
    EXPECT_EQ(shell().last_key, 'V');
    main_loop_key('R');
    EXPECT_EQ(g_redraws, 100);
    EXPECT_EQ(camera_of(main_view), START);
}

TEST_F(KeysTest, RepeatStopsWhenTheRunEnds) {
    main_loop_key(KEY_UP);
    set_redraw_hook([] {
        // The run is ended from inside the tenth redraw. The step for that frame is already made,
        // so the total is the first Up plus ten repeats: -8000 + 550 = -7450.
        if (++g_redraws == 10) shell().running = 0;
    });
    main_loop_key('R');
    EXPECT_EQ(g_redraws, 10);
    EXPECT_EQ(main_view.z, -8000 + 11 * 50);
}

TEST_F(KeysTest, RepeatStopsWhenTheWindowIsClosed) {
    ASSERT_TRUE(presenter_open(true));  // closed again (and the quit forgotten) by the reset
    main_loop_key(KEY_UP);
    set_redraw_hook([] {
        // Only a quit request is posted here, and running is not touched. The repeat has to notice
        // the request after the frame and end the run itself, which the last check confirms.
        if (++g_redraws == 3) request_quit();
    });
    main_loop_key('R');
    EXPECT_EQ(g_redraws, 3);
    EXPECT_EQ(shell().running, 0);
}

// ---- Key bindings -----------------------------------------------------------------------------

int g_binding_calls = 0;
// Starts at a value that differs from the 2 the test expects, so a function that was not called
// cannot pass for one that was.
int16_t g_binding_command = -1;
uint16_t g_binding_parameter = 0;
int16_t probe(int16_t command, void* parameter, int32_t, int32_t) {
    ++g_binding_calls;
    g_binding_command = command;
    // The parameter arrives as a pointer to the number written last in the key statement, 7 or 9
    // in these tests. Its value is copied out for the checks.
    g_binding_parameter = *static_cast<uint16_t*>(parameter);
    return 0;
}

TEST_F(KeysTest, BoundKeysOverrideTheCommandsAndStayRepeatable) {
    g_binding_calls = 0;
    // The name is registered before the key statements that refer to it.
    register_function("probe", &probe);
    // Key codes in the statement are hexadecimal: 4800 is the code of KEY_UP, and the 71 below is
    // 0x71 = 113, the letter q. A binding belongs to that exact code, so Q is not bound by it.
    execute_statement("key 4800 probe 7");
    execute_statement("key 71 probe 9");  // q
    main_loop_key(KEY_UP);
    EXPECT_EQ(g_binding_calls, 1);
    EXPECT_EQ(g_binding_command, 2);
    EXPECT_EQ(g_binding_parameter, 7);
    EXPECT_EQ(camera_of(main_view), START);
    EXPECT_EQ(shell().last_key, KEY_UP);

    main_loop_key('R');
    // The repeat goes through the binding as well: one call from the key and a hundred from R.
    EXPECT_EQ(g_binding_calls, 101);
    EXPECT_EQ(g_redraws, 100);

    main_loop_key('q');  // bound: no quit question
    EXPECT_EQ(g_binding_parameter, 9);
    // No text drawn means that the quit question did not appear. No answer was scripted for it
    // either.
    EXPECT_TRUE(driver->texts.empty());
    main_loop_key(KEY_DOWN);  // not bound: the command runs
    EXPECT_EQ(main_view.z, -8050);
}

TEST_F(KeysTest, ABoundRIsRepeatedByTheOtherR) {
    g_binding_calls = 0;
    register_function("probe", &probe);
    execute_statement("key 52 probe 7");  // R
    // Bindings are looked up before the commands, even before the repeat command, so R calls the
    // function and is remembered like any other bound key. Lower case r has a code of its own and
    // still repeats.
    main_loop_key('R');
    EXPECT_EQ(g_binding_calls, 1);
    EXPECT_EQ(shell().last_key, 'R');
    main_loop_key('r');  // not bound: the repeat command, which repeats the bound R
    EXPECT_EQ(g_binding_calls, 101);
}

// ---- Letters, quit, help ------------------------------------------------------------------------

TEST_F(KeysTest, LettersInEitherCaseGiveTheSameCommand) {
    for (char letter : {'u', 'U'}) {
        // Without the reset the second letter would add another 180 degrees and leave the pan at
        // 360.
        reset_view();
        handle_key(static_cast<KeyCode>(letter));
        EXPECT_EQ(main_view.pan, 180 * DEG) << letter;
    }
    for (char letter : {'h', 'H', '?'}) {
        // The help screen waits for a key, so one has to be ready or the input would count as
        // closed.
        press('x');
        driver->clear_log();
        handle_key(static_cast<KeyCode>(letter));
        EXPECT_EQ(driver->texts.size(), 21u) << letter;
    }
    for (char letter : {'q', 'Q'}) {
        press('y');
        // The first letter has already ended the run, so it is started again for the second.
        shell().running = 1;
        handle_key(static_cast<KeyCode>(letter));
        EXPECT_EQ(shell().running, 0) << letter;
    }
}

TEST_F(KeysTest, QuitQuestion) {
    struct Case {
        KeyCode key;
        uint16_t answer;
        int16_t running;
    };
    // Escape (27) asks the same question as Q. Y in either case means yes. Enter (13) and 0x1500,
    // a special key whose low byte is 0, are refusals like n.
    const Case cases[] = {{'Q', 'y', 0}, {'q', 'Y', 0},    {27, 'y', 0},
                          {'Q', 'n', 1}, {27, 13, 1},      {'Q', 0x1500, 1}};
    for (const Case& c : cases) {
        shell().running = 1;
        clear_flags();
        driver->clear_log();
        press(c.answer);
        main_loop_key(c.key);
        ASSERT_EQ(driver->texts.size(), 1u);
        EXPECT_EQ(driver->texts[0].text, "Really quit?");
        EXPECT_EQ(shell().running, c.running) << c.key << " " << c.answer;
        // After a refusal the picture under the question has to be restored, so both flags are 1.
        // After a yes there is no further frame and both stay 0, which makes them equal to
        // running.
        EXPECT_EQ(shell().redraw_needed, c.running);
        EXPECT_EQ(shell().background_restore_needed, c.running);
        EXPECT_EQ(shell().last_key, 0);
    }
}

TEST_F(KeysTest, ClosingTheWindowAtTheQuitQuestionEndsTheRun) {
    // The script is empty, so reading the answer finds the input closed. That has to end the run,
    // or the question would wait without end.
    main_loop_key('Q');  // no answer can come
    EXPECT_EQ(shell().running, 0);
}

TEST_F(KeysTest, HelpScreenShowsItsLinesAndConsumesOneKey) {
    // Two keys wait, but the screen may take only the first. The z is swallowed as the key that
    // closes the help and does not open the object menu.
    press('z');
    press('5');
    main_loop_key('?');
    ASSERT_EQ(driver->texts.size(), 21u);
    EXPECT_EQ(driver->texts[0].text, "              HELP");
    EXPECT_EQ(driver->texts[1].text, "ARROWS       move around horizonally");
    EXPECT_EQ(driver->texts[2].text, "Pgup/Pgdn    move up/down");
    EXPECT_EQ(driver->texts[3].text, "CTRL+ARROWS  twist head, U u-turns");
    EXPECT_EQ(driver->texts[8].text, "I gives information  O sets options");
    EXPECT_EQ(driver->texts[20].text, "X invokes extra features");
    EXPECT_EQ(shell().redraw_needed, 1);
    EXPECT_EQ(shell().background_restore_needed, 1);
    EXPECT_EQ(shell().last_key, 0);
    EXPECT_EQ(keyboard_settings().step_multiplier, 5);  // 'z' was taken, '5' waits
    EXPECT_EQ(read_key(), '5');
}

// ---- Hooks --------------------------------------------------------------------------------------

int g_hook_calls = 0;
void count_hook() { ++g_hook_calls; }

TEST_F(KeysTest, CommandsOfOtherModulesRunThroughTheHookTable) {
    struct Case {
        char key;
        // A pointer to a member of the hook table, so that a row can name the slot its key should
        // call.
        void (*CommandHooks::*hook)();
        // False only for '^': saving the screen must not ask for a redraw or for the background.
        bool flags;
    };
    const Case cases[] = {
        {'g', &CommandHooks::go_to, true},           {'C', &CommandHooks::change_clipping, true},
        {'d', &CommandHooks::show_status, true},     {'I', &CommandHooks::show_information, true},
        {'l', &CommandHooks::load_plg, true},        {'M', &CommandHooks::load_multires_plg, true},
        {'s', &CommandHooks::save_objects, true},    {'F', &CommandHooks::load_figure, true},
        {'p', &CommandHooks::palette_chart, true},   {'^', &CommandHooks::save_screen, false},
        {'o', &CommandHooks::options_menu, true},    {'x', &CommandHooks::extra_features_menu, true},
        {'Z', &CommandHooks::object_menu, true},
    };
    for (const Case& c : cases) {
        reset_keys();
        // Set after reset_keys in each pass, so that the counting hook is in place whatever the
        // reset has done to it.
        set_redraw_hook(&count_redraw);
        // Empty: nothing happens but the flags.
        clear_flags();
        main_loop_key(static_cast<KeyCode>(c.key));
        EXPECT_EQ(shell().redraw_needed, c.flags ? 1 : 0) << c.key;
        EXPECT_EQ(shell().last_key, 0) << c.key;
        // Installed: called once.
        g_hook_calls = 0;
        // The member access c.hook binds tighter than the pointer-to-member operator, so the slot
        // is read from the row first and then applied to the table.
        command_hooks().*c.hook = &count_hook;
        clear_flags();
        main_loop_key(static_cast<KeyCode>(c.key));
        EXPECT_EQ(g_hook_calls, 1) << c.key;
        EXPECT_EQ(shell().redraw_needed, c.flags ? 1 : 0) << c.key;
        EXPECT_EQ(shell().background_restore_needed, c.flags ? 1 : 0) << c.key;
        EXPECT_EQ(shell().last_key, 0) << c.key;
    }
}

TEST_F(KeysTest, ObjectAndExtraMenusDiscardTheKeysLeftWaiting) {
    for (char key : {'X', 'Z', 'O'}) {
        reset_keyboard();
        type("abc");
        handle_key(static_cast<KeyCode>(key));
        // X and Z empty the keyboard before their menus, so a is not taken as a menu choice. O
        // leaves the three keys waiting, so a key is available for it alone.
        EXPECT_EQ(key_available(), key == 'O') << key;
    }
}

// ---- Joystick --------------------------------------------------------------------------------------

TEST_F(KeysTest, JoystickAtRestDoesNothing) {
    // A deflection of up to 9 either way counts as rest, whichever buttons are held. It must not
    // even ask for a redraw, or an idle stick would redraw all the time.
    for (int16_t v : {0, 9, -9}) {
        joystick_navigate(v, static_cast<int16_t>(-v), 0);
        joystick_navigate(9, -9, 3);
    }
    EXPECT_EQ(shell().redraw_needed, 0);
    EXPECT_EQ(camera_of(main_view), START);
}

TEST_F(KeysTest, JoystickAtTheDeadBandEdgeRedrawsButMovesNothing) {
    // At 10 the stick counts as moved, but only the part beyond 10 is used for the amount, and
    // that is 0. The same rule turns the deflection of 20 in the next test into 10.
    joystick_navigate(10, 0, 0);
    EXPECT_EQ(shell().redraw_needed, 1);
    joystick_navigate(-10, 3, 0);
    joystick_navigate(0, -10, 1);
    EXPECT_EQ(camera_of(main_view), START);
}

TEST_F(KeysTest, JoystickStepsScaleWithTheFrameTime) {
    struct Case {
        int16_t x, y;
        uint16_t buttons;
        Camera after;
        const char* what;
    };
    // frame_ticks 8; A = 131072 x 5 per the multiplier; S = 50.
    const std::vector<Case> cases = {
        {20, 0, 0, {0, 0, -8000, 8 * 5461, 0, 0, 0x40000}, "turn: 8 x (131072 x 10 x 5 / 1200)"},
        {0, -20, 0, {0, 0, -7960, 0, 0, 0, 0x40000}, "pushed away: forward 8 x 10 x 50 / 100"},
        {0, 20, 0, {0, 0, -8040, 0, 0, 0, 0x40000}, "pulled: back"},
        {0, 20, 1, {0, 0, -8000, 0, -8 * 3276, 0, 0x40000}, "button 1 tilts"},
        {20, 0, 1, {-10, 0, -8000, 0, 0, 0, 0x40000}, "button 1 steps aside: 8 x 500 / 400"},
        {-20, 20, 2, {10, -8, -8000, 0, 0, 0, 0x40000}, "button 2 steps aside and sinks"},
        {20, 20, 3, {0, 0, -8000, 0, 0, 8 * 16384, 0x40000 + 8 * 163}, "both buttons roll and zoom"},
    };
    for (const Case& c : cases) {
        reset_view();
        clear_flags();
        compose_state().frame_ticks = 8;
        joystick_navigate(c.x, c.y, c.buttons);
        EXPECT_EQ(camera_of(main_view), c.after) << c.what;
        EXPECT_EQ(shell().redraw_needed, 1) << c.what;
    }
    reset_view();
    // A quarter of the ticks gives a quarter of the way: 2 x 10 x 50 / 100 = 10 units instead of
    // 40.
    compose_state().frame_ticks = 2;
    joystick_navigate(0, -20, 0);
    EXPECT_EQ(main_view.z, -7990);
}

TEST_F(KeysTest, JoystickWithOtherButtonLinesDoesNothing) {
    // 5 and 15 contain the bits of the known buttons as well. They still do nothing, so the button
    // word is compared as a whole and not bit by bit.
    for (uint16_t buttons : {4, 5, 8, 15}) {
        joystick_navigate(40, 40, buttons);
    }
    EXPECT_EQ(shell().redraw_needed, 0);
    EXPECT_EQ(camera_of(main_view), START);
}

}  // namespace
}  // namespace kelvara::ui_testing
