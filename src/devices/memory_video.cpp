#include "devices/memory_video.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/font8x8.h"
#include "platform/retrace.h"

namespace kelvara {

const uint8_t PC_COLOURS[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

namespace {

// Brightest step of hues 1..15; step s has (s + 1) / 16 of it (truncated), so
// each ramp rises strictly from dark to this colour.
constexpr uint8_t HUE_TOPS[15][3] = {
    {63, 63, 63},  // grey
    {63, 0, 0},    // red
    {63, 32, 0},   // orange
    {63, 63, 0},   // yellow
    {40, 63, 0},   // yellow-green
    {0, 63, 0},    // green
    {0, 63, 32},   // sea green
    {48, 32, 16},  // earth brown (the default ground, 0x88, is its middle step)
    {0, 63, 63},   // cyan
    {24, 44, 63},  // sky blue
    {0, 0, 63},    // blue
    {32, 0, 63},   // violet
    {63, 0, 63},   // magenta
    {63, 24, 40},  // pink
    {63, 48, 36},  // tan
};

// The arrow, tip at the top left: 'X' outline (colour 0), '#' inside (colour 15).
constexpr const char* CURSOR_ART[] = {
    "X......", "XX.....", "X#X....", "X##X...", "X###X..", "X####X.",
    "X#####X", "X##XXXX", "X#X....", "XX.....", "X......",
};
constexpr uint8_t CURSOR_OUTLINE = 0;
constexpr uint8_t CURSOR_INSIDE = 15;

bool pattern_bit(int pattern_a, int pattern_b, int x, int y) {
    const int mask = (y & 1) ? pattern_b : pattern_a;
    return ((mask >> (7 - (x & 7))) & 1) != 0;
}

}  // namespace

std::array<uint8_t, 768> default_palette(int colours) {
    std::array<uint8_t, 768> p{};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) p[i * 3 + c] = PC_COLOURS[i][c];
    if (colours <= 16) return p;
    for (int hue = 1; hue < 16; ++hue)
        for (int step = 0; step < 16; ++step)
            for (int c = 0; c < 3; ++c)
                p[(hue * 16 + step) * 3 + c] =
                    static_cast<uint8_t>(HUE_TOPS[hue - 1][c] * (step + 1) / 16);
    return p;
}

VideoDriverInfo info_320x200(int colours) { return screen_info(colours, SCREEN_WIDTH, SCREEN_HEIGHT); }

VideoDriverInfo screen_info(int colours, int width, int height) {
    VideoDriverInfo info;
    info.left = 0;
    info.top = 0;
    info.right = static_cast<int16_t>(width - 1);
    info.bottom = static_cast<int16_t>(height - 1);
    info.centre_x = static_cast<int16_t>(width / 2);
    info.centre_y = static_cast<int16_t>(height / 2);
    info.colours = static_cast<int16_t>(colours);
    info.pages = VIDEO_PAGES;
    info.aspect = ASPECT_320X200_ON_4_3;
    return info;
}

MemoryVideoDriver::MemoryVideoDriver(int colours, int width, int height)
    : info_(screen_info(colours <= 16 ? 16 : 256, width, height)),
      width_(width),
      height_(height),
      colour_mask_(colours <= 16 ? 15 : 255),
      default_palette_(default_palette(colours)) {
    for (auto& output : pages_)
        for (auto& page : output) page.assign(static_cast<std::size_t>(width_) * height_, 0);
    span_left_.assign(static_cast<std::size_t>(height_), 0);
    span_right_.assign(static_cast<std::size_t>(height_), 0);
    palette_ = default_palette_;
    point_at_draw_page();
}

uint8_t* MemoryVideoDriver::page_of(int page) {
    if (page < 0 || page >= VIDEO_PAGES) return nullptr;
    return pages_[output_][page].data();
}

const uint8_t* MemoryVideoDriver::page_pixels(int output, int page) const {
    if (output < 0 || output >= STEREO_OUTPUTS || page < 0 || page >= VIDEO_PAGES) return nullptr;
    return pages_[output][page].data();
}

int MemoryVideoDriver::show_page_of(int output) const {
    if (output < 0 || output >= STEREO_OUTPUTS) return -1;
    return show_page_[output];
}

void MemoryVideoDriver::wait_vsync() { wait_retrace(); }

// Memory pages need no preparation around a run of drawing operations.
void MemoryVideoDriver::begin_drawing(int) {}
void MemoryVideoDriver::end_drawing() {}

void MemoryVideoDriver::clear_page(int page, int colour) {
    if (uint8_t* p = page_of(page)) std::memset(p, colour_of(colour), width_ * height_);
}

void MemoryVideoDriver::fill_rect(int left, int top, int right, int bottom, int page, int colour) {
    uint8_t* p = page_of(page);
    if (p == nullptr) return;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_ - 1);
    bottom = std::min(bottom, height_ - 1);
    if (left > right || top > bottom) return;
    for (int y = top; y <= bottom; ++y)
        std::memset(p + y * width_ + left, colour_of(colour), right - left + 1);
}

void MemoryVideoDriver::copy_block(int src_page, int src_x, int src_y, int dst_page, int dst_x,
                                   int dst_y, int width, int height) {
    uint8_t* src = page_of(src_page);
    uint8_t* dst = page_of(dst_page);
    if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
    // Clip in 64 bits so that no argument can overflow: whatever part of the
    // block falls outside either page is left out on both.
    int64_t sx = src_x, sy = src_y, dx = dst_x, dy = dst_y, w = width, h = height;
    const int64_t cut_x = std::max<int64_t>({0, -sx, -dx});
    const int64_t cut_y = std::max<int64_t>({0, -sy, -dy});
    sx += cut_x, dx += cut_x, w -= cut_x;
    sy += cut_y, dy += cut_y, h -= cut_y;
    w = std::min<int64_t>({w, width_ - sx, width_ - dx});
    h = std::min<int64_t>({h, height_ - sy, height_ - dy});
    if (w <= 0 || h <= 0) return;
    // On one page a block moved down is copied from its bottom row up, so no
    // row is overwritten before it has been read; memmove handles the columns.
    const bool upward = src == dst && dy > sy;
    for (int64_t i = 0; i < h; ++i) {
        const int64_t row = upward ? h - 1 - i : i;
        std::memmove(dst + (dy + row) * width_ + dx, src + (sy + row) * width_ + sx,
                     static_cast<size_t>(w));
    }
}

namespace {

// Where one edge crosses successive rows. With top the edge's upper end,
// x(y) = top.x + (y - top.y) * dx / dy is kept as top.x + q and a remainder r
// (0 <= r < dy); the first pixel at or right of x(y) is ceil(x(y)), that is
// base + (r != 0). Corners are 16-bit, so dx and dy fit 17 bits and every
// quantity but the first row's numerator fits 32 bits.
struct EdgeWalk {
    int base = 0, r = 0;          // top.x + q, and the remainder
    int dx = 0, dy = 1;
    int step_q = 0, step_r = 0;   // floor(dx / dy) and its remainder, once stepping

    // Starts at row y (top.y <= y < bottom.y); `steps` says whether the walk
    // goes on to later rows (only then the step needs a division).
    EdgeWalk(ScreenPoint top, ScreenPoint bottom, int y, bool steps) {
        dx = bottom.x - top.x;
        dy = bottom.y - top.y;
        base = top.x;
        if (y != top.y) {
            // (y - top.y) * dx overflows 32 bits only for rows far below a corner far out.
            const int64_t num = int64_t{y - top.y} * dx;
            if (num >= INT32_MIN && num <= INT32_MAX) {
                int q;
                floor_div_mod(static_cast<int>(num), dy, q, r);
                base += q;
            } else {
                int64_t q, rem;
                floor_div_mod<int64_t>(num, dy, q, rem);
                base += static_cast<int>(q);
                r = static_cast<int>(rem);
            }
        }
        if (steps) {
            if (dy <= SMALL_DIVISOR_MAX) {
                step_q = floor_div_small(dx, dy);
                step_r = dx - step_q * dy;
            } else {
                floor_div_mod(dx, dy, step_q, step_r);
            }
        }
    }
    // q = floor(n / d) and r = n - q * d (0 <= r < d) for d > 0.
    template <class T>
    static void floor_div_mod(T n, T d, T& q, T& r) {
        q = n / d;
        r = n % d;
        if (r < 0) {
            --q;
            r += d;
        }
    }
    int pixel() const { return base + (r != 0 ? 1 : 0); }
    void advance() {
        base += step_q;
        r += step_r;
        if (r >= dy) {
            r -= dy;
            ++base;
        }
    }
};

// A corner as one number ordered by y first (x breaks ties, the one more to
// the left first), and back.
inline int32_t sort_key(ScreenPoint p) { return int32_t{p.y} * 65536 + (p.x + 32768); }
inline ScreenPoint point_of_key(int32_t key) {
    return {static_cast<int16_t>(static_cast<uint16_t>(key) ^ 0x8000), static_cast<int16_t>(key >> 16)};
}

// Exchanges lo and hi if hi < lo without a branch: the order of a polygon's
// corners follows no pattern a branch could learn, and GCC makes branches of
// any form of min and max here but arithmetic. On x86-64 two conditional moves
// do it; elsewhere the difference masked by its sign.
inline void in_order(int32_t& lo, int32_t& hi) {
#if defined(__x86_64__)
    const int32_t old_lo = lo;
    asm("cmpl %[hi], %[lo]\n\tcmovg %[hi], %[lo]\n\tcmovg %[old], %[hi]"
        : [lo] "+&r"(lo), [hi] "+&r"(hi)
        : [old] "r"(old_lo)
        : "cc");
#else
    const int64_t d = int64_t{hi} - lo;
    const int64_t t = d & (d >> 63);  // hi - lo if negative, else 0
    lo = static_cast<int32_t>(lo + t);
    hi = static_cast<int32_t>(hi - t);
#endif
}

// The smaller and the larger of two numbers, and `then` where p == q but
// `otherwise` elsewhere, without a branch: GCC makes branches of std::min,
// std::max and such choices in the tiny triangles' code, whose outcome follows
// no pattern. On x86-64 a conditional move each; elsewhere arithmetic (the
// numbers here fit 30 bits).
#if defined(__x86_64__)
inline int lesser(int u, int v) {
    asm("cmpl %[v], %[u]\n\tcmovg %[v], %[u]" : [u] "+r"(u) : [v] "r"(v) : "cc");
    return u;
}
inline int greater(int u, int v) {
    asm("cmpl %[v], %[u]\n\tcmovl %[v], %[u]" : [u] "+r"(u) : [v] "r"(v) : "cc");
    return u;
}
inline int if_equal(int p, int q, int otherwise, int then) {
    asm("cmpl %[q], %[p]\n\tcmove %[then], %[x]"
        : [x] "+r"(otherwise)
        : [p] "r"(p), [q] "ri"(q), [then] "r"(then)
        : "cc");
    return otherwise;
}
#else
inline int lesser(int u, int v) {
    const int d = u - v;
    return v + (d & (d >> 31));
}
inline int greater(int u, int v) {
    const int d = u - v;
    return u - (d & (d >> 31));
}
inline int if_equal(int p, int q, int otherwise, int then) {
    return otherwise ^ ((otherwise ^ then) & -int{p == q});
}
#endif
// Where a short span of n pixels is written and how many bytes: at p and n,
// or for an empty span (n <= 0) at `sink` and 1, without a branch (for the
// same reason).
inline uint8_t* span_or_sink(uintptr_t p, int& n, uint8_t* sink) {
#if defined(__x86_64__)
    asm("testl %[n], %[n]\n\tcmovle %[sink], %[p]\n\tcmovle %[one], %[n]"
        : [p] "+&r"(p), [n] "+&r"(n)
        : [sink] "r"(reinterpret_cast<uintptr_t>(sink)), [one] "r"(1)
        : "cc");
#else
    const auto on = static_cast<uintptr_t>(-intptr_t{n > 0});
    p = reinterpret_cast<uintptr_t>(sink) ^ ((p ^ reinterpret_cast<uintptr_t>(sink)) & on);
    n = greater(n, 1);
#endif
    return reinterpret_cast<uint8_t*>(p);
}

// One row's pixels left .. right - 1 (left < right) in one colour. Most rows of
// a big world's polygons are a few pixels: those are written by two
// overlapping stores of a repeated byte instead of a call.
inline void fill_row(uint8_t* row, int left, int right, uint8_t colour) {
    uint8_t* p = row + left;
    const int n = right - left;
    if (n > 16) {
        std::memset(p, colour, static_cast<size_t>(n));
        return;
    }
    const uint64_t bytes = uint64_t{colour} * 0x0101010101010101u;
    if (n >= 8) {
        std::memcpy(p, &bytes, 8);
        std::memcpy(p + n - 8, &bytes, 8);
    } else if (n >= 4) {
        const auto four = static_cast<uint32_t>(bytes);
        std::memcpy(p, &four, 4);
        std::memcpy(p + n - 4, &four, 4);
    } else if (n >= 2) {
        const auto two = static_cast<uint16_t>(bytes);
        std::memcpy(p, &two, 2);
        std::memcpy(p + n - 2, &two, 2);
    } else {
        *p = colour;
    }
}

// The two rows of a tiny triangle, left0 .. left0 + n0 - 1 on row y0 and
// left1 .. left1 + n1 - 1 on row y0 + 1 (n <= 0: nothing), one at a time.
template <class Rows>
void each_of_two_rows(const Rows& rows, uint8_t* page, int width, int y0, int left0, int n0, int left1, int n1) {
    if (n0 > 0) rows(page + static_cast<ptrdiff_t>(y0) * width, y0, left0, left0 + n0);
    if (n1 > 0) rows(page + static_cast<ptrdiff_t>(y0 + 1) * width, y0 + 1, left1, left1 + n1);
}

// The two ways of writing a row's span: every pixel, or those whose bit of
// the screen-door pattern is set. two_rows writes the rows of a triangle at
// most two rows high, whose spans are most likely empty or of one to three pixels.
struct SolidRows {
    uint8_t colour;
    void operator()(uint8_t* row, int, int left, int right) const { fill_row(row, left, right, colour); }
    // Spans of up to three pixels are three byte stores each, without a branch
    // on their length or on whether the row is there: an empty span writes a
    // byte on the stack instead.
    void two_rows(uint8_t* page, int width, int y0, int left0, int n0, int left1, int n1) const {
        if (static_cast<unsigned>(n0 | n1) > 3) {  // a longer span, or (clipped) a negative one
            each_of_two_rows(*this, page, width, y0, left0, n0, left1, n1);
            return;
        }
        const uint8_t c = colour;  // a local: the stores below cannot change it
        uint8_t sink[1];
        const auto put = [&](ptrdiff_t at, int m) {
            uint8_t* p = span_or_sink(reinterpret_cast<uintptr_t>(page) + static_cast<uintptr_t>(at), m, sink);
            p[0] = c;
            p[m >> 1] = c;
            p[m - 1] = c;
        };
        put(static_cast<ptrdiff_t>(y0) * width + left0, n0);
        put(static_cast<ptrdiff_t>(y0 + 1) * width + left1, n1);
    }
};
struct PatternRows {
    uint8_t colour;
    int pattern_a, pattern_b;
    void operator()(uint8_t* row, int y, int left, int right) const {
        for (int x = left; x < right; ++x)
            if (pattern_bit(pattern_a, pattern_b, x, y)) row[x] = colour;
    }
    void two_rows(uint8_t* page, int width, int y0, int left0, int n0, int left1, int n1) const {
        each_of_two_rows(*this, page, width, y0, left0, n0, left1, n1);
    }
};

}  // namespace

bool MemoryVideoDriver::scan_polygon(int count, const ScreenPoint* points, int band_first, int band_last,
                                     int& first_row, int& last_row) {
    // Rows min_y .. max_y - 1 (the bottom edge is not drawn), clipped.
    int min_y = points[0].y, max_y = points[0].y;
    for (int i = 1; i < count; ++i) {
        min_y = std::min<int>(min_y, points[i].y);
        max_y = std::max<int>(max_y, points[i].y);
    }
    first_row = std::max({min_y, 0, band_first});
    last_row = std::min(max_y - 1, std::min(height_ - 1, band_last));
    if (first_row > last_row) return false;
    // Twice the signed area gives the winding: with y downward and a positive
    // area, edges running upward bound the polygon on the left.
    int64_t area2 = 0;
    for (int i = 0; i < count; ++i) {
        const ScreenPoint& a = points[i];
        const ScreenPoint& b = points[i + 1 == count ? 0 : i + 1];
        area2 += int64_t{a.x} * b.y - int64_t{b.x} * a.y;
    }
    if (area2 == 0) return false;
    for (int y = first_row; y <= last_row; ++y) {
        span_left_[y] = INT_MIN;
        span_right_[y] = INT_MAX;
    }
    for (int i = 0; i < count; ++i) {
        const ScreenPoint& a = points[i];
        const ScreenPoint& b = points[i + 1 == count ? 0 : i + 1];
        if (a.y == b.y) continue;  // horizontal edges bound no row
        const bool left_edge = (b.y < a.y) == (area2 > 0);
        const ScreenPoint& top = a.y < b.y ? a : b;
        const ScreenPoint& bottom = a.y < b.y ? b : a;
        const int y0 = std::max<int>(top.y, first_row);
        const int y1 = std::min<int>(bottom.y - 1, last_row);
        if (y0 > y1) continue;
        EdgeWalk edge(top, bottom, y0, y1 > y0);
        for (int y = y0;; ++y) {
            const int x = edge.pixel();
            if (left_edge)
                span_left_[y] = std::max(span_left_[y], x);
            else
                span_right_[y] = std::min(span_right_[y], x);
            if (y == y1) break;
            edge.advance();
        }
    }
    // A row is drawn from its left bound up to (not including) its right bound.
    for (int y = first_row; y <= last_row; ++y) {
        if (span_left_[y] == INT_MIN || span_right_[y] == INT_MAX) {
            span_left_[y] = span_right_[y] = 0;  // malformed polygon: the row stays empty
            continue;
        }
        span_left_[y] = std::max(span_left_[y], 0);
        span_right_[y] = std::min(span_right_[y], width_);
    }
    return true;
}

// A triangle at most two rows high (corners sorted by height), on rows
// first..last (first <= last), without a branch on its shape: big worlds draw
// tens of thousands of these in a random order of shapes. Both rows are
// worked out always; a row that is not there, or not in first..last, gets an
// empty span. An edge is met on its top row (at its top corner) or one row
// below it, where it has come half its dx (it is two rows high), so
// ceil(dx / 2) = (dx + 1) >> 1 stands for the division. A triangle with no
// area gets empty spans by itself: on its rows the edges meet.
template <class Rows>
void MemoryVideoDriver::tiny_triangle(int32_t ka, int32_t kb, int32_t kc, uint8_t* page, int first, int last,
                                      const Rows& rows) const {
    // The corners as plain numbers (the compiler keeps 16-bit fields in 16-bit registers).
    const struct {
        int x, y;
    } a = {(ka & 0xFFFF) - 32768, ka >> 16}, b = {(kb & 0xFFFF) - 32768, kb >> 16},
      c = {(kc & 0xFFFF) - 32768, kc >> 16};
    // The top row has pixels only under a flat top (b beside a, c below), from
    // a to b (ties in height are sorted left to right); else its span is empty.
    const int right0 = if_equal(b.y, c.y, if_equal(a.y, b.y, a.x, b.x), a.x);
    int left0 = a.x;
    // The second row, of a triangle two rows high: the long edge against the
    // upper short edge if b is below the row, b itself if on it, else the lower
    // short edge. An edge two rows high crosses it at ceil of its midpoint.
    const int x_long = (a.x + c.x + 1) >> 1;
    const int x_other = (b.x + if_equal(b.y, c.y, if_equal(a.y, b.y, b.x, c.x), a.x) + 1) >> 1;
    int left1 = lesser(x_long, x_other);
    const int right1 = if_equal(c.y - a.y, 2, left1, greater(x_long, x_other));
    int n0 = right0 - left0, n1 = right1 - left1;
    // Mostly the triangle lies inside the page and the band; else its spans
    // are clipped and a row outside the band left out.
    // (Columns 0..width_ for certain when they are and their bits together
    // are; the few others take the longer way.)
    const int columns = a.x | b.x | c.x;
    const int inside = columns | (width_ - columns) | (a.y - first) | (last + 1 - c.y);
    if (inside < 0) [[unlikely]] {
        const auto in_band = [&](int y) {
            return -int{static_cast<unsigned>(y - first) <= static_cast<unsigned>(last - first)};
        };
        left0 = greater(left0, 0);
        n0 = (lesser(right0, width_) - left0) & in_band(a.y);
        left1 = greater(left1, 0);
        n1 = (lesser(right1, width_) - left1) & in_band(a.y + 1);
    }
    rows.two_rows(page, width_, a.y, left0, n0, left1, n1);
}

// A triangle needs no span tables: sorted by height, its long edge bounds every
// row on one side, the upper and then the lower short edge on the other, so
// each row's bounds come straight from two edge walks (the same rule as
// scan_polygon's, row for row). Whichever way the triangle is wound, it lies
// between its long edge a -> c and its short edges a -> b -> c: on each row the
// edge more to the left is the left one (the winding rule says the same), so
// the left bound is the smaller of the two edges' pixels and the right bound
// the larger.
template <class Rows>
void MemoryVideoDriver::fill_triangle(const ScreenPoint* points, uint8_t* page, int first_row, int last_row,
                                      const Rows& rows) const {
    // Sorted by height: a corner as one number, y above x.
    int32_t ka = sort_key(points[0]), kb = sort_key(points[1]), kc = sort_key(points[2]);
    in_order(ka, kb);
    in_order(kb, kc);
    in_order(ka, kb);
    if ((kc >> 16) - (ka >> 16) <= 2)
        tiny_triangle(ka, kb, kc, page, first_row, last_row, rows);
    else
        tall_triangle(point_of_key(ka), point_of_key(kb), point_of_key(kc), page, first_row, last_row, rows);
}

// Three rows or more: the edges are walked.
template <class Rows>
void MemoryVideoDriver::tall_triangle(ScreenPoint a, ScreenPoint b, ScreenPoint c, uint8_t* page, int first_row,
                                      int last_row, const Rows& rows) const {
    int y = std::max(int{a.y}, first_row);
    const int last = std::min(c.y - 1, last_row);
    if (y > last) return;
    // No area, no pixels.
    if (int64_t{b.x - a.x} * (c.y - a.y) == int64_t{c.x - a.x} * (b.y - a.y)) return;
    uint8_t* row = page + static_cast<ptrdiff_t>(y) * width_;
    EdgeWalk long_edge(a, c, y, last > y);
    const auto span = [&](const EdgeWalk& other) {
        const int x_long = long_edge.pixel(), x_other = other.pixel();
        const int left = std::max(std::min(x_long, x_other), 0);
        const int right = std::min(std::max(x_long, x_other), width_);
        if (left < right) rows(row, y, left, right);
    };
    // Rows y..end against one short edge, leaving y at end.
    const auto walk = [&](EdgeWalk short_edge, int end) {
        for (;;) {
            span(short_edge);
            if (y == end) return;
            ++y;
            row += width_;
            long_edge.advance();
            short_edge.advance();
        }
    };
    if (y < b.y) {
        const int end = std::min(last, b.y - 1);
        walk(EdgeWalk(a, b, y, end > y), end);
        if (y == last) return;
        ++y;
        row += width_;
        long_edge.advance();
    }
    walk(EdgeWalk(b, c, y, last > y), last);
}

template <class Rows>
void MemoryVideoDriver::fill_any(int count, const ScreenPoint* points, int band_first, int band_last,
                                 Rows rows) {
    uint8_t* p = draw_pixels_[output_];
    if (count == 3 && points != nullptr) [[likely]] {
        const int first = std::max(band_first, 0), last = std::min(band_last, height_ - 1);
        if (first <= last) fill_triangle(points, p, first, last, rows);
        return;
    }
    if (points == nullptr || count < 3) return;
    int first = 0, last = -1;
    if (!scan_polygon(count, points, band_first, band_last, first, last)) return;
    uint8_t* row = p + static_cast<ptrdiff_t>(first) * width_;
    for (int y = first; y <= last; ++y, row += width_)
        if (span_left_[y] < span_right_[y]) rows(row, y, span_left_[y], span_right_[y]);
}

void MemoryVideoDriver::fill_polygon(int count, const ScreenPoint* points, int colour) {
    fill_any(count, points, 0, height_ - 1, SolidRows{colour_of(colour)});
}

void MemoryVideoDriver::fill_polygon_pattern(int count, const ScreenPoint* points, int colour,
                                             int pattern_a, int pattern_b) {
    fill_any(count, points, 0, height_ - 1, PatternRows{colour_of(colour), pattern_a, pattern_b});
}

void MemoryVideoDriver::fill_polygon_band(int count, const ScreenPoint* points, int colour, int first_row,
                                          int last_row) {
    fill_any(count, points, first_row, last_row, SolidRows{colour_of(colour)});
}

void MemoryVideoDriver::fill_polygon_pattern_band(int count, const ScreenPoint* points, int colour,
                                                  int pattern_a, int pattern_b, int first_row, int last_row) {
    fill_any(count, points, first_row, last_row, PatternRows{colour_of(colour), pattern_a, pattern_b});
}

void MemoryVideoDriver::enter_graphics(int) {
    for (auto& output : pages_)
        for (auto& page : output) std::fill(page.begin(), page.end(), 0);
    for (auto& output : cursor_)
        for (auto& save : output) save.saved = false;
    palette_ = default_palette_;
    draw_page_ = 0;
    point_at_draw_page();
    show_page_[0] = 0;
    show_page_[1] = 0;
    output_ = 0;
    in_graphics_ = true;
}

void MemoryVideoDriver::exit_graphics() { in_graphics_ = false; }

void MemoryVideoDriver::set_draw_page(int page) {
    if (page >= 0 && page < VIDEO_PAGES) draw_page_ = page;
    point_at_draw_page();
}

void MemoryVideoDriver::point_at_draw_page() {
    for (int output = 0; output < STEREO_OUTPUTS; ++output) draw_pixels_[output] = pages_[output][draw_page_].data();
}

void MemoryVideoDriver::set_show_page(int page) {
    if (page >= 0 && page < VIDEO_PAGES) show_page_[output_] = page;
}

void MemoryVideoDriver::draw_line(int x1, int y1, int x2, int y2, int colour) {
    draw_line_band(x1, y1, x2, y2, colour, 0, height_ - 1);
}

void MemoryVideoDriver::draw_line_band(int x1, int y1, int x2, int y2, int colour, int first_row, int last_row) {
    first_row = std::max(first_row, 0);
    last_row = std::min(last_row, height_ - 1);
    uint8_t* p = page_of(draw_page_);
    if (p == nullptr) return;
    // Point i of the line (i = 0 .. n along the longer axis) is offset along
    // the shorter axis by round(i * minor / n), halves rounded up: the same
    // pixels as Bresenham's walk, but any point can be reached directly, so
    // only the stretch within the page is walked.
    const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
    const bool x_major = std::abs(dx) >= std::abs(dy);
    const int64_t major0 = x_major ? x1 : y1, minor0 = x_major ? y1 : x1;
    const int64_t n = std::abs(x_major ? dx : dy);
    const int64_t m = std::abs(x_major ? dy : dx);
    const int major_step = (x_major ? dx : dy) >= 0 ? 1 : -1;
    const int minor_step = (x_major ? dy : dx) >= 0 ? 1 : -1;
    const int64_t major_size = x_major ? width_ : height_;
    const int64_t minor_size = x_major ? height_ : width_;
    // Steps i whose major coordinate major0 + i * major_step lies on the page.
    int64_t i_lo = major_step > 0 ? -major0 : major0 - (major_size - 1);
    int64_t i_hi = major_step > 0 ? major_size - 1 - major0 : major0;
    i_lo = std::max<int64_t>(i_lo, 0);
    i_hi = std::min<int64_t>(i_hi, n);
    if (i_lo > i_hi) return;
    const uint8_t c = colour_of(colour);
    const int64_t den = 2 * std::max<int64_t>(n, 1);
    int64_t num = 2 * i_lo * m + std::max<int64_t>(n, 1);  // offset = floor(num / den)
    int64_t offset = num / den;
    num %= den;
    for (int64_t i = i_lo; i <= i_hi; ++i) {
        const int64_t major = major0 + i * major_step;
        const int64_t minor = minor0 + offset * minor_step;
        if (minor >= 0 && minor < minor_size) {
            const int64_t x = x_major ? major : minor, y = x_major ? minor : major;
            if (y >= first_row && y <= last_row) p[y * width_ + x] = c;
        }
        num += 2 * m;
        if (num >= den) {
            num -= den;
            ++offset;
        }
    }
}

void MemoryVideoDriver::draw_point(int x, int y, int colour) {
    write_pixel(draw_page_, x, y, colour_of(colour));
}

void MemoryVideoDriver::draw_text(int x, int y, int colour, const char* text, int mirrored) {
    uint8_t* p = page_of(draw_page_);
    if (p == nullptr || text == nullptr) return;
    const uint8_t c = colour_of(colour);
    const int direction = mirrored ? -1 : 1;
    for (int64_t k = 0; text[k] != '\0'; ++k) {
        const int64_t cell = int64_t{x} + direction * k * FONT_CELL;  // column of the glyph's column 0
        if (mirrored ? cell < 0 : cell >= width_) break;     // the rest is off the page
        const uint8_t* glyph = font_glyph(static_cast<unsigned char>(text[k]));
        for (int row = 0; row < FONT_CELL; ++row) {
            const int64_t py = int64_t{y} + row;
            if (py < 0 || py >= height_) continue;
            for (int col = 0; col < FONT_CELL; ++col) {
                if ((glyph[row] & (0x80 >> col)) == 0) continue;
                const int64_t px = cell + direction * col;
                if (px >= 0 && px < width_) p[py * width_ + px] = c;
            }
        }
    }
}

void MemoryVideoDriver::restore_cursor(CursorSave& save, uint8_t* pixels) {
    if (!save.saved) return;
    for (int row = 0; row < CURSOR_HEIGHT; ++row)
        for (int col = 0; col < CURSOR_WIDTH; ++col) {
            const int64_t px = int64_t{save.x} + col, py = int64_t{save.y} + row;
            if (px >= 0 && px < width_ && py >= 0 && py < height_)
                pixels[py * width_ + px] = save.under[row * CURSOR_WIDTH + col];
        }
    save.saved = false;
}

void MemoryVideoDriver::draw_cursor(int x, int y, int, int page) {
    uint8_t* p = page_of(page);
    if (p == nullptr) return;
    CursorSave& save = cursor_[output_][page];
    restore_cursor(save, p);  // a cursor still on this page is taken off first
    save.x = x;
    save.y = y;
    for (int row = 0; row < CURSOR_HEIGHT; ++row)
        for (int col = 0; col < CURSOR_WIDTH; ++col) {
            const int64_t px = int64_t{x} + col, py = int64_t{y} + row;
            if (px < 0 || px >= width_ || py < 0 || py >= height_) continue;
            uint8_t& pixel = p[py * width_ + px];
            save.under[row * CURSOR_WIDTH + col] = pixel;
            const char art = CURSOR_ART[row][col];
            if (art == 'X') pixel = CURSOR_OUTLINE;
            if (art == '#') pixel = CURSOR_INSIDE;
        }
    save.saved = true;
}

void MemoryVideoDriver::erase_cursor(int page) {
    if (uint8_t* p = page_of(page)) restore_cursor(cursor_[output_][page], p);
}

void MemoryVideoDriver::set_palette(const uint8_t* table, int count, int) {
    if (table == nullptr) {
        palette_ = default_palette_;
        return;
    }
    const int n = std::clamp(count, 0, colour_mask_ + 1);
    for (int i = 0; i < n * 3; ++i) palette_[i] = table[i] & 63;  // the DAC keeps six bits
}

void MemoryVideoDriver::select_stereo_output(int n) {
    if (n == 1 || n == 3) output_ = 0;
    if (n == 2 || n == 4) output_ = 1;
}

uint8_t MemoryVideoDriver::read_pixel(int page, int x, int y) {
    const uint8_t* p = page_of(page);
    if (p == nullptr || x < 0 || x >= width_ || y < 0 || y >= height_) return 0;
    return p[y * width_ + x];
}

void MemoryVideoDriver::write_pixel(int page, int x, int y, uint8_t colour) {
    uint8_t* p = page_of(page);
    if (p == nullptr || x < 0 || x >= width_ || y < 0 || y >= height_) return;
    p[y * width_ + x] = colour_of(colour);
}

}  // namespace kelvara
