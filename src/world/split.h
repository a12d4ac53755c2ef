// The split tree: planes that partition the world into convex areas.
//
// Each Split divides its parent region by a plane; its left child lies on the negative
// side, its right child on the non-negative side (the plane itself included). Leaves are
// Areas, each with an object list, floor and ceiling planes and the areas visible from it;
// a split also keeps the objects lying on its own plane. Drawing walks the tree from the
// eye, far side first, so lists come out back to front without sorting across them.
//
// The tree owns its splits, areas, their list headers and the area links; objects belong
// to the lists that hold them. The world's tree is one module-wide slot, split_root().
// Drawing a list is the renderer's work and is reached only through the list-drawing hook.
// This module must not touch segments (it is called back through the move hook).
#pragma once

#include <cstdint>
#include <type_traits>

#include "math/fixed.h"
#include "world/object.h"
#include "world/object_list.h"

namespace kelvara {

struct Split;
struct Area;

// What a split's left or right refers to.
constexpr std::uint8_t CHILD_SPLIT = 0;
constexpr std::uint8_t CHILD_AREA = 1;
constexpr std::uint8_t CHILD_LIST = 2;  // a bare object list

// A split's child, read through the member its type names.
union SplitChild {
    Split* split;
    Area* area;
    ObjectList* list;
};

struct Split {
    Coord x = 0, y = 0, z = 0;                // a point on the plane
    std::int32_t nx = 0, ny = 0, nz = 0;      // the normal; any scale
    ObjectList* objects = nullptr;            // objects lying on the plane
    std::uint16_t id = 0;                     // the number given in the world file
    std::uint8_t left_type = CHILD_AREA;
    std::uint8_t right_type = CHILD_AREA;
    SplitChild left{nullptr};                 // negative side
    SplitChild right{nullptr};                // non-negative side
    // The leaf this split replaced when it was inserted, kept (empty, its objects refiled)
    // until the tree is deleted, so that names and visible links still referring to it
    // stay valid. The record is not reachable from the tree's walks.
    Area* replaced_area = nullptr;
};

struct AreaLink {
    Area* area = nullptr;
    AreaLink* next = nullptr;
};

// Floor and ceiling are planes (a, b, c, d): height at (x, z) = plane_y_at(a, b, c, d, x, z),
// b never 0; both start as (0, 1, 0, 0), height 0 everywhere.
struct Area {
    std::int32_t floor[4] = {0, 1, 0, 0};
    std::int32_t ceiling[4] = {0, 1, 0, 0};
    AreaLink* visible = nullptr;    // areas visible from this one, most recently added first
    ObjectList* objects = nullptr;  // objects whose bounding-sphere centre lies in the area
};

// The world's root slot (filled by init_splits at start-up).
Split*& split_root();

// Frees any tree in the slot, then makes the initial split its root: point (0x3FFFFFFF, 0, 0),
// normal (1, 0, 0), id 0; its left area is the whole practical world. Returns it, or null.
Split* init_splits(Split*& slot);
// Splits on the deepest path of a tree, the root counted. Far more than any world divides
// itself into, and it keeps every walk of the tree (drawing, filing, freeing) short and its
// recursion shallow, whatever a world file asks for.
constexpr int MAX_SPLIT_DEPTH = 1000;

// Inserts a plane below the slot: it descends by its point alone and replaces the leaf it
// reaches with a split of two fresh areas. Objects filed in the replaced leaf are refiled into
// the new areas. Null on exhaustion, and when the leaf reached lies MAX_SPLIT_DEPTH splits deep;
// the tree is then unchanged.
Split* add_split(Split*& slot, Coord x, Coord y, Coord z,
                 std::int32_t nx, std::int32_t ny, std::int32_t nz, std::uint16_t id);
// Frees the tree in the slot with every area, link, list and filed object; empties the slot.
void delete_split_tree(Split*& slot);

// -1, 0 or +1: the sign of n . (P - point), exact in 64 bits.
int split_side(const Split* split, Coord x, Coord y, Coord z);
// The leaf whose region holds the point; its type (CHILD_AREA or CHILD_LIST) goes to type.
// A null child (type CHILD_SPLIT) for a null tree.
SplitChild find_leaf(const Split* split, Coord x, Coord y, Coord z, std::uint8_t* type);
// The area holding the point; null when the leaf there is not an area.
Area* find_area(const Split* root, Coord x, Coord y, Coord z);
// The first split on the walk whose plane holds the point exactly; null at a leaf first.
Split* find_split_on_plane(Split* split, Coord x, Coord y, Coord z);
// The object list of the area holding the point; null when the leaf is not an area.
ObjectList* area_list_at(const Split* root, Coord x, Coord y, Coord z);

void add_to_area(Area* area, WorldObject* object);     // nothing for a null area
void add_to_split(Split* split, WorldObject* object);  // nothing for a null split
// Adds the object to the leaf that holds its world bounding-sphere centre.
void file_object_in_area(const Split* root, WorldObject* object);
// The move hook: files a moved object again into the leaf of the refile tree that holds it.
// Nothing without a tree.
void refile_moved_object(WorldObject* object);
// The tree refile_moved_object files into (split_root() unless changed).
void set_refile_tree(Split*& slot);

// Store the plane, with b = 1 when 0 is given. Nothing for a null area.
void set_floor(Area* area, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
void set_ceiling(Area* area, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
std::int32_t floor_height(const Area* area, Coord x, Coord z);    // 0 for a null area
std::int32_t ceiling_height(const Area* area, Coord x, Coord z);  // 0 for a null area
// Adds other at the head of area's visible list: 0, -1 on exhaustion, -2 for a null area.
int add_visible_area(Area* area, Area* other);

// Draws every list of the tree back to front for the eye: the far child, the split's own
// list, the near child. While picking, remembers the owner of the polygon under the pick
// point after each list.
void render_split_tree(const Split* split, Coord eye_x, Coord eye_y, Coord eye_z);
// Draws the lists of the areas visible from area, in list order, then area's own list.
void render_area_and_visible(const Area* area);

// Picking through a drawn frame: begin_pick, redraw, end_pick.
void begin_pick(std::int16_t x, std::int16_t y);
// The frontmost object drawn over the pick point, or null; when there is one its polygon and
// vertex indices go to the outputs that are not null. Ends picking.
WorldObject* end_pick(std::int16_t* polygon_index, std::int16_t* vertex_index);

// Calls fn for every object of the tree: for each split, the left subtree's objects, the
// right subtree's, then the split's own list. fn may remove or delete the object it is given.
void for_each_object_in_tree(const Split* split, ObjectFunction fn, void* context);
template <class F>
void for_each_object_in_tree(const Split* split, F&& fn) {
    using Fn = std::remove_reference_t<F>;
    for_each_object_in_tree(
        split, [](WorldObject* object, void* context) { (*static_cast<Fn*>(context))(object); },
        const_cast<void*>(static_cast<const void*>(&fn)));
}

// ---- Hook filled by the renderer --------------------------------------------------------
// Drawing one object list is the polygon pipeline's render_object_list, which sits above the
// world model. Until it installs itself the default draws nothing. Null restores the default.
using RenderListHook = void (*)(ObjectList* list);
void set_render_list_hook(RenderListHook hook);

// Restores this module's initial state: frees the world's tree (root slot empty), refiling
// into split_root(), no pick in progress, the default list-drawing hook.
void reset_splits();

}  // namespace kelvara
