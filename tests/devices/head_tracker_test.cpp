// The viewer rig and the head tracker: the rig's eye above and in front of the
// head, the tracker's readings turning the head through the mount, and the
// frames that redraw takes from the rig or from current_view.
#include "devices/head_tracker.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/shell_state.h"
#include "drawn_world.h"
#include "app/startup.h"
#include "devices/memory_video.h"
#include "devices/timer.h"
#include "devices/video_driver.h"
#include "files/plg.h"
#include "golden.h"
#include "math/matrix.h"
#include "platform/dos_file.h"
#include "render/colour.h"
#include "render/compose.h"
#include "render/pipeline.h"
#include "render/view.h"
#include "reset_all.h"
#include "table_pointer.h"
#include "world/object_list.h"
#include "world/split.h"

namespace kelvara {
namespace {

using testing_support::open_table_pointer;
using testing_support::table_pointer;

constexpr Angle DEG = 65536;

class HeadTrackerTest : public ::testing::Test {
protected:
    void SetUp() override { reset_all_modules(); }
    void TearDown() override { reset_all_modules(); }

    static PointerDevice* open_tracker(std::int32_t x, std::int32_t y, std::int32_t z, Angle rx, Angle ry,
                                       Angle rz) {
        // open_head_tracker opens by name; the table driver is reached through
        // its entry, so the steps after opening are taken the same way here.
        PointerDevice* device = open_table_pointer(POINTER_USE_HEAD_TRACKER, testing_support::glove_like_info());
        return device ? adopt_head_tracker(device, x, y, z, rx, ry, rz) : nullptr;
    }
    static void move_tracker(std::int32_t x, std::int32_t y, std::int32_t z, Angle rx, Angle ry, Angle rz) {
        PointerReading& raw = table_pointer().raw;
        raw.x = x, raw.y = y, raw.z = z, raw.rx = rx, raw.ry = ry, raw.rz = rz;
    }
    static void expect_same(const Matrix& a, const Matrix& b) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(a[r][c], b[r][c]) << "row " << r << " column " << c;
    }
};

TEST_F(HeadTrackerTest, RigPutsTheEyeAboveAndInFrontOfTheHead) {
    create_viewer_rig();
    ASSERT_NE(rig_body(), nullptr);
    EXPECT_EQ(segment_parent(rig_head()), rig_body());
    EXPECT_EQ(segment_parent(rig_eye()), rig_head());
    EXPECT_EQ(segment_parent(rig_pivot()), nullptr);
    Matrix camera, eye;
    std_matrix(camera, 0, 90 * DEG, 0, 1000, 2000, 3000);  // turned to look along +x
    pose_rig_body(camera, eye);
    // (0, 100, 100) in the camera's own frame: up is up, in front is +x.
    EXPECT_EQ(eye[3][0], 1100);
    EXPECT_EQ(eye[3][1], 2100);
    EXPECT_EQ(eye[3][2], 3000);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(eye[r][c], camera[r][c]);
}

TEST_F(HeadTrackerTest, ZeroMountMakesTheHeadFollowTheTrackerExactly) {
    create_viewer_rig();
    PointerDevice* tracker = open_tracker(0, 0, 0, 0, 0, 0);
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(shell().head_device, tracker);
    struct Pose {
        std::int32_t x, y, z;
        Angle rx, ry, rz;
    };
    for (const Pose& p : std::vector<Pose>{{10, -20, 30, 5 * DEG, -40 * DEG, 12 * DEG},
                                           {-7, 3, 0, 0, 179 * DEG, -3 * DEG},
                                           {0, 0, 500, -89 * DEG, 0, 45 * DEG}}) {
        move_tracker(p.x, p.y, p.z, p.rx, p.ry, p.rz);
        shell().redraw_needed = 0;
        update_head_tracker();
        Matrix expected;
        make_matrix(expected, p.rx, p.ry, p.rz, p.x, p.y, p.z, ROT_STANDARD);
        expect_same(rig_head()->local, expected);
        EXPECT_EQ(shell().redraw_needed, 1);
    }
}

TEST_F(HeadTrackerTest, MountIsAppliedBeforeTheTrackersPose) {
    create_viewer_rig();
    ASSERT_NE(open_tracker(5, 6, 7, 0, 90 * DEG, 0), nullptr);
    move_tracker(100, 0, 0, 0, 0, 0);
    update_head_tracker();
    // pose after mount: the mount turns (0,0,1) to +x and shifts by (5,6,7); the
    // pose then shifts by 100 along x.
    Coord x = 0, y = 0, z = 1000;
    matrix_point(rig_head()->local, x, y, z);
    EXPECT_EQ(x, 1105);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(z, 7);
}

TEST_F(HeadTrackerTest, AReadingThatChangesOnlyButtonsLeavesTheHeadAlone) {
    create_viewer_rig();
    ASSERT_NE(open_tracker(0, 0, 0, 0, 0, 0), nullptr);
    move_tracker(10, 20, 30, DEG, 2 * DEG, 3 * DEG);
    update_head_tracker();
    const Matrix before = rig_head()->local;
    // Buttons, keys and gesture each change on their own: none moves the head.
    table_pointer().raw.buttons = 1;
    table_pointer().raw.keys = 5;
    table_pointer().raw.gesture = 6;
    shell().redraw_needed = 0;
    update_head_tracker();
    expect_same(rig_head()->local, before);
    EXPECT_EQ(shell().redraw_needed, 0);
    // No new data at all: nothing either.
    table_pointer().new_data = false;
    update_head_tracker();
    expect_same(rig_head()->local, before);
    EXPECT_EQ(shell().redraw_needed, 0);
}

TEST_F(HeadTrackerTest, OpeningSettlesTheTrackerAndClosesItAtExit) {
    set_exit_routine_hook(register_exit_routine);
    create_viewer_rig();
    PointerDevice* device = open_table_pointer(POINTER_USE_HEAD_TRACKER, testing_support::glove_like_info());
    ASSERT_NE(device, nullptr);
    move_tracker(0, 0, 0, 0, 30 * DEG, 0);  // where the tracker already is when it opens
    adopt_head_tracker(device, 0, 0, 0, 0, 0, 0);
    // The two settling reads take the tracker's pose as the reference: the head
    // keeps its rest pose until the tracker moves.
    Matrix rest;
    identity_matrix(rest);
    expect_same(rig_head()->local, rest);
    move_tracker(0, 0, 0, 0, 31 * DEG, 0);
    update_head_tracker();
    Matrix turned;
    std_matrix(turned, 0, 31 * DEG, 0, 0, 0, 0);
    expect_same(rig_head()->local, turned);
    EXPECT_EQ(table_pointer().quits, 0);
    run_exit_routines();
    EXPECT_EQ(table_pointer().quits, 1);
}

TEST_F(HeadTrackerTest, ATrackerThatDoesNotOpenLeavesNoHeadDevice) {
    create_viewer_rig();
    EXPECT_EQ(open_head_tracker("no-such-tracker.so", 0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(shell().head_device, nullptr);
    update_head_tracker();  // nothing to read
    EXPECT_NE(rig_eye(), nullptr);
}

// ---- Frames from the rig ---------------------------------------------------------------------

class RigFrameTest : public HeadTrackerTest {
protected:
    void SetUp() override {
        HeadTrackerTest::SetUp();
        ASSERT_TRUE(load_video_driver("vd256.gdv"));
        video_driver()->enter_graphics(0x14);
        shell().max_colour = 255;
        set_default_colours();
        start_drawn_world();
        // A wide box ahead of the camera, so that any shift of the eye shows.
        auto file = DataFile::from_bytes(
            "box 8 6\n-300 -200 -100\n300 -200 -100\n300 200 -100\n-300 200 -100\n"
            "-300 -200 100\n300 -200 100\n300 200 100\n-300 200 100\n"
            "0x1F90 4 0 1 2 3\n0x1FD0 4 4 7 6 5\n0x1F90 4 0 4 5 1\n0x1FD0 4 1 5 6 2\n"
            "0x1F90 4 2 6 7 3\n0x1FD0 4 3 7 4 0\n");
        WorldObject* box = load_plg_object(*file);
        ASSERT_NE(box, nullptr);
        Segment* s = box_segment_ = new_segment(nullptr);
        attach_object(s, box);
        set_object_segment(box, s);
        set_segment_position(s, 50, 0, 0);
        update_segment(s);
        create_viewer_rig();
        main_view.z = -1500;
        // The position text shows the keyboard camera whatever the eye: off, so
        // that pictures from different cameras can match.
        compose_state().show_position = 0;
        compose_state().show_frame_rate = 0;
    }
    void TearDown() override {
        delete_segment_tree(box_segment_, nullptr);
        free_renderer();
        HeadTrackerTest::TearDown();
    }
    Segment* box_segment_ = nullptr;
    static std::vector<uint8_t> frame() {
        redraw();
        VideoDriver& d = *video_driver();
        return page_indices(d, d.show_page_index(), 0);
    }
};

TEST_F(RigFrameTest, WithoutGloveOrTrackerTheFrameIsCurrentViewsOwn) {
    const std::vector<uint8_t> plain = frame();
    // Moving the rig's body by hand changes nothing: the rig is not used.
    Matrix far;
    std_matrix(far, 0, 0, 0, 5000, 0, 0);
    Matrix eye;
    pose_rig_body(far, eye);
    EXPECT_EQ(frame(), plain);
    EXPECT_EQ(main_view.eye_z, -1500);
}

TEST_F(RigFrameTest, WithAGloveTheFrameIsTakenFromTheEyeAboveAndInFrontOfTheCamera) {
    for (Angle pan : {Angle{0}, 10 * DEG}) {
        main_view.pan = pan;
        main_view.x = main_view.y = 0;
        main_view.z = -1500;
        shell().use_glove = 0;
        const std::vector<uint8_t> from_camera = frame();
        shell().use_glove = 1;
        const std::vector<uint8_t> from_rig = frame();
        EXPECT_NE(from_rig, from_camera) << pan;
        // The same picture as a camera standing at the eye: (0, 100, 100) in
        // the camera's own frame.
        Matrix camera;
        std_matrix(camera, main_view.tilt, pan, main_view.roll, 0, 0, -1500);
        Coord x = 0, y = 100, z = 100;
        matrix_point(camera, x, y, z);
        shell().use_glove = 0;
        main_view.x = x, main_view.y = y, main_view.z = z;
        EXPECT_EQ(frame(), from_rig) << pan;
        EXPECT_EQ(main_view.pan, pan);  // current_view itself is not moved by the rig
    }
}

TEST_F(RigFrameTest, WithATrackerTheHeadTurnsThePicture) {
    ASSERT_NE(open_tracker(0, 0, 0, 0, 0, 0), nullptr);
    const std::vector<uint8_t> ahead = frame();
    move_tracker(0, 0, 0, 0, 20 * DEG, 0);
    update_head_tracker();
    const std::vector<uint8_t> turned = frame();
    EXPECT_NE(turned, ahead);
    // The head's turn is the camera's: panning the camera instead, with the eye
    // carried round the same way, gives the same picture.
    move_tracker(0, 0, 0, 0, 0, 0);
    update_head_tracker();
    main_view.pan = 20 * DEG;
    EXPECT_EQ(frame(), turned);
}

}  // namespace
}  // namespace kelvara
