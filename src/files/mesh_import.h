// Mesh import: models of today's tools (OBJ, STL, PLY, OFF, glTF 2, 3DS and
// every other format the Open Asset Import Library reads) turned into PLG
// objects. The library only reads the file; the conversion is ours:
//
//   geometry    triangles and convex planar polygons of at most
//               MESH_MAX_CORNERS corners are kept; any other polygon (non-convex,
//               not planar, or longer) is cut into triangles by ear clipping in
//               its own plane. Degenerate polygons (fewer than three distinct
//               corners after rounding, or no area) are dropped and counted.
//   placement   scaled so that the model's largest extent is `size` units
//               (MESH_DEFAULT_SIZE), centred on x = z = 0 and standing on y = 0;
//               or, with a fixed `scale`, every coordinate multiplied by it and
//               the model left where it is. Rounded to the nearest integer.
//   handedness  the library's models are right-handed (x right, y up, the
//               viewer looking along -z, front faces counter-clockwise with y
//               up); the world here is left-handed (x right, y up, z ahead) and
//               its screen's y runs down. Negating z and keeping the corner order
//               makes a front face run counter-clockwise as a viewer outside sees
//               it on this screen, the rule of PLG polygons: its normal points
//               out of the model and back-face removal keeps the outside. For a
//               z-up model (`z_up`: CAD and 3-D printing tools, often STL) y and
//               z are exchanged instead, the same kind of mirror.
//   colour      a material's diffuse colour becomes the nearest hue (1..15) and
//               brightness step of the 256-colour palette, as a cosine-lit
//               surface whose brightness gives that step where the light falls
//               square on; an emissive material becomes an absolute colour of
//               the nearest hue and step of its emissive colour. A mesh that
//               colours its vertices (scans, PLY files) gives each face the mean
//               of its corners' colours instead, cosine-lit.
//   size limit  a model with more polygons than `max_polygons` (the polygons of
//               one object list) or more vertices or polygons than one object
//               holds (MESH_OBJECT_VERTEX_LIMIT, 16-bit counts) is split
//               into several objects, neighbours together (polygons ordered by
//               their centre along the longest axis); nothing is ever cut.
//   detail      with `lod_levels` above 1, the model becomes one object with
//               that many representations, each coarser one made by clustering
//               vertices on a grid; written as a "#MULTI" file.
//
// This module reads files and builds PLG text and objects; it must not touch
// object lists, segments or the split tree (callers place what it returns).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "math/fixed.h"
#include "world/object.h"

namespace kelvara {

constexpr std::int32_t MESH_DEFAULT_SIZE = 1000;  // largest extent of an imported model, world units
constexpr int MESH_MAX_CORNERS = 16;              // longer polygons are cut into triangles
constexpr int MESH_MAX_LOD_LEVELS = 4;
constexpr int MESH_OBJECT_VERTEX_LIMIT = 0x7FFF;  // vertices and polygons of one object (16-bit counts)

struct MeshImportOptions {
    std::int32_t size = MESH_DEFAULT_SIZE;  // used when scale is 0
    double scale = 0.0;                     // non-zero: fixed factor, the model stays where it is
    int max_polygons = 800;                 // polygons per object (one object list's room)
    int lod_levels = 1;                     // 1: one representation; 2..MESH_MAX_LOD_LEVELS: #MULTI
    std::string name = "mesh";              // object name in the PLG text (no blanks, no "_")
    bool z_up = false;                      // the model's up axis is z (CAD and printing tools), not y
};

// A model as the library hands it over, in its own (right-handed) units.
struct SourceMaterial {
    double rgb[3] = {0.6, 0.6, 0.6};  // 0..1
    bool emissive = false;            // rgb is then the emissive colour
};
struct SourceFace {
    std::vector<std::int32_t> corners;  // into SourceMesh::positions, front face counter-clockwise
    std::int32_t material = 0;          // into SourceMesh::materials
    bool has_rgb = false;               // the mesh colours its vertices: rgb is their mean
    double rgb[3] = {0, 0, 0};          // 0..1
};
struct SourceMesh {
    std::vector<std::array<double, 3>> positions;
    std::vector<SourceFace> faces;
    std::vector<SourceMaterial> materials;
};

// One PLG object (one representation) ready to be written or built.
struct MeshPolygon {
    SurfaceColor color = 0;
    std::vector<std::int16_t> corners;
};
struct MeshRep {
    std::int32_t size = 0;  // representation threshold (#MULTI files)
    std::vector<std::array<Coord, 3>> vertices;
    std::vector<MeshPolygon> polygons;
};
struct MeshObject {
    std::vector<MeshRep> reps;  // one, or the levels of detail from the finest down
};
struct ConvertedMesh {
    std::vector<MeshObject> objects;
    std::string name;
    bool multires = false;
    long polygons_in = 0;       // faces of the source
    long triangulated = 0;      // faces cut into triangles
    long dropped = 0;           // degenerate faces left out
    long polygons_out = 0;      // polygons of the finest representations
};

// True when this build can read model files (the library was found at configure time).
bool mesh_import_available();

// Reads a model file through the library. False with a message in `error`.
bool read_mesh_file(const std::string& path, SourceMesh& mesh, std::string& error);

// The conversion described above. False with a message in `error` (an empty
// model, bad options, a #MULTI model too big for one object).
bool convert_mesh(const SourceMesh& mesh, const MeshImportOptions& options, ConvertedMesh& out,
                  std::string& error);

// The surface colour word for a material colour (0..1 each), see above.
SurfaceColor palette_surface_colour(const double rgb[3], bool emissive);

// Writes the PLG text: every object one after another, or with multires a
// "#MULTI" file of one object whose representations are named name_size.
void write_mesh_plg(const ConvertedMesh& mesh, std::FILE* file);
std::string mesh_plg_text(const ConvertedMesh& mesh);

// Reads a model and converts it: read_mesh_file then convert_mesh, with the
// object name taken from the file name when options.name is empty.
bool import_mesh_file(const std::string& path, MeshImportOptions options, ConvertedMesh& out,
                      std::string& error);

// Parses the shared conversion options "--size N", "--scale F", "--max-polygons N",
// "--lod N" (each taking the value after it) and "--z-up" at arguments[i]: true
// when it was one of them (i then stands on its last word), false otherwise; a bad
// value sets error.
bool parse_mesh_option(const std::vector<std::string>& arguments, std::size_t& i,
                       MeshImportOptions& options, std::string& error);

}  // namespace kelvara
