// The world contents statements: named objects and their placement, surface
// maps, one-polygon objects, splits, areas, floors, ceilings and visibility,
// the name lists and the plane functions.
#include "files/world_file_fixture.h"

#include <algorithm>
#include <vector>

namespace kelvara {
namespace {

class WorldContentsTest : public WorldFileTest {};

Coord world_x(WorldObject* object) {
    Coord x = 0;
    get_object_sphere(object, &x, nullptr, nullptr);
    return x;
}

TEST_F(WorldContentsTest, ObjectNameBeforeEqualsAndFileAfterIt) {
    read_text(
        "object a=pair 1,1,1 0,0,0 100,0,0\n"
        "position a 500,0,0\n"
        "object child=square 1,1,1 0,0,0 0,1000,0 0 none a\n");
    WorldObject* a = find_named_object("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(count_objects(), 3);  // both objects of pair.plg and the square
    // Only the first object of the file gets the name.
    int named = 0;
    for (NamedEntry* e = named_objects(); e; e = e->next) named += e->name == "a";
    EXPECT_EQ(named, 1);

    Coord x, y, z;
    get_segment_world_position(get_object_segment(a), &x, &y, &z);
    EXPECT_EQ(x, 500);
    // The child's segment hangs under a's and is placed relative to it.
    WorldObject* child = find_named_object("CHILD");  // names ignore case
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(segment_parent(get_object_segment(child)), get_object_segment(a));
    get_segment_world_position(get_object_segment(child), &x, &y, &z);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, 1000);
}

TEST_F(WorldContentsTest, ExtensionIsAlwaysAppended) {
    read_text("object square.plg 1,1,1 0,0,0 0,0,0\nobject x=missing\n");
    EXPECT_EQ(count_objects(), 0);  // looked for square.plg.plg
    EXPECT_EQ(find_named_object("x"), nullptr);
    read_text("object square\n");  // the other values default
    EXPECT_EQ(count_objects(), 1);
}

TEST_F(WorldContentsTest, ObjectScaleAndRotationApply) {
    read_text("object big=square 2,3,1 0,0,90 0,0,0\n");
    WorldObject* big = find_named_object("big");
    ASSERT_NE(big, nullptr);
    // Scaled by 2 in x and 3 in y: vertex 1 was (50, -50, 0).
    EXPECT_EQ(big->current_rep->vertices[1].x, 100);
    EXPECT_EQ(big->current_rep->vertices[1].y, -150);
    Angle rx, ry, rz;
    get_segment_world_angles(get_object_segment(big), &rx, &ry, &rz);
    EXPECT_NEAR(rz, 90 * 65536, 2);
}

TEST_F(WorldContentsTest, FigureIsScaledAndPlacedByItsRoot) {
    read_text("figure robot=arm 2,2,2 0,90,0 500,0,0 ignored\nfigure arm.fig\n");
    std::vector<Coord> xs, zs;
    for_each_object_in_tree(split_root(), [&](WorldObject* o) {
        Coord x, z;
        get_object_sphere(o, &x, nullptr, &z);
        xs.push_back(x);
        zs.push_back(z);
    });
    // The second line looked for arm.fig.fig and loaded nothing.
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_EQ(find_named_object("robot"), nullptr);  // the name part is not kept
    std::sort(zs.begin(), zs.end());
    // Turned 90 degrees about y, the tip's 200 units along x point along -z.
    EXPECT_EQ(xs[0], 500);
    EXPECT_EQ(xs[1], 500);
    EXPECT_EQ(zs[0], -200);
    EXPECT_EQ(zs[1], 0);
}

TEST_F(WorldContentsTest, FixedObjectsCannotBeMovedOrTurned) {
    read_text(
        "object lamp=square 1,1,1 0,0,0 200,0,0 0 none FIXED\n"
        "position lamp 900,0,0\n"
        "rotate lamp 0,90,0\n");
    WorldObject* lamp = find_named_object("lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(get_object_segment(lamp), nullptr);
    EXPECT_EQ(world_x(lamp), 200);
    EXPECT_EQ(lamp->current_rep->vertices[1].wx, 250);
    EXPECT_EQ(lamp->current_rep->vertices[1].wz, 0);
    EXPECT_EQ(count_objects(), 1);
}

TEST_F(WorldContentsTest, PositionAndRotateMoveSegmentedObjects) {
    read_text("object s=square 1,1,1 0,0,0 1,2,3\nposition s 7\nrotate s 0,90\n");
    Segment* segment = get_object_segment(find_named_object("s"));
    Coord x, y, z;
    get_segment_world_position(segment, &x, &y, &z);
    // Coordinates not given keep their values.
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(z, 3);
    Angle rx, ry, rz;
    get_segment_world_angles(segment, &rx, &ry, &rz);
    EXPECT_NEAR(ry, 90 * 65536, 2);
    // The object stays filed exactly once after being moved.
    EXPECT_EQ(count_objects(), 1);
    read_text("position nobody 1,1,1\nrotate nobody 1,1,1\nposition s\n");
    get_segment_world_position(segment, &x, &y, &z);
    EXPECT_EQ(x, 7);
}

TEST_F(WorldContentsTest, SurfaceMapUsesTheFirstEntryInMapOrder) {
    read_text(
        "surfacedef red 0x10FF\n"
        "surfacedef blue 0x19FF\n"
        "surfacedef black 0\n"
        "surfacemap m\n"
        "surface 1 red\n"
        "surface 1 blue\n"
        "surface 2 undefined\n"
        "surface 2 blue\n"
        "surface 3 black extra-word\n"
        "object f=fan 1,1,1 0,0,0 0,0,0 0 m\n");
    WorldObject* fan = find_named_object("f");
    ASSERT_NE(fan, nullptr);
    // Colour 1 takes the first entry (red); colour 2's first entry names an
    // undefined surface, so it stays; colour 3 maps to a surface defined as 0.
    EXPECT_EQ(polygon_colours(fan), (std::vector<SurfaceColor>{0x10FF, 2, 0, 0x10FF}));
}

TEST_F(WorldContentsTest, SurfaceDefValuesInAnyCNotation) {
    read_text("surfacedef a 0x1F\nsurfacedef b 017\nsurfacedef c 12\nsurfacedef d\n");
    EXPECT_EQ(find_name(surface_defs(), "a"), 0x1Fu);
    EXPECT_EQ(find_name(surface_defs(), "B"), 15u);
    EXPECT_EQ(find_name(surface_defs(), "c"), 12u);
    EXPECT_EQ(find_name_entry(surface_defs(), "d"), nullptr);
}

TEST_F(WorldContentsTest, SurfaceMapsBelongToTheirFile) {
    ScratchDirectory dir;
    // The included file has no surfacemap of its own: its surface lines add nothing,
    // and the including file's map continues after the include.
    dir.write("inner.wld", "surface 1 blue\nsurfacemap inner\nsurface 2 blue\n");
    dir.write("outer.wld",
              "surfacedef blue 0x19FF\nsurfacemap outer\nsurface 1 blue\ninclude inner.wld\n"
              "surface 3 blue\n");
    read_world_file(std::string("outer.wld"));
    auto* outer = reinterpret_cast<SurfaceMapEntry*>(find_name(surface_maps(), "outer"));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->index, 1);
    ASSERT_NE(outer->next, nullptr);
    EXPECT_EQ(outer->next->index, 3);
    EXPECT_EQ(outer->next->next, nullptr);
    auto* inner = reinterpret_cast<SurfaceMapEntry*>(find_name(surface_maps(), "inner"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->index, 2);
    EXPECT_EQ(inner->next, nullptr);
    // A surface line with no map before it in the file registers nothing.
    read_text("surface 5 blue\n");
    EXPECT_EQ(find_name_entry(surface_maps(), ""), nullptr);
}

TEST_F(WorldContentsTest, PolyobjListsItsPointsInReverse) {
    read_text("surfacedef green 0x14FF\npolyobj 3 green 0,0,0 100,0,0 0,100,0\n");
    ASSERT_EQ(count_objects(), 1);
    WorldObject* object = nullptr;
    for_each_object_in_tree(split_root(), [&](WorldObject* o) { object = o; });
    int16_t vertices = 0, polygons = 0;
    get_object_counts(object, &vertices, &polygons);
    EXPECT_EQ(vertices, 3);
    EXPECT_EQ(polygons, 1);
    SurfaceColor colour = 0;
    int16_t corners = 0, indices[8] = {};
    get_polygon_info(object, 0, &colour, &corners, indices, 8);
    EXPECT_EQ(colour, 0x14FF);
    ASSERT_EQ(corners, 3);
    EXPECT_EQ(indices[0], 2);
    EXPECT_EQ(indices[1], 1);
    EXPECT_EQ(indices[2], 0);
    Coord x = 0, y = 0, z = 0;
    get_vertex_world(object, 1, &x, &y, &z);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(get_object_segment(object), nullptr);
}

TEST_F(WorldContentsTest, PolyobjLimits) {
    struct Case {
        const char* line;
        int objects;
        int16_t vertices;
    };
    const Case cases[] = {
        {"polyobj 12 s 0,0,0 1,0,0 2,0,0 3,0,0 4,0,0 5,0,0 6,0,0 7,0,0 8,0,0 9,0,0", 1, 8},
        {"polyobj 4 s 0,0,0 10,0,0 0,10,0", 1, 3},          // only whole points count
        {"polyobj 4 s 0,0,0 10,0,0 0,10,0 5,5", 1, 3},
        {"polyobj 0 s 0,0,0 10,0,0 0,10,0", 0, 0},
        {"polyobj -2 s 0,0,0 10,0,0", 0, 0},
        {"polyobj", 0, 0},
    };
    for (const Case& c : cases) {
        free_world();
        init_splits(split_root());
        read_text(c.line);
        EXPECT_EQ(count_objects(), c.objects) << c.line;
        if (c.objects) {
            WorldObject* object = nullptr;
            for_each_object_in_tree(split_root(), [&](WorldObject* o) { object = o; });
            int16_t vertices = 0;
            get_object_counts(object, &vertices, nullptr);
            EXPECT_EQ(vertices, c.vertices) << c.line;
            EXPECT_EQ(polygon_colours(object), std::vector<SurfaceColor>{0});  // s is not defined
        }
    }
}

TEST_F(WorldContentsTest, ObjectsDuringASplitGoToItsList) {
    read_text(
        "split 0,0,0 0,0,1 7\n"
        "split 1,2,3 4,5\n"  // five numbers: nothing added, the current split stays
        "polyobj 3 s 0,0,0 10,0,0 0,10,0\n"
        "object sq=square 1,1,1 0,0,0 0,0,-500 0 none fixed\n"
        "endsplits\n"
        "polyobj 3 s 0,0,900 10,0,900 0,10,900\n");
    Split* root = split_root();
    ASSERT_EQ(root->left_type, CHILD_SPLIT);
    Split* split = root->left.split;
    EXPECT_EQ(split->id, 7);
    EXPECT_EQ(split->nz, FRACT29_ONE);
    EXPECT_EQ(split->left_type, CHILD_AREA);
    EXPECT_EQ(split->right_type, CHILD_AREA);
    EXPECT_EQ(count_list(split->objects), 2);
    // After endsplits the object goes to the area that holds it.
    EXPECT_EQ(count_list(split->right.area->objects), 1);
    EXPECT_EQ(count_objects(), 3);
}

TEST_F(WorldContentsTest, SplitNormals) {
    read_text("splitpt 0,0,0 1000,0,0 0,1000,0 3\n");
    Split* split = split_root()->left.split;
    ASSERT_EQ(split_root()->left_type, CHILD_SPLIT);
    EXPECT_EQ(split->nx, 0);
    EXPECT_EQ(split->ny, 0);
    EXPECT_EQ(split->nz, 536870912);
    EXPECT_EQ(split->id, 3);

    int32_t a = 1, b = 1, c = 1;
    EXPECT_TRUE(normal_to_fixed(1, -1, 2, a, b, c));
    EXPECT_EQ(a, 134217728);
    EXPECT_EQ(b, -134217728);
    EXPECT_EQ(c, 268435456);
    // Too short a normal gives no result: nothing is written.
    a = b = c = 5;
    EXPECT_FALSE(normal_to_fixed(0.00005f, 0, 0.00005f, a, b, c));
    EXPECT_EQ(a, 5);
    // A split through three points on a line adds nothing.
    read_text("splitpt 0,0,0 1,1,1 2,2,2\nsplit 0,0,0 0,0,0\nsplitpt 0,0,0 1000,0,0 0,1000\n");
    EXPECT_EQ(split->left_type, CHILD_AREA);
    EXPECT_EQ(split->right_type, CHILD_AREA);
}

TEST_F(WorldContentsTest, FloorAndCeilingPlanes) {
    read_text(
        "area 0,0,0 hall\n"
        "floorpts hall 0,0,0 1000,0,0 0,0,1000\n"
        "ceiling hall 0,1,0,3000\n");
    Area* hall = find_named_area("hall");
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(hall, find_area(split_root(), 0, 0, 0));
    EXPECT_EQ(hall->floor[0], 0);
    EXPECT_EQ(hall->floor[1], 536870912);
    EXPECT_EQ(hall->floor[2], 0);
    EXPECT_EQ(hall->floor[3], 0);
    EXPECT_NEAR(ceiling_height(hall, 0, 0), 3000, 1);
    const int32_t ceiling_d = hall->ceiling[3];
    EXPECT_STREQ(area_name(hall), "hall");

    int32_t p[4];
    PointF p1{0, 0, 0}, p2{1000, 0, 0}, p3{0, 0, 1000};
    ASSERT_TRUE(plane_from_points(p1, p2, p3, p[0], p[1], p[2], p[3]));
    EXPECT_EQ(p[1], 536870912);
    // A floor 100 units up: D = -(B x 100).
    PointF q1{0, 100, 0}, q2{1000, 100, 0}, q3{0, 100, 1000};
    ASSERT_TRUE(plane_from_points(q1, q2, q3, p[0], p[1], p[2], p[3]));
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2], 0);
    EXPECT_NEAR(static_cast<double>(p[3]) / p[1], -100.0, 0.001);

    // Missing values or an unknown area change nothing.
    read_text("floor hall 1,2,3\nfloor nowhere 0,1,0,5\nceilingpts hall 0,0,0 1,0,0\n");
    EXPECT_EQ(hall->floor[1], 536870912);
    EXPECT_EQ(hall->ceiling[3], ceiling_d);
}

TEST_F(WorldContentsTest, VisfromSkipsUnknownNames) {
    read_text(
        "split 0,0,0 1,0,0 1\n"
        "endsplits\n"
        "area -100,0,0 west\n"
        "area 100,0,0 east\n"
        "visfrom west east,nowhere,,west\n"
        "visfrom nowhere east\n");
    Area* west = find_named_area("west");
    Area* east = find_named_area("east");
    ASSERT_NE(west, nullptr);
    ASSERT_NE(east, nullptr);
    ASSERT_NE(west, east);
    // Most recently added first: west, then east.
    ASSERT_NE(west->visible, nullptr);
    EXPECT_EQ(west->visible->area, west);
    ASSERT_NE(west->visible->next, nullptr);
    EXPECT_EQ(west->visible->next->area, east);
    EXPECT_EQ(west->visible->next->next, nullptr);
    EXPECT_EQ(east->visible, nullptr);
}

TEST_F(WorldContentsTest, NameListsFindTheLaterEntry) {
    NameList list = nullptr;
    add_name(list, "Door", 1);
    add_name(list, "door", 2);
    add_name(list, "window", 2);
    EXPECT_EQ(find_name(list, "DOOR"), 2u);
    EXPECT_EQ(find_name(list, "wall"), 0u);
    EXPECT_STREQ(find_name_of_value(list, 2), "window");
    EXPECT_STREQ(find_name_of_value(list, 1), "Door");
    EXPECT_EQ(find_name_of_value(list, 3), nullptr);
    while (list) {
        NamedEntry* next = list->next;
        delete list;
        list = next;
    }
}

TEST_F(WorldContentsTest, ForgottenObjectsAreNoLongerFound) {
    read_text("object gone=square\nposition gone 5,5,5\n");
    WorldObject* gone = find_named_object("gone");
    ASSERT_NE(gone, nullptr);
    forget_named_object(gone);
    EXPECT_EQ(find_named_object("gone"), nullptr);
    read_text("position gone 9,9,9\n");  // reaches nothing
    Coord x;
    get_segment_world_position(get_object_segment(gone), &x, nullptr, nullptr);
    EXPECT_EQ(x, 5);
}

}  // namespace
}  // namespace kelvara
