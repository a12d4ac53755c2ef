// World contents statements: the statements of the world-file language that
// put things into the world (objects, figures, named placement, surface maps,
// one-polygon objects, split planes, areas, floors, ceilings, visibility), the
// four name lists they fill, and the floating-point plane functions that turn
// statement numbers into fixed-point planes.
//
// The statement reader (files/statements.h) calls the handlers with the text
// after the keyword and the per-file state of the file being read. This module
// builds the world only through the object, segment and split operations of
// src/world and the PLG and figure readers; it never draws and never reports
// errors: a handler whose input is wrong ends quietly after what it has done.
#pragma once

#include <cstdint>
#include <string>

namespace kelvara {

struct WorldObject;
struct Split;
struct Area;

// ---- Name lists ----------------------------------------------------------------

// One name with its value: an object, the first entry of a surface map, a
// surface colour number or an area, depending on the list.
struct NamedEntry {
    std::string name;            // a copy of the text
    std::uintptr_t value = 0;
    NamedEntry* next = nullptr;
};
using NameList = NamedEntry*;    // pointer to the first entry; null when empty

// Puts a new entry at the head, so of two entries with one name the later is found.
NamedEntry* add_name(NameList& list, const std::string& name, std::uintptr_t value);
// The first entry whose name equals `name` without regard to case, or null.
NamedEntry* find_name_entry(NameList list, const std::string& name);
// Its value, or 0 when the name is not in the list.
std::uintptr_t find_name(NameList list, const std::string& name);
// The name of the first entry with that value, or null.
const char* find_name_of_value(NameList list, std::uintptr_t value);

// The four lists, empty at start and kept for the whole run.
NameList& named_objects();   // WorldObject*, filled by `object`
NameList& surface_maps();    // SurfaceMapEntry* (first entry of the map), filled by `surface`
NameList& surface_defs();    // SurfaceColor number, filled by `surfacedef`
NameList& named_areas();     // Area* (or null), filled by `area`

WorldObject* find_named_object(const std::string& name);
Area* find_named_area(const std::string& name);
// The name under which `area` was declared; null for none or an unnamed area.
const char* area_name(const Area* area);

// Clears every named_objects entry that refers to `object`, so that later
// statements and running tasks no longer reach it. Whoever deletes an object
// calls this first (the delete commands).
void forget_named_object(const WorldObject* object);

// ---- Surface maps --------------------------------------------------------------

struct SurfaceMapEntry {
    uint16_t index = 0;           // polygon colour this entry replaces
    std::string surface;          // name looked up in surface_defs
    SurfaceMapEntry* next = nullptr;
};

// ---- Per-file state --------------------------------------------------------------

// What the world-building statements remember within one call of
// read_world_file; an included file starts with a fresh one.
struct WorldFileState {
    std::string surface_map_name;          // from the last `surfacemap`; empty: none yet
    bool surface_map_started = false;      // a `surfacemap` was read in this file
    SurfaceMapEntry* surface_map_last = nullptr;  // last entry of the current map
    Split* current_split = nullptr;        // objects go to this split's own list
};

// ---- Statement handlers ------------------------------------------------------------
// `args` is the text after the keyword word, already cut at comments.

void object_statement(const char* args, WorldFileState& state);
void figure_statement(const char* args, WorldFileState& state);
void position_statement(const char* args, WorldFileState& state);
void rotate_statement(const char* args, WorldFileState& state);
void polyobj_statement(const char* args, WorldFileState& state);
void surfacemap_statement(const char* args, WorldFileState& state);
void surface_statement(const char* args, WorldFileState& state);
void surfacedef_statement(const char* args, WorldFileState& state);
void split_statement(const char* args, WorldFileState& state);
void splitpt_statement(const char* args, WorldFileState& state);
void area_statement(const char* args, WorldFileState& state);
void floor_statement(const char* args, WorldFileState& state);
void floorpts_statement(const char* args, WorldFileState& state);
void ceiling_statement(const char* args, WorldFileState& state);
void ceilingpts_statement(const char* args, WorldFileState& state);
void visfrom_statement(const char* args, WorldFileState& state);
void endsplits_statement(const char* args, WorldFileState& state);

// ---- Plane functions ---------------------------------------------------------------
// Single-precision arithmetic; every conversion to an integer truncates toward
// zero. When the absolute inputs add up to 0.0001 or less (or are not finite)
// no result is written and false is returned.

struct PointF {
    float x = 0, y = 0, z = 0;
};

// Scales (nx, ny, nz) so that the absolute results add up to 2^29.
bool normal_to_fixed(float nx, float ny, float nz, int32_t& a, int32_t& b, int32_t& c);
// The same for a plane a x + b y + c z + d = 0 with four values.
bool plane_to_fixed(float a, float b, float c, float d,
                    int32_t& ra, int32_t& rb, int32_t& rc, int32_t& rd);
// The normal of the plane through three points: with u = p2 - p1, v = p3 - p1,
// A = u.y v.z - v.y u.z, B = u.x v.z - v.x u.z, C = u.x v.y - v.x u.y
// (B is the negated y component of u x v), scaled by normal_to_fixed.
bool normal_from_points(const PointF& p1, const PointF& p2, const PointF& p3,
                        int32_t& a, int32_t& b, int32_t& c);
// A, B, C as above and D = -(A x1 + B y1 + C z1), scaled by plane_to_fixed.
bool plane_from_points(const PointF& p1, const PointF& p2, const PointF& p3,
                       int32_t& ra, int32_t& rb, int32_t& rc, int32_t& rd);

// Installs the area-name lookup into the position overlay. Start-up calls it once.
void install_world_contents();

// Frees the name lists and surface maps and restores the initial state (tests).
void reset_world_contents();

}  // namespace kelvara
