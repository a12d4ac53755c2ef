/*
 * Checks the segment tree, where each segment has a local matrix relative to its parent and a
 * world matrix derived from it. Setters change the local matrix and mark the segment dirty;
 * update_segment then walks down from a segment, rebuilds world matrices and places the attached
 * objects, so tests update before they read world values. The fixture frees the trees listed in
 * roots, and a test that attaches, detaches or deletes a segment must keep that list in step.
 * Other tests cover the staggered renormalisation of rotations, names, searches and failed
 * allocations.
 */
#include <cstdlib>
#include <vector>

#include "world/world_fixture.h"

namespace kelvara {
namespace {

class SegmentTest : public WorldTest {
protected:
    void TearDown() override {
        // The trees go before the base class cleans up. The null function leaves attached objects
        // alive in their list, released from their segments.
        for (Segment* s : roots) delete_segment_tree(s, nullptr);
        WorldTest::TearDown();
    }
    Segment* root() {
        Segment* s = new_segment(nullptr);
        // EXPECT, because ASSERT contains a plain return and does not compile in a function that
        // returns a value.
        EXPECT_NE(s, nullptr);
        roots.push_back(s);
        return s;
    }
    // An object joined both ways to the segment.
    WorldObject* attach_box(Segment* s, Coord h = 10) {
        // h is half the edge length: with 10 the corners lie at -10 and 10.
        WorldObject* o = make_box(h);
        attach_object(s, o);
        set_object_segment(o, s);
        return o;
    }
    // Holds the top of each tree once. A segment that gets a parent has to leave, a detached one
    // has to enter, and a deleted one must be gone before TearDown, or it would be freed twice or
    // not at all.
    std::vector<Segment*> roots;

    // Static because record_move gets only the object and has no fixture to store it in. It keeps
    // its contents between tests, so the tests clear it.
    static inline std::vector<WorldObject*> moved;
    static void record_move(WorldObject* o) { moved.push_back(o); }
};

bool is_identity(const Matrix& m) {
    Matrix id;
    identity_matrix(id);
    // Rows 0 to 2 hold the rotation, row 3 the translation.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (m[r][c] != id[r][c]) return false;
    return true;
}

// Equal within the given tolerances for the rotation elements and the translation.
bool same(const Matrix& a, const Matrix& b, int rotation_tolerance = 0,
          int translation_tolerance = 0) {
    // The difference is taken in 64 bits, since two 32-bit elements of opposite sign can be
    // further apart than 32 bits can hold.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::abs(std::int64_t{a[r][c]} - b[r][c]) >
                (r < 3 ? rotation_tolerance : translation_tolerance))
                return false;
    return true;
}

TEST_F(SegmentTest, NewRootIsDirtyIdentityAndBecomesClean) {
    Segment* s = root();
    EXPECT_TRUE(is_identity(s->local));
    EXPECT_TRUE(is_identity(s->world));
    // Dirty although both matrices are already the identity, so the first update does the full
    // work.
    EXPECT_TRUE(s->flags & SEG_DIRTY);
    rotate_segment_to(s, ANGLE_DEGREE * 30, ANGLE_DEGREE * 40, 0, ROT_STANDARD);
    set_segment_position(s, 5, 6, 7);
    update_segment(s);
    EXPECT_FALSE(s->flags & SEG_DIRTY);
    // A root has no parent to multiply with, so its world matrix equals the local one exactly.
    EXPECT_TRUE(same(s->world, s->local));
}

TEST_F(SegmentTest, NewChildStartsAtItsParentsWorldPlacementAtTheHeadOfTheChildren) {
    Segment* p = root();
    set_segment_position(p, 100, 0, 0);
    // A child takes over the parent's world matrix as it stands at creation, so the new position
    // has to be worked in first.
    update_segment(p);
    Segment* first = new_segment(p);
    Segment* second = new_segment(p);
    EXPECT_EQ(segment_first_child(p), second);
    EXPECT_EQ(segment_next_sibling(second), first);
    EXPECT_EQ(segment_parent(first), p);
    EXPECT_TRUE(same(first->world, p->world));
    EXPECT_TRUE(is_identity(first->local));
    EXPECT_EQ(root_segment(first), p);
}

TEST_F(SegmentTest, RenormalisationCountdownsAreStaggered) {
    std::vector<std::uint16_t> seeds;
    for (int i = 0; i < 7; ++i) seeds.push_back(root()->renorm_countdown);
    // Each new segment takes the current phase, which then advances by 7: after 121 comes 128,
    // which wraps to 0. Segments created together therefore run out at different times. The phase
    // starts at 100 in each test.
    EXPECT_EQ(seeds, (std::vector<std::uint16_t>{100, 107, 114, 121, 0, 7, 14}));
    EXPECT_EQ(renorm_phase(), 21);
}

TEST_F(SegmentTest, FailedAllocationTakesNoPhaseAndChangesNoParent) {
    Segment* p = root();
    fail_world_allocation_after(1);
    EXPECT_EQ(new_segment(p), nullptr);
    EXPECT_EQ(segment_first_child(p), nullptr);
    // Only the root took a seed, 100, so the phase has moved on by a single step.
    EXPECT_EQ(renorm_phase(), 107);
}

TEST_F(SegmentTest, IncrementalRotationRenormalisesWhenTheCountdownRunsOut) {
    Segment* s = root();  // countdown 100; the phase is now 107
    // A rotation scaled to one half: products with the identity keep it exactly, so only
    // renormalisation can bring it back to unit length.
    Matrix half;
    identity_matrix(half);
    for (int i = 0; i < 3; ++i) half[i][i] = FRACT29_ONE / 2;
    half[3][0] = 77;
    set_segment_matrix(s, half);
    Matrix id;
    identity_matrix(id);
    // Counts 100 down to 1 without reaching zero, so the half-size rotation has to survive
    // unchanged.
    for (int i = 0; i < 99; ++i) apply_segment_rotation(s, id);
    EXPECT_EQ(s->renorm_countdown, 1);
    EXPECT_EQ(s->local[0][0], FRACT29_ONE / 2);
    apply_segment_rotation(s, id);
    // The hundredth rotation reaches zero. The segment renormalises and draws its next countdown,
    // 107, from the shared phase, which moves on to 114.
    EXPECT_EQ(s->renorm_countdown, 107);
    EXPECT_EQ(renorm_phase(), 114);
    EXPECT_NEAR(s->local[0][0], FRACT29_ONE, 2);
    EXPECT_NEAR(s->local[2][2], FRACT29_ONE, 2);
    EXPECT_EQ(s->local[3][0], 77);  // the translation is kept
}

TEST_F(SegmentTest, CountdownSeededWithZeroWrapsWithoutRenormalising) {
    // These four take 100, 107, 114 and 121, so the next root gets 0.
    for (int i = 0; i < 4; ++i) root();
    Segment* s = root();
    ASSERT_EQ(s->renorm_countdown, 0);
    Matrix id;
    identity_matrix(id);
    apply_segment_rotation(s, id);
    // The countdown is lowered before it is compared with zero, so 0 becomes 65535 and this
    // segment waits that many more rotations. The phase stays at 7, because no new seed was drawn.
    EXPECT_EQ(s->renorm_countdown, 0xFFFF);
    EXPECT_EQ(renorm_phase(), 7);
}

TEST_F(SegmentTest, AppliedRotationActsInTheSegmentsOwnFrameFirst) {
    Segment* s = root();
    rotate_segment_to(s, 0, 0, ANGLE_90, ROT_STANDARD);  // about z
    set_segment_position(s, 1, 2, 3);
    rotate_segment_by(s, ANGLE_90, 0, 0, ROT_STANDARD);   // then about x, in the own frame
    EXPECT_TRUE(s->flags & SEG_DIRTY);
    // y goes to z by the new rotation first; the quarter turn about z then keeps it there.
    Coord x = 0, y = 1000, z = 0;
    // The order shows in the result: had the turn about z come first, y would have landed on the x
    // axis and the turn about x would have left it there.
    matrix_rotate(s->local, x, y, z);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 1000);
    EXPECT_EQ(s->local[3][2], 3);
}

TEST_F(SegmentTest, MovingAParentMovesEveryDescendant) {
    Segment* p = root();
    Segment* c = new_segment(p);
    Segment* g = new_segment(c);
    // The turn makes the grandchild's offset pass through a rotation, so the test covers more than
    // a plain sum of positions.
    rotate_segment_to(c, 0, ANGLE_DEGREE * 30, 0, ROT_STANDARD);
    set_segment_position(c, 100, 0, 0);
    set_segment_position(g, 0, 0, 50);
    update_segment(p);
    Coord before[2][3];
    get_segment_world_position(c, &before[0][0], &before[0][1], &before[0][2]);
    get_segment_world_position(g, &before[1][0], &before[1][1], &before[1][2]);
    // Only p becomes dirty. The update has to carry the move down to descendants whose own local
    // matrices are unchanged.
    move_segment(p, 10, -20, 30);
    update_segment(p);
    Coord after[2][3];
    get_segment_world_position(c, &after[0][0], &after[0][1], &after[0][2]);
    get_segment_world_position(g, &after[1][0], &after[1][1], &after[1][2]);
    const Coord delta[3] = {10, -20, 30};
    // No tolerance is needed, because p has no rotation and its move is a pure addition.
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(after[i][k] - before[i][k], delta[k]);
}

TEST_F(SegmentTest, UpdateOfACleanSegmentRecomputesOnlyBelowDirtyOnes) {
    Segment* r = root();
    Segment* c = new_segment(r);
    Segment* sibling = new_segment(r);
    Segment* g = new_segment(c);
    Segment* gg = new_segment(g);
    WorldObject* objects[5] = {attach_box(r), attach_box(c), attach_box(sibling), attach_box(g),
                               attach_box(gg)};
    set_move_hook(record_move);
    update_segment(r);
    // New segments are dirty, so the first update moves all five objects.
    EXPECT_EQ(moved.size(), 5u);

    moved.clear();
    set_segment_position(g, 0, 7, 0);
    // Tamper with a clean world matrix: it survives only if it is not recomputed.
    c->world[3][0] = 4242;
    update_segment(r);
    // Parent before child, since the child's world matrix is built from the parent's. The objects
    // at r, c and the sibling are not reported.
    EXPECT_EQ(moved, (std::vector<WorldObject*>{objects[3], objects[4]}));
    EXPECT_EQ(c->world[3][0], 4242);
    EXPECT_EQ(g->world[3][0], 4242);  // the grandchild is rebuilt from the parent's world
    EXPECT_EQ(gg->world[3][1], 7);

    moved.clear();
    update_segment(r);  // nothing dirty: no matrix work, no object moved
    EXPECT_TRUE(moved.empty());
    moved.clear();
}

TEST_F(SegmentTest, WalksGoDepthFirstInChildOrder) {
    Segment* r = root();
    Segment* b = new_segment(r);
    Segment* a = new_segment(r);  // the head of the children
    Segment* a1 = new_segment(a);
    Segment* b1 = new_segment(b);
    std::vector<Segment*> order;
    // The first argument bounds the walk and the second is the position in it; null marks the end.
    for (Segment* s = r; s; s = next_in_subtree(r, s)) order.push_back(s);
    EXPECT_EQ(order, (std::vector<Segment*>{r, a, a1, b, b1}));
    // A walk of a subtree stays inside it.
    order.clear();
    // After a1 the walk climbs back to a and stops there instead of going on to its sibling b.
    for (Segment* s = a; s; s = next_in_subtree(a, s)) order.push_back(s);
    EXPECT_EQ(order, (std::vector<Segment*>{a, a1}));
}

TEST_F(SegmentTest, ChainsDeeperThanAnyStackAreUpdatedSearchedAndDeleted) {
    // Recursion would use a stack frame for each of the 300000 levels, so updating, searching and
    // deleting have to work with loops.
    constexpr int DEPTH = 300000;
    Segment* r = root();
    Segment* s = r;
    for (int i = 1; i < DEPTH; ++i) s = new_segment(s);
    ASSERT_NE(s, nullptr);
    set_segment_name(s, "deepest");
    WorldObject* o = attach_box(s);
    update_segment(r);
    // Only the root is dirty, so the 25 has to pass through every level to reach the deepest
    // segment.
    set_segment_position(r, 0, 25, 0);
    update_segment(r);
    EXPECT_EQ(s->world[3][1], 25);
    update_segment_tree(r);
    EXPECT_EQ(find_segment(r, "DEEPEST"), s);
    moved.clear();
    // record_move serves here as the function that receives the released objects.
    delete_segment_tree(r, record_move);
    // The tree is gone already, and TearDown must not free it again.
    roots.clear();
    EXPECT_EQ(moved, std::vector<WorldObject*>{o});  // handed over once, released
    EXPECT_EQ(o->segment, nullptr);
    // Deleting the tree released the object but did not delete it, so the test does.
    delete_object(o);
    moved.clear();
}

TEST_F(SegmentTest, UpdatePlacesTheObjectSphereAndLeavesRepresentationsForLater) {
    Segment* s = root();
    WorldObject* o = attach_box(s, 10);
    o->segment = nullptr;  // the update sets it
    set_segment_position(s, 500, 0, 0);
    update_segment(s);
    EXPECT_EQ(o->segment, s);
    EXPECT_EQ(o->world_centre[0], 500);
    EXPECT_EQ(o->update_stamp, 1u);
    // The object's stamp is 1 and the representation's still 0; this difference marks the vertices
    // as stale. Up to date, the first one would be at 500 - 10 = 490.
    EXPECT_EQ(o->reps->update_stamp, 0u);
    EXPECT_EQ(o->reps->vertices[0].wx, -10);  // not transformed yet
}

TEST_F(SegmentTest, TwoMovesWithoutDrawingTransformTheRepresentationOnce) {
    Segment* s = root();
    WorldObject* o = attach_box(s, 10);
    set_segment_position(s, 100, 0, 0);
    update_segment(s);
    set_segment_position(s, 200, 0, 0);
    update_segment(s);
    EXPECT_EQ(o->update_stamp, 2u);
    ASSERT_NE(o->current_rep->update_stamp, o->update_stamp);
    retransform_segment_object(o);  // what the renderer does for a stale representation
    EXPECT_EQ(o->current_rep->update_stamp, o->update_stamp);
    // Only the latest position counts: 200 - 10 = 190 and, for the opposite corner, 200 + 10 =
    // 210. The stop at 100 was never worked into the vertices.
    EXPECT_EQ(o->current_rep->vertices[0].wx, 190);
    EXPECT_EQ(o->current_rep->vertices[7].wx, 210);
}

TEST_F(SegmentTest, AttachAndDetachKeepTheWorldPlacement) {
    Segment* p = root();
    rotate_segment_to(p, ANGLE_DEGREE * 20, ANGLE_DEGREE * 35, ANGLE_DEGREE * 10, ROT_STANDARD);
    set_segment_position(p, 1000, -300, 250);
    Segment* s = root();
    rotate_segment_to(s, 0, ANGLE_DEGREE * 60, 0, ROT_STANDARD);
    set_segment_position(s, -400, 800, 90);
    // Attaching derives the new local matrix from both world matrices, so both must be up to date
    // first.
    update_segment(p);
    update_segment(s);
    const Matrix before = s->world;

    ASSERT_EQ(attach_segment(s, p), 0);
    // s was pushed last, so pop_back removes exactly this entry.
    roots.pop_back();  // s is now under p
    EXPECT_EQ(segment_parent(s), p);
    EXPECT_EQ(segment_first_child(p), s);
    update_segment(p);
    // Table trigonometry makes the parent's rotation orthonormal only to about 1 / 2^15, so
    // its transposed inverse is as close.
    EXPECT_TRUE(same(s->world, before, FRACT29_ONE >> 14, 2));

    const Matrix attached = s->world;
    detach_segment(s);
    roots.push_back(s);
    EXPECT_EQ(segment_parent(s), nullptr);
    EXPECT_EQ(segment_first_child(p), nullptr);
    EXPECT_TRUE(s->flags & SEG_DIRTY);
    update_segment(s);
    // Exact this time: a detached segment can take its world matrix as its local one, with no
    // inverse and so no rounding.
    EXPECT_TRUE(same(s->world, attached));
}

TEST_F(SegmentTest, DetachUnlinksFromTheMiddleOfTheChildList) {
    Segment* p = root();
    Segment* a = new_segment(p);
    Segment* b = new_segment(p);
    Segment* c = new_segment(p);  // children: c, b, a
    detach_segment(b);
    roots.push_back(b);
    EXPECT_EQ(segment_first_child(p), c);
    // b had a neighbour on both sides, so c has to be linked to a, and b's own link is cleared
    // below.
    EXPECT_EQ(segment_next_sibling(c), a);
    EXPECT_EQ(segment_next_sibling(b), nullptr);
}

TEST_F(SegmentTest, AttachingUnderItselfOrADescendantIsRefused) {
    Segment* r = root();
    Segment* c = new_segment(r);
    Segment* g = new_segment(c);
    // Accepting this would close a loop in the tree, and walks along it would not end. The refusal
    // returns -1 and leaves the parents as they were.
    EXPECT_EQ(attach_segment(r, g), -1);
    EXPECT_EQ(attach_segment(c, c), -1);
    EXPECT_EQ(segment_parent(r), nullptr);
    EXPECT_EQ(segment_parent(c), r);
    // Moving a segment to another branch is fine, and a null parent detaches.
    EXPECT_EQ(attach_segment(g, r), 0);
    EXPECT_EQ(segment_parent(g), r);
    EXPECT_EQ(attach_segment(g, nullptr), 0);
    // g is a root of its own now, so deleting r would no longer free it.
    roots.push_back(g);
    EXPECT_EQ(segment_parent(g), nullptr);
}

TEST_F(SegmentTest, FindSegmentIgnoresCaseAndSearchesDepthFirst) {
    Segment* body = root();
    set_segment_name(body, "body");
    Segment* arm = new_segment(body);
    Segment* leg = new_segment(body);  // children: leg, arm
    set_segment_name(arm, "arm");
    set_segment_name(leg, "leg");
    Segment* hand = new_segment(arm);
    set_segment_name(hand, "hand");
    Segment* foot = new_segment(leg);
    set_segment_name(foot, "Hand");  // found first: leg's subtree comes before arm's
    EXPECT_EQ(find_segment(body, "HAND"), foot);
    // The search starts at arm and stays in its subtree, so it finds the other hand.
    EXPECT_EQ(find_segment(arm, "HAND"), hand);
    EXPECT_EQ(find_segment(body, "BoDy"), body);
    // The whole name has to match; a beginning is not enough.
    EXPECT_EQ(find_segment(body, "han"), nullptr);
    EXPECT_EQ(find_segment(body, nullptr), nullptr);
}

TEST_F(SegmentTest, NamesAreOwnedCopies) {
    Segment* s = root();
    EXPECT_EQ(segment_name(s), nullptr);
    char text[] = "elbow";
    const char* stored = set_segment_name(s, text);
    // Changing the caller's buffer afterwards shows that the segment keeps its own copy.
    text[0] = 'X';
    EXPECT_STREQ(stored, "elbow");
    EXPECT_STREQ(segment_name(s), "elbow");
    EXPECT_EQ(set_segment_name(s, nullptr), nullptr);
    EXPECT_EQ(segment_name(s), nullptr);
    set_segment_name(s, "wrist");
    fail_world_allocation_after(1);
    EXPECT_EQ(set_segment_name(s, "knee"), nullptr);
    // The old name is not kept when the copy fails: "wrist" is gone and the segment has no name.
    EXPECT_EQ(segment_name(s), nullptr);
}

TEST_F(SegmentTest, DeleteSegmentTreeGivesEveryObjectToTheFunction) {
    // Made without root(), because the test deletes this tree itself and TearDown must not do it
    // again.
    Segment* r = new_segment(nullptr);
    Segment* a = new_segment(r);
    Segment* b = new_segment(a);
    new_segment(r);  // without object
    attach_box(r);
    attach_box(a);
    WorldObject* kept = attach_box(b);
    // Static, so that the function passed below can use it without a capture; a lambda with
    // captures would not convert to a plain function pointer.
    static std::vector<WorldObject*> given;
    given.clear();
    static WorldObject* keep_this = nullptr;
    keep_this = kept;
    delete_segment_tree(r, [](WorldObject* o) {
        given.push_back(o);
        EXPECT_EQ(o->segment, nullptr);  // already released from the freed segment
        // The function may delete the object it receives, so the tree must not touch it after the
        // call.
        if (o != keep_this) delete_object(o);
    });
    // Four segments but three objects: the function is not called for the empty one.
    EXPECT_EQ(given.size(), 3u);
    EXPECT_EQ(count_list(keep), 1);
    EXPECT_EQ(first_in_list(keep), kept);
    EXPECT_EQ(kept->segment, nullptr);
}

TEST_F(SegmentTest, DeletingASubtreeUnlinksItFromItsParent) {
    Segment* r = root();
    Segment* a = new_segment(r);
    Segment* b = new_segment(r);
    new_segment(a);
    WorldObject* o = attach_box(a);
    delete_segment_tree(a, nullptr);  // the object stays in its list, now fixed
    // a stood behind b in the child list, so b's sibling link has to end up null.
    EXPECT_EQ(segment_first_child(r), b);
    EXPECT_EQ(segment_next_sibling(b), nullptr);
    EXPECT_EQ(o->segment, nullptr);
    EXPECT_EQ(list_of_object(o), keep);
}

TEST_F(SegmentTest, WorldQueries) {
    Segment* s = root();
    rotate_segment_to(s, ANGLE_DEGREE * 20, ANGLE_DEGREE * 30, ANGLE_DEGREE * 40, ROT_STANDARD);
    set_segment_position(s, 1, 2, 3);
    update_segment(s);
    Coord x = 0, y = 0, z = 0;
    get_segment_world_position(s, &x, &y, &z);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(z, 3);
    Angle rx = 0, ry = 0, rz = 0;
    get_segment_world_angles(s, &rx, &ry, nullptr);
    get_segment_world_angles(s, nullptr, nullptr, &rz);
    // The angles are recovered from a matrix of rounded table values, so they come back close but
    // not exact.
    EXPECT_NEAR(rx, ANGLE_DEGREE * 20, 200);
    EXPECT_NEAR(ry, ANGLE_DEGREE * 30, 200);
    EXPECT_NEAR(rz, ANGLE_DEGREE * 40, 200);
    // The result is the segment's own matrix, not a copy, so later updates show through the
    // pointer.
    EXPECT_EQ(segment_world_matrix(s), &s->world);
    EXPECT_EQ(segment_world_matrix(nullptr), nullptr);
}

TEST_F(SegmentTest, SetSegmentRotationKeepsTheTranslation) {
    Segment* s = root();
    set_segment_position(s, 9, 8, 7);
    Matrix m;
    std_matrix(m, 0, ANGLE_90, 0, 111, 222, 333);
    set_segment_rotation(s, m);
    EXPECT_EQ(s->local[0][2], m[0][2]);
    // The 111 in m is ignored here, while set_segment_matrix below takes over the whole matrix,
    // translation included.
    EXPECT_EQ(s->local[3][0], 9);
    set_segment_matrix(s, m);
    EXPECT_EQ(s->local[3][0], 111);
}

}  // namespace
}  // namespace kelvara
