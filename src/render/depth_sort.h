// The depth sort of the renderer: a range of table entries in descending order
// of their signed 32-bit depth keys, so that the farthest is drawn first.
//
// The order it leaves is that of a quicksort with the first entry of the range
// as pivot: a left index moves right past keys greater than the pivot's, a right
// index moves left past keys less than it; entries are exchanged while the two
// have not crossed, then the pivot is exchanged with the entry at the right
// index and both parts are sorted the same way. Entries of equal key keep the
// order that scheme gives them, and so do the polygons they draw.
//
// Run as written, that scheme takes quadratic time on a range that is already
// in order, far to near or near to far, because every step peels off one entry.
// Those steps are recognised here and taken in constant time from the smallest
// and largest key of the untouched middle of the range; the entries end in
// exactly the same order. The scratch for that is allocated once, with the
// tables, and nothing is allocated while sorting.
//
// This module knows nothing of polygons or objects: any entry with a `depth`
// member sorts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace kelvara {

// The smallest and largest key of a block of entries that shrinks at both ends.
// Built over a block, it holds the extremes of each piece from its middle out to
// either end; any inner block that still straddles the middle is answered from
// two of them. When an end passes the middle, the rest is built again (at most
// half the size), so an ordered run costs linear time in all.
class DepthSortScratch {
public:
    // Room for ranges of up to `capacity` entries; false when memory runs out.
    bool reserve(int capacity);
    void release();
    int capacity() const { return capacity_; }

    void forget() { valid_ = false; }

    // The extremes of entries x..y (x <= y, all inside the range being sorted).
    template <class Entry>
    void extremes(const Entry* table, int x, int y, std::int32_t& low, std::int32_t& high) {
        if (x == y) {
            low = high = table[x].depth;
            return;
        }
        if (!valid_ || x < first_ || y > last_ || x > mid_ || y <= mid_) build(table, x, y);
        low = std::min(left_min_[x - base_], right_min_[y - base_]);
        high = std::max(left_max_[x - base_], right_max_[y - base_]);
    }

    // Positions are kept relative to the range's first entry.
    void start_range(int lo) {
        base_ = lo;
        valid_ = false;
    }

private:
    template <class Entry>
    void build(const Entry* table, int x, int y) {
        first_ = x;
        last_ = y;
        mid_ = x + (y - x) / 2;
        std::int32_t low = table[mid_].depth, high = low;
        for (int k = mid_; k >= x; --k) {
            low = std::min(low, table[k].depth);
            high = std::max(high, table[k].depth);
            left_min_[k - base_] = low;
            left_max_[k - base_] = high;
        }
        low = high = table[mid_ + 1].depth;
        for (int k = mid_ + 1; k <= y; ++k) {
            low = std::min(low, table[k].depth);
            high = std::max(high, table[k].depth);
            right_min_[k - base_] = low;
            right_max_[k - base_] = high;
        }
        valid_ = true;
    }

    std::unique_ptr<std::int32_t[]> left_min_, left_max_, right_min_, right_max_;
    int capacity_ = 0;
    int base_ = 0;
    int first_ = 0, mid_ = -1, last_ = -1;
    bool valid_ = false;
};

namespace depth_sort_detail {

// Ranges shorter than this are sorted by the plain steps alone.
constexpr int ORDERED_RUN_MINIMUM = 16;

template <class Entry>
void sort_part(Entry* table, int lo, int hi, DepthSortScratch* scratch) {
    bool ordered = false;  // the last step left entries lo+1..hi untouched
    while (lo < hi) {
        if (ordered) {
            std::int32_t low = 0, high = 0;
            scratch->extremes(table, lo + 1, hi, low, high);
            const std::int32_t pivot = table[lo].depth;
            if (pivot > high) {  // the one largest key: it stays where it is
                ++lo;
                continue;
            }
            if (pivot < low) {  // the one smallest key: it changes places with the last entry
                std::swap(table[lo], table[hi]);
                --hi;
                continue;
            }
        }
        const std::int32_t pivot = table[lo].depth;
        int i = lo + 1, j = hi;
        for (;;) {
            while (i <= hi && table[i].depth > pivot) ++i;  // never past the end of the range
            while (table[j].depth < pivot) --j;             // stops at the pivot at the latest
            if (i >= j) break;
            std::swap(table[i], table[j]);
            ++i;
            --j;
        }
        std::swap(table[lo], table[j]);
        // A step that peeled off its pivot alone (the largest or smallest key of
        // the range) moved nothing else; the next may be one too.
        const bool peeled = j == lo || (j == hi && i > hi);
        // The smaller part is sorted by recursion and the larger one by the
        // loop, so the stack stays shallow whatever the order of the keys.
        if (j - lo < hi - j) {
            sort_part(table, lo, j - 1, scratch);
            lo = j + 1;
        } else {
            sort_part(table, j + 1, hi, scratch);
            hi = j - 1;
        }
        ordered = peeled && scratch && hi - lo >= ORDERED_RUN_MINIMUM;
        if (ordered) scratch->forget();
    }
}

}  // namespace depth_sort_detail

// Sorts entries lo..hi. Without scratch room for the range, the plain steps do
// all the work (same order, more time).
template <class Entry>
void sort_by_depth(Entry* table, int lo, int hi, DepthSortScratch& scratch) {
    if (hi <= lo) return;
    DepthSortScratch* fast = hi - lo + 1 <= scratch.capacity() ? &scratch : nullptr;
    if (fast) fast->start_range(lo);
    depth_sort_detail::sort_part(table, lo, hi, fast);
}

}  // namespace kelvara
