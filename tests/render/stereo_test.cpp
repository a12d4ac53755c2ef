// Eye geometry from the viewing parameters, and eye Views from the main View.
#include "render/stereo.h"

#include <gtest/gtest.h>

#include <ostream>

#include "math/matrix.h"
#include "render/view.h"

namespace kelvara {
namespace {

// Checks how viewing parameters become the two entries of stereo_eyes, and how make_eye_view()
// combines such an entry with a main View. setup_stereo_eye() writes its result into that global
// table, and the tests read it back from there or let make_eye_view() use it. The table,
// stereo_params and main_view are shared state, so the fixture resets them before a test and the
// stereo part again afterwards; some tests rely on the reset eyes without setting them up. Eye 0
// is the left one, with a negative x offset, and eye 1 the right.
class StereoTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_stereo();
        reset_view();
    }
    void TearDown() override { reset_stereo(); }
};

// Rows 0 to 2 must be the identity in the matrix's fixed-point unit, FRACT29_ONE, and row 3 holds
// the translation, which may have an x part only.
void expect_pure_translation(const Matrix& m, Coord tx) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m[r][c], r == c ? FRACT29_ONE : 0) << r << "," << c;
    EXPECT_EQ(m[3][0], tx);
    EXPECT_EQ(m[3][1], 0);
    EXPECT_EQ(m[3][2], 0);
}

// One parameter set with the values worked out for it; the last two are magnitudes, and the test
// applies the sign for the left or right eye.
struct EyeCase {
    const char* name;
    StereoParams params;
    std::int32_t zoom;
    std::int16_t parallax;  // C
    Coord half_spacing;     // D
};
// GoogleTest finds this by argument lookup and prints the name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const EyeCase& c, std::ostream* out) { *out << c.name; }

class EyeValuesTest : public StereoTest, public ::testing::WithParamInterface<EyeCase> {};

TEST_P(EyeValuesTest, ZoomShiftAndOffsetFollowTheParameters) {
    const EyeCase& c = GetParam();
    // A base other than 0 shows that the parallax is added to it: the defaults give 7 + 33 = 40 on
    // the left and 7 - 33 = -26 on the right.
    const std::int16_t base = 7;
    ASSERT_EQ(setup_stereo_eye(c.params, 0, base, 0, 0, 0, 0, 159, 100), 0);
    ASSERT_EQ(setup_stereo_eye(c.params, 1, base, 0, 0, 160, 0, 319, 100), 0);
    const StereoEye& l = stereo_eyes[0];
    const StereoEye& r = stereo_eyes[1];
    EXPECT_EQ(l.zoom, c.zoom);
    EXPECT_EQ(r.zoom, c.zoom);
    EXPECT_EQ(l.image_shift, base + c.parallax);
    EXPECT_EQ(r.image_shift, base - c.parallax);
    expect_pure_translation(l.offset, -c.half_spacing);
    expect_pure_translation(r.offset, c.half_spacing);
    EXPECT_EQ(l.mirrored, 0);
    EXPECT_EQ(r.left, 160);
    EXPECT_EQ(r.right, 319);
    EXPECT_EQ(r.bottom, 100);
}

// With these values the zoom 218453 is 2 x 200 / 120 = 3.333 in 16.16, rounded down.
StereoParams split_screen_params() {
    StereoParams p;
    p.screen_distance = 200;
    p.screen_width = 120;
    p.image_width = 160;
    p.convergence = 700;
    return p;
}

// The name also becomes the test's suffix, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Parameters, EyeValuesTest,
                         ::testing::Values(EyeCase{"defaults", StereoParams{}, 327680, 33, 25},
                                           EyeCase{"split_screen", split_screen_params(), 218453, 9, 25}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StereoTest, InitialEyesAreThoseOfTheDefaults) {
    // Copies, not references: the calls below overwrite the table, and a reference would compare
    // the new values with themselves.
    const StereoEye before0 = stereo_eyes[0];
    const StereoEye before1 = stereo_eyes[1];
    ASSERT_EQ(setup_stereo_eye(StereoParams{}, 0, 0, 0, 0, 0, 0, 319, 200), 0);
    ASSERT_EQ(setup_stereo_eye(StereoParams{}, 1, 0, 0, 0, 0, 0, 319, 200), 0);
    for (int eye = 0; eye < 2; ++eye) {
        const StereoEye& before = eye == 0 ? before0 : before1;
        EXPECT_EQ(before.zoom, stereo_eyes[eye].zoom);
        EXPECT_EQ(before.image_shift, stereo_eyes[eye].image_shift);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(before.offset[r][c], stereo_eyes[eye].offset[r][c]);
        EXPECT_EQ(before.right, stereo_eyes[eye].right);
        EXPECT_EQ(before.bottom, stereo_eyes[eye].bottom);
    }
}

// With a base of 0 the shift is the parallax alone, so the default +33 and -33 change places when
// the mirror argument is 1.
TEST_F(StereoTest, MirrorSwapsTheParallaxSign) {
    ASSERT_EQ(setup_stereo_eye(stereo_params, 0, 0, 1, 0, 0, 0, 319, 200), 0);
    ASSERT_EQ(setup_stereo_eye(stereo_params, 1, 0, 1, 0, 0, 0, 319, 200), 0);
    EXPECT_EQ(stereo_eyes[0].image_shift, -33);
    EXPECT_EQ(stereo_eyes[1].image_shift, 33);
    EXPECT_EQ(stereo_eyes[0].mirrored, 1);
    EXPECT_EQ(stereo_eyes[1].mirrored, 1);
}

TEST_F(StereoTest, AngleTurnsEachEyeTheOtherWayAboutTheVertical) {
    const Angle ten = 10 * ANGLE_DEGREE;
    ASSERT_EQ(setup_stereo_eye(stereo_params, 0, 0, 0, ten, 0, 0, 319, 200), 0);
    ASSERT_EQ(setup_stereo_eye(stereo_params, 1, 0, 0, ten, 0, 0, 319, 200), 0);
    // The expected offsets are built separately: the left eye turns by -10 degrees and sits at x =
    // -25, the right eye has both signs reversed.
    Matrix left, right;
    std_matrix(left, 0, -ten, 0, -25, 0, 0);
    std_matrix(right, 0, ten, 0, 25, 0, 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(stereo_eyes[0].offset[r][c], left[r][c]);
            EXPECT_EQ(stereo_eyes[1].offset[r][c], right[r][c]);
        }
    // Guards against a pass in which the angle was ignored on both sides: without a turn this
    // element would be 0.
    EXPECT_NE(stereo_eyes[0].offset[0][2], 0);
}

TEST_F(StereoTest, ZeroConvergenceOrScreenWidthIsRefusedAndLeavesTheEye) {
    // Gives the eye known values; the refused calls below pass a different base, mirror and
    // window, so a partial write would show up.
    ASSERT_EQ(setup_stereo_eye(stereo_params, 0, 5, 0, 0, 0, 0, 159, 100), 0);
    const StereoEye before = stereo_eyes[0];
    StereoParams p;
    p.convergence = 0;
    EXPECT_EQ(setup_stereo_eye(p, 0, 9, 1, 0, 1, 2, 3, 4), -1);
    p = StereoParams{};
    p.screen_width = 0;
    EXPECT_EQ(setup_stereo_eye(p, 0, 9, 1, 0, 1, 2, 3, 4), -1);
    // A divisor that wraps to 0 in 32 bits: 2 x 2^15 x 2^16.
    p = StereoParams{};
    p.convergence = 1 << 15;
    p.screen_width = 1 << 16;
    EXPECT_EQ(setup_stereo_eye(p, 0, 9, 1, 0, 1, 2, 3, 4), -1);
    EXPECT_EQ(stereo_eyes[0].image_shift, before.image_shift);
    EXPECT_EQ(stereo_eyes[0].zoom, before.zoom);
    EXPECT_EQ(stereo_eyes[0].right, before.right);
    EXPECT_EQ(stereo_eyes[0].mirrored, before.mirrored);
    // The table has two eyes, so index 2 is refused even with good parameters.
    EXPECT_EQ(setup_stereo_eye(stereo_params, 2, 0, 0, 0, 0, 0, 1, 1), -1);
}

TEST_F(StereoTest, HugeParametersWrapInsteadOfOverflowing) {
    StereoParams p;
    p.screen_distance = 0x7FFFFFFF;
    p.eye_spacing = 0x7FFFFFFF;
    p.world_scale = 0x7FFFFFFF;
    // Only acceptance is checked, not the resulting numbers; convergence and screen width keep
    // their defaults, so no divisor is 0.
    EXPECT_EQ(setup_stereo_eye(p, 1, 0, 0, 0, 0, 0, 319, 200), 0);
}

TEST_F(StereoTest, EyeViewIsTheMainViewSeenFromTheEye) {
    ASSERT_EQ(setup_stereo_eye(stereo_params, 0, 0, 0, 0, 0, 0, 159, 100), 0);
    View main = main_view;
    // A main offset other than 0 shows that the eye's shift is subtracted from it, not put in its
    // place: 4 - 33 = -29.
    main.x_offset = 4;
    update_view_matrix(main);
    update_view_projection(main);
    View eye;
    make_eye_view(main, eye, 0);
    EXPECT_EQ(eye.zoom, 327680);
    EXPECT_EQ(eye.x_offset, 4 - 33);
    EXPECT_EQ(eye.left, 0);
    EXPECT_EQ(eye.right, 159);
    EXPECT_EQ(eye.bottom, 100);
    // The eye sits 25 units to the left of the head, along the head's own x axis.
    EXPECT_EQ(eye.eye_x, -25);
    EXPECT_EQ(eye.eye_y, 0);
    EXPECT_EQ(eye.eye_z, -8000);
    EXPECT_EQ(eye.x, main.x);  // position fields stay those of the main View
    // The projection follows the new window, zoom and offset.
    EXPECT_EQ(eye.centre_x, (0 + 159) / 2 + 4 - 33);
    // Half of the eye's own window, 159 / 2 rounded down, where the main View's 319 would give
    // 159.
    EXPECT_EQ(eye.half_width, 79);
    EXPECT_EQ(eye.mirror, 0);
}

TEST_F(StereoTest, OffsetActsInTheHeadsFrame) {
    View main = main_view;
    main.pan = 90 * ANGLE_DEGREE;  // the head's x axis now points along world -z
    update_view_matrix(main);
    update_view_projection(main);
    View eye;
    // No eye is set up here, so this uses the offset that reset_stereo() left; turned by the pan,
    // +25 along x becomes -25 along world z.
    make_eye_view(main, eye, 1);  // right eye: +25 along the head's x axis
    EXPECT_EQ(eye.eye_x, 0);
    EXPECT_EQ(eye.eye_z, -8000 - 25);
}

TEST_F(StereoTest, MirroredEyeInvertsTheMainViewsMirror) {
    ASSERT_EQ(setup_stereo_eye(stereo_params, 1, 0, 1, 0, 0, 0, 319, 200), 0);
    View main = main_view;
    main.mirror = MIRROR_X | MIRROR_Y;
    update_view_projection(main);
    View eye;
    make_eye_view(main, eye, 1);
    // The eye's mirror flag toggles MIRROR_X, so two horizontal mirrorings cancel, while MIRROR_Y
    // passes through.
    EXPECT_EQ(eye.mirror, MIRROR_Y);
    make_eye_view(main, eye, 0);  // the left eye is not mirrored
    EXPECT_EQ(eye.mirror, MIRROR_X | MIRROR_Y);
}

TEST_F(StereoTest, SplitScreenWindowsAreTheHalves) {
    std::int32_t w[4];
    // The window comes back as left, top, right, bottom; both eyes get half the width and also
    // half the height, 200 becoming 100.
    split_screen_eye_window(0, 0, 0, 319, 200, w);
    EXPECT_EQ((std::vector<std::int32_t>{w[0], w[1], w[2], w[3]}), (std::vector<std::int32_t>{0, 0, 159, 100}));
    split_screen_eye_window(1, 0, 0, 319, 200, w);
    EXPECT_EQ((std::vector<std::int32_t>{w[0], w[1], w[2], w[3]}), (std::vector<std::int32_t>{160, 0, 319, 100}));
}

}  // namespace
}  // namespace kelvara
