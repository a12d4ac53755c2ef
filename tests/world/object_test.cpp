/*
 * Checks world objects end to end: building a chain of representations, filling them with vertices
 * and polygons, deriving normals and bounding spheres, switching between representations, and
 * finding an object by point or by pick. The tests call the library and then read the struct
 * fields directly. The order of calls matters, because vertices and polygons go into the current
 * representation, which is the one added last unless another is selected. finish_object comes
 * after the adds, since it works from the finished geometry. Tests that provoke failed allocations
 * or record hook calls use state outside the object, which they reset themselves.
 */
#include <string>
#include <vector>

#include "world/world_fixture.h"

namespace kelvara {
namespace {

using ObjectTest = WorldTest;

// Follows the chain from its head, so the result shows the order of the representations as well as
// their sizes, and one comparison checks both.
std::vector<std::int32_t> thresholds(const WorldObject* o) {
    std::vector<std::int32_t> out;
    for (const ObjectRep* r = o->reps; r; r = r->next) out.push_back(r->size);
    return out;
}

TEST_F(ObjectTest, NewObjectHasOneCurrentRepresentationOfThresholdZero) {
    // Must come before new_object, which mixes these defaults into the new flags word.
    shell().default_object_flags = 0x0102;
    WorldObject* o = new_object(4, 2);
    // ASSERT rather than EXPECT, because the lines below dereference o.
    ASSERT_NE(o, nullptr);
    add_to_list(keep, o);
    EXPECT_EQ(thresholds(o), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(o->current_rep, o->reps);
    EXPECT_EQ(o->flags, OBJ_IS_OBJECT | 0x0102);
    EXPECT_EQ(o->reps->vertex_capacity, 4);
    EXPECT_EQ(o->reps->polygon_capacity, 2);
    EXPECT_EQ(o->segment, nullptr);
    EXPECT_EQ(o->radius, 0);
}

TEST_F(ObjectTest, RepresentationsAreOrderedLargestFirstAndTheNewOneIsCurrent) {
    WorldObject* o = new_object(1, 1);
    add_to_list(keep, o);
    add_representation(o, 100, 1, 1);
    ObjectRep* fifty = add_representation(o, 50, 1, 1);
    EXPECT_EQ(thresholds(o), (std::vector<std::int32_t>{100, 50, 0}));
    // The chain position follows from the size, but the current representation is simply the one
    // added last, here the middle of 100, 50, 0.
    EXPECT_EQ(o->current_rep, fifty);

    WorldObject* p = new_object(1, 1);
    add_to_list(keep, p);
    ObjectRep* first100 = add_representation(p, 100, 1, 1);
    ObjectRep* second100 = add_representation(p, 100, 1, 1);
    EXPECT_EQ(p->reps, second100);  // equal threshold: placed before the existing one
    EXPECT_EQ(p->reps->next, first100);
    // Equal to a middle threshold: before it, after the larger ones.
    ObjectRep* another50 = add_representation(o, 50, 1, 1);
    // The chain is now 100, new 50, old 50, 0.
    EXPECT_EQ(o->reps->next, another50);
    EXPECT_EQ(another50->next, fifty);
}

TEST_F(ObjectTest, SelectRepresentationForSize) {
    WorldObject* o = new_object(1, 1);
    add_to_list(keep, o);
    ObjectRep* r0 = o->reps;
    ObjectRep* r100 = add_representation(o, 100, 1, 1);
    ObjectRep* r50 = add_representation(o, 50, 1, 1);
    // The expected pick is the representation with the largest threshold that is not above the
    // size. For 75 the threshold 100 is too large and 50 fits; for 49 only 0 is left.
    struct Case {
        std::int32_t size;
        ObjectRep* expected;
    } cases[] = {{75, r50}, {100, r100}, {1000, r100}, {50, r50}, {49, r0}, {0, r0}};
    for (const Case& c : cases) {
        // Starting from r100 makes the cases that expect r50 or r0 prove a real change, and keeps
        // one case from passing on the result of the one before.
        select_representation(o, r100);
        select_representation_for_size(o, c.size);
        EXPECT_EQ(o->current_rep, c.expected) << "size " << c.size;
    }
    // Nothing qualifies: the current representation stays.
    select_representation(o, r50);
    // Even the smallest threshold, 0, is above -1.
    select_representation_for_size(o, -1);
    EXPECT_EQ(o->current_rep, r50);
}

TEST_F(ObjectTest, SelectNextWrapsToTheHead) {
    WorldObject* o = new_object(1, 1);
    add_to_list(keep, o);
    ObjectRep* r0 = o->reps;
    ObjectRep* r9 = add_representation(o, 9, 1, 1);
    select_representation(o, r0);  // the last one
    select_next_representation(o);
    EXPECT_EQ(o->current_rep, r9);
    select_next_representation(o);
    EXPECT_EQ(o->current_rep, r0);
    // Without a current representation there is no next one, so the selection starts again at the
    // head.
    o->current_rep = nullptr;
    select_next_representation(o);
    EXPECT_EQ(o->current_rep, r9);
}

TEST_F(ObjectTest, SelectRepresentationRefusesAnotherObjectsRepresentation) {
    WorldObject* a = new_object(1, 1);
    WorldObject* b = new_object(1, 1);
    add_to_list(keep, a);
    add_to_list(keep, b);
    // Accepting this would leave a pointing into a chain that belongs to b. The call is ignored
    // and a keeps its own.
    select_representation(a, b->reps);
    EXPECT_EQ(a->current_rep, a->reps);
}

TEST_F(ObjectTest, SetRepSizeDoesNotReorder) {
    WorldObject* o = new_object(1, 1);
    add_to_list(keep, o);
    add_representation(o, 100, 1, 1);
    // Size 0 selects the representation with threshold 0, which is the last in the chain and the
    // one that set_rep_size then changes.
    select_representation_for_size(o, 0);
    set_rep_size(o, 500);
    EXPECT_EQ(get_rep_size(o), 500);
    // The chain is no longer largest first: sorting happens when a representation is added, not
    // when its size is changed.
    EXPECT_EQ(thresholds(o), (std::vector<std::int32_t>{100, 500}));
}

TEST_F(ObjectTest, TriangleNormalsFromComputeNormal) {
    // With AB = (0, 0, 1000) and AC = (1000, 0, 1000) the cross product AB x AC is (0, 10^6, 0).
    // The expected normal has a negative y, so it points the opposite way.
    WorldObject* o = make_polygon_object({{0, 0, 0}, {0, 0, 1000}, {1000, 0, 1000}});
    const Polygon& p = o->reps->polygons[0];
    EXPECT_EQ(p.normal[0], 0);
    // Compared exactly, so a change in the rounding of the normal computation shows up here.
    EXPECT_EQ(p.normal[1], -537834711);
    EXPECT_EQ(p.normal[2], 0);
    // Until the object is placed, the world normal is a copy of the object-space normal.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p.world_normal[k], p.normal[k]);
}

TEST_F(ObjectTest, DegenerateAndShortPolygonNormals) {
    // These shapes define no plane, yet there are two different results. A triangle whose cross
    // product is zero gives -1 in each component, while too few corners, or a quad without any
    // edge of nonzero length, give the unit x axis.
    struct Case {
        const char* name;
        std::vector<Point3> corners;
        Fract29 expected[3];
    } cases[] = {
        {"collinear triangle", {{0, 0, 0}, {10, 10, 10}, {20, 20, 20}}, {-1, -1, -1}},
        {"two corners", {{0, 0, 0}, {100, 0, 0}}, {FRACT29_ONE, 0, 0}},
        {"one corner", {{5, 5, 5}}, {FRACT29_ONE, 0, 0}},
        {"quad of equal points", {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, {FRACT29_ONE, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto n = static_cast<std::int16_t>(c.corners.size());
        WorldObject* o = new_object(n, 1);
        add_to_list(keep, o);
        for (const Point3& q : c.corners) add_vertex(o, q.x, q.y, q.z);
        Polygon* poly = add_polygon(o, 1, n);
        // Vertices were added in corner order to an empty representation, so corner i is vertex i.
        for (std::int16_t i = 0; i < n; ++i) add_polygon_point(o, poly, i);
        // Normals are derived here, after the corners are in. The loop below still reads through
        // poly, so finishing must leave the polygon where it is.
        finish_object(o);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(poly->normal[k], c.expected[k]) << c.name << " component " << k;
            EXPECT_EQ(poly->world_normal[k], c.expected[k]) << c.name << " component " << k;
        }
    }
}

TEST_F(ObjectTest, LongerPolygonNormalFromTheLongestEdgeAndTheBestThirdCorner) {
    // The lengths quoted in the cases are sums of absolute coordinate differences, not
    // straight-line distances. In the equal-edges case CD runs from (2000, 1000, 1000) to (1200,
    // 500, 300), which is 800 + 500 + 700 = 2000. The exponent is the power of two below the cross
    // product: 10^7 lies between 2^23 and 2^24.
    struct Case {
        const char* name;
        Point3 corners[4];
        int expected[3];  // the corners whose compute_normal the polygon gets
    } cases[] = {
        // Edges AB 4000 (longest), BC 2000, CD 1000, DA 3000. C lies on AB, so D decides.
        {"collinear corner skipped", {{0, 0, 0}, {4000, 0, 0}, {2000, 0, 0}, {2000, 0, 1000}},
         {0, 1, 3}},
        // Edges AB 1000, BC 3500, CD 8500 and the closing edge DA 10000, the longest. With D
        // and A as its ends, B already gives exponent 23.
        {"closing edge", {{0, 0, 0}, {1000, 0, 0}, {1000, 500, 3000}, {0, 0, 10000}}, {3, 0, 1}},
        // All four edges are 2000 long; the first, AB, is kept.
        {"first of equal edges", {{0, 0, 0}, {2000, 0, 0}, {2000, 1000, 1000}, {1200, 500, 300}},
         {0, 1, 2}},
        // AB is the longest edge. C gives a cross product of 10^7 (exponent 23, past 16),
        // which ends the search, although D would give a larger one pointing another way.
        {"search stops past 16",
         {{0, 0, 0}, {100000, 0, 0}, {100000, 100, 0}, {50000, 0, 40000}}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        const Point3* q = c.corners;
        WorldObject* o = make_polygon_object({q[0], q[1], q[2], q[3]});
        // The order of the three corners counts as well as the choice, since swapping two of them
        // reverses the normal. For the closing edge the order is D, A, B, in the direction of
        // travel around the polygon.
        const Point3 &a = q[c.expected[0]], &b = q[c.expected[1]], &d = q[c.expected[2]];
        Fract29 e[3];
        compute_normal(a.x, a.y, a.z, b.x, b.y, b.z, d.x, d.y, d.z, e[0], e[1], e[2]);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(o->reps->polygons[0].normal[k], e[k]) << c.name << " component " << k;
    }
}

TEST_F(ObjectTest, BoundingSphereTruncatesTowardZero) {
    // The radius of the second case fits a distance taken from the truncated centre (0, 0, 2): 5
    // to (-3, -4, 2) and sqrt(26) = 5.09 to (4, 3, 3). Half the diagonal of the box would be
    // sqrt(24.75) = 4.97 and would truncate to 4.
    struct Case {
        std::vector<Point3> corners;
        Coord centre[3];
        Coord radius;
    } cases[] = {
        // sqrt(50^2 + 25^2 + 20^2) = 59.37
        {{{0, 0, -20}, {100, 50, 20}}, {50, 25, 0}, 59},
        // -3 + 3.5 and -4 + 3.5 both truncate to 0; 2 + 0.5 to 2
        {{{-3, -4, 2}, {4, 3, 3}}, {0, 0, 2}, 5},
        {{{9, 9, 9}}, {9, 9, 9}, 0},
    };
    for (const Case& c : cases) {
        const auto n = static_cast<std::int16_t>(c.corners.size());
        // No room for polygons is needed, because the sphere depends on the vertices alone.
        WorldObject* o = new_object(n, 0);
        add_to_list(keep, o);
        for (const Point3& q : c.corners) add_vertex(o, q.x, q.y, q.z);
        finish_object(o);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(o->centre[k], c.centre[k]);
            EXPECT_EQ(o->world_centre[k], c.centre[k]);
        }
        EXPECT_EQ(o->radius, c.radius);
    }
}

TEST_F(ObjectTest, CapacitiesAndIndicesAreGuarded) {
    WorldObject* o = new_object(2, 1);
    add_to_list(keep, o);
    EXPECT_EQ(add_vertex(o, 1, 2, 3), 0);
    EXPECT_EQ(add_vertex(o, 4, 5, 6), 1);
    // The refused vertex returns -1 instead of an index, and the count below stays at 2.
    EXPECT_EQ(add_vertex(o, 7, 8, 9), -1);
    EXPECT_EQ(o->reps->vertex_count, 2);

    Polygon* p = add_polygon(o, 5, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(add_polygon(o, 5, 2), nullptr);  // polygon array full
    EXPECT_EQ(o->reps->polygon_count, 1);

    EXPECT_EQ(add_polygon_point(o, p, 2), -1);   // beyond the vertices added
    EXPECT_EQ(add_polygon_point(o, p, -1), -1);
    // The return value is the position within the polygon, not the vertex index: vertex 1 becomes
    // corner 0, then vertex 0 becomes corner 1.
    EXPECT_EQ(add_polygon_point(o, p, 1), 0);
    EXPECT_EQ(add_polygon_point(o, p, 0), 1);
    EXPECT_EQ(add_polygon_point(o, p, 0), -1);   // corner array full
    EXPECT_EQ(p->point_count, 2);

    // A polygon of another representation is not the current one's.
    add_representation(o, 10, 2, 1);
    EXPECT_EQ(add_polygon_point(o, p, 0), -1);
    // Belongs to no object at all, so it cannot be found in the current representation's array.
    Polygon outside{};
    EXPECT_EQ(add_polygon_point(o, &outside, 0), -1);

    EXPECT_EQ(new_object(-1, 1), nullptr);
    EXPECT_EQ(add_representation(o, 5, 1, -1), nullptr);
    // The current representation, threshold 10, still has its one polygon slot free, so the null
    // comes from the negative corner count.
    EXPECT_EQ(add_polygon(o, 1, -1), nullptr);
}

TEST_F(ObjectTest, ZeroCapacityRepresentationRefusesEveryAdd) {
    // Zero is a valid capacity, unlike a negative one: the object exists but has no room.
    WorldObject* o = new_object(0, 0);
    ASSERT_NE(o, nullptr);
    add_to_list(keep, o);
    EXPECT_EQ(add_vertex(o, 1, 1, 1), -1);
    EXPECT_EQ(add_polygon(o, 1, 3), nullptr);
    // Finishing without vertices has to work too, and leaves a sphere of radius 0.
    finish_object(o);
    EXPECT_EQ(o->radius, 0);
}

TEST_F(ObjectTest, FailedAllocationsLeaveNothingHalfBuilt) {
    // new_object allocates the object, the representation, its vertices and its polygons.
    for (int n = 1; n <= 4; ++n) {
        // n counts from the next allocation: 1 fails the first one that new_object makes, 4 the
        // last.
        fail_world_allocation_after(n);
        EXPECT_EQ(new_object(3, 3), nullptr) << "failing allocation " << n;
    }
    // Zero switches the failure off, so the object below can be built.
    fail_world_allocation_after(0);

    WorldObject* o = new_object(3, 2);
    add_to_list(keep, o);
    // One round fewer than above, since the object itself already exists.
    for (int n = 1; n <= 3; ++n) {
        fail_world_allocation_after(n);
        EXPECT_EQ(add_representation(o, 50, 3, 3), nullptr);
    }
    // The chain and the current representation are as before, so a new representation is linked in
    // only once it is complete.
    EXPECT_EQ(thresholds(o), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(o->current_rep, o->reps);

    fail_world_allocation_after(1);
    EXPECT_EQ(add_polygon(o, 1, 3), nullptr);
    EXPECT_EQ(o->reps->polygon_count, 0);
    // The forced failure fires once, so this call succeeds without a reset. The count was not
    // raised by the failed attempt.
    EXPECT_NE(add_polygon(o, 1, 3), nullptr);
}

TEST_F(ObjectTest, QueriesOnTheCurrentRepresentation) {
    WorldObject* o = make_polygon_object({{1, 2, 3}, {40, 2, 3}, {40, 50, 3}}, 0x0123);
    std::int16_t nv = -1, np = -1;
    // Output pointers are optional, and a null one is skipped.
    EXPECT_EQ(get_object_counts(o, &nv, nullptr), 1);
    EXPECT_EQ(get_object_counts(o, nullptr, &np), 1);
    EXPECT_EQ(nv, 3);
    EXPECT_EQ(np, 1);

    Coord x = 0, y = 0, z = 0;
    EXPECT_EQ(get_vertex_world(o, 1, &x, nullptr, &z), 0);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(z, 3);
    EXPECT_EQ(get_vertex_world(o, 3, &x, &y, &z), -1);

    SurfaceColor color = 0;
    std::int16_t corners = 0;
    std::int16_t indices[3] = {-9, -9, -9};
    // The limit of 2 restricts only the indices written; the corner count still reports the real
    // 3.
    EXPECT_EQ(get_polygon_info(o, 0, &color, &corners, indices, 2), 0);
    EXPECT_EQ(color, 0x0123);
    EXPECT_EQ(corners, 3);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 1);
    EXPECT_EQ(indices[2], -9);  // beyond max: untouched
    EXPECT_EQ(get_polygon_info(o, 1, &color, nullptr, nullptr, 0), -1);

    EXPECT_EQ(set_polygon_color(o, 0, 0x0456), 0x0456);
    EXPECT_EQ(o->reps->polygons[0].color, 0x0456);
    // A bad index returns 0 instead of the colour that was set.
    EXPECT_EQ(set_polygon_color(o, 1, 0x0777), 0);
    EXPECT_EQ(set_polygon_color(o, -1, 0x0777), 0);

    o->current_rep = nullptr;
    nv = 77;
    // Without a current representation the result is 0 and the outputs keep their old values, as
    // the 77 shows.
    EXPECT_EQ(get_object_counts(o, &nv, &np), 0);
    EXPECT_EQ(nv, 77);
    o->current_rep = o->reps;
}

TEST_F(ObjectTest, FlagFieldAndSortTypeAreIndependent) {
    WorldObject* o = new_object(1, 1);
    add_to_list(keep, o);
    set_sort_type(o, 0x0102);
    // Sort type and flags share one word. 0x8000 and 0x0003 are not flags that this call may set
    // and are masked off; letting 0x0003 through would turn the sort type 0x0102 into 0x0103.
    set_object_flags(o, OBJ_HIGHLIGHTED | OBJ_INVISIBLE | 0x8000 | 0x0003);
    EXPECT_EQ(get_object_flags(o), OBJ_HIGHLIGHTED | OBJ_INVISIBLE);
    EXPECT_EQ(get_sort_type(o), 0x0102);
    EXPECT_EQ(o->flags, OBJ_IS_OBJECT | OBJ_HIGHLIGHTED | OBJ_INVISIBLE | 0x0102);
    o->flags = 0;  // even a cleared word gets OBJ_IS_OBJECT back
    set_sort_type(o, 0xFFFF);
    EXPECT_EQ(o->flags, OBJ_IS_OBJECT | SORT_TYPE_MASK);
    // Writing back what was read, with one bit toggled, is harmless to the sort type because
    // get_object_flags leaves those bits out.
    set_object_flags(o, get_object_flags(o) ^ OBJ_HIGHLIGHTED);
    EXPECT_EQ(get_object_flags(o), OBJ_HIGHLIGHTED);
}

TEST_F(ObjectTest, HighlightMarksEveryPolygonOfEveryRepresentation) {
    WorldObject* o = new_object(3, 2);
    add_to_list(keep, o);
    add_polygon(o, 0x0011, 0);
    add_polygon(o, 0x0022, 0);
    add_representation(o, 40, 3, 1);
    // Goes into the representation just added, which with threshold 40 is now the head. That is
    // why 0x0033 is looked for in reps below, and 0x0022 in reps->next.
    add_polygon(o, 0x0033, 0);
    highlight_object(o);
    EXPECT_TRUE(o->flags & OBJ_HIGHLIGHTED);
    for (const ObjectRep* r = o->reps; r; r = r->next)
        for (int i = 0; i < r->polygon_count; ++i)
            EXPECT_TRUE(r->polygons[i].color & POLY_HIGHLIGHTED);
    unhighlight_object(o);
    EXPECT_FALSE(o->flags & OBJ_HIGHLIGHTED);
    // The highlight is a separate bit in the colour, so clearing it gives the old colour back
    // exactly.
    EXPECT_EQ(o->reps->polygons[0].color, 0x0033);
    EXPECT_EQ(o->reps->next->polygons[1].color, 0x0022);
}

TEST_F(ObjectTest, PlaceObjectPlacesEveryRepresentation) {
    WorldObject* o = new_object(1, 1);
    add_to_list(keep, o);
    add_vertex(o, 10, 0, 0);
    Polygon* p = add_polygon(o, 1, 0);
    // Normal and centre are set by hand, because finish_object is not called here and would derive
    // them from the geometry.
    p->normal[0] = FRACT29_ONE;
    add_representation(o, 100, 1, 0);
    add_vertex(o, 20, 0, 0);
    o->centre[0] = 15;
    // A quarter turn about y, then a shift by (1000, 0, 0): x maps to -z.
    Matrix m;
    std_matrix(m, 0, ANGLE_90, 0, 1000, 0, 0);
    place_object(o, m);
    EXPECT_EQ(o->update_stamp, 1u);
    for (const ObjectRep* r = o->reps; r; r = r->next) {
        // Equal stamps mark a representation whose world coordinates belong to the latest
        // placement.
        EXPECT_EQ(r->update_stamp, o->update_stamp);
        // x = 10 turns into z = -10 and x = 20 into z = -20; the shift then puts wx at 1000 for
        // both.
        EXPECT_EQ(r->vertices[0].wx, 1000);
        EXPECT_EQ(r->vertices[0].wz, -r->vertices[0].x);
    }
    EXPECT_EQ(o->world_centre[0], 1000);
    EXPECT_EQ(o->world_centre[2], -15);
    // The polygon was added before the representation of size 100, which went in front, so it is
    // now in the second one.
    const Polygon& placed = o->reps->next->polygons[0];
    EXPECT_EQ(placed.world_normal[0], 0);
    // Normals are only turned. The shift by 1000 must not enter, or the normal would lose its
    // length.
    EXPECT_EQ(placed.world_normal[2], -FRACT29_ONE);
    EXPECT_EQ(placed.normal[0], FRACT29_ONE);  // the object-space normal stays
}

TEST_F(ObjectTest, PointDistanceOnAndAroundTheSphere) {
    WorldObject* o = new_object(0, 0);
    add_to_list(keep, o);
    o->world_centre[0] = 1000;
    o->world_centre[1] = -50;
    o->world_centre[2] = 0;
    o->radius = 100;
    // Inside or outside is decided by the sum of squares, but the value returned for a point
    // inside is the sum of the absolute differences: 57 + 57 + 57 = 171. For (1060, 10, 60) the
    // squares give 3 x 3600 = 10800, more than 100^2, so the result is the outside marker
    // 0x7FFFFFFF.
    struct Case {
        Coord x, y, z;
        std::int32_t expected;
    } cases[] = {
        {1000, -50, 0, 0},
        {1100, -50, 0, 100},           // exactly on the sphere: inside
        {1000, 50, 0, 100},
        {900, -50, 0, 100},
        {1101, -50, 0, 0x7FFFFFFF},    // beyond the radius on one axis
        {1060, 10, 60, 0x7FFFFFFF},    // within on every axis, outside the sphere
        {1057, 7, 57, 171},            // 3 x 57^2 = 9747 <= 10000
        {1000, -50, -101, 0x7FFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(object_point_distance(o, c.x, c.y, c.z), c.expected)
            << c.x << "," << c.y << "," << c.z;
}

TEST_F(ObjectTest, PointDistanceAtTheEndsOfTheCoordinateRange) {
    WorldObject* o = new_object(0, 0);
    add_to_list(keep, o);
    o->world_centre[0] = INT32_MAX;
    o->radius = 0x7FFFFFFF;
    // The difference on x is 2^32 - 1, which does not fit 32 bits; wrapped, it would be -1 and
    // look close to the centre.
    EXPECT_EQ(object_point_distance(o, INT32_MIN, 0, 0), 0x7FFFFFFF);
    // Inside, at a distance that would read as "outside": reported one less.
    EXPECT_EQ(object_point_distance(o, 0, 0, 0), 0x7FFFFFFE);
    // The y difference alone squares to about 2^61, so the squares need 64 bits.
    EXPECT_LT(object_point_distance(o, INT32_MAX, 0x5A827999, 0), 0x7FFFFFFF);
}

TEST_F(ObjectTest, FindObjectAtPointSkipsFixedInvisibleAndCursorObjects) {
    Segment* seg = new_segment(nullptr);
    ObjectList* list = new_object_list();
    // Objects without geometry are enough, since the search uses the world centre and radius, set
    // here directly. An object without a segment counts as fixed.
    auto sphere = [&](Coord x, Coord r, bool with_segment, std::uint16_t flag) {
        WorldObject* o = new_object(0, 0);
        o->world_centre[0] = x;
        o->radius = r;
        if (with_segment) o->segment = seg;
        set_object_flags(o, flag);
        add_to_list(list, o);
        return o;
    };
    // All contain the origin; the nearer ones are excluded for different reasons.
    sphere(0, 500, false, 0);                  // fixed
    sphere(1, 500, true, OBJ_INVISIBLE);
    sphere(2, 500, true, OBJ_NONSELECTABLE);
    WorldObject* far = sphere(30, 500, true, 0);
    WorldObject* equal_later = sphere(-30, 500, true, 0);  // same distance, added later: first
    EXPECT_EQ(find_object_at_point(list, 0, 0, 0), equal_later);
    remove_from_list(equal_later);
    delete_object(equal_later);
    EXPECT_EQ(find_object_at_point(list, 0, 0, 0), far);
    // Beyond the radius 500 of every sphere in the list.
    EXPECT_EQ(find_object_at_point(list, 10000, 0, 0), nullptr);
    EXPECT_EQ(find_object_at_point(nullptr, 0, 0, 0), nullptr);
    // The objects refer to the segment; clear that before freeing either.
    for_each_in_list(list, [](WorldObject* o) { o->segment = nullptr; });
    delete_list(list);
    delete_segment_tree(seg, nullptr);
}

// A stand-in for the renderer's pick pass.
struct FakePick {
    // The hooks are handed over without an object, so the fake keeps its state in statics. These
    // outlive a test, which is why the test below clears them.
    static inline Polygon* picked = nullptr;
    static inline std::vector<std::string> calls;
    static void set_point(std::int16_t x, std::int16_t y) {
        calls.push_back("set " + std::to_string(x) + "," + std::to_string(y));
    }
    static void clear() { calls.push_back("clear"); }
    static Polygon* polygon() { return picked; }
    static void redraw() { calls.push_back("redraw"); }
};

TEST_F(ObjectTest, PickedObjectReportsTheOwnerAndPolygonIndex) {
    FakePick::calls.clear();
    set_pick_hooks(FakePick::set_point, FakePick::clear, FakePick::polygon);
    set_pick_redraw_hook(FakePick::redraw);
    WorldObject* o = new_object(3, 3);
    add_to_list(keep, o);
    add_polygon(o, 1, 0);
    add_polygon(o, 2, 0);
    Polygon* second = add_polygon(o, 3, 0);

    // -5 is no valid index, so it shows whether an output was written.
    std::int16_t poly = -5, vertex = -5;
    FakePick::picked = nullptr;
    EXPECT_EQ(picked_object(&poly, &vertex), nullptr);
    EXPECT_EQ(poly, -5);

    FakePick::picked = second;
    EXPECT_EQ(picked_object(&poly, &vertex), o);
    // The index is the position in the owner's polygon array, so the third polygon gives 2.
    EXPECT_EQ(poly, 2);
    EXPECT_EQ(vertex, 0);
    EXPECT_EQ(picked_object(nullptr, nullptr), o);

    poly = -5;
    EXPECT_EQ(pick_at(&poly, nullptr, 120, 80), o);
    EXPECT_EQ(poly, 2);
    // The order is the contract: the point must be set before the redraw, which does the picking,
    // and is cleared afterwards so that later redraws do not pick.
    EXPECT_EQ(FakePick::calls, (std::vector<std::string>{"set 120,80", "redraw", "clear"}));

    Polygon orphan{};  // a polygon without owner
    FakePick::picked = &orphan;
    EXPECT_EQ(pick_at(&poly, &vertex, 1, 1), nullptr);
    // orphan is a local, so the static pointer to it must not outlive the test.
    FakePick::picked = nullptr;
}

TEST_F(ObjectTest, PickingWithoutARendererFindsNothing) {
    std::int16_t poly = 3;
    // No hooks are installed here, so pick_at has to do without them and leave the output alone.
    EXPECT_EQ(pick_at(&poly, nullptr, 10, 10), nullptr);
    EXPECT_EQ(poly, 3);
}

TEST_F(ObjectTest, DeletingALinkedObjectLeavesNoDanglingReference) {
    Segment* seg = new_segment(nullptr);
    WorldObject* a = new_object(1, 1);
    WorldObject* b = new_object(1, 1);
    add_to_list(keep, a);
    add_to_list(keep, b);
    // The link has two directions, each set by its own call: segment to object here, object to
    // segment on the next line.
    attach_object(seg, b);
    set_object_segment(b, seg);
    delete_object(b);  // still in the list and on the segment
    EXPECT_EQ(first_in_list(keep), a);
    // The prev of the first object is the list itself, so unlinking b from the head has to repair
    // this pointer.
    EXPECT_EQ(a->prev, keep);
    EXPECT_EQ(segment_object(seg), nullptr);
    // Would reach the deleted object if the segment still referred to it.
    update_segment(seg);
    delete_segment_tree(seg, nullptr);
}

}  // namespace
}  // namespace kelvara
