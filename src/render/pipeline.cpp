#include "render/pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "app/shell_state.h"
#include "diag/log.h"
#include "math/fixed.h"
#include "render/colour.h"
#include "render/depth_sort.h"
#include "render/draw_threads.h"
#include "world/segment.h"
#include "world/split.h"

namespace kelvara {

namespace {

// ---- Workspace model ----------------------------------------------------------------------
// The workspace is used from both ends: draw records and their vertex lists from
// the bottom, projected vertices from the top (starting WORKSPACE_TOP_MARGIN bytes
// below the end). Its byte costs are those of the packed records below; the
// records themselves live in pools sized from the same byte budget (a draw
// record with its screen points right after it, so that drawing finds the two
// together), with slack for the one polygon that may complete after the limit
// is reached.
constexpr std::int32_t DRAW_RECORD_BYTES = 12;        // count, polygon, colour, key
constexpr std::int32_t VERTEX_POINTER_BYTES = 4;      // per vertex of a draw record
constexpr std::int32_t PROJECTED_VERTEX_BYTES = 22;   // x, y, z, sx, sy, outcode, done
constexpr std::int32_t WORKSPACE_TOP_MARGIN = 50;
constexpr std::size_t RECORD_HEADER_WORDS = sizeof(DrawRecord) / 8;
static_assert(sizeof(DrawRecord) % 8 == 0 && alignof(DrawRecord) <= 8);
constexpr std::int32_t WORKSPACE_RESERVE = 200;       // less than this between the ends: full

// Window clipping of a convex outline adds at most one vertex per stage; a stage
// may pass on at most this many (a wilder outline is dropped).
constexpr int CLIP_MAX_VERTICES = 64;
// Projected vertices one polygon can add: its near-clipped outline and the near
// vertices transformed for intersections, plus the window-clip intersections.
// Lists shorter than this are drawn by the calling thread alone: waking the
// others would cost more than it saves.
constexpr int DEFAULT_BAND_DRAWING_MINIMUM = 2048;
// Sorted entries between the record being drawn and the one fetched ahead.
constexpr int PREFETCH_AHEAD = 8;
// The same for the band passes, whose records were written by other cores and
// take longer to arrive.
constexpr int SORT_OUT_AHEAD = 32;
constexpr int BAND_AHEAD = 16;
// Tables shorter than this are sorted by the calling thread alone.
constexpr int PARALLEL_SORT_MINIMUM = 4096;
// Parts per drawing thread that a long table is cut into for sorting.
constexpr int SORT_PARTS_PER_THREAD = 2;
// Bands per drawing thread: more even shares where the picture is uneven.
constexpr int BANDS_PER_THREAD = 2;
constexpr int MAX_BANDS = BANDS_PER_THREAD * MAX_DRAW_THREADS;
static_assert(MAX_BANDS <= 256, "a band's number fits a byte");
// Screens of up to this many rows find a row's band in a table.
constexpr int MAX_ROW_TABLE_ROWS = 4096;

constexpr std::size_t POLYGON_PROJECTED_SLACK = 2 * NEAR_CLIP_MAX_VERTICES + 4 * CLIP_MAX_VERTICES;

// The parallel collecting pass: runs of consecutive objects per drawing thread,
// at least this many polygons each, and the blocks in which a run takes the pools.
constexpr int RUNS_PER_THREAD = 4;
constexpr int MAX_GEOMETRY_RUNS = RUNS_PER_THREAD * MAX_DRAW_THREADS;
constexpr std::int64_t MIN_RUN_POLYGONS = 256;
constexpr std::size_t PROJECTED_BLOCK = 256;  // projected vertices
constexpr std::size_t RECORD_BLOCK = 512;     // 8-byte words of records
// A run counts its bytes from this top end, far from its bottom.
constexpr std::int32_t RUN_BYTE_ORIGIN = 0x40000000;


// A sort table entry: the key and what it stands for, a draw record (its index)
// or an object sorted as a unit (UNIT_ENTRY and its index in the unit table).
struct SortEntry {
    std::int32_t depth = 0;
    std::uint32_t ref = 0;
};
constexpr std::uint32_t UNIT_ENTRY = 0x80000000u;

struct RenderViewState {
    Coord eye[3] = {0, 0, 0};
    Fract29 row[3][3] = {{FRACT29_ONE, 0, 0}, {0, FRACT29_ONE, 0}, {0, 0, FRACT29_ONE}};
    std::int32_t scaled_row0[3] = {0, 0, 0};  // row 0 x x_mul (>> 16, rounded)
    std::int32_t scaled_row1[3] = {0, 0, 0};  // row 1 x y_mul
    std::int32_t hither = 1, yon = 100000;
    std::int32_t hither4 = 4, yon4 = 400000;
    std::int32_t left4 = 0, right4 = 0, top4 = 0, bottom4 = 0;
    std::int32_t centre_x4 = 0, centre_y4 = 0;
    std::int16_t x_shift = 2, y_shift = 2;
    std::int32_t x_scale = 0;
    ViewPlane left_plane, right_plane, bottom_plane, top_plane;
    std::uint16_t mirror = 0;
    bool reverse_outlines = false;  // exactly one of MIRROR_X and MIRROR_Y: outlines are stored reversed
};

// What a polygon's screen colour depends on besides the polygon itself: the light
// and the number of colours. A change gives a new lighting key.
struct LightingInputs {
    Coord x = 0, y = 0, z = 0;
    std::int16_t spotlight = 0, ambient = 0, max_colour = 0;
    bool operator==(const LightingInputs&) const = default;
};

struct PickState {
    bool enabled = false;
    std::int16_t x = 0, y = 0;
    std::int32_t best_depth = 0x7FFFFFFF;
    Polygon* picked = nullptr;
};

// What the lists of the run could not draw (the cut-off notice).
struct CutOffState {
    std::uint64_t frame = 0;        // frames begun (begin_render_frame)
    int frame_dropped = 0;          // polygons the lists of the current frame dropped
    CutOffReport report;
    bool logged = false;            // the first dropping frame has been logged
};

// Where collected polygons go: the byte ends of the workspace, the part of each
// pool it takes from, the sort table it fills and the list's sort flags. The
// list has one; in the parallel pass every job has its own, which counts its
// bytes from zero and takes the pools in blocks.
struct Collector {
    std::int32_t bottom = 0, top = 0;  // byte positions of the two ends
    std::size_t projected_used = 0, projected_end = 0;
    std::size_t record_used = 0, record_end = 0;
    bool in_blocks = false;            // takes further blocks of the pools when one is used up
    bool out_of_workspace = false;
    SortEntry* output = nullptr;
    int* output_count = nullptr;
    int output_capacity = 0;
    std::uint16_t sort_flags = 0;
    std::uint32_t draw_stamp = 0;       // the number of the drawing of the representation at hand
};

// A visible object of a list collected in parallel: placed (rep), or sorted as a
// unit (rep null).
struct GeometryItem {
    WorldObject* object = nullptr;
    ObjectRep* rep = nullptr;
    std::int32_t depth4 = 0;
};

// Consecutive items [first, end) collected by one job, their entries from
// table_a[start] on.
struct alignas(64) GeometryRun {
    int first = 0, end = 0, start = 0, count = 0;
    Collector c;
};

struct Renderer {
    bool ready = false;
    int workspace_kb = 0;
    int max_polygons = 0;
    std::int32_t workspace_bytes = 0;

    std::unique_ptr<ProjectedVertex[]> projected;
    std::size_t projected_capacity = 0;
    // Draw records, each followed by its screen points, in 8-byte words; a
    // record is named by the index of its first word.
    std::unique_ptr<std::uint64_t[]> records;
    std::size_t record_words = 0;
    Collector main;

    std::unique_ptr<SortEntry[]> table_a, table_b;
    int count_a = 0, count_b = 0;
    std::unique_ptr<WorldObject*[]> units;  // objects sorted as units, in pass 1 order
    std::unique_ptr<GeometryItem[]> items;  // the parallel collecting pass
    GeometryRun runs[MAX_GEOMETRY_RUNS];
    int unit_count = 0;
    DepthSortScratch sort_scratch;
    DepthSortScratch sort_part_scratch[MAX_SORT_PARTS];  // shares of sort_scratch, one per part
    RenderViewState view;
    PickState pick;
    RenderStats stats;
    CutOffState cut_off;
    LightingInputs lighting;
    // Never 0 (the key of a polygon not yet lit); it survives reset_pipeline, moved
    // on, so that no polygon keeps a colour from an earlier set-up.
    std::uint32_t lighting_key = 1;
    int band_drawing_minimum = DEFAULT_BAND_DRAWING_MINIMUM;
    bool triangles_by_general_path = false;

    // Band drawing: the entries of each band, slice by slice (two per polygon of room).
    std::unique_ptr<int[]> band_entries;
    int band_count[MAX_DRAW_THREADS][MAX_BANDS] = {};
    int band_start[MAX_DRAW_THREADS][MAX_BANDS] = {};
    int band_fill[MAX_DRAW_THREADS][MAX_BANDS] = {};
    std::uint8_t row_band[MAX_ROW_TABLE_ROWS] = {};  // the band of each screen row
    int row_band_top = 0, row_band_rows = 0, row_band_bands = 0;  // what row_band was made for
};

Renderer g;
int g_fail_countdown = 0;
// The next free word of the records and vertex of the projected pool, for the
// blocks of the parallel pass (set at its start).
std::atomic<std::size_t> g_record_next{0}, g_projected_next{0};

// ---- Arithmetic helpers ---------------------------------------------------------------------

std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int64_t dot3(const std::int32_t* a, const std::int32_t* b) {
    return std::int64_t{a[0]} * b[0] + std::int64_t{a[1]} * b[1] + std::int64_t{a[2]} * b[2];
}

// (v x f) >> 29 for a Fract29 f.
std::int64_t fract_scale(std::int64_t v, Fract29 f) { return (v * f) >> 29; }

// a + (e - s_a) x (b - a) / (s_b - s_a), exact product, truncating division.
std::int32_t interpolate(std::int32_t a, std::int32_t b, std::int32_t e, std::int32_t s_a,
                         std::int32_t s_b) {
    const __int128 num = static_cast<__int128>(std::int64_t{e} - s_a) * (std::int64_t{b} - a);
    return static_cast<std::int32_t>(a + static_cast<std::int64_t>(num / (std::int64_t{s_b} - s_a)));
}

std::int32_t clamp32(std::int64_t v) {
    if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (v < -0x7FFFFFFF) return -0x7FFFFFFF;
    return static_cast<std::int32_t>(v);
}

// Screen positions are kept within +-2^30 quarter pixels, so that every clip
// interpolation stays exact in 64 bits.
constexpr std::int64_t SCREEN_LIMIT = std::int64_t{1} << 30;
std::int32_t clamp_screen(std::int64_t v) {
    if (v > SCREEN_LIMIT) return static_cast<std::int32_t>(SCREEN_LIMIT);
    if (v < -SCREEN_LIMIT) return static_cast<std::int32_t>(-SCREEN_LIMIT);
    return static_cast<std::int32_t>(v);
}

// ---- Workspace ----------------------------------------------------------------------------------

void reset_workspace() {
    Collector& c = g.main;
    c = Collector{};
    c.top = g.workspace_bytes - WORKSPACE_TOP_MARGIN;
    c.projected_end = g.projected_capacity;
    c.record_end = g.record_words;
    g.stats.workspace_low_water = c.top - c.bottom;
}

DrawRecord* record_at(std::uint32_t word) { return reinterpret_cast<DrawRecord*>(&g.records[word]); }

// Asks for a record's header and a triangle's points ahead of their use: a
// record is not aligned to cache lines, so they often reach into the next one.
[[gnu::always_inline]] inline void prefetch_record(std::uint32_t word) {
    const char* start = reinterpret_cast<const char*>(&g.records[word]);
    __builtin_prefetch(start);
    __builtin_prefetch(start + sizeof(DrawRecord) + 3 * sizeof(ScreenPoint) - 1);
}

[[gnu::always_inline]] inline void check_gap(Collector& c) {
    if (c.top - c.bottom < WORKSPACE_RESERVE) c.out_of_workspace = true;
}

// A fresh block of one of the pools for a collector of the parallel pass;
// false when the pool has no whole block left.
[[gnu::noinline, gnu::cold]] bool claim_block(std::atomic<std::size_t>& next, std::size_t block, std::size_t capacity, std::size_t& used,
                 std::size_t& end) {
    const std::size_t start = next.fetch_add(block, std::memory_order_relaxed);
    if (start + block > capacity) return false;
    used = start;
    end = start + block;
    return true;
}

// A projected vertex's bytes taken from the top end.
[[gnu::always_inline]] inline void count_projected(Collector& c) {
    c.top -= PROJECTED_VERTEX_BYTES;
    check_gap(c);
}

// A record of the projected pool, cleared; null (and the list full) only when
// the pool itself is exhausted, which the slack keeps from happening (the pool
// has room for every projected vertex the workspace can count).
[[gnu::always_inline]] inline ProjectedVertex* pool_projected(Collector& c) {
    if (c.projected_used >= c.projected_end &&
        !(c.in_blocks && claim_block(g_projected_next, PROJECTED_BLOCK, g.projected_capacity, c.projected_used,
                                     c.projected_end))) {
        c.out_of_workspace = true;
        return nullptr;
    }
    ProjectedVertex* pv = &g.projected[c.projected_used++];
    *pv = ProjectedVertex{};
    return pv;
}

// A projected vertex from the top end, counted.
[[gnu::always_inline]] inline ProjectedVertex* new_projected(Collector& c) {
    ProjectedVertex* pv = pool_projected(c);
    if (pv != nullptr) count_projected(c);
    return pv;
}

// A draw record with room for `count` screen points from the bottom end (a
// point costs what the vertex pointer it stands for does).
[[gnu::always_inline]] inline DrawRecord* new_record(Collector& c, int count) {
    const std::size_t words = RECORD_HEADER_WORDS + (static_cast<std::size_t>(count) + 1) / 2;
    if (c.record_used + words > c.record_end &&
        !(c.in_blocks && words <= RECORD_BLOCK &&
          claim_block(g_record_next, RECORD_BLOCK, g.record_words, c.record_used, c.record_end))) {
        c.out_of_workspace = true;
        return nullptr;
    }
    DrawRecord* record = record_at(static_cast<std::uint32_t>(c.record_used));
    c.record_used += words;
    record->vertex_count = static_cast<std::int16_t>(count);
    c.bottom += DRAW_RECORD_BYTES + VERTEX_POINTER_BYTES * count;
    check_gap(c);
    return record;
}

bool append_entry(Collector& c, const SortEntry& entry) {
    if (*c.output_count >= c.output_capacity) {
        c.out_of_workspace = true;
        return false;
    }
    c.output[(*c.output_count)++] = entry;
    return true;
}

// ---- Vertex stages ------------------------------------------------------------------------------

// depth4 of a vertex, rounded, and its near/far outcode; once per drawing of its
// representation (numbered `stamp`), which also forgets an earlier projection.
[[gnu::always_inline]] inline void compute_depth(Vertex& v, std::uint32_t stamp) {
    if (v.stamp == stamp) return;
    const std::int32_t d[3] = {wrap_sub(v.wx, g.view.eye[0]), wrap_sub(v.wy, g.view.eye[1]),
                               wrap_sub(v.wz, g.view.eye[2])};
    v.depth = round_shift(static_cast<std::uint64_t>(dot3(d, g.view.row[2])), 27);
    v.outcode = v.depth < g.view.hither4 ? 1 : (v.depth > g.view.yon4 ? 2 : 0);
    v.projected = nullptr;
    v.screen_ready = 0;
    v.stamp = stamp;
}

// Camera x, y of a vertex, already scaled by the projection multipliers.
void camera_xy(const Vertex& v, std::int32_t& x, std::int32_t& y) {
    const std::int32_t d[3] = {wrap_sub(v.wx, g.view.eye[0]), wrap_sub(v.wy, g.view.eye[1]),
                               wrap_sub(v.wz, g.view.eye[2])};
    x = round_shift(static_cast<std::uint64_t>(dot3(d, g.view.scaled_row0)), 27);
    y = round_shift(static_cast<std::uint64_t>(dot3(d, g.view.scaled_row1)), 27);
}

ProjectedVertex* record_screen_corner(Collector& c, Vertex& v);

// Camera x, y already scaled by the projection multipliers; z = the depth.
[[gnu::always_inline]] inline ProjectedVertex* transform_vertex(Collector& c, Vertex& v) {
    if (v.projected != nullptr) return v.projected;
    if (v.screen_ready) return record_screen_corner(c, v);
    ProjectedVertex* pv = new_projected(c);
    if (pv == nullptr) return nullptr;
    camera_xy(v, pv->x, pv->y);
    pv->z = v.depth;
    v.projected = pv;
    return pv;
}

// Quarter-pixel screen position (x, y, z as in a ProjectedVertex, z > 0: at or
// beyond hither) and its window outcode.
std::uint8_t screen_position(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t& sx,
                             std::int32_t& sy) {
    const std::int64_t px = (std::int64_t{x} * (std::int64_t{1} << g.view.x_shift)) / z;
    const std::int64_t py = (std::int64_t{y} * (std::int64_t{1} << g.view.y_shift)) / z;
    sx = clamp_screen(px + g.view.centre_x4) & ~3;
    sy = clamp_screen(g.view.centre_y4 - py) & ~3;
    std::uint8_t code = 0;
    if (sx < g.view.left4) code |= 1;
    if (sx > g.view.right4) code |= 2;
    if (sy < g.view.top4) code |= 4;
    if (sy > g.view.bottom4) code |= 8;
    return code;
}

void project(ProjectedVertex& pv) {
    if (pv.done) return;
    pv.outcode = screen_position(pv.x, pv.y, pv.z, pv.sx, pv.sy);
    pv.done = 1;
}

// A screen point in whole pixels as a draw record holds it (x in the low half).
[[gnu::always_inline]] inline std::uint32_t packed_point(std::int32_t sx, std::int32_t sy) {
    return static_cast<std::uint16_t>((sx + 2) >> 2) |
           static_cast<std::uint32_t>(static_cast<std::uint16_t>((sy + 2) >> 2)) << 16;
}

// A triangle's corner at or beyond hither met for the first time in the drawing:
// its projected vertex counted, its screen point and window outcode worked out
// into the vertex. The projected record itself is made only when a clip or
// another polygon needs it (record_screen_corner).
[[gnu::always_inline]] inline void first_screen_corner(Collector& c, Vertex& v) {
    count_projected(c);
    std::int32_t x, y, sx, sy;
    camera_xy(v, x, y);
    v.screen_code = screen_position(x, y, v.depth, sx, sy);
    v.screen_point = packed_point(sx, sy);
    v.screen_ready = 1;
}

// The projected record of a corner that first_screen_corner counted already,
// made now with the same numbers (not counted again); null when the pool is
// exhausted.
[[gnu::noinline]] ProjectedVertex* record_screen_corner(Collector& c, Vertex& v) {
    ProjectedVertex* pv = pool_projected(c);
    if (pv == nullptr) return nullptr;
    camera_xy(v, pv->x, pv->y);
    pv->z = v.depth;
    project(*pv);
    v.projected = pv;
    return pv;
}

// The edge a-b cut by the near plane, interpolated from the nearer end.
ProjectedVertex* near_intersection(Collector& c, ProjectedVertex& a, ProjectedVertex& b) {
    const ProjectedVertex& n = a.z < b.z ? a : b;
    const ProjectedVertex& f = a.z < b.z ? b : a;
    ProjectedVertex* pv = new_projected(c);
    if (pv == nullptr) return nullptr;
    const std::int32_t h = g.view.hither4;
    pv->x = interpolate(n.x, f.x, h, n.z, f.z);
    pv->y = interpolate(n.y, f.y, h, n.z, f.z);
    pv->z = h;
    return pv;
}

// ---- Window clipping ----------------------------------------------------------------------------

enum class Edge { TOP, RIGHT, BOTTOM, LEFT };

bool outside(const ProjectedVertex& v, Edge edge) {
    switch (edge) {
        case Edge::TOP: return (v.outcode & 4) != 0;  // every vertex entering this stage is projected
        case Edge::RIGHT: return v.sx > g.view.right4;
        case Edge::BOTTOM: return v.sy > g.view.bottom4;
        case Edge::LEFT: return v.sx < g.view.left4;
    }
    return false;
}

// The crossing of edge a-b with the window edge line, interpolated from the end
// with the smaller coordinate across that line; keeps quarter-pixel fractions.
ProjectedVertex* edge_intersection(Collector& c, const ProjectedVertex& a, const ProjectedVertex& b, Edge edge) {
    ProjectedVertex* pv = new_projected(c);
    if (pv == nullptr) return nullptr;
    const bool horizontal = edge == Edge::TOP || edge == Edge::BOTTOM;
    const std::int32_t e = edge == Edge::TOP ? g.view.top4
                         : edge == Edge::BOTTOM ? g.view.bottom4
                         : edge == Edge::RIGHT ? g.view.right4 : g.view.left4;
    if (horizontal) {
        const ProjectedVertex& lo = a.sy < b.sy ? a : b;
        const ProjectedVertex& hi = a.sy < b.sy ? b : a;
        pv->sx = interpolate(lo.sx, hi.sx, e, lo.sy, hi.sy);
        pv->z = interpolate(lo.z, hi.z, e, lo.sy, hi.sy);
        pv->sy = e;
    } else {
        const ProjectedVertex& lo = a.sx < b.sx ? a : b;
        const ProjectedVertex& hi = a.sx < b.sx ? b : a;
        pv->sy = interpolate(lo.sy, hi.sy, e, lo.sx, hi.sx);
        pv->z = interpolate(lo.z, hi.z, e, lo.sx, hi.sx);
        pv->sx = e;
    }
    pv->done = 1;
    return pv;
}

// One Sutherland-Hodgman stage. Returns the output count, or -1 when the outline
// grows past CLIP_MAX_VERTICES or the workspace pool is exhausted.
int clip_stage(Collector& c, ProjectedVertex* const* in, int count, ProjectedVertex** out, bool close, Edge edge) {
    int n = 0;
    const auto emit = [&](ProjectedVertex* v) {
        if (v == nullptr || n >= CLIP_MAX_VERTICES) return false;
        out[n++] = v;
        return true;
    };
    for (int i = 0; i < count; ++i) {
        ProjectedVertex* v = in[i];
        if (i > 0 && outside(*in[i - 1], edge) != outside(*v, edge) &&
            !emit(edge_intersection(c, *in[i - 1], *v, edge)))
            return -1;
        if (!outside(*v, edge) && !emit(v)) return -1;
    }
    if (close && count > 0 && outside(*in[count - 1], edge) != outside(*in[0], edge) &&
        !emit(edge_intersection(c, *in[count - 1], *in[0], edge)))
        return -1;
    return n;
}

// Clips an outline against the window into `out`; -1 when dropped.
int clip_to_window(Collector& c, ProjectedVertex* const* list, int count, ProjectedVertex** out) {
    ProjectedVertex* a[CLIP_MAX_VERTICES];
    ProjectedVertex* b[CLIP_MAX_VERTICES];
    const bool close = count > 2;
    int n = clip_stage(c, list, count, a, close, Edge::TOP);
    if (n >= 0) n = clip_stage(c, a, n, b, close, Edge::RIGHT);
    if (n >= 0) n = clip_stage(c, b, n, a, close, Edge::BOTTOM);
    if (n >= 0) n = clip_stage(c, a, n, out, close, Edge::LEFT);
    return n;
}

// ---- Polygons and objects -------------------------------------------------------------------------

// The polygon's screen colour, worked out again only when its colour word, its
// placement or the lighting has changed since the last time.
std::uint16_t lit_colour(Polygon& polygon) {
    if (polygon.lit_key != g.lighting_key || polygon.lit_from != polygon.color) {
        polygon.lit_colour = screen_colour(polygon, polygon.color);
        polygon.lit_from = polygon.color;
        polygon.lit_key = g.lighting_key;
    }
    return polygon.lit_colour;
}

void next_lighting_key() {
    if (++g.lighting_key == 0) g.lighting_key = 1;
}

// Back faces; lines and points are never culled.
[[gnu::always_inline]] inline bool faces_away(const Polygon& polygon) {
    if (polygon.point_count < 3) return false;
    const Vertex& v = *polygon.points[0];
    const std::int32_t d[3] = {wrap_sub(v.wx, g.view.eye[0]), wrap_sub(v.wy, g.view.eye[1]),
                               wrap_sub(v.wz, g.view.eye[2])};
    return dot3(d, polygon.world_normal) >= 0;
}

// Depths of the corners in the drawing numbered `stamp`; true when all are nearer
// than hither or all beyond yon. near_or gets the OR of their near/far outcodes.
[[gnu::always_inline]] inline bool wholly_nearer_or_beyond(const Polygon& polygon, std::uint32_t stamp,
                                                           std::uint8_t& near_or) {
    std::uint8_t near_and = 0xFF;
    near_or = 0;
    for (int i = 0; i < polygon.point_count; ++i) {
        Vertex& v = *polygon.points[i];
        compute_depth(v, stamp);
        near_and &= v.outcode;
        near_or |= v.outcode;
    }
    return near_and == 1 || near_and == 2;
}

// The draw record of a polygon's final outline, entered in the sort table. An
// outline of exactly COUNT points (3: a triangle inside the window) has its
// points stored unrolled.
template <int COUNT = 0>
[[gnu::always_inline]] inline void store_record(Collector& c, Polygon& polygon, ProjectedVertex* const* outline,
                                                int count, std::int32_t key) {
    const int outline_count = COUNT > 0 ? COUNT : count;
    DrawRecord* record = new_record(c, outline_count);
    if (record == nullptr) return;
    // Screen points: (s + 2) >> 2, in reverse order under exactly one mirror.
    const bool reverse = g.view.reverse_outlines;
    std::int16_t top = 0x7FFF, bottom = -0x8000;
    ScreenPoint* points = record_points(*record);
#pragma GCC unroll 4
    for (int i = 0; i < outline_count; ++i) {
        const ProjectedVertex& pv = *outline[reverse ? outline_count - 1 - i : i];
        const ScreenPoint p{static_cast<std::int16_t>((pv.sx + 2) >> 2), static_cast<std::int16_t>((pv.sy + 2) >> 2)};
        points[i] = p;
        if (p.y < top) top = p.y;
        if (p.y > bottom) bottom = p.y;
    }
    record->top = top;
    record->bottom = bottom;
    record->polygon = &polygon;
    record->depth = key;
    record->colour = lit_colour(polygon);
    append_entry(c, SortEntry{key, static_cast<std::uint32_t>(reinterpret_cast<std::uint64_t*>(record) - g.records.get())});
}

// The draw record of a triangle inside the window, as store_record makes it,
// from its corners' screen points: the header at once, the first two points in
// one word.
[[gnu::always_inline]] inline void store_triangle(Collector& c, Polygon& polygon, const Vertex* a, const Vertex* b,
                                                  const Vertex* d, std::int32_t key) {
    DrawRecord* record = new_record(c, 3);
    if (record == nullptr) return;
    if (g.view.reverse_outlines) std::swap(a, d);
    const std::int16_t ya = static_cast<std::int16_t>(a->screen_point >> 16);
    const std::int16_t yb = static_cast<std::int16_t>(b->screen_point >> 16);
    const std::int16_t yd = static_cast<std::int16_t>(d->screen_point >> 16);
    const std::uint64_t first_two = a->screen_point | std::uint64_t{b->screen_point} << 32;
    ScreenPoint* points = record_points(*record);
    std::memcpy(points, &first_two, sizeof first_two);
    std::memcpy(points + 2, &d->screen_point, sizeof d->screen_point);
    *record = DrawRecord{3, lit_colour(polygon), std::min(ya, std::min(yb, yd)), std::max(ya, std::max(yb, yd)),
                         key, &polygon};
    append_entry(c, SortEntry{key, static_cast<std::uint32_t>(reinterpret_cast<std::uint64_t*>(record) - g.records.get())});
}

// An outline that reaches outside the window: clipped to it, then stored.
[[gnu::noinline]] void store_clipped(Collector& c, Polygon& polygon, ProjectedVertex* const* list, int count,
                                     std::int32_t key) {
    ProjectedVertex* clipped[CLIP_MAX_VERTICES];
    const int outline_count = clip_to_window(c, list, count, clipped);
    if (outline_count < 0) return;
    if (outline_count < (polygon.point_count <= 2 ? 2 : 3)) return;
    store_record(c, polygon, clipped, outline_count, key);
}

// The depth key of a polygon's outline, then its record (clipped to the window
// when some point lies outside it). COUNT > 0: an outline of that many points,
// known when compiling.
template <int COUNT = 0>
[[gnu::always_inline]] inline void collect_outline(Collector& c, Polygon& polygon, ProjectedVertex* const* list,
                                                   int count, std::uint8_t screen_or) {
    const int n = COUNT > 0 ? COUNT : count;
    std::int32_t key;
    if (c.sort_flags & SORT_AVERAGE) {
        std::int64_t sum = 0;
        for (int i = 0; i < n; ++i) sum += list[i]->z;
        key = static_cast<std::int32_t>(sum / n);
    } else {
        key = list[0]->z;
        for (int i = 1; i < n; ++i)
            if (list[i]->z > key) key = list[i]->z;
    }
    if (c.sort_flags & SORT_BACKGROUND) key |= BACKGROUND_DEPTH_BIT;
    if (screen_or != 0) {
        store_clipped(c, polygon, list, n, key);
        return;
    }
    store_record<COUNT>(c, polygon, list, n, key);
}

// A polygon with a corner nearer than hither (or too many corners): the corners
// at or beyond hither in order, with the near-plane crossing wherever
// consecutive points change side. Lines are not closed.
[[gnu::noinline]] void collect_near_clipped(Collector& c, Polygon& polygon) {
    const int points = polygon.point_count;
    ProjectedVertex* list[NEAR_CLIP_MAX_VERTICES];
    int count = 0;
    std::uint8_t screen_or = 0, screen_and = 0xFF;
    bool failed = false;
    const auto add = [&](ProjectedVertex* pv) {
        if (pv == nullptr || count >= NEAR_CLIP_MAX_VERTICES) {
            failed = true;
            return;
        }
        project(*pv);
        list[count++] = pv;
        screen_or |= pv->outcode;
        screen_and &= pv->outcode;
    };
    // 0 <= i <= points; the walk comes back to the first point as index `points`.
    const auto near = [&](int i) { return (polygon.points[i == points ? 0 : i]->outcode & 1) != 0; };
    if (!near(0)) add(transform_vertex(c, *polygon.points[0]));
    const int walk_end = points > 2 ? points : points - 1;
    for (int k = 1; k <= walk_end && !failed; ++k) {
        Vertex& a = *polygon.points[k - 1];
        Vertex& b = *polygon.points[k == points ? 0 : k];
        if (near(k - 1) != near(k)) {
            ProjectedVertex* pa = transform_vertex(c, a);
            ProjectedVertex* pb = transform_vertex(c, b);
            add(pa && pb ? near_intersection(c, *pa, *pb) : nullptr);
        }
        if (k < points && !near(k) && !failed) add(transform_vertex(c, b));
    }
    if (failed) {
        c.out_of_workspace = true;
        return;
    }
    if ((count < 3 && points > 2) || screen_and != 0) return;
    collect_outline(c, polygon, list, count, screen_or);
}

// A triangle's corner at or beyond hither, projected once in the drawing, with
// its screen point and window outcode kept in the vertex.
[[gnu::always_inline]] inline void screen_corner(Collector& c, Vertex& v) {
    if (v.screen_ready) return;
    if (ProjectedVertex* pv = v.projected) {  // made by another polygon's path
        project(*pv);
        v.screen_point = packed_point(pv->sx, pv->sy);
        v.screen_code = pv->outcode;
        v.screen_ready = 1;
        return;
    }
    first_screen_corner(c, v);
}

// A triangle facing the eye: the straight path with its three corners unrolled.
// A corner's projected record has z = its depth, so the key comes from the
// vertices; the outline reaches the projected records only to be clipped.
[[gnu::always_inline]] inline void process_triangle(Collector& c, Polygon& polygon) {
    Vertex& va = *polygon.points[0];
    Vertex& vb = *polygon.points[1];
    Vertex& vc = *polygon.points[2];
    compute_depth(va, c.draw_stamp);
    compute_depth(vb, c.draw_stamp);
    compute_depth(vc, c.draw_stamp);
    const std::uint8_t near_and = va.outcode & vb.outcode & vc.outcode;
    if (near_and == 1 || near_and == 2) return;
    if (((va.outcode | vb.outcode | vc.outcode) & 1) != 0) {
        collect_near_clipped(c, polygon);
        return;
    }
    screen_corner(c, va);
    screen_corner(c, vb);
    screen_corner(c, vc);
    if ((va.screen_code & vb.screen_code & vc.screen_code) != 0) return;
    std::int32_t key;
    if (c.sort_flags & SORT_AVERAGE)
        key = static_cast<std::int32_t>((std::int64_t{va.depth} + vb.depth + vc.depth) / 3);
    else
        key = std::max(va.depth, std::max(vb.depth, vc.depth));
    if (c.sort_flags & SORT_BACKGROUND) key |= BACKGROUND_DEPTH_BIT;
    if ((va.screen_code | vb.screen_code | vc.screen_code) != 0) {
        ProjectedVertex* const list[3] = {transform_vertex(c, va), transform_vertex(c, vb), transform_vertex(c, vc)};
        if (list[0] == nullptr || list[1] == nullptr || list[2] == nullptr) return;
        store_clipped(c, polygon, list, 3, key);
        return;
    }
    store_triangle(c, polygon, &va, &vb, &vc, key);
}

[[gnu::always_inline]] inline void process_polygon(Collector& c, Polygon& polygon) {
    const int points = polygon.point_count;
    if (points <= 0 || polygon.points == nullptr) return;

    if (faces_away(polygon)) return;
    if (points == 3 && !g.triangles_by_general_path) {
        process_triangle(c, polygon);
        return;
    }
    std::uint8_t near_or = 0;
    if (wholly_nearer_or_beyond(polygon, c.draw_stamp, near_or)) return;
    if ((near_or & 1) != 0 || points > NEAR_CLIP_MAX_VERTICES) {
        collect_near_clipped(c, polygon);
        return;
    }

    // No corner nearer than hither: the outline is the corners in order.
    ProjectedVertex* list[NEAR_CLIP_MAX_VERTICES];
    std::uint8_t screen_or = 0, screen_and = 0xFF;
    for (int i = 0; i < points; ++i) {
        ProjectedVertex* pv = transform_vertex(c, *polygon.points[i]);
        if (pv == nullptr) {
            c.out_of_workspace = true;
            return;
        }
        project(*pv);
        list[i] = pv;
        screen_or |= pv->outcode;
        screen_and &= pv->outcode;
    }
    if (screen_and != 0) return;
    collect_outline(c, polygon, list, points, screen_or);
}

// The representation for the object's apparent size, or null when none qualifies.
ObjectRep* choose_representation(WorldObject& object, std::int32_t depth4) {
    ObjectRep* rep = object.reps;
    if (depth4 < g.view.hither) return rep;  // nearer than hither: most detail
    const std::int64_t size =
        ((std::int64_t{object.radius} * g.view.x_scale) >> 8) / depth4 >> 6;
    for (; rep != nullptr; rep = rep->next) {
        if (rep->size == 0 || size < 0 || rep->size <= size) return rep;
    }
    return nullptr;
}

// The representation to draw, made current and placed; null when the object is
// not drawn.
ObjectRep* place_object(WorldObject& object, std::int32_t depth4) {
    if (object.reps == nullptr) return nullptr;
    ObjectRep* rep = choose_representation(object, depth4);
    if (rep == nullptr) return nullptr;
    object.current_rep = rep;
    if (rep->update_stamp != object.update_stamp && object.segment != nullptr)
        retransform_segment_object(&object);
    return rep;
}

// A new number for a drawing of the representation: its vertices' working fields
// from earlier drawings no longer count. When the numbers wrap, every vertex is
// cleared once, so that none can carry the new number from long ago.
std::uint32_t new_draw_stamp(ObjectRep& rep) {
    if (++rep.draw_stamp == 0) {
        for (int i = 0; i < rep.vertex_capacity; ++i) rep.vertices[i].stamp = 0;
        rep.draw_stamp = 1;
    }
    return rep.draw_stamp;
}

// The polygons of a placed representation, in a new drawing of it.
void process_rep(Collector& c, ObjectRep& rep) {
    c.draw_stamp = new_draw_stamp(rep);
    // Collecting writes no representation: its array and count stay in registers.
    Polygon* const polygons = rep.polygons;
    const int count = rep.polygon_count;
    // A small representation's polygons and vertices are asked for all at once:
    // they are seldom in the cache, and one after the other each would wait.
    constexpr std::size_t SMALL_REP_BYTES = 1024;
    const std::size_t polygon_bytes = sizeof(Polygon) * static_cast<std::size_t>(count);
    const std::size_t vertex_bytes = sizeof(Vertex) * static_cast<std::size_t>(rep.vertex_count > 0 ? rep.vertex_count : 0);
    if (polygon_bytes <= SMALL_REP_BYTES && vertex_bytes <= SMALL_REP_BYTES) {
        const char* p = reinterpret_cast<const char*>(polygons);
        for (std::size_t at = 0; at < polygon_bytes; at += 64) __builtin_prefetch(p + at);
        const char* v = reinterpret_cast<const char*>(rep.vertices);
        for (std::size_t at = 0; at < vertex_bytes; at += 64) __builtin_prefetch(v + at);
    }
    for (int i = 0; i < count && !c.out_of_workspace; ++i) process_polygon(c, polygons[i]);
}

void process_object(Collector& c, WorldObject& object, std::int32_t depth4) {
    ObjectRep* rep = place_object(object, depth4);
    if (rep != nullptr) process_rep(c, *rep);
}

// ---- Cut-off accounting ----------------------------------------------------------------------
// When a list is cut off, its polygons are counted again without being
// collected: every polygon that faces the eye, is not wholly nearer than hither
// or beyond yon, and (when none of its corners is nearer than hither) is not
// wholly outside one window edge. Near- and window-clipped polygons count with
// room for the vertices clipping may add.

constexpr std::int64_t CLIP_ROOM_BYTES = 4 * (VERTEX_POINTER_BYTES + PROJECTED_VERTEX_BYTES);

bool off_window(const Polygon& polygon, std::uint8_t& screen_or) {
    std::uint8_t screen_and = 0xFF;
    screen_or = 0;
    for (int i = 0; i < polygon.point_count; ++i) {
        const Vertex& v = *polygon.points[i];
        std::int32_t x = 0, y = 0, sx = 0, sy = 0;
        camera_xy(v, x, y);
        const std::uint8_t code = screen_position(x, y, v.depth, sx, sy);
        screen_and &= code;
        screen_or |= code;
    }
    return screen_and != 0;
}

void count_object_needs(WorldObject& object, std::int32_t depth4, PolygonNeeds& needs) {
    ObjectRep* rep = place_object(object, depth4);
    if (rep == nullptr) return;
    const std::uint32_t stamp = new_draw_stamp(*rep);
    bool any = false;
    for (int i = 0; i < rep->polygon_count; ++i) {
        const Polygon& polygon = rep->polygons[i];
        if (polygon.point_count <= 0 || polygon.points == nullptr || faces_away(polygon)) continue;
        std::uint8_t near_or = 0, screen_or = 0;
        if (wholly_nearer_or_beyond(polygon, stamp, near_or)) continue;
        if ((near_or & 1) == 0 && off_window(polygon, screen_or)) continue;
        ++needs.polygons;
        needs.bytes += DRAW_RECORD_BYTES + VERTEX_POINTER_BYTES * std::int64_t{polygon.point_count};
        if ((near_or & 1) != 0 || screen_or != 0) needs.bytes += CLIP_ROOM_BYTES;
        any = true;
    }
    if (any) needs.bytes += PROJECTED_VERTEX_BYTES * std::int64_t{rep->vertex_count};
}

// The whole list counted as above.
PolygonNeeds list_needs(ObjectList* list) {
    PolygonNeeds needs;
    for (WorldObject* object = first_in_list(list); object != nullptr; object = next_in_list(object)) {
        std::int32_t depth4 = 0;
        if (object_visibility(*object, &depth4) != VISIBLE) continue;
        count_object_needs(*object, depth4, needs);
    }
    return needs;
}

std::int64_t workspace_bytes_for(int workspace_kb, int max_polygons) {
    const int scale_polygons =
        max_polygons > RENDER_DEFAULT_MAX_POLYGONS ? max_polygons : RENDER_DEFAULT_MAX_POLYGONS;
    return std::int64_t{workspace_kb} * 1024 * scale_polygons / RENDER_DEFAULT_MAX_POLYGONS;
}

// A list that was cut off: how many of its polygons were not drawn, and the
// polygon count that would have drawn them all.
void account_cut_off(ObjectList* list) {
    const PolygonNeeds needs = list_needs(list);
    const std::int64_t missing = needs.polygons - g.count_a;
    const int dropped = missing > 0 ? static_cast<int>(missing) : 0;
    g.stats.dropped = dropped;
    if (dropped == 0) return;
    const int needed = max_polygons_for(needs, g.workspace_kb);
    g.stats.needed_max_polygons = needed;
    CutOffState& c = g.cut_off;
    c.frame_dropped += dropped;
    if (c.frame_dropped > c.report.worst_frame_dropped) c.report.worst_frame_dropped = c.frame_dropped;
    if (needed > c.report.needed_max_polygons) c.report.needed_max_polygons = needed;
    if (!c.logged) {
        c.logged = true;
        log_printf("Frame %llu: an object list had room for %d of its %lld polygons; "
                   "--max-polygons %d would draw them all\n",
                   static_cast<unsigned long long>(c.frame), g.count_a,
                   static_cast<long long>(needs.polygons), needed);
    }
}

// ---- Threads ---------------------------------------------------------------------------------

// The threads that share a pass over `polygons` polygons: one below the band
// drawing minimum, then one more for every further minimum's worth, up to all
// of them (waking a thread costs more than a few thousand small polygons repay).
int threads_for(std::int64_t polygons) {
    if (polygons < g.band_drawing_minimum) return 1;
    const std::int64_t n = polygons / g.band_drawing_minimum;
    return static_cast<int>(std::clamp<std::int64_t>(n, 2, draw_threads()));
}

// ---- Collecting ---------------------------------------------------------------------------------

// Pass 1 on the calling thread: the visible objects in list order, each collected
// or entered as a unit; it stops where the list runs out of room.
void collect_list(ObjectList* list) {
    Collector& c = g.main;
    for (WorldObject* object = first_in_list(list); object != nullptr; object = next_in_list(object)) {
        std::int32_t depth4 = 0;
        if (object_visibility(*object, &depth4) != VISIBLE) continue;
        c.sort_flags = object->flags;
        if (c.sort_flags & SORT_AS_UNIT) {
            if (!append_entry(c, SortEntry{depth4, UNIT_ENTRY | static_cast<std::uint32_t>(g.unit_count)})) break;
            g.units[g.unit_count++] = object;
        } else {
            process_object(c, *object, depth4);
            if (c.out_of_workspace) break;
        }
    }
}

// Pass 1 of a long list on the drawing threads. The calling thread culls and
// places the objects in list order; runs of consecutive objects are then
// collected by the threads, each run by a collector of its own that writes its
// entries to the run's part of table_a and takes the pools in blocks. The runs'
// entries, with the unit objects between them, are joined in list order into
// table_b: the same table the one-thread pass fills, as long as that pass would
// not have run out. The join checks the bytes, the entries and the room left in
// the pools against the same limits; a list that would have run out is left to
// the one-thread pass (false).
void collect_run(int k, void* context) {
    (void)context;
    GeometryRun& run = g.runs[k];
    // The collector works on the thread's own stack: the runs lie side by side,
    // and a write per polygon into a cache line that another thread writes too
    // would cost more than the polygon.
    Collector c = run.c;
    int count = 0;
    c.output_count = &count;
    for (int i = run.first; i < run.end && !c.out_of_workspace; ++i) {
        const GeometryItem& item = g.items[i];
        c.sort_flags = item.object->flags;
        process_rep(c, *item.rep);
    }
    c.output_count = &run.count;
    run.c = c;
    run.count = count;
}

// The collectors' outputs set for pass 1 of a list, nothing collected yet.
void start_collecting() {
    reset_workspace();
    g.count_a = g.count_b = g.unit_count = 0;
    g.main.output = g.table_b.get();
    g.main.output_count = &g.count_b;
    g.main.output_capacity = g.max_polygons;
}

// What the parallel pass collected is dropped: the list starts again.
bool fall_back_to_one_thread() {
    start_collecting();
    return false;
}

bool collect_in_parallel(ObjectList* list) {
    if (draw_threads() == 1) return false;
    // The visible objects, placed; the polygons they could give.
    int items = 0;
    std::int64_t polygons = 0;
    for (WorldObject* object = first_in_list(list); object != nullptr; object = next_in_list(object)) {
        std::int32_t depth4 = 0;
        if (object_visibility(*object, &depth4) != VISIBLE) continue;
        ObjectRep* rep = nullptr;
        if (!(object->flags & SORT_AS_UNIT)) {
            rep = place_object(*object, depth4);
            if (rep == nullptr) continue;
            polygons += rep->polygon_count;
        }
        if (items == g.max_polygons) return false;
        g.items[items++] = GeometryItem{object, rep, depth4};
    }
    // (A list of more than four times the table's polygons is as good as sure to be cut off.)
    if (polygons < g.band_drawing_minimum || polygons > 4 * std::int64_t{g.max_polygons}) return false;
    const int threads = threads_for(polygons);
    // A run's part of table_a: room for all its polygons, or where the list has
    // more than the table holds, its share of the table (a run that fills its
    // share is a list that may run out).
    const auto table_place = [&](std::int64_t polygons_before) {
        return static_cast<int>(polygons <= g.max_polygons ? polygons_before
                                                           : polygons_before * g.max_polygons / polygons);
    };

    // Runs of about an even share of the polygons, never across a unit object.
    // (Lists drawn in bands from fewer polygons than the default get short runs too.)
    const std::int64_t least = std::min<std::int64_t>(MIN_RUN_POLYGONS, g.band_drawing_minimum);
    const std::int64_t share = std::max<std::int64_t>(least, polygons / (RUNS_PER_THREAD * threads));
    int runs = 0;
    std::int64_t start = 0, in_run = 0;
    for (int i = 0; i <= items; ++i) {
        const bool unit = i < items && g.items[i].rep == nullptr;
        if (i < items && !unit) {
            if (in_run == 0) {
                if (runs == MAX_GEOMETRY_RUNS) return false;
                g.runs[runs].first = i;
                g.runs[runs].start = table_place(start);
            }
            in_run += g.items[i].rep->polygon_count;
            start += g.items[i].rep->polygon_count;
        }
        if (in_run > 0 && (i == items || unit || in_run >= share)) {
            GeometryRun& run = g.runs[runs++];
            run.end = unit || i == items ? i : i + 1;
            run.count = 0;
            run.c = Collector{};
            run.c.top = RUN_BYTE_ORIGIN;
            run.c.in_blocks = true;
            run.c.output = g.table_a.get() + run.start;
            run.c.output_count = &run.count;
            run.c.output_capacity = table_place(start) - run.start;
            in_run = 0;
        }
    }
    g_projected_next.store(0, std::memory_order_relaxed);
    g_record_next.store(0, std::memory_order_relaxed);
    run_draw_jobs(runs, collect_run, nullptr);

    // The join: first whether the one-thread pass would have run out.
    std::int64_t bottom = 0, top = g.main.top, entries = 0;
    for (int i = 0; i < items; ++i)
        if (g.items[i].rep == nullptr) ++entries;
    for (int k = 0; k < runs; ++k) {
        const Collector& c = g.runs[k].c;
        if (c.out_of_workspace) return fall_back_to_one_thread();
        bottom += c.bottom;
        top -= RUN_BYTE_ORIGIN - c.top;
        entries += g.runs[k].count;
    }
    const std::int64_t gap = top - bottom;
    const std::size_t projected_used = g_projected_next.load(std::memory_order_relaxed);
    const std::size_t record_used = g_record_next.load(std::memory_order_relaxed);
    if (entries > g.max_polygons || gap < WORKSPACE_RESERVE || projected_used > g.projected_capacity ||
        record_used > g.record_words ||
        g.projected_capacity - projected_used <
            static_cast<std::size_t>(gap / PROJECTED_VERTEX_BYTES) + POLYGON_PROJECTED_SLACK ||
        g.record_words - record_used < static_cast<std::size_t>(gap / 4) + RECORD_HEADER_WORDS + CLIP_MAX_VERTICES)
        return fall_back_to_one_thread();

    Collector& c = g.main;
    c.bottom = static_cast<std::int32_t>(bottom);
    c.top = static_cast<std::int32_t>(top);
    c.projected_used = projected_used;
    c.record_used = record_used;
    int k = 0;
    for (int i = 0; i < items;) {
        if (g.items[i].rep == nullptr) {
            g.table_b[g.count_b++] = SortEntry{g.items[i].depth4, UNIT_ENTRY | static_cast<std::uint32_t>(g.unit_count)};
            g.units[g.unit_count++] = g.items[i].object;
            ++i;
        } else if (k < runs && g.runs[k].first == i) {
            const GeometryRun& run = g.runs[k++];
            std::copy_n(g.table_a.get() + run.start, run.count, g.table_b.get() + g.count_b);
            g.count_b += run.count;
            i = run.end;
        } else {
            ++i;  // an object without polygons
        }
    }
    return true;
}

// ---- Sorting ---------------------------------------------------------------------------------------

// A long table is cut into parts that sort apart (same order as sorting it whole),
// and the drawing threads sort the parts.
struct SortPass {
    SortPart parts[MAX_SORT_PARTS];
    int count = 0;
};

void sort_one_part(int k, void* context) {
    const SortPass& pass = *static_cast<const SortPass*>(context);
    sort_part_alone(g.table_b.get(), pass.parts[k], g.sort_part_scratch[k]);
}

void sort_collected() {
    const int threads = threads_for(g.count_b);
    if (threads == 1 || g.count_b < PARALLEL_SORT_MINIMUM) {
        sort_by_depth(g.table_b.get(), 0, g.count_b - 1, g.sort_scratch);
        return;
    }
    SortPass pass;
    pass.count = split_for_sorting(g.table_b.get(), 0, g.count_b - 1, SORT_PARTS_PER_THREAD * threads, pass.parts);
    for (int k = 0; k < pass.count; ++k) g.sort_part_scratch[k] = g.sort_scratch.share();
    run_draw_jobs(pass.count, sort_one_part, &pass);
}

// ---- Drawing ---------------------------------------------------------------------------------------

int highlight_outline_colour() { return highlight_colour < 0 ? 15 : highlight_colour; }

// Rows of the screen that one drawing thread owns.
struct RowBand {
    int first = 0, last = 0;
};

// One screen polygon (see draw_screen_polygon), on all rows or on one band of them.
void draw_shape(VideoDriver& d, int count, const ScreenPoint* points, std::uint16_t colour, const RowBand* band) {
    if (count < 1) return;
    const auto line = [&](const ScreenPoint& a, const ScreenPoint& b, int c) {
        if (band) d.draw_line_band(a.x, a.y, b.x, b.y, c, band->first, band->last);
        else d.draw_line(a.x, a.y, b.x, b.y, c);
    };
    if (count == 1) {
        if (band) {
            line(points[0], points[0], colour);
            return;
        }
        d.begin_drawing(0);
        d.draw_point(points[0].x, points[0].y, colour);
        d.end_drawing();
        return;
    }
    if (count == 2) {
        line(points[0], points[1], colour);
        return;
    }
    const int style = (colour >> 12) & 3;
    const int index = colour & 0x0FFF;
    const int pattern_a = style == 2 ? 255 : 170, pattern_b = style == 2 ? 0 : 255;
    if (style >= 2) {
        if (band) d.fill_polygon_pattern_band(count, points, index, pattern_a, pattern_b, band->first, band->last);
        else d.fill_polygon_pattern(count, points, index, pattern_a, pattern_b);
    } else {
        if (band) d.fill_polygon_band(count, points, index, band->first, band->last);
        else d.fill_polygon(count, points, index);
    }
    if (colour & POLY_HIGHLIGHTED) {
        const int outline = highlight_outline_colour();
        for (int i = 0; i < count; ++i) line(points[i], points[(i + 1) % count], outline);
    }
}

// A polygon of three or more corners, solid and not highlighted: what draw_shape
// draws of it is the driver's plain fill of the colour index and nothing else.
constexpr std::uint16_t NOT_PLAIN_FILL = POLY_HIGHLIGHTED | 0x2000;  // highlight, or pattern styles 2 and 3
[[gnu::always_inline]] inline bool plain_fill(const DrawRecord& record) {
    return record.vertex_count >= 3 && (record.colour & NOT_PLAIN_FILL) == 0;
}

// The sorted list drawn by several threads, each band of rows by one thread and
// in the list's order within it: every pixel gets the same writes in the same
// order as from one thread. Bands divide the driver's screen rows evenly (the
// first and the last reach out to the whole 16-bit range); the threads take them
// in turn until none is left.
//
// Before that, the threads sort the table out by bands, each a slice of it: for
// every band, the slice's entries whose rows reach into the band, in list order.
// A band then visits the slices in order and draws only its own entries. A slice
// has room for twice its entries; one whose polygons reach into more bands than
// that leaves the pass to the plain way: every band passes over the whole table,
// reading each record's rows (kept in the key, no longer needed after the sort).
struct BandPass {
    VideoDriver* driver = nullptr;
    int chunks = 1;  // slices of the sorted table
    int bands = 1;
    int top = 0, rows = 0;
    std::atomic<bool> overflow{false};
    const std::uint8_t* row_band = nullptr;  // the band of each row from top, when the screen has few enough
};

std::int32_t packed_rows(const DrawRecord& record) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(record.top)) << 16) |
                                     static_cast<std::uint16_t>(record.bottom));
}

int band_first_row(const BandPass& pass, int b) {
    return b == 0 ? -0x8000 : pass.top + pass.rows * b / pass.bands;
}

// The band that holds row y, worked out.
int band_holding_row(const BandPass& pass, int y) {
    if (y < pass.top) return 0;
    if (y >= pass.top + pass.rows) return pass.bands - 1;
    int b = static_cast<int>(std::int64_t{y - pass.top} * pass.bands / pass.rows);
    while (b + 1 < pass.bands && band_first_row(pass, b + 1) <= y) ++b;
    while (b > 0 && band_first_row(pass, b) > y) --b;
    return b;
}

// The band that holds row y, from the table where there is one.
int band_of_row(const BandPass& pass, int y) {
    if (pass.row_band == nullptr) return band_holding_row(pass, y);
    if (y < pass.top) return 0;
    if (y >= pass.top + pass.rows) return pass.bands - 1;
    return pass.row_band[y - pass.top];
}

int slice_start(const BandPass& pass, int chunk) {
    return static_cast<int>(std::int64_t{g.count_a} * chunk / pass.chunks);
}

void sort_out_by_bands(int chunk, void* context) {
    BandPass& pass = *static_cast<BandPass*>(context);
    const int first = slice_start(pass, chunk), end = slice_start(pass, chunk + 1);
    int* counts = g.band_count[chunk];
    int* starts = g.band_start[chunk];
    for (int b = 0; b < pass.bands; ++b) counts[b] = 0;
    for (int i = first; i < end; ++i) {
        if (i + SORT_OUT_AHEAD < end) __builtin_prefetch(record_at(g.table_a[i + SORT_OUT_AHEAD].ref));
        const DrawRecord& record = *record_at(g.table_a[i].ref);
        g.table_a[i].depth = packed_rows(record);
        const int b1 = band_of_row(pass, record.bottom);
        for (int b = band_of_row(pass, record.top); b <= b1; ++b) ++counts[b];
    }
    // The slice's room in the band lists: twice its entries, from twice its start.
    std::int64_t at = 2 * std::int64_t{first};
    for (int b = 0; b < pass.bands; ++b) {
        starts[b] = static_cast<int>(at);
        at += counts[b];
    }
    if (at > 2 * std::int64_t{end}) {
        pass.overflow = true;
        return;
    }
    int* fill = g.band_fill[chunk];
    for (int b = 0; b < pass.bands; ++b) fill[b] = starts[b];
    for (int i = first; i < end; ++i) {
        const std::uint32_t rows = static_cast<std::uint32_t>(g.table_a[i].depth);
        const int b1 = band_of_row(pass, static_cast<std::int16_t>(rows & 0xFFFF));
        for (int b = band_of_row(pass, static_cast<std::int16_t>(rows >> 16)); b <= b1; ++b)
            g.band_entries[fill[b]++] = i;
    }
}

void draw_band(int b, void* context) {
    const BandPass& pass = *static_cast<const BandPass*>(context);
    RowBand band;
    band.first = band_first_row(pass, b);
    band.last = b == pass.bands - 1 ? 0x7FFF : band_first_row(pass, b + 1) - 1;
    const SortEntry* table = g.table_a.get();
    VideoDriver& driver = *pass.driver;
    const int first = band.first, last = band.last;
    // Plain fills go to the driver's band fill straight away; everything else
    // is draw_shape's.
    const auto draw = [&](int i) {
        const DrawRecord& record = *record_at(table[i].ref);
        if (plain_fill(record)) [[likely]]
            driver.fill_polygon_band(record.vertex_count, record_points(record), record.colour & 0x0FFF, first, last);
        else
            draw_shape(driver, record.vertex_count, record_points(record), record.colour, &band);
    };
    if (!pass.overflow) {
        // The records were written by other threads: the ones a few entries
        // ahead are fetched while this one is drawn.
        for (int c = 0; c < pass.chunks; ++c) {
            const int* k = &g.band_entries[g.band_start[c][b]];
            const int* end = k + g.band_count[c][b];
            for (; end - k > 2 * BAND_AHEAD; ++k) {
                __builtin_prefetch(&table[k[2 * BAND_AHEAD]]);
                prefetch_record(table[k[BAND_AHEAD]].ref);
                draw(*k);
            }
            for (; end - k > BAND_AHEAD; ++k) {
                prefetch_record(table[k[BAND_AHEAD]].ref);
                draw(*k);
            }
            for (; k != end; ++k) draw(*k);
        }
        return;
    }
    const int count = g.count_a;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t rows = static_cast<std::uint32_t>(table[i].depth);
        const int top = static_cast<std::int16_t>(rows >> 16), bottom = static_cast<std::int16_t>(rows & 0xFFFF);
        if (bottom < band.first || top > band.last) continue;
        draw(i);
    }
}

// Inside test of the pick point against a screen outline: one edge crossing the
// point's row on each side.
bool pick_inside(const ScreenPoint* points, int count) {
    const int px = g.pick.x, py = g.pick.y;
    bool left = false, right = false;
    for (int i = 0; i < count; ++i) {
        const ScreenPoint& a = points[i];
        const ScreenPoint& b = points[(i + 1) % count];
        const int y_min = a.y < b.y ? a.y : b.y;
        const int y_max = a.y < b.y ? b.y : a.y;
        if (py < y_min || py > y_max) continue;
        if (a.x < px && b.x < px) {
            left = true;
        } else if (a.x >= px && b.x >= px) {
            right = true;
        } else {
            if (a.y == b.y) continue;
            const int cross = a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y);
            if (cross <= px) left = true;
            else right = true;
        }
        if (left && right) return true;
    }
    return false;
}

void draw_record(VideoDriver& driver, const DrawRecord& record) {
    const int count = record.vertex_count;
    draw_shape(driver, count, record_points(record), record.colour, nullptr);

    if (g.pick.enabled && count > 2 && pick_inside(record_points(record), count) &&
        record.depth <= g.pick.best_depth) {
        g.pick.best_depth = record.depth;
        g.pick.picked = record.polygon;
    }
}

// The sorted list drawn by the calling thread. Records are reached in depth
// order, scattered over the workspace: the ones a few entries ahead are fetched
// while this one is drawn. Without picking, the plain fills go to the driver
// straight away; everything else is draw_record's.
void draw_list(VideoDriver& driver, const SortEntry* table, int count) {
    if (g.pick.enabled) {
        for (int i = 0; i < count; ++i) {
            if (i + PREFETCH_AHEAD < count) prefetch_record(table[i + PREFETCH_AHEAD].ref);
            draw_record(driver, *record_at(table[i].ref));
        }
        return;
    }
    const auto draw = [&](const DrawRecord& record) {
        if (plain_fill(record)) [[likely]]
            driver.fill_polygon(record.vertex_count, record_points(record), record.colour & 0x0FFF);
        else
            draw_shape(driver, record.vertex_count, record_points(record), record.colour, nullptr);
    };
    int i = 0;
    for (; i + PREFETCH_AHEAD < count; ++i) {
        prefetch_record(table[i + PREFETCH_AHEAD].ref);
        draw(*record_at(table[i].ref));
    }
    for (; i < count; ++i) draw(*record_at(table[i].ref));
}

bool allocation_fails() {
    if (g_fail_countdown <= 0) return false;
    return --g_fail_countdown == 0;
}

template <class T>
std::unique_ptr<T[]> allocate_block(std::size_t count) {
    if (allocation_fails()) return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

[[noreturn]] void abnormal_termination() {
    std::fflush(stdout);
    std::fputs("Abnormal program termination\n", stderr);
    std::fflush(stderr);
    std::_Exit(3);
}

void release_blocks() {
    g.projected.reset();
    g.records.reset();
    g.units.reset();
    g.items.reset();
    g.band_entries.reset();
    g.table_a.reset();
    g.table_b.reset();
    g.sort_scratch.release();
    for (DepthSortScratch& part : g.sort_part_scratch) part = DepthSortScratch{};
    g.projected_capacity = g.record_words = 0;
    g.ready = false;
}

}  // namespace

// ---- Interface -------------------------------------------------------------------------------------

void init_renderer(int workspace_kb, int max_polygons) {
    if (workspace_kb >= 64 || workspace_kb < 0 || max_polygons < 1) abnormal_termination();
    free_renderer();

    init_sqrt_table();
    init_trig_tables();
    init_slope_tables();

    // More polygons than the default get proportionally more workspace.
    const std::int64_t bytes = workspace_bytes_for(workspace_kb, max_polygons);
    g.workspace_bytes = static_cast<std::int32_t>(bytes > 0x7FFFFFFF ? 0x7FFFFFFF : bytes);
    g.workspace_kb = workspace_kb;
    g.max_polygons = max_polygons;

    const std::size_t ws = static_cast<std::size_t>(g.workspace_bytes);
    g.projected_capacity = ws / PROJECTED_VERTEX_BYTES + POLYGON_PROJECTED_SLACK;
    // A record of n points costs 12 + 4 n bytes and takes 3 + (n + 1) / 2 words: at
    // most a word for every 4 bytes, and room for the one that completes after the limit.
    g.record_words = ws / 4 + RECORD_HEADER_WORDS + CLIP_MAX_VERTICES;

    bool ok = true;
    // Block 1: the workspace (its three pools); blocks 2 and 3: the sort tables.
    if (allocation_fails()) {
        ok = false;
    } else {
        g.projected.reset(new (std::nothrow) ProjectedVertex[g.projected_capacity]());
        g.records.reset(new (std::nothrow) std::uint64_t[g.record_words]());
        ok = g.projected && g.records;
    }
    if (ok) ok = (g.table_a = allocate_block<SortEntry>(static_cast<std::size_t>(max_polygons))) != nullptr;
    if (ok) ok = (g.table_b = allocate_block<SortEntry>(static_cast<std::size_t>(max_polygons))) != nullptr;
    if (ok) g.units.reset(new (std::nothrow) WorldObject*[static_cast<std::size_t>(max_polygons)]());
    if (ok) ok = g.units != nullptr;
    if (ok) g.items.reset(new (std::nothrow) GeometryItem[static_cast<std::size_t>(max_polygons)]());
    if (ok) ok = g.items != nullptr;
    if (ok) g.band_entries.reset(new (std::nothrow) int[2 * static_cast<std::size_t>(max_polygons)]);
    if (ok) ok = g.band_entries != nullptr;
    if (ok) ok = !allocation_fails() && g.sort_scratch.reserve(max_polygons);
    if (!ok) {
        release_blocks();
        std::fputs("\nCannot allocate memory for renderer!\n", stdout);
        abnormal_termination();
    }
    g.ready = true;
    g.stats = RenderStats{};
    g.stats.workspace_bytes = g.workspace_bytes;

    set_render_list_hook(render_object_list);
    set_pick_hooks(set_pick_point, clear_pick, picked_polygon);
}

void grow_renderer(int max_polygons) {
    if (!g.ready || max_polygons <= g.max_polygons) return;
    const RenderStats stats = g.stats;
    const CutOffState cut_off = g.cut_off;
    init_renderer(g.workspace_kb, max_polygons);
    const std::int32_t workspace = g.stats.workspace_bytes;
    g.stats = stats;
    g.stats.workspace_bytes = workspace;
    g.cut_off = cut_off;
}

int renderer_max_polygons() { return g.ready ? g.max_polygons : 0; }

int max_polygons_for(const PolygonNeeds& needs, int workspace_kb) {
    constexpr std::int64_t LIMIT = RENDER_MAX_POLYGONS_LIMIT;
    std::int64_t n = needs.polygons > RENDER_DEFAULT_MAX_POLYGONS ? needs.polygons : RENDER_DEFAULT_MAX_POLYGONS;
    // The workspace of n polygons must hold the bytes with the margins at both ends.
    const std::int64_t bytes = needs.bytes + WORKSPACE_TOP_MARGIN + WORKSPACE_RESERVE;
    if (workspace_kb <= 0) return static_cast<int>(LIMIT);
    const std::int64_t per_default = std::int64_t{workspace_kb} * 1024;
    const std::int64_t by_bytes = (bytes * RENDER_DEFAULT_MAX_POLYGONS + per_default - 1) / per_default;
    if (by_bytes > n) n = by_bytes;
    return static_cast<int>(n > LIMIT ? LIMIT : n);
}

PolygonNeeds object_polygon_needs(const WorldObject& object) {
    PolygonNeeds largest;
    for (const ObjectRep* rep = object.reps; rep != nullptr; rep = rep->next) {
        PolygonNeeds needs;
        needs.polygons = rep->polygon_count;
        needs.bytes = PROJECTED_VERTEX_BYTES * std::int64_t{rep->vertex_count};
        for (int i = 0; i < rep->polygon_count; ++i) {
            const int points = rep->polygons[i].point_count;
            needs.bytes += DRAW_RECORD_BYTES + VERTEX_POINTER_BYTES * std::int64_t{points};
        }
        // Room for the vertices that clipping adds to the polygons on the window's edges.
        needs.bytes += needs.bytes / 4;
        if (needs.polygons > largest.polygons ||
            (needs.polygons == largest.polygons && needs.bytes > largest.bytes))
            largest = needs;
    }
    return largest;
}

void begin_render_frame() {
    ++g.cut_off.frame;
    g.cut_off.frame_dropped = 0;
}

const CutOffReport& cut_off_report() { return g.cut_off.report; }

void free_renderer() {
    if (!g.ready) return;
    release_blocks();
    set_render_list_hook(nullptr);
    set_pick_hooks(nullptr, nullptr, nullptr);
}

void set_render_view(const View& view) {
    RenderViewState& s = g.view;
    s.eye[0] = view.eye_x;
    s.eye[1] = view.eye_y;
    s.eye[2] = view.eye_z;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) s.row[r][c] = view.rotation[r][c];
    // A mirrored picture negates the multiplier, and so the projected coordinate.
    const std::int64_t x_mul = (view.mirror & MIRROR_X) ? -std::int64_t{view.x_mul} : view.x_mul;
    const std::int64_t y_mul = (view.mirror & MIRROR_Y) ? -std::int64_t{view.y_mul} : view.y_mul;
    for (int c = 0; c < 3; ++c) {
        s.scaled_row0[c] = static_cast<std::int32_t>((view.rotation[0][c] * x_mul + 0x8000) >> 16);
        s.scaled_row1[c] = static_cast<std::int32_t>((view.rotation[1][c] * y_mul + 0x8000) >> 16);
    }
    // A hither below 1 would put projected points at or behind the eye.
    s.hither = view.hither < 1 ? 1 : view.hither;
    s.yon = view.yon;
    s.hither4 = clamp32(std::int64_t{s.hither} * 4);
    s.yon4 = clamp32(std::int64_t{s.yon} * 4);
    s.left4 = clamp32(std::int64_t{view.left} * 4);
    // The window's right and bottom columns are inside it (inclusive edges),
    // and the driver leaves out a polygon's right and bottom edges (top-left
    // rule): polygons are clipped one pixel further, at right + 1 and bottom + 1,
    // so that they paint the last column and row, and windows side by side
    // still meet without a gap or a doubled pixel.
    s.right4 = clamp32((std::int64_t{view.right} + 1) * 4);
    s.top4 = clamp32(std::int64_t{view.top} * 4);
    s.bottom4 = clamp32((std::int64_t{view.bottom} + 1) * 4);
    s.centre_x4 = clamp32(std::int64_t{view.centre_x} * 4);
    s.centre_y4 = clamp32(std::int64_t{view.centre_y} * 4);
    s.x_shift = view.x_shift;
    s.y_shift = view.y_shift;
    if (s.x_shift < 0 || s.x_shift > 31) s.x_shift = 2;
    if (s.y_shift < 0 || s.y_shift > 31) s.y_shift = 2;
    s.x_scale = view.x_scale;
    s.left_plane = view.left_plane;
    s.right_plane = view.right_plane;
    s.bottom_plane = view.bottom_plane;
    s.top_plane = view.top_plane;
    s.mirror = view.mirror;
    s.reverse_outlines = ((view.mirror & MIRROR_X) != 0) != ((view.mirror & MIRROR_Y) != 0);
    set_light_source(view);
    const LightSource& light = light_source();
    const LightingInputs lighting{light.x, light.y, light.z, light.spotlight, light.ambient, shell().max_colour};
    if (!(lighting == g.lighting)) {
        g.lighting = lighting;
        next_lighting_key();
    }
}

Visibility object_visibility(const WorldObject& object, std::int32_t* depth4_out) {
    if (object.flags & OBJ_INVISIBLE) return CULL_INVISIBLE;
    const RenderViewState& s = g.view;
    const std::int32_t c[3] = {wrap_sub(object.world_centre[0], s.eye[0]),
                               wrap_sub(object.world_centre[1], s.eye[1]),
                               wrap_sub(object.world_centre[2], s.eye[2])};
    const std::int64_t r = object.radius;
    const std::int32_t depth4 = static_cast<std::int32_t>(dot3(c, s.row[2]) >> 27);
    if (depth4_out != nullptr) *depth4_out = depth4;
    const std::int64_t d = depth4 >> 2;
    if (d + r < s.hither) return CULL_NEARER_THAN_HITHER;
    if (d - r > s.yon) return CULL_BEYOND_YON;

    const std::int64_t x = static_cast<std::int32_t>(dot3(c, s.row[0]) >> 29);
    const std::int64_t y = static_cast<std::int32_t>(dot3(c, s.row[1]) >> 29);
    // Wholly outside a side plane: -cos x depth - r > +-(sin x offset).
    const auto beyond = [&](const ViewPlane& p, std::int64_t across, bool negate) {
        const std::int64_t lhs = fract_scale(d, -p.cosine) - r;
        const std::int64_t rhs = fract_scale(across, p.sine);
        return lhs > (negate ? -rhs : rhs);
    };
    if (beyond(s.left_plane, x, false)) return CULL_LEFT;
    if (beyond(s.right_plane, x, true)) return CULL_RIGHT;
    if (beyond(s.bottom_plane, y, false)) return CULL_BELOW;
    if (beyond(s.top_plane, y, true)) return CULL_ABOVE;
    return VISIBLE;
}

void render_object_list(ObjectList* list) {
    if (!g.ready) return;
    reset_workspace();
    g.stats.polygons = 0;
    g.stats.out_of_workspace = false;
    if (list == nullptr || first_in_list(list) == nullptr) return;

    start_collecting();

    // Pass 1: cull, and collect polygons or whole objects sorted as units.
    if (!collect_in_parallel(list)) collect_list(list);
    if (g.count_b > 1) sort_collected();

    // Pass 2: expand the unit objects in their places. When pass 1 already ran
    // out, the unit objects get no room, but the polygons it collected are kept.
    const bool full_after_pass1 = g.main.out_of_workspace;
    bool cut = full_after_pass1;
    if (g.unit_count == 0) {
        // Nothing to expand: the sorted table is the list (it never holds more
        // than the table's polygons).
        std::swap(g.table_a, g.table_b);
        std::swap(g.count_a, g.count_b);
    }
    g.main.output = g.table_a.get();
    g.main.output_count = &g.count_a;
    for (int i = 0; i < g.count_b; ++i) {  // empty when there are no unit objects (swapped above)
        const SortEntry entry = g.table_b[i];
        if (entry.ref & UNIT_ENTRY) {
            if (full_after_pass1) continue;
            WorldObject& object = *g.units[entry.ref & ~UNIT_ENTRY];
            g.main.sort_flags = object.flags;
            const int first = g.count_a;
            process_object(g.main, object, entry.depth);
            if (g.count_a - first > 1) sort_by_depth(g.table_a.get(), first, g.count_a - 1, g.sort_scratch);
            if (g.main.out_of_workspace) {
                cut = true;
                break;
            }
        } else {
            g.table_a[g.count_a++] = entry;
        }
        if (g.count_a >= g.max_polygons) {
            cut = cut || i + 1 < g.count_b;
            break;
        }
    }
    g.stats.dropped = 0;
    g.stats.needed_max_polygons = 0;
    if (cut) account_cut_off(list);

    VideoDriver* driver = video_driver();
    g.stats.polygons = g.count_a;
    g.stats.polygons_total += static_cast<std::uint64_t>(g.count_a);
    g.stats.out_of_workspace = g.main.out_of_workspace;
    // Neither end ever gives room back, so the smallest gap is the last.
    g.stats.workspace_low_water = g.main.top - g.main.bottom;
    if (driver == nullptr) return;
    driver->begin_drawing(0);
    const int threads = threads_for(g.count_a);
    if (threads > 1 && !g.pick.enabled && driver->draws_in_bands()) {
        const VideoDriverInfo* info = driver->get_driver_info();
        BandPass pass;
        pass.driver = driver;
        pass.chunks = threads;
        pass.top = info->top;
        pass.rows = info->bottom - info->top + 1;
        pass.bands = std::max(1, std::min(pass.rows, BANDS_PER_THREAD * threads));
        if (pass.rows <= MAX_ROW_TABLE_ROWS) {
            // Made again only when the screen or the number of bands changes.
            if (g.row_band_top != pass.top || g.row_band_rows != pass.rows || g.row_band_bands != pass.bands) {
                for (int y = 0; y < pass.rows; ++y)
                    g.row_band[y] = static_cast<std::uint8_t>(band_holding_row(pass, pass.top + y));
                g.row_band_top = pass.top;
                g.row_band_rows = pass.rows;
                g.row_band_bands = pass.bands;
            }
            pass.row_band = g.row_band;
        }
        run_draw_jobs(pass.chunks, sort_out_by_bands, &pass);
        run_draw_jobs(pass.bands, draw_band, &pass);
    } else {
        draw_list(*driver, g.table_a.get(), g.count_a);
    }
    driver->end_drawing();
}

void set_pick_point(std::int16_t x, std::int16_t y) {
    g.pick.enabled = true;
    g.pick.x = x;
    g.pick.y = y;
    g.pick.best_depth = 0x7FFFFFFF;
    g.pick.picked = nullptr;
}

void clear_pick() { g.pick.enabled = false; }

Polygon* picked_polygon() { return g.pick.picked; }

void draw_screen_polygon(int count, const ScreenPoint* points, std::uint16_t colour) {
    if (VideoDriver* driver = video_driver()) draw_shape(*driver, count, points, colour, nullptr);
}

const RenderStats& last_render_stats() { return g.stats; }

void set_band_drawing_minimum(int polygons) { g.band_drawing_minimum = polygons < 1 ? 1 : polygons; }

void set_triangles_by_general_path(bool general) { g.triangles_by_general_path = general; }

void fail_renderer_allocation_after(int n) { g_fail_countdown = n; }

void reset_pipeline() {
    free_renderer();
    const std::uint32_t key = g.lighting_key;
    g = Renderer{};
    g.lighting_key = key;
    next_lighting_key();
    g_fail_countdown = 0;
}

}  // namespace kelvara
