// The memory drivers' polygon fills against a plain reference fill kept here:
// every corner's edge walked row by row into span tables, the first pixel at
// or right of each edge's exact crossing, left bounds by max and right bounds
// by min. The driver's fast paths must give exactly its pixels, on every
// kind of polygon, in every band, with and without a screen-door pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "devices/memory_video.h"

namespace kelvara {
namespace {

int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// What the fill must do to a page of width x height pixels. pattern < 0 draws
// every pixel, else pattern_a (even rows) and pattern_b (odd rows) are masks.
struct ReferenceFill {
    int width, height, colour_mask;
    std::vector<int64_t> left, right;

    ReferenceFill(int w, int h, int mask) : width(w), height(h), colour_mask(mask), left(h), right(h) {}

    void fill(uint8_t* page, const std::vector<ScreenPoint>& p, int colour, int band_first, int band_last,
              bool patterned = false, int pattern_a = 0, int pattern_b = 0) {
        const int n = static_cast<int>(p.size());
        if (n < 3) return;
        int64_t area2 = 0;
        int64_t min_y = INT64_MAX, max_y = INT64_MIN;
        for (int i = 0; i < n; ++i) {
            const ScreenPoint a = p[i], b = p[(i + 1) % n];
            area2 += int64_t{a.x} * b.y - int64_t{b.x} * a.y;
            min_y = std::min<int64_t>(min_y, a.y);
            max_y = std::max<int64_t>(max_y, a.y);
        }
        if (area2 == 0) return;
        const int64_t first = std::max<int64_t>({min_y, 0, band_first});
        const int64_t last = std::min<int64_t>({max_y, height, int64_t{band_last} + 1}) - 1;
        for (int64_t y = first; y <= last; ++y) {
            left[y] = INT64_MIN;
            right[y] = INT64_MAX;
        }
        for (int i = 0; i < n; ++i) {
            const ScreenPoint a = p[i], b = p[(i + 1) % n];
            if (a.y == b.y) continue;
            const bool is_left = (b.y < a.y) == (area2 > 0);
            const ScreenPoint top = a.y < b.y ? a : b, bottom = a.y < b.y ? b : a;
            for (int64_t y = std::max<int64_t>(top.y, first); y <= std::min<int64_t>(bottom.y - 1, last); ++y) {
                // ceil(top.x + (y - top.y) * dx / dy)
                const int64_t dx = int64_t{bottom.x} - top.x, dy = int64_t{bottom.y} - top.y;
                const int64_t x = top.x - floor_div(-(y - top.y) * dx, dy);
                if (is_left) left[y] = std::max(left[y], x);
                else right[y] = std::min(right[y], x);
            }
        }
        for (int64_t y = first; y <= last; ++y) {
            if (left[y] == INT64_MIN || right[y] == INT64_MAX) continue;  // no edge on one side
            const int64_t from = std::max<int64_t>(left[y], 0), to = std::min<int64_t>(right[y], width);
            const auto c = static_cast<uint8_t>(colour & colour_mask);
            if (!patterned && from < to) std::fill(page + y * width + from, page + y * width + to, c);
            for (int64_t x = from; patterned && x < to; ++x) {
                const int mask = (y & 1) ? pattern_b : pattern_a;
                if ((mask >> (7 - (x & 7))) & 1) page[y * width + x] = c;
            }
        }
    }
};

std::string describe(const std::vector<ScreenPoint>& p) {
    std::string s;
    for (const ScreenPoint& q : p) s += "(" + std::to_string(q.x) + "," + std::to_string(q.y) + ")";
    return s;
}

// Corners of the kinds that big worlds and odd input give.
class PolygonMaker {
public:
    explicit PolygonMaker(unsigned seed, int width, int height) : rng_(seed), width_(width), height_(height) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    int16_t between(int lo, int hi) { return static_cast<int16_t>(std::uniform_int_distribution<int>(lo, hi)(rng_)); }

    std::vector<ScreenPoint> next() {
        const int kind = below(10);
        const int n = below(4) == 0 ? 3 + below(8) : (below(3) == 0 ? 4 : 3);
        std::vector<ScreenPoint> p(static_cast<size_t>(n));
        if (kind <= 3) {  // tiny: within a few pixels, as the far polygons of a mesh
            const int cx = between(-4, width_ + 4), cy = between(-4, height_ + 4), r = 1 + below(4);
            for (auto& q : p) q = {between(cx - r, cx + r), between(cy - r, cy + r)};
        } else if (kind == 4) {  // one or two rows high
            const int y = between(-2, height_ + 1), h = below(3);
            for (auto& q : p) q = {between(-20, width_ + 20), between(y, y + h)};
        } else if (kind == 5) {  // no area: on one line, or corners repeated
            const int x0 = between(-50, width_ + 50), y0 = between(-50, height_ + 50);
            const int dx = between(-9, 9), dy = between(-9, 9);
            for (auto& q : p) {
                const int t = below(20) - 5;
                q = {static_cast<int16_t>(x0 + t * dx), static_cast<int16_t>(y0 + t * dy)};
            }
        } else if (kind <= 7) {  // around the screen, partly off it
            for (auto& q : p) q = {between(-width_ / 2, width_ * 3 / 2), between(-height_ / 2, height_ * 3 / 2)};
        } else if (kind == 8) {  // anywhere in 16 bits
            for (auto& q : p) q = {between(-32768, 32767), between(-32768, 32767)};
        } else {  // some corners far out, some on the screen
            for (auto& q : p)
                q = below(2) ? ScreenPoint{between(-32768, 32767), between(-32768, 32767)}
                             : ScreenPoint{between(0, width_), between(0, height_)};
        }
        if (below(2)) std::reverse(p.begin(), p.end());
        return p;
    }

private:
    std::mt19937 rng_;
    int width_, height_;
};

// Hand-picked corners: edges on pixel centres, exact halves, slopes of
// every sign, one-row and one-column shapes, clipping at each page side,
// corners at the 16-bit extremes, no area, malformed and crossing outlines.
std::vector<std::vector<ScreenPoint>> edge_cases(int w, int h) {
    const auto W = static_cast<int16_t>(w), H = static_cast<int16_t>(h);
    std::vector<std::vector<ScreenPoint>> cases = {
        {{10, 10}, {20, 10}, {20, 15}, {10, 15}},
        {{10, 10}, {11, 10}, {11, 11}, {10, 11}},
        {{10, 10}, {11, 11}, {10, 12}},
        {{10, 10}, {12, 11}, {10, 11}},
        {{10, 10}, {10, 11}, {12, 11}},
        {{10, 10}, {13, 11}, {11, 12}},
        {{5, 5}, {6, 5}, {5, 6}},
        {{5, 5}, {5, 6}, {6, 6}},
        {{5, 5}, {7, 5}, {6, 7}},
        {{6, 5}, {7, 7}, {5, 7}},
        {{0, 0}, {1, 3}, {2, 0}},
        {{0, 0}, {3, 1}, {0, 2}},
        {{10, 20}, {30, 21}, {50, 22}},   // on one line
        {{10, 20}, {10, 20}, {40, 30}},   // a corner twice
        {{10, 20}, {40, 20}, {25, 20}},   // flat
        {{7, 7}, {7, 7}, {7, 7}},
        {{100, 50}, {150, 50}, {100, 90}, {150, 90}},  // crossing (bow tie)
        {{100, 50}, {150, 90}, {150, 50}, {100, 90}},
        {{60, 60}, {90, 60}, {75, 70}, {90, 80}, {60, 80}},  // concave
        {{60, 60}, {90, 80}, {60, 100}, {75, 80}},
        {{20, 20}, {60, 20}, {60, 60}, {20, 60}, {40, 40}, {20, 20}},
        {{-10, -10}, {30, 5}, {5, 30}},
        {{static_cast<int16_t>(w - 5), -3}, {static_cast<int16_t>(w + 9), 4}, {static_cast<int16_t>(w - 2), 11}},
        {{-5, static_cast<int16_t>(h - 3)}, {12, static_cast<int16_t>(h + 7)}, {3, static_cast<int16_t>(h - 9)}},
        {{0, 0}, {W, 0}, {W, H}, {0, H}},
        {{-1, -1}, {static_cast<int16_t>(w + 1), -1}, {static_cast<int16_t>(w + 1), static_cast<int16_t>(h + 1)}},
        {{-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}},
        {{-32768, -32768}, {32767, 32767}, {-32768, 32767}},
        {{32767, -32768}, {-32768, 32767}, {32767, 32767}},
        {{-32768, 0}, {32767, 1}, {0, 2}},
        {{0, -32768}, {1, 32767}, {2, 100}},
        {{-32768, 100}, {32767, 100}, {0, 32767}},
        {{160, -32768}, {161, 32767}, {159, 32767}},
        {{-30000, -30000}, {30000, -29999}, {10, 150}},
        {{100, 100}, {-32768, 32767}, {32767, 32767}},
        {{50, 0}, {51, 0}, {51, H}, {50, H}},  // one column
        {{0, 60}, {W, 60}, {W, 61}, {0, 61}},  // one row
        {{10, 10}, {40, 40}, {70, 10}, {40, 25}},  // an arrowhead
        {{10, 10}, {12, 10}, {14, 10}, {14, 12}, {12, 12}, {10, 12}},  // corners on straight edges
    };
    const size_t n = cases.size();
    for (size_t i = 0; i < n; ++i) cases.emplace_back(cases[i].rbegin(), cases[i].rend());
    return cases;
}

// Page sizes of the drivers, bands as the drawing threads cut them (first and
// last reach beyond the page), and bands that cross a polygon's top row.
struct Band {
    int first, last;
};
std::vector<Band> bands_of(int h) {
    return {{0, h - 1}, {-32768, 13}, {14, 14}, {15, h / 2}, {h / 2 + 1, 32767}, {11, 11},
            {h - 1, 40000}, {-5, -1}, {h, h + 9}, {INT_MIN + 1, INT_MAX - 1}};
}

class PolygonFill : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const int scale = GetParam();
        width_ = SCREEN_WIDTH * scale;
        height_ = SCREEN_HEIGHT * scale;
        driver_ = std::make_unique<MemoryVideoDriver>(scale == 3 ? 16 : 256, width_, height_);
        driver_->enter_graphics(0x14);
        driver_->set_draw_page(2);
        expected_.assign(static_cast<size_t>(width_) * height_, 0);
        reference_ = std::make_unique<ReferenceFill>(width_, height_, scale == 3 ? 15 : 255);
    }

    // Draws the polygon with the driver and the reference in each way (plain,
    // patterned, whole page, band by band) and compares every pixel.
    void check(const std::vector<ScreenPoint>& p, int colour) {
        const int count = static_cast<int>(p.size());
        const int pattern_a = 170 + colour % 3, pattern_b = 255 - colour % 5;
        driver_->fill_polygon(count, p.data(), colour);
        reference_->fill(expected_.data(), p, colour, 0, height_ - 1);
        compare(p, "plain");
        driver_->fill_polygon_pattern(count, p.data(), colour + 1, pattern_a, pattern_b);
        reference_->fill(expected_.data(), p, colour + 1, 0, height_ - 1, true, pattern_a, pattern_b);
        compare(p, "pattern");
        for (const Band& b : bands_of(height_)) {
            driver_->fill_polygon_band(count, p.data(), colour + 2, b.first, b.last);
            reference_->fill(expected_.data(), p, colour + 2, b.first, b.last);
            compare(p, "band " + std::to_string(b.first) + ".." + std::to_string(b.last));
            driver_->fill_polygon_pattern_band(count, p.data(), colour + 3, pattern_a, pattern_b, b.first, b.last);
            reference_->fill(expected_.data(), p, colour + 3, b.first, b.last, true, pattern_a, pattern_b);
            compare(p, "pattern band " + std::to_string(b.first) + ".." + std::to_string(b.last));
        }
    }

    void compare(const std::vector<ScreenPoint>& p, const std::string& how) {
        const uint8_t* page = driver_->page_pixels(0, 2);
        if (std::memcmp(page, expected_.data(), expected_.size()) == 0) return;
        size_t i = 0;
        while (page[i] == expected_[i]) ++i;
        FAIL() << how << " fill of " << describe(p) << " differs at pixel " << i % width_ << "," << i / width_
               << ": " << int{page[i]} << " instead of " << int{expected_[i]};
    }

    // The same for rows first..last of the page only.
    void compare_rows(const std::vector<ScreenPoint>& p, const std::string& how, int first, int last) {
        first = std::max(first, 0);
        last = std::min(last, height_ - 1);
        if (first > last) return;
        const size_t from = static_cast<size_t>(first) * width_, to = static_cast<size_t>(last + 1) * width_;
        const uint8_t* page = driver_->page_pixels(0, 2);
        if (std::memcmp(page + from, expected_.data() + from, to - from) == 0) return;
        size_t i = from;
        while (page[i] == expected_[i]) ++i;
        FAIL() << how << " fill of " << describe(p) << " differs at pixel " << i % width_ << "," << i / width_
               << ": " << int{page[i]} << " instead of " << int{expected_[i]};
    }

    int width_ = 0, height_ = 0;
    std::unique_ptr<MemoryVideoDriver> driver_;
    std::unique_ptr<ReferenceFill> reference_;
    std::vector<uint8_t> expected_;
};

TEST_P(PolygonFill, EdgeCasesGiveTheReferencePixels) {
    int colour = 1;
    for (const auto& p : edge_cases(width_, height_)) {
        // Each case moved by a few pixels, so that edges meet rows and
        // columns in every phase, and in every rotation of its corners.
        for (int shift = 0; shift < 3; ++shift)
            for (size_t r = 0; r < p.size(); ++r) {
                std::vector<ScreenPoint> q = p;
                std::rotate(q.begin(), q.begin() + static_cast<long>(r), q.end());
                for (auto& c : q) {
                    if (c.x > -30000 && c.x < 30000) c.x = static_cast<int16_t>(c.x + shift);
                    if (c.y > -30000 && c.y < 30000) c.y = static_cast<int16_t>(c.y + shift);
                }
                check(q, colour);
                if (HasFatalFailure()) return;
                colour = (colour + 7) % 251;
            }
    }
}

TEST_P(PolygonFill, RandomPolygonsGiveTheReferencePixels) {
    PolygonMaker make(20 + static_cast<unsigned>(GetParam()), width_, height_);
    const int rounds = GetParam() == 1 ? 6000 : 1500;
    for (int i = 0; i < rounds; ++i) {
        check(make.next(), 1 + i % 250);
        if (HasFatalFailure()) return;
    }
}

// Every triangle with its corners on five columns (0, 1, 2, 3 and 7) of three
// rows: all orders of its corners (both windings), flat tops and bottoms, no
// row, one row or two, no area, spans of none to seven pixels. Each is drawn at
// the page's sides and corners, across the bands' edges and with negative
// columns beside positive ones (they sort the other way round as numbers).
TEST_P(PolygonFill, EveryTinyTriangleGivesTheReferencePixels) {
    constexpr int COLUMNS[5] = {0, 1, 2, 3, 7};
    constexpr int CORNERS = 15;
    struct Place {
        int x, y;
    };
    const Place places[] = {{100, 13}, {-2, 14}, {-5, 11}, {width_ - 4, 10}, {width_ - 8, 40},
                            {width_ - 7, 12}, {-3, -1}, {40, -2}, {width_ - 2, height_ - 2},
                            {60, height_ / 2 - 1}, {70, height_ - 1}};
    const Band bands[] = {{0, height_ - 1}, {14, 14}, {INT_MIN + 1, 13}, {15, 32767}, {11, 12},
                          {height_ / 2, height_ - 1}, {-5, -1}, {height_, height_ + 9}};
    int colour = 1;
    for (const Place& place : places) {
        for (int i = 0; i < CORNERS * CORNERS * CORNERS; ++i) {
            std::vector<ScreenPoint> p;
            for (int k = i, n = 0; n < 3; ++n, k /= CORNERS)
                p.push_back({static_cast<int16_t>(place.x + COLUMNS[k % CORNERS % 5]),
                             static_cast<int16_t>(place.y + k % CORNERS / 5)});
            for (const Band& b : bands) {
                driver_->fill_polygon_band(3, p.data(), colour, b.first, b.last);
                reference_->fill(expected_.data(), p, colour, b.first, b.last);
                compare_rows(p, "band " + std::to_string(b.first) + ".." + std::to_string(b.last), place.y - 1,
                             place.y + 3);
                if (HasFatalFailure()) return;
                colour = colour % 250 + 1;
            }
            driver_->fill_polygon(3, p.data(), colour);
            reference_->fill(expected_.data(), p, colour, 0, height_ - 1);
            compare_rows(p, "plain", place.y - 1, place.y + 3);
            driver_->fill_polygon_pattern(3, p.data(), colour + 1, 170, 85);
            reference_->fill(expected_.data(), p, colour + 1, 0, height_ - 1, true, 170, 85);
            compare_rows(p, "pattern", place.y - 1, place.y + 3);
            if (HasFatalFailure()) return;
        }
        // Nothing was written outside the triangles' rows either.
        compare({{static_cast<int16_t>(place.x), static_cast<int16_t>(place.y)}}, "any");
        if (HasFatalFailure()) return;
    }
}

// Scales 1 (vd256), 3 (16 colours at 960 x 600) and 4 (vd1280).
INSTANTIATE_TEST_SUITE_P(Sizes, PolygonFill, ::testing::Values(1, 3, 4));

TEST(PolygonFillArithmetic, SmallDivisorsDivideExactlyOverTheWholeRange) {
    for (int d = 1; d <= SMALL_DIVISOR_MAX; ++d)
        for (int n = -65535; n <= 65535; ++n)
            if (floor_div_small(n, d) != floor_div(n, d)) FAIL() << n << " / " << d << " gives " << floor_div_small(n, d);
}

TEST(PolygonFillArguments, TooFewCornersOrNoneDrawNothing) {
    MemoryVideoDriver d(256);
    d.enter_graphics(0x14);
    const ScreenPoint p[3] = {{0, 0}, {100, 0}, {0, 100}};
    d.fill_polygon(2, p, 5);
    d.fill_polygon(0, p, 5);
    d.fill_polygon(3, nullptr, 5);
    d.fill_polygon_band(2, p, 5, 0, 199);
    d.fill_polygon_pattern(-1, p, 5, 255, 255);
    d.fill_polygon_pattern_band(3, nullptr, 5, 255, 255, 0, 199);
    const uint8_t* page = d.page_pixels(0, 0);
    EXPECT_EQ(std::count(page, page + SCREEN_WIDTH * SCREEN_HEIGHT, 0), SCREEN_WIDTH * SCREEN_HEIGHT);
}

}  // namespace
}  // namespace kelvara
