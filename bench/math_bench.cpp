// Per-frame building blocks of fixed-point geometry: matrices from angles, matrix
// composition (a segment update per level), points through a matrix (a vertex of a
// moved object), a whole representation placed again (what a moved object costs when
// it is next drawn), the View's per-frame update, and the bounding-sphere cull.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "math/fixed.h"
#include "math/matrix.h"
#include "render/pipeline.h"
#include "render/view.h"
#include "world/object.h"

namespace kelvara::bench {
namespace {

void BM_StdMatrix(benchmark::State& state) {
    init_trig_tables();
    Matrix m;
    Angle a = 0;
    for (auto _ : state) {
        a += 7 * ANGLE_DEGREE + 1234;
        std_matrix(m, a, 2 * a, 3 * a, 10, 20, 30);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_StdMatrix)->Apply(add_min_statistic);

void BM_MatrixMultiply(benchmark::State& state) {
    init_trig_tables();
    Matrix a, b, out;
    std_matrix(a, 10 * ANGLE_DEGREE, 20 * ANGLE_DEGREE, 30 * ANGLE_DEGREE, 100, 200, 300);
    std_matrix(b, -5 * ANGLE_DEGREE, 15 * ANGLE_DEGREE, 25 * ANGLE_DEGREE, -40, 50, 60);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        matrix_multiply(a, b, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_MatrixMultiply)->Apply(add_min_statistic);

// Points through a matrix; items are points.
void BM_MatrixPoint(benchmark::State& state) {
    init_trig_tables();
    Matrix m;
    std_matrix(m, 10 * ANGLE_DEGREE, 20 * ANGLE_DEGREE, 30 * ANGLE_DEGREE, 100, 200, 300);
    constexpr int POINTS = 1024;
    std::vector<Coord> xyz(3 * POINTS);
    for (int i = 0; i < POINTS; ++i) {
        xyz[3 * i] = i * 37 - 10000;
        xyz[3 * i + 1] = i * 11 - 3000;
        xyz[3 * i + 2] = 5000 - i * 23;
    }
    for (auto _ : state) {
        for (int i = 0; i < POINTS; ++i) {
            Coord x = xyz[3 * i], y = xyz[3 * i + 1], z = xyz[3 * i + 2];
            matrix_point(m, x, y, z);
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(y);
            benchmark::DoNotOptimize(z);
        }
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
    state.SetLabel("items: points");
}
BENCHMARK(BM_MatrixPoint)->Apply(add_min_statistic);

// A height-field mesh of (n + 1)^2 vertices and 2 n^2 triangles placed again through a
// matrix: every vertex and every polygon normal. Items are vertices.
void BM_TransformRepresentation(benchmark::State& state) {
    start_program_state(RENDER_DEFAULT_MAX_POLYGONS);
    const int n = static_cast<int>(state.range(0));
    const int vertices = (n + 1) * (n + 1);
    WorldObject* object = new_object(static_cast<std::int16_t>(vertices), static_cast<std::int16_t>(2 * n * n));
    for (int r = 0; r <= n; ++r)
        for (int c = 0; c <= n; ++c) add_vertex(object, c * 50, ((r * c) % 7) * 10, r * 50);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const std::int16_t tl = static_cast<std::int16_t>(r * (n + 1) + c);
            const std::int16_t tr = static_cast<std::int16_t>(tl + 1);
            const std::int16_t bl = static_cast<std::int16_t>(tl + n + 1);
            const std::int16_t br = static_cast<std::int16_t>(bl + 1);
            const std::int16_t triangles[2][3] = {{tl, bl, br}, {tl, br, tr}};
            for (const auto& t : triangles) {
                Polygon* p = add_polygon(object, 0x11FF, 3);
                for (std::int16_t corner : t) add_polygon_point(object, p, corner);
            }
        }
    finish_object(object);
    Matrix m;
    Angle a = 0;
    for (auto _ : state) {
        a += ANGLE_DEGREE;
        std_matrix(m, 0, a, 0, 1000, 0, 2000);
        transform_representation(object->current_rep, m);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vertices);
    state.SetLabel("items: vertices");
    delete_object(object);
    end_program_state();
}
BENCHMARK(BM_TransformRepresentation)->Apply(add_min_statistic)->Arg(10)->Arg(100);

// What redraw does to the View before every frame.
void BM_ViewUpdate(benchmark::State& state) {
    init_trig_tables();
    init_slope_tables();
    View view;
    view.right = 319;
    view.bottom = 199;
    for (auto _ : state) {
        view.pan += ANGLE_DEGREE;
        update_view_projection(view);
        update_view_matrix(view);
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_ViewUpdate)->Apply(add_min_statistic);

// The bounding-sphere test against the viewing pyramid; items are objects.
void BM_ObjectVisibility(benchmark::State& state) {
    if (!use_world(WorldRecipe{Shape::SMALL_OBJECTS, 10000, 1})) {
        state.SkipWithError("world not loaded");
        return;
    }
    set_render_view(main_view);
    std::vector<WorldObject*> objects;
    for (WorldObject* o = first_in_list(centre_area_list()); o != nullptr; o = next_in_list(o)) objects.push_back(o);
    for (auto _ : state) {
        int visible = 0;
        for (WorldObject* o : objects) {
            std::int32_t depth4 = 0;
            visible += object_visibility(*o, &depth4) == VISIBLE;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(objects.size()));
    state.SetLabel("items: objects");
}
BENCHMARK(BM_ObjectVisibility)->Apply(add_min_statistic);

}  // namespace
}  // namespace kelvara::bench
