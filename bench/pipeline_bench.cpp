// The polygon pipeline and the driver's fills, stage by stage:
//  - render_object_list on the generated worlds' one list, without pixels (the driver
//    that draws nothing) and with them (vd256.gdv);
//  - the window clipper: the same triangles inside the window and straddling its edges;
//    the difference per polygon is the clipper's cost;
//  - the depth sort: the same triangles in random, far-to-near, near-to-far and equal
//    depth order; the differences are the sort's cost for that order;
//  - the driver: polygon fills by size (items are pixels), patterned fills, page clear,
//    the horizon.
// Every render benchmark checks that all of its polygons were drawn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_support.h"
#include "devices/memory_video.h"
#include "render/compose.h"
#include "render/pipeline.h"
#include "render/view.h"
#include "world/object.h"
#include "world/object_list.h"

namespace kelvara::bench {
namespace {

// Reports polygons drawn, frames (lists) per second, time per polygon and allocations.
void report(benchmark::State& state, std::uint64_t polygons, std::uint64_t allocations) {
    const double n = static_cast<double>(state.iterations());
    state.counters["polys"] = static_cast<double>(polygons) / n;
    state.counters["allocs"] = static_cast<double>(allocations) / n;
    state.counters["per_poly"] = benchmark::Counter(static_cast<double>(polygons),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<std::int64_t>(polygons));
}

// Renders the list once per iteration; false (and the benchmark skipped) when fewer
// than `expected` polygons were drawn.
void run_list(benchmark::State& state, ObjectList* list, int expected) {
    set_render_view(main_view);
    std::uint64_t polygons = 0, allocations = 0;
    for (auto _ : state) {
        const std::uint64_t a0 = allocation_count();
        render_object_list(list);
        allocations += allocation_count() - a0;
        polygons += static_cast<std::uint64_t>(last_render_stats().polygons);
    }
    const RenderStats& stats = last_render_stats();
    if (stats.polygons != expected || stats.out_of_workspace) {
        state.SkipWithError(("drew " + std::to_string(stats.polygons) + " of " + std::to_string(expected) +
                             " polygons" + (stats.out_of_workspace ? " (out of workspace)" : ""))
                                .c_str());
        return;
    }
    report(state, polygons, allocations);
}

// Args: shape, polygons.
void render_world_list(benchmark::State& state, bool with_pixels) {
    const WorldRecipe recipe{static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)), 1};
    if (!use_world(recipe)) {
        state.SkipWithError("world not loaded");
        return;
    }
    state.SetLabel(shape_name(recipe.shape));
    if (with_pixels) use_memory_driver();
    else use_null_driver();
    run_list(state, centre_area_list(), recipe.polygons);
    use_memory_driver();
}

void BM_RenderList_Geometry(benchmark::State& state) { render_world_list(state, false); }
void BM_RenderList_Pixels(benchmark::State& state) { render_world_list(state, true); }

void world_sizes(benchmark::internal::Benchmark* b) {
    for (int shape : {0, 1})
        for (int n : {100, 1000, 10000, 100000}) b->Args({shape, n});
    b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_RenderList_Geometry)->Apply(add_min_statistic)->Apply(world_sizes);

// The 93k-triangle mesh world's list without pixels: the collection (about half of
// each sphere faces the eye) and the sort, nothing drawn.
void BM_MeshGeometry(benchmark::State& state) {
    if (!use_world(WorldRecipe{Shape::MESH_COPIES, 93000, 1})) {
        state.SkipWithError("world not loaded");
        return;
    }
    use_null_driver();
    set_render_view(main_view);
    std::uint64_t polygons = 0, allocations = 0;
    for (auto _ : state) {
        const std::uint64_t a0 = allocation_count();
        render_object_list(centre_area_list());
        allocations += allocation_count() - a0;
        polygons += static_cast<std::uint64_t>(last_render_stats().polygons);
    }
    if (last_render_stats().out_of_workspace) state.SkipWithError("out of workspace");
    else report(state, polygons, allocations);
    use_memory_driver();
}
BENCHMARK(BM_MeshGeometry)->Apply(add_min_statistic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderList_Pixels)->Apply(add_min_statistic)->Apply(world_sizes);

// ---- Scenes of triangles in the plane z = 0 --------------------------------------------------
// The window spans about x = -2010 .. 2000 and y = -1500 .. 1500 there.
constexpr int EDGE_LEFT = -2010, EDGE_RIGHT = 2000, EDGE_TOP = 1508, EDGE_BOTTOM = -1508;
constexpr int TRIANGLE = 60;  // side in world units, about five pixels

// A small triangle around (x, y) at depth z, counter-clockwise as seen from the camera.
void add_triangle(std::vector<Corner>& corners, int x, int y, int z) {
    corners.push_back({x - TRIANGLE / 2, y + TRIANGLE / 2, z});
    corners.push_back({x - TRIANGLE / 2, y - TRIANGLE / 2, z});
    corners.push_back({x + TRIANGLE / 2, y - TRIANGLE / 2, z});
}

// n triangles spread evenly along the window's edges, centred on them (crossing) or
// the same distance inside them (inside).
ObjectList* edge_scene(int n, bool crossing) {
    const int inset = crossing ? 0 : 3 * TRIANGLE;
    const int l = EDGE_LEFT + inset, r = EDGE_RIGHT - inset, t = EDGE_TOP - inset, b = EDGE_BOTTOM + inset;
    const double perimeter = 2.0 * ((r - l) + (t - b));
    std::vector<Corner> corners;
    for (int i = 0; i < n; ++i) {
        double s = perimeter * (i + 0.5) / n;
        int x, y;
        if (s < r - l) x = l + static_cast<int>(s), y = t;
        else if ((s -= r - l) < t - b) x = r, y = t - static_cast<int>(s);
        else if ((s -= t - b) < r - l) x = r - static_cast<int>(s), y = b;
        else s -= r - l, x = l, y = b + static_cast<int>(s);
        add_triangle(corners, x, y, 0);
    }
    return make_list({make_triangles_object(corners, 3)});
}

// Args: crossing (0 or 1), triangles.
void BM_WindowClip(benchmark::State& state) {
    const int n = static_cast<int>(state.range(1));
    const bool crossing = state.range(0) != 0;
    // A clipped triangle of its own three vertices spends about 190 bytes of workspace.
    start_program_state(std::max(RENDER_DEFAULT_MAX_POLYGONS, 5 * n));
    ObjectList* list = edge_scene(n, crossing);
    finish_start_up();
    use_null_driver();
    state.SetLabel(crossing ? "crossing the edges" : "inside");
    run_list(state, list, n);
    delete_list(list);
    end_program_state();
}
BENCHMARK(BM_WindowClip)->Apply(add_min_statistic)
    ->ArgsProduct({{0, 1}, {1000, 10000}})
    ->Unit(benchmark::kMicrosecond);

// NEAR_PAIRS is how a ground mesh listed row by row away from the eye arrives: near to
// far, the two triangles of each quad sharing their farthest corner and so their key.
enum Order { RANDOM = 0, FAR_FIRST = 1, NEAR_FIRST = 2, NEAR_PAIRS = 3, EQUAL = 4 };
const char* order_name(int order) {
    static const char* const names[] = {"random depths", "far to near", "near to far", "near to far in pairs",
                                        "equal depths"};
    return names[order];
}

// n triangles scattered over the window at distinct depths (or one depth), listed in
// the given depth order.
ObjectList* depth_scene(int n, Order order) {
    std::vector<int> depth(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        depth[static_cast<std::size_t>(i)] = order == EQUAL ? 1000 : order == NEAR_PAIRS ? 2 * (i & ~1) : 2 * i;
    if (order == FAR_FIRST) std::reverse(depth.begin(), depth.end());
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    if (order == RANDOM)
        for (int i = n - 1; i > 0; --i) std::swap(depth[static_cast<std::size_t>(i)], depth[next() % (i + 1)]);
    std::vector<Corner> corners;
    for (int i = 0; i < n; ++i) {
        const int z = depth[static_cast<std::size_t>(i)];
        // Widened with depth so that it stays where it is on the screen.
        const int x = static_cast<int>((static_cast<int>(next() % 3600) - 1800) * (8000.0 + z) / 8000.0);
        const int y = static_cast<int>((static_cast<int>(next() % 2600) - 1300) * (8000.0 + z) / 8000.0);
        add_triangle(corners, x, y, z);
    }
    return make_list({make_triangles_object(corners, 5)});
}

// Args: order, triangles.
void BM_DepthSort(benchmark::State& state) {
    const int n = static_cast<int>(state.range(1));
    const auto order = static_cast<Order>(state.range(0));
    // A triangle of its own three vertices spends about 90 bytes of workspace.
    start_program_state(std::max(RENDER_DEFAULT_MAX_POLYGONS, 2 * n));
    ObjectList* list = depth_scene(n, order);
    finish_start_up();
    use_null_driver();
    state.SetLabel(order_name(order));
    run_list(state, list, n);
    delete_list(list);
    end_program_state();
}
BENCHMARK(BM_DepthSort)->Apply(add_min_statistic)
    ->ArgsProduct({{RANDOM, FAR_FIRST, NEAR_FIRST, NEAR_PAIRS, EQUAL}, {1000, 10000}})
    ->Unit(benchmark::kMicrosecond);

// ---- The driver ------------------------------------------------------------------------------------

// A right triangle with legs of `size` pixels (size x size / 2 pixels); items are pixels.
void BM_FillTriangle(benchmark::State& state) {
    MemoryVideoDriver driver(256);
    driver.enter_graphics(0x14);
    driver.set_draw_page(1);
    const int size = static_cast<int>(state.range(0));
    const auto s = static_cast<std::int16_t>(std::min(size, 199));
    const ScreenPoint points[3] = {{10, 0}, {10, s}, {static_cast<std::int16_t>(10 + size), s}};
    int colour = 0;
    for (auto _ : state) driver.fill_polygon(3, points, ++colour & 255);
    state.SetItemsProcessed(state.iterations() * (std::int64_t{size} * s / 2));
    state.SetLabel("items: pixels");
}
BENCHMARK(BM_FillTriangle)->Apply(add_min_statistic)->Arg(2)->Arg(4)->Arg(8)->Arg(32)->Arg(128);

// Triangles as a big mesh world gives them: corners within a row and two columns
// of a point anywhere on the screen (about one in ten on one row, the rest one or
// two rows high), all wound one way (the back faces are gone); items are triangles.
void BM_FillSmallTriangles(benchmark::State& state) {
    MemoryVideoDriver driver(256);
    driver.enter_graphics(0x14);
    driver.set_draw_page(1);
    std::vector<ScreenPoint> points;
    std::uint32_t seed = 12345;
    const auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    constexpr int TRIANGLES = 32768;
    for (int i = 0; i < TRIANGLES; ++i) {
        const int cx = next(320), cy = next(200);
        ScreenPoint t[3];
        for (ScreenPoint& p : t)
            p = {static_cast<std::int16_t>(cx + next(5) - 2), static_cast<std::int16_t>(cy + next(3) - 1)};
        const long area2 = long{t[1].x - t[0].x} * (t[2].y - t[0].y) - long{t[2].x - t[0].x} * (t[1].y - t[0].y);
        if (area2 < 0) std::swap(t[1], t[2]);
        points.insert(points.end(), t, t + 3);
    }
    int colour = 0;
    for (auto _ : state)
        for (int i = 0; i < TRIANGLES; ++i) driver.fill_polygon(3, &points[3 * i], ++colour & 255);
    state.SetItemsProcessed(state.iterations() * TRIANGLES);
    state.SetLabel("items: triangles");
}
BENCHMARK(BM_FillSmallTriangles)->Apply(add_min_statistic);

// The whole window as one quadrilateral; items are pixels.
void BM_FillScreen(benchmark::State& state) {
    MemoryVideoDriver driver(256);
    driver.enter_graphics(0x14);
    driver.set_draw_page(1);
    const ScreenPoint points[4] = {{0, 0}, {0, 200}, {320, 200}, {320, 0}};
    int colour = 0;
    for (auto _ : state) driver.fill_polygon(4, points, ++colour & 255);
    state.SetItemsProcessed(state.iterations() * 320 * 200);
    state.SetLabel("items: pixels");
}
BENCHMARK(BM_FillScreen)->Apply(add_min_statistic);

// The metal screen-door pattern over a 32-pixel triangle; items are pixels covered.
void BM_FillPattern(benchmark::State& state) {
    MemoryVideoDriver driver(256);
    driver.enter_graphics(0x14);
    driver.set_draw_page(1);
    const ScreenPoint points[3] = {{10, 0}, {10, 32}, {42, 32}};
    for (auto _ : state) driver.fill_polygon_pattern(3, points, 7, 255, 0);
    state.SetItemsProcessed(state.iterations() * 32 * 32 / 2);
    state.SetLabel("items: pixels covered");
}
BENCHMARK(BM_FillPattern)->Apply(add_min_statistic);

void BM_ClearPage(benchmark::State& state) {
    MemoryVideoDriver driver(256);
    driver.enter_graphics(0x14);
    int colour = 0;
    for (auto _ : state) driver.clear_page(1, ++colour & 255);
    state.SetItemsProcessed(state.iterations() * 320 * 200);
    state.SetLabel("items: pixels");
}
BENCHMARK(BM_ClearPage)->Apply(add_min_statistic);

// Sky and ground for a level camera (two rectangles) and a rolled one (two quadrilaterals).
void BM_DrawHorizon(benchmark::State& state) {
    start_program_state(RENDER_DEFAULT_MAX_POLYGONS);
    finish_start_up();
    main_view.roll = static_cast<Angle>(state.range(0)) * ANGLE_DEGREE;
    update_view_matrix(main_view);
    state.SetLabel(state.range(0) == 0 ? "level" : "rolled");
    for (auto _ : state) draw_horizon(main_view, 1);
    end_program_state();
}
BENCHMARK(BM_DrawHorizon)->Apply(add_min_statistic)->Arg(0)->Arg(30);

}  // namespace
}  // namespace kelvara::bench
