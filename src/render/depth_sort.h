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
// Otherwise a step finds where both scans would stop first (eight entries at a
// time where the processor has 128-bit integer operations, sixteen where it has
// 256-bit ones, sixty-four where it has 512-bit ones with byte compression,
// chosen when the program starts) and then makes the
// exchanges the plain scans make, in their order; a short range of one key
// takes the order the steps give equal keys from a table. Only the time taken
// differs from the scheme as written.
//
// This module knows nothing of polygons or objects: any entry with a `depth`
// member sorts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// How a step's scans found the keys of a window against the pivot's (flags),
// and what the widest way of finishing them returns for a whole range of one key.
constexpr int SOME_GREATER = 1, SOME_LESS = 2;
constexpr int FINISHED_EQUAL = -2;

// Untouched blocks shorter than this are scanned entry by entry.
constexpr int UNTOUCHED_BLOCK_MINIMUM = 16;

// Entries the scans of a long range look at in one go, and while they are more
// than two long blocks apart.
constexpr int SCAN_BLOCK = 128;
constexpr int LONG_SCAN_BLOCK = 256;
static_assert(LONG_SCAN_BLOCK <= 256, "offsets in a block are kept in bytes");

// Ranges of up to this many entries are stepped through with all their stops
// found at once, and put in order at once when all their keys are equal.
constexpr int SMALL_RANGE = 129;

// The most entries finish_scans looks at.
constexpr int SCAN_WINDOW = std::max(2 * SCAN_BLOCK, SMALL_RANGE - 1);
static_assert(SCAN_WINDOW <= 256, "places in a window are kept in bytes");

// Finding where the scans stop. stops_forward writes, in order, the offsets k
// (0 <= k < count) of the entries first[k] whose key is not greater than the
// pivot's, where a left scan stops; stops_backward those of the entries
// last[-k] whose key is not less, where a right scan stops. Both return how many
// they wrote, and `out` must have room for count + 8 offsets (count <= 256).
//
// Entries of 8 bytes with the key in either half are looked at eight at a time
// where the processor has 128-bit integer operations: the comparisons give a
// byte of flags, and a table gives the offsets of its set bits.
struct StopTables {
    std::uint64_t places[256] = {};  // the set bits' places (0..7), one a byte from the lowest
    // The set bits' places counted from the top (7 - place), the highest bit
    // first, in the top bytes: stored to end at a place, they come in order.
    std::uint64_t places_down[256] = {};
    unsigned char count[256] = {};
};

constexpr StopTables make_stop_tables() {
    StopTables t;
    for (int m = 0; m < 256; ++m) {
        int n = 0;
        for (int b = 0; b < 8; ++b) {
            if (m & (1 << b)) {
                t.places[m] |= std::uint64_t(b) << (8 * n);
                ++n;
            }
        }
        t.count[m] = static_cast<unsigned char>(n);
        for (int b = 7, at = 8 - n; b >= 0; --b) {
            if (m & (1 << b)) {
                t.places_down[m] |= std::uint64_t(7 - b) << (8 * at);
                ++at;
            }
        }
    }
    return t;
}

inline constexpr StopTables STOP_TABLES = make_stop_tables();

template <class Entry, class = void>
struct KeyLane {
    static constexpr int lane = -1;
};
template <class Entry>
struct KeyLane<Entry, std::enable_if_t<std::is_standard_layout_v<Entry> && std::is_trivially_copyable_v<Entry> &&
                                       sizeof(Entry) == 8 && sizeof(Entry::depth) == 4>> {
    static constexpr int lane = offsetof(Entry, depth) % 4 == 0 ? static_cast<int>(offsetof(Entry, depth) / 4) : -1;
};

#if defined(__SSE2__)
constexpr bool HAVE_STOP_LANES = true;
#else
constexpr bool HAVE_STOP_LANES = false;
#endif

// Whether entries of this kind are looked at eight at a time.
template <class Entry>
constexpr bool stop_lanes = HAVE_STOP_LANES && KeyLane<Entry>::lane >= 0;

template <class Entry>
int stops_forward_plain(const Entry* first, int count, std::int32_t pivot, unsigned char* out) {
    int n = 0;
    for (int k = 0; k < count; ++k) {
        out[n] = static_cast<unsigned char>(k);
        n += first[k].depth > pivot ? 0 : 1;
    }
    return n;
}

template <class Entry>
int stops_backward_plain(const Entry* last, int count, std::int32_t pivot, unsigned char* out) {
    int n = 0;
    for (int k = 0; k < count; ++k) {
        out[n] = static_cast<unsigned char>(k);
        n += last[-k].depth < pivot ? 0 : 1;
    }
    return n;
}

#if defined(__SSE2__)
// The keys of e[0..3] as four lanes, in that order or (`reversed`) from e[3] to e[0].
template <class Entry, bool reversed>
inline __m128i four_keys(const Entry* e) {
    constexpr int k = KeyLane<Entry>::lane;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 2));
    if constexpr (!reversed) {
        return _mm_unpacklo_epi64(_mm_shuffle_epi32(a, _MM_SHUFFLE(0, 0, k + 2, k)),
                                  _mm_shuffle_epi32(b, _MM_SHUFFLE(0, 0, k + 2, k)));
    } else {
        return _mm_unpacklo_epi64(_mm_shuffle_epi32(b, _MM_SHUFFLE(0, 0, k, k + 2)),
                                  _mm_shuffle_epi32(a, _MM_SHUFFLE(0, 0, k, k + 2)));
    }
}

// The flags of eight comparisons, lane by lane, as the bits of a byte.
inline unsigned flag_byte(__m128i low, __m128i high) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128())));
}

// Adds the offsets of the set bits of m (each plus `base`) at out + n.
inline int put_stops(unsigned m, int base, unsigned char* out, int n) {
    const std::uint64_t places = STOP_TABLES.places[m] + 0x0101010101010101ull * static_cast<unsigned>(base);
    std::memcpy(out + n, &places, sizeof places);
    return n + STOP_TABLES.count[m];
}

// Puts the offsets (7 - b) + base of the set bits b of m, the highest bit first,
// just below `end`; returns where they start. The 8 - count bytes below them are
// overwritten too.
inline unsigned char* put_stops_down(unsigned m, int base, unsigned char* end) {
    const std::uint64_t places = STOP_TABLES.places_down[m] + 0x0101010101010101ull * static_cast<unsigned>(base);
    std::memcpy(end - 8, &places, sizeof places);
    return end - STOP_TABLES.count[m];
}
#endif

// Where the processor has 256-bit integer operations (AVX2), chosen once when the
// program starts, functions of their own look at sixteen entries at a time; the
// rest of the program is built for any x86-64 processor.
#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define KELVARA_WIDE_STOPS 1
// Entries of 8 bytes with the key in 32-bit half `lane` (0 or 1); count >= 16.
int both_stops_wide(const void* first, int count, int lane, std::int32_t pivot, unsigned char* left,
                    unsigned char* right_room, const unsigned char*& right, int& nr);
// One scan's stops, as stops_forward and stops_backward find them; count >= 16.
int stops_forward_wide(const void* first, int count, int lane, std::int32_t pivot, unsigned char* out);
int stops_backward_wide(const void* last, int count, int lane, std::int32_t pivot, unsigned char* out);
// The end of a step's scans over `count` entries of 8 bytes (1 <= count <= 256),
// as finish_scans makes it, sixty-four at a time: the places are offsets from
// `first`; FINISHED_EQUAL (nothing moved) when `whole` and every key equals the
// pivot's. si, sj are set only when a pair is exchanged.
int finish_wide(void* first, int count, int lane, std::int32_t pivot, bool whole, int& sides, int& si, int& sj);
// place_equal over 3..32 entries of 8 bytes, where sixty-four stops are found at a time.
void place_equal_wide(void* first, int n);
extern bool wide_stops;    // sixteen at a time, or more
extern bool widest_stops;  // sixty-four at a time
#else
constexpr bool wide_stops = false;
constexpr bool widest_stops = false;
#endif

// Whether the processor can find stops sixteen at a time (AVX2), and sixty-four
// at a time (AVX-512 with byte compression).
bool wide_stops_supported();
bool widest_stops_supported();
// How many entries the stop finders look at in one go, where the processor can
// (else the widest it can below): the same stops any way; for tests.
enum class StopPath { EIGHT, SIXTEEN, SIXTY_FOUR };
void use_stop_path(StopPath path);

// One scan's stops over from[0] and the count - 1 entries after it (the left
// scan's) or, `backward`, before it (the right scan's).
template <bool backward, class Entry>
[[gnu::always_inline]] inline int stops_one_way(const Entry* from, int count, std::int32_t pivot, unsigned char* out) {
#if defined(__SSE2__)
    if constexpr (stop_lanes<Entry>) {
#if defined(KELVARA_WIDE_STOPS)
        if (count >= 16 && wide_stops)
            return backward ? stops_backward_wide(from, count, KeyLane<Entry>::lane, pivot, out)
                            : stops_forward_wide(from, count, KeyLane<Entry>::lane, pivot, out);
#endif
        if (count < 8)
            return backward ? stops_backward_plain(from, count, pivot, out) : stops_forward_plain(from, count, pivot, out);
        const __m128i p = _mm_set1_epi32(pivot);
        // The entries k .. k + 7 steps along that the scan passes over: keys
        // greater than the pivot's going forward, less going back.
        const auto passed = [&](int k) {
            if constexpr (backward)
                return flag_byte(_mm_cmpgt_epi32(p, four_keys<Entry, true>(from - k - 3)),
                                 _mm_cmpgt_epi32(p, four_keys<Entry, true>(from - k - 7)));
            else
                return flag_byte(_mm_cmpgt_epi32(four_keys<Entry, false>(from + k), p),
                                 _mm_cmpgt_epi32(four_keys<Entry, false>(from + k + 4), p));
        };
        int n = 0, k = 0;
        for (; k + 8 <= count; k += 8) n = put_stops(~passed(k) & 0xFFu, k, out, n);
        if (k < count) {  // the last eight again, the ones already seen shifted out
            const int rest = count - k;
            n = put_stops((~passed(count - 8) & 0xFFu) >> (8 - rest), k, out, n);
        }
        return n;
    }
#endif
    return backward ? stops_backward_plain(from, count, pivot, out) : stops_forward_plain(from, count, pivot, out);
}

template <class Entry>
[[gnu::always_inline]] inline int stops_forward(const Entry* first, int count, std::int32_t pivot, unsigned char* out) {
    return stops_one_way<false>(first, count, pivot, out);
}

template <class Entry>
[[gnu::always_inline]] inline int stops_backward(const Entry* last, int count, std::int32_t pivot, unsigned char* out) {
    return stops_one_way<true>(last, count, pivot, out);
}

// Both scans' stops over the same `count` entries (count <= 256) in one pass
// where they are looked at several at a time: the left ones as stops_forward
// finds them from first[0], in `left`, the right ones as stops_backward finds
// them from first[count - 1], returned in `right` (which points into `right_room`,
// of count + 8 bytes). Returns how many left stops there are; nr gets the right ones.
template <class Entry>
[[gnu::always_inline]] inline int both_stops(const Entry* first, int count, std::int32_t pivot, unsigned char* left,
                                             unsigned char* right_room, const unsigned char*& right, int& nr) {
#if defined(__SSE2__)
    if constexpr (stop_lanes<Entry>) {
#if defined(KELVARA_WIDE_STOPS)
        if (count >= 16 && wide_stops)
            return both_stops_wide(first, count, KeyLane<Entry>::lane, pivot, left, right_room, right, nr);
#endif
        if (count >= 8) {
            const __m128i p = _mm_set1_epi32(pivot);
            // Bits 0..7: the keys greater than the pivot's; bits 8..15: those less.
            const auto flags = [&](int k) {
                const __m128i x = four_keys<Entry, false>(first + k), y = four_keys<Entry, false>(first + k + 4);
                const __m128i greater = _mm_packs_epi32(_mm_cmpgt_epi32(x, p), _mm_cmpgt_epi32(y, p));
                const __m128i less = _mm_packs_epi32(_mm_cmpgt_epi32(p, x), _mm_cmpgt_epi32(p, y));
                return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(greater, less)));
            };
            unsigned char* r = right_room + count + 8;
            int n = 0, k = 0;
            for (; k + 8 <= count; k += 8) {
                const unsigned f = ~flags(k);
                n = put_stops(f & 0xFFu, k, left, n);
                r = put_stops_down((f >> 8) & 0xFFu, count - 8 - k, r);
            }
            if (k < count) {  // the last eight again, without the ones already seen
                const int rest = count - k;
                const unsigned f = ~flags(count - 8);
                n = put_stops((f & 0xFFu) >> (8 - rest), k, left, n);
                r = put_stops_down((f >> 8) & (0xFFu << (8 - rest)) & 0xFFu, 0, r);
            }
            right = r;
            nr = static_cast<int>(right_room + count + 8 - r);
            return n;
        }
    }
#endif
    nr = stops_backward(first + count - 1, count, pivot, right_room);
    right = right_room;
    return stops_forward(first, count, pivot, left);
}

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
template <int BLOCK = SCAN_BLOCK, class Entry>
void scan_in_blocks(Entry* table, std::int32_t pivot, int& i, int& j, int& si, int& sj) {
    if constexpr (BLOCK == SCAN_BLOCK) {
        // Far apart, the scans go twice as far a block: half the rounds, each
        // with its unforeseeable ends; then on as before from where they stand.
        if (j - i + 1 > 2 * LONG_SCAN_BLOCK) {
            scan_in_blocks<LONG_SCAN_BLOCK>(table, pivot, i, j, si, sj);
            if (j - i + 1 <= 2 * SCAN_BLOCK) return;
        }
    }
    unsigned char left[BLOCK + 8], right[BLOCK + 8];
    int l = i, r = j;  // the next left block starts at l, the next right block ends at r
    int num_l = 0, num_r = 0, start_l = 0, start_r = 0;
    int a = si, b = sj;
    while (r - l + 1 > 2 * BLOCK) {
        if (num_l == 0) {
            start_l = 0;
            num_l = stops_forward(table + l, BLOCK, pivot, left);
        }
        if (num_r == 0) {
            start_r = 0;
            num_r = stops_backward(table + r, BLOCK, pivot, right);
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
        if (num_l == 0) l += BLOCK;
        if (num_r == 0) r -= BLOCK;
    }
    i = num_l > 0 ? l + left[start_l] : l;
    j = num_r > 0 ? r - right[start_r] : r;
    si = a;
    sj = b;
}

// Where the steps take the entries of a range whose keys are all equal: every
// scan stops at once, so the order they leave depends on the length alone.
// EQUAL_ORDERS.order[EQUAL_ORDERS.start[n] + q] is the place in the range, before
// sorting, of the entry that ends at place q, for n up to SMALL_RANGE.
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

// Entries lo .. lo + n - 1 (n >= 2), all of one key, put in the order the steps leave.
template <class Entry>
void place_equal(Entry* table, int lo, int n) {
    if (n == 2) {  // the pivot goes to the end
        std::swap(table[lo], table[lo + 1]);
        return;
    }
#if defined(KELVARA_WIDE_STOPS)
    if constexpr (stop_lanes<Entry>) {
        if (widest_stops && n <= 32) {
            place_equal_wide(table + lo, n);
            return;
        }
    }
#endif
    const unsigned char* order = EQUAL_ORDERS.order + EQUAL_ORDERS.start[n];
    if constexpr (std::is_trivially_copyable_v<Entry>) {
        // Raw bytes: a copy of entries with member initialisers would be cleared first.
        unsigned char copy[SMALL_RANGE * sizeof(Entry)];
        const auto* from = reinterpret_cast<const unsigned char*>(table + lo);
        const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(Entry);
        if constexpr (sizeof(Entry) >= 8) {
            // In 16-byte pieces (n >= 2), the last one ending with the range: a
            // copy of a length known only here would be a call to the library.
            for (std::size_t at = 0; at < bytes; at += 16) {
                const std::size_t k = std::min(at, bytes - 16);
                std::memcpy(copy + k, from + k, 16);
            }
        } else {
            std::memcpy(copy, from, bytes);
        }
        for (int q = 0; q < n; ++q) std::memcpy(&table[lo + q], copy + order[q] * sizeof(Entry), sizeof(Entry));
    } else {
        Entry copy[SMALL_RANGE];
        for (int q = 0; q < n; ++q) copy[q] = table[lo + order[q]];
        std::copy_n(copy, n, table + lo);
    }
}

// Fewer pairs than this are counted by a search (a few branches the processor
// often foresees); more, sixteen at a time.
constexpr int PAIRS_COUNTED_TOGETHER = 8;

// Windows of fewer entries than this are finished eight (or one) at a time even
// where sixty-four can be: the wide way's setup costs more there.
constexpr int WIDEST_PAIRS_FROM = 8;

// Windows of fewer entries than this are finished from two masks built one entry
// at a time (finish_short), whatever the processor.
constexpr int SHORT_WINDOW = 8;

// finish_scans over a window of fewer than 32 entries, the stops kept as the
// bits of two masks: the k-th left stop is the k-th set bit from the bottom of
// one, the k-th right stop the k-th from the top of the other, and they pair
// while the first lies below the second.
template <class Entry>
int finish_short(Entry* table, std::int32_t pivot, int a, int w, int& si, int& sj, bool whole, int& sides) {
    std::uint32_t greater = 0, less = 0;
    for (int k = 0; k < w; ++k) {
        const std::int32_t key = table[a + k].depth;
        greater |= std::uint32_t{key > pivot} << k;
        less |= std::uint32_t{key < pivot} << k;
    }
    std::uint32_t l = ~greater & ((std::uint32_t{1} << w) - 1), r = ~less & ((std::uint32_t{1} << w) - 1);
    sides = (greater ? SOME_GREATER : 0) | (less ? SOME_LESS : 0);
    if (whole && sides == 0) {
        place_equal(table, a - 1, w + 1);
        return -1;
    }
    int end = a - 1, inner = -1;  // the last pair exchanged (kept here: si, sj may be anywhere)
    for (;;) {
        // The next left stop (31 when none is left) and the next right one (-1).
        const int x = __builtin_ctz(l | 0x80000000u), y = 30 - __builtin_clz(2 * r + 1);
        if (x >= y) break;
        std::swap(table[a + x], table[a + y]);
        end = a + x;
        inner = a + y;
        l &= l - 1;
        r &= ~(std::uint32_t{1} << y);
    }
    if (inner >= 0) {
        si = end;
        sj = inner;
    }
    return std::max(a + 30 - __builtin_clz(2 * r + 1), end);
}

// The end of one step's scans over entries a..b (at most SCAN_WINDOW of them),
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
// -1 returned. `sides` gets SOME_GREATER if a key of a..b is greater than the
// pivot's and SOME_LESS if one is less.
template <class Entry>
int finish_scans(Entry* table, std::int32_t pivot, int a, int b, int& si, int& sj, bool whole, int& sides) {
    if (b - a + 1 < SHORT_WINDOW) return finish_short(table, pivot, a, b - a + 1, si, sj, whole, sides);
    // Room for the stops and the 16 places past them that the pair count reads.
    unsigned char left[SCAN_WINDOW + 24], right_room[SCAN_WINDOW + 24];
    const int w = b - a + 1;
    const unsigned char* right = nullptr;
    int nr = 0;
#if defined(KELVARA_WIDE_STOPS)
    if constexpr (stop_lanes<Entry>) {
        if (widest_stops && w >= WIDEST_PAIRS_FROM) {
            int wi = -1, wj = -1;
            const int end = finish_wide(table + a, w, KeyLane<Entry>::lane, pivot, whole, sides, wi, wj);
            if (end == FINISHED_EQUAL) {
                place_equal(table, a - 1, w + 1);
                return -1;
            }
            if (wi >= 0) {
                si = a + wi;
                sj = a + wj;
            }
            return a + end;
        }
    }
#endif
    const int nl = both_stops(table + a, w, pivot, left, right_room, right, nr);
    sides = (nl < w ? SOME_GREATER : 0) | (nr < w ? SOME_LESS : 0);
    if (whole && sides == 0) {
        place_equal(table, a - 1, w + 1);
        return -1;
    }
    // The k-th left stop is a + left[k], the k-th right stop b - right[k]; the
    // pairs that lie apart come first, so they can be counted without stopping.
    int m = 0;  // the pairs that lie apart among the first min(nl, nr)
    const int both = std::min(nl, nr);
#if defined(__SSE2__)
    // Sixteen pairs at a time: those apart are a run from the first, so the
    // count is that of the leading pairs apart. A sum of two places saturates
    // at 255, which is never apart (w <= 256). Places past `both` are looked
    // at too (the buffers have room) and not counted.
    if (both >= PAIRS_COUNTED_TOGETHER) {
        const __m128i most = _mm_set1_epi8(static_cast<char>(w - 2));
        while (m < both) {
            const __m128i sum = _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + m)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + m)));
            const unsigned apart = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(sum, most), sum)));
            const int run = __builtin_ctz(~apart);  // bit 16 of ~apart is set
            m += run;
            if (run < 16) break;
        }
        m = std::min(m, both);
    } else
#endif
    for (int n = both; n > 0;) {  // a search
        const int half = n / 2;
        const bool apart = left[m + half] + right[m + half] < w - 1;
        m = apart ? m + half + 1 : m;
        n = apart ? n - half - 1 : half;
    }
    for (int k = 0; k < m; ++k) std::swap(table[a + left[k]], table[b - right[k]]);
    int last = a - 1;
    if (m > 0) {
        si = last = a + left[m - 1];
        sj = b - right[m - 1];
    }
    const int next = m < nr ? b - right[m] : a - 1;
    return std::max(next, last);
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
    int sides = 0;
    return finish_scans(table, pivot, i, j, si, sj, false, sides);
}

// A range of up to SMALL_RANGE entries sorted by the plain steps, each with all
// its stops found at once. No untouched block is looked for: a step costs at
// most the range's length.
template <class Entry>
void sort_small(Entry* table, int lo, int hi) {
    while (lo < hi) {
        if (hi == lo + 1) {  // the scans exchange two entries unless the second key is less
            const Entry a = table[lo], b = table[hi];
            const bool exchange = b.depth >= a.depth;
            table[lo] = exchange ? b : a;
            table[hi] = exchange ? a : b;
            return;
        }
        int si = lo, sj = hi + 1, sides = 0;
        const int j = finish_scans(table, table[lo].depth, lo + 1, hi, si, sj, true, sides);
        if (j < 0) return;
        std::swap(table[lo], table[j]);
        // With no key greater than the pivot's, the left part holds only the
        // pivot's key; with none less, the right part does.
        if (!(sides & SOME_GREATER)) {
            if (j - lo > 1) place_equal(table, lo, j - lo);
            lo = j + 1;
        } else if (!(sides & SOME_LESS)) {
            if (hi - j > 1) place_equal(table, j + 1, hi - j);
            hi = j - 1;
        } else if (j - lo < hi - j) {
            sort_small(table, lo, j - 1);
            lo = j + 1;
        } else {
            sort_small(table, j + 1, hi);
            hi = j - 1;
        }
    }
}

// Entries of a step outside its untouched block, at most, for the block to be
// used: a step that leaves a long block untouched exchanged only a few entries
// at the ends, and the next one usually stops near the ends too, or crosses the
// block, when the range was in order. Others are scanned a block at a time.
constexpr int UNTOUCHED_OUTSIDE_MAXIMUM = 128;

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
        if (hi - lo + 1 <= SMALL_RANGE) {
            sort_small(table, lo, hi);
            break;
        }
        const std::int32_t pivot = table[lo].depth;
        bool have = scratch && ua <= ub && (hi - lo) - (ub - ua) <= UNTOUCHED_OUTSIDE_MAXIMUM;
        int si = lo, sj = hi + 1;  // the innermost pair exchanged so far
        int j = hi;
        if (!have) {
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
                int sides = 0;
                j = finish_scans(table, pivot, i, j, si, sj, false, sides);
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
