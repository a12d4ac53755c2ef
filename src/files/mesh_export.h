// Mesh export: objects of a world written for other tools through the Open
// Asset Import Library, as OBJ (with an MTL of the palette colours beside it)
// or glTF 2 (".gltf" with its ".bin", or one ".glb").
//
//   geometry   each object's current representation at its world position
//              (the representation that is drawn, as the PLG writer saves it);
//              one mesh per colour. z is negated back into the right-handed
//              convention of those tools, keeping the corner order, so faces
//              stay front faces there (the inverse of mesh import). OBJ keeps
//              the polygons; glTF holds triangles, so its polygons are fans.
//   colour     one material per distinct colour word, named "kelvara_0xHHHH",
//              whose diffuse colour is the palette colour the surface shows
//              where the light falls square on (the world's palette when a
//              palette file was loaded, else the built-in one); an absolute
//              colour is written as an emissive material too, so that
//              importing it again gives an absolute colour.
//
// This module reads objects only; it must not change them, nor touch object
// lists, segments or the split tree.
#pragma once

#include <string>
#include <vector>

#include "world/object.h"

namespace kelvara {

// The palette index a surface colour shows when lit square on, in 256 colours.
int lit_palette_index(SurfaceColor colour);

// Writes the objects to path; the format follows its extension (".obj",
// ".gltf", ".glb", any case). False with a message in error (no objects with
// polygons, an unknown extension, a write failure).
bool export_objects(const std::vector<const WorldObject*>& objects, const std::string& path,
                    std::string& error);

// Every object of the loaded world (the split tree's lists and world_objects),
// except invisible ones; with selected_only, only the selected (highlighted) ones.
std::vector<const WorldObject*> world_objects_to_export(bool selected_only);

// The objects of a PLG file (every object, as start-up loads them) written as
// a model file; objects receives their number.
bool export_plg_file(const std::string& plg_path, const std::string& path, long& objects,
                     std::string& error);

}  // namespace kelvara
