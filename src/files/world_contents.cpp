/*
 * Runs the world-file statements that fill the world, and keeps the name lists through which later
 * statements refer to earlier ones. A handler scans its text into defaulted variables, stops if
 * too few values came, resolves names through the lists, then calls the object, segment, split or
 * area operations. The lists in g_contents outlive a single file, while WorldFileState carries the
 * open surface map and the current split between the statements of one file. Order in the file
 * matters: a surface, parent, map or area is looked up when a statement runs, so it must be
 * declared before its use. Floating-point planes and normals pass through the plane functions at
 * the end, which reject degenerate input before anything is written.
 */
#include "files/world_contents.h"
#include "app/shell_state.h"
#include "files/figure.h"
#include "files/plg.h"
#include "files/scan.h"
#include "math/matrix.h"
#include "files/notices.h"
#include "platform/data_lookup.h"
#include "platform/dos_file.h"
#include "render/overlay.h"
#include "world/object.h"
#include "world/object_list.h"
#include "world/segment.h"
#include "world/split.h"

#include <cmath>
#include <new>
#include <strings.h>

namespace kelvara {

namespace {

// The lists own their NamedEntry nodes. Only surface_maps also owns what its values point to, a
// chain of SurfaceMapEntry; object and area values are borrowed pointers, and surface_defs holds
// plain numbers.
struct WorldContentsState {
    NameList named_objects = nullptr;
    NameList surface_maps = nullptr;
    NameList surface_defs = nullptr;
    NameList named_areas = nullptr;
};
WorldContentsState g_contents;

constexpr float PLANE_MIN_SUM = 0.0001f;
constexpr float FRACT29_SCALE = 536870912.0f;  // 2^29

// A statement's floating-point position or angle as the fixed value it stands for.
Coord to_coord(float value) { return truncate_to_int32(value); }
// Angles are 16.16 fixed-point degrees: 45.5 becomes 45.5 * 65536 = 2981888.
Angle to_angle(float degrees) { return truncate_to_int32(static_cast<double>(degrees) * 65536.0); }

// One float quotient truncated toward zero; non-finite quotients give 0.
int32_t scaled(float value, float k) { return truncate_to_int32(static_cast<double>(value / k)); }

// Frees the nodes only, never what a value refers to, and leaves the caller's list null because it
// is taken by reference.
void free_names(NameList& list) {
    while (list) {
        NamedEntry* next = list->next;
        delete list;
        list = next;
    }
}

// The chains hang on the values of the list nodes, so they must go before free_names drops the
// nodes. Each node has a chain of its own, even when two maps share a name, because
// surface_statement registers a newly made first entry every time; no chain is freed twice.
void free_surface_maps() {
    for (NamedEntry* map = g_contents.surface_maps; map; map = map->next) {
        auto* entry = reinterpret_cast<SurfaceMapEntry*>(map->value);
        while (entry) {
            SurfaceMapEntry* next = entry->next;
            delete entry;
            entry = next;
        }
        map->value = 0;
    }
    free_names(g_contents.surface_maps);
}

// Files an object that has no segment: on the current split's own list when a
// split is being defined, else in the area that holds its centre.
void file_unsegmented(WorldObject* object, const WorldFileState& state) {
    if (state.current_split) add_to_split(state.current_split, object);
    else file_object_in_area(split_root(), object);
}

// Replaces each polygon colour that the map lists (first matching entry wins)
// by the value of the entry's surface, when that surface is defined.
void apply_surface_map(WorldObject* object, const SurfaceMapEntry* map) {
    // With no polygons the loop starts at -1 and does nothing.
    int16_t polygons = 0;
    get_object_counts(object, nullptr, &polygons);
    // Each polygon is visited once, so a replaced colour is not mapped again in this pass. If the
    // map turns 1 into 2 and 2 into 3, a polygon of colour 1 ends as 2.
    for (int16_t i = static_cast<int16_t>(polygons - 1); i >= 0; --i) {
        SurfaceColor colour = 0;
        // A non-zero result means the colour was not obtained, so the polygon is left as it is.
        if (get_polygon_info(object, i, &colour, nullptr, nullptr, 0) != 0) continue;
        const SurfaceMapEntry* entry = map;
        while (entry && entry->index != colour) entry = entry->next;
        if (!entry) continue;
        // A surface defined as 0 is still defined: the entry, not its value, decides.
        if (NamedEntry* def = find_name_entry(g_contents.surface_defs, entry->surface)) {
            set_polygon_color(object, i, static_cast<SurfaceColor>(def->value & 0xFFFF));
        }
    }
}

// Sets an area's floor or ceiling from a computed plane; nothing when the
// numbers give no plane.
void set_area_plane(const std::string& name, bool floor, bool have_plane, const int32_t p[4]) {
    // When have_plane is false the four numbers in p were never written, so this test must come
    // before they are read.
    if (!have_plane) return;
    Area* area = find_named_area(name);
    if (floor) set_floor(area, p[0], p[1], p[2], p[3]);
    else set_ceiling(area, p[0], p[1], p[2], p[3]);
}

void plane_statement(const char* args, bool floor) {
    std::string name;
    float a = 0, b = 0, c = 0, d = 0;
    // Five values are the name and all four coefficients; a partly written plane is ignored, not
    // completed with zeros.
    if (scan_pattern(args, "%s %f,%f,%f,%f", {name, a, b, c, d}) < 5) return;
    int32_t p[4];
    // The conversion is an argument of the call, so it has filled p before set_area_plane reads
    // through the pointer.
    set_area_plane(name, floor, plane_to_fixed(a, b, c, d, p[0], p[1], p[2], p[3]), p);
}

void plane_points_statement(const char* args, bool floor) {
    std::string name;
    PointF p1, p2, p3;
    // Ten values are the name and three whole points.
    if (scan_pattern(args, "%s %f,%f,%f %f,%f,%f %f,%f,%f",
                     {name, p1.x, p1.y, p1.z, p2.x, p2.y, p2.z, p3.x, p3.y, p3.z}) < 10) {
        return;
    }
    int32_t p[4];
    set_area_plane(name, floor, plane_from_points(p1, p2, p3, p[0], p[1], p[2], p[3]), p);
}

// Both split handlers call this before they scan their text, so the move hook and the refile tree
// are set even when the line is then rejected.
void begin_split_statement() {
    set_move_hook(refile_moved_object);
    set_refile_tree(split_root());
}

// The new split becomes the current one, so unsegmented objects from the following statements go
// on its own list until another split statement replaces it or endsplits clears it.
void add_split_plane(WorldFileState& state, float x, float y, float z, const int32_t n[3],
                     uint16_t id) {
    state.current_split =
        add_split(split_root(), to_coord(x), to_coord(y), to_coord(z), n[0], n[1], n[2], id);
}

}  // namespace

// ---- Name lists ----------------------------------------------------------------------

NamedEntry* add_name(NameList& list, const std::string& name, std::uintptr_t value) {
    // If the allocation fails, null is returned and the list is unchanged; the node is linked only
    // once its name and value are set.
    auto* entry = new (std::nothrow) NamedEntry;
    if (!entry) return nullptr;
    entry->name = name;
    entry->value = value;
    entry->next = list;
    list = entry;
    return entry;
}

NamedEntry* find_name_entry(NameList list, const std::string& name) {
    for (NamedEntry* entry = list; entry; entry = entry->next) {
        if (::strcasecmp(entry->name.c_str(), name.c_str()) == 0) return entry;
    }
    return nullptr;
}

// A result of 0 is ambiguous: the name may be missing, or stored with the value 0. Callers that
// must tell these apart use find_name_entry, as apply_surface_map and visfrom_statement do.
std::uintptr_t find_name(NameList list, const std::string& name) {
    NamedEntry* entry = find_name_entry(list, name);
    return entry ? entry->value : 0;
}

// The returned text belongs to the entry and is valid only while that entry lives. If several
// names share the value, the most recently added one is returned.
const char* find_name_of_value(NameList list, std::uintptr_t value) {
    for (NamedEntry* entry = list; entry; entry = entry->next) {
        if (entry->value == value) return entry->name.c_str();
    }
    return nullptr;
}

// These return references to the list heads, so that a caller can pass them to add_name, which
// changes the head.
NameList& named_objects() { return g_contents.named_objects; }
NameList& surface_maps() { return g_contents.surface_maps; }
NameList& surface_defs() { return g_contents.surface_defs; }
NameList& named_areas() { return g_contents.named_areas; }

WorldObject* find_named_object(const std::string& name) {
    return reinterpret_cast<WorldObject*>(find_name(g_contents.named_objects, name));
}

Area* find_named_area(const std::string& name) {
    return reinterpret_cast<Area*>(find_name(g_contents.named_areas, name));
}

const char* area_name(const Area* area) {
    // An area can be listed with a null value; without this test a null area would be given the
    // name of such an entry.
    if (!area) return nullptr;
    return find_name_of_value(g_contents.named_areas, reinterpret_cast<std::uintptr_t>(area));
}

void forget_named_object(const WorldObject* object) {
    if (!object) return;
    auto value = reinterpret_cast<std::uintptr_t>(object);
    for (NamedEntry* entry = g_contents.named_objects; entry; entry = entry->next) {
        // The entry stays in the list with value 0, so its name now leads to null and still hides
        // an older entry of the same name. The loop runs to the end because one object may have
        // several names.
        if (entry->value == value) entry->value = 0;
    }
}

// ---- Objects and figures ---------------------------------------------------------------

void object_statement(const char* args, WorldFileState& state) {
    std::string word, map_name, parent_name;
    // Values missing from the end of the line keep these defaults: scale 1, no rotation, position
    // at the origin.
    float sx = 1, sy = 1, sz = 1, rx = 0, ry = 0, rz = 0;
    int32_t x = 0, y = 0, z = 0;
    int16_t sort = 0;
    if (scan_pattern(args, "%s %f,%f,%f %f,%f,%f %ld,%ld,%ld %d %s %s",
                     {word, sx, sy, sz, rx, ry, rz, x, y, z, sort, map_name, parent_name}) < 1) {
        return;
    }

    // The file is written without its extension; name=file names the first object.
    word += ".plg";
    std::string name, file = word;
    // The extension was added before this cut, so it ends up on the file part: "door=gate" became
    // "door=gate.plg" and gives the name "door" and the file "gate.plg".
    std::size_t equals = word.find('=');
    if (equals != std::string::npos) {
        name = word.substr(0, equals);
        file = word.substr(equals + 1);
    }

    // Scale and sort type are reader settings, not arguments of load_plg_object, so they are set
    // before the first object is loaded.
    set_plg_scale(sx, sy, sz);
    set_plg_sort_type(static_cast<uint16_t>(sort));
    const SurfaceMapEntry* map =
        map_name.empty() ? nullptr
                         : reinterpret_cast<const SurfaceMapEntry*>(find_name(g_contents.surface_maps, map_name));

    std::unique_ptr<DataFile> in = DataFile::open(find_data_file(file), DataFile::Mode::TEXT);
    if (!in) {
        note_missing_file("object", file);
        return;
    }

    // The word "fixed" in any case is tested before the name list, so an object of that name
    // cannot serve as a parent here.
    const bool fixed = ::strcasecmp(parent_name.c_str(), "fixed") == 0;
    bool named = false;
    // One file may hold several objects; each gets the same map, rotation and position, but only
    // the first gets the name.
    while (WorldObject* object = load_plg_object(*in)) {
        if (map) apply_surface_map(object, map);
        if (!name.empty() && !named) {
            add_name(g_contents.named_objects, name, reinterpret_cast<std::uintptr_t>(object));
            named = true;
        }
        if (fixed) {
            // No segment is made for a fixed object, so the matrix goes straight onto it and it
            // has to be filed here, not by the move hook.
            Matrix matrix;
            std_matrix(matrix, to_angle(rx), to_angle(ry), to_angle(rz), x, y, z);
            place_object(object, matrix);
            file_unsegmented(object, state);
            continue;
        }
        // The lookup is repeated for each object, after the first has been registered. A line that
        // names itself as parent therefore hangs the later objects of the file on the first one's
        // segment. An unknown parent gives a segment without a parent.
        WorldObject* parent_object = parent_name.empty() ? nullptr : find_named_object(parent_name);
        Segment* parent = parent_object ? get_object_segment(parent_object) : nullptr;
        Segment* segment = new_segment(parent);
        if (!segment) {
            // Without a segment the object stays where it was loaded, but in the world.
            file_unsegmented(object, state);
            continue;
        }
        // The link is made in both directions: the segment carries the object, and the object
        // leads back to its segment, which position_statement, rotate_statement and the parent
        // lookup above rely on. Both come before update_segment, whose move hook handles the
        // attached object.
        attach_object(segment, object);
        set_object_segment(object, segment);
        rotate_segment_to(segment, to_angle(rx), to_angle(ry), to_angle(rz), ROT_STANDARD);
        set_segment_position(segment, x, y, z);
        update_segment(segment);  // the move hook files the object into its area
    }
}

void figure_statement(const char* args, WorldFileState&) {
    std::string word, last_word;
    float sx = 1, sy = 1, sz = 1, rx = 0, ry = 0, rz = 0;
    int32_t x = 0, y = 0, z = 0;
    if (scan_pattern(args, "%s %f,%f,%f %f,%f,%f %ld,%ld,%ld %s",
                     {word, sx, sy, sz, rx, ry, rz, x, y, z, last_word}) < 1) {
        return;
    }
    word += ".fig";
    std::size_t equals = word.find('=');
    // Text before "=" is cut off and not registered: "man=walker" reads "walker.fig" and adds
    // nothing to the name lists.
    std::string file = equals == std::string::npos ? word : word.substr(equals + 1);

    set_figure_scale(sx, sy, sz);
    std::unique_ptr<DataFile> in = DataFile::open(find_data_file(file), DataFile::Mode::TEXT);
    if (!in) {
        note_missing_file("figure", file);
        return;
    }
    // The target object list is set before reading, since read_figure does not take it as an
    // argument.
    set_figure_object_list(shell().world_objects);
    Segment* root = read_figure(*in, nullptr);
    if (!root) return;
    // A tree without any object is deleted here, because this function holds the only use of its
    // root and would otherwise just return.
    if (!figure_holds_object(root)) {
        delete_segment_tree(root, nullptr);
        return;
    }
    set_segment_position(root, x, y, z);
    rotate_segment_to(root, to_angle(rx), to_angle(ry), to_angle(rz), ROT_STANDARD);
    update_segment(root);
}

void position_statement(const char* args, WorldFileState&) {
    std::string name;
    int32_t xyz[3] = {0, 0, 0};
    // The count includes the name. For "door 100" n is 2, so the loop below starts at index 1 and
    // takes y and z from the segment's position row.
    int n = scan_pattern(args, "%s %ld,%ld,%ld", {name, xyz[0], xyz[1], xyz[2]});
    if (n < 2) return;
    WorldObject* object = find_named_object(name);
    Segment* segment = object ? get_object_segment(object) : nullptr;
    if (!segment) return;
    // Coordinates not given keep the segment's present ones.
    for (int i = n - 1; i < 3; ++i) xyz[i] = segment->local[3][i];
    set_segment_position(segment, xyz[0], xyz[1], xyz[2]);
    update_segment(segment);
    // The object leaves its present list before it is filed, so it is not on two at once. This
    // follows update_segment because filing goes by the object's new place, and it uses the whole
    // split tree, whatever split is being defined.
    remove_from_list(object);
    file_object_in_area(split_root(), object);
}

// Needs the name and at least one angle. The rotation is set, not added, so "door 90" gives 90, 0,
// 0 and drops any earlier y and z rotation, whereas position_statement keeps omitted coordinates.
void rotate_statement(const char* args, WorldFileState&) {
    std::string name;
    float rx = 0, ry = 0, rz = 0;
    // Angles not given are 0.
    if (scan_pattern(args, "%s %f,%f,%f", {name, rx, ry, rz}) < 2) return;
    WorldObject* object = find_named_object(name);
    Segment* segment = object ? get_object_segment(object) : nullptr;
    if (!segment) return;
    rotate_segment_to(segment, to_angle(rx), to_angle(ry), to_angle(rz), ROT_STANDARD);
    update_segment(segment);
}

void polyobj_statement(const char* args, WorldFileState& state) {
    // This limit is tied to the eight coordinate triples in the pattern and in the argument list
    // below; all three must change together.
    constexpr int MAX_POINTS = 8;
    int16_t n = 0;
    std::string surface;
    int32_t p[MAX_POINTS][3] = {};
    int values = scan_pattern(
        args,
        "%d %s %ld,%ld,%ld %ld,%ld,%ld %ld,%ld,%ld %ld,%ld,%ld %ld,%ld,%ld %ld,%ld,%ld "
        "%ld,%ld,%ld %ld,%ld,%ld",
        {n, surface, p[0][0], p[0][1], p[0][2], p[1][0], p[1][1], p[1][2], p[2][0], p[2][1],
         p[2][2], p[3][0], p[3][1], p[3][2], p[4][0], p[4][1], p[4][2], p[5][0], p[5][1], p[5][2],
         p[6][0], p[6][1], p[6][2], p[7][0], p[7][1], p[7][2]});
    // Keeps the loops below inside p, whatever count the line claims. A negative count passes here
    // and is stopped by the n <= 0 test.
    if (n > MAX_POINTS) n = MAX_POINTS;
    // object_statement changes this same reader setting; setting it here keeps a one-polygon
    // object from depending on the last object line.
    set_plg_sort_type(0);
    // Only whole points count; a polygon has no more corners than points written.
    int points = values > 2 ? (values - 2) / 3 : 0;
    // With n = 4 and eleven coordinates written, values is 13 and points is (13 - 2) / 3 = 3, so n
    // drops to 3 and the incomplete fourth point is left out.
    if (n > points) n = static_cast<int16_t>(points);
    if (n <= 0) return;  // no polygon without corners

    WorldObject* object = new_object(n, 1);
    if (!object) return;
    // An undefined surface gives colour 0. The number is copied now, so a later surfacedef does
    // not recolour this polygon.
    SurfaceColor colour = static_cast<SurfaceColor>(find_name(g_contents.surface_defs, surface) & 0xFFFF);
    Polygon* polygon = add_polygon(object, colour, n);
    if (!polygon) {
        // The object is on no list yet, so it must be deleted here or it would be lost.
        delete_object(object);
        return;
    }
    // Vertices are added in written order, so point i becomes vertex i; the reversed loop below
    // counts on that. For three points it lists 2, 1, 0.
    for (int i = 0; i < n; ++i) add_vertex(object, p[i][0], p[i][1], p[i][2]);
    // The polygon lists the points in the reverse of their written order.
    for (int i = 0; i < n; ++i) add_polygon_point(object, polygon, static_cast<int16_t>(n - 1 - i));
    // Comes after the last point and before filing, because without a current split the object is
    // filed by its centre.
    finish_object(object);
    file_unsegmented(object, state);
}

// ---- Surfaces --------------------------------------------------------------------------

void surfacemap_statement(const char* args, WorldFileState& state) {
    std::string name;
    if (scan_pattern(args, "%s", {name}) < 1) return;
    // Only the name is remembered here. The map enters the list with its first surface line, so
    // until then an object statement still finds an older map of that name, or none.
    state.surface_map_name = name;
    state.surface_map_started = true;
    // Null tells surface_statement that the map has no entry yet, so the next one starts a new
    // chain and is not appended to the previous map.
    state.surface_map_last = nullptr;
}

void surface_statement(const char* args, WorldFileState& state) {
    uint16_t index = 0;
    std::string surface;
    // The index and the surface are both needed; a word after them is ignored.
    if (scan_pattern(args, "%u %s", {index, surface}) < 2) return;
    // Without a surfacemap earlier in this file there is no map to add to.
    if (!state.surface_map_started) return;
    auto* entry = new (std::nothrow) SurfaceMapEntry;
    if (!entry) return;
    entry->index = index;
    entry->surface = surface;
    // The first entry registers the map; later ones are appended at the tail. That keeps file
    // order, so when an index is repeated, apply_surface_map uses the one written first.
    if (!state.surface_map_last) {
        if (!add_name(g_contents.surface_maps, state.surface_map_name,
                      reinterpret_cast<std::uintptr_t>(entry))) {
            // Nothing refers to the entry if it could not be registered, and surface_map_last
            // stays null, so the next surface line tries again.
            delete entry;
            return;
        }
    } else {
        state.surface_map_last->next = entry;
    }
    state.surface_map_last = entry;
}

void surfacedef_statement(const char* args, WorldFileState&) {
    std::string name, value;
    if (scan_pattern(args, "%s %s", {name, value}) < 2) return;
    // A repeated name is added in front and wins from then on, but polygons already coloured keep
    // the number they were given.
    add_name(g_contents.surface_defs, name, parse_c_unsigned(value));
}

// ---- Splits and areas ------------------------------------------------------------------

void split_statement(const char* args, WorldFileState& state) {
    begin_split_statement();
    float x = 0, y = 0, z = 0, nx = 0, ny = 0, nz = 0;
    uint16_t id = 0;
    // Six values are the point and the normal; the id may be left out and is then 0.
    if (scan_pattern(args, "%f,%f,%f %f,%f,%f %u", {x, y, z, nx, ny, nz, id}) < 6) return;
    int32_t n[3];
    // A normal of (nearly) zero length gives no plane: nothing is added.
    if (!normal_to_fixed(nx, ny, nz, n[0], n[1], n[2])) return;
    add_split_plane(state, x, y, z, n, id);
}

void splitpt_statement(const char* args, WorldFileState& state) {
    begin_split_statement();
    PointF p1, p2, p3;
    uint16_t id = 0;
    // Nine values are the three points; the id after them is optional and defaults to 0.
    if (scan_pattern(args, "%f,%f,%f %f,%f,%f %f,%f,%f %u",
                     {p1.x, p1.y, p1.z, p2.x, p2.y, p2.z, p3.x, p3.y, p3.z, id}) < 9) {
        return;
    }
    int32_t n[3];
    // Three points on one line give no plane: nothing is added.
    if (!normal_from_points(p1, p2, p3, n[0], n[1], n[2])) return;
    // The first point serves as the split's position, truncated to whole coordinates, while the
    // normal was computed from the untruncated points.
    add_split_plane(state, p1.x, p1.y, p1.z, n, id);
}

// From here on, unsegmented objects are filed by the area that holds their centre again.
void endsplits_statement(const char*, WorldFileState& state) { state.current_split = nullptr; }

void area_statement(const char* args, WorldFileState&) {
    int32_t x = 0, y = 0, z = 0;
    std::string name;
    if (scan_pattern(args, "%ld,%ld,%ld %s", {x, y, z, name}) < 4) return;
    // The area is looked up once, in the tree as it stands now; splits added later do not change
    // which area the name refers to.
    add_name(g_contents.named_areas, name,
             reinterpret_cast<std::uintptr_t>(find_area(split_root(), x, y, z)));
}

void floor_statement(const char* args, WorldFileState&) { plane_statement(args, true); }
void ceiling_statement(const char* args, WorldFileState&) { plane_statement(args, false); }
void floorpts_statement(const char* args, WorldFileState&) { plane_points_statement(args, true); }
void ceilingpts_statement(const char* args, WorldFileState&) { plane_points_statement(args, false); }

void visfrom_statement(const char* args, WorldFileState&) {
    std::string name, list;
    if (scan_pattern(args, "%s %s", {name, list}) < 2) return;
    NamedEntry* from = find_name_entry(g_contents.named_areas, name);
    if (!from) return;
    auto* area = reinterpret_cast<Area*>(from->value);
    std::size_t start = 0;
    // The test allows start to equal the size, so a list ending in a comma gives one last empty
    // piece and then stops. "hall,,yard" yields "hall", an empty piece and "yard"; empty and
    // unknown names are skipped.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string other = list.substr(start, comma == std::string::npos ? std::string::npos
                                                                         : comma - start);
        if (NamedEntry* entry = other.empty() ? nullptr : find_name_entry(g_contents.named_areas, other)) {
            // Visibility is added in one direction only, from the first area to the listed one;
            // the reverse needs its own statement.
            add_visible_area(area, reinterpret_cast<Area*>(entry->value));
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

// ---- Plane functions ---------------------------------------------------------------------

bool normal_to_fixed(float nx, float ny, float nz, int32_t& a, int32_t& b, int32_t& c) {
    // The finite test rejects NaN, infinities and a sum that overflows; the threshold keeps k from
    // being zero or tiny. For (0, 3, 1) the sum is 4, k is 4 / 2^29, and the results are 0,
    // 402653184 and 134217728. No input exceeds the sum in size, so the results stay within about
    // 2^29 and fit 32 bits.
    float s = std::fabs(nx) + std::fabs(ny) + std::fabs(nz);
    if (!std::isfinite(s) || !(s > PLANE_MIN_SUM)) return false;
    float k = s / FRACT29_SCALE;
    a = scaled(nx, k);
    b = scaled(ny, k);
    c = scaled(nz, k);
    return true;
}

bool plane_to_fixed(float a, float b, float c, float d,
                    int32_t& ra, int32_t& rb, int32_t& rc, int32_t& rd) {
    // Here d counts in the sum too, so a large d leaves fewer bits for the normal: for (0, 1, 0,
    // -1000) the sum is 1001 and rb is only about 536334. Dividing all four by the same k keeps
    // their ratios, and so the plane, up to truncation.
    float s = std::fabs(a) + std::fabs(b) + std::fabs(c) + std::fabs(d);
    if (!std::isfinite(s) || !(s > PLANE_MIN_SUM)) return false;
    float k = s / FRACT29_SCALE;
    ra = scaled(a, k);
    rb = scaled(b, k);
    rc = scaled(c, k);
    rd = scaled(d, k);
    return true;
}

namespace {

// The order of the points sets the sign: (0,0,0), (1,0,0), (0,0,1) give B = 1, and swapping the
// last two gives B = -1. If two points are equal all three terms are 0, which the threshold in the
// scaling functions rejects.
void cross_terms(const PointF& p1, const PointF& p2, const PointF& p3, float& A, float& B, float& C) {
    float ux = p2.x - p1.x, uy = p2.y - p1.y, uz = p2.z - p1.z;
    float vx = p3.x - p1.x, vy = p3.y - p1.y, vz = p3.z - p1.z;
    A = uy * vz - vy * uz;
    B = ux * vz - vx * uz;
    C = ux * vy - vx * uy;
}

}  // namespace

bool normal_from_points(const PointF& p1, const PointF& p2, const PointF& p3,
                        int32_t& a, int32_t& b, int32_t& c) {
    float A, B, C;
    cross_terms(p1, p2, p3, A, B, C);
    return normal_to_fixed(A, B, C, a, b, c);
}

bool plane_from_points(const PointF& p1, const PointF& p2, const PointF& p3,
                       int32_t& ra, int32_t& rb, int32_t& rc, int32_t& rd) {
    float A, B, C;
    cross_terms(p1, p2, p3, A, B, C);
    float D = -(A * p1.x + B * p1.y + C * p1.z);
    return plane_to_fixed(A, B, C, D, ra, rb, rc, rd);
}

// ---- Set-up ----------------------------------------------------------------------------------

void install_world_contents() { set_area_name_hook(area_name); }

// Drops the names but not the objects or areas they refer to. It must not run while a file is
// being read, because surface_map_last in that file's state would still point into a freed chain.
void reset_world_contents() {
    free_names(g_contents.named_objects);
    // Surface maps need this instead of plain free_names, which would leak the entry chains.
    free_surface_maps();
    free_names(g_contents.surface_defs);
    free_names(g_contents.named_areas);
    g_contents = WorldContentsState{};
}

}  // namespace kelvara
