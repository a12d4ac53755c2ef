// The drawing threads: every job of a pass runs once, on no more threads than
// were asked for, pass after pass; and a big scene drawn by several threads, each
// filling its own bands of rows, is the picture one thread draws, pixel for
// pixel, whatever the number of threads, the mirror, the surface types, the
// outlines, lines and points. Nothing here depends on timing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "pipeline_fixtures.h"
#include "render/draw_threads.h"

namespace kelvara {
namespace {

using testing::make_box;
using testing::make_object;
using testing::Point3;

struct PassRecord {
    std::atomic<int> runs[16];
    std::thread::id ids[16];
};

TEST(DrawThreadsTest, EveryJobOfEveryPassRunsOnce) {
    reset_draw_threads();
    EXPECT_EQ(draw_threads(), 1);
    for (int threads : {1, 2, 4, 7, 3, 1, 5}) {
        set_draw_threads(threads);
        ASSERT_EQ(draw_threads(), threads);
        for (int pass = 0; pass < 200; ++pass) {
            const int jobs = 1 + pass % 9;  // more jobs than threads too
            PassRecord record;
            for (auto& r : record.runs) r = 0;
            run_draw_jobs(
                jobs,
                [](int job, void* context) {
                    auto& r = *static_cast<PassRecord*>(context);
                    ++r.runs[job];
                    r.ids[job] = std::this_thread::get_id();
                },
                &record);
            std::set<std::thread::id> distinct;
            for (int j = 0; j < 16; ++j) {
                ASSERT_EQ(record.runs[j].load(), j < jobs ? 1 : 0) << threads << " threads, pass " << pass;
                if (j < jobs) distinct.insert(record.ids[j]);
            }
            EXPECT_LE(static_cast<int>(distinct.size()), std::min(jobs, threads));
        }
    }
    set_draw_threads(0);
    EXPECT_EQ(draw_threads(), 1) << "at least one";
    reset_draw_threads();
    EXPECT_EQ(draw_threads(), 1);
}

// Workers stopped again before they have even started, or just after one pass
// that the caller may have done alone: every start and stop returns, and the
// next pass still runs every job once.
TEST(DrawThreadsTest, ThreadsStoppedRightAfterStartingStopAtOnce) {
    for (int round = 0; round < 100; ++round) {
        set_draw_threads(2 + round % 7);
        if (round % 2 == 1) {
            std::atomic<int> runs{0};
            run_draw_jobs(
                1 + round % 5, [](int, void* context) { ++*static_cast<std::atomic<int>*>(context); }, &runs);
            EXPECT_EQ(runs.load(), 1 + round % 5);
        }
        set_draw_threads(1);
    }
    set_draw_threads(3);
    std::atomic<int> runs{0};
    run_draw_jobs(9, [](int, void* context) { ++*static_cast<std::atomic<int>*>(context); }, &runs);
    EXPECT_EQ(runs.load(), 9);
    reset_draw_threads();
}

TEST(DrawThreadsTest, TheDefaultIsTheMachinesCoresWithinTheCap) {
    const int n = default_draw_threads();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, DEFAULT_DRAW_THREADS_CAP);
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores > 0) {
        EXPECT_EQ(n, std::min<int>(static_cast<int>(cores), DEFAULT_DRAW_THREADS_CAP));
    }
}

constexpr SurfaceColor lit(int hue) { return static_cast<SurfaceColor>(SURFACE_COSINE_LIT | (hue << 8) | 255); }

class BandDrawingTest : public testing::RenderFixture {
protected:
    void TearDown() override {
        reset_draw_threads();
        testing::RenderFixture::TearDown();
    }

    // About 9,000 polygons drawn: a grid of boxes at many depths, overlapping, some
    // metal and glass, one highlighted, a few lines and points, and a big wall
    // that crosses every band behind them.
    void build_big_scene() {
        if (list) delete_list(list);
        list = new_object_list();
        start(256, RENDER_DEFAULT_WORKSPACE_KB, 20000);
        add(testing::make_square({0, 0, 6000}, 4000, lit(9)));
        int k = 0;
        for (int row = 0; row < 40; ++row)
            for (int col = 0; col < 100; ++col, ++k) {
                const Coord x = -3960 + col * 80, y = -1400 + row * 70, z = (k * 7919) % 3000;
                const int hue = 1 + k % 14;
                const SurfaceColor face = k % 11 == 0   ? static_cast<SurfaceColor>(SURFACE_METAL | (hue << 8) | 128)
                                          : k % 13 == 0 ? static_cast<SurfaceColor>(SURFACE_GLASS | (hue << 8) | 128)
                                                        : lit(hue);
                WorldObject* box = add(make_box({x, y, z}, 50 + k % 40, {face, face, lit(hue), lit(hue), face, face}));
                if (k == 777) highlight_object(box);
            }
        add(make_object({{-2000, -1000, -500}, {2000, 1200, -400}}, {{0, 1}}, {lit(4)}));  // a line
        add(make_object({{1500, -900, -600}}, {{0}}, {lit(6)}));                         // a point
    }

    std::vector<std::uint8_t> picture(const View& view, int threads) {
        set_draw_threads(threads);
        driver->clear_page(0, 0);
        driver->set_draw_page(0);
        draw(view);
        const std::uint8_t* p = driver->inner().page_pixels(0, 0);
        return std::vector<std::uint8_t>(p, p + SCREEN_WIDTH * SCREEN_HEIGHT);
    }
};

TEST_F(BandDrawingTest, ABigSceneIsTheSameFromAnyNumberOfThreads) {
    build_big_scene();
    driver->forward_bands(true);
    highlight_colour = 15;
    for (std::uint16_t mirror : {std::uint16_t{0}, MIRROR_X, std::uint16_t(MIRROR_X | MIRROR_Y)}) {
        View view = testing::make_view(0, 0, -16000, 5, 3, 7);
        view.mirror = mirror;
        update_view_projection(view);
        const std::vector<std::uint8_t> one = picture(view, 1);
        ASSERT_GT(last_render_stats().polygons, 8000);
        ASSERT_FALSE(driver->fills().empty()) << "one thread draws through the plain operations";
        for (int threads : {2, 3, 4, 8, 13}) {
            const std::vector<std::uint8_t> many = picture(view, threads);
            EXPECT_TRUE(driver->fills().empty()) << "several threads draw in bands";
            int differ = 0;
            for (std::size_t i = 0; i < one.size(); ++i) differ += one[i] != many[i];
            EXPECT_EQ(differ, 0) << threads << " threads, mirror " << mirror;
        }
    }
}

// Polygons that each reach over many bands: more band entries than the room the
// threads sort them into, so the bands pass over the whole table instead.
TEST_F(BandDrawingTest, PolygonsOverManyBandsAreTheSameToo) {
    if (list) delete_list(list);
    list = new_object_list();
    start(256, RENDER_DEFAULT_WORKSPACE_KB, 2000);
    for (int k = 0; k < 600; ++k) {
        const Coord x = -1500 + (k * 37) % 3000, y = -900 + (k * 53) % 1800, z = (k * 7919) % 4000;
        add(testing::make_square({x, y, z}, 300 + k % 700, lit(1 + k % 14)));
    }
    driver->forward_bands(true);
    set_band_drawing_minimum(1);
    const View view = testing::make_view(0, 0, -9000);
    const std::vector<std::uint8_t> one = picture(view, 1);
    ASSERT_GT(last_render_stats().polygons, 500);
    for (int threads : {2, 5, 8}) {
        const std::vector<std::uint8_t> many = picture(view, threads);
        EXPECT_TRUE(driver->fills().empty());
        EXPECT_EQ(one, many) << threads << " threads";
    }
}

// Long lists are collected by the threads too, runs of objects each, and joined
// in list order: the same list, sort ties and cut-off as from one thread, with
// objects sorted as units among the others, objects without polygons, and lists
// that run out of room (collected again on one thread).
TEST_F(BandDrawingTest, CollectingOnTheThreadsGivesTheListOfOneThread) {
    struct Case {
        int kb, max_polygons;
    };
    bool fitted = false, cut = false;
    for (const Case& c : {Case{RENDER_DEFAULT_WORKSPACE_KB, 20000}, Case{8, 20000}, Case{RENDER_DEFAULT_WORKSPACE_KB, 3000}}) {
        if (list) delete_list(list);
        list = new_object_list();
        start(256, c.kb, c.max_polygons);
        driver->forward_bands(true);
        int k = 0;
        for (int row = 0; row < 30; ++row)
            for (int col = 0; col < 40; ++col, ++k) {
                // Equal depths in places, so that the order of ties shows.
                const Coord x = -3900 + col * 200, y = -1400 + row * 95, z = (k % 7) * 400;
                WorldObject* box = add(make_box({x, y, z}, 60 + k % 50, {lit(1 + k % 14), lit(2), lit(3), lit(4), lit(5), lit(6)}));
                if (k % 97 == 5) box->flags |= SORT_AS_UNIT;
                if (k % 89 == 3) add(make_object({}, {}, {}));
            }
        const View view = testing::make_view(0, 0, -16000, 4, 2, 9);
        const std::vector<std::uint8_t> one = picture(view, 1);
        const RenderStats first = last_render_stats();
        ASSERT_GT(first.polygons, 1000);
        (first.dropped > 0 ? cut : fitted) = true;
        for (int threads : {2, 3, 8}) {
            const std::vector<std::uint8_t> many = picture(view, threads);
            const RenderStats& stats = last_render_stats();
            EXPECT_EQ(stats.polygons, first.polygons) << threads << " threads, " << c.kb << " KB, " << c.max_polygons;
            EXPECT_EQ(stats.dropped, first.dropped) << threads << " threads";
            EXPECT_EQ(stats.needed_max_polygons, first.needed_max_polygons) << threads << " threads";
            EXPECT_EQ(stats.out_of_workspace, first.out_of_workspace) << threads << " threads";
            EXPECT_EQ(stats.workspace_low_water, first.workspace_low_water) << threads << " threads";
            EXPECT_EQ(one, many) << threads << " threads, " << c.kb << " KB, " << c.max_polygons;
        }
    }
    EXPECT_TRUE(fitted);
    EXPECT_TRUE(cut);
}

// Plain fills go straight to the driver (in bands, or on one thread while
// picking); patterns, highlights, lines and points take the general way. With
// the pick point on or off and any number of threads, the picture and the
// polygon picked are one thread's.
TEST_F(BandDrawingTest, PicturesAndPicksAreOneThreadsWithPickingOnAndOff) {
    build_big_scene();
    driver->forward_bands(true);
    highlight_colour = 15;
    const View view = testing::make_view(0, 0, -9000);
    struct Pick {
        bool on;
        std::int16_t x, y;
    };
    for (const Pick& pick : {Pick{false, 0, 0}, Pick{true, 160, 100}, Pick{true, 100, 60}}) {
        const auto picture_and_pick = [&](int threads) {
            if (pick.on) set_pick_point(pick.x, pick.y);
            std::vector<std::uint8_t> p = picture(view, threads);
            const Polygon* picked = pick.on ? picked_polygon() : nullptr;
            clear_pick();
            return std::make_pair(p, picked);
        };
        const auto one = picture_and_pick(1);
        EXPECT_EQ(pick.on, one.second != nullptr) << "pick at " << pick.x << ", " << pick.y;
        for (int threads : {2, 4, 8}) {
            const auto many = picture_and_pick(threads);
            EXPECT_TRUE(one.first == many.first) << threads << " threads, picking " << pick.on;
            EXPECT_EQ(one.second, many.second) << threads << " threads, pick at " << pick.x << ", " << pick.y;
        }
    }
}

TEST_F(BandDrawingTest, PickingAndSmallListsStayOnOneThread) {
    build_big_scene();
    driver->forward_bands(true);
    set_draw_threads(4);
    set_pick_point(160, 100);
    draw(testing::make_view(0, 0, -9000));
    EXPECT_FALSE(driver->fills().empty()) << "picking follows the list's order on one thread";
    EXPECT_NE(picked_polygon(), nullptr);
    clear_pick();

    if (list) delete_list(list);
    list = new_object_list();
    start(256, RENDER_DEFAULT_WORKSPACE_KB, RENDER_DEFAULT_MAX_POLYGONS);
    driver->forward_bands(true);
    add(make_box({0, 0, 0}, 500, {lit(2), lit(2), lit(5), lit(5), lit(11), lit(11)}));
    draw(testing::make_view(0, 0, -8000));
    EXPECT_FALSE(driver->fills().empty()) << "a list of a few polygons is not worth the threads";
}

}  // namespace
}  // namespace kelvara
