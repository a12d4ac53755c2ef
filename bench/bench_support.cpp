#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/shell_state.h"
#include "files/figure.h"
#include "files/plg.h"
#include "files/statements.h"
#include "files/world_contents.h"
#include "devices/memory_video.h"
#include "render/colour.h"
#include "render/compose.h"
#include "render/overlay.h"
#include "render/pipeline.h"
#include "render/view.h"
#include "world/object.h"
#include "world/object_list.h"
#include "world/segment.h"
#include "world/split.h"

namespace kelvara::bench {

namespace {

// ---- Layout -------------------------------------------------------------------------------
// The default camera stands at z = -8000 looking along +z with zoom 4. A point (u, v, 0)
// of the plane z = 0 with |u| <= 1900 and |v| <= 1400 lies inside the 320 x 200 window
// with about eight pixels to spare on every side. A point (u f, v f, z) with
// f = (8000 + z) / 8000 projects where (u, v, 0) does, so content pushed back to depth z
// and widened by f keeps its place on the screen: the worlds tile the window once at
// every size while their depths differ.
constexpr double CAMERA_DISTANCE = 8000.0;
constexpr double HALF_U = 1900.0;
constexpr double HALF_V = 1400.0;
constexpr double DEPTH_RANGE = 2000.0;  // content lies at 0 <= z <= DEPTH_RANGE

double depth_factor(double z) { return (CAMERA_DISTANCE + z) / CAMERA_DISTANCE; }

// The small object: a strip of five 100 x 100 quads, each cut into two triangles.
constexpr int TILE_QUADS = 5;
constexpr int TILE_POLYGONS = 2 * TILE_QUADS;
constexpr double TILE_WIDTH = 100.0 * TILE_QUADS;
constexpr double TILE_HEIGHT = 100.0;
constexpr int TILE_HUES = 8;  // tile1.plg .. tile8.plg, hues 1 .. 8

constexpr int MESH_COUNT = 4;

// A cosine-lit surface of full brightness in a hue.
unsigned lit_colour(int hue) { return 0x1000u | (static_cast<unsigned>(hue & 15) << 8) | 0xFFu; }

// A small deterministic generator, so that the same recipe gives the same world.
struct Random {
    std::uint64_t state;
    explicit Random(std::uint64_t seed) : state(seed * 2862933555777941757ULL + 3037000493ULL) {}
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
    double unit() { return next() / 2147483648.0; }  // 0 <= unit < 1
};

long to_coord(double v) { return std::lround(v); }

// Counter-clockwise as seen from the camera (x right, y up) faces it.
void write_triangle(std::ostream& out, unsigned colour, int a, int b, int c) {
    out << "0x" << std::hex << colour << std::dec << " 3 " << a << ' ' << b << ' ' << c << '\n';
}

void write_tile_plg(const std::string& path, int hue) {
    std::ofstream out(path);
    out << "# benchmark tile: " << TILE_QUADS << " quads of two triangles\n";
    out << "tile" << hue << ' ' << 2 * (TILE_QUADS + 1) << ' ' << TILE_POLYGONS << '\n';
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col <= TILE_QUADS; ++col)
            out << to_coord(-TILE_WIDTH / 2 + 100.0 * col) << ' ' << (row == 0 ? 50 : -50) << " 0\n";
    const unsigned colour = lit_colour(hue);
    for (int col = 0; col < TILE_QUADS; ++col) {
        const int tl = col, tr = col + 1, bl = TILE_QUADS + 1 + col, br = bl + 1;
        write_triangle(out, colour, tl, bl, br);
        write_triangle(out, colour, tl, br, tr);
    }
}

// `count` objects in a grid of cells over the picture, cells of width : height =
// aspect, each at a random depth and in a random hue; statement(line, size, hue,
// cell_w, cell_h, f, u, v, z) writes the object statement of one.
template <class Statement>
void lay_out_grid(std::ostream& world, int count, double aspect, std::uint64_t seed, Statement&& statement) {
    const int columns =
        std::max(1, static_cast<int>(std::lround(std::sqrt(count * HALF_U / (aspect * HALF_V)))));
    const int rows = (count + columns - 1) / columns;
    const double cell_w = 2 * HALF_U / columns, cell_h = 2 * HALF_V / rows;
    Random random(seed);
    char line[160];
    for (int i = 0; i < count; ++i) {
        const int row = i / columns, col = i % columns;
        const double u = -HALF_U + (col + 0.5) * cell_w, v = HALF_V - (row + 0.5) * cell_h;
        const double z = random.unit() * DEPTH_RANGE;
        const double f = depth_factor(z);
        const int hue = 1 + static_cast<int>(random.next() % TILE_HUES);
        statement(line, sizeof line, hue, cell_w, cell_h, f, u, v, z);
        world << line;
    }
}

// polygons / 10 tiles in a grid of cells shaped like the tile, each at a random depth.
void write_small_objects(std::ostream& world, const std::string& dir, const WorldRecipe& recipe) {
    for (int hue = 1; hue <= TILE_HUES; ++hue)
        write_tile_plg(dir + "/tile" + std::to_string(hue) + ".plg", hue);
    const int count = std::max(1, recipe.polygons / TILE_POLYGONS);
    // Cells of the tile's 5 : 1 shape.
    lay_out_grid(world, count, 5.0, static_cast<std::uint64_t>(recipe.polygons),
                 [](char* line, std::size_t size, int hue, double cell_w, double cell_h, double f, double u, double v,
                    double z) {
                     std::snprintf(line, size, "object tile%d %.6f,%.6f,1 0,0,0 %ld,%ld,%ld 0 none fixed\n", hue,
                                   cell_w * f / TILE_WIDTH, cell_h * f / TILE_HEIGHT, to_coord(u * f),
                                   to_coord(v * f), to_coord(z));
                 });
}

// One mesh: a height field over its quarter of the picture, `polygons` triangles in
// rows of quads (the last quad of an odd count keeps one triangle).
void write_mesh_plg(const std::string& path, int index, int polygons) {
    const double u0 = (index % 2 == 0) ? -HALF_U : 0.0, v0 = (index / 2 == 0) ? HALF_V : 0.0;
    const int quads = (polygons + 1) / 2;
    const int columns = std::max(1, static_cast<int>(std::lround(std::sqrt(quads * HALF_U / HALF_V))));
    const int rows = (quads + columns - 1) / columns;
    const double cell_w = HALF_U / columns, cell_h = HALF_V / rows;
    std::ofstream out(path);
    out << "# benchmark mesh: a height field of " << polygons << " triangles\n";
    out << "mesh" << index << ' ' << (columns + 1) * (rows + 1) << ' ' << polygons << '\n';
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) {
            const double u = u0 + c * cell_w, v = v0 - r * cell_h;
            const double z = DEPTH_RANGE / 2 * (1.0 + std::sin(u / 310.0) * std::cos(v / 270.0));
            const double f = depth_factor(z);
            out << to_coord(u * f) << ' ' << to_coord(v * f) << ' ' << to_coord(z) << '\n';
        }
    int written = 0;
    for (int q = 0; q < quads; ++q) {
        const int r = q / columns, c = q % columns;
        const int tl = r * (columns + 1) + c, tr = tl + 1, bl = tl + columns + 1, br = bl + 1;
        const int hue = 1 + (index * 3 + r / 4) % 15;
        write_triangle(out, lit_colour(hue), tl, bl, br);
        if (++written < polygons) write_triangle(out, lit_colour(hue), tl, br, tr), ++written;
    }
}

void write_big_meshes(std::ostream& world, const std::string& dir, const WorldRecipe& recipe) {
    const int each = std::max(1, recipe.polygons / MESH_COUNT);
    for (int m = 0; m < MESH_COUNT; ++m) {
        const int polygons = m == 0 ? std::max(1, recipe.polygons - each * (MESH_COUNT - 1)) : each;
        write_mesh_plg(dir + "/mesh" + std::to_string(m) + ".plg", m, polygons);
        world << "object mesh" << m << " 1,1,1 0,0,0 0,0,0 0 none fixed\n";
    }
}

// ---- The sphere mesh --------------------------------------------------------------------
// A UV sphere of radius SPHERE_RADIUS: SPHERE_SLICES around, SPHERE_STACKS from pole to
// pole, one triangle per slice at each pole and two per quad between:
// 2 x slices x (stacks - 1) triangles.
constexpr int SPHERE_SLICES = 64;
constexpr int SPHERE_STACKS = 30;
constexpr double SPHERE_RADIUS = 1000.0;
static_assert(2 * SPHERE_SLICES * (SPHERE_STACKS - 1) == SPHERE_TRIANGLES);

struct Point {
    double x, y, z;
};

// Faces outward: as the tile shows, a polygon faces the eye when the cross product
// of its first two edges points away from the eye.
void write_outward_triangle(std::ostream& out, unsigned colour, const std::vector<Point>& p, int a, int b, int c) {
    const Point u{p[b].x - p[a].x, p[b].y - p[a].y, p[b].z - p[a].z};
    const Point v{p[c].x - p[a].x, p[c].y - p[a].y, p[c].z - p[a].z};
    const Point n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const Point m{(p[a].x + p[b].x + p[c].x) / 3, (p[a].y + p[b].y + p[c].y) / 3, (p[a].z + p[b].z + p[c].z) / 3};
    if (n.x * m.x + n.y * m.y + n.z * m.z > 0) std::swap(b, c);
    write_triangle(out, colour, a, b, c);
}

void write_sphere_plg(const std::string& path, int hue) {
    std::vector<Point> points;
    points.push_back({0, SPHERE_RADIUS, 0});
    for (int s = 1; s < SPHERE_STACKS; ++s) {
        const double theta = M_PI * s / SPHERE_STACKS;
        for (int l = 0; l < SPHERE_SLICES; ++l) {
            const double phi = 2 * M_PI * l / SPHERE_SLICES;
            points.push_back({SPHERE_RADIUS * std::sin(theta) * std::cos(phi), SPHERE_RADIUS * std::cos(theta),
                              SPHERE_RADIUS * std::sin(theta) * std::sin(phi)});
        }
    }
    points.push_back({0, -SPHERE_RADIUS, 0});
    // Coordinates are rounded as written, and the faces are oriented on the rounded ones.
    for (Point& p : points) p = {static_cast<double>(to_coord(p.x)), static_cast<double>(to_coord(p.y)),
                                 static_cast<double>(to_coord(p.z))};
    const int south = static_cast<int>(points.size()) - 1;
    const auto ring = [](int s, int l) { return 1 + (s - 1) * SPHERE_SLICES + (l % SPHERE_SLICES); };
    std::ofstream out(path);
    out << "# benchmark mesh: a sphere of " << SPHERE_TRIANGLES << " triangles\n";
    out << "sphere" << hue << ' ' << points.size() << ' ' << SPHERE_TRIANGLES << '\n';
    for (const Point& p : points) out << to_coord(p.x) << ' ' << to_coord(p.y) << ' ' << to_coord(p.z) << '\n';
    const unsigned colour = lit_colour(hue);
    for (int l = 0; l < SPHERE_SLICES; ++l) write_outward_triangle(out, colour, points, 0, ring(1, l), ring(1, l + 1));
    for (int s = 1; s + 1 < SPHERE_STACKS; ++s)
        for (int l = 0; l < SPHERE_SLICES; ++l) {
            write_outward_triangle(out, colour, points, ring(s, l), ring(s + 1, l), ring(s + 1, l + 1));
            write_outward_triangle(out, colour, points, ring(s, l), ring(s + 1, l + 1), ring(s, l + 1));
        }
    for (int l = 0; l < SPHERE_SLICES; ++l)
        write_outward_triangle(out, colour, points, south, ring(SPHERE_STACKS - 1, l + 1), ring(SPHERE_STACKS - 1, l));
}

// The copies in a grid of square cells over the picture, each at a random depth and
// scaled to fill its cell.
void write_mesh_copies(std::ostream& world, const std::string& dir, const WorldRecipe& recipe) {
    for (int hue = 1; hue <= TILE_HUES; ++hue)
        write_sphere_plg(dir + "/sphere" + std::to_string(hue) + ".plg", hue);
    const int count = sphere_copies(recipe.polygons);
    lay_out_grid(world, count, 1.0, static_cast<std::uint64_t>(recipe.polygons) + 7,
                 [](char* line, std::size_t size, int hue, double cell_w, double cell_h, double f, double u, double v,
                    double z) {
                     const double scale = std::min(cell_w, cell_h) / (2 * SPHERE_RADIUS) * f;
                     std::snprintf(line, size, "object sphere%d %.6f,%.6f,%.6f 0,0,0 %ld,%ld,%ld 0 none fixed\n", hue,
                                   scale, scale, scale, to_coord(u * f), to_coord(v * f), to_coord(z));
                 });
}

}  // namespace

int sphere_copies(int polygons) { return std::max(1, static_cast<int>(std::lround(static_cast<double>(polygons) / SPHERE_TRIANGLES))); }

void add_min_statistic(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

const char* shape_name(Shape shape) {
    switch (shape) {
        case Shape::SMALL_OBJECTS: return "small_objects";
        case Shape::BIG_MESHES: return "big_meshes";
        case Shape::MESH_COPIES: return "mesh_copies";
    }
    return "?";
}

int max_polygons_for(const WorldRecipe& recipe) {
    // A tile spends about 50 bytes of workspace per polygon, close to the default
    // budget of 51; a quarter more keeps clipped outlines and lines from filling it.
    // Copies of a sphere: about half of each faces the eye, with many shared vertices.
    const int polygons =
        recipe.shape == Shape::MESH_COPIES ? sphere_copies(recipe.polygons) * SPHERE_TRIANGLES : recipe.polygons;
    const int wanted = polygons + polygons / 4;
    return std::max(RENDER_DEFAULT_MAX_POLYGONS, wanted);
}

std::string write_world(const std::string& dir, const WorldRecipe& recipe) {
    const std::string absolute = std::filesystem::absolute(dir).lexically_normal().string();
    const std::string path = absolute + "/world.wld";
    std::ofstream world(path);
    world << "# Kelvara benchmark world (generated): " << shape_name(recipe.shape) << ", " << recipe.polygons
          << " polygons, " << recipe.areas << " area(s).\n"
          << "# Every polygon faces the camera and lies inside the 320 x 200 window.\n"
          << "loadpath " << absolute << '\n'
          << "start 0,0,-8000 0,0,0 4\n"
          << "hither 10\n"
          << "yon 100000\n";
    // Columns of areas: planes x = const, one after another from the left.
    for (int i = 1; i < recipe.areas; ++i) {
        const double u = -HALF_U + 2 * HALF_U * i / recipe.areas;
        world << "split " << to_coord(u * depth_factor(DEPTH_RANGE / 2)) << ",0,0 1,0,0 " << i << '\n';
    }
    world << "endsplits\n";
    if (recipe.shape == Shape::SMALL_OBJECTS) write_small_objects(world, absolute, recipe);
    else if (recipe.shape == Shape::BIG_MESHES) write_big_meshes(world, absolute, recipe);
    else write_mesh_copies(world, absolute, recipe);
    return path;
}

std::string make_temp_dir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvara-bench-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) return std::string();
    return std::string(buffer.data());
}

void remove_dir(const std::string& dir) {
    std::error_code error;
    if (!dir.empty()) std::filesystem::remove_all(dir, error);
}

// ---- Program state ----------------------------------------------------------------------

void end_program_state() {
    reset_splits();
    reset_world_contents();
    reset_statements();
    reset_plg();
    reset_figure();
    reset_segments();
    reset_objects();
    reset_pipeline();
    reset_colour();
    reset_overlay();
    reset_compose();
    reset_view();
    reset_video_driver();
    reset_shell_state();
}

namespace {
bool g_world_loaded = false;
WorldRecipe g_world;
}  // namespace

void start_program_state(int max_polygons) {
    end_program_state();
    g_world_loaded = false;
    init_renderer(RENDER_DEFAULT_WORKSPACE_KB, max_polygons);
    init_splits(split_root());
    set_refile_tree(split_root());
    set_move_hook(refile_moved_object);
    shell().world_objects = new_object_list();
    install_world_contents();

    load_video_driver("vd256.gdv");
    const VideoDriverInfo* info = video_driver()->get_driver_info();
    shell().max_colour = static_cast<std::int16_t>(info->colours - 1);
    set_default_colours();
    enter_graphics_mode(device_settings().video_mode);
    shell().graphics_active = 1;
}

bool load_world_file(const std::string& path) {
    if (read_world_file(path) != 0) return false;
    finish_start_up();
    return true;
}

void finish_start_up() {
    const VideoDriverInfo* info = video_driver()->get_driver_info();
    main_view.left = info->left;
    main_view.right = info->right;
    main_view.top = info->top;
    main_view.bottom = info->bottom;
    main_view.aspect = info->aspect;
    home_view = main_view;
    update_view_projection(main_view);
    update_view_matrix(main_view);
}

bool load_generated_world(const WorldRecipe& recipe) {
    const std::string dir = make_temp_dir();
    if (dir.empty()) return false;
    const std::string path = write_world(dir, recipe);
    start_program_state(max_polygons_for(recipe));
    const bool ok = load_world_file(path);
    remove_dir(dir);
    return ok;
}

bool use_world(const WorldRecipe& recipe) {
    if (g_world_loaded && g_world.shape == recipe.shape && g_world.polygons == recipe.polygons &&
        g_world.areas == recipe.areas)
        return true;
    if (!load_generated_world(recipe)) return false;
    g_world_loaded = true;
    g_world = recipe;
    return true;
}

ObjectList* centre_area_list() { return area_list_at(split_root(), 0, 0, 0); }

NullVideoDriver* use_null_driver() {
    auto* driver = new NullVideoDriver();
    install_video_driver(driver);
    return driver;
}

void use_memory_driver(const char* name) {
    load_video_driver(name);
    enter_graphics_mode(device_settings().video_mode);
}

// ---- Scenes built in memory ---------------------------------------------------------------

WorldObject* make_polygon_object(const std::vector<Corner>& corners, int hue) {
    const auto n = static_cast<std::int16_t>(corners.size());
    WorldObject* object = new_object(n, 1);
    if (object == nullptr) return nullptr;
    for (const Corner& c : corners) add_vertex(object, c.x, c.y, c.z);
    Polygon* polygon = add_polygon(object, static_cast<SurfaceColor>(lit_colour(hue)), n);
    for (std::int16_t i = 0; i < n; ++i) add_polygon_point(object, polygon, i);
    finish_object(object);
    return object;
}

WorldObject* make_triangles_object(const std::vector<Corner>& corners, int hue) {
    const auto n = static_cast<std::int16_t>(corners.size());
    WorldObject* object = new_object(n, static_cast<std::int16_t>(n / 3));
    if (object == nullptr) return nullptr;
    for (const Corner& c : corners) add_vertex(object, c.x, c.y, c.z);
    for (std::int16_t t = 0; t + 2 < n; t = static_cast<std::int16_t>(t + 3)) {
        Polygon* polygon = add_polygon(object, static_cast<SurfaceColor>(lit_colour(hue)), 3);
        for (std::int16_t k = 0; k < 3; ++k) add_polygon_point(object, polygon, static_cast<std::int16_t>(t + k));
    }
    finish_object(object);
    return object;
}

ObjectList* make_list(const std::vector<WorldObject*>& objects) {
    ObjectList* list = new_object_list();
    // add_to_list puts an object at the head, so the last given goes in first.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) add_to_list(list, *it);
    return list;
}

// ---- The null driver ------------------------------------------------------------------------

NullVideoDriver::NullVideoDriver() : info_(info_320x200(256)) {}

}  // namespace kelvara::bench
