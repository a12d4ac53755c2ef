// The glove in the world: the hand figure on the rig's body, the cursor
// updates and the gesture step's four states, driven through a pointer device
// of the test's own (tests/table_pointer.h) so that every reading is exact.
#include "ui/gestures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "devices/head_tracker.h"
#include "drawn_world.h"
#include "files/figure.h"
#include "files/plg.h"
#include "golden.h"
#include "app/startup.h"
#include "render/colour.h"
#include "math/matrix.h"
#include "platform/dos_file.h"
#include "render/pipeline.h"
#include "table_pointer.h"
#include "ui_fixture.h"
#include "world/object_list.h"
#include "world/split.h"

namespace kelvara::ui_testing {
namespace {

using testing_support::glove_like_info;
using testing_support::open_table_pointer;
using testing_support::table_pointer;

constexpr Angle DEG = 65536;
constexpr int PINCH = 5, FIST = 6, POINT = 8;

const std::string HAND = std::string(KELVARA_SOURCE_DIR) + "/data/hand/handsm.fig";
const std::string POINTER_CURSOR = std::string(KELVARA_SOURCE_DIR) + "/data/hand/ptrcur.plg";

struct Point {
    Coord x, y, z;
};

class GestureTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        shell().max_colour = 255;
        start_drawn_world();
        shell().world_objects = new_object_list();
        create_viewer_rig();
    }
    void TearDown() override {
        free_world();
        free_renderer();
        UiTest::TearDown();
    }

    // The test's own segment trees and the object list; the rig's trees are
    // freed by its reset, with the cursor on them.
    static void free_world() {
        std::set<Segment*> roots;
        auto note = [&](WorldObject* o) {
            if (Segment* s = get_object_segment(o)) roots.insert(root_segment(s));
        };
        for_each_object_in_tree(split_root(), note);
        for_each_in_list(shell().world_objects, [](WorldObject* o, void* c) {
            (*static_cast<decltype(note)*>(c))(o);
        }, &note);
        roots.erase(rig_body());
        roots.erase(rig_pivot());
        for (Segment* root : roots) delete_segment_tree(root, nullptr);
        delete_list(shell().world_objects);
        shell().world_objects = nullptr;
    }

    // The glove as a hand, its device code as given (0x20: its angles drive the
    // wrist directly, which keeps the fingertip's motion a plain translation).
    PointerDevice* open_hand(std::uint16_t device_code = 0x20, bool load = true) {
        PointerDevice* glove = open_table_pointer(POINTER_USE_3D, glove_like_info(device_code));
        ShellState& sh = shell();
        sh.glove_device = glove;
        sh.use_glove = sh.glove_is_hand = 1;
        if (load) {
            EXPECT_EQ(load_glove_cursor(rig_body(), glove, HAND.c_str()), CURSOR_LOADED);
        }
        // The hand is posed by the glove's first motion: out and back to the origin.
        glove_at(0, 0, 1);
        step();
        glove_at(0, 0, 0);
        step();
        return glove;
    }

    // The glove's next reading.
    static void glove_at(Coord x, Coord y, Coord z) {
        PointerReading& raw = table_pointer().raw;
        raw.x = x, raw.y = y, raw.z = z;
    }
    static void gesture(int g) { table_pointer().raw.gesture = static_cast<std::int16_t>(g); }
    // One main-loop pass of the glove.
    static void step() { glove_step(); }

    static Point fingertip() {
        Point p{};
        EXPECT_NE(cursor_point(shell().glove_device, &p.x, &p.y, &p.z), nullptr);
        return p;
    }

    // A cube of half-size `half` at p, on a segment of its own (under `parent` if given).
    static WorldObject* cube_at(Point p, Coord half = 60, Segment* parent = nullptr) {
        std::string text = "cube 8 6\n";
        for (int i = 0; i < 8; ++i)
            text += std::to_string(i & 1 ? half : -half) + " " + std::to_string(i & 2 ? half : -half) + " " +
                    std::to_string(i & 4 ? half : -half) + "\n";
        text += "0x1F90 4 0 2 3 1\n0x1F90 4 4 5 7 6\n0x1F90 4 0 1 5 4\n0x1F90 4 2 6 7 3\n0x1F90 4 0 4 6 2\n"
                "0x1F90 4 1 3 7 5\n";
        auto file = DataFile::from_bytes(text);
        WorldObject* object = load_plg_object(*file);
        EXPECT_NE(object, nullptr);
        add_to_list(shell().world_objects, object);
        Segment* s = new_segment(parent);
        attach_object(s, object);
        set_object_segment(object, s);
        Coord x = p.x, y = p.y, z = p.z;
        if (parent) {
            Matrix inverse;
            matrix_inverse(*segment_world_matrix(parent), inverse);
            matrix_point(inverse, x, y, z);
        }
        set_segment_position(s, x, y, z);
        update_segment(s);
        return object;
    }
    static Point centre_of(const WorldObject* object) {
        Point p{};
        get_segment_world_position(get_object_segment(object), &p.x, &p.y, &p.z);
        return p;
    }
    static bool highlighted(const WorldObject* object) { return get_object_flags(object) & OBJ_HIGHLIGHTED; }
};

// ---- Loading ---------------------------------------------------------------------------------

TEST_F(GestureTest, HandHangsOnTheBodyWithItsTenJointsNumberedAndNothingSelectable) {
    open_hand(0);
    Segment* wrist = glove_cursor_wrist();
    ASSERT_NE(wrist, nullptr);
    EXPECT_EQ(segment_parent(wrist), rig_body());
    for (int slot = 0; slot <= 10; ++slot) {
        ASSERT_NE(glove_cursor_slot(slot), nullptr) << slot;
        WorldObject* part = segment_object(glove_cursor_slot(slot));
        ASSERT_NE(part, nullptr) << slot;
        EXPECT_TRUE(get_object_flags(part) & OBJ_NONSELECTABLE) << slot;
    }
    EXPECT_EQ(glove_cursor_slot(11), nullptr);
    // Thumb base and tip, then the four fingers, each tip under its base.
    for (int base : {1, 3, 5, 7, 9}) EXPECT_EQ(segment_parent(glove_cursor_slot(base + 1)), glove_cursor_slot(base));
    // A glove that does not drive the cursor directly tilts the wrist down by 55 degrees.
    Matrix tilted;
    std_matrix(tilted, 55 * DEG, 0, 0, 0, 0, 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(wrist->local[r][c], tilted[r][c]);
    // A later figure's segment numbers do not reach the hand.
    auto other = DataFile::from_bytes("{ segnum = 4; pos = 1,2,3; }");
    Segment* before = glove_cursor_slot(4);
    delete_segment_tree(read_figure(*other, nullptr), nullptr);
    EXPECT_EQ(glove_cursor_slot(4), before);
}

TEST_F(GestureTest, CursorFilesThatFailShowTheirMessageAndLeaveNoCursor) {
    PointerDevice* glove = open_table_pointer(POINTER_USE_3D, glove_like_info());
    press_char(' ');
    shell().redraw_needed = 0;
    EXPECT_EQ(load_glove_cursor(rig_body(), glove, "no-such-hand.fig"), CURSOR_NOT_OPENED);
    EXPECT_EQ(shell().redraw_needed, 1);  // the next frame covers the message
    press_char(' ');
    EXPECT_EQ(load_pointer_cursor(rig_body(), glove, "no-such-pointer.plg"), CURSOR_NOT_OPENED);
    const std::string empty = (std::filesystem::temp_directory_path() / "kelvara-empty-cursor.plg").string();
    { std::ofstream(empty) << "# nothing\n"; }
    press_char(' ');
    EXPECT_EQ(load_pointer_cursor(rig_body(), glove, empty.c_str()), CURSOR_BAD_FILE);
    std::filesystem::remove(empty);
    // The figure reader fails only when it cannot make its first segment.
    fail_world_allocation_after(2);  // the wrist is made, the figure's segment is not
    press_char(' ');
    EXPECT_EQ(load_glove_cursor(rig_body(), glove, HAND.c_str()), CURSOR_BAD_FILE);
    fail_world_allocation_after(0);
    EXPECT_EQ(glove_cursor_wrist(), nullptr);
    EXPECT_EQ(pointer_cursor_segment(), nullptr);
    EXPECT_EQ(segment_first_child(rig_body()), rig_head());  // nothing left hanging on the body
    EXPECT_EQ(segment_next_sibling(rig_head()), nullptr);
}

TEST_F(GestureTest, WithoutACursorTheGloveIsReadButNothingIsTouched) {
    PointerDevice* glove = open_hand(0x20, false);
    WorldObject* cube = cube_at({0, 0, 1000}, 2000);
    glove_at(10, 20, 30);
    gesture(POINT);
    PointerReading reading;
    EXPECT_EQ(update_glove_cursor(glove, &reading), 0);
    EXPECT_EQ(reading.x, 10);  // the reading is current all the same
    Coord x = -1, y = -1, z = -1;
    EXPECT_EQ(cursor_point(glove, &x, &y, &z), nullptr);
    EXPECT_EQ(x, -1);
    gesture_step(glove, GESTURE_CODE_CHOOSE);
    gesture_step(glove, GESTURE_CODE_CARRY);
    EXPECT_EQ(gesture_state(), GESTURE_IDLE);
    EXPECT_FALSE(highlighted(cube));
}

// ---- Posing ----------------------------------------------------------------------------------

TEST_F(GestureTest, OnlyMotionOrFingersRePoseTheHand) {
    PointerDevice* glove = open_hand(0);
    PointerReading reading;
    glove_at(10, 20, 30);
    EXPECT_EQ(update_glove_cursor(glove, &reading), 1);
    Coord x, y, z;
    get_segment_world_position(glove_cursor_wrist(), &x, &y, &z);
    EXPECT_EQ(glove_cursor_wrist()->local[3][2], 1030);  // 1000 in front of the body
    EXPECT_EQ(glove_cursor_wrist()->local[3][0], 10);
    // Keys, gesture and buttons alone do not re-pose it.
    struct Change {
        const char* what;
        void (*apply)(PointerReading&);
    };
    for (const Change& c : {Change{"keys", [](PointerReading& r) { r.keys = 3; }},
                            Change{"gesture", [](PointerReading& r) { r.gesture = FIST; }},
                            Change{"buttons", [](PointerReading& r) { r.buttons = 1; }}}) {
        c.apply(table_pointer().raw);
        glove_cursor_wrist()->local[3][0] = 777;  // a re-pose would put it back at 10
        shell().redraw_needed = 0;
        EXPECT_EQ(update_glove_cursor(glove, &reading), 0) << c.what;
        EXPECT_EQ(glove_cursor_wrist()->local[3][0], 777) << c.what;
        EXPECT_EQ(shell().redraw_needed, 0) << c.what;
    }
    // Bending a finger does.
    table_pointer().raw.flex[2] = 127;
    EXPECT_EQ(update_glove_cursor(glove, &reading), 1);
    EXPECT_EQ(glove_cursor_wrist()->local[3][0], 10);
}

TEST_F(GestureTest, FingersBendWithTheirFlexValues) {
    PointerDevice* glove = open_hand(0);
    PointerReading reading;
    PointerReading& raw = table_pointer().raw;
    for (int k = 0; k < 10; ++k) raw.flex[k] = static_cast<std::int16_t>(10 * k + 7);
    glove_at(40, -30, 0);
    raw.ry = 12 * DEG;
    ASSERT_EQ(update_glove_cursor(glove, &reading), 1);
    auto expect_rotation = [](const Segment* s, Angle rx, Angle ry, Angle rz, RotationOrder order, int slot) {
        Matrix m;
        make_matrix(m, rx, ry, rz, 0, 0, 0, order);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(s->local[r][c], m[r][c]) << "slot " << slot;
    };
    expect_rotation(glove_cursor_slot(1), 0, 30 * DEG + 7 * 18061, 0, ROT_STANDARD, 1);
    expect_rotation(glove_cursor_slot(2), -20 * DEG, 90 * DEG, -5 * DEG + 17 * 38700, ROT_XZY, 2);
    for (int slot = 3; slot <= 10; ++slot)
        expect_rotation(glove_cursor_slot(slot), (10 * (slot - 1) + 7) * 38700, 0, 0, ROT_STANDARD, slot);
    // The hand pitches with its height and rolls with its sideways place.
    Segment* root = segment_parent(glove_cursor_slot(0));
    expect_rotation(root, 30 * 2000, 12 * DEG, 40 * -4000, ROT_STANDARD, -1);
}

TEST_F(GestureTest, TheFingertipPointLiesJustBeyondTheIndexTip) {
    PointerDevice* glove = open_hand(0);
    glove_at(0, 0, 0);
    Coord x, y, z;
    Segment* carrier = cursor_point(glove, &x, &y, &z);
    EXPECT_EQ(carrier, glove_cursor_wrist());
    update_segment(rig_body());
    Coord ex = 0, ey = 0, ez = 20;
    matrix_point(*segment_world_matrix(glove_cursor_slot(4)), ex, ey, ez);
    EXPECT_EQ(x, ex);
    EXPECT_EQ(y, ey);
    EXPECT_EQ(z, ez);
    // Around a metre in front of the body.
    EXPECT_GT(z, 900);
    EXPECT_LT(z, 1200);
}

// ---- Choosing --------------------------------------------------------------------------------

TEST_F(GestureTest, ChoosingMovesTheHighlightAndClearsItInEmptySpace) {
    PointerDevice* glove = open_hand();
    const Point p = fingertip();
    WorldObject* a = cube_at(p);
    WorldObject* b = cube_at({p.x + 500, p.y, p.z});
    gesture(POINT);
    step();
    EXPECT_EQ(gesture_state(), GESTURE_CHOOSING);
    EXPECT_EQ(chosen_object(), a);
    EXPECT_TRUE(highlighted(a));
    glove_at(500, 0, 0);
    step();
    EXPECT_EQ(chosen_object(), b);
    EXPECT_FALSE(highlighted(a));
    EXPECT_TRUE(highlighted(b));
    glove_at(-900, 0, 0);
    step();
    EXPECT_EQ(chosen_object(), nullptr);
    EXPECT_FALSE(highlighted(a));
    EXPECT_FALSE(highlighted(b));
    (void)glove;
}

TEST_F(GestureTest, ADeletedChosenObjectIsLetGo) {
    open_hand();
    const Point p = fingertip();
    WorldObject* a = cube_at(p);
    WorldObject* b = cube_at({p.x + 500, p.y, p.z});
    gesture(POINT);
    step();
    ASSERT_EQ(chosen_object(), a);
    forget_gesture_object(b);  // not the chosen one: nothing
    EXPECT_EQ(chosen_object(), a);
    forget_gesture_object(a);
    EXPECT_EQ(chosen_object(), nullptr);
    Segment* s = get_object_segment(a);
    attach_object(s, nullptr);
    remove_from_list(a);
    delete_object(a);
    // Pointing on at b no longer touches the deleted object.
    glove_at(500, 0, 0);
    step();
    EXPECT_EQ(chosen_object(), b);
    delete_segment_tree(s, nullptr);
}

TEST_F(GestureTest, StartingToPointUnselectsEveryObjectFirst) {
    open_hand();
    const Point p = fingertip();
    WorldObject* far = cube_at({p.x + 3000, p.y, p.z});
    highlight_object(far);  // selected by other means
    gesture(POINT);
    step();
    EXPECT_FALSE(highlighted(far));
    EXPECT_EQ(chosen_object(), nullptr);
}

TEST_F(GestureTest, TheHandsOwnPartsAreNeverChosen) {
    open_hand(0);
    ObjectList* list = nullptr;
    // The centre of every part of the hand is inside that part, yet no point
    // test finds it.
    for (int slot = 0; slot <= 10; ++slot) {
        WorldObject* part = segment_object(glove_cursor_slot(slot));
        Coord x, y, z;
        get_object_sphere(part, &x, &y, &z);
        list = area_list_at(split_root(), x, y, z);
        ASSERT_NE(list, nullptr);
        EXPECT_NE(object_point_distance(part, x, y, z), 0x7FFFFFFF) << slot;
        EXPECT_EQ(find_object_at_point(list, x, y, z), nullptr) << slot;
    }
    // Pointing with the hand curled into a fist around its own fingertip.
    for (int k = 0; k < 10; ++k) table_pointer().raw.flex[k] = 127;
    gesture(POINT);
    step();
    EXPECT_EQ(gesture_state(), GESTURE_CHOOSING);
    EXPECT_EQ(chosen_object(), nullptr);
}

// ---- Carrying --------------------------------------------------------------------------------

TEST_F(GestureTest, OpeningTheHandPutsTheObjectBackUnderItsParentWhereTheHandLeftIt) {
    open_hand();
    const Point p = fingertip();
    Segment* table = new_segment(nullptr);
    set_segment_position(table, 100, -300, 2000);
    rotate_segment_to(table, 0, 30 * DEG, 0, ROT_STANDARD);
    update_segment(table);
    WorldObject* cup = cube_at(p, 60, table);
    Segment* cup_segment = get_object_segment(cup);
    EXPECT_EQ(segment_parent(cup_segment), table);
    gesture(POINT);
    step();
    ASSERT_EQ(chosen_object(), cup);
    gesture(FIST);
    step();
    EXPECT_EQ(gesture_state(), GESTURE_CARRYING);
    EXPECT_EQ(segment_parent(cup_segment), glove_cursor_wrist());
    glove_at(120, 40, -30);
    step();
    const Point carried = centre_of(cup);
    EXPECT_NEAR(carried.x, p.x + 120, 1);
    EXPECT_NEAR(carried.y, p.y + 40, 1);
    EXPECT_NEAR(carried.z, p.z - 30, 1);
    gesture(POINTER_GESTURE_NONE);  // the hand opens
    step();
    EXPECT_EQ(gesture_state(), GESTURE_IDLE);
    EXPECT_EQ(segment_parent(cup_segment), table);
    Point left = centre_of(cup);
    EXPECT_NEAR(left.x, carried.x, 1);
    EXPECT_NEAR(left.y, carried.y, 1);
    EXPECT_NEAR(left.z, carried.z, 1);
    // It stays there when the hand moves on, and moves with its parent.
    glove_at(-400, 0, 0);
    step();
    left = centre_of(cup);
    EXPECT_NEAR(left.x, carried.x, 1);
    move_segment(table, 0, 50, 0);
    update_segment(table);
    EXPECT_NEAR(centre_of(cup).y, carried.y + 50, 1);
}

TEST_F(GestureTest, AnObjectWithoutAParentIsLeftARootWhereTheHandLeftIt) {
    open_hand();
    const Point p = fingertip();
    WorldObject* cube = cube_at(p);
    gesture(POINT);
    step();
    gesture(FIST);
    step();
    glove_at(0, 200, 0);
    step();
    gesture(POINTER_GESTURE_NONE);
    step();
    EXPECT_EQ(segment_parent(get_object_segment(cube)), nullptr);
    EXPECT_NEAR(centre_of(cube).y, p.y + 200, 1);
}

TEST_F(GestureTest, AFormerParentDeletedWhileCarryingIsNotReturnedTo) {
    open_hand();
    const Point p = fingertip();
    Segment* table = new_segment(nullptr);
    update_segment(table);
    WorldObject* cup = cube_at(p, 60, table);
    Segment* cup_segment = get_object_segment(cup);
    gesture(POINT);
    step();
    gesture(FIST);
    step();
    ASSERT_EQ(gesture_state(), GESTURE_CARRYING);
    // The table's tree goes while the cup is in the hand (the object menu's
    // figure Delete does this).
    forget_gesture_segments(table);
    delete_segment_tree(table, nullptr);
    glove_at(0, 100, 0);
    step();
    gesture(POINTER_GESTURE_NONE);
    step();
    EXPECT_EQ(gesture_state(), GESTURE_IDLE);
    EXPECT_EQ(segment_parent(cup_segment), nullptr);
    EXPECT_NEAR(centre_of(cup).y, p.y + 100, 1);
}

TEST_F(GestureTest, AFistMadeWhilePointingAtNothingDoesNothing) {
    open_hand();
    const Point p = fingertip();
    WorldObject* cube = cube_at({p.x + 3000, p.y, p.z});
    gesture(POINT);
    step();
    gesture(FIST);
    step();
    EXPECT_EQ(gesture_state(), GESTURE_IDLE);
    glove_at(3000, 0, 0);
    step();
    EXPECT_EQ(segment_parent(get_object_segment(cube)), nullptr);
    EXPECT_EQ(centre_of(cube).x, p.x + 3000);
}

// ---- Turning ---------------------------------------------------------------------------------

TEST_F(GestureTest, PinchingWithNothingChosenDoesNothing) {
    open_hand();
    const Point p = fingertip();
    WorldObject* cube = cube_at({p.x + 3000, p.y, p.z});
    const Matrix pivot_before = rig_pivot()->local;
    gesture(PINCH);
    step();
    glove_at(100, 100, 0);
    step();
    EXPECT_EQ(gesture_state(), GESTURE_IDLE);
    EXPECT_EQ(segment_first_child(rig_pivot()), nullptr);
    EXPECT_EQ(std::memcmp(&rig_pivot()->local, &pivot_before, sizeof(Matrix)), 0);
    EXPECT_EQ(segment_parent(get_object_segment(cube)), nullptr);
}

TEST_F(GestureTest, PinchAndCircleTurnsTheObjectAboutItsCentre) {
    open_hand();
    const Point p = fingertip();
    // The object's centre 300 units to the right of the fingertip.
    WorldObject* cube = cube_at({p.x + 300, p.y, p.z}, 200);
    Segment* s = get_object_segment(cube);
    glove_at(100, 0, 0);  // the fingertip now lies inside the cube
    gesture(POINT);
    step();
    ASSERT_EQ(chosen_object(), cube);
    glove_at(0, 0, 0);  // back out: the grab vector points from the centre to -x
    gesture(PINCH);
    step();
    EXPECT_EQ(gesture_state(), GESTURE_TURNING);
    EXPECT_EQ(segment_parent(s), rig_pivot());
    // A quarter circle round the centre, in the horizontal plane: from -x to -z.
    glove_at(300, 0, -300);
    step();
    update_segment(s);
    const Point c = centre_of(cube);
    EXPECT_NEAR(c.x, p.x + 300, 2);
    EXPECT_NEAR(c.y, p.y, 2);
    EXPECT_NEAR(c.z, p.z, 2);
    // The turn carries the grab direction at the start (centre to -x) onto the
    // direction now (centre to -z): the cursor keeps its bearing on the object.
    Coord gx = -300, gy = 0, gz = 0;
    matrix_rotate(*segment_world_matrix(s), gx, gy, gz);
    EXPECT_NEAR(gx, 0, 3);
    EXPECT_NEAR(gy, 0, 3);
    EXPECT_NEAR(gz, -300, 3);
    // Letting go puts it back a root, turned.
    gesture(POINTER_GESTURE_NONE);
    step();
    EXPECT_EQ(segment_parent(s), nullptr);
    EXPECT_EQ(gesture_state(), GESTURE_IDLE);
    Coord hx = -300, hy = 0, hz = 0;
    matrix_rotate(*segment_world_matrix(s), hx, hy, hz);
    EXPECT_NEAR(hz, -300, 3);
    EXPECT_NEAR(centre_of(cube).x, p.x + 300, 2);
}

TEST_F(GestureTest, PinchThenPointEndsTheTurnAndStartsChoosingInOneStep) {
    open_hand();
    const Point p = fingertip();
    Segment* shelf = new_segment(nullptr);
    update_segment(shelf);
    WorldObject* cube = cube_at(p, 60, shelf);
    gesture(POINT);
    step();
    gesture(PINCH);
    step();
    ASSERT_EQ(gesture_state(), GESTURE_TURNING);
    EXPECT_EQ(segment_parent(get_object_segment(cube)), rig_pivot());
    gesture(POINT);
    step();
    EXPECT_EQ(gesture_state(), GESTURE_CHOOSING);
    EXPECT_EQ(segment_parent(get_object_segment(cube)), shelf);
    // Choosing ran in the same step: the fingertip is in the cube again.
    EXPECT_EQ(chosen_object(), cube);
    EXPECT_TRUE(highlighted(cube));
}

// ---- Codes and the pointer cursor ------------------------------------------------------------

TEST_F(GestureTest, CodesFromGesturesAndButtons) {
    struct Case {
        int input, hand, pointer;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 3}, Case{2, 0, 1}, Case{3, 0, 2}, Case{4, 0, 0},
                          Case{5, 2, 0}, Case{6, 1, 0}, Case{7, 0, 0}, Case{8, 3, 0}, Case{11, 0, 0}}) {
        EXPECT_EQ(hand_gesture_code(c.input), c.hand) << c.input;
        EXPECT_EQ(pointer_buttons_code(static_cast<unsigned>(c.input)), c.pointer) << c.input;
    }
}

TEST_F(GestureTest, PointerCursorFollowsTheGloveAndCarriesWithButtonTwo) {
    PointerDevice* glove = open_table_pointer(POINTER_USE_3D, glove_like_info());
    ShellState& sh = shell();
    sh.glove_device = glove;
    sh.use_glove = sh.glove_is_pointer = 1;
    ASSERT_EQ(load_pointer_cursor(rig_body(), glove, POINTER_CURSOR.c_str()), CURSOR_LOADED);
    Segment* cursor = pointer_cursor_segment();
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(get_object_flags(segment_object(cursor)) & OBJ_NONSELECTABLE);
    PointerReading reading;
    table_pointer().raw.buttons = 1;  // buttons alone: not moved
    EXPECT_EQ(update_pointer_cursor(glove, &reading), 0);
    glove_at(5, 6, 7);
    table_pointer().raw.ry = 9 * DEG;
    EXPECT_EQ(update_pointer_cursor(glove, &reading), 1);
    EXPECT_EQ(cursor->local[3][2], 1007);
    Coord x, y, z;
    EXPECT_EQ(cursor_point(glove, &x, &y, &z), cursor);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(z, 1007);
    WorldObject* cube = cube_at({5, 6, 1007});
    step();  // button 1: choose
    EXPECT_EQ(chosen_object(), cube);
    table_pointer().raw.buttons = 2;  // button 2: carry
    step();
    EXPECT_EQ(segment_parent(get_object_segment(cube)), cursor);
}

}  // namespace
}  // namespace kelvara::ui_testing

namespace kelvara::ui_testing {
namespace {

// ---- The hand in the picture -----------------------------------------------------------------

TEST_F(GestureTest, TheHandIsSeenWithItsFingersBent) {
    shell().screen_width = 320;
    set_default_colours();
    open_hand(0);
    PointerReading& raw = table_pointer().raw;
    // Thumb and index straight, the other three curled: pointing.
    const std::int16_t flex[10] = {0, 0, 0, 0, 90, 127, 90, 127, 90, 127};
    for (int k = 0; k < 10; ++k) raw.flex[k] = flex[k];
    glove_at(0, 60, -600);
    step();
    redraw();
    EXPECT_TRUE(golden::page_matches("glove_hand_pointing"));
}

}  // namespace
}  // namespace kelvara::ui_testing

namespace kelvara::ui_testing {
namespace {

TEST_F(GestureTest, AChosenObjectDeletedMeanwhileIsForgotten) {
    for (int held : {POINT, FIST}) {
        open_hand();
        const Point p = fingertip();
        WorldObject* cube = cube_at(p);
        gesture(POINT);
        step();
        gesture(held);
        step();
        ASSERT_EQ(chosen_object(), cube);
        // What the object menu's Delete does.
        Segment* held_segment = get_object_segment(cube);
        forget_gesture_object(cube);
        attach_object(held_segment, nullptr);
        remove_from_list(cube);
        delete_object(cube);
        gesture(POINTER_GESTURE_NONE);
        step();
        gesture(POINT);
        step();
        EXPECT_EQ(chosen_object(), nullptr) << held;
        EXPECT_EQ(gesture_state(), GESTURE_CHOOSING) << held;
        if (!segment_parent(held_segment)) delete_segment_tree(held_segment, nullptr);  // else the rig's
        reset_gestures();
    }
}

}  // namespace
}  // namespace kelvara::ui_testing
