/*
 * Keeps a binary tree of planes over the world and answers from it where a point lies, which list
 * an object belongs in and in what order the lists are drawn. Queries and filing descend one path
 * by the sign from split_side, while drawing, freeing and the object walk recurse into both
 * children. The single state record g_splits holds the world's root, the slot for refiling, the
 * pick in progress and the drawing hook. A pick runs as begin_pick, a redraw that passes through
 * draw_list, then end_pick.
 */
#include "world/split.h"

namespace kelvara {

namespace {

// Stands in as the hook's default so that draw_list can call render_list without a null test.
void draw_nothing(ObjectList*) {}

struct SplitState {
    Split* root = nullptr;           // the world's tree
    Split** refile_slot = nullptr;   // the tree moved objects are refiled into; null: root
    bool pick_active = false;
    WorldObject* picked = nullptr;
    std::int16_t picked_polygon = 0;
    std::int16_t picked_vertex = 0;
    RenderListHook render_list = draw_nothing;
};
SplitState g_splits;

// The slot is read afresh at each call, so a tree rebuilt in the same slot is picked up without
// another set_refile_tree.
Split* refile_tree() { return g_splits.refile_slot ? *g_splits.refile_slot : g_splits.root; }

// An area is handed out only together with its list, so a non-null result can be filed into at
// once.
Area* new_area() {
    Area* area = world_alloc<Area>();
    if (!area) return nullptr;
    area->objects = new_object_list();
    if (!area->objects) {
        delete area;
        return nullptr;
    }
    return area;
}

// Only the link records go here. The areas they point to belong to their own splits and are freed
// with those.
void free_area(Area* area) {
    if (!area) return;
    delete_list(area->objects);
    AreaLink* link = area->visible;
    while (link) {
        AreaLink* next = link->next;
        delete link;
        link = next;
    }
    delete area;
}

// Declared ahead because free_split and free_child call each other down the tree.
void free_child(std::uint8_t type, SplitChild child);

// Children go before the split that holds them. The replaced area needs its own call because
// neither child refers to it.
void free_split(Split* split) {
    if (!split) return;
    free_child(split->left_type, split->left);
    free_child(split->right_type, split->right);
    delete_list(split->objects);
    free_area(split->replaced_area);
    delete split;
}

void free_child(std::uint8_t type, SplitChild child) {
    switch (type) {
        case CHILD_SPLIT: free_split(child.split); break;
        case CHILD_AREA: free_area(child.area); break;
        case CHILD_LIST: delete_list(child.list); break;
        default: break;
    }
}

// A split with its own list and two fresh areas, all or nothing.
Split* new_split(Coord x, Coord y, Coord z, std::int32_t nx, std::int32_t ny, std::int32_t nz,
                 std::uint16_t id) {
    // The child types are set before the allocations are checked, so free_split can take a
    // half-built split apart: it reads both children as areas, and free_area accepts a null one.
    Split* split = world_alloc<Split>();
    if (!split) return nullptr;
    split->x = x;
    split->y = y;
    split->z = z;
    split->nx = nx;
    split->ny = ny;
    split->nz = nz;
    split->id = id;
    split->objects = new_object_list();
    split->left_type = CHILD_AREA;
    split->right_type = CHILD_AREA;
    split->left.area = new_area();
    split->right.area = new_area();
    if (!split->objects || !split->left.area || !split->right.area) {
        free_split(split);
        return nullptr;
    }
    return split;
}

// Null stands for no list here: a null area or a CHILD_SPLIT type both give it, and the callers
// pass it on or test it.
ObjectList* leaf_list(std::uint8_t type, SplitChild leaf) {
    if (type == CHILD_AREA) return leaf.area ? leaf.area->objects : nullptr;
    if (type == CHILD_LIST) return leaf.list;
    return nullptr;
}

// The pick is asked for after each list while picking is on. A list with nothing under the point
// leaves the earlier find in place, and a later hit overwrites it.
void draw_list(ObjectList* list) {
    if (!list) return;
    g_splits.render_list(list);
    if (!g_splits.pick_active) return;
    // Lists are drawn back to front, so the owner remembered last is the frontmost one.
    std::int16_t polygon = 0, vertex = 0;
    if (WorldObject* object = picked_object(&polygon, &vertex)) {
        g_splits.picked = object;
        g_splits.picked_polygon = polygon;
        g_splits.picked_vertex = vertex;
    }
}

void draw_child(std::uint8_t type, SplitChild child, Coord x, Coord y, Coord z) {
    if (type == CHILD_SPLIT)
        render_split_tree(child.split, x, y, z);
    else
        draw_list(leaf_list(type, child));
}

void walk_child(std::uint8_t type, SplitChild child, ObjectFunction fn, void* context) {
    if (type == CHILD_SPLIT)
        for_each_object_in_tree(child.split, fn, context);
    else
        for_each_in_list(leaf_list(type, child), fn, context);
}

}  // namespace

Split*& split_root() { return g_splits.root; }

// The old tree is freed first so that add_split finds an empty slot and makes the new split the
// root; if that allocation fails the slot stays null. A point at x = 0 gives 0 - 0x3FFFFFFF, which
// is negative, and so lands in the left area.
Split* init_splits(Split*& slot) {
    delete_split_tree(slot);
    return add_split(slot, 0x3FFFFFFF, 0, 0, 1, 0, 0, 0);
}

Split* add_split(Split*& slot, Coord x, Coord y, Coord z, std::int32_t nx, std::int32_t ny,
                 std::int32_t nz, std::uint16_t id) {
    // Descend by the new plane's point alone to the leaf it lies in. A leaf at the depth
    // bound takes no split: the tree stays as it was.
    Split* s = slot;
    // The root counts as 1. A leaf under a split at depth 999 may still be replaced, making the
    // new split the 1000th; a leaf under that one is refused.
    int depth = 1;
    if (s) {
        for (;;) {
            const bool left = split_side(s, x, y, z) < 0;
            const std::uint8_t type = left ? s->left_type : s->right_type;
            const SplitChild child = left ? s->left : s->right;
            // A null split child also ends the descent and is replaced like a leaf.
            if (type != CHILD_SPLIT || !child.split) break;
            s = child.split;
            ++depth;
        }
        if (depth >= MAX_SPLIT_DEPTH) return nullptr;
    }
    // Everything is allocated before the tree changes, so a failure leaves it as it was.
    Split* fresh = new_split(x, y, z, nx, ny, nz, id);
    if (!fresh) return nullptr;
    if (!slot) {
        slot = fresh;
        return fresh;
    }
    // Replace the leaf reached.
    const bool left = split_side(s, x, y, z) < 0;
    // These are references into the parent, so the assignments below change the tree itself.
    std::uint8_t& type = left ? s->left_type : s->right_type;
    SplitChild& child = left ? s->left : s->right;
    // Type and child are copied first because linking the new split overwrites both, and the old
    // leaf is still needed for its objects.
    const std::uint8_t old_type = type;
    const SplitChild old = child;
    type = CHILD_SPLIT;
    child.split = fresh;
    // The objects of the replaced leaf move into the new areas, where they now lie.
    ObjectList* old_list = leaf_list(old_type, old);
    // Filing starts at the new split rather than the root, so each object goes to one of its two
    // areas by the sphere's centre. The callback takes objects out of the very list being walked,
    // which the walk must allow.
    for_each_in_list(old_list, [fresh](WorldObject* object) { file_object_in_area(fresh, object); });
    if (old_type == CHILD_AREA)
        fresh->replaced_area = old.area;  // kept, empty, for references still held elsewhere
    else if (old_type == CHILD_LIST)
        delete_list(old_list);
    return fresh;
}

void delete_split_tree(Split*& slot) {
    free_split(slot);
    slot = nullptr;
}

// Only the sign matters, so the normal needs no unit length: with the point at x = 100 and normal
// (2, 0, 0), x = 40 gives -60 * 2 = -120 and thus -1, while x = 100 gives 0. Callers test for < 0,
// so a zero goes to the right child.
int split_side(const Split* split, Coord x, Coord y, Coord z) {
    if (!split) return 0;
    // Exact: differences take 33 bits and products 64, so the sum is formed in 128 bits.
    const __int128 d = static_cast<__int128>(std::int64_t{x} - split->x) * split->nx +
                       static_cast<__int128>(std::int64_t{y} - split->y) * split->ny +
                       static_cast<__int128>(std::int64_t{z} - split->z) * split->nz;
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// The loop ends at the first child that is not a split. The type must be checked before the union
// is read, since it tells which member is valid.
SplitChild find_leaf(const Split* split, Coord x, Coord y, Coord z, std::uint8_t* type) {
    const Split* s = split;
    while (s) {
        const bool left = split_side(s, x, y, z) < 0;
        const std::uint8_t t = left ? s->left_type : s->right_type;
        const SplitChild child = left ? s->left : s->right;
        if (t != CHILD_SPLIT) {
            if (type) *type = t;
            return child;
        }
        s = child.split;
    }
    if (type) *type = CHILD_SPLIT;
    return SplitChild{nullptr};
}

Area* find_area(const Split* root, Coord x, Coord y, Coord z) {
    std::uint8_t type = CHILD_SPLIT;
    const SplitChild leaf = find_leaf(root, x, y, z, &type);
    return type == CHILD_AREA ? leaf.area : nullptr;
}

// Only splits on the point's own path are tested, and the one nearest the root wins when several
// planes hold the point. The descent can skip the zero case because it has already returned.
Split* find_split_on_plane(Split* split, Coord x, Coord y, Coord z) {
    Split* s = split;
    while (s) {
        const int side = split_side(s, x, y, z);
        if (side == 0) return s;
        const std::uint8_t t = side < 0 ? s->left_type : s->right_type;
        if (t != CHILD_SPLIT) return nullptr;
        s = side < 0 ? s->left.split : s->right.split;
    }
    return nullptr;
}

ObjectList* area_list_at(const Split* root, Coord x, Coord y, Coord z) {
    const Area* area = find_area(root, x, y, z);
    return area ? area->objects : nullptr;
}

void add_to_area(Area* area, WorldObject* object) {
    if (area) add_to_list(area->objects, object);
}

void add_to_split(Split* split, WorldObject* object) {
    if (split) add_to_list(split->objects, object);
}

// The centre alone decides, so an object that straddles a plane is filed whole on one side.
// Objects on a plane reach a split's own list through add_to_split, not through here.
void file_object_in_area(const Split* root, WorldObject* object) {
    if (!object) return;
    Coord x = 0, y = 0, z = 0;
    get_object_sphere(object, &x, &y, &z);
    std::uint8_t type = CHILD_SPLIT;
    const SplitChild leaf = find_leaf(root, x, y, z, &type);
    add_to_list(leaf_list(type, leaf), object);
}

void refile_moved_object(WorldObject* object) {
    const Split* root = refile_tree();
    // Filing takes the object out of its list only when there is a list to put
    // it in, so it is never lost.
    if (root) file_object_in_area(root, object);
}

// The slot's address is kept, not the tree in it, so the variable must outlive its use here or be
// replaced by another call.
void set_refile_tree(Split*& slot) { g_splits.refile_slot = &slot; }

namespace {
void store_plane(std::int32_t* plane, std::int32_t a, std::int32_t b, std::int32_t c,
                 std::int32_t d) {
    plane[0] = a;
    plane[1] = b ? b : 1;  // b is never 0: heights divide by it
    plane[2] = c;
    plane[3] = d;
}
}  // namespace

void set_floor(Area* area, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    if (area) store_plane(area->floor, a, b, c, d);
}

void set_ceiling(Area* area, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    if (area) store_plane(area->ceiling, a, b, c, d);
}

namespace {
std::int32_t plane_height(const std::int32_t* plane, Coord x, Coord z) {
    return plane_y_at(plane[0], plane[1], plane[2], plane[3], x, z);
}
}  // namespace

std::int32_t floor_height(const Area* area, Coord x, Coord z) {
    return area ? plane_height(area->floor, x, z) : 0;
}

std::int32_t ceiling_height(const Area* area, Coord x, Coord z) {
    return area ? plane_height(area->ceiling, x, z) : 0;
}

// Null for either area gives -2. The link is added without looking for an existing one, so adding
// the same area twice makes render_area_and_visible draw its list twice.
int add_visible_area(Area* area, Area* other) {
    if (!area || !other) return -2;
    AreaLink* link = world_alloc<AreaLink>();
    if (!link) return -1;
    link->area = other;
    link->next = area->visible;
    area->visible = link;
    return 0;
}

// An eye exactly on the plane counts as being on the right. With a plane at x = 0, normal (1, 0,
// 0) and the eye at x = 500, the left child is drawn first, then the split's own list, then the
// right child.
void render_split_tree(const Split* split, Coord eye_x, Coord eye_y, Coord eye_z) {
    if (!split) return;
    if (split_side(split, eye_x, eye_y, eye_z) < 0) {
        // The eye is on the left: the right side is the far one.
        draw_child(split->right_type, split->right, eye_x, eye_y, eye_z);
        draw_list(split->objects);
        draw_child(split->left_type, split->left, eye_x, eye_y, eye_z);
    } else {
        draw_child(split->left_type, split->left, eye_x, eye_y, eye_z);
        draw_list(split->objects);
        draw_child(split->right_type, split->right, eye_x, eye_y, eye_z);
    }
}

// No plane is consulted: the order is that of the links, newest first, and the area's own list
// comes last so that it is drawn over the others.
void render_area_and_visible(const Area* area) {
    if (!area) return;
    for (const AreaLink* link = area->visible; link; link = link->next)
        if (link->area) draw_list(link->area->objects);
    draw_list(area->objects);
}

// The previous find is cleared before the redraw, so a frame with nothing under the point ends in
// null.
void begin_pick(std::int16_t x, std::int16_t y) {
    g_splits.pick_active = true;
    g_splits.picked = nullptr;
    call_set_pick_point(x, y);
}

// The outputs are left untouched when nothing was picked, so callers must test the result before
// using them.
WorldObject* end_pick(std::int16_t* polygon_index, std::int16_t* vertex_index) {
    WorldObject* picked = g_splits.picked;
    if (picked) {
        if (polygon_index) *polygon_index = g_splits.picked_polygon;
        if (vertex_index) *vertex_index = g_splits.picked_vertex;
    }
    g_splits.pick_active = false;
    call_clear_pick();
    return picked;
}

// A function that moves an object from the left subtree to the right one, or to the split's own
// list, will meet it again later in the same walk.
void for_each_object_in_tree(const Split* split, ObjectFunction fn, void* context) {
    if (!split || !fn) return;
    walk_child(split->left_type, split->left, fn, context);
    walk_child(split->right_type, split->right, fn, context);
    for_each_in_list(split->objects, fn, context);
}

void set_render_list_hook(RenderListHook hook) { g_splits.render_list = hook ? hook : draw_nothing; }

// The tree must be freed before the state is overwritten, as the root pointer would be lost
// otherwise. A tree in any other slot is left to its owner.
void reset_splits() {
    delete_split_tree(g_splits.root);
    g_splits = SplitState{};
}

}  // namespace kelvara
