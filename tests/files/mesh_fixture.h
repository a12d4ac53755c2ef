// Reading PLG text back for the mesh import and export tests: every polygon as
// its colour and corner positions, in an order that does not depend on how the
// vertices are numbered.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <tuple>
#include <vector>

#include "files/mesh_import.h"
#include "files/plg.h"
#include "platform/dos_file.h"
#include "world/object.h"

namespace kelvara {

using Point = std::array<Coord, 3>;

// A polygon as colour and corner positions, turned so that its smallest corner
// comes first (the cyclic order, and so the facing, is kept).
struct Face {
    SurfaceColor color;
    std::vector<Point> corners;
    bool operator<(const Face& o) const { return std::tie(corners, color) < std::tie(o.corners, o.color); }
    bool operator==(const Face&) const = default;
};

inline Face face(SurfaceColor color, std::vector<Point> corners) {
    std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
    return {color, corners};
}

// Every polygon of every object of a PLG text, read back with the PLG reader.
struct ReadBack {
    std::vector<Face> faces;
    int objects = 0;
    int largest_object = 0;  // polygons
    bool all_outward = true;  // every normal points away from its object's centre
};

inline ReadBack read_back(const std::string& plg) {
    ReadBack out;
    auto file = DataFile::from_bytes(plg);
    while (WorldObject* object = load_plg_object(*file)) {
        ++out.objects;
        std::int16_t nv = 0, np = 0;
        get_object_counts(object, &nv, &np);
        out.largest_object = std::max<int>(out.largest_object, np);
        double centre[3] = {0, 0, 0};
        for (std::int16_t v = 0; v < nv; ++v) {
            Coord p[3];
            get_vertex_world(object, v, &p[0], &p[1], &p[2]);
            for (int a = 0; a < 3; ++a) centre[a] += p[a] / static_cast<double>(nv);
        }
        for (std::int16_t i = 0; i < np; ++i) {
            SurfaceColor color = 0;
            std::int16_t n = 0;
            std::int16_t idx[64];
            get_polygon_info(object, i, &color, &n, idx, 64);
            std::vector<Point> corners;
            double mid[3] = {0, 0, 0};
            for (std::int16_t k = 0; k < n; ++k) {
                Point p;
                get_vertex_world(object, idx[k], &p[0], &p[1], &p[2]);
                corners.push_back(p);
                for (int a = 0; a < 3; ++a) mid[a] += p[a] / static_cast<double>(n);
            }
            const Polygon& polygon = object->current_rep->polygons[i];
            double outward = 0;
            for (int a = 0; a < 3; ++a) outward += (mid[a] - centre[a]) * polygon.normal[a];
            if (outward <= 0) out.all_outward = false;
            out.faces.push_back(face(color, corners));
        }
        delete_object(object);
    }
    EXPECT_EQ(plg_error(), 0);
    std::sort(out.faces.begin(), out.faces.end());
    return out;
}

// The colour words of every polygon read back, in order.
inline std::vector<SurfaceColor> sorted_colours(const ReadBack& back) {
    std::vector<SurfaceColor> colours;
    for (const Face& f : back.faces) colours.push_back(f.color);
    std::sort(colours.begin(), colours.end());
    return colours;
}

// A scratch directory for model files; skips without the library.
class MeshFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_plg();
        dir_ = std::filesystem::temp_directory_path() /
               ("kelvara-mesh-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        if (!mesh_import_available()) GTEST_SKIP() << "built without the Open Asset Import Library";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
        return (dir_ / name).string();
    }
    std::string convert(const std::string& name, MeshImportOptions options = {}) {
        ConvertedMesh mesh;
        std::string error;
        EXPECT_TRUE(import_mesh_file((dir_ / name).string(), options, mesh, error)) << error;
        last_ = mesh;
        return mesh_plg_text(mesh);
    }

    std::filesystem::path dir_;
    ConvertedMesh last_;
};

}  // namespace kelvara
