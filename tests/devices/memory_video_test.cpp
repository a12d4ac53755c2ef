// The memory-page drivers: exact fills with the top-left rule, patterns,
// lines, text, block copies, the cursor's save-under, palettes, displays.
#include "devices/memory_video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/font8x8.h"

namespace kelvara {
namespace {

// Each test draws through the driver's own calls and then reads the pixels back, either straight
// from page memory or with read_pixel, and compares them with counts and positions worked out by
// hand. Random polygons are checked against covered(), which decides each pixel from the edges
// alone and shares nothing with the driver's fill, on outlines that convex_hull() makes. The
// driver keeps a draw page, a show page and a selected display between calls, so what a helper
// sees depends on what was set before: at() follows the draw page, while page() and count() take a
// page number and look at display 0.
constexpr int W = SCREEN_WIDTH, H = SCREEN_HEIGHT;

class MemoryVideo : public ::testing::Test {
protected:
    // The framework builds a new fixture for each test, so pages, palette and the selected display
    // start fresh and the tests may run in any order.
    MemoryVideoDriver d{256};

    // Returns a copy, so a snapshot taken before drawing stays as it was for a later comparison.
    std::vector<uint8_t> page(int p) { return std::vector<uint8_t>(d.page_pixels(0, p), d.page_pixels(0, p) + W * H); }
    int count(int p, int colour) {
        const uint8_t* px = d.page_pixels(0, p);
        return static_cast<int>(std::count(px, px + W * H, static_cast<uint8_t>(colour)));
    }
    // Follows the current draw page: after set_draw_page(1) the same call reads page 1, so a test
    // that switches pages must switch back or use read_pixel with a page number.
    uint8_t at(int x, int y) { return d.read_pixel(d.draw_page_index(), x, y); }
    void fill(std::vector<ScreenPoint> pts, int colour) {
        d.fill_polygon(static_cast<int>(pts.size()), pts.data(), colour);
    }
};

// Independent statement of the coverage rule: a pixel is inside when it lies
// strictly inside every edge, or on an edge that is a left or top edge.
bool covered(const std::vector<ScreenPoint>& p, int x, int y) {
    const int n = static_cast<int>(p.size());
    // Twice the signed area. Its sign tells which way round the points run, and zero means there
    // is nothing to fill. The rectangle (10,10) (20,10) (20,15) (10,15) gives -100 + 100 + 150 -
    // 50 = 100, twice its 50 pixels. The products need 64 bits because corners may lie at the ends
    // of the 16-bit range.
    int64_t area2 = 0;
    for (int i = 0; i < n; ++i) {
        const ScreenPoint a = p[i], b = p[(i + 1) % n];
        area2 += int64_t{a.x} * b.y - int64_t{b.x} * a.y;
    }
    if (area2 == 0) return false;
    // Makes the inside of every edge positive for either winding, so one test serves both.
    const int s = area2 > 0 ? 1 : -1;
    for (int i = 0; i < n; ++i) {
        const ScreenPoint a = p[i], b = p[(i + 1) % n];
        // A repeated point makes an edge of no length. Its cross product is 0 and it is neither
        // left nor top, so without this skip it would reject every pixel.
        if (a.x == b.x && a.y == b.y) continue;
        const int64_t cross = s * ((int64_t{b.x} - a.x) * (int64_t{y} - a.y) -
                                   (int64_t{b.y} - a.y) * (int64_t{x} - a.x));
        if (cross > 0) continue;
        if (cross < 0) return false;
        // With y growing downwards and s positive, the outline runs clockwise on the screen: left
        // edges go up and top edges go right. In the rectangle above, (10,10) lies on one of each
        // and is inside. (20,12) lies on the edge going down from (20,10) to (20,15), so it is
        // outside.
        const bool left = s > 0 ? b.y < a.y : b.y > a.y;
        const bool top = a.y == b.y && (s > 0 ? b.x > a.x : b.x < a.x);
        if (!left && !top) return false;
    }
    return true;
}

std::vector<ScreenPoint> convex_hull(std::vector<ScreenPoint> pts) {
    // The two passes below need the points in order of x, then y: the first builds one side from
    // left to right, the second returns along the other. At least one point is required.
    std::sort(pts.begin(), pts.end(), [](ScreenPoint a, ScreenPoint b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    // Positive when the path o, a, b turns the way the hull runs. Zero means the three are in
    // line, and the passes drop the middle point then too, so repeated and collinear points do not
    // survive as corners.
    auto turn = [](ScreenPoint o, ScreenPoint a, ScreenPoint b) {
        return (int64_t{a.x} - o.x) * (int64_t{b.y} - o.y) - (int64_t{a.y} - o.y) * (int64_t{b.x} - o.x);
    };
    // Room for each point to be stored once in each pass.
    std::vector<ScreenPoint> hull(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    // The bound t keeps the return pass from removing points of the first side, whose last point
    // is where the second side begins.
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && turn(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0) --k;
        hull[k++] = pts[i - 1];
    }
    // The return pass ends on the starting point again, so the last entry is dropped. Points all
    // in one line leave fewer than three corners.
    hull.resize(k - 1);
    return hull;
}

TEST_F(MemoryVideo, RectangleCoversLeftAndTopEdgesOnly) {
    // Both windings must give the same pixels: columns 10 to 19 and rows 10 to 14.
    for (bool reversed : {false, true}) {
        d.clear_page(0, 0);
        std::vector<ScreenPoint> r = {{10, 10}, {20, 10}, {20, 15}, {10, 15}};
        if (reversed) std::reverse(r.begin(), r.end());
        fill(r, 7);
        EXPECT_EQ(count(0, 7), 10 * 5);
        EXPECT_EQ(at(10, 10), 7);
        EXPECT_EQ(at(19, 14), 7);
        EXPECT_EQ(at(20, 12), 0);
        EXPECT_EQ(at(12, 15), 0);
    }
}

TEST_F(MemoryVideo, TrianglesSharingAnEdgeNeitherGapNorOverlap) {
    // A slanted diagonal, drawn on two pages so that overlap shows.
    const std::vector<ScreenPoint> a = {{10, 10}, {53, 10}, {10, 41}};
    const std::vector<ScreenPoint> b = {{53, 10}, {53, 41}, {10, 41}};
    d.clear_page(0, 0);
    d.clear_page(1, 0);
    d.set_draw_page(0);
    fill(a, 1);
    d.set_draw_page(1);
    fill(b, 1);
    const auto pa = page(0), pb = page(1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Both pages hold only 0 and 1, so the sum counts how often a pixel was painted: 0 is
            // a gap, 2 an overlap.
            const int n = pa[y * W + x] + pb[y * W + x];
            const bool inside = x >= 10 && x < 53 && y >= 10 && y < 41;
            ASSERT_EQ(n, inside ? 1 : 0) << "pixel " << x << "," << y;
        }
}

TEST_F(MemoryVideo, FanOfTrianglesCoversItsOutlineExactlyOnce) {
    const std::vector<ScreenPoint> ring = {{160, 20}, {251, 57}, {270, 140}, {190, 187},
                                           {77, 170}, {41, 96},  {88, 31}};
    const ScreenPoint centre{151, 103};
    // Each triangle is drawn alone on a cleared page and added up here. The centre belongs to all
    // seven triangles, yet must be painted by exactly one, just as when the ring is filled in one
    // call.
    std::vector<int> hits(W * H, 0);
    for (size_t i = 0; i < ring.size(); ++i) {
        d.clear_page(0, 0);
        fill({centre, ring[i], ring[(i + 1) % ring.size()]}, 1);
        const auto p = page(0);
        for (int j = 0; j < W * H; ++j) hits[j] += p[j];
    }
    d.clear_page(0, 0);
    fill(ring, 1);
    const auto whole = page(0);
    for (int j = 0; j < W * H; ++j) ASSERT_EQ(hits[j], whole[j]) << "pixel " << j % W << "," << j / W;
}

TEST_F(MemoryVideo, RandomConvexPolygonsMatchTheCoverageRule) {
    std::mt19937 rng(1234);
    // The near ranges reach 120 columns and 90 rows past each side of the page, so many outlines
    // need clipping. The far range is the whole 16-bit span.
    std::uniform_int_distribution<int> near_x(-120, 440), near_y(-90, 290), far(-32768, 32767);
    std::uniform_int_distribution<int> count_of(3, 9), coin(0, 5);
    for (int round = 0; round < 60; ++round) {
        std::vector<ScreenPoint> pts;
        const int n = count_of(rng);
        for (int i = 0; i < n; ++i) {
            // About one point in six is far away, which mixes very long edges with short ones in
            // one outline.
            const bool wild = coin(rng) == 0;
            pts.push_back({static_cast<int16_t>(wild ? far(rng) : near_x(rng)),
                           static_cast<int16_t>(wild ? far(rng) : near_y(rng))});
        }
        std::vector<ScreenPoint> hull = convex_hull(pts);
        if (hull.size() < 3) continue;
        // The hull always comes out in one winding, so odd rounds are reversed to test the other.
        // The rotation then varies the first corner, which must not matter: in round 7 a hull of
        // four starts at its index 3.
        if (round % 2) std::reverse(hull.begin(), hull.end());
        std::rotate(hull.begin(), hull.begin() + round % hull.size(), hull.end());
        d.clear_page(0, 0);
        fill(hull, 9);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(at(x, y) == 9, covered(hull, x, y))
                    << "round " << round << " pixel " << x << "," << y;
    }
}

TEST_F(MemoryVideo, DegenerateAndHugePolygonsAreSafe) {
    d.clear_page(0, 0);
    fill({{5, 5}, {50, 5}, {90, 5}}, 3);                       // no area
    fill({{5, 5}, {5, 5}, {5, 5}, {5, 5}}, 3);
    // Two points enclose nothing, so nothing may be drawn. The temporary vector lives until the
    // call has returned.
    d.fill_polygon(2, std::vector<ScreenPoint>{{1, 1}, {9, 9}}.data(), 3);
    EXPECT_EQ(count(0, 3), 0);
    // The sides are 65535 long, more than a signed 16-bit difference can hold, and the page must
    // still be filled completely.
    fill({{-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}}, 4);
    EXPECT_EQ(count(0, 4), W * H);
}

TEST_F(MemoryVideo, ScreenDoorPatterns) {
    const std::vector<ScreenPoint> r = {{0, 0}, {64, 0}, {64, 8}, {0, 8}};
    d.clear_page(0, 0);
    d.fill_polygon_pattern(4, r.data(), 5, 255, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(at(x, y), y % 2 == 0 ? 5 : 0) << x << "," << y;
    d.clear_page(0, 0);
    // The first pattern byte serves even rows and the second odd ones, a set bit meaning a painted
    // pixel. 170 is 10101010 in binary, so even rows get the even columns and odd rows get all: 32
    // + 64 pixels for each pair of rows, three quarters of the area.
    d.fill_polygon_pattern(4, r.data(), 6, 170, 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(at(x, y), (y % 2 == 1 || x % 2 == 0) ? 6 : 0) << x << "," << y;
    EXPECT_EQ(count(0, 6), 64 * 8 * 3 / 4);
    // The pattern belongs to the screen, not to the polygon: it lines up across polygons.
    d.clear_page(0, 0);
    const std::vector<ScreenPoint> s = {{3, 1}, {9, 1}, {9, 2}, {3, 2}};
    d.fill_polygon_pattern(4, s.data(), 6, 170, 255);
    EXPECT_EQ(at(3, 1), 6);  // odd row: all
    d.clear_page(0, 0);
    // This strip starts at an odd column. Were the pattern counted from the polygon's own left
    // edge, column 3 would be painted and column 4 left out.
    const std::vector<ScreenPoint> t = {{3, 2}, {9, 2}, {9, 3}, {3, 3}};
    d.fill_polygon_pattern(4, t.data(), 6, 170, 255);
    EXPECT_EQ(at(3, 2), 0);
    EXPECT_EQ(at(4, 2), 6);
}

TEST_F(MemoryVideo, LinesIncludeBothEnds) {
    d.clear_page(0, 0);
    d.draw_line(10, 20, 30, 20, 1);
    d.draw_line(40, 30, 40, 10, 2);
    d.draw_line(50, 50, 50, 50, 3);
    // A line has one pixel for each step along its longer axis, plus one: 10 columns against 5
    // rows gives 11.
    d.draw_line(60, 60, 70, 65, 4);
    EXPECT_EQ(count(0, 1), 21);
    EXPECT_EQ(count(0, 2), 21);
    EXPECT_EQ(count(0, 3), 1);
    EXPECT_EQ(count(0, 4), 11);
    EXPECT_EQ(at(10, 20), 1);
    EXPECT_EQ(at(30, 20), 1);
    EXPECT_EQ(at(40, 10), 2);
    EXPECT_EQ(at(60, 60), 4);
    EXPECT_EQ(at(70, 65), 4);
}

TEST_F(MemoryVideo, LinesFollowTheIdealLineAndClipToThePage) {
    d.clear_page(0, 0);
    d.draw_line(-1000, -1000, 1000, 1000, 1);
    // Only the stretch from (0,0) to (199,199) is on the page.
    EXPECT_EQ(count(0, 1), H);
    for (int i = 0; i < H; ++i) EXPECT_EQ(at(i, i), 1);
    // A far end point: every column of the page once, each pixel within half
    // a pixel of the true line, none wrapped to another row.
    const int x1 = 10, y1 = 10, x2 = 32000, y2 = 5000;
    d.clear_page(0, 0);
    d.draw_line(x1, y1, x2, y2, 2);
    // The line has dropped only to about row 58 at the last column, so no column from 10 to 319 is
    // lost off the bottom: 310 pixels.
    EXPECT_EQ(count(0, 2), W - x1);
    for (int x = x1; x < W; ++x) {
        int hits = 0;
        for (int y = 0; y < H; ++y)
            if (at(x, y) == 2) {
                ++hits;
                const double ideal = y1 + double(x - x1) * (y2 - y1) / (x2 - x1);
                EXPECT_LE(std::abs(y - ideal), 0.5) << x;
            }
        EXPECT_EQ(hits, 1) << x;
    }
    d.clear_page(0, 0);
    // One line runs below the page and the other to the left of it. Neither may leave a pixel by
    // wrapping into a neighbouring row.
    d.draw_line(-32768, 300, 32767, 300, 3);
    d.draw_line(-5, -5, -50, 400, 3);
    EXPECT_EQ(count(0, 3), 0);
}

TEST_F(MemoryVideo, TextDrawsGlyphInkOnly) {
    // The background is 9 rather than 0, so a glyph cell painted with colour 0 behind its ink
    // would show.
    d.clear_page(0, 9);
    d.draw_text(40, 30, 14, "Ab", 0);
    for (int k = 0; k < 2; ++k) {
        const uint8_t* g = font_glyph("Ab"[k]);
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col)
                ASSERT_EQ(at(40 + 8 * k + col, 30 + row), (g[row] & (0x80 >> col)) ? 14 : 9);
    }
    EXPECT_EQ(count(0, 14) + count(0, 9), W * H);
}

TEST_F(MemoryVideo, MirroredTextIsTheMirrorImageAboutItsStartColumn) {
    d.clear_page(0, 0);
    d.draw_text(100, 50, 15, "R2", 0);
    d.set_draw_page(1);
    d.clear_page(1, 0);
    d.draw_text(100, 50, 15, "R2", 1);
    // Column 100 is shared by both pictures: offset k to the right in one must match offset k to
    // the left in the other.
    for (int y = 50; y < 58; ++y)
        for (int k = 0; k < 16; ++k)
            ASSERT_EQ(d.read_pixel(0, 100 + k, y), d.read_pixel(1, 100 - k, y)) << k << "," << y;
    EXPECT_EQ(count(0, 15), count(1, 15));
}

TEST_F(MemoryVideo, TextIsClippedWithoutWrapping) {
    d.clear_page(0, 0);
    // Only columns 316 to 319 are on the page; the rest would reappear at the left edge if it
    // wrapped. The mirrored W below runs left from column 2 and shows rows 0 to 3 only, which is
    // the corner the loop leaves out.
    d.draw_text(316, 10, 15, "MMMM", 0);
    d.draw_text(2, -4, 15, "W", 1);
    d.draw_text(-30000, 196, 15, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", 0);
    d.draw_text(10, 10, 15, nullptr, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 300; ++x)
            if (!(x <= 2 && y < 4)) {
                ASSERT_EQ(at(x, y), 0) << x << "," << y;
            }
    // Guards against clipping that drops a partly visible text altogether.
    EXPECT_GT(count(0, 15), 0);
}

TEST_F(MemoryVideo, CopyBlockBetweenPagesAndOverlapping) {
    d.set_draw_page(2);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) d.write_pixel(2, x, y, static_cast<uint8_t>(x * 7 + y * 13));
    const auto src = page(2);
    // Rewrites the page from the snapshot before each copy, so the moves do not build on one
    // another. Source and destination overlap, so the copying order matters: moving down by 2 from
    // the top would overwrite row 32 with row 30 before row 32 had been copied to row 34. The
    // shifts go both ways for that reason.
    auto expect_moved = [&](int dx, int dy) {
        d.set_draw_page(2);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) d.write_pixel(2, x, y, src[y * W + x]);
        d.copy_block(2, 20, 30, 2, 20 + dx, 30 + dy, 100, 60);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool in_dst = x >= 20 + dx && x < 120 + dx && y >= 30 + dy && y < 90 + dy;
                const uint8_t want = in_dst ? src[(y - dy) * W + (x - dx)] : src[y * W + x];
                ASSERT_EQ(d.read_pixel(2, x, y), want) << dx << "," << dy << " at " << x << "," << y;
            }
    };
    expect_moved(3, 2);
    expect_moved(-3, -2);
    expect_moved(5, -1);
    expect_moved(0, 1);  // one line down, as the reflection strip copies
    const auto now = page(2);
    d.clear_page(0, 0);
    d.copy_block(2, 0, 0, 0, 0, 0, W, H);
    EXPECT_EQ(page(0), now);
}

TEST_F(MemoryVideo, CopyBlockClipsBothRectangles) {
    d.clear_page(1, 0);
    d.clear_page(0, 8);
    // Source columns -5.. go to 300..: only columns 0..14 and rows 0..9 of the
    // source are on both pages.
    d.copy_block(0, -5, -5, 1, 300, 185, 50, 50);
    // Source column 0 lands on 305 and source row 0 on 190, which leaves columns 305 to 319 and
    // rows 190 to 199.
    EXPECT_EQ(count(1, 8), 15 * 10);
    EXPECT_EQ(d.read_pixel(1, 305, 190), 8);
    EXPECT_EQ(d.read_pixel(1, 304, 190), 0);
    EXPECT_EQ(d.read_pixel(1, 305, 189), 0);
    // This block ends just before column 0, since -2147483647 + 2147483647 = 0, so nothing lands.
    // The negative width and the page that does not exist must leave the 150 pixels alone too.
    d.copy_block(0, 0, 0, 1, -2147483647, 0, 2147483647, 5);
    d.copy_block(0, 0, 0, 1, 0, 0, -5, 5);
    d.copy_block(0, 0, 0, 9, 0, 0, 5, 5);
    EXPECT_EQ(count(1, 8), 150);
}

TEST_F(MemoryVideo, FillRectIsInclusiveAndClipped) {
    d.clear_page(3, 0);
    // The right and bottom values are included, unlike a polygon's edges: columns 5 to 7 and rows
    // 6 to 9.
    d.fill_rect(5, 6, 7, 9, 3, 2);
    EXPECT_EQ(count(3, 2), 3 * 4);
    d.fill_rect(310, 195, 400, 300, 3, 4);
    EXPECT_EQ(count(3, 4), 10 * 5);
    d.fill_rect(-5, -5, -1, 10, 3, 5);
    EXPECT_EQ(count(3, 5), 0);
}

TEST_F(MemoryVideo, CursorSaveUnderRestoresEachPage) {
    // A background that varies by pixel and by page shows a restore that is shifted or takes the
    // other page's saved pixels.
    for (int p = 0; p < 2; ++p)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) d.write_pixel(p, x, y, static_cast<uint8_t>(x + y + p));
    const auto before0 = page(0), before1 = page(1);
    d.draw_cursor(100, 50, 0, 0);
    d.draw_cursor(200, 80, 0, 1);
    EXPECT_EQ(d.read_pixel(0, 100, 50), 0);   // the tip is outline
    EXPECT_EQ(d.read_pixel(0, 101, 53), 15);  // inside
    EXPECT_NE(page(0), before0);
    // The new position overlaps the old one. The old background has to go back before the new one
    // is saved, or the erase would bring back parts of the first cursor.
    d.draw_cursor(104, 52, 0, 0);  // moved without an erase in between
    d.erase_cursor(0);
    EXPECT_EQ(page(0), before0);
    EXPECT_NE(page(1), before1);
    d.erase_cursor(1);
    d.erase_cursor(1);  // a second erase changes nothing
    EXPECT_EQ(page(1), before1);
    // The cursor hangs over the bottom right corner, then over the top left, then lies wholly off
    // the page. What is saved must be clipped like what is drawn.
    for (auto [x, y] : {std::pair{317, 195}, std::pair{-4, -6}, std::pair{-32768, 32767}}) {
        d.draw_cursor(x, y, 0, 0);
        d.erase_cursor(0);
        EXPECT_EQ(page(0), before0) << x << "," << y;
    }
}

TEST_F(MemoryVideo, SetPaletteLoadsSixBitsAndNullRestoresDefault) {
    const auto original = default_palette(256);
    // Only the low six bits count: 69 becomes 5 and 255 becomes 63. Two entries of three bytes are
    // loaded, so everything from byte 6 on keeps its default.
    std::vector<uint8_t> table = {1, 2, 3, 64 + 5, 255, 0};
    d.set_palette(table.data(), 2, 0);
    EXPECT_EQ(d.palette()[0], 1);
    EXPECT_EQ(d.palette()[3], 5);
    EXPECT_EQ(d.palette()[4], 63);
    EXPECT_TRUE(std::equal(original.begin() + 6, original.end(), d.palette() + 6));
    d.set_palette(nullptr, 256, 1);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), d.palette()));

    MemoryVideoDriver d16(16);
    std::vector<uint8_t> full(768, 33);
    d16.set_palette(full.data(), 256, 0);  // a 16-colour driver takes 16 entries
    // Entry 15 is the last one taken. Byte 48, where entry 16 would begin, stays 0 although the
    // table goes on.
    EXPECT_EQ(d16.palette()[15 * 3], 33);
    EXPECT_EQ(d16.palette()[16 * 3], 0);
}

TEST_F(MemoryVideo, ColoursWrapToThePaletteSize) {
    // 0x1C5 keeps its low eight bits here. With 16 colours only the low four remain, so 0x1F gives
    // 15 and 0x88 gives 8.
    d.clear_page(0, 0x1C5);
    EXPECT_EQ(at(0, 0), 0xC5);
    MemoryVideoDriver d16(16);
    d16.clear_page(0, 0x1F);
    EXPECT_EQ(d16.read_pixel(0, 5, 5), 15);
    d16.draw_point(3, 3, 0x88);
    EXPECT_EQ(d16.read_pixel(0, 3, 3), 8);
}

TEST_F(MemoryVideo, PagesOutOfRangeAreIgnored) {
    // Pages other than 0 are set first, so an ignored call can be told from one that resets to
    // page 0.
    d.set_draw_page(2);
    d.set_show_page(1);
    d.set_draw_page(4);
    d.set_show_page(-1);
    EXPECT_EQ(d.draw_page_index(), 2);
    EXPECT_EQ(d.show_page_index(), 1);
    d.clear_page(4, 1);
    d.fill_rect(0, 0, 10, 10, 9, 1);
    d.draw_cursor(0, 0, 0, 5);
    d.erase_cursor(-1);
    EXPECT_EQ(d.read_pixel(7, 0, 0), 0);
    EXPECT_EQ(d.read_pixel(0, 320, 0), 0);
    d.write_pixel(0, -1, 0, 4);
    for (int p = 0; p < VIDEO_PAGES; ++p) EXPECT_EQ(count(p, 0), W * H);
}

TEST_F(MemoryVideo, SecondDisplayHasItsOwnPagesAndShowPage) {
    d.set_draw_page(2);
    // Of the numbers used here, 1 and 3 select display 0, and 2 and 4 select display 1. Each
    // display keeps its own show page, while the draw page is common to both.
    d.select_stereo_output(3);
    d.clear_page(2, 10);
    d.set_show_page(2);
    d.select_stereo_output(4);
    d.clear_page(2, 11);
    d.draw_text(20, 10, 0, "R", 1);
    d.set_show_page(1);
    EXPECT_EQ(d.stereo_output(), 1);
    d.select_stereo_output(1);
    EXPECT_EQ(d.stereo_output(), 0);
    EXPECT_EQ(d.show_page_of(0), 2);
    EXPECT_EQ(d.show_page_of(1), 1);
    EXPECT_EQ(d.show_page_of(2), -1);
    EXPECT_EQ(d.page_pixels(0, 2)[0], 10);
    EXPECT_EQ(d.page_pixels(1, 2)[0], 11);
    EXPECT_EQ(d.read_pixel(2, 0, 0), 10);
    d.select_stereo_output(2);
    EXPECT_EQ(d.read_pixel(2, 0, 0), 11);
    EXPECT_EQ(d.page_pixels(2, 0), nullptr);
}

// Fills (triangles and others) go to the draw page of the display selected at
// the time, after any change of either; entering graphics draws on page 0 again.
TEST_F(MemoryVideo, FillsGoToTheDrawPageOfTheSelectedDisplay) {
    const ScreenPoint triangle[3] = {{0, 0}, {4, 0}, {0, 4}};
    const ScreenPoint square[4] = {{10, 0}, {14, 0}, {14, 4}, {10, 4}};
    const auto fill_both = [&](int colour) {
        d.fill_polygon(3, triangle, colour);
        d.fill_polygon(4, square, colour);
    };
    const auto drawn = [&](int output, int page) {
        // Pixels 0 and 10 of the top row are the top left corners of the triangle and the square,
        // so one look tells whether both shapes arrived on that page.
        return std::vector<int>{d.page_pixels(output, page)[0], d.page_pixels(output, page)[10]};
    };
    d.set_draw_page(2);
    d.select_stereo_output(4);
    fill_both(5);
    d.set_draw_page(3);
    fill_both(6);
    d.select_stereo_output(1);
    fill_both(7);
    EXPECT_EQ(drawn(1, 2), (std::vector<int>{5, 5}));
    EXPECT_EQ(drawn(1, 3), (std::vector<int>{6, 6}));
    EXPECT_EQ(drawn(0, 3), (std::vector<int>{7, 7}));
    // Page 2 was the draw page only while display 1 was selected for filling, so display 0's copy
    // must be untouched.
    EXPECT_EQ(drawn(0, 2), (std::vector<int>{0, 0}));
    d.enter_graphics(0x14);
    fill_both(8);
    EXPECT_EQ(drawn(0, 0), (std::vector<int>{8, 8}));
    EXPECT_EQ(drawn(0, 3), (std::vector<int>{0, 0}));
}

TEST_F(MemoryVideo, EnteringGraphicsClearsPagesAndPalette) {
    // Draw page, show page, pixels and palette are all moved away from their starting values
    // first, so that an enter_graphics that left one of them alone would fail.
    d.set_draw_page(3);
    d.clear_page(3, 7);
    d.set_show_page(3);
    std::vector<uint8_t> grey(768, 20);
    d.set_palette(grey.data(), 256, 0);
    d.enter_graphics(0x14);
    EXPECT_TRUE(d.in_graphics());
    EXPECT_EQ(d.draw_page_index(), 0);
    EXPECT_EQ(d.show_page_index(), 0);
    EXPECT_EQ(count(3, 0), W * H);
    const auto original = default_palette(256);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), d.palette()));
    d.exit_graphics();
    EXPECT_FALSE(d.in_graphics());
}

}  // namespace
}  // namespace kelvara
