#include "files/mesh_import.h"

#include <gtest/gtest.h>

#include "mesh_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/plg.h"
#include "platform/dos_file.h"
#include "world/object.h"

namespace kelvara {
namespace {

using MeshImport = MeshFileTest;

// A unit cube around the origin, every face counter-clockwise seen from outside.
const char* CUBE_OBJ =
    "mtllib cube.mtl\n"
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "usemtl red\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n";

TEST_F(MeshImport, CubeIsScaledStoodOnTheGroundAndFacesOutward) {
    write("cube.mtl", "newmtl red\nKd 1 0 0\n");
    write("cube.obj", CUBE_OBJ);
    ReadBack got = read_back(convert("cube.obj"));
    // Largest extent 1000 (the default size), centred on x = z = 0, standing on y = 0;
    // z is mirrored into this world. Pure red: hue 2 at its brightest step, cosine-lit.
    const SurfaceColor red = 0x12FF;
    const Coord l = -500, r = 500, b = 0, t = 1000;
    // Corners as the file gives them, with z negated (the OBJ's -1 is our +500).
    std::vector<Face> want = {
        face(red, {{l, b, r}, {l, t, r}, {r, t, r}, {r, b, r}}),  // f 1 4 3 2: z = -1
        face(red, {{l, b, l}, {r, b, l}, {r, t, l}, {l, t, l}}),  // f 5 6 7 8: z = +1
        face(red, {{l, b, r}, {r, b, r}, {r, b, l}, {l, b, l}}),  // f 1 2 6 5: y = -1
        face(red, {{l, t, r}, {l, t, l}, {r, t, l}, {r, t, r}}),  // f 4 8 7 3: y = +1
        face(red, {{l, b, r}, {l, b, l}, {l, t, l}, {l, t, r}}),  // f 1 5 8 4: x = -1
        face(red, {{r, b, r}, {r, t, r}, {r, t, l}, {r, b, l}}),  // f 2 3 7 6: x = +1
    };
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got.faces, want);
    EXPECT_EQ(got.objects, 1);
    EXPECT_TRUE(got.all_outward) << "a face would be removed as a back face from outside";
}

TEST_F(MeshImport, AnyNameGivesAReadableHeader) {
    write("cube.obj", CUBE_OBJ);
    MeshImportOptions options;
    options.name = std::string(150, 'n') + " with_blanks #and* comments";
    options.max_polygons = 3;  // two objects, named with a part number
    ReadBack got = read_back(convert("cube.obj", options));
    EXPECT_EQ(got.objects, 2);
    EXPECT_EQ(got.faces.size(), 6u);
    options.lod_levels = 2;
    options.max_polygons = 800;
    const std::string plg = convert("cube.obj", options);
    auto file = DataFile::from_bytes(plg);
    WorldObject* object = load_plg_multires(*file);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(plg_error(), 0);
    EXPECT_EQ(object->reps->size, 24);
    delete_object(object);
}

TEST_F(MeshImport, SizeAndFixedScaleOptions) {
    write("cube.obj", CUBE_OBJ);
    MeshImportOptions options;
    options.size = 250;
    ReadBack sized = read_back(convert("cube.obj", options));
    ASSERT_FALSE(sized.faces.empty());
    Coord lo = 0, hi = 0;
    for (const Face& f : sized.faces)
        for (const Point& p : f.corners) lo = std::min(lo, p[0]), hi = std::max(hi, p[0]);
    EXPECT_EQ(lo, -125);
    EXPECT_EQ(hi, 125);
    // A fixed scale leaves the model where it is: the corner (1, 1, 1) becomes (30, 30, -30).
    options.scale = 30;
    ReadBack scaled = read_back(convert("cube.obj", options));
    bool found = false;
    for (const Face& f : scaled.faces)
        for (const Point& p : f.corners) found = found || p == Point{30, 30, -30};
    EXPECT_TRUE(found);
}

TEST_F(MeshImport, ZUpModelsStandOnTheGroundFacingOutward) {
    // A box twice as tall along z: with z up it stands 1000 high and 500 wide.
    write("tall.obj",
          "v -1 -1 -2\nv 1 -1 -2\nv 1 1 -2\nv -1 1 -2\nv -1 -1 2\nv 1 -1 2\nv 1 1 2\nv -1 1 2\n"
          "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n");
    MeshImportOptions options;
    options.z_up = true;
    ReadBack got = read_back(convert("tall.obj", options));
    Coord top = 0, bottom = 1, wide = 0;
    for (const Face& f : got.faces)
        for (const Point& p : f.corners) top = std::max(top, p[1]), bottom = std::min(bottom, p[1]), wide = std::max(wide, p[0]);
    EXPECT_EQ(top, 1000);
    EXPECT_EQ(bottom, 0);
    EXPECT_EQ(wide, 250);
    EXPECT_TRUE(got.all_outward);
}

TEST_F(MeshImport, TetrahedronKeepsOneColourPerFace) {
    write("tet.mtl",
          "newmtl red\nKd 1 0 0\n"
          "newmtl green\nKd 0 1 0\n"
          "newmtl blue\nKd 0 0 0.5\n"
          "newmtl lamp\nKd 0 0 0\nKe 1 1 0\n");
    write("tet.obj",
          "mtllib tet.mtl\n"
          "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
          "usemtl red\nf 1 3 2\n"
          "usemtl green\nf 1 2 4\n"
          "usemtl blue\nf 1 4 3\n"
          "usemtl lamp\nf 2 3 4\n");
    ReadBack got = read_back(convert("tet.obj"));
    ASSERT_EQ(got.faces.size(), 4u);
    for (const Face& f : got.faces) EXPECT_EQ(f.corners.size(), 3u);
    const std::vector<SurfaceColor> colours = sorted_colours(got);
    // Emissive yellow: absolute (type 0), hue 4, step 15. Lit: red hue 2 step 15,
    // green hue 6 step 15, half blue hue 11 step 7 (2 x ceil(8.5 x 7) = 120 = 0x78).
    EXPECT_EQ(colours, (std::vector<SurfaceColor>{0x04F8, 0x12FF, 0x16FF, 0x1B78}));
    EXPECT_TRUE(got.all_outward);
}

TEST_F(MeshImport, VertexColoursGiveEachFaceTheMeanOfItsCorners) {
    // A PLY square of two triangles: one with red corners, one with green ones.
    write("colours.ply",
          "ply\nformat ascii 1.0\nelement vertex 6\nproperty float x\nproperty float y\nproperty float z\n"
          "property uchar red\nproperty uchar green\nproperty uchar blue\nelement face 2\n"
          "property list uchar int vertex_indices\nend_header\n"
          "0 0 0 255 0 0\n1 0 0 255 0 0\n0 1 0 255 0 0\n1 0 0 0 255 0\n1 1 0 0 255 0\n0 1 0 0 255 0\n"
          "3 0 1 2\n3 3 4 5\n");
    ReadBack got = read_back(convert("colours.ply"));
    ASSERT_EQ(got.faces.size(), 2u);
    EXPECT_EQ(sorted_colours(got), (std::vector<SurfaceColor>{0x12FF, 0x16FF}));  // red and green, cosine-lit
}

TEST_F(MeshImport, NonConvexFaceIsTriangulatedAndConvexOnesKept) {
    // An L of six corners (area 3) and a convex pentagon, both facing the same way.
    write("shapes.obj",
          "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\n"
          "v 4 0 0\nv 6 0 0\nv 6.5 1 0\nv 5 2 0\nv 3.5 1 0\n"
          "f 1 2 3 4 5 6\n"
          "f 7 8 9 10 11\n");
    ReadBack got = read_back(convert("shapes.obj"));
    EXPECT_EQ(last_.triangulated, 1);
    int pentagons = 0, triangles = 0;
    double triangle_area = 0;
    for (const Face& f : got.faces) {
        if (f.corners.size() == 5) ++pentagons;
        if (f.corners.size() != 3) continue;
        ++triangles;
        const Point& a = f.corners[0];
        const Point& b = f.corners[1];
        const Point& c = f.corners[2];
        // Signed area in the (x, y) plane: every piece keeps the L's facing.
        double area = 0.5 * (static_cast<double>(b[0] - a[0]) * (c[1] - a[1]) -
                             static_cast<double>(b[1] - a[1]) * (c[0] - a[0]));
        EXPECT_GT(area, 0);
        triangle_area += area;
    }
    EXPECT_EQ(pentagons, 1);
    EXPECT_EQ(triangles, 4);
    // The scale is 1000 / 6.5 per model unit: the pieces cover the L's 3 square units.
    const double unit = 1000.0 / 6.5;
    EXPECT_NEAR(triangle_area, 3 * unit * unit, 0.01 * 3 * unit * unit);
}

// A flat grid of n x n quads, one polygon each.
std::string grid_obj(int n) {
    std::string text;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) text += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int a = y * (n + 1) + x + 1;
            text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + n + 2) + " " +
                    std::to_string(a + n + 1) + "\n";
        }
    return text;
}

TEST_F(MeshImport, MeshOverTheObjectListSizeBecomesSeveralObjectsWithNothingCut) {
    write("grid.obj", grid_obj(30));  // 900 quads
    MeshImportOptions one;
    one.max_polygons = 900;
    ReadBack whole = read_back(convert("grid.obj", one));
    EXPECT_EQ(whole.objects, 1);
    ReadBack split = read_back(convert("grid.obj"));  // 800 per object
    EXPECT_EQ(split.objects, 2);
    EXPECT_LE(split.largest_object, 800);
    EXPECT_EQ(split.faces, whole.faces);
    MeshImportOptions small;
    small.max_polygons = 100;
    ReadBack nine = read_back(convert("grid.obj", small));
    EXPECT_EQ(nine.objects, 9);
    EXPECT_EQ(nine.faces, whole.faces);
}

TEST_F(MeshImport, ObjectsNeverHoldMoreVerticesOrPolygonsThanTheirCountsReach) {
    // 200 x 200 quads share 40,401 vertices: more than 16-bit indices reach, so even
    // with room for every polygon in one object the mesh is split by its vertices.
    write("big.obj", grid_obj(200));
    MeshImportOptions options;
    options.max_polygons = 100000;
    ConvertedMesh mesh;
    std::string error;
    ASSERT_TRUE(import_mesh_file((dir_ / "big.obj").string(), options, mesh, error)) << error;
    EXPECT_GE(mesh.objects.size(), 2u);
    long polygons = 0;
    for (const MeshObject& object : mesh.objects) {
        EXPECT_LE(object.reps[0].vertices.size(), static_cast<std::size_t>(MESH_OBJECT_VERTEX_LIMIT));
        polygons += static_cast<long>(object.reps[0].polygons.size());
    }
    EXPECT_EQ(polygons, 40000);
    // Triangles share their vertices more: 2 x 150 x 150 = 45,000 of them over 22,801
    // vertices still make two objects, as a polygon count is 16-bit as well.
    std::string triangles;
    for (int y = 0; y <= 150; ++y)
        for (int x = 0; x <= 150; ++x) triangles += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 150; ++x) {
            const int a = y * 151 + x + 1, b = a + 1, c = a + 152, d = a + 151;
            triangles += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n";
            triangles += "f " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(d) + "\n";
        }
    write("tri.obj", triangles);
    ASSERT_TRUE(import_mesh_file((dir_ / "tri.obj").string(), options, mesh, error)) << error;
    ASSERT_EQ(mesh.objects.size(), 2u);
    for (const MeshObject& object : mesh.objects)
        EXPECT_LE(object.reps[0].polygons.size(), static_cast<std::size_t>(MESH_OBJECT_VERTEX_LIMIT));
    ReadBack back = read_back(mesh_plg_text(mesh));
    EXPECT_EQ(back.faces.size(), 45000u);
}

TEST_F(MeshImport, LevelsOfDetailMakeOneMultiResolutionObject) {
    write("grid.obj", grid_obj(64));
    MeshImportOptions options;
    options.lod_levels = 3;
    options.max_polygons = 5000;
    const std::string plg = convert("grid.obj", options);
    ASSERT_NE(plg.find("#MULTI"), std::string::npos);
    auto file = DataFile::from_bytes(plg);
    WorldObject* object = load_plg_multires(*file);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(plg_error(), 0);
    std::vector<std::int32_t> sizes;
    std::vector<int> polygons;
    for (const ObjectRep* r = object->reps; r; r = r->next) {
        sizes.push_back(r->size);
        polygons.push_back(r->polygon_count);
    }
    EXPECT_EQ(sizes, (std::vector<std::int32_t>{40, 12, 0}));
    ASSERT_EQ(polygons.size(), 3u);
    EXPECT_EQ(polygons[0], 4096);
    EXPECT_LT(polygons[1], polygons[0]);
    EXPECT_LT(polygons[2], polygons[1]);
    EXPECT_GT(polygons[2], 0);
    delete_object(object);

    // One object cannot hold more than the polygons of one list: said, not cut.
    options.max_polygons = 4000;
    ConvertedMesh mesh;
    std::string error;
    EXPECT_FALSE(import_mesh_file((dir_ / "grid.obj").string(), options, mesh, error));
    EXPECT_NE(error.find("4096 polygons"), std::string::npos) << error;
}

TEST_F(MeshImport, UnreadableAndEmptyModelsAreReported) {
    ConvertedMesh mesh;
    std::string error;
    EXPECT_FALSE(import_mesh_file((dir_ / "missing.obj").string(), {}, mesh, error));
    EXPECT_NE(error.find("missing.obj"), std::string::npos);
    write("points.obj", "v 0 0 0\nv 1 0 0\nv 1 1 1\nf 1 2 2\n");
    error.clear();
    EXPECT_FALSE(import_mesh_file((dir_ / "points.obj").string(), {}, mesh, error));
    EXPECT_FALSE(error.empty());
}

TEST(MeshOptions, ParsedWithTheirValues) {
    MeshImportOptions options;
    std::string error;
    std::vector<std::string> args = {"--size", "250", "--lod", "3", "--max-polygons", "x", "other"};
    std::size_t i = 0;
    EXPECT_TRUE(parse_mesh_option(args, i, options, error));
    EXPECT_EQ(options.size, 250);
    i = 2;
    EXPECT_TRUE(parse_mesh_option(args, i, options, error));
    EXPECT_EQ(options.lod_levels, 3);
    EXPECT_EQ(i, 3u);
    i = 4;
    EXPECT_TRUE(parse_mesh_option(args, i, options, error));
    EXPECT_FALSE(error.empty());
    i = 6;
    error.clear();
    EXPECT_FALSE(parse_mesh_option(args, i, options, error));
    std::vector<std::string> lod = {"--lod", "9"};
    i = 0;
    EXPECT_TRUE(parse_mesh_option(lod, i, options, error));
    EXPECT_NE(error.find("--lod"), std::string::npos);
}

}  // namespace
}  // namespace kelvara
