/*
 * Checks the mesh exporter by round trip: PLG text is loaded into world objects, export_objects
 * writes them to a scratch directory, the mesh importer turns that file back into PLG text, and
 * read_back reduces it to sorted faces. These are compared with the faces read straight from the
 * same text. The remaining tests cover the error messages, the choice of objects to export and the
 * palette index of a lit colour.
 */
#include "files/mesh_export.h"

#include <gtest/gtest.h>

#include "app/shell_state.h"
#include "mesh_fixture.h"
#include "world/object_list.h"

namespace kelvara {
namespace {

// A cube and a pyramid beside it. Colours: cosine-lit red at step 13 (0x12DE),
// an absolute yellow (0x04F8) and a cosine-lit blue at step 9 (0x1B9A); the
// pyramid's first face is highlighted (bit 15), which is no colour.
const char* WORLD_PLG =
    "cube 8 6\n"
    "-500 0 500\n-500 0 -500\n-500 1000 -500\n-500 1000 500\n"
    "500 1000 500\n500 0 500\n500 0 -500\n500 1000 -500\n"
    "0x12DE 4 0 1 2 3\n0x12DE 4 0 3 4 5\n0x12DE 4 1 6 7 2\n"
    "0x12DE 4 0 5 6 1\n0x04F8 4 3 2 7 4\n0x1B9A 4 5 4 7 6\n"
    "pyramid 5 5\n"
    "2000 0 0\n3000 0 0\n3000 0 1000\n2000 0 1000\n2500 800 500\n"
    "0x92DE 3 0 4 1\n0x12DE 3 1 4 2\n0x12DE 3 2 4 3\n0x12DE 3 3 4 0\n0x1B9A 4 0 1 2 3\n";

// Owns the loaded objects through raw pointers: SetUp fills objects_ in the order of the text, so
// index 0 is the cube and 1 the pyramid, and TearDown deletes them.
class MeshExport : public MeshFileTest {
protected:
    void SetUp() override {
        MeshFileTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be tested again
        // here before going on.
        if (IsSkipped()) return;
        auto file = DataFile::from_bytes(WORLD_PLG);
        while (WorldObject* object = load_plg_object(*file)) objects_.push_back(object);
        ASSERT_EQ(objects_.size(), 2u);
    }
    void TearDown() override {
        for (WorldObject* object : objects_) delete_object(object);
        MeshFileTest::TearDown();
    }
    std::vector<const WorldObject*> all() const { return {objects_.begin(), objects_.end()}; }

    std::vector<WorldObject*> objects_;
};

// The faces of the world, without the highlight marker.
std::vector<Face> original_faces() {
    std::vector<Face> faces = read_back(WORLD_PLG).faces;
    // Turns the pyramid's 0x92DE into 0x12DE. Colour takes part in the ordering of faces, hence
    // the new sort afterwards.
    for (Face& f : faces) f.color &= 0x7FFF;
    std::sort(faces.begin(), faces.end());
    return faces;
}

TEST_F(MeshExport, ObjRoundTripKeepsGeometryFacingAndColours) {
    std::string error;
    ASSERT_TRUE(export_objects(all(), (dir_ / "world.obj").string(), error)) << error;
    // An OBJ file holds no materials itself; it refers to this companion file for them.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "world.mtl"));
    MeshImportOptions options;
    options.scale = 1;  // world units as they are, the model where it stood
    ReadBack back = read_back(convert("world.obj", options));
    // Faces are rotated to a common first corner but never reversed, so a flipped winding fails
    // here too.
    EXPECT_EQ(back.faces, original_faces());
}

TEST_F(MeshExport, GltfRoundTripKeepsTheSurfaceAsTriangles) {
    for (const char* name : {"world.gltf", "world.glb"}) {
        std::string error;
        ASSERT_TRUE(export_objects(all(), (dir_ / name).string(), error)) << error;
        MeshImportOptions options;
        options.scale = 1;
        ReadBack back = read_back(convert(name, options));
        // Every polygon of n corners comes back as n - 2 triangles of its colour
        // over the same corners.
        std::vector<Face> want = original_faces();
        // Comes to 18: the cube's six quads give 12, the pyramid's four triangles 4 and its base
        // 2.
        std::size_t triangles = 0;
        std::vector<std::pair<SurfaceColor, Point>> want_corners, got_corners;
        for (const Face& f : want) {
            triangles += f.corners.size() - 2;
            for (const Point& p : f.corners) want_corners.push_back({f.color, p});
        }
        for (const Face& f : back.faces) {
            EXPECT_EQ(f.corners.size(), 3u) << name;
            for (const Point& p : f.corners) got_corners.push_back({f.color, p});
        }
        EXPECT_EQ(back.faces.size(), triangles) << name;
        // Splitting a quad repeats corners (4 become 6), so both lists are reduced to distinct
        // colour and corner pairs before they are compared.
        for (auto* list : {&want_corners, &got_corners}) {
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
        EXPECT_EQ(got_corners, want_corners) << name;
        // Each triangle faces the way the polygon it came from faces.
        auto normal = [](const std::vector<Point>& c) {
            std::array<double, 3> u, v;
            for (int a = 0; a < 3; ++a) u[a] = c[1][a] - c[0][a], v[a] = c[2][a] - c[0][a];
            // Cross product of the two edges leaving the first corner. Three corners are enough
            // for the quads as well, since they are flat.
            return std::array<double, 3>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        };
        for (const Face& t : back.faces) {
            const Face* source = nullptr;
            for (const Face& f : want) {
                // Two different faces of this world share at most two corners, so three matching
                // corners single out one source polygon.
                if (f.color != t.color) continue;
                if (std::all_of(t.corners.begin(), t.corners.end(), [&](const Point& p) {
                        return std::find(f.corners.begin(), f.corners.end(), p) != f.corners.end();
                    }))
                    source = &f;
            }
            ASSERT_NE(source, nullptr) << name;
            const auto a = normal(t.corners), b = normal(source->corners);
            // A positive dot product means both normals point to the same side; a reversed
            // triangle would give a negative one.
            EXPECT_GT(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], 0) << name;
        }
    }
}

TEST_F(MeshExport, UnknownExtensionAndNothingToWriteAreReported) {
    std::string error;
    EXPECT_FALSE(export_objects(all(), (dir_ / "world.stl").string(), error));
    EXPECT_NE(error.find(".obj, .gltf or .glb"), std::string::npos) << error;
    error.clear();
    // The extension is a valid one here, so the empty list alone causes the failure.
    EXPECT_FALSE(export_objects({}, (dir_ / "empty.obj").string(), error));
    EXPECT_NE(error.find("no object"), std::string::npos) << error;
}

TEST_F(MeshExport, SelectedObjectsAloneOrTheWholeWorld) {
    ObjectList* list = new_object_list();
    // The world list is shared state, so the previous one is kept and put back at the end.
    ObjectList* saved = shell().world_objects;
    shell().world_objects = list;
    for (WorldObject* object : objects_) add_to_list(list, object);
    highlight_object(objects_[1]);
    EXPECT_EQ(world_objects_to_export(false).size(), 2u);
    std::vector<const WorldObject*> selected = world_objects_to_export(true);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], objects_[1]);
    // Taking the objects off the list leaves them alive for TearDown to delete.
    for (WorldObject* object : objects_) remove_from_list(object);
    shell().world_objects = saved;
    delete_list(list);
}

TEST(LitPaletteIndex, TheColourShownWhereTheLightFallsSquareOn) {
    struct Case {
        SurfaceColor colour;
        int index;
    };
    // The hue fills the high four bits of the index and the step the low four: 0x03C8 has hue 3
    // and low byte 200, 200 / 16 = 12, giving 3 x 16 + 12 = 0x3C. For 0x13FF the quotient 14.9 is
    // cut to 14, giving 0x3E.
    for (const Case& c : {Case{0x00C8, 200},    // absolute, hue 0: the index itself
                          Case{0x03C8, 0x3C},   // absolute, hue 3: step 12
                          Case{0x13FF, 0x3E},   // cosine-lit 255: 128 x 127 / 1088 = 14
                          Case{0x1310, 0},      // too dark to light: index 0
                          Case{0x8013 | 0x1000, 0x01}}) {  // the highlight bit changes nothing
        EXPECT_EQ(lit_palette_index(c.colour), c.index) << std::hex << c.colour;
    }
}

}  // namespace
}  // namespace kelvara
