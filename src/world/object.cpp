/*
 * Builds polygon objects up to fixed capacities, places them in the world, and answers queries,
 * point tests and picks on them. A caller makes an object, adds vertices, then polygons and their
 * corners, and finishes it; the order matters because corners are stored as addresses of existing
 * vertices, and normals and sphere are computed from them. The building calls work on the current
 * representation, so adding or selecting one redirects the calls that follow. Placement derives
 * world values from object-space values that it leaves unchanged. One global record holds the pick
 * hooks, the allocation failure countdown and the polygon counter.
 */
#include "world/object.h"

#include <cmath>
#include <cstdlib>
#include <functional>

#include "app/shell_state.h"
#include "world/object_list.h"
#include "world/segment.h"

namespace kelvara {

namespace {

// The four defaults stand in for hooks that are not installed, so the hook pointers are never null
// and are called without a check.
void no_pick_point(std::int16_t, std::int16_t) {}
void no_clear_pick() {}
Polygon* nothing_picked() { return nullptr; }
void no_redraw() {}

struct ObjectState {
    SetPickPointHook set_pick_point = no_pick_point;
    ClearPickHook clear_pick = no_clear_pick;
    PickedPolygonHook picked_polygon = nothing_picked;
    PickRedrawHook redraw = no_redraw;
    int allocation_failure_countdown = 0;  // 0: no failure pending
    std::uint32_t polygons_added = 0;      // every add_polygon that succeeded
};
ObjectState g_objects;

// True when p points at one of the first count elements of array.
template <class T>
bool points_into(const T* p, const T* array, std::int16_t count) {
    // std::less gives a total order even for pointers into different arrays, where the built-in
    // comparison promises no consistent result. The polygon tested may well belong to another
    // representation's array.
    std::less<const T*> before;
    return array != nullptr && !before(p, array) && before(p, array + count);
}

bool rep_of(const WorldObject* object, const ObjectRep* rep) {
    for (const ObjectRep* r = object->reps; r; r = r->next)
        if (r == rep) return true;
    return false;
}

}  // namespace

// ---- Allocation -------------------------------------------------------------------------

bool world_allocation_fails() {
    // Zero means idle, so a pending failure strikes once and then disarms itself. With a countdown
    // of 3, two calls lower it to 2 and 1 and succeed, the third reaches 0 and fails, and later
    // calls succeed again.
    if (g_objects.allocation_failure_countdown <= 0) return false;
    return --g_objects.allocation_failure_countdown == 0;
}

std::uint32_t world_polygons_added() { return g_objects.polygons_added; }

void fail_world_allocation_after(int n) { g_objects.allocation_failure_countdown = n < 0 ? 0 : n; }

// ---- Building -----------------------------------------------------------------------------

WorldObject* new_object(std::int16_t vertex_capacity, std::int16_t polygon_capacity) {
    WorldObject* object = world_alloc<WorldObject>();
    if (!object) return nullptr;
    object->flags = shell().default_object_flags | OBJ_IS_OBJECT;
    // No object is returned without a representation: a refusal, including one for a negative
    // capacity, frees the record just made. A full call takes four allocation steps (object,
    // representation, vertex array, polygon array), so a countdown of 3 fails at the vertex array.
    if (!add_representation(object, 0, vertex_capacity, polygon_capacity)) {
        delete object;
        return nullptr;
    }
    // centre, world_centre, radius, update_stamp and the links start cleared.
    return object;
}

ObjectRep* add_representation(WorldObject* object, std::int32_t size,
                              std::int16_t vertex_capacity, std::int16_t polygon_capacity) {
    if (!object || vertex_capacity < 0 || polygon_capacity < 0) return nullptr;
    // The object is not touched until all three allocations have succeeded; each failure frees
    // what was allocated before it.
    ObjectRep* rep = world_alloc<ObjectRep>();
    if (!rep) return nullptr;
    rep->size = size;
    rep->vertices = world_alloc_array<Vertex>(static_cast<std::size_t>(vertex_capacity));
    if (!rep->vertices) {
        delete rep;
        return nullptr;
    }
    rep->polygons = world_alloc_array<Polygon>(static_cast<std::size_t>(polygon_capacity));
    if (!rep->polygons) {
        delete[] rep->vertices;
        delete rep;
        return nullptr;
    }
    rep->vertex_capacity = vertex_capacity;
    rep->polygon_capacity = polygon_capacity;
    object->current_rep = rep;

    // Largest threshold first; a new one goes before any of equal threshold.
    ObjectRep* head = object->reps;
    // Keeps the list in descending threshold order, which the choice by size relies on. With
    // thresholds 200, 100, 0, a new 100 passes the head, stops at once because the next 100 is not
    // larger, and lands between 200 and the old 100.
    if (!head || size >= head->size) {
        rep->next = head;
        object->reps = rep;
    } else {
        ObjectRep* after = head;
        while (after->next && after->next->size > size) after = after->next;
        rep->next = after->next;
        after->next = rep;
    }
    return rep;
}

std::int16_t add_vertex(WorldObject* object, Coord x, Coord y, Coord z) {
    if (!object || !object->current_rep) return -1;
    ObjectRep* rep = object->current_rep;
    if (rep->vertex_count >= rep->vertex_capacity) return -1;
    Vertex& v = rep->vertices[rep->vertex_count];
    // The world position starts equal to the object position, so the bounding sphere, which reads
    // world positions, can be computed before any placement.
    v.x = v.wx = x;
    v.y = v.wy = y;
    v.z = v.wz = z;
    // The count before the increment is the new vertex's index, the number that add_polygon_point
    // expects.
    return rep->vertex_count++;
}

Polygon* add_polygon(WorldObject* object, SurfaceColor color, std::int16_t corner_capacity) {
    if (!object || !object->current_rep || corner_capacity < 0) return nullptr;
    ObjectRep* rep = object->current_rep;
    if (rep->polygon_count >= rep->polygon_capacity) return nullptr;
    // The corner array is allocated before polygon_count is raised, so a failure leaves no polygon
    // without its array.
    Vertex** points = world_alloc_array<Vertex*>(static_cast<std::size_t>(corner_capacity));
    if (!points) return nullptr;
    Polygon& p = rep->polygons[rep->polygon_count++];
    ++g_objects.polygons_added;
    p.color = color;
    p.points = points;
    p.point_count = 0;
    p.point_capacity = corner_capacity;
    // The back-reference is how a pick gets from the polygon under the pointer to its object.
    p.object = object;
    return &p;
}

std::int16_t add_polygon_point(WorldObject* object, Polygon* polygon, std::int16_t vertex_index) {
    if (!object || !object->current_rep || !polygon) return -1;
    ObjectRep* rep = object->current_rep;
    // A polygon of another representation is refused: its corners would otherwise point into a
    // vertex array with a different lifetime and numbering.
    if (!points_into<Polygon>(polygon, rep->polygons, rep->polygon_count)) return -1;
    if (vertex_index < 0 || vertex_index >= rep->vertex_count) return -1;
    if (polygon->point_count >= polygon->point_capacity) return -1;
    // The corner is an address, not an index. It stays valid because the vertex array has its full
    // capacity from the start and is never reallocated here.
    polygon->points[polygon->point_count] = &rep->vertices[vertex_index];
    polygon->lit_key = 0;
    return polygon->point_count++;
}

void compute_polygon_normal(Polygon* polygon) {
    if (!polygon) return;
    Fract29* n = polygon->normal;
    Fract29* wn = polygon->world_normal;
    polygon->lit_key = 0;
    // The fallback normal is written first, so each early return below leaves a defined value in
    // both normals.
    n[0] = wn[0] = FRACT29_ONE;
    n[1] = wn[1] = 0;
    n[2] = wn[2] = 0;
    const int count = polygon->point_count;
    // Fewer than three corners define no plane.
    if (count < 3) return;
    Vertex* const* p = polygon->points;
    if (count == 3) {
        // Whatever the exponent: a degenerate triangle keeps (-1, -1, -1).
        compute_normal(p[0]->x, p[0]->y, p[0]->z, p[1]->x, p[1]->y, p[1]->z,
                       p[2]->x, p[2]->y, p[2]->z, n[0], n[1], n[2]);
        for (int i = 0; i < 3; ++i) wn[i] = n[i];
        return;
    }

    // The longest edge, the closing edge included; the first of equal length wins.
    int a = 0;
    Coord longest = 0;
    for (int i = 0; i < count; ++i) {
        const Vertex* u = p[i];
        const Vertex* v = p[(i + 1) % count];
        Coord length = manhattan_distance(u->x, u->y, u->z, v->x, v->y, v->z);
        if (i == 0 || length > longest) {
            longest = length;
            a = i;
        }
    }
    // All corners lie at the same place, so no edge gives a direction and the fallback stays.
    if (longest == 0) return;
    const Vertex* A = p[a];
    const Vertex* B = p[(a + 1) % count];

    // The third corner giving the best-conditioned cross product, until a good one is found.
    int best = -1;
    // The value returned by compute_normal ranks the candidates, and the search ends once the best
    // exceeds 16. Values 5, 12, 20, 25 in corner order replace the normal three times; the 25 is
    // not tried. Since best starts at -1, a candidate returning a negative value is never taken.
    for (int i = 0; i < count && best <= 16; ++i) {
        const Vertex* C = p[i];
        // Compared by address, so another vertex at the same position as A or B is still tried and
        // has to lose on its exponent.
        if (C == A || C == B) continue;
        Fract29 cx, cy, cz;
        int exponent = compute_normal(A->x, A->y, A->z, B->x, B->y, B->z, C->x, C->y, C->z,
                                      cx, cy, cz);
        if (exponent > best) {
            n[0] = wn[0] = cx;
            n[1] = wn[1] = cy;
            n[2] = wn[2] = cz;
            best = exponent;
        }
    }
}

void compute_bounding_sphere(WorldObject* object) {
    if (!object || !object->reps) return;
    // Takes the head, not the current representation, so the sphere does not depend on which level
    // of detail is selected. The result also goes into the object-space centre, so this must run
    // while world and object positions are still equal; after a placement, the next transform
    // would be applied on top of world coordinates.
    const ObjectRep* rep = object->reps;
    if (rep->vertex_count <= 0) return;
    const Vertex* v = rep->vertices;

    // Single precision, as the sphere has always been computed.
    float lo[3] = {float(v[0].wx), float(v[0].wy), float(v[0].wz)};
    float hi[3] = {lo[0], lo[1], lo[2]};
    for (int i = 0; i < rep->vertex_count; ++i) {
        const float w[3] = {float(v[i].wx), float(v[i].wy), float(v[i].wz)};
        for (int k = 0; k < 3; ++k) {
            if (w[k] < lo[k]) lo[k] = w[k];
            if (w[k] > hi[k]) hi[k] = w[k];
        }
    }
    // The centre is the middle of the bounding box, not the mean of the vertices. Vertices (0, 0,
    // 0) and (6, 8, 0) give (3, 4, 0), and the radius found below is then 5.
    for (int k = 0; k < 3; ++k)
        object->centre[k] = object->world_centre[k] = trunc_to_int32(lo[k] + (hi[k] - lo[k]) / 2.0f);

    Coord radius = 0;
    for (int i = 0; i < rep->vertex_count; ++i) {
        // Distances are taken from the stored integer centre, not from the exact midpoint, so the
        // radius fits the centre that the point tests use.
        const float dx = float(v[i].wx) - float(object->centre[0]);
        const float dy = float(v[i].wy) - float(object->centre[1]);
        const float dz = float(v[i].wz) - float(object->centre[2]);
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (float(radius) < distance) radius = trunc_to_int32(distance);
    }
    object->radius = radius;
}

void finish_object(WorldObject* object) {
    if (!object || !object->current_rep) return;
    ObjectRep* rep = object->current_rep;
    // Only the current representation gets its normals here, so with several representations this
    // must be called after each one is built, before the next becomes current.
    for (int i = 0; i < rep->polygon_count; ++i) compute_polygon_normal(&rep->polygons[i]);
    compute_bounding_sphere(object);
}

// ---- Representations ---------------------------------------------------------------------

void select_representation(WorldObject* object, ObjectRep* rep) {
    // A representation of another object is ignored; accepting it would let edits to this object
    // change the other one's arrays.
    if (!object || !rep || !rep_of(object, rep)) return;
    object->current_rep = rep;
}

void select_first_representation(WorldObject* object) {
    if (object && object->reps) object->current_rep = object->reps;
}

void select_next_representation(WorldObject* object) {
    if (!object || !object->reps) return;
    ObjectRep* current = object->current_rep;
    object->current_rep = (current && current->next) ? current->next : object->reps;
}

void select_representation_for_size(WorldObject* object, std::int32_t size) {
    if (!object) return;
    // The first match in descending order is the most demanding threshold that is still met. With
    // 200, 50, 0, a size of 120 skips 200 and selects 50. A negative size matches none of them, so
    // the current one stays.
    for (ObjectRep* r = object->reps; r; r = r->next) {
        if (r->size <= size) {
            object->current_rep = r;
            return;
        }
    }
}

void set_rep_size(WorldObject* object, std::int32_t size) {
    if (object && object->current_rep) object->current_rep->size = size;
}

std::int32_t get_rep_size(const WorldObject* object) {
    return (object && object->current_rep) ? object->current_rep->size : 0;
}

// ---- Queries and edits ----------------------------------------------------------------------

int get_object_counts(const WorldObject* object, std::int16_t* vertex_count,
                      std::int16_t* polygon_count) {
    if (!object || !object->current_rep) return 0;
    if (vertex_count) *vertex_count = object->current_rep->vertex_count;
    if (polygon_count) *polygon_count = object->current_rep->polygon_count;
    return 1;
}

int get_vertex_world(const WorldObject* object, std::int16_t index, Coord* x, Coord* y, Coord* z) {
    // On refusal the outputs are left untouched, so the caller must check the result before using
    // them.
    if (!object || !object->current_rep) return -1;
    const ObjectRep* rep = object->current_rep;
    if (index < 0 || index >= rep->vertex_count) return -1;
    const Vertex& v = rep->vertices[index];
    if (x) *x = v.wx;
    if (y) *y = v.wy;
    if (z) *z = v.wz;
    return 0;
}

int get_polygon_info(const WorldObject* object, std::int16_t index, SurfaceColor* color,
                     std::int16_t* corner_count, std::int16_t* indices, std::int16_t max) {
    if (!object || !object->current_rep) return -1;
    const ObjectRep* rep = object->current_rep;
    if (index < 0 || index >= rep->polygon_count) return -1;
    const Polygon& p = rep->polygons[index];
    if (color) *color = p.color;
    // The full corner count is reported even when max is smaller, so a caller can tell that the
    // index list was cut short.
    if (corner_count) *corner_count = p.point_count;
    if (indices) {
        // A zero or negative max makes the loop write nothing. Subtracting the start of the vertex
        // array turns each stored corner address back into its index.
        const int n = p.point_count < max ? p.point_count : max;
        for (int i = 0; i < n; ++i)
            indices[i] = static_cast<std::int16_t>(p.points[i] - rep->vertices);
    }
    return 0;
}

SurfaceColor set_polygon_color(WorldObject* object, std::int16_t index, SurfaceColor color) {
    if (!object || !object->current_rep) return 0;
    ObjectRep* rep = object->current_rep;
    if (index < 0 || index >= rep->polygon_count) return 0;
    // The whole word is replaced, highlight bit included, so a caller recolouring a highlighted
    // polygon must pass POLY_HIGHLIGHTED to keep it. A return of 0 can mean a refusal or that
    // colour 0 was set.
    rep->polygons[index].color = color;
    return color;
}

Coord get_object_sphere(const WorldObject* object, Coord* x, Coord* y, Coord* z) {
    if (!object) return 0;
    if (x) *x = object->world_centre[0];
    if (y) *y = object->world_centre[1];
    if (z) *z = object->world_centre[2];
    return object->radius;
}

std::uint16_t get_object_flags(const WorldObject* object) {
    return object ? object->flags & OBJ_FLAG_FIELD : 0;
}

namespace {
// Replaces the bits of mask, keeps the others and forces OBJ_IS_OBJECT.
void replace_flag_bits(WorldObject* object, std::uint16_t mask, std::uint16_t value) {
    if (!object) return;
    // Bits of value outside the mask are dropped. With flags 0xA005, mask 0x7C00 and value 0x1000,
    // the kept part is 0x8005 and the result 0x9005.
    object->flags =
        static_cast<std::uint16_t>((object->flags & ~mask) | (value & mask) | OBJ_IS_OBJECT);
}
}  // namespace

void set_object_flags(WorldObject* object, std::uint16_t flags) {
    // The field includes OBJ_HIGHLIGHTED, so a caller changing another flag must pass that bit
    // along to keep the object selected. The highlight bits in the polygon colours are not touched
    // here.
    replace_flag_bits(object, OBJ_FLAG_FIELD, flags);
}

std::uint16_t get_sort_type(const WorldObject* object) {
    return object ? object->flags & SORT_TYPE_MASK : 0;
}

void set_sort_type(WorldObject* object, std::uint16_t value) {
    replace_flag_bits(object, SORT_TYPE_MASK, value);
}

namespace {
void mark_highlight(WorldObject* object, bool on) {
    if (!object) return;
    // Every representation is marked, so the highlight survives a change of level of detail.
    // Setting or clearing twice has the same effect as once.
    for (ObjectRep* r = object->reps; r; r = r->next)
        for (int i = 0; i < r->polygon_count; ++i) {
            SurfaceColor& c = r->polygons[i].color;
            c = static_cast<SurfaceColor>(on ? c | POLY_HIGHLIGHTED : c & ~POLY_HIGHLIGHTED);
        }
    object->flags = static_cast<std::uint16_t>(on ? object->flags | OBJ_HIGHLIGHTED
                                                  : object->flags & ~OBJ_HIGHLIGHTED);
}
}  // namespace

void highlight_object(WorldObject* object) { mark_highlight(object, true); }
void unhighlight_object(WorldObject* object) { mark_highlight(object, false); }

Segment* get_object_segment(const WorldObject* object) { return object ? object->segment : nullptr; }

void set_object_segment(WorldObject* object, Segment* segment) {
    if (object) object->segment = segment;
}

// ---- Placement -------------------------------------------------------------------------------

void transform_object_sphere(WorldObject* object, const Matrix& matrix) {
    if (!object) return;
    // Starts from the object-space centre each time, not from the last world centre, so rounding
    // does not build up over repeated moves.
    Coord* w = object->world_centre;
    w[0] = object->centre[0];
    w[1] = object->centre[1];
    w[2] = object->centre[2];
    matrix_point(matrix, w[0], w[1], w[2]);
    // From here on, representations carrying the old stamp count as out of date.
    ++object->update_stamp;
}

void transform_representation(ObjectRep* rep, const Matrix& matrix) {
    if (!rep) return;
    // Only positions and normals are updated; the representation's update_stamp is left to the
    // caller, as place_object shows.
    for (int i = 0; i < rep->vertex_count; ++i) {
        Vertex& v = rep->vertices[i];
        v.wx = v.x;
        v.wy = v.y;
        v.wz = v.z;
        matrix_point(matrix, v.wx, v.wy, v.wz);
    }
    for (int i = 0; i < rep->polygon_count; ++i) {
        Polygon& p = rep->polygons[i];
        // The cached screen colour was worked out for the old world normal, so it must not be
        // reused.
        p.lit_key = 0;
        for (int k = 0; k < 3; ++k) p.world_normal[k] = p.normal[k];
        // Normals are directions, so they are rotated without the translation that the vertices
        // receive.
        matrix_rotate(matrix, p.world_normal[0], p.world_normal[1], p.world_normal[2]);
    }
}

void place_object(WorldObject* object, const Matrix& matrix) {
    if (!object || !object->current_rep) return;
    // The sphere goes first because it advances the object's stamp, which each representation then
    // copies.
    transform_object_sphere(object, matrix);
    // Every representation: a fixed object has no segment to re-transform the others from.
    for (ObjectRep* r = object->reps; r; r = r->next) {
        transform_representation(r, matrix);
        r->update_stamp = object->update_stamp;
    }
}

// ---- Point tests -------------------------------------------------------------------------------

std::int32_t object_point_distance(const WorldObject* object, Coord x, Coord y, Coord z) {
    constexpr std::int32_t OUTSIDE = 0x7FFFFFFF;
    if (!object) return OUTSIDE;
    const std::int64_t r = object->radius;
    // Widened to 64 bits before subtracting, since the difference of two 32-bit coordinates can
    // need 33 bits.
    const std::int64_t d[3] = {std::llabs(std::int64_t{x} - object->world_centre[0]),
                               std::llabs(std::int64_t{y} - object->world_centre[1]),
                               std::llabs(std::int64_t{z} - object->world_centre[2])};
    for (std::int64_t a : d)
        if (a > r) return OUTSIDE;  // rejected on one axis, without squaring
    // Each difference is at most the radius here, so the squares sum without overflow.
    const std::uint64_t squares = std::uint64_t(d[0] * d[0]) + std::uint64_t(d[1] * d[1]) +
                                  std::uint64_t(d[2] * d[2]);
    if (squares > std::uint64_t(r * r)) return OUTSIDE;  // a point on the sphere is inside
    // Containment uses the true distance but the result is the Manhattan sum. With radius 10 and
    // offsets 6, 8, 0 the squares give 100, which is not above 100, so the point is inside and the
    // result is 14. The cap of OUTSIDE - 1 keeps a very large inside sum distinct from the outside
    // value.
    const std::int64_t sum = d[0] + d[1] + d[2];
    return sum < OUTSIDE ? static_cast<std::int32_t>(sum) : OUTSIDE - 1;
}

WorldObject* find_object_at_point(const ObjectList* list, Coord x, Coord y, Coord z) {
    WorldObject* best = nullptr;
    // This is also the value returned for a point outside, so the strict comparison below rejects
    // such objects without a separate test. On a tie the object earlier in the list is kept.
    std::int32_t best_distance = 0x7FFFFFFF;
    for (WorldObject* o = first_in_list(list); o; o = o->next) {
        if (!o->segment || (o->flags & (OBJ_INVISIBLE | OBJ_NONSELECTABLE))) continue;
        const std::int32_t d = object_point_distance(o, x, y, z);
        if (d < best_distance) {
            best_distance = d;
            best = o;
        }
    }
    return best;
}

// ---- Picking -------------------------------------------------------------------------------------

WorldObject* picked_object(std::int16_t* polygon_index, std::int16_t* vertex_index) {
    const Polygon* polygon = g_objects.picked_polygon();
    if (!polygon || !polygon->object) return nullptr;
    WorldObject* owner = polygon->object;
    // The renderer makes the representation it draws current, so the polygon is found there;
    // the other representations are searched should the current one have changed since.
    std::int16_t index = -1;
    if (owner->current_rep &&
        points_into(polygon, owner->current_rep->polygons, owner->current_rep->polygon_count)) {
        index = static_cast<std::int16_t>(polygon - owner->current_rep->polygons);
    } else {
        for (const ObjectRep* r = owner->reps; r && index < 0; r = r->next)
            if (points_into(polygon, r->polygons, r->polygon_count))
                index = static_cast<std::int16_t>(polygon - r->polygons);
    }
    // The index stays -1 when none of the owner's representations contains the polygon, yet the
    // owner is still returned, so callers must check the index separately.
    if (polygon_index) *polygon_index = index;
    if (vertex_index) *vertex_index = 0;
    return owner;
}

WorldObject* pick_at(std::int16_t* polygon_index, std::int16_t* vertex_index,
                     std::int16_t x, std::int16_t y) {
    // The order is fixed: the point must be set before the frame that searches for it, and the
    // result read before picking is cleared. Clearing happens even when nothing was hit, so later
    // frames do not go on picking.
    g_objects.set_pick_point(x, y);
    g_objects.redraw();
    WorldObject* object = picked_object(polygon_index, vertex_index);
    g_objects.clear_pick();
    return object;
}

// ---- Deletion --------------------------------------------------------------------------------------

void free_representation(ObjectRep* rep) {
    if (!rep) return;
    // The corner arrays go first, while the polygons that point to them still exist. Only
    // polygon_count entries own one; unused slots are still zero-filled.
    if (rep->polygons)
        for (int i = 0; i < rep->polygon_count; ++i) delete[] rep->polygons[i].points;
    delete[] rep->polygons;
    delete[] rep->vertices;
    delete rep;
}

void delete_object(WorldObject* object) {
    if (!object) return;
    // Unlinking comes before any freeing because it needs the object's own links.
    remove_from_list(object);
    // The segment's reference is cleared only if it still names this object; the segment may
    // already hold another one.
    if (object->segment && object->segment->object == object) object->segment->object = nullptr;
    ObjectRep* r = object->reps;
    while (r) {
        // The link is read before the record holding it is freed.
        ObjectRep* next = r->next;
        free_representation(r);
        r = next;
    }
    delete object;
}

// ---- Hooks ---------------------------------------------------------------------------------------

void set_pick_hooks(SetPickPointHook set_pick_point, ClearPickHook clear_pick,
                    PickedPolygonHook picked_polygon) {
    // Each null is replaced on its own, so a caller can install some hooks and restore the
    // defaults of others in one call.
    g_objects.set_pick_point = set_pick_point ? set_pick_point : no_pick_point;
    g_objects.clear_pick = clear_pick ? clear_pick : no_clear_pick;
    g_objects.picked_polygon = picked_polygon ? picked_polygon : nothing_picked;
}

void set_pick_redraw_hook(PickRedrawHook redraw) { g_objects.redraw = redraw ? redraw : no_redraw; }

void call_set_pick_point(std::int16_t x, std::int16_t y) { g_objects.set_pick_point(x, y); }
void call_clear_pick() { g_objects.clear_pick(); }
void call_pick_redraw() { g_objects.redraw(); }

// The polygon counter returns to 0 as well, so a count remembered from before the reset can no
// longer be compared with it. Existing objects are neither freed nor changed.
void reset_objects() { g_objects = ObjectState{}; }

}  // namespace kelvara
