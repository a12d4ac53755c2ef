// PLG files: the text format of polygon objects, single and multi-resolution.
// The reader turns the text into WorldObjects through the object operations of
// src/world/object.h only; the writer stores an object's current representation
// back as PLG text. The loader settings (scale, shift, sort type, surface map)
// are global to the loader and stay in force until changed.
//
// Layout of one object (one representation); a line holds at most 999
// characters, and everything from a "#" or "*" on is a comment (strip_line,
// files/scan.h); lines that are empty after that cut may stand anywhere:
//   name vertex_count polygon_count        (name at most 99 characters)
//   x y z                                   (vertex_count lines)
//   colour n i1 .. in                       (polygon_count lines)
// A file marked by "#MULTI" before its first header is multi-resolution: the
// text after the first "_" of a name is the representation's size threshold.
//
// plg_error after a load:
//    0  success, also the end of the file where a header was expected
//   -1  the header line does not hold a name of at most 99 characters and two
//       integers, or it is longer than 999 characters
//   -2  the object or representation cannot be created: a vertex or polygon
//       count of 0 or less or above 32767 (counts are 16-bit), or no memory
//   -4  the file ends before all vertex lines were read
//   -5  a vertex line does not hold three numbers, is longer than 999
//       characters, or gives a coordinate outside the 32-bit range after the
//       scale and shift
//   -6  the file ends before all polygon lines were read
//   -8  a polygon line holds no vertex count after the colour
//   -9  a polygon cannot be created: a vertex count of 0 or less or above
//       32767, no memory, fewer vertex indices than the count, an index
//       outside 0 .. vertex count - 1, or a line longer than 999 characters
// On any failure the reader stops at once, behind the failing line; no vertex
// index outside its representation ever reaches the object model.
//
// This module must not touch object lists, segments or the split tree: callers
// file and place what it returns.
#pragma once

#include <cstdint>
#include <cstdio>

#include "files/scan.h"
#include "math/fixed.h"
#include "platform/dos_file.h"
#include "world/object.h"

namespace kelvara {

constexpr std::size_t PLG_MAX_LINE = 999;  // characters of a line, without its newline
constexpr std::size_t PLG_MAX_NAME = 99;   // characters of an object name

constexpr std::int16_t PLG_OK = 0;
constexpr std::int16_t PLG_BAD_HEADER = -1;
constexpr std::int16_t PLG_CANNOT_CREATE = -2;
constexpr std::int16_t PLG_EOF_IN_VERTICES = -4;
constexpr std::int16_t PLG_BAD_VERTEX = -5;
constexpr std::int16_t PLG_EOF_IN_POLYGONS = -6;
constexpr std::int16_t PLG_NO_VERTEX_COUNT = -8;
constexpr std::int16_t PLG_BAD_POLYGON = -9;

// The outcome of the last load (see the table above).
std::int16_t plg_error();

// ---- Loader settings ----------------------------------------------------------

struct PlgSettings {
    double scale[3] = {1.0, 1.0, 1.0};   // vertex x, y, z factors
    Coord shift[3] = {0, 0, 0};          // added after scaling
    std::uint16_t sort_type = 0;         // given to every loaded object (bits 0..9 used)
    const SurfaceColor* surface_map = nullptr;  // not owned; null: no map
    int surface_map_count = 0;
};
const PlgSettings& plg_settings();

void set_plg_scale(double sx, double sy, double sz);
void set_plg_shift(Coord x, Coord y, Coord z);
void set_plg_sort_type(std::uint16_t type);
// The table must stay valid while it is set; null or a count of 0 or less sets no map.
void set_plg_surface_map(const SurfaceColor* table, int count);

// A colour with bit 15 clear is returned unchanged. Otherwise bits 0..14 are an
// index: entry index of the surface map when there is one and the index is below
// its count, else the index itself.
SurfaceColor map_surface_index(SurfaceColor color);

// ---- Reading --------------------------------------------------------------------

// Reads one representation. With a null slot a new object is created and stored
// there; otherwise the representation is added to that object. Returns 0, or -1
// on failure and at the end of the file (where plg_error is left unchanged).
int read_plg_representation(DataFile& file, WorldObject*& slot);

// One object: a new object from the next representation of the file, with the
// sort type setting. Null on failure (nothing partly built is kept) and at the
// end of the file; call again for the next object, then look at plg_error.
WorldObject* load_plg_object(DataFile& file);

// Every representation of the file into one object, with the sort type setting.
// The object keeps the representations completed before a failure, and a failed
// one as far as it was built; null when no object was created.
WorldObject* load_plg_multires(DataFile& file);

// ---- Writing ----------------------------------------------------------------------

// Writes the current representation as PLG text: "SAVED nv np", the vertices at
// their world positions, and each polygon as "0x%04X n i1 .. in" with bit 15 (the
// highlight marker) cleared. Nothing is written for an object without a
// representation. Returns 0; write errors stay on the stream for its owner
// (AtomicWriter::commit) to find.
int save_plg_object(const WorldObject* object, std::FILE* file);

// Restores the initial state: plg_error 0, scale 1, shift 0, sort 0, no map.
void reset_plg();

}  // namespace kelvara
