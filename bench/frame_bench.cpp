// Whole frames as redraw draws them: the View brought up to date, then compose_frame
// (page flip, sky and ground, the split tree walked back to front with every list
// through the pipeline into vd256.gdv, the position text, the compass and the frame
// rate). With no polygons at all (the frame's fixed cost), on generated worlds of 100
// to 100,000 visible polygons, as many small objects and as few big meshes, in one
// area and in sixteen, and on the demo world.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/shell_state.h"
#include "devices/memory_video.h"
#include "devices/video_driver.h"
#include "bench_support.h"
#include "files/statements.h"
#include "render/compose.h"
#include "render/draw_threads.h"
#include "render/pipeline.h"
#include "render/view.h"

namespace kelvara::bench {
namespace {

// Draws one frame per iteration. Reports polygons per frame, frames per second, time
// per polygon and heap allocations per frame; skipped when fewer than `expected`
// polygons were drawn (expected < 0: any number).
void run_frames(benchmark::State& state, long expected) {
    std::uint64_t allocations = 0;
    const std::uint64_t polygons_before = last_render_stats().polygons_total;
    for (auto _ : state) {
        const std::uint64_t a0 = allocation_count();
        update_view_projection(*current_view);
        update_view_matrix(*current_view);
        compose_frame(current_view);
        allocations += allocation_count() - a0;
    }
    const std::uint64_t polygons = last_render_stats().polygons_total - polygons_before;
    const double frames = static_cast<double>(state.iterations());
    if (expected >= 0 && polygons != static_cast<std::uint64_t>(expected) * state.iterations()) {
        state.SkipWithError(("drew " + std::to_string(polygons / state.iterations()) + " of " +
                             std::to_string(expected) + " polygons per frame")
                                .c_str());
        return;
    }
    state.counters["polys"] = static_cast<double>(polygons) / frames;
    state.counters["allocs"] = static_cast<double>(allocations) / frames;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    if (polygons > 0)
        state.counters["per_poly"] = benchmark::Counter(static_cast<double>(polygons),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The frame's fixed cost: sky and ground, the overlays and the page flip, no polygons.
void BM_FrameEmpty(benchmark::State& state) {
    start_program_state(RENDER_DEFAULT_MAX_POLYGONS);
    finish_start_up();
    run_frames(state, 0);
    end_program_state();
}
BENCHMARK(BM_FrameEmpty)->Apply(add_min_statistic)->Unit(benchmark::kMicrosecond);

// Args: shape, polygons, areas.
void BM_Frame(benchmark::State& state) {
    const WorldRecipe recipe{static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)),
                         static_cast<int>(state.range(2))};
    if (!use_world(recipe)) {
        state.SkipWithError("world not loaded");
        return;
    }
    use_memory_driver();
    state.SetLabel(std::string(shape_name(recipe.shape)) + (recipe.areas > 1 ? ", 16 areas" : ", 1 area"));
    run_frames(state, recipe.polygons);
}
BENCHMARK(BM_Frame)->Apply(add_min_statistic)
    ->ArgsProduct({{0, 1}, {100, 1000, 10000, 100000}, {1, 16}})
    ->Unit(benchmark::kMicrosecond);

// Copies of a 3,712-triangle sphere, about half of each facing the eye; args: the
// world's polygons (3, 27 and 81 copies) and the drawing threads. Every polygon
// facing the eye is drawn.
void BM_MeshFrame(benchmark::State& state) {
    const WorldRecipe recipe{Shape::MESH_COPIES, static_cast<int>(state.range(0)), 1};
    if (!use_world(recipe)) {
        state.SkipWithError("world not loaded");
        return;
    }
    use_memory_driver();
    const int threads = static_cast<int>(state.range(1));
    set_draw_threads(threads);
    state.SetLabel(std::to_string(sphere_copies(recipe.polygons)) + " spheres, " + std::to_string(threads) +
                   (threads == 1 ? " thread" : " threads"));
    run_frames(state, -1);
    set_draw_threads(1);
    if (cut_off_report().worst_frame_dropped > 0) state.SkipWithError("polygons were cut off");
}
BENCHMARK(BM_MeshFrame)->Apply(add_min_statistic)
    ->ArgsProduct({{10000, 100000, 300000}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMicrosecond);

// The 93k-triangle mesh world (25 copies of the sphere, 92,800 triangles) through
// each built-in 256-colour driver; args: the screen width (320, 640, 1280) and the
// drawing threads. The View's window is the driver's screen, so the same scene
// covers four and sixteen times the pixels.
void BM_MeshFrameAtResolution(benchmark::State& state) {
    const WorldRecipe recipe{Shape::MESH_COPIES, 93000, 1};
    if (!use_world(recipe)) {
        state.SkipWithError("world not loaded");
        return;
    }
    const int width = static_cast<int>(state.range(0));
    const std::string driver = video_driver_for_size(width, width * 5 / 8);
    use_memory_driver(driver.c_str());
    finish_start_up();
    const int threads = static_cast<int>(state.range(1));
    set_draw_threads(threads);
    state.SetLabel(driver + ", " + std::to_string(sphere_copies(recipe.polygons)) + " spheres, " +
                   std::to_string(threads) + (threads == 1 ? " thread" : " threads"));
    run_frames(state, -1);
    set_draw_threads(1);
    if (cut_off_report().worst_frame_dropped > 0) state.SkipWithError("polygons were cut off");
    use_memory_driver();  // the benchmarks after this one draw at 320 x 200
    finish_start_up();
}
BENCHMARK(BM_MeshFrameAtResolution)->Apply(add_min_statistic)
    ->ArgsProduct({{320, 640, 1280}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMicrosecond);

// The polygon fills of one frame of the 93k-triangle world at 320 x 200 (about
// 44,000, nearly all triangles of no pixel to three), kept in the order the frame
// asks for them and given to vd256.gdv again: the fill alone, with the shapes and
// the order the processor meets in a frame; items are fills.
void BM_FillMeshFrame(benchmark::State& state) {
    if (!use_world(WorldRecipe{Shape::MESH_COPIES, 93000, 1})) {
        state.SkipWithError("world not loaded");
        return;
    }
    NullVideoDriver* keeper = use_null_driver();
    finish_start_up();
    NullVideoDriver::Fills fills;
    keeper->kept = &fills;
    update_view_projection(*current_view);
    update_view_matrix(*current_view);
    compose_frame(current_view);
    keeper->kept = nullptr;
    MemoryVideoDriver driver(256);
    driver.enter_graphics(0x14);
    driver.set_draw_page(1);
    const int count = static_cast<int>(fills.counts.size());
    for (auto _ : state) {
        const ScreenPoint* points = fills.points.data();
        for (int i = 0; i < count; ++i) {
            driver.fill_polygon(fills.counts[i], points, fills.colours[i]);
            points += fills.counts[i];
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel(std::to_string(count) + " fills");
    use_memory_driver();
    finish_start_up();
}
BENCHMARK(BM_FillMeshFrame)->Apply(add_min_statistic)->Unit(benchmark::kMicrosecond);

// The demo world: KELVARA_DEMO_WORLD names it, else data/demo/demo.wld is looked for
// from the working directory upward. Without it, a stand-in is measured and the label
// says so: a generated world of 1,000 polygons in small objects over four areas.
std::string find_demo_world() {
    if (const char* named = std::getenv("KELVARA_DEMO_WORLD")) return named;
    std::error_code error;
    for (std::filesystem::path dir = std::filesystem::current_path(error); !dir.empty();
         dir = dir.parent_path()) {
        const std::filesystem::path candidate = dir / "data" / "demo" / "demo.wld";
        if (std::filesystem::exists(candidate, error)) return candidate.string();
        if (dir == dir.parent_path()) break;
    }
    return std::string();
}

void BM_DemoWorld(benchmark::State& state) {
    const std::string demo = find_demo_world();
    if (demo.empty()) {
        const WorldRecipe stand_in{Shape::SMALL_OBJECTS, 1000, 4};
        if (!use_world(stand_in)) {
            state.SkipWithError("stand-in world not loaded");
            return;
        }
        use_memory_driver();
        state.SetLabel("stand-in (no data/demo/demo.wld): small objects, 1000 polygons, 4 areas");
    } else {
        start_program_state(RENDER_DEFAULT_MAX_POLYGONS);
        // As `kelvara demo.wld` run in the demo's directory: its configuration file
        // first, and its files found there.
        const std::filesystem::path dir = std::filesystem::path(demo).parent_path();
        shell().directory_prefix = dir.string();
        std::error_code error;
        if (std::filesystem::exists(dir / "kelvara.cfg", error)) read_world_file((dir / "kelvara.cfg").string());
        if (!load_world_file(demo)) {
            state.SkipWithError(("cannot read " + demo).c_str());
            return;
        }
        state.SetLabel("data/demo/" + std::filesystem::path(demo).filename().string());
    }
    run_frames(state, -1);
    if (!demo.empty()) end_program_state();
}
BENCHMARK(BM_DemoWorld)->Apply(add_min_statistic)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvara::bench
