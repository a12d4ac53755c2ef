// Golden pictures of the polygon pipeline: small fixture scenes rendered into the
// built-in 256-colour memory driver (and one into the 16-colour one) and compared
// pixel for pixel with tests/data/golden/render_*.png.
//
// After an intended change to the pictures, regenerate the references with
//   KELVARA_UPDATE_GOLDEN=1 build/kelvara_tests_render --gtest_filter='RenderGolden*'
// and look at every rewritten image before checking it in.
#include <gtest/gtest.h>

#include "golden.h"
#include "pipeline_fixtures.h"
#include "render/colour.h"
#include "render/draw_threads.h"

namespace kelvara {
namespace {

using testing::make_box;
using testing::make_object;
using testing::make_square;
using testing::Point3;

constexpr SurfaceColor lit(int hue, int brightness = 255) {
    return static_cast<SurfaceColor>(SURFACE_COSINE_LIT | (hue << 8) | brightness);
}

// Six cosine-lit hues for the faces of a box: -z, +z, -x, +x, -y, +y.
const std::vector<SurfaceColor> kFaces = {lit(2), lit(2), lit(5), lit(5), lit(11), lit(11)};

// Every picture is drawn by one thread and by several (the parameter), each
// filling its own bands of rows: the pictures are the same.
class RenderGoldenTest : public testing::RenderFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        testing::RenderFixture::SetUp();
        use_threads();
    }
    void use_threads() {
        set_draw_threads(GetParam());
        set_band_drawing_minimum(1);
        driver->forward_bands(true);
    }
    void TearDown() override {
        reset_draw_threads();
        testing::RenderFixture::TearDown();
    }
    // A View as the start-up makes it: the driver's screen as window, its aspect.
    View camera(Coord x, Coord y, Coord z, int tilt, int pan, int roll = 0) {
        View view = testing::make_view(x, y, z, tilt, pan, roll);
        view.aspect = driver->get_driver_info()->aspect;
        update_view_projection(view);
        return view;
    }
    void paint(const View& view, int background = 0) {
        driver->clear_page(0, background);
        driver->set_draw_page(0);
        draw(view);
    }
};

// Looking down at a cube from the front left: three faces, each lit differently.
TEST_P(RenderGoldenTest, Cube) {
    add(make_box({0, 0, 0}, 500, kFaces));
    paint(camera(-2700, 2400, -3900, 27, 35));
    EXPECT_TRUE(golden::page_matches("render_cube", 0));
}

TEST_P(RenderGoldenTest, OverlappingObjectsAreDrawnBackToFront) {
    // A big far wall, a cube in front of it, a tilted slab through the middle and a
    // near square that runs off the left edge of the window.
    add(make_square({0, 0, 2500}, 1500, lit(9, 200)));
    add(make_box({-300, -200, 0}, 400, kFaces));
    add(make_box({250, 250, 700}, 300, {lit(3), lit(3), lit(7), lit(7), lit(14), lit(14)}));
    add(make_square({-1500, 700, -1500}, 500, lit(12)));
    paint(camera(-800, 1000, -6000, 10, 8));
    EXPECT_TRUE(golden::page_matches("render_overlap", 0));
}

TEST_P(RenderGoldenTest, NearPlaneCutsAFloorAndAWall) {
    // The eye stands on a tiled floor beside a long wall that starts behind it:
    // both are cut at the near plane and then at the window's edges.
    std::vector<Point3> corners;
    std::vector<std::vector<int>> polygons;
    std::vector<SurfaceColor> colours;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 4; ++j) {
            const Coord x0 = -1300 + 450 * j, z0 = -1000 + 1000 * i;
            const int base = static_cast<int>(corners.size());
            corners.push_back({x0, -300, z0});
            corners.push_back({x0 + 450, -300, z0});
            corners.push_back({x0 + 450, -300, z0 + 1000});
            corners.push_back({x0, -300, z0 + 1000});
            polygons.push_back({base, base + 1, base + 2, base + 3});
            colours.push_back((i + j) % 2 ? lit(1, 230) : lit(6, 230));
        }
    }
    add(make_object(corners, polygons, colours));
    // The wall on the right, facing -x (toward the eye's side).
    add(make_object({{500, -300, -2000}, {500, 700, -2000}, {500, 700, 5000}, {500, -300, 5000}},
                    {{0, 1, 2, 3}}, {lit(8)}));
    View view = camera(0, 0, 0, 0, 0);
    view.hither = 50;
    paint(view, 3);
    EXPECT_TRUE(golden::page_matches("render_near_cut", 0));
}

TEST_P(RenderGoldenTest, MirroredView) {
    add(make_box({0, 0, 0}, 500, kFaces));
    add(make_square({-900, -700, 400}, 300, lit(13)));  // marks the left side
    View view = camera(-2700, 2400, -3900, 27, 35);
    view.mirror = MIRROR_X;
    update_view_projection(view);
    paint(view);
    EXPECT_TRUE(golden::page_matches("render_mirror", 0));
}

TEST_P(RenderGoldenTest, HighlightedObjectIsOutlined) {
    add(make_box({-700, 0, 0}, 400, kFaces));
    highlight_object(add(make_box({700, 0, 0}, 400, kFaces)));
    highlight_colour = 15;
    paint(camera(0, 2000, -5000, 20, 0));
    EXPECT_TRUE(golden::page_matches("render_highlight", 0));
}

TEST_P(RenderGoldenTest, MetalAndGlassSurfaces) {
    const auto metal = [](int hue) { return static_cast<SurfaceColor>(SURFACE_METAL | (hue << 8) | 200); };
    const auto glass = [](int hue) { return static_cast<SurfaceColor>(SURFACE_GLASS | (hue << 8) | 200); };
    // A plain wall behind, so the screen-door fills show what lies beneath them.
    add(make_square({0, 0, 1500}, 1800, lit(5, 180)));
    add(make_box({-700, 0, 0}, 450, {metal(1), metal(1), metal(3), metal(3), metal(15), metal(15)}));
    add(make_box({700, 0, 0}, 450, {glass(10), glass(10), glass(8), glass(8), glass(12), glass(12)}));
    paint(camera(0, 2000, -5000, 20, 0));
    EXPECT_TRUE(golden::page_matches("render_metal_glass", 0));
}

TEST_P(RenderGoldenTest, SixteenColourCube) {
    start(16, RENDER_DEFAULT_WORKSPACE_KB, RENDER_DEFAULT_MAX_POLYGONS);
    use_threads();
    add(make_box({0, 0, 0}, 500, {lit(15), lit(15), lit(9), lit(9), lit(4), lit(4)}));
    paint(camera(-2700, 2400, -3900, 27, 35), 1);
    EXPECT_TRUE(golden::page_matches("render_cube_16", 0));
}

INSTANTIATE_TEST_SUITE_P(Threads, RenderGoldenTest, ::testing::Values(1, 2, 3, 8),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace kelvara
