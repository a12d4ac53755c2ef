/*
 * Hangs a hand figure or a single pointer object under the body segment, moves it from device
 * readings, and lets hand gestures or mouse-style buttons choose, carry and turn world objects. A
 * loader must succeed first: without a cursor segment the steps change nothing in the world. Each
 * glove_step reads the device, moves the cursor, maps the gesture or buttons to a code and passes
 * it to gesture_step, a state machine that gets its touching point from cursor_point. The cursor
 * segments and the gesture in progress live in one module-wide g_gestures, and the chosen object
 * outlasts the gesture that chose it.
 */
#include "ui/gestures.h"

#include <array>

#include "app/shell_state.h"
#include "devices/glove.h"
#include "devices/head_tracker.h"
#include "files/figure.h"
#include "files/plg.h"
#include "files/statements.h"
#include "math/matrix.h"
#include "platform/data_lookup.h"
#include "platform/dos_file.h"
#include "ui/menus.h"
#include "ui/selection.h"
#include "world/split.h"

namespace kelvara {

namespace {

// Angles are degrees in 16.16 fixed point, so 90 degrees is 5898240.
constexpr Angle DEGREE = 65536;
constexpr Angle WRIST_DOWN = 55 * DEGREE;  // the hand's natural tilt when the glove is not driven directly
constexpr Coord CURSOR_Z_OFFSET = 1000;    // the cursor hangs this far in front of the body
constexpr Coord FINGERTIP_REACH = 20;      // the touching point lies this far beyond the index tip
constexpr int FINGERTIP_SLOT = 4;
constexpr int HAND_SLOTS = 11;             // slots 0..10 hold the hand's own parts
constexpr std::uint16_t DRIVEN_DIRECTLY = 0x20;  // device code: the cursor follows the device's angles

// Flex changes are left out: they bend the hand's fingers but do not move a pointer cursor.
constexpr std::uint16_t CURSOR_MOTION = POINTER_POSITION_CHANGED | POINTER_ROTATION_CHANGED;

// A null wrist means that no hand is loaded. The figure reader fills the slots by segment number,
// and a slot stays null when the figure has no such segment.
struct HandCursor {
    std::array<Segment*, GESTURE_SLOTS> slots{};
    Segment* wrist = nullptr;
    Segment* figure_root = nullptr;
};

// chosen and chosen_segment stay set in the idle state, so a later carry or turn acts on the
// object chosen before. old_parent matters during a carry or turn; centre, grab and start_inverse
// belong to a turn and are set anew by begin_turn.
struct GestureState {
    std::int16_t state = GESTURE_IDLE;
    WorldObject* chosen = nullptr;
    Segment* chosen_segment = nullptr;
    Segment* old_parent = nullptr;
    Coord centre[3] = {0, 0, 0};
    Coord grab[3] = {0, 0, 0};
    Matrix start_inverse{};
};

struct GesturesModule {
    HandCursor hand;
    Segment* pointer_cursor = nullptr;  // the pointer cursor's segment
    GestureState gesture;
};
GesturesModule g_gestures;

bool drives_directly(const PointerDevice* device) {
    return device && device->info && (device->info->device_code & DRIVEN_DIRECTLY);
}

// The message stays until a key; the frame after it must cover the box.
void complain(const char* message) {
    show_message(message);
    read_key();
    shell().redraw_needed = 1;
}

void make_unselectable(WorldObject* object) {
    if (object) set_object_flags(object, get_object_flags(object) | OBJ_NONSELECTABLE);
}

// Siblings are walked in the loop and children by recursion, so the stack grows with the depth of
// the tree, not its width. The siblings after the starting segment are marked too.
void make_tree_unselectable(Segment* segment) {
    for (; segment; segment = segment_next_sibling(segment)) {
        make_unselectable(segment_object(segment));
        make_tree_unselectable(segment_first_child(segment));
    }
}

// Covers the whole world, not just the chosen object, so highlights set by other means go as well.
void unselect_world() {
    for_each_world_object([](WorldObject* object) {
        set_object_flags(object, get_object_flags(object) & static_cast<std::uint16_t>(~OBJ_HIGHLIGHTED));
        unhighlight_object(object);
    });
}

void unhighlight_chosen() {
    if (g_gestures.gesture.chosen) unhighlight_object(g_gestures.gesture.chosen);
}

// Ends a carry or a turn: the object goes back under the parent it had, where
// the hand left it (attaching keeps the world placement).
void put_back() {
    GestureState& g = g_gestures.gesture;
    if (!g.chosen_segment) return;
    detach_segment(g.chosen_segment);
    // An object that had no parent stays detached, at the place where the gesture left it.
    if (g.old_parent) attach_segment(g.chosen_segment, g.old_parent);
}

// Turning works through the rig's pivot: it is placed at the object's centre, the object is
// attached to it, and from then on only the pivot is rotated. Without a chosen object, its segment
// or a pivot, the state stays idle.
void begin_turn(Coord px, Coord py, Coord pz) {
    GestureState& g = g_gestures.gesture;
    Segment* pivot = rig_pivot();
    if (!g.chosen || !g.chosen_segment || !pivot) return;
    g.old_parent = segment_parent(g.chosen_segment);
    // The world matrix read below must be current, as the object may have moved since the last
    // update.
    update_segment(g.chosen_segment);
    // An object with a parent turns about its segment's origin, the translation row of its world
    // matrix. A free object turns about the centre of its bounding sphere.
    if (g.old_parent) {
        const Matrix& w = *segment_world_matrix(g.chosen_segment);
        g.centre[0] = w[3][0];
        g.centre[1] = w[3][1];
        g.centre[2] = w[3][2];
    } else {
        get_object_sphere(g.chosen, &g.centre[0], &g.centre[1], &g.centre[2]);
    }
    // The pivot still holds the rotation of the previous turn. It is cleared, moved and updated
    // before the attach, so that the object joins a pivot standing unrotated at the centre.
    rotate_segment_to(pivot, 0, 0, 0, ROT_STANDARD);
    set_segment_position(pivot, g.centre[0], g.centre[1], g.centre[2]);
    update_segment(pivot);
    attach_segment(g.chosen_segment, pivot);
    g.grab[0] = px - g.centre[0];
    g.grab[1] = py - g.centre[1];
    g.grab[2] = pz - g.centre[2];
    Matrix aim;
    matrix_pointing_at(aim, g.grab[0], g.grab[1], g.grab[2]);
    // Keeping the inverse of the starting direction makes the turn relative: while the hand is
    // still at the grab point, the aim multiplied by this inverse is the identity and the object
    // does not jump.
    matrix_inverse(aim, g.start_inverse);
    g.state = GESTURE_TURNING;
    shell().redraw_needed = 1;
}

void keep_turning(Coord px, Coord py, Coord pz, std::uint16_t last_flags) {
    GestureState& g = g_gestures.gesture;
    Segment* pivot = rig_pivot();
    // A reading that changed only rotation, flex or buttons leaves the object as it is, because
    // just the direction from the centre to the hand counts.
    if (!g.chosen || !pivot || !(last_flags & POINTER_POSITION_CHANGED)) return;
    Matrix m;
    matrix_pointing_at(m, px - g.centre[0], py - g.centre[1], pz - g.centre[2]);
    matrix_multiply(m, g.start_inverse, m);
    // Row 3 is the translation; setting it to the centre keeps the pivot in place, so the object
    // turns without drifting.
    m[3][0] = g.centre[0];
    m[3][1] = g.centre[1];
    m[3][2] = g.centre[2];
    set_segment_matrix(pivot, m);
    update_segment(pivot);
    shell().redraw_needed = 1;
}

void choose_at(Coord px, Coord py, Coord pz) {
    GestureState& g = g_gestures.gesture;
    ObjectList* list = area_list_at(split_root(), px, py, pz);
    // Outside every area the earlier choice and its highlight are kept, unlike at an empty point
    // inside one, which clears them.
    if (!list) return;
    WorldObject* object = find_object_at_point(list, px, py, pz);
    if (!object) {
        unhighlight_chosen();
        g.chosen = nullptr;
        g.chosen_segment = nullptr;
    } else {
        if (object != g.chosen) unhighlight_chosen();
        highlight_object(object);
        g.chosen = object;
        // This may be null for an object without a segment; carry and turn then refuse it.
        g.chosen_segment = get_object_segment(object);
    }
    shell().redraw_needed = 1;
}

// v x k as an Angle or Coord: 32-bit two's-complement wrap-around of the exact
// product, so an extreme reading turns the hand oddly instead of overflowing.
std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

void set_rotation(Segment* segment, Angle rx, Angle ry, Angle rz, RotationOrder order = ROT_STANDARD) {
    if (segment) rotate_segment_to(segment, rx, ry, rz, order);
}

}  // namespace

// ---- Loading -----------------------------------------------------------------------------

int load_glove_cursor(Segment* body, PointerDevice* device, const char* file_name) {
    // The file is opened before the hand is touched, so a file that does not open leaves the
    // current cursor in use.
    std::unique_ptr<DataFile> file = DataFile::open(find_data_file(file_name ? file_name : ""));
    if (!file) {
        complain("Could not open glove file");
        return CURSOR_NOT_OPENED;
    }
    HandCursor& hand = g_gestures.hand;
    hand = HandCursor{};
    set_figure_object_list(shell().world_objects);
    // The reader writes straight into hand.slots, so they are cleared before this call and the
    // table size goes with the pointer.
    set_figure_segment_table(hand.slots.data(), GESTURE_SLOTS);
    Segment* wrist = new_segment(body);
    // The tilt is set once, here. For such devices update_glove_cursor rotates the figure root and
    // never the wrist, so the tilt lasts.
    if (wrist && !drives_directly(device)) rotate_segment_to(wrist, WRIST_DOWN, 0, 0, ROT_STANDARD);
    Segment* root = wrist ? read_figure(*file, wrist) : nullptr;
    // The table is the hand's: a later figure's segment numbers must not
    // replace the fingers.
    set_figure_segment_table(nullptr, 0);
    // Deleting the wrist also removes whatever was read below it. The slots may already point at
    // those segments, so the hand is emptied as well.
    if (!root) {
        if (wrist) delete_segment_tree(wrist, nullptr);
        hand = HandCursor{};
        complain("Bad glove figure file!");
        return CURSOR_BAD_FILE;
    }
    hand.wrist = wrist;
    hand.figure_root = root;
    for (int i = 0; i < HAND_SLOTS; ++i) make_unselectable(segment_object(hand.slots[i]));
    make_tree_unselectable(root);
    update_segment(wrist);
    return CURSOR_LOADED;
}

int load_pointer_cursor(Segment* body, PointerDevice*, const char* file_name) {
    std::unique_ptr<DataFile> file = DataFile::open(find_data_file(file_name ? file_name : ""));
    if (!file) {
        complain("Could not open glove file");
        return CURSOR_NOT_OPENED;
    }
    Segment* segment = new_segment(body);
    // A failed segment skips the read, so both failures end in the same clean-up and message.
    WorldObject* object = segment ? load_plg_object(*file) : nullptr;
    if (!object) {
        if (segment) delete_segment_tree(segment, nullptr);
        complain("Bad pointer object file!");
        return CURSOR_BAD_FILE;
    }
    // The link is made in both directions: choose_at and the gestures go from object to segment,
    // while updates go from segment to object.
    attach_object(segment, object);
    set_object_segment(object, segment);
    make_unselectable(object);
    file_object_in_area(split_root(), object);
    update_segment(segment);
    // Set only after everything succeeded; a failed load leaves the earlier pointer cursor
    // registered.
    g_gestures.pointer_cursor = segment;
    return CURSOR_LOADED;
}

void load_startup_cursor() {
    ShellState& sh = shell();
    if (!sh.glove_device) return;
    const char* file = device_settings().cursor_file.c_str();
    // The same flag selects the cursor in glove_step and cursor_point, so it must agree with what
    // is loaded here. The result is not needed, as the loaders report failures themselves.
    if (sh.glove_is_pointer) load_pointer_cursor(rig_body(), sh.glove_device, file);
    else load_glove_cursor(rig_body(), sh.glove_device, file);
}

// ---- Cursor updates ----------------------------------------------------------------------

int update_glove_cursor(PointerDevice* device, PointerReading* reading) {
    // The device is read even when no hand is loaded, since glove_step takes the gesture from this
    // reading whatever is returned.
    const int flags = pointer_read(device, reading);
    HandCursor& hand = g_gestures.hand;
    if (!hand.wrist) return 0;
    if (!(flags & (CURSOR_MOTION | POINTER_FLEX_CHANGED))) return 0;
    set_segment_position(hand.wrist, reading->x, reading->y, wrap32(std::int64_t{reading->z} + CURSOR_Z_OFFSET));
    // A directly driven hand takes the device's angles at the wrist. Otherwise the figure root
    // leans with the position, and only ry comes from the device: x = 100 gives -400000, about
    // -6.1 degrees about z, and y = 100 gives about -3.1 degrees about x.
    if (drives_directly(device))
        rotate_segment_to(hand.wrist, reading->rx, reading->ry, reading->rz, ROT_STANDARD);
    else
        rotate_segment_to(hand.figure_root, wrap32(std::int64_t{reading->y} * -2000), reading->ry,
                          wrap32(std::int64_t{reading->x} * -4000), ROT_STANDARD);
    std::int32_t f[10];
    for (int k = 0; k < 10; ++k) f[k] = reading->flex[k];  // -32768..32767: the products fit
    // One flex unit adds 18061 / 65536, about 0.28 degrees: a reading of 100 turns this slot to
    // about 57.6 degrees.
    set_rotation(hand.slots[1], 0, 30 * DEGREE + f[0] * 18061, 0);
    set_rotation(hand.slots[2], -20 * DEGREE, 90 * DEGREE, -5 * DEGREE + f[1] * 38700, ROT_XZY);
    // Slot n follows flex value n - 1, so the index fingertip in slot 4 bends with f[3]. At 38700
    // per unit, a reading of 100 gives about 59 degrees.
    for (int slot = 3; slot <= 10; ++slot) set_rotation(hand.slots[slot], f[slot - 1] * 38700, 0, 0);
    shell().redraw_needed = 1;
    return 1;
}

int update_pointer_cursor(PointerDevice* device, PointerReading* reading) {
    const int flags = pointer_read(device, reading);
    Segment* segment = g_gestures.pointer_cursor;
    if (!segment || !(flags & CURSOR_MOTION)) return 0;
    set_segment_position(segment, reading->x, reading->y, wrap32(std::int64_t{reading->z} + CURSOR_Z_OFFSET));
    rotate_segment_to(segment, reading->rx, reading->ry, reading->rz, ROT_STANDARD);
    shell().redraw_needed = 1;
    return 1;
}

// Returns the segment that carried objects are attached to, and the touching point in world
// coordinates. With no cursor loaded it returns null and leaves the outputs untouched; each output
// pointer may be null.
Segment* cursor_point(PointerDevice*, Coord* x, Coord* y, Coord* z) {
    const ShellState& sh = shell();
    Coord px = 0, py = 0, pz = 0;
    Segment* carrier = nullptr;
    if (sh.glove_is_pointer) {
        carrier = g_gestures.pointer_cursor;
        if (!carrier) return nullptr;
        // Updating from the root takes in movement of the body above the cursor, not just the
        // cursor's own.
        update_segment(root_segment(carrier));
        get_segment_world_position(carrier, &px, &py, &pz);
    } else {
        HandCursor& hand = g_gestures.hand;
        carrier = hand.wrist;
        if (!carrier) return nullptr;
        // The hand as the last cursor update left it, not as the last frame drew it.
        update_segment(root_segment(carrier));
        // A figure without an index fingertip touches with its wrist.
        const Segment* tip = hand.slots[FINGERTIP_SLOT] ? hand.slots[FINGERTIP_SLOT] : carrier;
        // The point starts in the fingertip's own space and is taken to the world by its matrix:
        // an unrotated tip at (100, 50, 300) touches at (100, 50, 320).
        px = 0, py = 0, pz = FINGERTIP_REACH;
        matrix_point(*segment_world_matrix(tip), px, py, pz);
    }
    if (x) *x = px;
    if (y) *y = py;
    if (z) *z = pz;
    return carrier;
}

// ---- Gestures ----------------------------------------------------------------------------

void gesture_step(PointerDevice* device, int code) {
    Coord px = 0, py = 0, pz = 0;
    Segment* carrier = cursor_point(device, &px, &py, &pz);
    if (!device || !carrier) return;
    // Only the flags of the reading already taken are wanted; keep_turning uses them to skip steps
    // in which the position did not change.
    const std::uint16_t last_flags = static_cast<std::uint16_t>(pointer_last_reading(device, nullptr));
    GestureState& g = g_gestures.gesture;
    ShellState& sh = shell();
    // Each state either handles the code or leaves for another state that
    // handles the same code; every path ends in a state that keeps the code.
    for (;;) {
        switch (g.state) {
        case GESTURE_IDLE:
            if (code == GESTURE_CODE_CARRY) {
                if (g.chosen && g.chosen_segment) {
                    g.old_parent = segment_parent(g.chosen_segment);
                    // old_parent is recorded before the detach, because put_back needs it to
                    // return the object.
                    if (g.old_parent) detach_segment(g.chosen_segment);
                    attach_segment(g.chosen_segment, carrier);
                    g.state = GESTURE_CARRYING;
                    sh.redraw_needed = 1;
                }
            } else if (code == GESTURE_CODE_TURN) {
                begin_turn(px, py, pz);
            } else if (code == GESTURE_CODE_CHOOSE) {
                g.state = GESTURE_CHOOSING;
                unselect_world();
                g.chosen = nullptr;
                g.chosen_segment = nullptr;
                sh.redraw_needed = 1;
                // Going round again lets the same step already choose at the current point.
                continue;
            }
            return;
        case GESTURE_CARRYING:
            // Nothing to do: the object hangs under the carrier and moves with it at each cursor
            // update.
            if (code == GESTURE_CODE_CARRY) return;
            // The object is returned before the new code is handled. Going from carry to turn, for
            // example, puts it back, passes through idle and begins the turn in one step, so the
            // turn records the true parent and not the hand.
            put_back();
            sh.redraw_needed = 1;
            g.state = GESTURE_IDLE;
            continue;
        case GESTURE_TURNING:
            if (code == GESTURE_CODE_TURN) {
                keep_turning(px, py, pz, last_flags);
                return;
            }
            g.state = GESTURE_IDLE;
            sh.redraw_needed = 1;
            put_back();
            continue;
        case GESTURE_CHOOSING:
            if (code == GESTURE_CODE_CHOOSE) {
                choose_at(px, py, pz);
                return;
            }
            // The choice is kept on leaving, which is what lets a following carry or turn find its
            // object.
            g.state = GESTURE_IDLE;
            continue;
        default:
            g.state = GESTURE_IDLE;
            continue;
        }
    }
}

// Every other gesture gives the empty code, which ends a carry or turn and puts the object back.
int hand_gesture_code(int gesture) {
    switch (gesture) {
    case GESTURE_PINCH: return GESTURE_CODE_TURN;
    case GESTURE_FIST: return GESTURE_CODE_CARRY;
    case GESTURE_POINT: return GESTURE_CODE_CHOOSE;
    default: return GESTURE_CODE_NONE;
    }
}

// The whole button mask is compared, so 3 means both buttons together and not two separate codes.
// Adding button 1 during a carry therefore switches from carrying to turning.
int pointer_buttons_code(unsigned buttons) {
    switch (buttons) {
    case 1: return GESTURE_CODE_CHOOSE;
    case 2: return GESTURE_CODE_CARRY;
    case 3: return GESTURE_CODE_TURN;
    default: return GESTURE_CODE_NONE;
    }
}

void glove_step() {
    ShellState& sh = shell();
    PointerDevice* glove = sh.glove_device;
    PointerReading reading;
    // The gesture and buttons are used even when the update reports no motion, so they must have a
    // defined value beforehand.
    clear_reading(&reading);
    int code;
    if (!sh.glove_is_pointer) {
        update_glove_cursor(glove, &reading);
        code = hand_gesture_code(reading.gesture);
    } else {
        update_pointer_cursor(glove, &reading);
        code = pointer_buttons_code(reading.buttons);
    }
    gesture_step(glove, code);
}

// ---- Read-outs ---------------------------------------------------------------------------

std::int16_t gesture_state() { return g_gestures.gesture.state; }
WorldObject* chosen_object() { return g_gestures.gesture.chosen; }

// Only the pointers are dropped; nothing is detached or put back. Any object other than the chosen
// one changes nothing.
void forget_gesture_object(const WorldObject* object) {
    GestureState& g = g_gestures.gesture;
    if (!object || g.chosen != object) return;
    // What the hand did with it goes too.
    g.chosen = nullptr;
    g.chosen_segment = nullptr;
    g.old_parent = nullptr;
    g.state = GESTURE_IDLE;
}
// Walks upwards from the former parent, so the parent links must still be intact: call it before
// the tree is deleted. The gesture itself goes on.
void forget_gesture_segments(const Segment* root) {
    GestureState& g = g_gestures.gesture;
    if (!root || !g.old_parent) return;
    // The carried object's former parent lies in the tree about to go: the
    // object stays where the hand leaves it, under no parent.
    for (const Segment* s = g.old_parent; s; s = segment_parent(s)) {
        if (s == root) {
            g.old_parent = nullptr;
            return;
        }
    }
}

Segment* glove_cursor_wrist() { return g_gestures.hand.wrist; }
// Null for a number outside the table as well as for a slot the figure did not fill.
Segment* glove_cursor_slot(int n) {
    return n >= 0 && n < GESTURE_SLOTS ? g_gestures.hand.slots[static_cast<std::size_t>(n)] : nullptr;
}
Segment* pointer_cursor_segment() { return g_gestures.pointer_cursor; }

// Forgets the cursors and the gesture without deleting or moving any segment.
void reset_gestures() { g_gestures = GesturesModule{}; }

}  // namespace kelvara
