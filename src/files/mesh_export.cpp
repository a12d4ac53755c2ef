/*
 * Turns objects into a scene of the Open Asset Import Library and lets that library write the
 * file. world_objects_to_export and export_plg_file supply lists of objects; export_objects does
 * the writing, with gather grouping the faces by colour word and lit_palette_index picking one
 * flat colour for each group. Group m becomes both material m and mesh m, so the order kept in
 * ExportGroups fixes the numbering in the output. Without the library the same functions still
 * build, but export_objects only sets an error and returns false.
 */
#include "files/mesh_export.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>

#include "app/shell_state.h"
#include "devices/memory_video.h"
#include "files/plg.h"
#include "files/statements.h"
#include "platform/dos_file.h"
#include "world/object_list.h"
#include "world/split.h"

#ifdef KELVARA_HAVE_ASSIMP
#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#endif

namespace kelvara {

namespace {

// Corners are world positions in this world's left-handed axes; the change of handedness waits
// until export_objects writes them.
struct ExportFace {
    std::vector<std::array<Coord, 3>> corners;
};
// Faces grouped by colour word, in the order the colours first appear.
struct ExportGroups {
    // Positions in this list number the materials and meshes. The map alone would yield the
    // colours sorted by value instead.
    std::vector<SurfaceColor> colours;
    std::map<SurfaceColor, std::vector<ExportFace>> faces;
};

// The only call sits in the part of export_objects that needs the library, hence the attribute for
// builds without it.
[[maybe_unused]] ExportGroups gather(const std::vector<const WorldObject*>& objects) {
    ExportGroups groups;
    std::vector<std::int16_t> indices;
    for (const WorldObject* object : objects) {
        std::int16_t vertex_count = 0, polygon_count = 0;
        // An object whose counts cannot be had is passed over and does not stop the others.
        if (!get_object_counts(object, &vertex_count, &polygon_count)) continue;
        for (std::int16_t i = 0; i < polygon_count; ++i) {
            SurfaceColor colour = 0;
            std::int16_t corners = 0;
            // First of two calls: without an index buffer it asks for the colour and the corner
            // count, so that the buffer for the second call can be sized to fit.
            get_polygon_info(object, i, &colour, &corners, nullptr, 0);
            if (corners < 3) continue;  // points and lines have no surface to write
            indices.assign(static_cast<std::size_t>(corners), 0);
            get_polygon_info(object, i, nullptr, nullptr, indices.data(), corners);
            ExportFace face;
            for (std::int16_t index : indices) {
                std::array<Coord, 3> p{};
                get_vertex_world(object, index, &p[0], &p[1], &p[2]);
                face.corners.push_back(p);
            }
            // Clearing bit 15 before the lookup puts a highlighted face and a plain one of the
            // same colour into one group: 0x93AA and 0x13AA both land under 0x13AA.
            colour &= 0x7FFF;  // the highlight marker is no colour
            auto [it, added] = groups.faces.try_emplace(colour);
            if (added) groups.colours.push_back(colour);
            it->second.push_back(std::move(face));
        }
    }
    return groups;
}

[[maybe_unused]] std::string lower_extension(const std::string& path) {
    std::size_t dot = path.rfind('.');
    std::size_t slash = path.find_last_of("/\\");
    // A dot ahead of the last separator belongs to a directory: "models.v2/cube" has no extension,
    // while "a/Cube.OBJ" gives ".obj".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

// Bits 12 and 13 of the word choose the lighting type, bits 8 to 11 the hue, and the low byte the
// brightness. The hue moves to the high nibble of the index and the brightness supplies the low
// one: 0x0385 gives 0x30 | 8 = 56.
int lit_palette_index(SurfaceColor colour) {
    const int type = (colour >> 12) & 3;
    const int hue16 = (colour & 0x0F00) >> 4;
    const int b = colour & 0xFF;
    switch (type) {
    case 0:  // absolute: hue 0 names the palette index itself
        return hue16 == 0 ? b : hue16 | ((b >> 4) & 15);
    case 1: {  // cosine-lit with the light square on: (128 x (b >> 1)) / 1088
        // For 0x13AA, b is 170 and v is 128 x 85 / 1088 = 10, so the index is 0x3A. A b below 18
        // gives v = 0, and then the index is 0 whatever the hue.
        const int v = (128 * (b >> 1)) / 1088;
        return v < 1 ? 0 : hue16 | std::min(v, 15);
    }
    default:  // metal and glass with the light square on: (b - 64) >> 3
        // For 0x23A0, (160 - 64) >> 3 = 12 gives 0x3C. The mask keeps the step from spilling into
        // the hue bits.
        return hue16 | (((b - 64) >> 3) & 15);
    }
}

std::vector<const WorldObject*> world_objects_to_export(bool selected_only) {
    std::vector<const WorldObject*> objects;
    auto add = [&](WorldObject* object) {
        const std::uint16_t flags = object->flags;
        if (flags & OBJ_INVISIBLE) return;
        if (selected_only && !(flags & OBJ_HIGHLIGHTED)) return;
        objects.push_back(object);
    };
    // Either source may be absent, so each is tested before it is walked. Objects of the tree come
    // first in the result.
    if (split_root()) for_each_object_in_tree(split_root(), add);
    if (shell().world_objects) for_each_in_list(shell().world_objects, add);
    return objects;
}

bool export_objects(const std::vector<const WorldObject*>& objects, const std::string& path, std::string& error) {
#ifdef KELVARA_HAVE_ASSIMP
    const std::string ext = lower_extension(path);
    const char* format = ext == ".obj" ? "obj" : ext == ".gltf" ? "gltf2" : ext == ".glb" ? "glb2" : nullptr;
    if (!format) {
        error = "cannot write '" + path + "': the name must end in .obj, .gltf or .glb";
        return false;
    }
    const bool triangles_only = ext != ".obj";
    ExportGroups groups = gather(objects);
    // Catches an empty list as well as objects made only of points and lines, before any scene
    // memory is allocated.
    if (groups.colours.empty()) {
        error = "cannot write '" + path + "': no object with polygons to write";
        return false;
    }
    const PaletteTable& loaded = palette_table();
    static const std::array<uint8_t, 768> built_in = default_palette(256);
    // The table is chosen per index, so a loaded palette with too few entries is completed from
    // the built-in one. Components are 6-bit: 63 maps to 1.0.
    auto palette_rgb = [&](int index, int component) {
        const uint8_t* table = loaded.count > index ? loaded.entries : built_in.data();
        return static_cast<float>(table[index * 3 + component] & 63) / 63.0f;
    };

    // The scene's destructor frees the materials, meshes, node and arrays attached below. They
    // must therefore come from new and must not be deleted here, whether the export succeeds or
    // fails.
    aiScene scene;
    const unsigned count = static_cast<unsigned>(groups.colours.size());
    scene.mNumMaterials = count;
    scene.mMaterials = new aiMaterial*[count];
    scene.mNumMeshes = count;
    scene.mMeshes = new aiMesh*[count];
    scene.mRootNode = new aiNode();
    scene.mRootNode->mName = "kelvara";
    scene.mRootNode->mNumMeshes = count;
    scene.mRootNode->mMeshes = new unsigned[count];
    for (unsigned m = 0; m < count; ++m) {
        const SurfaceColor colour = groups.colours[m];
        auto* material = new aiMaterial();
        char name[32];
        std::snprintf(name, sizeof name, "kelvara_0x%.4X", static_cast<unsigned>(colour));
        aiString material_name(name);
        material->AddProperty(&material_name, AI_MATKEY_NAME);
        const int index = lit_palette_index(colour) & 255;
        aiColor3D rgb(palette_rgb(index, 0), palette_rgb(index, 1), palette_rgb(index, 2));
        material->AddProperty(&rgb, 1, AI_MATKEY_COLOR_DIFFUSE);
        if (((colour >> 12) & 3) == 0) material->AddProperty(&rgb, 1, AI_MATKEY_COLOR_EMISSIVE);
        scene.mMaterials[m] = material;

        // Every face has corners of its own carrying its normal: the surfaces are
        // flat, as they are drawn here.
        const std::vector<ExportFace>& faces = groups.faces[colour];
        std::vector<std::vector<unsigned>> polygons;
        std::vector<aiVector3D> positions, normals;
        for (const ExportFace& face : faces) {
            // Faces share no vertices, so the corners of this face are simply numbered onwards
            // from here.
            const unsigned first = static_cast<unsigned>(positions.size());
            // The normal below is computed from these mirrored positions, not from the world ones,
            // so that it agrees with the corner order as written.
            for (const auto& p : face.corners)
                positions.emplace_back(static_cast<float>(p[0]), static_cast<float>(p[1]), -static_cast<float>(p[2]));
            // Newell's normal of the corners as written.
            aiVector3D n(0, 0, 0);
            for (std::size_t k = 0; k < face.corners.size(); ++k) {
                const aiVector3D& u = positions[first + k];
                const aiVector3D& v = positions[first + (k + 1) % face.corners.size()];
                n.x += (u.y - v.y) * (u.z + v.z);
                n.y += (u.z - v.z) * (u.x + v.x);
                n.z += (u.x - v.x) * (u.y + v.y);
            }
            // A face without area has a zero normal, which stays zero because normalising it would
            // divide by zero.
            if (n.Length() > 0) n.Normalize();
            for (std::size_t k = 0; k < face.corners.size(); ++k) normals.push_back(n);
            std::vector<unsigned> corners;
            for (unsigned k = 0; k < face.corners.size(); ++k) corners.push_back(first + k);
            if (triangles_only && corners.size() > 3) {
                // A fan from corner 0: five corners give (0,1,2), (0,2,3) and (0,3,4).
                for (std::size_t k = 1; k + 1 < corners.size(); ++k)
                    polygons.push_back({corners[0], corners[k], corners[k + 1]});
            } else {
                polygons.push_back(std::move(corners));
            }
        }
        auto* mesh = new aiMesh();
        mesh->mName = name;
        mesh->mMaterialIndex = m;
        mesh->mNumVertices = static_cast<unsigned>(positions.size());
        mesh->mVertices = new aiVector3D[positions.size()];
        mesh->mNormals = new aiVector3D[positions.size()];
        std::copy(positions.begin(), positions.end(), mesh->mVertices);
        std::copy(normals.begin(), normals.end(), mesh->mNormals);
        mesh->mNumFaces = static_cast<unsigned>(polygons.size());
        mesh->mFaces = new aiFace[polygons.size()];
        unsigned types = 0;
        for (std::size_t f = 0; f < polygons.size(); ++f) {
            aiFace& out = mesh->mFaces[f];
            out.mNumIndices = static_cast<unsigned>(polygons[f].size());
            out.mIndices = new unsigned[polygons[f].size()];
            std::copy(polygons[f].begin(), polygons[f].end(), out.mIndices);
            // A mesh has to declare the kinds of face it holds, so the flags are collected over
            // its whole list.
            types |= polygons[f].size() == 3 ? aiPrimitiveType_TRIANGLE : aiPrimitiveType_POLYGON;
        }
        mesh->mPrimitiveTypes = types;
        scene.mMeshes[m] = mesh;
        scene.mRootNode->mMeshes[m] = m;
    }
    Assimp::Exporter exporter;
    if (exporter.Export(&scene, format, resolve_dos_path(path)) != aiReturn_SUCCESS) {
        error = "cannot write '" + path + "': " + exporter.GetErrorString();
        return false;
    }
    return true;
#else
    (void)objects;
    error = "cannot write '" + path + "': this build has no mesh export (the Open Asset Import Library was not found)";
    return false;
#endif
}

bool export_plg_file(const std::string& plg_path, const std::string& path, long& objects, std::string& error) {
    objects = 0;
    auto file = DataFile::open(plg_path);
    if (!file) {
        error = "cannot open '" + plg_path + "'";
        return false;
    }
    std::vector<const WorldObject*> loaded;
    while (WorldObject* object = load_plg_object(*file)) loaded.push_back(object);
    // The loading loop stops on a null object, which may mean the end of the file or an error; the
    // error code tells which. After an error nothing is exported, not even the objects that did
    // load.
    const int load_error = plg_error();
    bool ok = load_error == 0;
    if (!ok) error = "cannot read '" + plg_path + "': load error " + std::to_string(load_error);
    else ok = export_objects(loaded, path, error);
    // Runs on success and failure alike: the loaded objects belong to this function, and they can
    // go only once export_objects has finished reading them.
    objects = static_cast<long>(loaded.size());
    for (const WorldObject* object : loaded) delete_object(const_cast<WorldObject*>(object));
    return ok;
}

}  // namespace kelvara
