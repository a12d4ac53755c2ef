// Polygon pipeline: turns one object list, seen through one View, into filled
// polygons on the current draw page, back to front (painter's algorithm; there
// is no depth buffer). Lists are drawn one at a time and sorted only within
// themselves; the split tree supplies the order between lists.
//
// Stages of render_object_list, each with its units:
//   object cull      world bounding sphere against the viewing pyramid (visibility codes)
//   representation   by apparent size ((radius x x_scale) >> 8) / depth4 >> 6
//   lazy placement   a stale representation is re-transformed through its segment
//   back faces       (first vertex - eye) . world normal >= 0 is skipped (3+ points only)
//   depths           depth4 = 4 x camera z, once per vertex per object draw
//   near clip        in 3-D at hither4, at most NEAR_CLIP_MAX_VERTICES per polygon
//   projection       quarter pixels: sx = (x << x_shift) / z + 4 centre_x, low 2 bits clear
//   window clip      four Sutherland-Hodgman stages: top, right, bottom, left
//   depth keys       largest z, or average (SORT_AVERAGE); | 0x40000000 (SORT_BACKGROUND)
//   sort             quicksort, descending key: the farthest polygon is drawn first
//   drawing          through video_driver(); highlighted polygons get an outline
// All per-frame work is integer arithmetic with 64-bit intermediates; nothing is
// allocated per frame: projected vertices and draw records come from the
// workspace made by init_renderer, reset at the start of every list.
//
// Limits: by default a 40 KB workspace and 800 polygons per list. Larger worlds
// pass a larger polygon count to init_renderer (the start-up's --max-polygons N):
// the workspace then grows in the same proportion, kb x 1024 x N / 800 bytes, so
// the room per polygon stays that of the defaults. A list that runs out of
// workspace or polygon entries, or a polygon whose near-clipped outline would
// exceed 20 vertices, stops its collection there (the oversize polygon itself is
// dropped); everything collected so far is still sorted and drawn.
//
// The pipeline reads the world model and the View and draws only through the
// driver table; it installs itself as the split tree's list-drawing hook and as
// the world model's pick hooks. It must not change objects beyond their current
// representation, world positions of stale representations, the vertices'
// working fields and the representations' drawing numbers (draw_stamp).
#pragma once

#include <cstdint>

#include "devices/video_driver.h"
#include "render/view.h"
#include "world/object.h"
#include "world/object_list.h"

namespace kelvara {

// Sort-type bits of an object's flags that the pipeline reads.
constexpr std::uint16_t SORT_BACKGROUND = 0x0001;  // drawn behind every ordinary polygon
constexpr std::uint16_t SORT_AVERAGE = 0x0002;     // key = average vertex depth, not the largest
constexpr std::uint16_t SORT_AS_UNIT = 0x0100;     // sorted as one unit by its centre's depth
constexpr std::int32_t BACKGROUND_DEPTH_BIT = 0x40000000;

constexpr int RENDER_DEFAULT_WORKSPACE_KB = 40;
constexpr int RENDER_DEFAULT_MAX_POLYGONS = 800;
constexpr int NEAR_CLIP_MAX_VERTICES = 20;
constexpr int RENDER_MAX_POLYGONS_LIMIT = 10000000;  // the largest --max-polygons

// Results of the bounding-sphere visibility test; only VISIBLE is drawn.
enum Visibility : int {
    VISIBLE = 0,
    CULL_NEARER_THAN_HITHER = 1,
    CULL_BEYOND_YON = 2,
    CULL_LEFT = 3,
    CULL_RIGHT = 4,
    CULL_BELOW = 5,
    CULL_ABOVE = 6,
    CULL_INVISIBLE = 7,
};

// A vertex transformed and projected for the list being drawn (the workspace's
// top end). Window-clip intersections have only z, sx, sy.
struct ProjectedVertex {
    std::int32_t x = 0, y = 0;    // camera x, y times the View's x_mul, y_mul (>> 14 scale)
    std::int32_t z = 0;           // depth4
    std::int32_t sx = 0, sy = 0;  // screen position, quarter pixels
    std::uint8_t outcode = 0;     // 1 left of the window, 2 right, 4 above, 8 below
    std::uint8_t done = 0;        // 1 once sx, sy and outcode are valid
};

// One visible polygon of the list (the workspace's bottom end), followed in
// memory by its screen outline (record_points): vertex_count corners in whole
// pixels ((s + 2) >> 2 of the quarter-pixel positions), already in drawing order
// (reversed when exactly one of MIRROR_X and MIRROR_Y is set). top and bottom
// are the rows they span.
struct DrawRecord {
    std::int16_t vertex_count = 0;
    std::uint16_t colour = 0;            // screen colour word
    std::int16_t top = 0, bottom = 0;    // smallest and largest y of the points
    std::int32_t depth = 0;              // depth key
    Polygon* polygon = nullptr;          // the source polygon
};
inline ScreenPoint* record_points(DrawRecord& record) { return reinterpret_cast<ScreenPoint*>(&record + 1); }
inline const ScreenPoint* record_points(const DrawRecord& record) {
    return reinterpret_cast<const ScreenPoint*>(&record + 1);
}

// Allocates the workspace and both sort tables, builds the math tables and
// installs the pipeline as the split tree's list-drawing hook and the world
// model's pick hooks. workspace_kb must be below 64 and max_polygons at least 1.
// A bad size aborts ("Abnormal program termination", status 3); an allocation
// failure releases what was allocated, prints "\nCannot allocate memory for
// renderer!\n" to standard output and aborts the same way. Calling it again
// replaces the earlier set-up.
void init_renderer(int workspace_kb, int max_polygons);
// Releases the workspace and tables and takes the hooks out again.
void free_renderer();

// What a list, or a world, needs of the renderer: polygons to sort and draw, and
// workspace bytes for their records and projected vertices.
struct PolygonNeeds {
    std::int64_t polygons = 0;
    std::int64_t bytes = 0;
};
// The polygon count (at least the default 800, at most RENDER_MAX_POLYGONS_LIMIT)
// whose sort tables and workspace hold those needs.
int max_polygons_for(const PolygonNeeds& needs, int workspace_kb);
// The needs of an object's largest representation drawn whole, with room for
// the vertices that window clipping adds.
PolygonNeeds object_polygon_needs(const WorldObject& object);
// Makes room for max_polygons per list when that is more than now, keeping the
// statistics and the cut-off report; never shrinks. Between frames only.
void grow_renderer(int max_polygons);
int renderer_max_polygons();  // 0 before init_renderer

// Lists that run out of room drop polygons (see Limits above). The first frame
// that drops any is logged; the report gathers the run's worst frame.
struct CutOffReport {
    int worst_frame_dropped = 0;  // most polygons one frame could not draw
    int needed_max_polygons = 0;  // the polygon count that would have drawn every list whole
};
// Marks the start of a frame: what the lists drop from here on counts for it.
void begin_render_frame();
const CutOffReport& cut_off_report();

// Loads the renderer's view state from a View whose projection and matrix are up
// to date, and gives its light to the colour module. hither is taken as at least 1.
void set_render_view(const View& view);

// Renders one list into the current draw page. An empty or null list makes no
// driver call at all.
void render_object_list(ObjectList* list);

// The bounding-sphere test against the loaded view; depth4 gets the centre's
// depth in quarter units (written whenever the object is not OBJ_INVISIBLE).
Visibility object_visibility(const WorldObject& object, std::int32_t* depth4);

// Picking spans a redraw: set_pick_point, draw, picked_polygon, clear_pick. The
// nearest polygon (smallest key; the later-drawn one on equal keys) wins.
void set_pick_point(std::int16_t x, std::int16_t y);
void clear_pick();
Polygon* picked_polygon();

// Draws one screen polygon: 1 point with draw_point (bracketed by begin/end
// drawing), 2 with draw_line, more as a fill chosen by the surface type of the
// colour word (metal (255, 0) and glass (170, 255) patterned), and, when bit 15
// is set, an outline in the highlight colour over the fill.
void draw_screen_polygon(int count, const ScreenPoint* points, std::uint16_t colour);

// What the last render_object_list collected (tests and statistics), and a
// running total over all lists.
struct RenderStats {
    int polygons = 0;               // draw records drawn
    // Draw records drawn by every list since init_renderer; a frame's count is
    // the difference of two readings taken around it.
    std::uint64_t polygons_total = 0;
    bool out_of_workspace = false;  // collection stopped early
    int dropped = 0;                // polygons the list could not draw (counted again after a cut)
    int needed_max_polygons = 0;    // when dropped: the polygon count that draws the list whole
    std::int32_t workspace_bytes = 0;
    std::int32_t workspace_low_water = 0;  // smallest gap between the two ends, bytes
};
const RenderStats& last_render_stats();

// Lists of fewer polygons than this (2,048 unless set) are drawn by the calling
// thread alone, however many drawing threads there are; a test sets 1 to see the
// threads draw small scenes.
void set_band_drawing_minimum(int polygons);

// Triangles have a shorter path of their own through collection; when this is
// set they take the path of every other polygon, which gives the same records
// (a test compares the two). Off unless set; reset_pipeline clears it.
void set_triangles_by_general_path(bool general);

// A test can make the n-th next block allocation of init_renderer fail (1: the next).
void fail_renderer_allocation_after(int n);

// Frees the renderer, clears picking and the view state (tests).
void reset_pipeline();

}  // namespace kelvara
