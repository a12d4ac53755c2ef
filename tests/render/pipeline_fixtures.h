// Small fixtures for the renderer tests: a driver that records the drawing calls
// (and draws them into memory pages), polygon objects built from corner lists,
// boxes with outward faces, and a View for a camera position.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell_state.h"
#include "devices/video_driver.h"
#include "devices/memory_video.h"
#include "render/forwarding_driver.h"
#include "render/colour.h"
#include "render/pipeline.h"
#include "render/view.h"
#include "world/object.h"
#include "world/object_list.h"
#include "world/segment.h"
#include "world/split.h"

namespace kelvara::testing {

struct DrawCall {
    enum Kind { BEGIN, END, FILL, PATTERN, LINE, POINT } kind;
    std::vector<ScreenPoint> points;
    int colour = 0;
    int pattern_a = 0, pattern_b = 0;
};

// Forwards every operation to a memory driver and records the drawing ones.
class RecordingDriver final : public testing_support::ForwardingDriver {
public:
    explicit RecordingDriver(int colours) : ForwardingDriver(colours) {}

    std::vector<DrawCall> calls;
    // Only the fills, lines and points, in drawing order.
    std::vector<DrawCall> shapes() const {
        std::vector<DrawCall> out;
        for (const DrawCall& c : calls)
            if (c.kind != DrawCall::BEGIN && c.kind != DrawCall::END) out.push_back(c);
        return out;
    }
    std::vector<DrawCall> fills() const {
        std::vector<DrawCall> out;
        for (const DrawCall& c : calls)
            if (c.kind == DrawCall::FILL || c.kind == DrawCall::PATTERN) out.push_back(c);
        return out;
    }

    void begin_drawing(int mode) override {
        calls.push_back({DrawCall::BEGIN, {}, mode});
        ForwardingDriver::begin_drawing(mode);
    }
    void end_drawing() override {
        calls.push_back({DrawCall::END, {}, 0});
        ForwardingDriver::end_drawing();
    }
    void fill_polygon(int count, const ScreenPoint* points, int colour) override {
        calls.push_back({DrawCall::FILL, {points, points + count}, colour});
        ForwardingDriver::fill_polygon(count, points, colour);
    }
    void fill_polygon_pattern(int count, const ScreenPoint* points, int colour, int a,
                              int b) override {
        calls.push_back({DrawCall::PATTERN, {points, points + count}, colour, a, b});
        ForwardingDriver::fill_polygon_pattern(count, points, colour, a, b);
    }
    void draw_line(int x1, int y1, int x2, int y2, int colour) override {
        calls.push_back({DrawCall::LINE,
                         {ScreenPoint{static_cast<int16_t>(x1), static_cast<int16_t>(y1)},
                          ScreenPoint{static_cast<int16_t>(x2), static_cast<int16_t>(y2)}},
                         colour});
        ForwardingDriver::draw_line(x1, y1, x2, y2, colour);
    }
    void draw_point(int x, int y, int colour) override {
        calls.push_back(
            {DrawCall::POINT, {ScreenPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)}}, colour});
        ForwardingDriver::draw_point(x, y, colour);
    }
};

using Point3 = std::array<Coord, 3>;

// A fixed object (world = object space) from corners and polygons given as
// corner-index lists, one colour per polygon.
inline WorldObject* make_object(const std::vector<Point3>& corners,
                                const std::vector<std::vector<int>>& polygons,
                                const std::vector<SurfaceColor>& colours) {
    WorldObject* object = new_object(static_cast<int16_t>(corners.size()),
                                     static_cast<int16_t>(polygons.size()));
    for (const Point3& p : corners) add_vertex(object, p[0], p[1], p[2]);
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        Polygon* polygon = add_polygon(object, colours[i % colours.size()],
                                       static_cast<int16_t>(polygons[i].size()));
        for (int index : polygons[i]) add_polygon_point(object, polygon, static_cast<int16_t>(index));
    }
    finish_object(object);
    return object;
}

// A square facing direction n (one of +-x, +-y, +-z as 0..5: -z, +z, -x, +x, -y, +y)
// centred at c with half size h, corners in the order that faces outward.
inline std::vector<Point3> face_corners(const Point3& c, Coord h, int face) {
    // u x v = -n, so (P3 - P2) x (P2 - P1) points along n.
    static const int axes[6][2] = {{0, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 0}, {0, 2}};
    const int u = axes[face][0], v = axes[face][1];
    std::vector<Point3> out;
    const int su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
    for (int k = 0; k < 4; ++k) {
        Point3 p = c;
        p[u] += su[k] * h;
        p[v] += sv[k] * h;
        out.push_back(p);
    }
    static const int normal_axis[6] = {2, 2, 0, 0, 1, 1};
    const int n = normal_axis[face], sign = face % 2 ? 1 : -1;
    for (Point3& p : out) p[n] += sign * h;
    return out;
}

// A cube of half size h at c, one colour per face in the order -z, +z, -x, +x, -y, +y.
inline WorldObject* make_box(const Point3& c, Coord h, const std::vector<SurfaceColor>& colours) {
    std::vector<Point3> corners;
    std::vector<std::vector<int>> polygons;
    for (int face = 0; face < 6; ++face) {
        std::vector<Point3> f = face_corners(c, h, face);
        std::vector<int> indices;
        for (const Point3& p : f) {
            indices.push_back(static_cast<int>(corners.size()));
            corners.push_back(p);
        }
        polygons.push_back(indices);
    }
    return make_object(corners, polygons, colours);
}

// A square of half size h at c facing a camera on the -z side.
inline WorldObject* make_square(const Point3& c, Coord h, SurfaceColor colour) {
    Point3 centre = c;
    centre[2] += h;  // face_corners moves the -z face by -h
    return make_object(face_corners(centre, h, 0), {{0, 1, 2, 3}}, {colour});
}

// A View at the position with the angles (degrees), window 0..319 x 0..199 as the
// start-up takes it from the built-in drivers, brought up to date.
inline View make_view(Coord x, Coord y, Coord z, int tilt_deg = 0, int pan_deg = 0,
                      int roll_deg = 0) {
    View view;
    view.x = x;
    view.y = y;
    view.z = z;
    view.tilt = tilt_deg * ANGLE_DEGREE;
    view.pan = pan_deg * ANGLE_DEGREE;
    view.roll = roll_deg * ANGLE_DEGREE;
    view.bottom = 199;
    update_view_projection(view);
    update_view_matrix(view);
    return view;
}

// Resets the modules the renderer touches, installs a recording driver with the
// given colour count and sets the renderer up with the default limits.
class RenderFixture : public ::testing::Test {
protected:
    void SetUp() override { start(256, RENDER_DEFAULT_WORKSPACE_KB, RENDER_DEFAULT_MAX_POLYGONS); }
    void TearDown() override {
        if (list) delete_list(list);
        list = nullptr;
        reset_pipeline();
        reset_colour();
        reset_splits();
        reset_segments();
        reset_objects();
        reset_video_driver();
        reset_shell_state();
    }
    void start(int colours, int kb, int max_polygons) {
        reset_pipeline();
        reset_colour();
        reset_video_driver();
        reset_shell_state();
        shell().max_colour = static_cast<int16_t>(colours - 1);
        driver = new RecordingDriver(colours);
        install_video_driver(driver);
        init_renderer(kb, max_polygons);
        if (list == nullptr) list = new_object_list();
    }
    void draw(const View& view) {
        driver->calls.clear();
        set_render_view(view);
        render_object_list(list);
    }
    WorldObject* add(WorldObject* object) {
        add_to_list(list, object);
        return object;
    }

    RecordingDriver* driver = nullptr;
    ObjectList* list = nullptr;
};

}  // namespace kelvara::testing
