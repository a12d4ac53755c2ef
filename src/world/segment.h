// Segments: the nodes of articulated hierarchies. Each has a local placement relative
// to its parent, a derived world placement, and at most one attached object it places.
//
// Changing a local placement only marks the segment dirty (SEG_DIRTY); an update pass
// recomputes world matrices below dirty segments, moves the attached objects' bounding
// spheres (their representations follow lazily when drawn) and calls the move hook, which
// the split tree uses to refile a moved object into the area that now contains it.
// Incremental rotations renormalise a segment's local rotation every so many applications,
// the countdowns staggered through renorm_phase so that the segments of one figure are not
// all renormalised on the same frame.
//
// A segment owns its name; children are linked, not owned, except that delete_segment_tree
// frees a whole subtree. Attached objects belong to their object lists. This module must
// not touch object lists or the split tree (the move hook does that).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "math/fixed.h"
#include "math/matrix.h"
#include "world/object.h"

namespace kelvara {

constexpr std::uint16_t SEG_DIRTY = 0x0001;  // local changed since the last update
constexpr std::uint16_t RENORM_PHASE_START = 100;

struct Segment {
    Segment* parent = nullptr;        // null for a root
    Segment* first_child = nullptr;   // head of the child list
    Segment* next_sibling = nullptr;  // next child of the same parent
    Matrix local{};                   // placement relative to the parent (the world for a root)
    Matrix world{};                   // parent.world after local; valid after an update
    WorldObject* object = nullptr;    // the attached object, not owned
    std::optional<std::string> name;  // owned copy, or none
    std::uint16_t flags = 0;          // SEG_DIRTY; the other bits stay 0
    std::uint16_t renorm_countdown = 0;  // incremental rotations left before renormalising
};

// Called with each object an update has moved (the split tree's refile_moved_object).
using MoveHook = void (*)(WorldObject* object);
// Called by delete_segment_tree with each attached object; deletes or keeps it.
using SegmentObjectFunction = void (*)(WorldObject* object);

// A dirty segment with identity local, world = parent's world (identity without parent),
// at the head of the parent's children, countdown taken from renorm_phase (which advances
// by 7 modulo 128). Null on exhaustion, changing no parent.
Segment* new_segment(Segment* parent);

// Makes the object (or none) the segment's attached object and sets SEG_DIRTY. The caller
// also sets the object's segment (set_object_segment).
void attach_object(Segment* segment, WorldObject* object);
WorldObject* segment_object(const Segment* segment);

// The name, or null when none. Setting stores a copy (null clears it) and returns it; when
// the copy cannot be made the name becomes none and null is returned.
const char* segment_name(const Segment* segment);
const char* set_segment_name(Segment* segment, const char* name);

Segment* segment_parent(const Segment* segment);
Segment* segment_first_child(const Segment* segment);
Segment* segment_next_sibling(const Segment* segment);
Segment* root_segment(Segment* segment);

const Matrix* segment_world_matrix(const Segment* segment);  // null for a null segment
void get_segment_world_position(const Segment* segment, Coord* x, Coord* y, Coord* z);
void get_segment_world_angles(const Segment* segment, Angle* rx, Angle* ry, Angle* rz);

// Each sets SEG_DIRTY.
void set_segment_position(Segment* segment, Coord x, Coord y, Coord z);  // local translation
void move_segment(Segment* segment, Coord dx, Coord dy, Coord dz);       // adds to it
void set_segment_matrix(Segment* segment, const Matrix& matrix);         // whole local matrix
void set_segment_rotation(Segment* segment, const Matrix& matrix);       // rotation, keeps T
void rotate_segment_to(Segment* segment, Angle rx, Angle ry, Angle rz, RotationOrder order);
// local.R = local.R x matrix.R (the rotation acts in the segment's own frame), then counts
// down the renormalisation.
void apply_segment_rotation(Segment* segment, const Matrix& matrix);
void rotate_segment_by(Segment* segment, Angle rx, Angle ry, Angle rz, RotationOrder order);

// Brings the subtree's world matrices up to date, recomputing only below dirty segments.
void update_segment(Segment* segment);
// Recomputes the segment and its whole subtree unconditionally.
void update_segment_tree(Segment* segment);

// Makes the segment a root without moving it in the world.
void detach_segment(Segment* segment);
// Makes the segment a child of parent without moving it in the world, and updates the parent.
// A null parent detaches. Returns 0, or -1 (nothing changed) when parent is the segment itself
// or one of its descendants, which would close a loop.
int attach_segment(Segment* segment, Segment* parent);

// Detaches the segment and frees it with all its descendants. Each attached object is first
// released from its segment (both references cleared) and then given to fn when fn is not
// null; fn deletes or keeps it.
void delete_segment_tree(Segment* segment, SegmentObjectFunction fn);

// Depth-first search of the subtree (the segment first, then each child's subtree in child
// order) for a name, without regard to letter case; the first match or null.
Segment* find_segment(Segment* segment, const char* name);

// The segment after `segment` in that depth-first order of the subtree of top, or null
// after its last one. Every walk of a tree here goes this way, without recursion, so a
// hierarchy of any depth is walked, updated and deleted without running out of stack.
Segment* next_in_subtree(const Segment* top, const Segment* segment);

void set_move_hook(MoveHook hook);  // null: no hook
MoveHook move_hook();

// Transforms the object's current representation with its segment's world matrix and stamps
// it current; for the renderer's stale representations. Nothing without segment or rep.
void retransform_segment_object(WorldObject* object);

std::uint16_t renorm_phase();  // the next countdown seed
// Restores this module's initial state: renorm_phase 100, no move hook.
void reset_segments();

}  // namespace kelvara
