// The depth sort's scratch (four key arrays, allocated once with the sort tables)
// and its stop finders for processors with 256-bit integer operations.
#include "render/depth_sort.h"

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

bool wide_stops = wide_stops_supported();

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

}  // namespace

int both_stops_wide(const void* first, int count, int lane, std::int32_t pivot, unsigned char* left,
                    unsigned char* right_room, const unsigned char*& right, int& nr) {
    const auto* bytes = static_cast<const unsigned char*>(first);
    return lane == 0 ? both_stops_avx2<0>(bytes, count, pivot, left, right_room, right, nr)
                     : both_stops_avx2<1>(bytes, count, pivot, left, right_room, right, nr);
}

int stops_forward_wide(const void* first, int count, int lane, std::int32_t pivot, unsigned char* out) {
    const auto* bytes = static_cast<const unsigned char*>(first);
    return lane == 0 ? one_side_avx2<0, true>(bytes, count, pivot, out) : one_side_avx2<1, true>(bytes, count, pivot, out);
}

int stops_backward_wide(const void* last, int count, int lane, std::int32_t pivot, unsigned char* out) {
    const auto* bytes = static_cast<const unsigned char*>(last) - 8 * (count - 1);
    return lane == 0 ? one_side_avx2<0, false>(bytes, count, pivot, out) : one_side_avx2<1, false>(bytes, count, pivot, out);
}

void use_wide_stops(bool on) { wide_stops = on && wide_stops_supported(); }
#else
bool wide_stops_supported() { return false; }
void use_wide_stops(bool) {}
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
