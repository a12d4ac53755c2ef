// The depth sort's scratch (four key arrays, allocated once with the sort tables)
// and its stop finders and step ends for processors with 256-bit (AVX2) and
// 512-bit (AVX-512) integer operations, chosen when the program starts.
#include "render/depth_sort.h"

#include <cstring>
#include <new>

#if defined(KELVARA_WIDE_STOPS)
#include <immintrin.h>
#endif

namespace kelvara {

namespace depth_sort_detail {

#if defined(KELVARA_WIDE_STOPS)
bool wide_stops_supported() {
    __builtin_cpu_init();  // this runs while static objects are made
    return __builtin_cpu_supports("avx2");
}

// LZCNT is not asked for by name (not every compiler knows a name for it): every
// processor with AVX-512 VBMI2 and BMI2 has it.
bool widest_stops_supported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

bool wide_stops = wide_stops_supported();
bool widest_stops = widest_stops_supported();

namespace {

// The keys of entries e[0..7], the key in half k of each, as eight lanes in
// their order or (`reversed`) from e[7] to e[0].
template <int k, bool reversed>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i eight_keys(const unsigned char* e) {
    const __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(e)));
    const __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(e + 32)));
    // Per 128-bit half the keys of entries 0 1 4 5 | 2 3 6 7.
    const __m256i mixed = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(k + 2, k, k + 2, k)));
    const __m256i order = reversed ? _mm256_setr_epi32(7, 6, 3, 2, 5, 4, 1, 0) : _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    return _mm256_permutevar8x32_epi32(mixed, order);
}

// The flags of eight comparisons as the bits of a byte.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline unsigned flag_bits(__m256i flags) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(flags)));
}

// Bits 0..15 set where the left scan stops among e[0..15] (keys not greater
// than the pivot's), bits 16..31 where the right one does (keys not less).
template <int k>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline unsigned stop_flags(const unsigned char* e,
                                                                                   std::int32_t pivot) {
    const __m256i p = _mm256_set1_epi32(pivot);
    const __m256i x = eight_keys<k, false>(e), y = eight_keys<k, false>(e + 64);
    const unsigned greater = flag_bits(_mm256_cmpgt_epi32(x, p)) | flag_bits(_mm256_cmpgt_epi32(y, p)) << 8;
    const unsigned less = flag_bits(_mm256_cmpgt_epi32(p, x)) | flag_bits(_mm256_cmpgt_epi32(p, y)) << 8;
    return ~(greater | less << 16);
}

// Bits 0..15 set where the left scan stops among e[0..15] (`forward`), or
// where the right one stops among e[15] .. e[0], in that order.
template <int k, bool forward>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline unsigned one_side_flags(const unsigned char* e,
                                                                                       std::int32_t pivot) {
    const __m256i p = _mm256_set1_epi32(pivot);
    const __m256i x = eight_keys<k, !forward>(forward ? e : e + 64), y = eight_keys<k, !forward>(forward ? e + 64 : e);
    const unsigned passed = forward ? flag_bits(_mm256_cmpgt_epi32(x, p)) | flag_bits(_mm256_cmpgt_epi32(y, p)) << 8
                                    : flag_bits(_mm256_cmpgt_epi32(p, x)) | flag_bits(_mm256_cmpgt_epi32(p, y)) << 8;
    return ~passed & 0xFFFFu;
}

// One scan's stops over `count` entries (count >= 16) from first[0] forward or
// from first[count - 1] back, as stops_forward and stops_backward give them.
template <int k, bool forward>
__attribute__((target("avx2"))) int one_side_avx2(const unsigned char* first, int count, std::int32_t pivot,
                                                 unsigned char* out) {
    // Forward, chunk `at` is entries at .. at + 15; back, entries count - 16 - at .. count - 1 - at.
    const auto chunk = [first, count](int at) { return first + 8 * (forward ? at : count - 16 - at); };
    int n = 0, at = 0;
    for (; at + 16 <= count; at += 16) {
        const unsigned f = one_side_flags<k, forward>(chunk(at), pivot);
        n = put_stops(f & 0xFFu, at, out, n);
        n = put_stops(f >> 8, at + 8, out, n);
    }
    if (at < count) {  // the last sixteen again, without the ones already seen
        const int rest = count - at;
        const unsigned f = one_side_flags<k, forward>(chunk(count - 16), pivot) >> (16 - rest);
        n = put_stops(f & 0xFFu, at, out, n);
        if (rest > 8) n = put_stops(f >> 8, at + 8, out, n);
    }
    return n;
}

template <int k>
__attribute__((target("avx2"))) int both_stops_avx2(const unsigned char* first, int count, std::int32_t pivot,
                                                   unsigned char* left, unsigned char* right_room,
                                                   const unsigned char*& right, int& nr) {
    unsigned char* r = right_room + count + 8;
    int n = 0, at = 0;
    for (; at + 16 <= count; at += 16) {
        const unsigned f = stop_flags<k>(first + 8 * at, pivot);
        n = put_stops(f & 0xFFu, at, left, n);
        n = put_stops((f >> 8) & 0xFFu, at + 8, left, n);
        r = put_stops_down((f >> 16) & 0xFFu, count - 8 - at, r);
        r = put_stops_down(f >> 24, count - 16 - at, r);
    }
    if (at < count) {  // the last sixteen again, without the ones already seen
        const int rest = count - at;
        const unsigned f = stop_flags<k>(first + 8 * (count - 16), pivot);
        const unsigned forward = (f & 0xFFFFu) >> (16 - rest);
        const unsigned backward = (f >> 16) & (0xFFFFu << (16 - rest));
        n = put_stops(forward & 0xFFu, at, left, n);
        if (rest > 8) n = put_stops(forward >> 8, at + 8, left, n);
        if (rest > 8) r = put_stops_down(backward & 0xFFu, 8, r);
        r = put_stops_down((backward >> 8) & 0xFFu, 0, r);
    }
    right = r;
    nr = static_cast<int>(right_room + count + 8 - r);
    return n;
}

// Where the processor has 512-bit operations with byte lanes and compression
// (AVX-512 F, BW, VL, VBMI, VBMI2), sixty-four entries are looked at in one go:
// the comparisons give a 64-bit mask, and compressing the bytes 0..63 by it
// gives the stops' offsets in order, without a table.
#define KELVARA_WIDEST __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,popcnt")))

alignas(64) constexpr unsigned char OFFSETS[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

[[gnu::always_inline]] KELVARA_WIDEST inline __m512i offsets() {
    return _mm512_load_si512(reinterpret_cast<const void*>(OFFSETS));
}

// The first n bits (0 <= n <= 64).
[[gnu::always_inline]] KELVARA_WIDEST inline std::uint64_t low_bits(int n) {
    return _bzhi_u64(~0ull, static_cast<unsigned>(n));
}

// Bit i set where e[i] (0 <= i < n, 1 <= n <= 64) has a key greater than the
// pivot's (`greater`) or less (`less`); no entry past e[n - 1] is read.
template <int k>
[[gnu::always_inline]] KELVARA_WIDEST inline void key_masks(const unsigned char* e, int n, std::int32_t pivot,
                                                           std::uint64_t& greater, std::uint64_t& less) {
    const __m512i p = _mm512_set1_epi32(pivot);
    // The key halves of sixteen entries from two vectors of eight.
    const __m512i pick = _mm512_setr_epi32(k, k + 2, k + 4, k + 6, k + 8, k + 10, k + 12, k + 14, k + 16, k + 18,
                                           k + 20, k + 22, k + 24, k + 26, k + 28, k + 30);
    const std::uint64_t valid = low_bits(n);
    std::uint64_t g = 0, l = 0;
    for (int q = 0; q < n; q += 16) {
        const auto m = static_cast<std::uint32_t>(valid >> q);
        const __m512i a = _mm512_maskz_loadu_epi64(static_cast<__mmask8>(m), e + 8 * q);
        const __m512i b = _mm512_maskz_loadu_epi64(static_cast<__mmask8>(m >> 8), e + 8 * q + 64);
        const __m512i keys = _mm512_permutex2var_epi32(a, pick, b);
        g |= std::uint64_t{_mm512_cmpgt_epi32_mask(keys, p)} << q;
        l |= std::uint64_t{_mm512_cmpgt_epi32_mask(p, keys)} << q;
    }
    greater = g & valid;
    less = l & valid;
}

// The places of the set bits of `stops` plus `base`, lowest first.
[[gnu::always_inline]] KELVARA_WIDEST inline __m512i places_up(std::uint64_t stops, int base) {
    return _mm512_add_epi8(_mm512_maskz_compress_epi8(stops, offsets()), _mm512_set1_epi8(static_cast<char>(base)));
}

// `top` minus the places of the set bits of `stops`, highest place first: the
// offsets from the last entry of a chunk whose last entry is `top` from it.
[[gnu::always_inline]] KELVARA_WIDEST inline __m512i places_down(std::uint64_t stops, int top) {
    const __m512i up = _mm512_maskz_compress_epi8(stops, offsets());
    const int n = static_cast<int>(_mm_popcnt_u64(stops));
    const __m512i reversed =
        _mm512_maskz_permutexvar_epi8(low_bits(n), _mm512_sub_epi8(_mm512_set1_epi8(static_cast<char>(n - 1)), offsets()), up);
    return _mm512_sub_epi8(_mm512_set1_epi8(static_cast<char>(top)), reversed);
}

// Stores the first popcount(stops) bytes of v at out + n; returns the new count.
[[gnu::always_inline]] KELVARA_WIDEST inline int put(__m512i v, std::uint64_t stops, unsigned char* out, int n) {
    const int count = static_cast<int>(_mm_popcnt_u64(stops));
    _mm512_mask_storeu_epi8(out + n, low_bits(count), v);
    return n + count;
}

template <int k, bool forward>
KELVARA_WIDEST int one_side_avx512(const unsigned char* first, int count, std::int32_t pivot, unsigned char* out) {
    int n = 0;
    for (int at = 0; at < count; at += 64) {
        const int len = std::min(64, count - at);
        std::uint64_t greater = 0, less = 0;
        // Back, chunk `at` is the entries count - at - len .. count - 1 - at.
        key_masks<k>(first + 8 * (forward ? at : count - at - len), len, pivot, greater, less);
        const std::uint64_t valid = low_bits(len);
        if (forward) {
            n = put(places_up(~greater & valid, at), ~greater & valid, out, n);
        } else {
            n = put(places_down(~less & valid, at + len - 1), ~less & valid, out, n);
        }
    }
    return n;
}

template <int k>
KELVARA_WIDEST int both_stops_avx512(const unsigned char* first, int count, std::int32_t pivot, unsigned char* left,
                                     unsigned char* right, int& nr) {
    std::uint64_t greater[4], less[4];  // count <= 256
    const int chunks = (count + 63) / 64;
    for (int c = 0; c < chunks; ++c) key_masks<k>(first + 8 * 64 * c, std::min(64, count - 64 * c), pivot, greater[c], less[c]);
    int n = 0, m = 0;
    for (int c = 0; c < chunks; ++c) {
        const std::uint64_t stops = ~greater[c] & low_bits(std::min(64, count - 64 * c));
        n = put(places_up(stops, 64 * c), stops, left, n);
    }
    for (int c = chunks - 1; c >= 0; --c) {  // the right scan meets the last chunk first
        const std::uint64_t stops = ~less[c] & low_bits(std::min(64, count - 64 * c));
        m = put(places_down(stops, count - 1 - 64 * c), stops, right, m);
    }
    nr = m;
    return n;
}

[[gnu::always_inline]] inline void exchange(unsigned char* x, unsigned char* y) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, x, 8);
    std::memcpy(&b, y, 8);
    std::memcpy(x, &b, 8);
    std::memcpy(y, &a, 8);
}

// The end of a step's scans over `count` entries (1 <= count <= 256), as
// finish_scans makes it, the places taken from `first`. A window of up to 64
// entries is done from two masks: the k-th left stop is the k-th set bit from
// the bottom of one, the k-th right stop the k-th from the top of the other,
// and they pair while the first lies below the second. Longer windows have
// their stops' offsets listed, and the pairs apart counted, 64 at a time.
template <int k>
KELVARA_WIDEST int finish_avx512(unsigned char* first, int count, std::int32_t pivot, bool whole, int& sides, int& si,
                                 int& sj) {
    if (count <= 64) {
        std::uint64_t greater = 0, less = 0;
        key_masks<k>(first, count, pivot, greater, less);
        const std::uint64_t valid = low_bits(count);
        std::uint64_t l = ~greater & valid, r = ~less & valid;
        sides = (greater ? SOME_GREATER : 0) | (less ? SOME_LESS : 0);
        if (whole && sides == 0) return FINISHED_EQUAL;
        int end = -1, inner = -1;  // the last pair exchanged (kept here: si, sj may be anywhere)
        for (;;) {
            // The next left stop (64 when none is left) and the next right one (-1).
            const int x = static_cast<int>(_tzcnt_u64(l)), y = 63 - static_cast<int>(_lzcnt_u64(r));
            if (x >= y) break;
            exchange(first + 8 * x, first + 8 * y);
            end = x;
            inner = y;
            l = _blsr_u64(l);
            r = _bzhi_u64(r, static_cast<unsigned>(y));
        }
        if (end >= 0) {
            si = end;
            sj = inner;
        }
        return std::max(63 - static_cast<int>(_lzcnt_u64(r)), end);
    }
    alignas(64) unsigned char left[256 + 64], right[256 + 64];
    int nr = 0;
    const int nl = both_stops_avx512<k>(first, count, pivot, left, right, nr);
    sides = (nl < count ? SOME_GREATER : 0) | (nr < count ? SOME_LESS : 0);
    if (whole && sides == 0) return FINISHED_EQUAL;
    // A pair lies apart when left + right < count - 1; a sum saturates at 255,
    // never apart. Places past the stops are looked at too and not counted.
    const __m512i limit = _mm512_set1_epi8(static_cast<char>(count - 1));
    const int both = std::min(nl, nr);
    int m = 0;
    for (; m < both; m += 64) {
        const std::uint64_t apart =
            _mm512_cmplt_epu8_mask(_mm512_adds_epu8(_mm512_loadu_si512(left + m), _mm512_loadu_si512(right + m)), limit);
        const int run = static_cast<int>(_tzcnt_u64(~apart));
        if (run < 64) {
            m += run;
            break;
        }
    }
    m = std::min(m, both);
    unsigned char* const last = first + 8 * (count - 1);
    for (int q = 0; q < m; ++q) exchange(first + 8 * left[q], last - 8 * right[q]);
    int end = -1;
    if (m > 0) {
        si = end = left[m - 1];
        sj = count - 1 - right[m - 1];
    }
    if (m < nr) end = std::max(end, count - 1 - right[m]);
    return end;
}

// place_equal for up to 32 entries of 8 bytes: each vector of eight placed
// entries is one permutation of two vectors (from the first sixteen entries)
// or of the next two, chosen by bit 4 of its places.
KELVARA_WIDEST void place_equal_avx512(unsigned char* first, int n) {
    const auto valid = static_cast<std::uint32_t>(low_bits(n));
    const __m256i order = _mm256_maskz_loadu_epi8(valid, EQUAL_ORDERS.order + EQUAL_ORDERS.start[n]);
    const __m512i a = _mm512_maskz_loadu_epi64(static_cast<__mmask8>(valid), first);
    const __m512i b = _mm512_maskz_loadu_epi64(static_cast<__mmask8>(valid >> 8), first + 64);
    if (n <= 16) {
        const __m128i low = _mm256_castsi256_si128(order);
        _mm512_mask_storeu_epi64(first, static_cast<__mmask8>(valid),
                                 _mm512_permutex2var_epi64(a, _mm512_maskz_cvtepu8_epi64(0xFF, low), b));
        _mm512_mask_storeu_epi64(first + 64, static_cast<__mmask8>(valid >> 8),
                                 _mm512_permutex2var_epi64(a, _mm512_maskz_cvtepu8_epi64(0xFF, _mm_srli_si128(low, 8)), b));
        return;
    }
    const __m512i c = _mm512_maskz_loadu_epi64(static_cast<__mmask8>(valid >> 16), first + 128);
    const __m512i d = _mm512_maskz_loadu_epi64(static_cast<__mmask8>(valid >> 24), first + 192);
    const __m512i upper = _mm512_set1_epi64(16);
    for (int q = 0; q < 4; ++q) {
        const __m128i part = q < 2 ? _mm256_castsi256_si128(order) : _mm256_extracti128_si256(order, 1);
        const __m512i places = _mm512_maskz_cvtepu8_epi64(0xFF, q % 2 ? _mm_srli_si128(part, 8) : part);
        const __m512i placed = _mm512_mask_blend_epi64(_mm512_test_epi64_mask(places, upper),
                                                       _mm512_permutex2var_epi64(a, places, b),
                                                       _mm512_permutex2var_epi64(c, places, d));
        _mm512_mask_storeu_epi64(first + 64 * q, static_cast<__mmask8>(valid >> (8 * q)), placed);
    }
}

}  // namespace

void place_equal_wide(void* first, int n) { place_equal_avx512(static_cast<unsigned char*>(first), n); }

int finish_wide(void* first, int count, int lane, std::int32_t pivot, bool whole, int& sides, int& si, int& sj) {
    auto* bytes = static_cast<unsigned char*>(first);
    return lane == 0 ? finish_avx512<0>(bytes, count, pivot, whole, sides, si, sj)
                     : finish_avx512<1>(bytes, count, pivot, whole, sides, si, sj);
}

int both_stops_wide(const void* first, int count, int lane, std::int32_t pivot, unsigned char* left,
                    unsigned char* right_room, const unsigned char*& right, int& nr) {
    const auto* bytes = static_cast<const unsigned char*>(first);
    if (widest_stops) {
        right = right_room;
        return lane == 0 ? both_stops_avx512<0>(bytes, count, pivot, left, right_room, nr)
                         : both_stops_avx512<1>(bytes, count, pivot, left, right_room, nr);
    }
    return lane == 0 ? both_stops_avx2<0>(bytes, count, pivot, left, right_room, right, nr)
                     : both_stops_avx2<1>(bytes, count, pivot, left, right_room, right, nr);
}

int stops_forward_wide(const void* first, int count, int lane, std::int32_t pivot, unsigned char* out) {
    const auto* bytes = static_cast<const unsigned char*>(first);
    if (widest_stops)
        return lane == 0 ? one_side_avx512<0, true>(bytes, count, pivot, out) : one_side_avx512<1, true>(bytes, count, pivot, out);
    return lane == 0 ? one_side_avx2<0, true>(bytes, count, pivot, out) : one_side_avx2<1, true>(bytes, count, pivot, out);
}

int stops_backward_wide(const void* last, int count, int lane, std::int32_t pivot, unsigned char* out) {
    const auto* bytes = static_cast<const unsigned char*>(last) - 8 * (count - 1);
    if (widest_stops)
        return lane == 0 ? one_side_avx512<0, false>(bytes, count, pivot, out) : one_side_avx512<1, false>(bytes, count, pivot, out);
    return lane == 0 ? one_side_avx2<0, false>(bytes, count, pivot, out) : one_side_avx2<1, false>(bytes, count, pivot, out);
}

void use_stop_path(StopPath path) {
    wide_stops = path != StopPath::EIGHT && wide_stops_supported();
    widest_stops = path == StopPath::SIXTY_FOUR && widest_stops_supported();
}
#else
bool wide_stops_supported() { return false; }
bool widest_stops_supported() { return false; }
void use_stop_path(StopPath) {}
#endif

}  // namespace depth_sort_detail

bool DepthSortScratch::reserve(int capacity) {
    release();
    if (capacity <= 0) return true;
    const auto n = static_cast<std::size_t>(capacity);
    storage_.reset(new (std::nothrow) std::int32_t[4 * n]);
    if (!storage_) return false;
    left_min_ = storage_.get();
    left_max_ = left_min_ + n;
    right_min_ = left_max_ + n;
    right_max_ = right_min_ + n;
    capacity_ = capacity;
    shared_ = false;
    return true;
}

void DepthSortScratch::release() {
    storage_.reset();
    left_min_ = left_max_ = right_min_ = right_max_ = nullptr;
    capacity_ = 0;
    valid_ = false;
    shared_ = false;
}

}  // namespace kelvara
