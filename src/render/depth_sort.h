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
// in order, far to near or near to far, singly or by pairs of equal keys: each
// step exchanges a few entries at the ends and scans the whole untouched middle.
// Here a scan crosses such a middle in constant time when the smallest and
// largest key of it show that it would pass every entry; the entries end in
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
    DepthSortScratch() = default;
    DepthSortScratch(DepthSortScratch&&) = default;
    DepthSortScratch& operator=(DepthSortScratch&&) = default;

    // Room for ranges of up to `capacity` entries; false when memory runs out.
    bool reserve(int capacity);
    void release();
    int capacity() const { return capacity_; }

    // A scratch for one of several ranges of a table sorted at the same time: the
    // same key arrays (no memory of its own), its own bookkeeping, and positions
    // taken as those of the whole table, so that ranges that do not overlap use
    // different entries. It must not outlive this scratch.
    DepthSortScratch share() const {
        DepthSortScratch part;
        part.left_min_ = left_min_;
        part.left_max_ = left_max_;
        part.right_min_ = right_min_;
        part.right_max_ = right_max_;
        part.capacity_ = capacity_;
        part.shared_ = true;
        return part;
    }
    bool shared() const { return shared_; }

    void forget() { valid_ = false; }

    // Whether extremes() answers for x..y without building anything.
    bool ready(int x, int y) const { return x == y || (valid_ && x >= first_ && y <= last_ && x <= mid_ && y > mid_); }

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

    std::unique_ptr<std::int32_t[]> storage_;  // the four arrays, capacity_ entries each
    std::int32_t* left_min_ = nullptr;
    std::int32_t* left_max_ = nullptr;
    std::int32_t* right_min_ = nullptr;
    std::int32_t* right_max_ = nullptr;
    int capacity_ = 0;
    bool shared_ = false;
    int base_ = 0;
    int first_ = 0, mid_ = -1, last_ = -1;
    bool valid_ = false;
};

namespace depth_sort_detail {

// Untouched blocks shorter than this are scanned entry by entry.
constexpr int UNTOUCHED_BLOCK_MINIMUM = 16;

// Entries the scans of a long range look at in one go.
constexpr int SCAN_BLOCK = 64;

// 1 when a key minus the pivot's (d) is not greater (not less) than 0, else 0,
// in arithmetic: a compiler turns the plain comparisons of the two into a branch,
// which the keys' order makes unpredictable.
inline int not_greater(std::int64_t d) { return static_cast<int>(static_cast<std::uint64_t>(d - 1) >> 63); }
inline int not_less(std::int64_t d) { return static_cast<int>((static_cast<std::uint64_t>(d) >> 63) ^ 1); }

// The start of one step's scans over a range without an untouched block, done a
// block of entries at a time from either end: the positions where the left scan
// would stop (keys not greater than the pivot's) and where the right scan would
// (keys not less) are found first, without a branch per entry, and then the
// exchanges are made in the order the plain scans make them, the k-th stop from
// the left with the k-th stop from the right. While the two blocks lie apart no
// exchange touches an entry not yet looked at, so the stops are the same. It
// ends while more than two blocks are left between the scans, leaving i and j
// where the plain scans would stand: at the next stop not yet paired, or at the
// first entry not yet looked at.
template <class Entry>
void scan_in_blocks(Entry* table, std::int32_t pivot, int& i, int& j, int& si, int& sj) {
    unsigned char left[SCAN_BLOCK], right[SCAN_BLOCK];
    int l = i, r = j;  // the next left block starts at l, the next right block ends at r
    int num_l = 0, num_r = 0, start_l = 0, start_r = 0;
    int a = si, b = sj;
    while (r - l + 1 > 2 * SCAN_BLOCK) {
        if (num_l == 0) {
            start_l = 0;
            const Entry* block = table + l;
            for (int k = 0; k < SCAN_BLOCK; ++k) {
                left[num_l] = static_cast<unsigned char>(k);
                num_l += block[k].depth > pivot ? 0 : 1;
            }
        }
        if (num_r == 0) {
            start_r = 0;
            const Entry* block = table + r;
            for (int k = 0; k < SCAN_BLOCK; ++k) {
                right[num_r] = static_cast<unsigned char>(k);
                num_r += block[-k].depth < pivot ? 0 : 1;
            }
        }
        const int n = std::min(num_l, num_r);
        for (int k = 0; k < n; ++k) {
            a = l + left[start_l + k];
            b = r - right[start_r + k];
            std::swap(table[a], table[b]);
        }
        num_l -= n;
        num_r -= n;
        start_l += n;
        start_r += n;
        if (num_l == 0) l += SCAN_BLOCK;
        if (num_r == 0) r -= SCAN_BLOCK;
    }
    i = num_l > 0 ? l + left[start_l] : l;
    j = num_r > 0 ? r - right[start_r] : r;
    si = a;
    sj = b;
}

// Where the steps take the entries of a range whose keys are all equal: every
// scan stops at once, so the order they leave depends on the length alone.
// EQUAL_ORDER[EQUAL_START[n] + q] is the place in the range, before sorting, of
// the entry that ends at place q, for n from 2 to SMALL_RANGE.
constexpr int SMALL_RANGE = 2 * SCAN_BLOCK + 1;
// The most entries finish_scans looks at.
constexpr int SCAN_WINDOW = std::max(2 * SCAN_BLOCK, SMALL_RANGE - 1);
static_assert(SCAN_WINDOW <= 256, "places in a window are kept in bytes");
constexpr int EQUAL_ORDER_SIZE = SMALL_RANGE * (SMALL_RANGE + 1) / 2;

struct EqualOrders {
    int start[SMALL_RANGE + 1] = {};
    unsigned char order[EQUAL_ORDER_SIZE] = {};
};

constexpr void sort_equal(unsigned char* t, int lo, int hi) {
    while (lo < hi) {  // the plain steps with every comparison of keys false
        int i = lo + 1, j = hi;
        while (i < j) {
            std::swap(t[i], t[j]);
            ++i;
            --j;
        }
        std::swap(t[lo], t[j]);
        if (j - lo < hi - j) {
            sort_equal(t, lo, j - 1);
            lo = j + 1;
        } else {
            sort_equal(t, j + 1, hi);
            hi = j - 1;
        }
    }
}

constexpr EqualOrders make_equal_orders() {
    EqualOrders e;
    int at = 0;
    for (int n = 0; n <= SMALL_RANGE; ++n) {
        e.start[n] = at;
        for (int q = 0; q < n; ++q) e.order[at + q] = static_cast<unsigned char>(q);
        sort_equal(e.order + at, 0, n - 1);
        at += n;
    }
    return e;
}

inline constexpr EqualOrders EQUAL_ORDERS = make_equal_orders();

// Entries lo .. lo + n - 1, all of one key, put in the order the steps leave.
template <class Entry>
void place_equal(Entry* table, int lo, int n) {
    Entry copy[SMALL_RANGE];
    const unsigned char* order = EQUAL_ORDERS.order + EQUAL_ORDERS.start[n];
    for (int q = 0; q < n; ++q) copy[q] = table[lo + order[q]];
    std::copy_n(copy, n, table + lo);
}

// The end of one step's scans over entries a..b (at most 2 * SCAN_BLOCK of them),
// which no exchange of the step has touched yet, with the scans standing at a and
// b: everything left of a that is not yet exchanged has a key greater than the
// pivot's, everything right of b a smaller one. Both scans' stops are found
// first, without a branch per entry; the k-th stop from the left pairs with the
// k-th from the right while it lies left of it, as the plain scans pair them (an
// exchange touches no entry the following scans have not yet passed until they
// cross). Returns where the right scan stops when they cross: at the next right
// stop if it lies right of the last left stop exchanged, else at that entry (or
// at a - 1, an entry whose key is not less than the pivot's). si, sj become the
// innermost pair exchanged, if any was.
//
// When `whole` (a - 1 .. b is the whole range, its pivot at a - 1) and every key
// equals the pivot's, the range is put in its final order at once instead and
// -1 returned.
template <class Entry>
int finish_scans(Entry* table, std::int32_t pivot, int a, int b, int& si, int& sj, bool whole) {
    unsigned char left[SCAN_WINDOW], right[SCAN_WINDOW];
    const int w = b - a + 1;
    int nl = 0, nr = 0;
    for (int p = 0; p < w; ++p) {
        const std::int64_t d = std::int64_t{table[a + p].depth} - pivot;
        left[nl] = static_cast<unsigned char>(p);
        nl += not_greater(d);
        right[nr] = static_cast<unsigned char>(p);
        nr += not_less(d);
    }
    if (whole && nl == w && nr == w) {
        place_equal(table, a - 1, w + 1);
        return -1;
    }
    // The k-th right stop (counted from the right) is right[nr - 1 - k]; the pairs
    // that lie apart come first, so they can be counted without stopping.
    const int pairs = std::min(nl, nr);
    int m = 0;
    for (int k = 0; k < pairs; ++k) m += left[k] < right[nr - 1 - k] ? 1 : 0;
    for (int k = 0; k < m; ++k) std::swap(table[a + left[k]], table[a + right[nr - 1 - k]]);
    int last = -1;
    if (m > 0) {
        last = left[m - 1];
        si = a + last;
        sj = a + right[nr - m];
    }
    const int next = m < nr ? right[nr - 1 - m] : -1;
    return a + std::max(next, last);
}

// One step over lo..hi (lo < hi) by the plain rules, the long stretches a block at
// a time; returns the pivot's final place (before it is exchanged there) and the
// innermost pair exchanged in si, sj (lo, hi + 1 when none was).
template <class Entry>
int scan_step(Entry* table, std::int32_t pivot, int lo, int hi, int& si, int& sj) {
    int i = lo + 1, j = hi;
    si = lo;
    sj = hi + 1;
    if (j - i + 1 > 2 * SCAN_BLOCK) scan_in_blocks(table, pivot, i, j, si, sj);
    return finish_scans(table, pivot, i, j, si, sj, false);
}

// Entries of a step outside its untouched block, at most, for the block to be
// used: a step that leaves a long block untouched exchanged only a few entries
// at the ends, and the next one usually stops near the ends too, or crosses the
// block, when the range was in order. Others are scanned a block at a time.
constexpr int UNTOUCHED_OUTSIDE_MAXIMUM = 2 * SCAN_BLOCK;

// Whether every key of ua..ub is greater than the pivot's (`greater`) or less.
// Unless its extremes are at hand, a few entries spread over the block are looked
// at first, so a block that does not qualify costs no look at its extremes, as a
// rule.
template <class Entry>
bool block_passes(const Entry* table, std::int32_t pivot, int ua, int ub, bool greater, DepthSortScratch& scratch) {
    if (!scratch.ready(ua, ub)) {
        constexpr int PROBES = 8;
        bool all = true;
        for (int k = 0; k < PROBES; ++k) {
            const std::int32_t key = table[ua + static_cast<int>(std::int64_t{ub - ua} * k / (PROBES - 1))].depth;
            all &= greater ? key > pivot : key < pivot;
        }
        if (!all) return false;
    }
    std::int32_t low = 0, high = 0;
    scratch.extremes(table, ua, ub, low, high);
    return greater ? low > pivot : high < pivot;
}

// One range sorted by the plain steps. A scan that reaches the near end of a
// block of entries no step has moved since its extremes were taken jumps over
// the whole block when its smallest (or largest) key shows that the scan would
// pass every entry in it. Scans only compare, so the entries end in the same
// order. A step that exchanges only a few entries at the ends of a long range
// (the case of ranges in order, or in order by pairs) leaves the middle
// untouched, and the next step's scans cross it in constant time. When a scan
// reaches the block and cannot cross it, the rest of the step is scanned a
// block at a time, from where the scans stand.
template <class Entry>
void sort_part(Entry* table, int lo, int hi, DepthSortScratch* scratch) {
    int ua = 1, ub = 0;  // the untouched block, inside (lo, hi]; empty when ua > ub
    while (lo < hi) {
        const std::int32_t pivot = table[lo].depth;
        bool have = scratch && ua <= ub && (hi - lo) - (ub - ua) <= UNTOUCHED_OUTSIDE_MAXIMUM;
        int si = lo, sj = hi + 1;  // the innermost pair exchanged so far
        int j = hi;
        if (!have && hi - lo + 1 <= SMALL_RANGE) {
            j = finish_scans(table, pivot, lo + 1, hi, si, sj, true);
            if (j < 0) break;
        } else if (!have) {
            j = scan_step(table, pivot, lo, hi, si, sj);
        } else {
            int i = lo + 1;
            bool rest_in_blocks = false;
            for (;;) {
                // Right past keys greater than the pivot's, never past the end of the range.
                if (have && i <= ua) {
                    while (i < ua && table[i].depth > pivot) ++i;
                    if (i == ua && table[i].depth > pivot) {
                        rest_in_blocks = !block_passes(table, pivot, ua, ub, true, *scratch);
                        if (rest_in_blocks) break;
                        i = ub + 1;
                    }
                }
                while (i <= hi && table[i].depth > pivot) ++i;
                // Left past keys less than the pivot's; stops at the pivot at the latest.
                if (have && j >= ub) {
                    while (j > ub && table[j].depth < pivot) --j;
                    if (j == ub && table[j].depth < pivot) {
                        rest_in_blocks = !block_passes(table, pivot, ua, ub, false, *scratch);
                        if (rest_in_blocks) break;
                        j = ua - 1;
                    }
                }
                while (table[j].depth < pivot) --j;
                if (i >= j) break;
                if (have) {  // an exchange at an end of the block shortens it; inside, ends it
                    if (i == ua) ++ua;
                    if (j == ub) --ub;
                    if (ua > ub || (i >= ua && i <= ub) || (j >= ua && j <= ub)) {
                        have = false;
                        scratch->forget();
                    }
                }
                std::swap(table[i], table[j]);
                si = i;
                sj = j;
                ++i;
                --j;
            }
            if (rest_in_blocks) {
                // A scan reached the block and would stop in it. No exchange has
                // touched i..j, and the scans stand at i and j.
                have = false;
                scratch->forget();
                if (j - i + 1 > 2 * SCAN_BLOCK) scan_in_blocks(table, pivot, i, j, si, sj);
                j = finish_scans(table, pivot, i, j, si, sj, false);
            }
        }
        std::swap(table[lo], table[j]);
        // Entries si+1 .. sj-1 did not move in this step, except where the pivot
        // went (j, which lies between si and sj-1).
        int na = si + 1, nb = sj - 1;
        // The smaller part is sorted by recursion and the larger one by the
        // loop, so the stack stays shallow whatever the order of the keys.
        if (j - lo < hi - j) {
            if (j - 1 > lo) {
                sort_part(table, lo, j - 1, scratch);
                if (scratch) scratch->forget();
            }
            lo = j + 1;
        } else {
            if (hi > j + 1) {
                sort_part(table, j + 1, hi, scratch);
                if (scratch) scratch->forget();
            }
            hi = j - 1;
        }
        na = std::max(na, lo + 1);
        nb = std::min(nb, hi);
        if (na > nb || nb - na + 1 < UNTOUCHED_BLOCK_MINIMUM || !scratch) {
            ua = 1;
            ub = 0;
            continue;
        }
        // Extremes taken over the old block still hold for a part of it.
        if (!have || na < ua || nb > ub) scratch->forget();
        ua = na;
        ub = nb;
    }
}

// One plain step over lo..hi (lo < hi) with the first entry as pivot; returns the
// pivot's final place.
template <class Entry>
int partition_step(Entry* table, int lo, int hi) {
    int si = lo, sj = hi + 1;
    const int j = scan_step(table, table[lo].depth, lo, hi, si, sj);
    std::swap(table[lo], table[j]);
    return j;
}

}  // namespace depth_sort_detail

// Sorting one range as several that can be sorted at the same time. The order the
// sort leaves depends on the keys alone, and its first step over a range splits it
// into two that the following steps sort apart; so the range is split by those
// steps, the largest part first, into at most MAX_SORT_PARTS parts (parts
// shorter than MIN_SPLIT_ENTRIES are not split), and each part sorted alone
// leaves exactly the order of the whole range sorted at once.
constexpr int MAX_SORT_PARTS = 64;
constexpr int MIN_SPLIT_ENTRIES = 2048;

struct SortPart {
    int lo = 0, hi = -1;
};

// Splits lo..hi into at most `wanted` parts (1 .. MAX_SORT_PARTS) in `parts`; returns
// how many. Entries between parts are in their final places already.
template <class Entry>
int split_for_sorting(Entry* table, int lo, int hi, int wanted, SortPart* parts) {
    wanted = std::clamp(wanted, 1, MAX_SORT_PARTS);
    int n = 0;
    parts[n++] = SortPart{lo, hi};
    while (n < wanted) {
        int largest = 0;
        for (int k = 1; k < n; ++k)
            if (parts[k].hi - parts[k].lo > parts[largest].hi - parts[largest].lo) largest = k;
        const SortPart part = parts[largest];
        if (part.hi - part.lo + 1 < MIN_SPLIT_ENTRIES) break;
        const int j = depth_sort_detail::partition_step(table, part.lo, part.hi);
        parts[largest] = SortPart{part.lo, j - 1};
        parts[n++] = SortPart{j + 1, part.hi};
    }
    return n;
}

// Sorts one part left by split_for_sorting, with a scratch of its own (share()).
template <class Entry>
void sort_part_alone(Entry* table, const SortPart& part, DepthSortScratch& scratch) {
    if (part.hi <= part.lo) return;
    DepthSortScratch* fast = part.hi < scratch.capacity() ? &scratch : nullptr;
    if (fast) fast->start_range(0);  // positions of the whole table: parts use their own entries
    depth_sort_detail::sort_part(table, part.lo, part.hi, fast);
}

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
