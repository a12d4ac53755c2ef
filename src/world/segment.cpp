#include "world/segment.h"

#include <cctype>
#include <new>

namespace kelvara {

namespace {

struct SegmentState {
    std::uint16_t renorm_phase = RENORM_PHASE_START;
    MoveHook move_hook = nullptr;
};
SegmentState g_segments;

// The next countdown seed; the phase then advances by 7 modulo 128.
std::uint16_t take_renorm_phase() {
    const std::uint16_t phase = g_segments.renorm_phase;
    g_segments.renorm_phase = static_cast<std::uint16_t>((phase + 7) % 128);
    return phase;
}

bool same_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

void mark_dirty(Segment* segment) { segment->flags |= SEG_DIRTY; }

}  // namespace

Segment* new_segment(Segment* parent) {
    Segment* s = world_alloc<Segment>();
    if (!s) return nullptr;
    identity_matrix(s->local);
    if (parent)
        matrix_copy(parent->world, s->world);
    else
        identity_matrix(s->world);
    s->flags = SEG_DIRTY;
    s->renorm_countdown = take_renorm_phase();
    if (parent) {
        s->parent = parent;
        s->next_sibling = parent->first_child;
        parent->first_child = s;
    }
    return s;
}

void attach_object(Segment* segment, WorldObject* object) {
    if (!segment) return;
    segment->object = object;
    mark_dirty(segment);
}

WorldObject* segment_object(const Segment* segment) { return segment ? segment->object : nullptr; }

const char* segment_name(const Segment* segment) {
    return (segment && segment->name) ? segment->name->c_str() : nullptr;
}

const char* set_segment_name(Segment* segment, const char* name) {
    if (!segment) return nullptr;
    segment->name.reset();
    if (!name || world_allocation_fails()) return nullptr;
    try {
        segment->name.emplace(name);
    } catch (const std::bad_alloc&) {
        segment->name.reset();
        return nullptr;
    }
    return segment->name->c_str();
}

Segment* segment_parent(const Segment* segment) { return segment ? segment->parent : nullptr; }
Segment* segment_first_child(const Segment* segment) {
    return segment ? segment->first_child : nullptr;
}
Segment* segment_next_sibling(const Segment* segment) {
    return segment ? segment->next_sibling : nullptr;
}

Segment* root_segment(Segment* segment) {
    if (!segment) return nullptr;
    while (segment->parent) segment = segment->parent;
    return segment;
}

const Matrix* segment_world_matrix(const Segment* segment) {
    return segment ? &segment->world : nullptr;
}

void get_segment_world_position(const Segment* segment, Coord* x, Coord* y, Coord* z) {
    if (!segment) return;
    if (x) *x = segment->world[3][0];
    if (y) *y = segment->world[3][1];
    if (z) *z = segment->world[3][2];
}

void get_segment_world_angles(const Segment* segment, Angle* rx, Angle* ry, Angle* rz) {
    if (!segment) return;
    Angle ax, ay, az;
    matrix_to_angles(segment->world, ax, ay, az);
    if (rx) *rx = ax;
    if (ry) *ry = ay;
    if (rz) *rz = az;
}

void set_segment_position(Segment* segment, Coord x, Coord y, Coord z) {
    if (!segment) return;
    segment->local[3][0] = x;
    segment->local[3][1] = y;
    segment->local[3][2] = z;
    mark_dirty(segment);
}

void move_segment(Segment* segment, Coord dx, Coord dy, Coord dz) {
    if (!segment) return;
    // Wrapping addition: a translation that runs off the coordinate range wraps, never traps.
    auto add = [](Coord a, Coord b) {
        return static_cast<Coord>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
    };
    segment->local[3][0] = add(segment->local[3][0], dx);
    segment->local[3][1] = add(segment->local[3][1], dy);
    segment->local[3][2] = add(segment->local[3][2], dz);
    mark_dirty(segment);
}

void set_segment_matrix(Segment* segment, const Matrix& matrix) {
    if (!segment) return;
    matrix_copy(matrix, segment->local);
    mark_dirty(segment);
}

void set_segment_rotation(Segment* segment, const Matrix& matrix) {
    if (!segment) return;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) segment->local[r][c] = matrix[r][c];
    mark_dirty(segment);
}

void rotate_segment_to(Segment* segment, Angle rx, Angle ry, Angle rz, RotationOrder order) {
    if (!segment) return;
    Matrix m;
    make_matrix(m, rx, ry, rz, 0, 0, 0, order);
    set_segment_rotation(segment, m);
}

void apply_segment_rotation(Segment* segment, const Matrix& matrix) {
    if (!segment) return;
    matrix_product(segment->local, matrix, segment->local);  // the translation is kept
    mark_dirty(segment);
    // Unsigned 16-bit countdown: reaching 0 from 1 renormalises and reloads from the phase.
    const std::uint16_t before = segment->renorm_countdown;
    segment->renorm_countdown = static_cast<std::uint16_t>(before - 1);
    if (before == 1) {
        segment->renorm_countdown = take_renorm_phase();
        renormalize_matrix(segment->local);
    }
}

void rotate_segment_by(Segment* segment, Angle rx, Angle ry, Angle rz, RotationOrder order) {
    if (!segment) return;
    Matrix m;
    make_matrix(m, rx, ry, rz, 0, 0, 0, order);
    apply_segment_rotation(segment, m);
}

namespace {

// World matrix from the parent's, the object's sphere, the move hook.
void recompute_segment(Segment* segment) {
    segment->flags &= static_cast<std::uint16_t>(~SEG_DIRTY);
    if (segment->parent)
        matrix_multiply(segment->parent->world, segment->local, segment->world);
    else
        matrix_copy(segment->local, segment->world);
    if (WorldObject* object = segment->object) {
        // The sphere moves and the stamp advances; representations follow when drawn.
        transform_object_sphere(object, segment->world);
        object->segment = segment;
        if (g_segments.move_hook) g_segments.move_hook(object);
    }
}

// Walks the subtree of top depth first (a segment before its children, the
// children in list order), without recursion, so trees of any depth are safe.
// Every segment at or below a dirty one is recomputed, and every one when
// `all` is set.
void update_walk(Segment* top, bool all) {
    Segment* forced = all ? top : nullptr;  // the outermost recomputed segment of the path
    Segment* s = top;
    for (;;) {
        if (!forced && (s->flags & SEG_DIRTY)) forced = s;
        if (forced) recompute_segment(s);
        if (s->first_child) {
            s = s->first_child;
            continue;
        }
        while (s != top && !s->next_sibling) {
            if (s == forced) forced = nullptr;
            s = s->parent;
        }
        if (s == top) return;
        if (s == forced) forced = nullptr;
        s = s->next_sibling;
    }
}

}  // namespace

void update_segment(Segment* segment) {
    if (segment) update_walk(segment, false);
}

void update_segment_tree(Segment* segment) {
    if (segment) update_walk(segment, true);
}

void detach_segment(Segment* segment) {
    if (!segment || !segment->parent) return;
    Segment* parent = segment->parent;
    segment->parent = nullptr;
    matrix_copy(segment->world, segment->local);  // the world placement stays the same
    mark_dirty(segment);
    if (parent->first_child == segment) {
        parent->first_child = segment->next_sibling;
    } else {
        for (Segment* c = parent->first_child; c; c = c->next_sibling) {
            if (c->next_sibling == segment) {
                c->next_sibling = segment->next_sibling;
                break;
            }
        }
    }
    segment->next_sibling = nullptr;
}

int attach_segment(Segment* segment, Segment* parent) {
    if (!segment) return -1;
    if (!parent) {
        detach_segment(segment);
        return 0;
    }
    // A segment under itself or under one of its descendants would close a loop.
    for (const Segment* s = parent; s; s = s->parent)
        if (s == segment) return -1;
    detach_segment(segment);
    segment->parent = parent;
    segment->next_sibling = parent->first_child;
    parent->first_child = segment;
    Matrix inverse;
    matrix_inverse(parent->world, inverse);
    matrix_multiply(inverse, segment->world, segment->local);  // keeps it where it is
    segment->flags &= static_cast<std::uint16_t>(~SEG_DIRTY);
    mark_dirty(parent);
    update_segment(parent);
    return 0;
}

void delete_segment_tree(Segment* segment, SegmentObjectFunction fn) {
    if (!segment) return;
    detach_segment(segment);
    // Depth first without recursion: down the first children to a leaf, which
    // is always its parent's first child, so unlinking it makes the next one
    // first. Children go in list order, each subtree before its parent.
    Segment* s = segment;
    while (s) {
        if (s->first_child) {
            s = s->first_child;
            continue;
        }
        Segment* parent = s == segment ? nullptr : s->parent;
        if (parent) parent->first_child = s->next_sibling;
        if (WorldObject* object = s->object) {
            // Released both ways before fn sees it, so a kept object never refers to a freed
            // segment.
            s->object = nullptr;
            if (object->segment == s) object->segment = nullptr;
            if (fn) fn(object);
        }
        delete s;
        s = parent;
    }
}

Segment* find_segment(Segment* segment, const char* name) {
    if (!segment || !name) return nullptr;
    for (Segment* s = segment; s; s = next_in_subtree(segment, s))
        if (s->name && same_name(s->name->c_str(), name)) return s;
    return nullptr;
}

Segment* next_in_subtree(const Segment* top, const Segment* segment) {
    if (!segment) return nullptr;
    if (segment->first_child) return segment->first_child;
    while (segment != top && !segment->next_sibling) segment = segment->parent;
    return segment == top ? nullptr : segment->next_sibling;
}

void set_move_hook(MoveHook hook) { g_segments.move_hook = hook; }
MoveHook move_hook() { return g_segments.move_hook; }

void retransform_segment_object(WorldObject* object) {
    if (!object || !object->segment || !object->current_rep) return;
    transform_representation(object->current_rep, object->segment->world);
    object->current_rep->update_stamp = object->update_stamp;
}

std::uint16_t renorm_phase() { return g_segments.renorm_phase; }

void reset_segments() { g_segments = SegmentState{}; }

}  // namespace kelvara
