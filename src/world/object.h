// Polygon objects of the world: a WorldObject with one or more representations
// (levels of detail), each owning its vertex and polygon arrays, a bounding sphere,
// a flags word and the intrusive links of the object list that holds it.
//
// Vertices carry both object-space and world positions, so the renderer reads
// world coordinates directly and a fixed object costs no transform per frame.
// A moved object is re-transformed lazily: its segment advances the object's
// update_stamp, and a representation is transformed again only when it is drawn
// with a stamp that differs from the object's.
//
// This module builds, queries, edits, places and frees objects. It must not touch
// segment trees beyond an object's own back-reference, nor the split tree; the pick
// pass and the redraw it needs belong to the layers above and are reached only
// through the hooks declared at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "math/fixed.h"
#include "math/matrix.h"

namespace kelvara {

struct Segment;
struct ObjectList;
struct Polygon;
struct WorldObject;
struct ProjectedVertex;  // the renderer's per-frame record of a projected vertex

// The 16-bit polygon surface and colour word. Bit 15 marks a highlighted polygon;
// the colour model interprets bits 0..14.
using SurfaceColor = std::uint16_t;
constexpr SurfaceColor POLY_HIGHLIGHTED = 0x8000;

// Object flags word.
constexpr std::uint16_t OBJ_IS_OBJECT = 0x8000;      // always set in an object
constexpr std::uint16_t LIST_HEADER_KIND = 0x4000;   // the same word of a list header
constexpr std::uint16_t OBJ_HIGHLIGHTED = 0x2000;    // selected, drawn highlighted
constexpr std::uint16_t OBJ_INVISIBLE = 0x1000;      // skipped by drawing and point tests
constexpr std::uint16_t OBJ_NONSELECTABLE = 0x0800;  // skipped by point tests (cursor objects)
constexpr std::uint16_t OBJ_FLAG_FIELD = 0x7C00;     // bits 10..14, read and written as one field
constexpr std::uint16_t SORT_TYPE_MASK = 0x03FF;     // bits 0..9: depth-sort type

// What an object shares with an object-list header: a flags word and the two links.
// A walk backwards along prev stops at the record whose flags lack OBJ_IS_OBJECT
// (the header, with LIST_HEADER_KIND and a null prev). In an object, prev is the
// preceding object or the header; in a header, next is the first object.
struct ObjectLink {
    std::uint16_t flags = 0;
    ObjectLink* prev = nullptr;    // null in a header and in an object that is in no list
    WorldObject* next = nullptr;   // null at the end of the list
};

struct Vertex {
    Coord x = 0, y = 0, z = 0;     // object-space position
    Coord wx = 0, wy = 0, wz = 0;  // world position for the current placement
    // Working fields of the renderer, valid within one drawing of the object: the
    // drawing whose number (its representation's draw_stamp) is in stamp.
    std::int32_t depth = 0;                 // depth in front of the eye, quarter units
    std::uint32_t stamp = 0;                // draw_stamp of the drawing that set the fields
    ProjectedVertex* projected = nullptr;   // that drawing's projected record, or null
    std::uint8_t outcode = 0;               // 1 nearer than hither, 2 beyond yon
    // Set with the projection when the vertex is a corner at or beyond hither of a
    // triangle: screen_point is its screen position in whole pixels as a draw
    // record holds it (x in the low half), screen_code its window outcode.
    std::uint8_t screen_ready = 0;
    std::uint8_t screen_code = 0;
    std::uint32_t screen_point = 0;
};

// What every drawing reads comes first, in the polygon's first 32 bytes.
struct Polygon {
    Vertex** points = nullptr;      // corners in order, into the owning representation's vertices
    Fract29 world_normal[3] = {0, 0, 0};  // unit normal for the current placement
    std::int16_t point_count = 0;   // corners added so far, 0 <= point_count <= point_capacity
    SurfaceColor color = 0;
    // Working fields of the renderer: the screen colour it last worked out for the
    // polygon (lit_colour, from the colour word lit_from), good while lit_key is the
    // renderer's current lighting key. Building and placing the polygon clear lit_key.
    std::uint32_t lit_key = 0;
    SurfaceColor lit_from = 0;
    std::uint16_t lit_colour = 0;
    Fract29 normal[3] = {0, 0, 0};        // unit normal, object space
    std::int16_t point_capacity = 0;      // size of points, fixed when the polygon is added
    WorldObject* object = nullptr;        // the owning object
};

struct ObjectRep {
    std::int32_t size = 0;             // used when the on-screen size is at least this; 0: always
    std::int16_t vertex_count = 0;     // 0 <= vertex_count <= vertex_capacity
    std::int16_t polygon_count = 0;    // 0 <= polygon_count <= polygon_capacity
    Vertex* vertices = nullptr;        // owned, vertex_capacity entries
    Polygon* polygons = nullptr;       // owned, polygon_capacity entries
    ObjectRep* next = nullptr;         // next representation, threshold smaller or equal
    std::uint32_t update_stamp = 0;    // equals the object's when world positions are current
    // The renderer numbers each drawing of the representation (never 0 once drawn);
    // a vertex's working fields belong to the drawing whose number they carry.
    std::uint32_t draw_stamp = 0;
    std::int16_t vertex_capacity = 0;
    std::int16_t polygon_capacity = 0;
};

// One allocation per object. Owns its representations; refers to, but does not own,
// its segment and the list that holds it.
struct WorldObject : ObjectLink {
    Segment* segment = nullptr;        // places the object; null for a fixed object
    ObjectRep* reps = nullptr;         // head of the representations, largest threshold first
    ObjectRep* current_rep = nullptr;  // the one operations read and build, and drawn last
    Coord centre[3] = {0, 0, 0};       // bounding-sphere centre, object space
    Coord world_centre[3] = {0, 0, 0}; // bounding-sphere centre, world
    Coord radius = 0;
    std::uint32_t update_stamp = 0;    // advanced each time the world placement is recomputed
};

// ---- Building --------------------------------------------------------------------------
// Capacities and indices are 16-bit; a negative capacity is refused. A call that would go
// beyond a capacity, or names a vertex outside the current representation, is refused and
// reported (null or -1); nothing is ever written out of bounds.

// An object with one representation of threshold 0 and the given capacities, or null.
// Its flags are the shell's default_object_flags with OBJ_IS_OBJECT added.
WorldObject* new_object(std::int16_t vertex_capacity, std::int16_t polygon_capacity);

// A further representation inserted by threshold (before any of equal threshold) and made
// current; null on exhaustion, leaving the object unchanged.
ObjectRep* add_representation(WorldObject* object, std::int32_t size,
                              std::int16_t vertex_capacity, std::int16_t polygon_capacity);

// Appends a vertex to the current representation with both positions (x, y, z).
// Returns its index, or -1 when the representation is full or missing.
std::int16_t add_vertex(WorldObject* object, Coord x, Coord y, Coord z);

// Appends a polygon with no corners and room for corner_capacity of them to the current
// representation. Null when full, on exhaustion (polygon_count unchanged) or without object.
Polygon* add_polygon(WorldObject* object, SurfaceColor color, std::int16_t corner_capacity);

// Appends vertex number vertex_index of the current representation to the polygon, which must
// be a polygon of that representation. Returns the corner's index, or -1 when refused.
std::int16_t add_polygon_point(WorldObject* object, Polygon* polygon, std::int16_t vertex_index);

// Normals of every polygon of the current representation, then the bounding sphere.
// Called once after each representation has been read.
void finish_object(WorldObject* object);

// Normal from object-space corners: fewer than 3 corners keep (FRACT29_ONE, 0, 0); a triangle
// takes compute_normal of its corners; longer polygons use the longest edge and the best-
// conditioned third corner. Writes normal and world_normal.
void compute_polygon_normal(Polygon* polygon);

// Centre and radius from the head representation's world positions (equal to the object-space
// positions right after loading).
void compute_bounding_sphere(WorldObject* object);

// ---- Representations ---------------------------------------------------------------------

void select_representation(WorldObject* object, ObjectRep* rep);  // rep must be the object's
void select_first_representation(WorldObject* object);
// The successor of the current one; from the last one, or with none current, the head.
void select_next_representation(WorldObject* object);
// The first representation from the head whose threshold is at most size; none: unchanged.
void select_representation_for_size(WorldObject* object, std::int32_t size);
// Writes or reads the current threshold. Writing does not reorder the list.
void set_rep_size(WorldObject* object, std::int32_t size);
std::int32_t get_rep_size(const WorldObject* object);

// ---- Queries and edits (current representation) -----------------------------------------

// Either output may be null. Returns 1, or 0 writing nothing without a current representation.
int get_object_counts(const WorldObject* object, std::int16_t* vertex_count,
                      std::int16_t* polygon_count);
// World position of vertex number index; any output may be null. 0, or -1 when out of range.
int get_vertex_world(const WorldObject* object, std::int16_t index, Coord* x, Coord* y, Coord* z);
// Colour and corner count (either may be null) of polygon number index, and when indices is
// given the vertex index of each of the first min(corner count, max) corners.
// 0, or -1 when index is out of range (nothing written).
int get_polygon_info(const WorldObject* object, std::int16_t index, SurfaceColor* color,
                     std::int16_t* corner_count, std::int16_t* indices, std::int16_t max);
// Sets the colour of polygon number index when 0 <= index < polygon_count. Returns color when
// set, 0 otherwise.
SurfaceColor set_polygon_color(WorldObject* object, std::int16_t index, SurfaceColor color);
// Writes the world centre (any output may be null) and returns the radius.
Coord get_object_sphere(const WorldObject* object, Coord* x, Coord* y, Coord* z);
// The field of bits 10..14; setting keeps the other bits and forces OBJ_IS_OBJECT.
std::uint16_t get_object_flags(const WorldObject* object);
void set_object_flags(WorldObject* object, std::uint16_t flags);
// Bits 0..9; setting keeps the other bits and forces OBJ_IS_OBJECT.
std::uint16_t get_sort_type(const WorldObject* object);
void set_sort_type(WorldObject* object, std::uint16_t value);
// Sets (clears) bit 15 of every polygon colour of every representation and OBJ_HIGHLIGHTED.
void highlight_object(WorldObject* object);
void unhighlight_object(WorldObject* object);
Segment* get_object_segment(const WorldObject* object);
void set_object_segment(WorldObject* object, Segment* segment);

// ---- Placement -----------------------------------------------------------------------------

// world_centre = matrix_point(centre); update_stamp advances by one.
void transform_object_sphere(WorldObject* object, const Matrix& matrix);
// Every vertex's world position and every polygon's world normal from the object-space values.
void transform_representation(ObjectRep* rep, const Matrix& matrix);
// Places a fixed object for good: the sphere and every representation, each stamped current.
void place_object(WorldObject* object, const Matrix& matrix);

// ---- Point tests ---------------------------------------------------------------------------

// 0x7FFFFFFF outside the bounding sphere (a point on it is inside), else the Manhattan distance
// from the world centre.
std::int32_t object_point_distance(const WorldObject* object, Coord x, Coord y, Coord z);
// The list's object with the strictly smallest distance, among objects with a segment and
// neither OBJ_INVISIBLE nor OBJ_NONSELECTABLE; null when none contains the point.
WorldObject* find_object_at_point(const ObjectList* list, Coord x, Coord y, Coord z);

// ---- Picking ---------------------------------------------------------------------------------

// The owner of the polygon the renderer found under the pick point in the last drawing pass;
// its polygon index within the owner's current representation and 0 as vertex index go to the
// outputs that are not null. Null (outputs untouched) when nothing was picked or the polygon
// has no owner.
WorldObject* picked_object(std::int16_t* polygon_index, std::int16_t* vertex_index);
// Sets the pick point to (x, y), draws a frame, then acts as picked_object and ends picking.
WorldObject* pick_at(std::int16_t* polygon_index, std::int16_t* vertex_index,
                     std::int16_t x, std::int16_t y);

// ---- Deletion --------------------------------------------------------------------------------

// Frees every polygon's point array, the polygon array, the vertex array and the record.
void free_representation(ObjectRep* rep);
// Frees every representation and the object. Callers remove the object from its list and from
// its segment first; an object still linked is unlinked here, so no list or segment is left
// referring to freed memory.
void delete_object(WorldObject* object);

// ---- Hooks filled by the layers above -----------------------------------------------------
// The pick pass belongs to the polygon pipeline and the frame to the application shell, both
// above the world model. Until they install their functions, the defaults set no pick point,
// report nothing picked and draw nothing. Passing null restores a default.
using SetPickPointHook = void (*)(std::int16_t x, std::int16_t y);  // renderer: set_pick_point
using ClearPickHook = void (*)();                                   // renderer: clear_pick
using PickedPolygonHook = Polygon* (*)();                           // renderer: picked_polygon
using PickRedrawHook = void (*)();  // shell: redraw, the frame pick_at draws
void set_pick_hooks(SetPickPointHook set_pick_point, ClearPickHook clear_pick,
                    PickedPolygonHook picked_polygon);
void set_pick_redraw_hook(PickRedrawHook redraw);
// The installed hooks (used by the split-tree pick as well).
void call_set_pick_point(std::int16_t x, std::int16_t y);
void call_clear_pick();
void call_pick_redraw();

// ---- Allocation ------------------------------------------------------------------------------
// Every record and array of the world model is allocated through world_alloc, which returns
// null on exhaustion. A test can make the n-th next allocation fail to check that a failed
// operation leaves nothing half-built.
bool world_allocation_fails();          // consumes one step of the failure countdown
void fail_world_allocation_after(int n);  // n-th next allocation fails (1: the next); 0: none

template <class T>
T* world_alloc() {
    if (world_allocation_fails()) return nullptr;
    return new (std::nothrow) T();
}
template <class T>
T* world_alloc_array(std::size_t count) {
    if (world_allocation_fails()) return nullptr;
    return new (std::nothrow) T[count]();  // zero-filled; a count of 0 is allowed
}

// Counts every polygon added since the start (wrapping): a change tells that the
// world has grown.
std::uint32_t world_polygons_added();

// Restores this module's initial state: default hooks, no allocation failure pending.
void reset_objects();

}  // namespace kelvara
