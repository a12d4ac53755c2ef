/*
 * Exercises the split tree that divides the world by planes: adding splits, filing objects by
 * their centre, drawing back to front, picking, walking and deletion. The fixture builds a fresh
 * initial split for each test and installs the move hook, so updating a segment also refiles the
 * object attached to it. Draw order is checked through a fake renderer, whose hooks log the lists
 * they are given into static members that must be cleared before each test. When a split lands on
 * an area, that area stops being a leaf, so tests fetch area pointers again, or reach the new
 * areas through the split returned.
 */
#include <string>
#include <vector>

#include "world/world_fixture.h"

namespace kelvara {
namespace {

// Records the lists the split tree hands to the renderer, and stands in for its pick pass:
// a list whose first object is in `covering` puts that object's first polygon under the
// pick point.
struct FakeRenderer {
    static inline std::vector<ObjectList*> drawn;
    static inline std::vector<WorldObject*> covering;
    static inline Polygon* picked = nullptr;
    // Shows that begin and end of a pick each reach the renderer once and in order; drawing adds
    // nothing here.
    static inline std::vector<std::string> pick_calls;

    static void draw(ObjectList* list) {
        drawn.push_back(list);
        // A hit overwrites the previous one and a miss leaves it alone, so after several lists
        // picked belongs to the last list with a covering object. With back-to-front drawing that
        // is the frontmost one. The index count - 1 needs a covering object with at least one
        // polygon.
        for (WorldObject* o = first_in_list(list); o; o = o->next)
            for (WorldObject* c : covering)
                if (o == c) picked = &o->current_rep->polygons[o->current_rep->polygon_count - 1];
    }
    static void set_point(std::int16_t x, std::int16_t y) {
        picked = nullptr;
        pick_calls.push_back("set " + std::to_string(x) + "," + std::to_string(y));
    }
    static void clear() { pick_calls.push_back("clear"); }
    static Polygon* polygon() { return picked; }
    // The members are static and outlive a test, so leftovers from the previous one are dropped
    // before the hooks are set.
    static void install() {
        drawn.clear();
        covering.clear();
        picked = nullptr;
        pick_calls.clear();
        set_render_list_hook(draw);
        set_pick_hooks(set_point, clear, polygon);
    }
};

class SplitTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        FakeRenderer::install();
        // The reference from split_root() is passed, not a copy, because init_splits stores the
        // new tree through it.
        ASSERT_NE(init_splits(split_root()), nullptr);
        set_move_hook(refile_moved_object);  // as start-up installs it
    }
    // A copy of the root pointer, good for reading. Calls that replace or clear the root, such as
    // init_splits and delete_split_tree, get split_root() itself.
    Split* root() { return split_root(); }
    // Valid only while left_type is CHILD_AREA. Once a split lands on this side, the child has to
    // be read as left.split.
    Area* left_area() { return root()->left.area; }
    Area* right_area() { return root()->right.area; }

    // An object on its own segment at (x, y, z), filed by the move hook as loaders do.
    WorldObject* movable_at(Coord x, Coord y, Coord z, Segment** segment = nullptr) {
        WorldObject* o = make_box(5);
        // make_box has already put the object in keep. Taking it out leaves it in no list, so the
        // list it ends up in comes from the move hook alone.
        remove_from_list(o);
        Segment* s = new_segment(nullptr);
        segments.push_back(s);
        attach_object(s, o);
        set_object_segment(o, s);
        // The position must be set before update_segment, since the update places the object and
        // triggers the filing. The box is centred on the origin, so its centre lands exactly on
        // (x, y, z).
        set_segment_position(s, x, y, z);
        update_segment(s);
        if (segment) *segment = s;
        return o;
    }
    // A fixed object placed at (x, y, z) and filed by its centre.
    WorldObject* fixed_at(Coord x, Coord y, Coord z) {
        WorldObject* o = make_box(5);
        remove_from_list(o);
        // Placing comes before filing because the area is chosen from the world centre that this
        // sets.
        place_object(o, translation(x, y, z));
        file_object_in_area(root(), o);
        return o;
    }
    void TearDown() override {
        // Segments go before the base class deletes keep and resets the tree. Only root segments
        // are recorded here; children go with their parent's tree.
        for (Segment* s : segments) delete_segment_tree(s, nullptr);
        WorldTest::TearDown();
    }
    std::vector<Segment*> segments;
};

TEST_F(SplitTest, InitialSplitHoldsThePracticalWorldOnItsLeft) {
    Split* s = root();
    EXPECT_EQ(s->x, 0x3FFFFFFF);
    EXPECT_EQ(s->nx, 1);
    EXPECT_EQ(s->ny, 0);
    EXPECT_EQ(s->id, 0);
    EXPECT_EQ(s->left_type, CHILD_AREA);
    EXPECT_EQ(s->right_type, CHILD_AREA);
    EXPECT_NE(s->objects, nullptr);
    // 0x3FFFFFFE is the last x left of the plane, one short of 0x3FFFFFFF.
    const Point3 points[] = {{0, 0, 0}, {-0x7FFFFFFF, 5, -9}, {0x3FFFFFFE, 0x7FFFFFFF, 0}};
    for (const Point3& p : points) EXPECT_EQ(find_area(s, p.x, p.y, p.z), left_area());
    EXPECT_EQ(find_area(s, 0x40000000, 0, 0), right_area());
    EXPECT_EQ(area_list_at(s, 0, 0, 0), left_area()->objects);
    // A new area has a flat floor and ceiling at height 0, whatever the position.
    EXPECT_EQ(floor_height(left_area(), 123, 456), 0);
    EXPECT_EQ(ceiling_height(left_area(), 123, 456), 0);
}

TEST_F(SplitTest, DrawingFromTheLeftGoesRightAreaSplitListLeftArea) {
    // All these eyes have x below 0x3FFFFFFF, so the right side is the far one and is drawn first,
    // then the split's own list, then the eye's side.
    const Point3 eyes[] = {{0, 0, 0}, {-100000, 500, 12}, {0x3FFFFFFE, 0, 0}};
    for (const Point3& eye : eyes) {
        FakeRenderer::drawn.clear();
        render_split_tree(root(), eye.x, eye.y, eye.z);
        EXPECT_EQ(FakeRenderer::drawn, (std::vector<ObjectList*>{right_area()->objects,
                                                                  root()->objects,
                                                                  left_area()->objects}));
    }
    FakeRenderer::drawn.clear();
    render_split_tree(root(), 0x40000000, 0, 0);
    EXPECT_EQ(FakeRenderer::drawn.front(), left_area()->objects);
}

TEST_F(SplitTest, APointOnThePlaneBelongsToTheRightChild) {
    // The normal is (1, 0, 0), so y and z drop out and x equal to the plane's gives 0. Only a
    // negative side value leads left.
    EXPECT_EQ(split_side(root(), 0x3FFFFFFF, 77, -77), 0);
    EXPECT_EQ(find_area(root(), 0x3FFFFFFF, 77, -77), right_area());
    EXPECT_EQ(find_split_on_plane(root(), 0x3FFFFFFF, 77, -77), root());
    EXPECT_EQ(find_split_on_plane(root(), 0, 0, 0), nullptr);
}

TEST_F(SplitTest, SideTestIsExactForExtremeValues) {
    Split s;
    s.x = s.y = s.z = 0x7FFFFFFF;
    // One coordinate difference is already -(2^32 - 1), too wide for 32 bits before it is
    // multiplied by the normal.
    s.nx = s.ny = s.nz = 0x7FFFFFFF;
    // Each term is about -2^63: the sum would not fit in 64 bits.
    EXPECT_EQ(split_side(&s, INT32_MIN, INT32_MIN, INT32_MIN), -1);
    s.x = s.y = s.z = INT32_MIN;
    EXPECT_EQ(split_side(&s, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), 1);
    // Terms that cancel exactly.
    s.x = s.y = s.z = 0;
    s.nx = 3;
    s.ny = -2;
    s.nz = 0;
    // 3*2 - 2*3 = 0, and z = 999 counts for nothing because nz is 0. With y = 4 the sum is 6 - 8 =
    // -2, hence side -1.
    EXPECT_EQ(split_side(&s, 2, 3, 999), 0);
    EXPECT_EQ(split_side(&s, 2, 4, 999), -1);
}

TEST_F(SplitTest, AddingASplitOnTheNegativeSideReplacesTheLeftArea) {
    Area* old_left = left_area();
    // Distinctive values show that the new areas do not inherit the floor: a copy would have
    // floor[0] = 1 and floor[1] = 2.
    set_floor(old_left, 1, 2, 3, 4);
    Split* s = add_split(split_root(), 0, 0, 0, 0, 0, 1, 7);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(root()->left_type, CHILD_SPLIT);
    EXPECT_EQ(root()->left.split, s);
    EXPECT_EQ(s->id, 7);
    ASSERT_EQ(s->left_type, CHILD_AREA);
    ASSERT_EQ(s->right_type, CHILD_AREA);
    for (Area* a : {s->left.area, s->right.area}) {
        ASSERT_NE(a, nullptr);
        EXPECT_NE(a, old_left);
        EXPECT_EQ(a->floor[1], 1);
        EXPECT_EQ(a->floor[0], 0);
        EXPECT_EQ(a->visible, nullptr);
        EXPECT_EQ(count_list(a->objects), 0);
    }
    EXPECT_EQ(find_area(root(), 0, 0, -1), s->left.area);
    EXPECT_EQ(find_area(root(), 0, 0, 0), s->right.area);
    // A later split descends through both by its point alone.
    Split* deeper = add_split(split_root(), 0, 0, -10, 1, 0, 0, 8);
    // The point (0, 0, -10) is left of the root plane, and at z = -10 it is left of s too, so it
    // replaces the left area of s.
    EXPECT_EQ(s->left.split, deeper);
    EXPECT_EQ(s->left_type, CHILD_SPLIT);
}

TEST_F(SplitTest, ObjectsOfAReplacedAreaAreRefiledAndItsRecordStaysValid) {
    WorldObject* west = fixed_at(-100, 0, 0);
    WorldObject* east = movable_at(100, 0, 0);
    Area* old_left = left_area();
    Area* named = old_left;  // a name held elsewhere, as the world statements keep them
    ASSERT_EQ(count_list(old_left->objects), 2);
    Split* s = add_split(split_root(), 0, 0, 0, 1, 0, 0, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(list_of_object(west), s->left.area->objects);
    EXPECT_EQ(list_of_object(east), s->right.area->objects);
    EXPECT_EQ(count_list(named->objects), 0);
    set_floor(named, 0, 1, 0, 50);  // still a live record
    EXPECT_EQ(floor_height(named, 0, 0), 50);
    int count = 0;
    // Walking the whole tree shows that refiling neither lost an object nor filed one twice.
    for_each_object_in_tree(root(), [&count](WorldObject*) { ++count; });
    EXPECT_EQ(count, 2);
}

TEST_F(SplitTest, AFailedAddSplitLeavesTheTreeUnchanged) {
    WorldObject* o = fixed_at(-100, 0, 0);
    Area* before = left_area();
    // A split allocates itself, its list, and for each area the record and its list.
    for (int n = 1; n <= 6; ++n) {
        fail_world_allocation_after(n);
        EXPECT_EQ(add_split(split_root(), 0, 0, 0, 1, 0, 0, 1), nullptr) << "allocation " << n;
        EXPECT_EQ(root()->left_type, CHILD_AREA);
        EXPECT_EQ(left_area(), before);
        EXPECT_EQ(list_of_object(o), before->objects);
    }
    // Zero switches the forced failure off, and the same call then succeeds on the tree that all
    // the failures left behind.
    fail_world_allocation_after(0);
    EXPECT_NE(add_split(split_root(), 0, 0, 0, 1, 0, 0, 1), nullptr);
}

TEST_F(SplitTest, TreesStopGrowingAtTheDepthBound) {
    // Each plane lies right of the one before, so each goes below it: one long path.
    int added = 1;  // the initial split
    // The loop asks for more splits than can fit. Those past the bound return null and are not
    // counted, so added stops at the maximum.
    for (int i = 0; i < MAX_SPLIT_DEPTH + 50; ++i)
        if (add_split(split_root(), -1000000 + 10 * i, 0, 0, 1, 0, 0, 1)) ++added;
    EXPECT_EQ(added, MAX_SPLIT_DEPTH);
    int depth = 0;
    // The path goes left once, at the root, then right at each later split. The break stops at the
    // split whose children are both leaves, before an area could be read as a split.
    for (const Split* s = root(); s; s = s->left_type == CHILD_SPLIT ? s->left.split : s->right.split) {
        ++depth;
        if (s->left_type != CHILD_SPLIT && s->right_type != CHILD_SPLIT) break;
    }
    EXPECT_EQ(depth, MAX_SPLIT_DEPTH);
    // Elsewhere in the tree, splits are still taken.
    EXPECT_NE(add_split(split_root(), 0x7FFFFFFF, 0, 0, 0, 1, 0, 2), nullptr);
}

TEST_F(SplitTest, ObjectCrossingASplitPlaneMovesBetweenAreaLists) {
    ASSERT_NE(add_split(split_root(), 0, 0, 0, 1, 0, 0, 1), nullptr);
    set_move_hook(refile_moved_object);
    Split* s = root()->left.split;
    Segment* seg = nullptr;
    WorldObject* o = movable_at(-50, 0, 0, &seg);
    ASSERT_EQ(list_of_object(o), s->left.area->objects);
    // move_segment is relative: -50 + 100 = 50, across the plane at x = 0. set_segment_position
    // below is absolute.
    move_segment(seg, 100, 0, 0);
    update_segment(seg);
    EXPECT_EQ(list_of_object(o), s->right.area->objects);
    EXPECT_EQ(count_list(s->left.area->objects), 0);
    EXPECT_EQ(count_list(s->right.area->objects), 1);
    // Exactly onto the plane: the right side still.
    set_segment_position(seg, 0, 0, 0);
    update_segment(seg);
    EXPECT_EQ(list_of_object(o), s->right.area->objects);
    set_segment_position(seg, -1, 0, 0);
    update_segment(seg);
    EXPECT_EQ(list_of_object(o), s->left.area->objects);
}

TEST_F(SplitTest, MovedObjectsOfAFigureAreRefiledWithTheirSegments) {
    set_move_hook(refile_moved_object);
    ASSERT_NE(add_split(split_root(), 0, 0, 0, 0, 0, 1, 1), nullptr);
    Split* s = root()->left.split;
    Segment* body = nullptr;
    WorldObject* torso = movable_at(0, 0, -100, &body);
    // The arm is not added to segments, because it hangs from body, whose tree TearDown deletes.
    Segment* arm = new_segment(body);
    WorldObject* hand = make_box(2);
    attach_object(arm, hand);
    set_object_segment(hand, arm);
    set_segment_position(arm, 0, 0, 150);  // the hand reaches past the plane
    // Updating the body updates the arm as well: the hand is at z = -100 + 150 = 50, right of the
    // plane, while the torso stays left at -100.
    update_segment(body);
    EXPECT_EQ(list_of_object(torso), s->left.area->objects);
    EXPECT_EQ(list_of_object(hand), s->right.area->objects);
    // Only the body moves, yet the hand follows to -200 + 150 = -50 and changes lists.
    move_segment(body, 0, 0, -100);
    update_segment(body);
    EXPECT_EQ(list_of_object(hand), s->left.area->objects);
}

TEST_F(SplitTest, RefilingWithoutATreeLeavesTheObjectWhereItIs) {
    WorldObject* o = make_box(3);
    reset_splits();
    FakeRenderer::install();
    refile_moved_object(o);
    EXPECT_EQ(list_of_object(o), keep);
    file_object_in_area(nullptr, o);
    EXPECT_EQ(list_of_object(o), keep);
    // 9 is a marker that find_leaf must overwrite even when there is no tree.
    std::uint8_t type = 9;
    EXPECT_EQ(find_leaf(nullptr, 0, 0, 0, &type).split, nullptr);
    EXPECT_EQ(type, CHILD_SPLIT);
}

TEST_F(SplitTest, RefilingUsesTheRegisteredTree) {
    Split* other = nullptr;
    ASSERT_NE(init_splits(other), nullptr);
    set_refile_tree(other);
    WorldObject* o = make_box(3);
    refile_moved_object(o);
    EXPECT_EQ(list_of_object(o), other->left.area->objects);
    // The refile tree is pointed back at the root before other is deleted. Refiling o also takes
    // it out of other, whose deletion would free it.
    set_refile_tree(split_root());
    refile_moved_object(o);
    EXPECT_EQ(list_of_object(o), left_area()->objects);
    delete_split_tree(other);
    EXPECT_EQ(other, nullptr);
}

TEST_F(SplitTest, SplitListsAndBareListLeaves) {
    WorldObject* on_plane = make_box(1);
    add_to_split(root(), on_plane);
    EXPECT_EQ(list_of_object(on_plane), root()->objects);
    add_to_split(nullptr, on_plane);
    add_to_area(nullptr, on_plane);
    EXPECT_EQ(list_of_object(on_plane), root()->objects);

    // A bare list as a leaf: found with its type, drawn, walked, not an area.
    ObjectList* bare = new_object_list();
    WorldObject* in_bare = make_box(1);
    add_to_list(bare, in_bare);
    // Kept because the next lines overwrite the only link from the tree to this area.
    Area* right = right_area();
    root()->right_type = CHILD_LIST;
    root()->right.list = bare;
    std::uint8_t type = 0;
    EXPECT_EQ(find_leaf(root(), 0x40000000, 0, 0, &type).list, bare);
    EXPECT_EQ(type, CHILD_LIST);
    // Both area lookups give null for a bare list; only find_leaf, with its type, can reach it.
    EXPECT_EQ(find_area(root(), 0x40000000, 0, 0), nullptr);
    EXPECT_EQ(area_list_at(root(), 0x40000000, 0, 0), nullptr);
    render_split_tree(root(), 0, 0, 0);
    EXPECT_EQ(FakeRenderer::drawn.front(), bare);
    std::vector<WorldObject*> seen;
    for_each_object_in_tree(root(), [&seen](WorldObject* o) { seen.push_back(o); });
    EXPECT_EQ(seen, (std::vector<WorldObject*>{in_bare, on_plane}));
    // A split landing on the bare list takes its objects into its areas.
    Split* s = add_split(split_root(), 0x50000000, 0, 0, 1, 0, 0, 2);
    ASSERT_NE(s, nullptr);
    // The object's centre is at x = 0, which is left of the root plane as well. It still stays
    // under the new split, so refiling starts from that split and not from the root.
    EXPECT_EQ(list_of_object(in_bare), s->left.area->objects);
    // The replaced area record was detached by hand above; free it the same way.
    delete_list(right->objects);
    delete right;
}

TEST_F(SplitTest, TreeWalkOrderAndDeletionDuringIt) {
    ASSERT_NE(add_split(split_root(), 0, 0, 0, 1, 0, 0, 1), nullptr);
    Split* s = root()->left.split;
    WorldObject* west = fixed_at(-10, 0, 0);
    WorldObject* west2 = fixed_at(-20, 0, 0);
    WorldObject* east = fixed_at(10, 0, 0);
    WorldObject* on_inner = make_box(1);
    add_to_split(s, on_inner);
    WorldObject* on_root = make_box(1);
    add_to_split(root(), on_root);
    WorldObject* far = fixed_at(0x50000000, 0, 0);
    std::vector<WorldObject*> seen;
    for_each_object_in_tree(root(), [&seen](WorldObject* o) { seen.push_back(o); });
    // Both children are walked before a split's own list, left before right. Within a list the
    // latest addition comes first, so west2 precedes west.
    EXPECT_EQ(seen, (std::vector<WorldObject*>{west2, west, east, on_inner, far, on_root}));

    int deleted = 0;
    // The callback frees the object it is given, so the walk must not need that object after the
    // call returns.
    for_each_object_in_tree(root(), [&deleted](WorldObject* o) {
        if (o->flags & OBJ_HIGHLIGHTED) return;
        remove_from_list(o);
        delete_object(o);
        ++deleted;
    });
    EXPECT_EQ(deleted, 6);
    seen.clear();
    for_each_object_in_tree(root(), [&seen](WorldObject* o) { seen.push_back(o); });
    EXPECT_TRUE(seen.empty());
}

TEST_F(SplitTest, FloorsCeilingsAndVisibleAreas) {
    Area* a = left_area();
    Area* b = right_area();
    set_floor(a, 1, 0, 0, 100);  // b = 0 is stored as 1
    EXPECT_EQ(a->floor[1], 1);
    // Height is (a*x + c*y + d) / b, here (1*50 + 0 + 100) / 1 = 150. A stored b of 0 would divide
    // by zero.
    EXPECT_EQ(floor_height(a, 50, 0), 150);
    set_ceiling(a, 0, -2, 4, 1000);
    // (0*0 + 4*10 + 1000) / -2 = -520.
    EXPECT_EQ(ceiling_height(a, 0, 10), -520);
    EXPECT_EQ(floor_height(nullptr, 1, 1), 0);
    set_floor(nullptr, 1, 1, 1, 1);

    EXPECT_EQ(add_visible_area(a, b), 0);
    // The split lands on the root's right side and replaces b as a leaf. The record b stays valid
    // with an empty list, so it can still be named as visible from a.
    Area* c = add_split(split_root(), 0x50000000, 0, 0, 1, 0, 0, 3)->right.area;
    EXPECT_EQ(add_visible_area(a, c), 0);
    EXPECT_EQ(add_visible_area(a, nullptr), -2);
    EXPECT_EQ(add_visible_area(nullptr, b), -2);
    fail_world_allocation_after(1);
    // -1 reports a failed allocation, -2 a null area. After the failure the chain still starts
    // with c.
    EXPECT_EQ(add_visible_area(a, b), -1);
    ASSERT_NE(a->visible, nullptr);
    EXPECT_EQ(a->visible->area, c);  // most recent first
    EXPECT_EQ(a->visible->next->area, b);

    FakeRenderer::drawn.clear();
    // Visible areas are drawn in chain order and the area itself last, so it covers them.
    render_area_and_visible(a);
    EXPECT_EQ(FakeRenderer::drawn, (std::vector<ObjectList*>{c->objects, b->objects, a->objects}));
}

TEST_F(SplitTest, PickRemembersTheFrontmostObjectUnderThePoint) {
    ASSERT_NE(add_split(split_root(), 0, 0, 0, 1, 0, 0, 1), nullptr);
    Split* s = root()->left.split;
    WorldObject* west = fixed_at(-100, 0, 0);
    // East has two polygons; the renderer finds its second one under the point.
    WorldObject* east = new_object(1, 2);
    add_to_list(keep, east);
    add_polygon(east, 1, 0);
    add_polygon(east, 2, 0);
    // Filing reads the world centre, so setting it by hand is enough; this object is never placed.
    east->world_centre[0] = 100;
    file_object_in_area(root(), east);
    // Both objects count as hits, so only the draw order decides which one the pick returns.
    FakeRenderer::covering = {west, east};

    begin_pick(40, 30);
    render_split_tree(root(), 50, 0, 0);  // the eye is east: west's list is drawn first
    std::int16_t poly = -1, vertex = -1;
    EXPECT_EQ(end_pick(&poly, &vertex), east);
    EXPECT_EQ(poly, 1);
    EXPECT_EQ(vertex, 0);

    begin_pick(40, 30);
    // From the west the order is reversed: east's list comes first and west's hit is the last one.
    render_split_tree(root(), -50, 0, 0);
    EXPECT_EQ(end_pick(nullptr, nullptr), west);
    EXPECT_EQ(FakeRenderer::pick_calls,
              (std::vector<std::string>{"set 40,30", "clear", "set 40,30", "clear"}));
    EXPECT_EQ(list_of_object(east), s->right.area->objects);
}

TEST_F(SplitTest, EndPickWithNothingUnderThePointLeavesTheOutputs) {
    fixed_at(-100, 0, 0);
    begin_pick(1, 2);
    render_split_tree(root(), 0, 0, 0);
    // Marker values: end_pick must write to the outputs only when something was picked.
    std::int16_t poly = 55, vertex = 66;
    EXPECT_EQ(end_pick(&poly, &vertex), nullptr);
    EXPECT_EQ(poly, 55);
    EXPECT_EQ(vertex, 66);
    // Without begin_pick, drawing remembers nothing.
    FakeRenderer::covering = {first_in_list(left_area()->objects)};
    // The fake does report a hit in this draw, so the null result below comes from no pick being
    // active.
    render_split_tree(root(), 0, 0, 0);
    EXPECT_EQ(end_pick(nullptr, nullptr), nullptr);
}

TEST_F(SplitTest, DrawingWithoutARendererDrawsNothing) {
    set_render_list_hook(nullptr);
    fixed_at(0, 0, 0);
    render_split_tree(root(), 0, 0, 0);
    EXPECT_TRUE(FakeRenderer::drawn.empty());
}

TEST_F(SplitTest, DeletingTheTreeFreesFiledObjectsAndLeavesSegmentsSafe) {
    set_move_hook(refile_moved_object);
    Segment* seg = nullptr;
    WorldObject* o = movable_at(10, 0, 0, &seg);
    fixed_at(-10, 0, 0);
    add_visible_area(left_area(), right_area());
    add_split(split_root(), 0, 0, 0, 1, 0, 0, 1);
    ASSERT_EQ(segment_object(seg), o);
    // Clears the root through the reference and frees the filed objects, including o, which must
    // not be used after this.
    delete_split_tree(split_root());
    EXPECT_EQ(split_root(), nullptr);
    EXPECT_EQ(segment_object(seg), nullptr);  // the deleted object let go of its segment
    update_segment(seg);                        // and the hook has no tree to file into
}

TEST_F(SplitTest, InitSplitsReplacesAnExistingTree) {
    fixed_at(0, 0, 0);
    Split* again = init_splits(split_root());
    ASSERT_NE(again, nullptr);
    // The object filed before the call is gone with the old tree; the new left area starts empty.
    EXPECT_EQ(count_list(again->left.area->objects), 0);
}

}  // namespace
}  // namespace kelvara
