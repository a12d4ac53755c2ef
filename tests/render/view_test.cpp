// View projection and viewing transform: slopes in sixteenths, zoom clamping,
// scale reduction, mirror offsets and the camera matrix round trip.
#include <gtest/gtest.h>

#include "math/fixed.h"
#include "math/matrix.h"
#include "render/view.h"

namespace kelvara {
namespace {

// The slope index a plane was built from, found back in the slope tables.
int slope_of(const ViewPlane& plane) {
    for (int s = 0; s < SLOPE_TABLE_SIZE; ++s)
        if (slope_cosine_table[s] == plane.cosine && slope_sine_table[s] == plane.sine) return s;
    return -1;
}

struct Slopes {
    int left, right, bottom, top;
};
Slopes slopes(const View& v) {
    return {slope_of(v.left_plane), slope_of(v.right_plane), slope_of(v.bottom_plane),
            slope_of(v.top_plane)};
}

TEST(ViewDefaults, MainViewStartsWithTheCameraDefaults) {
    reset_view();
    EXPECT_EQ(current_view, &main_view);
    EXPECT_EQ(main_view.z, -8000);
    EXPECT_EQ(main_view.zoom, 0x40000);
    EXPECT_EQ(main_view.light_y, 15000);
    EXPECT_EQ(main_view.ambient, 63);
    EXPECT_EQ(main_view.right, 319);
    EXPECT_EQ(main_view.bottom, 200);
    EXPECT_EQ(main_view.hither, 1);
    EXPECT_EQ(main_view.yon, 100000);
    EXPECT_EQ(main_view.aspect, 52428);
    EXPECT_EQ(main_view.mirror, 0);
}

TEST(ViewProjection, DefaultWindowAndZoomGiveSlope64AndTheReducedScales) {
    View v;
    update_view_projection(v);
    EXPECT_EQ(v.half_width, 159);
    EXPECT_EQ(v.half_height, 100);
    EXPECT_EQ(v.centre_x, 159);
    EXPECT_EQ(v.centre_y, 100);
    // 4.0 x 159 in 16.16; the top bit is 25, so 10 bits go and the shift is 12.
    EXPECT_EQ(v.x_scale, 0x40000 * 159);
    EXPECT_EQ(v.x_mul, (0x40000 * 159) >> 10);
    EXPECT_EQ(v.x_shift, 12);
    // (4.0 x 0.8) x 159 = 209712 x 159; top bit 24.
    EXPECT_EQ(v.y_scale, 209712 * 159);
    EXPECT_EQ(v.y_mul, (209712 * 159) >> 9);
    EXPECT_EQ(v.y_shift, 11);
    const Slopes s = slopes(v);
    EXPECT_EQ(s.left, 64);
    EXPECT_EQ(s.right, 64);
    // v = 209712 x 159 / 100 = 333442; (333442 x 100 / 100) >> 12 = 81.
    EXPECT_EQ(s.bottom, 81);
    EXPECT_EQ(s.top, 81);
}

TEST(ViewProjection, ZoomIsClampedForTheProjectionOnly) {
    struct Case {
        std::int32_t zoom, same_as;
    };
    for (const Case c : {Case{0x4000, 0x8000}, Case{20 << 16, 16 << 16}, Case{100 << 16, 16 << 16}}) {
        View a, b;
        a.zoom = c.zoom;
        b.zoom = c.same_as;
        update_view_projection(a);
        update_view_projection(b);
        EXPECT_EQ(a.zoom, c.zoom) << "the stored zoom stays";
        EXPECT_EQ(a.x_scale, b.x_scale);
        EXPECT_EQ(a.y_scale, b.y_scale);
        EXPECT_EQ(slope_of(a.left_plane), slope_of(b.left_plane));
        EXPECT_EQ(slope_of(a.top_plane), slope_of(b.top_plane));
    }
    View v;
    v.zoom = 100 << 16;
    update_view_projection(v);
    EXPECT_EQ(slopes(v).left, 256);
    EXPECT_EQ(slopes(v).right, 256);
}

TEST(ViewProjection, NarrowWindowAtHalfZoomHasSlopeOneHalf) {
    View v;
    v.left = 10;
    v.right = 12;  // hw = 1
    v.zoom = 0x8000;
    update_view_projection(v);
    EXPECT_EQ(v.half_width, 1);
    EXPECT_EQ(slopes(v).left, 8);
    EXPECT_EQ(slopes(v).right, 8);
    EXPECT_EQ(v.x_shift, 2) << "a small scale keeps all its bits";
    EXPECT_EQ(v.x_mul, 0x8000);
}

TEST(ViewProjection, SlopesAreClampedTo799AndAZeroDivisorIsTheSteepest) {
    View v;
    v.top = 100;
    v.bottom = 102;  // hh = 1: v = zoom_aspect x hw, far beyond 799 sixteenths
    update_view_projection(v);
    EXPECT_EQ(slopes(v).bottom, 799);
    View w;
    w.x_offset = -159;  // hw + offset = 0
    update_view_projection(w);
    EXPECT_EQ(slopes(w).left, 799);
    EXPECT_EQ(w.centre_x, 0);
}

TEST(ViewProjection, OffsetsShiftTheCentreAndMirroringSwapsTheirSides) {
    View plain;
    plain.x_offset = 10;
    update_view_projection(plain);
    EXPECT_EQ(plain.centre_x, 169);
    // 4.0 x 159 / (159 + 10) >> 12 = 60 on the left, / (159 - 10) = 68 on the right.
    EXPECT_EQ(slopes(plain).left, 60);
    EXPECT_EQ(slopes(plain).right, 68);

    View mirrored = plain;
    mirrored.mirror = MIRROR_X;
    update_view_projection(mirrored);
    EXPECT_EQ(mirrored.centre_x, 169) << "the centre uses the unnegated offset";
    EXPECT_EQ(slopes(mirrored).left, 68);
    EXPECT_EQ(slopes(mirrored).right, 60);

    View vertical;
    vertical.y_offset = 0x10000 + 20;  // only the low 16 bits count
    vertical.mirror = MIRROR_Y;
    update_view_projection(vertical);
    EXPECT_EQ(vertical.centre_y, 120);
    // v = 333442: bottom (v x 100) / (100 - 20) >> 12 = 101, top / (100 + 20) = 67.
    EXPECT_EQ(slopes(vertical).bottom, 101);
    EXPECT_EQ(slopes(vertical).top, 67);
}

TEST(ViewMatrix, ZeroAnglesGiveTheIdentityAndTheEyeAtThePosition) {
    View v;
    v.x = 12;
    v.y = -34;
    v.z = 56;
    update_view_matrix(v);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(v.rotation[r][c], r == c ? FRACT29_ONE : 0);
    EXPECT_EQ(v.eye_x, 12);
    EXPECT_EQ(v.eye_y, -34);
    EXPECT_EQ(v.eye_z, 56);
}

TEST(ViewMatrix, RotationIsTheTransposeOfTheCameraMatrix) {
    View v;
    v.pan = 90 * ANGLE_DEGREE;
    update_view_matrix(v);
    // Panned a quarter turn, the camera looks along world +x: a point east of the
    // camera is straight ahead (camera z), and world +z is to the camera's left.
    EXPECT_EQ(v.rotation[2][0], FRACT29_ONE);
    EXPECT_EQ(v.rotation[0][2], -FRACT29_ONE);

    View u;
    u.tilt = 30 * ANGLE_DEGREE;
    u.pan = 40 * ANGLE_DEGREE;
    u.roll = 50 * ANGLE_DEGREE;
    u.x = 100;
    u.y = 200;
    u.z = 300;
    update_view_matrix(u);
    Matrix camera;
    std_matrix(camera, u.tilt, u.pan, u.roll, u.x, u.y, u.z);
    Matrix back;
    get_view_matrix(u, back);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(back[r][c], camera[r][c]) << r << "," << c;
}

TEST(ViewMatrix, SetViewMatrixKeepsPositionAndAngles) {
    View v;
    Matrix camera;
    std_matrix(camera, 0, 90 * ANGLE_DEGREE, 0, 7, 8, 9);
    set_view_matrix(v, camera);
    EXPECT_EQ(v.eye_x, 7);
    EXPECT_EQ(v.eye_z, 9);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.z, -8000);
    EXPECT_EQ(v.pan, 0);
    EXPECT_EQ(v.rotation[2][0], camera[0][2]);
}

}  // namespace
}  // namespace kelvara
