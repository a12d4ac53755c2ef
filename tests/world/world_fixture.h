// Shared set-up of the world model tests: every module starts from its initial state,
// and objects a test makes are kept in one list that is freed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "app/shell_state.h"
#include "world/object.h"
#include "world/object_list.h"
#include "world/segment.h"
#include "world/split.h"

namespace kelvara {

struct Point3 {
    Coord x, y, z;
};

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all();
        keep = new_object_list();
        ASSERT_NE(keep, nullptr);
    }
    void TearDown() override {
        delete_list(keep);
        reset_all();
    }
    static void reset_all() {
        reset_splits();
        reset_segments();
        reset_objects();
        reset_shell_state();
    }

    // An object with one polygon through the given corners, finished; kept in `keep` unless
    // the test files it elsewhere.
    WorldObject* make_polygon_object(std::initializer_list<Point3> corners,
                                     SurfaceColor color = 0x0101) {
        const auto n = static_cast<std::int16_t>(corners.size());
        WorldObject* o = new_object(n, 1);
        EXPECT_NE(o, nullptr);
        if (!o) return nullptr;
        for (const Point3& p : corners) add_vertex(o, p.x, p.y, p.z);
        Polygon* poly = add_polygon(o, color, n);
        for (std::int16_t i = 0; i < n; ++i) add_polygon_point(o, poly, i);
        finish_object(o);
        add_to_list(keep, o);
        return o;
    }

    // A small cube-ish object (8 corners of a box around the origin, half size h) whose sphere
    // centre is the origin; kept in `keep`.
    WorldObject* make_box(Coord h) {
        WorldObject* o = new_object(8, 1);
        EXPECT_NE(o, nullptr);
        if (!o) return nullptr;
        for (int i = 0; i < 8; ++i)
            add_vertex(o, (i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h);
        Polygon* poly = add_polygon(o, 1, 3);
        add_polygon_point(o, poly, 0);
        add_polygon_point(o, poly, 1);
        add_polygon_point(o, poly, 3);
        finish_object(o);
        add_to_list(keep, o);
        return o;
    }

    ObjectList* keep = nullptr;
};

inline Matrix translation(Coord x, Coord y, Coord z) {
    Matrix m;
    identity_matrix(m);
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return m;
}

}  // namespace kelvara
