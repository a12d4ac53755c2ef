// Support for the rendering benchmarks: generated worlds of a given size and
// shape, the program state that start-up builds around a world, a driver that
// draws nothing (to time geometry apart from pixels), small scenes built in
// memory, and a count of heap allocations made by the benchmark process.
//
// Generated worlds are ordinary world files with PLG files beside them, written
// into a directory (a fresh temporary one for the benchmarks, or one the user
// names with `kelvara_bench --write-world`), so that `kelvara --bench N` can draw
// exactly the worlds the benchmarks measure. Every world is laid out in front of
// the default camera so that its polygons tile the 320 x 200 window once: all of
// them are visible and face the eye, whatever the size.
//
// This is benchmark code: it builds and tears down the world through the same
// operations start-up uses and must not be linked into the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/video_driver.h"

namespace benchmark::internal {
class Benchmark;
}

namespace kelvara {

struct ObjectList;
struct WorldObject;

namespace bench {

// ---- Heap allocations ---------------------------------------------------------------
// Every malloc, calloc, realloc and aligned allocation of the process (and so every
// operator new) since it started.
std::uint64_t allocation_count();

// ---- Statistics ------------------------------------------------------------------------
// Adds "min", the fastest of the repetitions, to a benchmark's statistics (reported with
// --benchmark_repetitions): on a busy machine it comes closest to the cost itself.
void add_min_statistic(benchmark::internal::Benchmark* b);

// ---- Generated worlds ----------------------------------------------------------------

enum class Shape : int {
    SMALL_OBJECTS = 0,  // objects of 10 triangles each: polygons / 10 objects
    BIG_MESHES = 1,     // four height-field meshes of polygons / 4 triangles each
    MESH_COPIES = 2,    // copies of one closed sphere mesh of SPHERE_TRIANGLES triangles,
                        // polygons / SPHERE_TRIANGLES of them (at least one); about half
                        // of every copy faces the eye
};
constexpr int SPHERE_TRIANGLES = 3712;  // 64 slices by 30 stacks
// The number of sphere copies of a MESH_COPIES world.
int sphere_copies(int polygons);
const char* shape_name(Shape shape);

struct WorldRecipe {
    Shape shape = Shape::SMALL_OBJECTS;
    int polygons = 1000;  // visible polygons, all drawn at 320 x 200
    int areas = 1;        // > 1: areas - 1 split planes cut the picture into columns
};

// The renderer's polygon count a world needs: its polygons with room to spare,
// never below the default 800. The workspace grows in proportion.
int max_polygons_for(const WorldRecipe& recipe);

// Writes dir/world.wld and the PLG files it loads; dir must exist. Returns the
// world file's path. Deterministic: the same recipe always gives the same files.
std::string write_world(const std::string& dir, const WorldRecipe& recipe);

// A new empty directory under the system's temporary directory, and its removal
// with everything in it.
std::string make_temp_dir();
void remove_dir(const std::string& dir);

// ---- Program state -----------------------------------------------------------------

// Every module back to its initial state, then what start-up builds before the world
// files: the renderer with max_polygons per list, the split tree with its move hook,
// the world-contents hooks, the built-in "vd256.gdv" driver in graphics mode and the
// default colours, main_view on the driver's screen. The frame-rate overlay is on as
// in the program.
void start_program_state(int max_polygons);
// Reads a world file as start-up does, then finishes start-up as below.
bool load_world_file(const std::string& path);
// What start-up does once every file is read: main_view gets the driver's screen and
// its projection and matrix are brought up to date; home_view is a copy of it.
void finish_start_up();
// Generates the world into a temporary directory, starts the program state and loads
// the world (the directory is removed again). Returns false when loading failed.
bool load_generated_world(const WorldRecipe& recipe);
// Frees the world and resets every module.
void end_program_state();

// The generated world of this recipe, loaded only when it differs from the world
// loaded last (starting the program state forgets it). False when loading failed.
bool use_world(const WorldRecipe& recipe);

// The object list of the area that holds the point (0, 0, 0): the whole world for a
// world of one area.
ObjectList* centre_area_list();

// Replace the video driver: the one that draws nothing (returned, owned by the driver
// table), or a fresh "vd256.gdv" in graphics mode.
class NullVideoDriver;
NullVideoDriver* use_null_driver();
void use_memory_driver(const char* name = "vd256.gdv");

// ---- Scenes built in memory ----------------------------------------------------------

struct Corner {
    std::int32_t x, y, z;
};
// A fixed object of one polygon with these corners, cosine-lit in the given hue,
// facing the default camera when its corners run counter-clockwise as seen from
// it (x to the right, y up).
WorldObject* make_polygon_object(const std::vector<Corner>& corners, int hue);
// A fixed object of triangles: every three corners make one, all in one hue.
WorldObject* make_triangles_object(const std::vector<Corner>& corners, int hue);
// A list holding the objects in the given order (the first given is drawn first in
// list order).
ObjectList* make_list(const std::vector<WorldObject*>& objects);

// ---- A driver that draws nothing ---------------------------------------------------------
// 320 x 200, 256 colours, 4 pages; every drawing operation returns at once. With it a
// benchmark times the geometry (culling, clipping, projection, sorting) alone.
class NullVideoDriver final : public VideoDriver {
public:
    NullVideoDriver();
    const VideoDriverInfo* get_driver_info() override { return &info_; }
    void wait_vsync() override {}
    void begin_drawing(int) override {}
    void end_drawing() override {}
    void clear_page(int, int) override {}
    void fill_rect(int, int, int, int, int, int) override {}
    void copy_block(int, int, int, int, int, int, int, int) override {}
    void fill_polygon(int count, const ScreenPoint* points, int colour) override {
        ++fills;
        if (kept == nullptr) return;
        kept->counts.push_back(count);
        kept->colours.push_back(colour);
        kept->points.insert(kept->points.end(), points, points + count);
    }
    void fill_polygon_pattern(int, const ScreenPoint*, int, int, int) override { ++fills; }
    void enter_graphics(int) override {}
    void exit_graphics() override {}
    void set_draw_page(int page) override { draw_page_ = page; }
    void set_show_page(int page) override { show_page_ = page; }
    void draw_line(int, int, int, int, int) override {}
    void draw_point(int, int, int) override {}
    void draw_text(int, int, int, const char*, int) override {}
    void draw_cursor(int, int, int, int) override {}
    void erase_cursor(int) override {}
    void set_palette(const std::uint8_t*, int, int) override {}
    void select_stereo_output(int) override {}
    std::uint8_t read_pixel(int, int, int) override { return 0; }
    void write_pixel(int, int, int, std::uint8_t) override {}
    const std::uint8_t* palette() const override { return palette_; }
    int draw_page_index() const override { return draw_page_; }
    int show_page_index() const override { return show_page_; }

    std::uint64_t fills = 0;  // polygon fills asked for
    // Where set, every plain fill's corner count, colour and corners are kept, in
    // the order asked for.
    struct Fills {
        std::vector<int> counts, colours;
        std::vector<ScreenPoint> points;
    };
    Fills* kept = nullptr;

private:
    VideoDriverInfo info_{};
    std::uint8_t palette_[768] = {};
    int draw_page_ = 0, show_page_ = 0;
};

}  // namespace bench
}  // namespace kelvara
