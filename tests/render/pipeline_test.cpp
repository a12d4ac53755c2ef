// The polygon pipeline through a recording driver: culling codes, representation
// choice, lazy placement, back faces, near and window clipping, depth keys and
// sort modes, the polygon limit, drawing styles, picking, and the renderer's
// set-up failures.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "pipeline_fixtures.h"

namespace kelvara {
namespace {

using testing::DrawCall;
using testing::make_box;
using testing::make_object;
using testing::make_square;
using testing::make_view;
using testing::Point3;

class PipelineTest : public testing::RenderFixture {};

// ---- Lists and culling -------------------------------------------------------------------------

TEST_F(PipelineTest, EmptyOrNullListMakesNoDriverCall) {
    draw(make_view(0, 0, -8000));
    EXPECT_TRUE(driver->calls.empty());
    set_render_view(make_view(0, 0, -8000));
    render_object_list(nullptr);
    EXPECT_TRUE(driver->calls.empty());
}

TEST_F(PipelineTest, VisibilityCodesOfTheBoundingSphereTest) {
    set_render_view(make_view(0, 0, -8000));
    struct Case {
        Point3 centre;
        Visibility expected;
    };
    // Default zoom: the sides are at slope 4 horizontally and 81/16 vertically, so
    // 8000 ahead the window spans about +-2000 across and +-1580 up and down.
    const Case cases[] = {
        {{0, 0, 0}, VISIBLE},
        {{0, 0, -9000}, CULL_NEARER_THAN_HITHER},
        {{0, 0, 95000}, CULL_BEYOND_YON},
        {{-5000, 0, 0}, CULL_LEFT},
        {{5000, 0, 0}, CULL_RIGHT},
        {{0, -3000, 0}, CULL_BELOW},
        {{0, 3000, 0}, CULL_ABOVE},
        {{1900, 0, 0}, VISIBLE},  // the sphere still reaches into the pyramid
    };
    for (const Case& c : cases) {
        WorldObject* o = make_box(c.centre, 100, {5});
        std::int32_t depth4 = 0;
        EXPECT_EQ(object_visibility(*o, &depth4), c.expected)
            << c.centre[0] << "," << c.centre[1] << "," << c.centre[2];
        EXPECT_EQ(depth4, 4 * (c.centre[2] + 8000));
        delete_object(o);
    }
    WorldObject* hidden = make_box({0, 0, 0}, 100, {5});
    hidden->flags |= OBJ_INVISIBLE;
    EXPECT_EQ(object_visibility(*hidden, nullptr), CULL_INVISIBLE);
    delete_object(hidden);
}

TEST_F(PipelineTest, SphereReachingPastHitherIsDrawnThoughItsCentreIsBehind) {
    // A floor piece whose centre is 100 behind the eye but whose sphere reaches
    // forward: it is processed, and its near part is cut at the near plane.
    View view = make_view(0, 0, 0);
    view.hither = 10;
    WorldObject* wall = add(make_object({{-400, -50, -600}, {400, -50, -600}, {400, -50, 400},
                                         {-400, -50, 400}},
                                        {{0, 1, 2, 3}}, {7}));
    set_render_view(view);
    std::int32_t depth4 = 0;
    EXPECT_EQ(object_visibility(*wall, &depth4), VISIBLE);
    EXPECT_LT(depth4, 0);
    draw(view);
    EXPECT_EQ(driver->fills().size(), 1u);
}

TEST_F(PipelineTest, InvisibleAndCulledObjectsAreNotDrawn) {
    add(make_box({0, 0, 0}, 100, {5}))->flags |= OBJ_INVISIBLE;
    add(make_box({0, 0, -9000}, 100, {6}));
    add(make_box({6000, 0, 0}, 100, {8}));
    draw(make_view(0, 0, -8000));
    EXPECT_TRUE(driver->fills().empty());
    // A non-empty list is still bracketed by begin and end drawing.
    ASSERT_EQ(driver->calls.size(), 2u);
    EXPECT_EQ(driver->calls[0].kind, DrawCall::BEGIN);
    EXPECT_EQ(driver->calls[1].kind, DrawCall::END);
}

TEST_F(PipelineTest, BackFacesAreCulled) {
    add(make_box({0, 0, 0}, 500, {1, 2, 3, 4, 5, 6}));
    draw(make_view(0, 0, -8000));
    // Straight on, only the -z face turns toward the eye.
    const auto fills = driver->fills();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].colour, 1);
    // From above and to the side, three faces.
    draw(make_view(-4000, 4000, -6000, 30, 30));
    EXPECT_EQ(driver->fills().size(), 3u);
}

// ---- Representations and placement -----------------------------------------------------------

TEST_F(PipelineTest, RepresentationIsChosenByApparentSize) {
    // size = ((radius x x_scale) >> 8) / depth4 >> 6; a radius-~866 box at depth 8000
    // has size ((866 x 41680896) >> 8) / 32000 >> 6 = 68.
    WorldObject* o = add(make_box({0, 0, 0}, 500, {1}));
    ObjectRep* coarse = o->reps;
    set_rep_size(o, 20);  // the first representation: used from size 20 up
    ObjectRep* fine = add_representation(o, 60, 24, 6);
    ASSERT_NE(fine, nullptr);
    WorldObject* shape = make_box({0, 0, 0}, 500, {2});  // corners for the fine one
    for (int i = 0; i < 24; ++i) {
        const Vertex& v = shape->reps->vertices[i];
        add_vertex(o, v.x, v.y, v.z);
    }
    for (int p = 0; p < 6; ++p) {
        Polygon* polygon = add_polygon(o, 2, 4);
        for (int k = 0; k < 4; ++k)
            add_polygon_point(o, polygon,
                              static_cast<std::int16_t>(shape->reps->polygons[p].points[k] -
                                                        shape->reps->vertices));
    }
    finish_object(o);
    delete_object(shape);

    draw(make_view(0, 0, -8000));  // size 68
    EXPECT_EQ(o->current_rep, fine);
    ASSERT_EQ(driver->fills().size(), 1u);
    EXPECT_EQ(driver->fills()[0].colour, 2);

    draw(make_view(0, 0, -20000));  // size about 27
    EXPECT_EQ(o->current_rep, coarse);
    ASSERT_EQ(driver->fills().size(), 1u);
    EXPECT_EQ(driver->fills()[0].colour, 1);

    draw(make_view(0, 0, -60000));  // size about 9: no representation qualifies
    EXPECT_TRUE(driver->fills().empty());
}

TEST_F(PipelineTest, MovedObjectIsRetransformedWhenDrawn) {
    WorldObject* o = add(make_square({0, 0, 0}, 100, 9));
    Segment* s = new_segment(nullptr);
    attach_object(s, o);
    set_object_segment(o, s);
    update_segment(s);
    set_segment_position(s, 1000, 0, 0);
    update_segment(s);
    set_segment_position(s, 2000, 0, 0);
    update_segment(s);
    EXPECT_NE(o->current_rep->update_stamp, o->update_stamp);
    EXPECT_EQ(o->current_rep->vertices[0].wx, -100) << "not moved before it is drawn";

    draw(make_view(0, 0, -8000));
    EXPECT_EQ(o->current_rep->update_stamp, o->update_stamp);
    EXPECT_EQ(o->current_rep->vertices[0].wx, 1900);
    const auto fills = driver->fills();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_GT(fills[0].points[0].x, 159 + 60) << "drawn at its new place, right of centre";
    set_object_segment(o, nullptr);
    delete_segment_tree(s, nullptr);
}

TEST_F(PipelineTest, VerticesOfAnEarlierDrawingAreWorkedOutAgainWhenTheDrawingNumbersWrap) {
    WorldObject* o = add(make_box({0, 0, 0}, 300, {1, 2, 3, 4, 5, 6}));
    const View first = make_view(0, 0, -8000);
    const View second = make_view(700, 400, -5000, 5, -8);
    const auto outlines = [&] {
        std::vector<std::vector<std::pair<int, int>>> out;
        for (const DrawCall& c : driver->fills()) {
            out.emplace_back();
            for (const ScreenPoint& p : c.points) out.back().emplace_back(p.x, p.y);
        }
        return out;
    };
    draw(first);
    const auto from_first = outlines();
    ObjectRep& rep = *o->current_rep;
    ASSERT_EQ(rep.vertices[0].stamp, 1u) << "the first drawing of the box";
    // As after 2^32 - 1 drawings: the next number wraps round to 0 and then to
    // the numbers the vertices still carry from the first drawing.
    rep.draw_stamp = 0xFFFFFFFFu;
    draw(second);
    const auto after_wrap = outlines();
    draw(second);
    const auto from_second = outlines();
    ASSERT_FALSE(from_second.empty());
    EXPECT_NE(from_first, from_second);
    EXPECT_EQ(after_wrap, from_second);
}

// ---- Clipping --------------------------------------------------------------------------------------

TEST_F(PipelineTest, TriangleWithOneVertexNearerThanHitherBecomesAQuadrilateral) {
    View view = make_view(0, 0, 0);
    view.hither = 100;
    add(make_object({{0, 0, 50}, {-20, -10, 150}, {20, -10, 150}}, {{0, 1, 2}}, {4}));
    draw(view);
    const auto fills = driver->fills();
    ASSERT_EQ(fills.size(), 1u);
    ASSERT_EQ(fills[0].points.size(), 4u);
    // The two cut points lie on the near plane halfway along their edges:
    // (-10, -5, 100) and (10, -5, 100); x scale 636 px and y scale 508.8 px per unit of x/z.
    const ScreenPoint& a = fills[0].points[0];
    const ScreenPoint& d = fills[0].points[3];
    EXPECT_NEAR(a.x, 159 - 64, 1);
    EXPECT_NEAR(a.y, 100 + 25, 1);
    EXPECT_NEAR(d.x, 159 + 64, 1);
    EXPECT_EQ(a.y, d.y);
    // The kept corners are at (-20, -10, 150) and (20, -10, 150).
    EXPECT_NEAR(fills[0].points[1].x, 159 - 85, 1);
    EXPECT_NEAR(fills[0].points[2].x, 159 + 85, 1);
}

TEST_F(PipelineTest, PolygonAboveTheWindowIsSkippedAndOneAcrossTheTopIsCut) {
    View view = make_view(0, 0, -8000);
    view.top = 20;
    update_view_projection(view);
    add(make_square({0, 3000, 0}, 200, 3));  // wholly above
    draw(view);
    EXPECT_TRUE(driver->fills().empty());

    add(make_square({0, 1400, 0}, 300, 5));  // across the top edge
    draw(view);
    const auto fills = driver->fills();
    ASSERT_EQ(fills.size(), 1u);
    int at_top = 0;
    for (const ScreenPoint& p : fills[0].points) {
        EXPECT_GE(p.y, 20);
        if (p.y == 20) ++at_top;
    }
    EXPECT_EQ(at_top, 2) << "the cut edge lies on the window's top row";
    EXPECT_EQ(fills[0].points.size(), 4u);
}

TEST_F(PipelineTest, CornerOfTheWindowCutsAPolygonIntoAPentagon) {
    add(make_square({2000, 1600, 0}, 500, 5));  // over the top-right corner
    draw(make_view(0, 0, -8000));
    const auto fills = driver->fills();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].points.size(), 4u) << "the corner square is cut to the window's corner";
    for (const ScreenPoint& p : fills[0].points) {
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.x, 320);  // the clip edge: one past the last column, which is painted
    }
    // A triangle pointing over the corner keeps a five-sided piece.
    add(make_object({{1700, 1200, 0}, {2280, 1200, 0}, {1700, 1730, 0}}, {{0, 1, 2}}, {6}));
    draw(make_view(0, 0, -8000));
    const auto all = driver->fills();
    ASSERT_EQ(all.size(), 2u);
    const auto& tri = all[0].colour == 6 ? all[0] : all[1];
    EXPECT_EQ(tri.points.size(), 5u);
}

// ---- Depth keys and sorting ------------------------------------------------------------------------

TEST_F(PipelineTest, PolygonsAreDrawnFarthestFirst) {
    add(make_square({0, 0, 100}, 200, 1));
    add(make_square({50, 0, 3000}, 200, 2));
    add(make_square({-50, 0, -2000}, 200, 3));
    add(make_square({0, 50, 1500}, 200, 4));
    draw(make_view(0, 0, -8000));
    std::vector<int> order;
    for (const DrawCall& c : driver->fills()) order.push_back(c.colour);
    EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
}

TEST_F(PipelineTest, ManyDepthsComeOutInDescendingOrder) {
    // Sixty squares at scattered distinct depths, each coloured by its index.
    std::vector<Coord> depth(60);
    std::uint32_t seed = 12345;
    for (int i = 0; i < 60; ++i) {
        seed = seed * 1103515245u + 12345u;
        depth[i] = static_cast<Coord>((seed >> 8) % 12000) * 4 + i;  // distinct
        add(make_square({(i % 10) * 150 - 700, (i / 10) * 150 - 400, depth[i] - 6000}, 60,
                        static_cast<SurfaceColor>(i + 1)));
    }
    draw(make_view(0, 0, -8000));
    const auto fills = driver->fills();
    ASSERT_EQ(fills.size(), 60u);
    for (std::size_t k = 1; k < fills.size(); ++k)
        EXPECT_GT(depth[fills[k - 1].colour - 1], depth[fills[k].colour - 1]) << k;
}

TEST_F(PipelineTest, PolygonOfMoreThanTwentyCornersEndsTheCollection) {
    // Regular polygons of 20 and 21 corners facing the eye; the longer one cannot
    // be held after near clipping, so it and what comes after it in the list are
    // not drawn.
    const auto ring = [](int n, Coord cx) {
        std::vector<Point3> corners;
        std::vector<int> indices;
        for (int i = 0; i < n; ++i) {
            const Angle a = static_cast<Angle>(static_cast<std::int64_t>(ANGLE_FULL_TURN) * i / n);
            corners.push_back({cx + fract_mul(icosine(a), 300), fract_mul(isine(a), 300), 0});
            indices.push_back(i);
        }
        return make_object(corners, {indices}, {static_cast<SurfaceColor>(n)});
    };
    add(ring(20, -500));
    draw(make_view(0, 0, -8000));
    ASSERT_EQ(driver->fills().size(), 1u);
    EXPECT_EQ(driver->fills()[0].points.size(), 20u);
    EXPECT_FALSE(last_render_stats().out_of_workspace);

    add(make_square({0, 600, 0}, 100, 3));  // after the ring in list order
    add(ring(21, 500));                      // added last, so first in the list
    draw(make_view(0, 0, -8000));
    EXPECT_TRUE(driver->fills().empty());
    EXPECT_TRUE(last_render_stats().out_of_workspace);
}

TEST_F(PipelineTest, BackgroundObjectIsDrawnBeforeEveryOrdinaryPolygon) {
    add(make_square({0, 0, 2000}, 300, 1));
    add(make_box({0, 0, -3000}, 200, {2}))->flags |= SORT_BACKGROUND;  // the nearest
    add(make_square({0, 0, 5000}, 300, 3));
    draw(make_view(0, 0, -8000));
    std::vector<int> order;
    for (const DrawCall& c : driver->fills()) order.push_back(c.colour);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
}

TEST_F(PipelineTest, AverageDepthKeyChangesTheOrderOfASlantedPolygon) {
    // A long slanted strip whose far end is behind a square but whose middle is in
    // front of it: by its largest depth it goes first, by its average after.
    const auto build = [&](std::uint16_t flags) {
        delete_list(list);
        list = new_object_list();
        add(make_square({0, 0, 1000}, 200, 1));
        WorldObject* strip = add(make_object(
            {{-100, -50, -1000}, {100, -50, -1000}, {100, -50, 1500}, {-100, -50, 1500}},
            {{0, 1, 2, 3}}, {2}));
        strip->flags |= flags;
    };
    View view = make_view(0, 500, -8000);
    build(0);
    draw(view);
    ASSERT_EQ(driver->fills().size(), 2u);
    EXPECT_EQ(driver->fills()[0].colour, 2);
    build(SORT_AVERAGE);
    draw(view);
    ASSERT_EQ(driver->fills().size(), 2u);
    EXPECT_EQ(driver->fills()[0].colour, 1);
}

TEST_F(PipelineTest, ObjectSortedAsAUnitStaysTogetherAtItsCentreDepth) {
    // Ordinary polygons at depths 300 and 100 ahead of the origin plane; the unit
    // object has polygons at 350 and 50 around a centre at 200.
    const View view = make_view(0, 0, -1000);
    add(make_square({-300, 0, 300}, 60, 1));
    add(make_square({300, 0, 100}, 60, 2));
    WorldObject* unit = add(make_object(
        {{-40, 100, 350}, {40, 100, 350}, {40, 180, 350}, {-40, 100, 50}, {40, 100, 50}, {40, 180, 50}},
        {{0, 1, 2}, {3, 4, 5}}, {3, 4}));
    draw(view);
    std::vector<int> order;
    for (const DrawCall& c : driver->fills()) order.push_back(c.colour);
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 4})) << "sorted polygon by polygon";

    unit->flags |= SORT_AS_UNIT;
    draw(view);
    order.clear();
    for (const DrawCall& c : driver->fills()) order.push_back(c.colour);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 4, 2})) << "the unit between 300 and 100";
}

TEST_F(PipelineTest, The801stPolygonOfAListIsNotDrawn) {
    // 801 polygons on three shared vertices: the workspace holds them all, the
    // polygon table only 800. The last one has its own colour.
    std::vector<std::vector<int>> polygons(801, std::vector<int>{0, 1, 2});
    std::vector<SurfaceColor> colours(801, 10);
    colours[800] = 99;
    add(make_object({{-100, -100, 0}, {100, 0, 0}, {-100, 100, 0}}, polygons, colours));
    draw(make_view(0, 0, -8000));
    const auto fills = driver->fills();
    EXPECT_EQ(fills.size(), 800u);
    EXPECT_TRUE(std::none_of(fills.begin(), fills.end(), [](const DrawCall& c) { return c.colour == 99; }));
    EXPECT_TRUE(last_render_stats().out_of_workspace);

    // Room for more polygons draws them all.
    start(256, RENDER_DEFAULT_WORKSPACE_KB, 801);
    draw(make_view(0, 0, -8000));
    EXPECT_EQ(driver->fills().size(), 801u);
    EXPECT_FALSE(last_render_stats().out_of_workspace);
}

TEST_F(PipelineTest, RunningOutOfWorkspaceKeepsWhatWasCollected) {
    // Separate triangles cost 3 x 22 + 12 + 12 bytes each: a 1 KB workspace holds
    // about ten before fewer than 200 bytes are left between its two ends.
    start(256, 1, RENDER_DEFAULT_MAX_POLYGONS);
    for (int i = 0; i < 30; ++i) {
        const Coord x = -1500 + 100 * i;
        add(make_object({{x, -50, 0}, {x + 80, 0, 0}, {x, 50, 0}}, {{0, 1, 2}}, {10}));
    }
    draw(make_view(0, 0, -8000));
    const RenderStats& stats = last_render_stats();
    EXPECT_TRUE(stats.out_of_workspace);
    EXPECT_GT(stats.polygons, 5);
    EXPECT_LT(stats.polygons, 15);
    EXPECT_EQ(driver->fills().size(), static_cast<std::size_t>(stats.polygons));
}

// A list that is cut off counts what it could not draw and the polygon count
// that draws it whole; with that count it is drawn whole, in the same frame
// accounting, and the run's report keeps the worst frame.
TEST_F(PipelineTest, ACutOffListTellsWhatItDroppedAndWhatWouldDrawItAll) {
    struct Case {
        const char* what;
        int kb;
        int objects;    // separate triangles
        int polygons;   // polygons of one shared-vertex object
    };
    const Case cases[] = {
        {"sort table full", RENDER_DEFAULT_WORKSPACE_KB, 0, 1000},
        {"workspace full", 1, 30, 0},
        {"both", RENDER_DEFAULT_WORKSPACE_KB, 600, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (list) delete_list(list);
        list = nullptr;
        start(256, c.kb, RENDER_DEFAULT_MAX_POLYGONS);
        for (int i = 0; i < c.objects; ++i) {
            const Coord x = -1500 + 5 * i;
            add(make_object({{x, -50, 0}, {x + 80, 0, 0}, {x, 50, 0}}, {{0, 1, 2}}, {10}));
        }
        if (c.polygons > 0) {
            std::vector<std::vector<int>> polygons(static_cast<std::size_t>(c.polygons), std::vector<int>{0, 1, 2});
            add(make_object({{-100, -100, 0}, {100, 0, 0}, {-100, 100, 0}}, polygons,
                            std::vector<SurfaceColor>(static_cast<std::size_t>(c.polygons), 10)));
        }
        const int total = c.objects + c.polygons;
        begin_render_frame();
        draw(make_view(0, 0, -8000));
        const RenderStats cut = last_render_stats();
        EXPECT_TRUE(cut.out_of_workspace);
        EXPECT_EQ(cut.polygons + cut.dropped, total);
        EXPECT_GE(cut.needed_max_polygons, total);
        EXPECT_EQ(cut_off_report().worst_frame_dropped, cut.dropped);
        EXPECT_EQ(cut_off_report().needed_max_polygons, cut.needed_max_polygons);

        // The same list twice in one frame: the frame dropped twice as many.
        draw(make_view(0, 0, -8000));
        EXPECT_EQ(cut_off_report().worst_frame_dropped, 2 * cut.dropped);
        begin_render_frame();
        draw(make_view(0, 0, -8000));
        EXPECT_EQ(cut_off_report().worst_frame_dropped, 2 * cut.dropped) << "the worst frame stays";

        grow_renderer(cut.needed_max_polygons);
        EXPECT_EQ(renderer_max_polygons(), cut.needed_max_polygons);
        begin_render_frame();
        draw(make_view(0, 0, -8000));
        EXPECT_EQ(last_render_stats().polygons, total);
        EXPECT_EQ(last_render_stats().dropped, 0);
        EXPECT_EQ(driver->fills().size(), static_cast<std::size_t>(total));
        EXPECT_EQ(cut_off_report().worst_frame_dropped, 2 * cut.dropped) << "growing keeps the report";
    }
}

TEST_F(PipelineTest, AListThatFitsDropsNothing) {
    add(make_square({0, 0, 0}, 300, 3));
    begin_render_frame();
    draw(make_view(0, 0, -8000));
    EXPECT_EQ(last_render_stats().dropped, 0);
    EXPECT_EQ(cut_off_report().worst_frame_dropped, 0);
    grow_renderer(100);
    EXPECT_EQ(renderer_max_polygons(), RENDER_DEFAULT_MAX_POLYGONS) << "never shrinks";
}

// The needs of an object, as --max-polygons auto adds them up, draw it whole.
TEST_F(PipelineTest, AnObjectsNeedsMakeRoomForItWhole) {
    std::vector<Point3> corners;
    std::vector<std::vector<int>> polygons;
    for (int i = 0; i < 1500; ++i) {  // 1,500 separate triangles: more bytes than the default room per polygon
        const Coord x = -1500 + 2 * i;
        const int k = static_cast<int>(corners.size());
        corners.push_back({x, -50, 0});
        corners.push_back({x + 80, 0, 0});
        corners.push_back({x, 50, 0});
        polygons.push_back({k, k + 1, k + 2});
    }
    WorldObject* object = add(make_object(corners, polygons, std::vector<SurfaceColor>(polygons.size(), 10)));
    const int needed = max_polygons_for(object_polygon_needs(*object), RENDER_DEFAULT_WORKSPACE_KB);
    EXPECT_GT(needed, 1500) << "the workspace decides";
    grow_renderer(needed);
    draw(make_view(0, 0, -8000));
    EXPECT_EQ(last_render_stats().polygons, 1500);
    EXPECT_FALSE(last_render_stats().out_of_workspace);
}

TEST_F(PipelineTest, MorePolygonsScaleTheWorkspace) {
    EXPECT_EQ(last_render_stats().workspace_bytes, 40 * 1024);
    start(256, 40, 3200);
    EXPECT_EQ(last_render_stats().workspace_bytes, 4 * 40 * 1024);
    start(256, 40, 100);
    EXPECT_EQ(last_render_stats().workspace_bytes, 40 * 1024) << "fewer polygons keep the default";
}

// ---- Drawing ------------------------------------------------------------------------------------------

TEST_F(PipelineTest, LinesAndPointsAreNeverCulled) {
    // Their normal is (1, 0, 0) and the first corner lies at +x of the eye, which
    // would make a polygon face away.
    add(make_object({{500, 0, 0}, {800, 300, 0}}, {{0, 1}}, {12}));
    add(make_object({{600, -200, 0}}, {{0}}, {13}));
    draw(make_view(0, 0, -8000));
    const auto shapes = driver->shapes();
    ASSERT_EQ(shapes.size(), 2u);
    const DrawCall& line = shapes[0].kind == DrawCall::LINE ? shapes[0] : shapes[1];
    const DrawCall& point = shapes[0].kind == DrawCall::POINT ? shapes[0] : shapes[1];
    EXPECT_EQ(line.kind, DrawCall::LINE);
    EXPECT_EQ(line.colour, 12);
    EXPECT_EQ(point.kind, DrawCall::POINT);
    EXPECT_EQ(point.colour, 13);
    // The point is bracketed by its own begin and end inside the list's.
    const auto it = std::find_if(driver->calls.begin(), driver->calls.end(),
                                 [](const DrawCall& c) { return c.kind == DrawCall::POINT; });
    ASSERT_NE(it, driver->calls.begin());
    EXPECT_EQ((it - 1)->kind, DrawCall::BEGIN);
    EXPECT_EQ((it + 1)->kind, DrawCall::END);
}

TEST_F(PipelineTest, LineCrossingTheNearPlaneStaysALine) {
    View view = make_view(0, 0, 0);
    view.hither = 100;
    add(make_object({{0, -10, 50}, {0, -10, 300}}, {{0, 1}}, {12}));
    draw(view);
    const auto shapes = driver->shapes();
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_EQ(shapes[0].kind, DrawCall::LINE);
}

// Colours are remembered between frames; whatever they depend on that changes
// gives the colour worked out afresh.
TEST_F(PipelineTest, ARememberedColourFollowsTheLightThePlacementAndTheColourWord) {
    shell().max_colour = 255;
    WorldObject* object = add(make_square({0, 0, 0}, 300, SURFACE_COSINE_LIT | 0x0500 | 255));
    Polygon& polygon = object->current_rep->polygons[0];
    View view = make_view(0, 0, -8000);
    std::vector<int> seen;
    const auto frame = [&](const char* what) {
        SCOPED_TRACE(what);
        draw(view);
        ASSERT_EQ(driver->fills().size(), 1u);
        const int expected = screen_colour(polygon, polygon.color) & 0x0FFF;
        EXPECT_EQ(driver->fills()[0].colour, expected);
        seen.push_back(expected);
    };
    frame("first");
    frame("again, nothing changed");
    view.light_x = -20000;
    view.light_y = 0;
    view.light_z = -1000;
    frame("the light moved");
    view.ambient = 10;
    frame("less ambient light");
    Matrix turn;
    std_matrix(turn, 0, 50 * ANGLE_DEGREE, 0, 0, 0, 0);
    place_object(object, turn);
    frame("the object turned");
    polygon.color = SURFACE_COSINE_LIT | 0x0600 | 200;
    frame("a new colour word");
    EXPECT_EQ(seen[0], seen[1]);
    for (std::size_t i = 2; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << i;
}

TEST_F(PipelineTest, SurfaceTypesChooseTheFillAndHighlightAddsAnOutline) {
    shell().max_colour = 255;
    add(make_square({-600, 0, 0}, 200, SURFACE_METAL | 0x0300 | 128));
    add(make_square({0, 0, 0}, 200, SURFACE_GLASS | 0x0400 | 128));
    WorldObject* lit = add(make_square({600, 0, 0}, 200, SURFACE_COSINE_LIT | 0x0500 | 255));
    highlight_object(lit);
    draw(make_view(0, 0, -8000));
    const auto shapes = driver->shapes();
    ASSERT_EQ(shapes.size(), 3u + 4u);
    int metal = 0, glass = 0, plain = 0;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const DrawCall& c = shapes[i];
        if (c.kind == DrawCall::PATTERN && c.pattern_a == 255 && c.pattern_b == 0) ++metal;
        if (c.kind == DrawCall::PATTERN && c.pattern_a == 170 && c.pattern_b == 255) ++glass;
        if (c.kind == DrawCall::FILL) {
            ++plain;
            EXPECT_EQ(c.colour & 0xF0, 0x50) << "the palette index alone, hue 5";
            ASSERT_LT(i + 4, shapes.size());
            for (int k = 1; k <= 4; ++k) {
                EXPECT_EQ(shapes[i + k].kind, DrawCall::LINE);
                EXPECT_EQ(shapes[i + k].colour, 15);
            }
        }
    }
    EXPECT_EQ(metal, 1);
    EXPECT_EQ(glass, 1);
    EXPECT_EQ(plain, 1);
}

TEST_F(PipelineTest, DrawScreenPolygonByCount) {
    const ScreenPoint pts[4] = {{10, 10}, {50, 10}, {50, 40}, {10, 40}};
    driver->calls.clear();
    draw_screen_polygon(1, pts, 7);
    draw_screen_polygon(2, pts, 8);
    draw_screen_polygon(4, pts, 0x8000 | 9);
    highlight_colour = 4;
    draw_screen_polygon(3, pts, 0x8000 | 0x2000 | 9);
    std::vector<DrawCall::Kind> kinds;
    for (const DrawCall& c : driver->calls) kinds.push_back(c.kind);
    const std::vector<DrawCall::Kind> expected = {
        DrawCall::BEGIN, DrawCall::POINT, DrawCall::END, DrawCall::LINE,
        DrawCall::FILL,  DrawCall::LINE,  DrawCall::LINE, DrawCall::LINE, DrawCall::LINE,
        DrawCall::PATTERN, DrawCall::LINE, DrawCall::LINE, DrawCall::LINE};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(driver->calls[4].colour, 9) << "the fill gets the index without the top bits";
    EXPECT_EQ(driver->calls[5].colour, 15) << "default highlight colour";
    EXPECT_EQ(driver->calls[10].colour, 4);
    // Closing edge from the last point back to the first.
    EXPECT_EQ(driver->calls[8].points[0].x, 10);
    EXPECT_EQ(driver->calls[8].points[0].y, 40);
    EXPECT_EQ(driver->calls[8].points[1].y, 10);
}

TEST_F(PipelineTest, MirroredViewReversesThePointOrder) {
    add(make_object({{-200, -200, 0}, {200, -200, 0}, {0, 200, 0}}, {{0, 1, 2}}, {3}));
    View plain = make_view(0, 0, -8000);
    draw(plain);
    const auto a = driver->fills();
    View mirrored = plain;
    mirrored.mirror = MIRROR_X;
    update_view_projection(mirrored);
    draw(mirrored);
    const auto b = driver->fills();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    ASSERT_EQ(a[0].points.size(), 3u);
    ASSERT_EQ(b[0].points.size(), 3u);
    // Mirrored about the centre column 159, and taken in reverse order.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(b[0].points[2 - i].x, 2 * 159 - a[0].points[i].x, 1) << i;
        EXPECT_EQ(b[0].points[2 - i].y, a[0].points[i].y) << i;
    }
}

// Triangles scattered through and around the view: facing either way, across
// the near plane, behind the eye, beyond yon, across every window edge, some
// objects with average keys, in the background or sorted as units, some
// colours highlighted or patterned, with quadrilaterals on some of the
// triangles' corners. Drawn with the triangles' own path and
// with the general one, for lists that fit and lists cut off by the table or
// the workspace, mirrored or not: the same calls, stats and picked polygon. The
// same calls and stats again with no pick point (the drawing pass then has a
// way of its own for plain fills).
TEST_F(PipelineTest, TrianglesGiveTheSameListByTheirOwnPathAsByTheGeneralOne) {
    std::mt19937 rng(20261224);
    const auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<WorldObject*> objects;
    for (int o = 0; o < 70; ++o) {
        const Point3 centre{uniform(-4000, 4000), uniform(-3000, 3000), uniform(-3500, 9000)};
        const int spread = uniform(50, 1500);
        std::vector<Point3> corners;
        std::vector<std::vector<int>> triangles;
        std::vector<SurfaceColor> colours;
        for (int t = 0; t < 30; ++t) {
            for (int k = 0; k < 3; ++k)
                corners.push_back({centre[0] + uniform(-spread, spread), centre[1] + uniform(-spread, spread),
                                   centre[2] + uniform(-spread, spread)});
            // Every other triangle shares two corners with the one before.
            const int n = static_cast<int>(corners.size());
            if (t % 2 == 1) triangles.push_back({n - 4, n - 1, n - 5});
            else triangles.push_back({n - 3, n - 2, n - 1});
            SurfaceColor colour = static_cast<SurfaceColor>(uniform(1, 255) | (uniform(0, 3) << 12));
            if (uniform(0, 9) == 0) colour |= POLY_HIGHLIGHTED;
            colours.push_back(colour);
            // Now and then a quadrilateral on corners the triangles use: the general
            // path meets corners the triangles' own path has already projected.
            if (t % 5 == 4) {
                triangles.push_back({n - 3, n - 2, n - 1, n - 4});
                colours.push_back(colour);
            }
        }
        WorldObject* object = add(make_object(corners, triangles, colours));
        const int kind = uniform(0, 9);
        if (kind == 0 || kind >= 7) object->flags |= SORT_AVERAGE;
        if (kind == 1) object->flags |= SORT_BACKGROUND;
        if (kind == 2) object->flags |= SORT_AS_UNIT;
        objects.push_back(object);
    }
    const auto record = [&] {
        std::ostringstream out;
        for (const DrawCall& c : driver->calls) {
            out << c.kind << ':' << c.colour << ',' << c.pattern_a << ',' << c.pattern_b;
            for (const ScreenPoint& p : c.points) out << ' ' << p.x << ',' << p.y;
            out << '\n';
        }
        const RenderStats& st = last_render_stats();
        out << "polygons " << st.polygons << " cut " << st.out_of_workspace << " dropped " << st.dropped
            << " needed " << st.needed_max_polygons << " low " << st.workspace_low_water;
        return out.str();
    };
    const auto picked = [] {
        std::ostringstream out;
        out << " picked " << picked_polygon();
        return out.str();
    };
    struct Limits {
        int kb, max_polygons;
    };
    const Limits limits[] = {{RENDER_DEFAULT_WORKSPACE_KB, 10000}, {RENDER_DEFAULT_WORKSPACE_KB, 60}, {2, 10000}};
    int cut_lists = 0, drawn = 0;
    for (const Limits& l : limits) {
        start(256, l.kb, l.max_polygons);
        for (int v = 0; v < 6; ++v) {
            View view = make_view(uniform(-300, 300), uniform(-300, 300), -3000, uniform(-15, 15), uniform(-20, 20),
                                  uniform(-30, 30));
            view.hither = uniform(50, 600);
            view.yon = uniform(6000, 12000);
            if (v % 2 == 1) {
                view.left = 25;
                view.right = 290;
                view.top = 15;
                view.bottom = 170;
            }
            view.mirror = static_cast<std::uint16_t>(v % 3 == 0 ? 0 : v % 3 == 1 ? MIRROR_X : MIRROR_X | MIRROR_Y);
            update_view_projection(view);
            update_view_matrix(view);
            const auto pick_x = static_cast<std::int16_t>(uniform(0, 319));
            const auto pick_y = static_cast<std::int16_t>(uniform(0, 199));
            std::string by_path[2], drawn_picking;
            for (int general = 0; general < 2; ++general) {
                set_triangles_by_general_path(general == 1);
                set_pick_point(pick_x, pick_y);
                draw(view);
                by_path[general] = record() + picked();
                if (general == 0) drawn_picking = record();
                clear_pick();
            }
            set_triangles_by_general_path(false);
            EXPECT_EQ(by_path[0], by_path[1]) << "limits " << l.kb << " KB, " << l.max_polygons << "; view " << v;
            draw(view);
            EXPECT_EQ(record(), drawn_picking) << "without picking; limits " << l.kb << " KB, " << l.max_polygons
                                               << "; view " << v;
            cut_lists += last_render_stats().out_of_workspace ? 1 : 0;
            drawn += last_render_stats().polygons;
        }
    }
    EXPECT_GE(cut_lists, 8) << "the smaller limits cut the lists off";
    EXPECT_GT(drawn, 2000);
}

// ---- Picking -------------------------------------------------------------------------------------------

TEST_F(PipelineTest, PickingReportsTheNearerOfTwoPolygons) {
    WorldObject* far = add(make_square({0, 0, 1000}, 400, 1));
    WorldObject* near = add(make_square({100, 0, 0}, 300, 2));
    set_pick_point(165, 100);
    draw(make_view(0, 0, -8000));
    EXPECT_EQ(picked_polygon(), &near->reps->polygons[0]);

    set_pick_point(135, 100);  // left of the near square, on the far one
    draw(make_view(0, 0, -8000));
    EXPECT_EQ(picked_polygon(), &far->reps->polygons[0]);

    set_pick_point(5, 5);
    draw(make_view(0, 0, -8000));
    EXPECT_EQ(picked_polygon(), nullptr);
    clear_pick();
}

TEST_F(PipelineTest, PickingOnEqualKeysTakesTheLaterDrawn) {
    // Two squares at the same depth, both under the point; the sort puts one after
    // the other and the later one wins.
    add(make_square({0, 0, 0}, 300, 1));
    add(make_square({20, 0, 0}, 300, 2));
    set_pick_point(160, 100);
    draw(make_view(0, 0, -8000));
    const auto fills = driver->fills();
    ASSERT_EQ(fills.size(), 2u);
    ASSERT_NE(picked_polygon(), nullptr);
    EXPECT_EQ(picked_polygon()->color, fills[1].colour);
    clear_pick();
    set_pick_point(160, 100);
    clear_pick();
    draw(make_view(0, 0, -8000));
    EXPECT_EQ(picked_polygon(), nullptr) << "a cleared pick finds nothing";
}

// ---- The world model's hooks ---------------------------------------------------------------------

View g_hook_view;
void draw_frame_through_tree() {
    set_render_view(g_hook_view);
    render_split_tree(split_root(), g_hook_view.eye_x, g_hook_view.eye_y, g_hook_view.eye_z);
}

TEST_F(PipelineTest, SplitTreeDrawsThroughTheRendererAndPickAtWorks) {
    init_splits(split_root());
    WorldObject* box = make_box({0, 0, 0}, 300, {1, 2, 3, 4, 5, 6});
    Segment* s = new_segment(nullptr);
    attach_object(s, box);
    set_object_segment(box, s);
    file_object_in_area(split_root(), box);
    update_segment(s);
    g_hook_view = make_view(0, 0, -8000);
    set_pick_redraw_hook(draw_frame_through_tree);

    driver->calls.clear();
    draw_frame_through_tree();
    EXPECT_EQ(driver->fills().size(), 1u);

    std::int16_t polygon = -1, vertex = -1;
    EXPECT_EQ(pick_at(&polygon, &vertex, 160, 100), box);
    EXPECT_EQ(polygon, 0);
    EXPECT_EQ(vertex, 0);
    EXPECT_EQ(pick_at(&polygon, &vertex, 5, 5), nullptr);

    begin_pick(160, 100);
    draw_frame_through_tree();
    polygon = -1;
    EXPECT_EQ(end_pick(&polygon, nullptr), box);
    EXPECT_EQ(polygon, 0);

    free_renderer();  // the hooks go back to their defaults: nothing is drawn
    driver->calls.clear();
    render_split_tree(split_root(), 0, 0, -8000);
    EXPECT_TRUE(driver->calls.empty());
    set_pick_redraw_hook(nullptr);
    set_object_segment(box, nullptr);
    delete_segment_tree(s, nullptr);
}

// ---- Set-up failures ---------------------------------------------------------------------------------

using PipelineDeathTest = PipelineTest;

TEST_F(PipelineDeathTest, WorkspaceOf64KilobytesAborts) {
    EXPECT_EXIT(init_renderer(64, 800), ::testing::ExitedWithCode(3), "Abnormal program termination");
}

TEST_F(PipelineDeathTest, AllocationFailureReportsAndAborts) {
    for (int block = 1; block <= 4; ++block) {  // workspace, two tables, sort scratch
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);  // the message goes to standard output: show it on the error stream
                fail_renderer_allocation_after(block);
                init_renderer(40, 800);
            },
            ::testing::ExitedWithCode(3),
            "\nCannot allocate memory for renderer!\n(.|\n)*Abnormal program termination")
            << "block " << block;
    }
}

}  // namespace
}  // namespace kelvara
