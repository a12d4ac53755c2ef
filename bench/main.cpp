// The benchmark program. Without options of its own it runs the Google Benchmark
// suite (every --benchmark_* option applies). With --write-world it only writes a
// generated world for `kelvara --headless --bench N DIR/world.wld`:
//
//   kelvara_bench --write-world DIR [--shape small|big|spheres] [--polygons N] [--areas K]
//
// and prints the path of the world file and the --max-polygons value it needs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_support.h"

namespace {

using kelvara::bench::Shape;
using kelvara::bench::WorldRecipe;

int usage_error(const char* message) {
    std::fprintf(stderr,
                 "kelvara_bench: %s\n"
                 "usage: kelvara_bench --write-world DIR [--shape small|big|spheres] [--polygons N] [--areas K]\n"
                 "       kelvara_bench [--benchmark_filter=REGEX] [other --benchmark_* options]\n",
                 message);
    return 2;
}

bool parse_count(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high) return false;
    out = static_cast<int>(value);
    return true;
}

int write_world_command(int argc, char** argv) {
    std::string dir;
    WorldRecipe recipe;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage_error(("missing value after " + option).c_str());
        const char* value = argv[++i];
        if (option == "--write-world") {
            dir = value;
        } else if (option == "--shape") {
            if (std::strcmp(value, "small") == 0) recipe.shape = Shape::SMALL_OBJECTS;
            else if (std::strcmp(value, "big") == 0) recipe.shape = Shape::BIG_MESHES;
            else if (std::strcmp(value, "spheres") == 0) recipe.shape = Shape::MESH_COPIES;
            else return usage_error("--shape is small, big or spheres");
        } else if (option == "--polygons") {
            if (!parse_count(value, 10, 1000000, recipe.polygons)) return usage_error("--polygons is 10 .. 1000000");
        } else if (option == "--areas") {
            if (!parse_count(value, 1, 64, recipe.areas)) return usage_error("--areas is 1 .. 64");
        } else {
            return usage_error(("unknown option " + option).c_str());
        }
    }
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return usage_error(("cannot create " + dir).c_str());
    const std::string path = kelvara::bench::write_world(dir, recipe);
    // The world file's loadpath statement keeps 99 characters of the directory.
    if (std::filesystem::path(path).parent_path().string().size() > 99)
        return usage_error("the directory's absolute path is longer than 99 characters");
    std::printf("%s\n--max-polygons %d\n", path.c_str(), kelvara::bench::max_polygons_for(recipe));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--write-world") == 0) return write_world_command(argc, argv);
    // The allocation counts are only worth showing if the counter sees allocations.
    const std::uint64_t before = kelvara::bench::allocation_count();
    void* probe = std::malloc(16);
    benchmark::DoNotOptimize(probe);
    std::free(probe);
    if (kelvara::bench::allocation_count() == before)
        std::fprintf(stderr, "kelvara_bench: warning: the allocation counter sees no allocations\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
