// The depth sort must leave entries in exactly the order of the plain
// first-entry-pivot quicksort, ties included, whatever the input order; the
// shortcut for ordered runs may change only how long it takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "render/depth_sort.h"

namespace kelvara {
namespace {

struct Entry {
    int id;
    std::int32_t depth;
};

// The renderer's own layout: the key in the first half.
struct KeyFirst {
    std::int32_t depth;
    int id;
};

// Other sizes are looked at one entry at a time.
struct Wide {
    std::int64_t id;
    std::int32_t depth;
};

// Runs `check` with the stops found eight entries at a time and, where the
// processor can, sixteen and sixty-four at a time; the way chosen at start-up is
// kept after.
template <class Check>
void on_every_stop_path(Check check) {
    using depth_sort_detail::StopPath;
    const StopPath chosen = depth_sort_detail::widest_stops ? StopPath::SIXTY_FOUR
                            : depth_sort_detail::wide_stops ? StopPath::SIXTEEN
                                                            : StopPath::EIGHT;
    for (StopPath path : {StopPath::EIGHT, StopPath::SIXTEEN, StopPath::SIXTY_FOUR}) {
        if (path == StopPath::SIXTEEN && !depth_sort_detail::wide_stops_supported()) continue;
        if (path == StopPath::SIXTY_FOUR && !depth_sort_detail::widest_stops_supported()) continue;
        SCOPED_TRACE(path == StopPath::EIGHT ? "eight at a time" : path == StopPath::SIXTEEN ? "sixteen at a time" : "sixty-four at a time");
        depth_sort_detail::use_stop_path(path);
        check();
    }
    depth_sort_detail::use_stop_path(chosen);
}

// The scheme as written, without the shortcut.
template <class T>
void reference_sort(T* t, int lo, int hi) {
    while (lo < hi) {
        const std::int32_t pivot = t[lo].depth;
        int i = lo + 1, j = hi;
        for (;;) {
            while (i <= hi && t[i].depth > pivot) ++i;
            while (t[j].depth < pivot) --j;
            if (i >= j) break;
            std::swap(t[i], t[j]);
            ++i;
            --j;
        }
        std::swap(t[lo], t[j]);
        if (j - lo < hi - j) {
            reference_sort(t, lo, j - 1);
            lo = j + 1;
        } else {
            reference_sort(t, j + 1, hi);
            hi = j - 1;
        }
    }
}

std::vector<std::int32_t> keys(const std::string& shape, int n, std::mt19937& rng) {
    std::vector<std::int32_t> k(static_cast<std::size_t>(n));
    std::uniform_int_distribution<int> small(0, 3), any(-1000000, 1000000);
    for (int i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (shape == "far to near") k[at] = n - i;
        else if (shape == "near to far") k[at] = i;
        else if (shape == "near to far in pairs") k[at] = i / 2;
        else if (shape == "far to near with ties") k[at] = (n - i) / 3;
        else if (shape == "far to near in pairs") k[at] = (n - i) / 2;
        else if (shape == "near to far in threes") k[at] = i / 3;
        else if (shape == "sawtooth") k[at] = i % 50;
        else if (shape == "random") k[at] = any(rng);
        else if (shape == "few keys") k[at] = small(rng);
        else if (shape == "ordered with noise") k[at] = i * 4 + small(rng) * (small(rng) == 0 ? 50 : 1);
        else if (shape == "organ pipe") k[at] = i < n / 2 ? i : n - i;
        else if (shape == "runs both ways") k[at] = (i / 37) % 2 ? i : -i;
        else if (shape == "extremes") k[at] = i % 2 ? INT32_MAX - i : INT32_MIN + i;
        else if (shape == "all equal") k[at] = 7;
        else if (shape == "two keys") k[at] = small(rng) == 0 ? -5 : 5;
        else if (shape == "equal but one") k[at] = i == n / 3 ? (n % 2 ? 9 : -9) : 0;
        else if (shape == "equal extremes") k[at] = small(rng) < 2 ? INT32_MIN : INT32_MAX;
    }
    return k;
}

// Every length up to twice the longest range finished in one go, and longer ones.
std::vector<int> lengths() {
    std::vector<int> n;
    for (int i = 1; i <= 2 * depth_sort_detail::SMALL_RANGE + 2; ++i) n.push_back(i);
    for (int i : {333, 1000, 5000}) n.push_back(i);
    return n;
}

template <class T>
void check_every_shape(std::uint32_t seed) {
    std::mt19937 rng(seed);
    DepthSortScratch scratch;
    ASSERT_TRUE(scratch.reserve(5000));
    for (const char* shape : {"far to near", "near to far", "near to far in pairs", "far to near with ties", "random",
                              "few keys", "ordered with noise", "organ pipe", "runs both ways", "extremes",
                              "far to near in pairs", "near to far in threes", "sawtooth", "all equal", "two keys",
                              "equal but one", "equal extremes"}) {
        for (int n : lengths()) {
            const std::vector<std::int32_t> k = keys(shape, n, rng);
            std::vector<T> expected, sorted;
            for (int i = 0; i < n; ++i) {
                T e{};
                e.id = i;
                e.depth = k[static_cast<std::size_t>(i)];
                expected.push_back(e);
            }
            sorted = expected;
            reference_sort(expected.data(), 0, n - 1);
            sort_by_depth(sorted.data(), 0, n - 1, scratch);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(sorted[static_cast<std::size_t>(i)].id, expected[static_cast<std::size_t>(i)].id)
                    << shape << ", " << n << " entries, position " << i;
            }
            for (int i = 1; i < n; ++i)
                ASSERT_GE(sorted[static_cast<std::size_t>(i - 1)].depth, sorted[static_cast<std::size_t>(i)].depth);
        }
    }
}

TEST(DepthSortTest, LeavesTheOrderOfThePlainQuicksort) {
    on_every_stop_path([] {
        check_every_shape<Entry>(12345);
        check_every_shape<KeyFirst>(54321);
        check_every_shape<Wide>(777);
    });
}

// Where the scans stop, found several entries at a time, against one at a
// time: every count a scan looks at, keys on both sides of the pivot, equal to
// it and at the ends of the range of keys.
template <class T>
void check_stops(std::uint32_t seed) {
    std::mt19937 rng(seed);
    const int most = depth_sort_detail::SCAN_WINDOW;
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<T> t(static_cast<std::size_t>(most));
        const std::int32_t pivot = trial % 4 == 0 ? INT32_MIN : trial % 4 == 1 ? INT32_MAX : static_cast<std::int32_t>(rng() % 5) - 2;
        for (int i = 0; i < most; ++i) {
            const int pick = static_cast<int>(rng() % 6);
            t[static_cast<std::size_t>(i)].depth = pick == 0   ? INT32_MIN
                                                   : pick == 1 ? INT32_MAX
                                                               : static_cast<std::int32_t>(rng() % 5) - 2;
        }
        for (int count = 0; count <= most; ++count) {
            unsigned char fast[depth_sort_detail::SCAN_WINDOW + 8], plain[depth_sort_detail::SCAN_WINDOW + 8];
            int n = depth_sort_detail::stops_forward(t.data(), count, pivot, fast);
            ASSERT_EQ(n, depth_sort_detail::stops_forward_plain(t.data(), count, pivot, plain)) << count;
            for (int k = 0; k < n; ++k) ASSERT_EQ(fast[k], plain[k]) << "forward, " << count << " entries, stop " << k;
            const T* last = t.data() + most - 1;
            n = depth_sort_detail::stops_backward(last, count, pivot, fast);
            ASSERT_EQ(n, depth_sort_detail::stops_backward_plain(last, count, pivot, plain)) << count;
            for (int k = 0; k < n; ++k) ASSERT_EQ(fast[k], plain[k]) << "backward, " << count << " entries, stop " << k;
            // Both at once, over the same entries.
            unsigned char right_room[depth_sort_detail::SCAN_WINDOW + 8];
            const unsigned char* right = nullptr;
            int nr = -1;
            n = depth_sort_detail::both_stops(t.data(), count, pivot, fast, right_room, right, nr);
            ASSERT_EQ(n, depth_sort_detail::stops_forward_plain(t.data(), count, pivot, plain)) << count;
            for (int k = 0; k < n; ++k) ASSERT_EQ(fast[k], plain[k]) << "both, left, " << count << " entries, stop " << k;
            const T* end = t.data() + count - 1;
            ASSERT_EQ(nr, depth_sort_detail::stops_backward_plain(end, count, pivot, plain)) << count;
            for (int k = 0; k < nr; ++k) ASSERT_EQ(right[k], plain[k]) << "both, right, " << count << " entries, stop " << k;
        }
    }
}

TEST(DepthSortTest, StopsFoundTogetherAreTheStopsOfThePlainScans) {
    on_every_stop_path([] {
        check_stops<Entry>(1);
        check_stops<KeyFirst>(2);
        check_stops<Wide>(3);
    });
}

// The end of a step over a window of entries 1..w with the pivot's entry at 0,
// by the plain scans: the window and the places as finish_scans gives them.
struct StepEnd {
    std::vector<int> ids;
    int end = 0, si = -1, sj = -1, sides = 0;
};

template <class T>
StepEnd plain_step_end(std::vector<T> t, std::int32_t pivot) {
    StepEnd r;
    const int w = static_cast<int>(t.size()) - 1;
    int i = 1, j = w;
    for (;;) {
        while (i <= w && t[static_cast<std::size_t>(i)].depth > pivot) ++i;
        while (t[static_cast<std::size_t>(j)].depth < pivot) --j;
        if (i >= j) break;
        std::swap(t[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(j)]);
        r.si = i++;
        r.sj = j--;
    }
    r.end = j;
    for (int k = 1; k <= w; ++k) {
        const std::int32_t key = t[static_cast<std::size_t>(k)].depth;
        r.sides |= key > pivot ? depth_sort_detail::SOME_GREATER : key < pivot ? depth_sort_detail::SOME_LESS : 0;
    }
    for (const T& e : t) r.ids.push_back(e.id);
    return r;
}

template <class T>
void expect_step_end(const std::vector<T>& table, std::int32_t pivot, const std::string& what) {
    const StepEnd expected = plain_step_end(table, pivot);
    std::vector<T> t = table;
    StepEnd got;
    got.end = depth_sort_detail::finish_scans(t.data(), pivot, 1, static_cast<int>(t.size()) - 1, got.si, got.sj, false,
                                              got.sides);
    for (const T& e : t) got.ids.push_back(e.id);
    ASSERT_EQ(got.ids, expected.ids) << what;
    ASSERT_EQ(got.end, expected.end) << what;
    ASSERT_EQ(got.sides, expected.sides) << what;
    if (expected.si >= 0) {
        ASSERT_EQ(got.si, expected.si) << what;
        ASSERT_EQ(got.sj, expected.sj) << what;
    } else {
        ASSERT_EQ(got.si, -1) << what;  // untouched when nothing was exchanged
    }
#if defined(KELVARA_WIDE_STOPS)
    // The sixty-four-at-a-time way for every window, also those finish_scans
    // gives to the narrower ways.
    if constexpr (depth_sort_detail::stop_lanes<T>) {
        if (depth_sort_detail::widest_stops) {
            t = table;
            StepEnd wide;
            wide.end = 1 + depth_sort_detail::finish_wide(t.data() + 1, static_cast<int>(t.size()) - 1,
                                                          depth_sort_detail::KeyLane<T>::lane, pivot, false, wide.sides,
                                                          wide.si, wide.sj);
            for (const T& e : t) wide.ids.push_back(e.id);
            ASSERT_EQ(wide.ids, expected.ids) << what << ", sixty-four at a time";
            ASSERT_EQ(wide.end, expected.end) << what << ", sixty-four at a time";
            ASSERT_EQ(wide.sides, expected.sides) << what << ", sixty-four at a time";
            if (expected.si >= 0) {
                ASSERT_EQ(wide.si + 1, expected.si) << what << ", sixty-four at a time";
                ASSERT_EQ(wide.sj + 1, expected.sj) << what << ", sixty-four at a time";
            }
        }
    }
#endif
}

// A step's end over every window length finish_scans takes, found every way the
// processor can: every pattern of keys below, at and above the pivot's for
// windows of up to 8 entries, random ones with the extreme keys for the rest.
template <class T>
void check_step_ends(std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (int w = 1; w <= 8; ++w) {
        int patterns = 1;
        for (int k = 0; k < w; ++k) patterns *= 3;
        for (int c = 0; c < patterns; ++c) {
            std::vector<T> t(static_cast<std::size_t>(w + 1));
            t[0].id = 0;
            t[0].depth = 0;
            for (int k = 1, rest = c; k <= w; ++k, rest /= 3) {
                t[static_cast<std::size_t>(k)].id = k;
                t[static_cast<std::size_t>(k)].depth = rest % 3 - 1;
            }
            expect_step_end(t, 0, std::to_string(w) + " entries, pattern " + std::to_string(c));
        }
    }
    for (int w = 1; w <= depth_sort_detail::SCAN_WINDOW; ++w) {
        for (int trial = 0; trial < 12; ++trial) {
            const std::int32_t pivot = trial == 0 ? INT32_MIN : trial == 1 ? INT32_MAX : static_cast<std::int32_t>(rng() % 5) - 2;
            // Mostly one side, mostly ties, or a mix.
            const unsigned bias = trial % 3;
            std::vector<T> t(static_cast<std::size_t>(w + 1));
            t[0].id = 0;
            t[0].depth = pivot;
            for (int k = 1; k <= w; ++k) {
                const unsigned pick = rng() % 8;
                T& e = t[static_cast<std::size_t>(k)];
                e.id = k;
                e.depth = pick == 0   ? INT32_MIN
                          : pick == 1 ? INT32_MAX
                          : bias == 0 ? pivot
                          : bias == 1 ? (pick < 6 ? pivot : static_cast<std::int32_t>(rng() % 5) - 2)
                                      : static_cast<std::int32_t>(rng() % 5) - 2;
            }
            expect_step_end(t, pivot, std::to_string(w) + " entries, trial " + std::to_string(trial));
        }
    }
}

TEST(DepthSortTest, AStepEndsWhereThePlainScansEndIt) {
    on_every_stop_path([] {
        check_step_ends<Entry>(11);
        check_step_ends<KeyFirst>(12);
        check_step_ends<Wide>(13);
    });
}

// A range of one key put in order at once, every length it is done for, every
// way the processor can: the order of the plain quicksort, and the entries on
// either side untouched.
template <class T>
void check_equal_ranges() {
    for (int n = 2; n <= depth_sort_detail::SMALL_RANGE; ++n) {
        std::vector<T> table(static_cast<std::size_t>(n + 40));
        for (int i = 0; i < n + 40; ++i) {
            table[static_cast<std::size_t>(i)].id = i;
            table[static_cast<std::size_t>(i)].depth = i < 20 || i >= 20 + n ? i : 5;
        }
        std::vector<T> expected = table;
        reference_sort(expected.data(), 20, 20 + n - 1);
        depth_sort_detail::place_equal(table.data(), 20, n);
        for (int i = 0; i < n + 40; ++i)
            ASSERT_EQ(table[static_cast<std::size_t>(i)].id, expected[static_cast<std::size_t>(i)].id)
                << n << " entries, position " << i;
    }
}

TEST(DepthSortTest, ARangeOfOneKeyTakesTheOrderOfThePlainQuicksort) {
    on_every_stop_path([] {
        check_equal_ranges<Entry>();
        check_equal_ranges<KeyFirst>();
        check_equal_ranges<Wide>();
    });
}

// Every short range that can occur, as the keys compare: each of n places
// (n up to 6) holds one of n keys, so every pattern of ties and of order is met.
TEST(DepthSortTest, EveryOrderOfAShortRangeLeavesTheOrderOfThePlainQuicksort) {
    DepthSortScratch scratch;
    ASSERT_TRUE(scratch.reserve(8));
    for (int n = 1; n <= 6; ++n) {
        int count = 1;
        for (int i = 0; i < n; ++i) count *= n;
        for (int c = 0; c < count; ++c) {
            std::vector<KeyFirst> expected;
            for (int i = 0, rest = c; i < n; ++i, rest /= n) expected.push_back({(rest % n) * 1000 - 2000, i});
            std::vector<KeyFirst> sorted = expected;
            reference_sort(expected.data(), 0, n - 1);
            sort_by_depth(sorted.data(), 0, n - 1, scratch);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(sorted[static_cast<std::size_t>(i)].id, expected[static_cast<std::size_t>(i)].id)
                    << n << " entries, keys number " << c << ", position " << i;
        }
    }
}

// Lists made of runs of every kind one after another, as a list of many objects
// gives them: each run ordered one way or the other, singly or in groups of
// equal keys, or random, over overlapping or separate key ranges.
TEST(DepthSortTest, MixedRunsLeaveTheOrderOfThePlainQuicksort) {
    std::mt19937 rng(2026);
    DepthSortScratch scratch;
    ASSERT_TRUE(scratch.reserve(4000));
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<Entry> expected;
        const int runs = 1 + static_cast<int>(rng() % 6);
        for (int r = 0; r < runs; ++r) {
            const int length = 1 + static_cast<int>(rng() % 600);
            const int group = 1 + static_cast<int>(rng() % 3);
            const int kind = static_cast<int>(rng() % 3);
            const int base = static_cast<int>(rng() % 2000) - 1000;
            for (int i = 0; i < length; ++i) {
                const int step = i / group;
                const int key = kind == 0 ? base + step : kind == 1 ? base - step : base + static_cast<int>(rng() % 50);
                expected.push_back({static_cast<int>(expected.size()), key});
            }
        }
        std::vector<Entry> sorted = expected;
        const int n = static_cast<int>(expected.size());
        reference_sort(expected.data(), 0, n - 1);
        sort_by_depth(sorted.data(), 0, n - 1, scratch);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(sorted[static_cast<std::size_t>(i)].id, expected[static_cast<std::size_t>(i)].id)
                << "trial " << trial << ", position " << i;
    }
}

// Lists of a few distinct keys in every mix, as meshes give them (neighbouring
// triangles share their farthest corner and so their key), of any length, with
// and without scratch room: every small range of equal keys and every mixed one
// is met many times on the way.
template <class T>
void check_many_ties(std::uint32_t seed) {
    std::mt19937 rng(seed);
    DepthSortScratch scratch;
    ASSERT_TRUE(scratch.reserve(3000));
    DepthSortScratch none;
    for (int trial = 0; trial < 3000; ++trial) {
        const int n = 1 + static_cast<int>(rng() % (trial < 2000 ? 300 : 3000));
        const int distinct = 1 + static_cast<int>(rng() % (trial % 4 == 0 ? 3 : 40));
        const int spread = 1 + static_cast<int>(rng() % 5);
        std::vector<T> expected;
        for (int i = 0; i < n; ++i) {
            T e{};
            e.id = i;
            e.depth = static_cast<int>(rng() % static_cast<unsigned>(distinct)) * spread;
            if (trial % 5 == 1) e.depth = (i / (1 + distinct % 7)) % distinct;  // runs of equal keys
            expected.push_back(e);
        }
        std::vector<T> sorted = expected;
        reference_sort(expected.data(), 0, n - 1);
        sort_by_depth(sorted.data(), 0, n - 1, trial % 3 == 0 ? none : scratch);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(sorted[static_cast<std::size_t>(i)].id, expected[static_cast<std::size_t>(i)].id)
                << "trial " << trial << ", " << n << " entries, position " << i;
    }
}

TEST(DepthSortTest, ListsOfManyTiesLeaveTheOrderOfThePlainQuicksort) {
    on_every_stop_path([] {
        check_many_ties<Entry>(4242);
        check_many_ties<KeyFirst>(2424);
    });
}

// A table cut into parts that are sorted alone, each with its share of the
// scratch, in any order: the order of the plain quicksort over the whole table.
TEST(DepthSortTest, PartsSortedApartLeaveTheOrderOfTheWhole) {
    std::mt19937 rng(77);
    DepthSortScratch scratch;
    ASSERT_TRUE(scratch.reserve(12000));
    for (const char* shape : {"random", "few keys", "far to near", "near to far in pairs", "ordered with noise",
                              "organ pipe", "runs both ways", "sawtooth"}) {
        for (int n : {100, 2047, 2048, 12000}) {
            const std::vector<std::int32_t> k = keys(shape, n, rng);
            std::vector<Entry> table;
            for (int i = 0; i < n; ++i) table.push_back({i, k[static_cast<std::size_t>(i)]});
            std::vector<Entry> expected = table;
            reference_sort(expected.data(), 0, n - 1);
            for (int wanted : {1, 2, 5, 16, MAX_SORT_PARTS}) {
                std::vector<Entry> sorted = table;
                SortPart parts[MAX_SORT_PARTS];
                const int count = split_for_sorting(sorted.data(), 0, n - 1, wanted, parts);
                ASSERT_GE(count, 1);
                ASSERT_LE(count, wanted);
                if (n < MIN_SPLIT_ENTRIES) {
                    EXPECT_EQ(count, 1);
                }
                for (int p = count - 1; p >= 0; --p) {  // the last part first: the order of the parts does not matter
                    DepthSortScratch share = scratch.share();
                    EXPECT_TRUE(share.shared());
                    sort_part_alone(sorted.data(), parts[p], share);
                }
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(sorted[static_cast<std::size_t>(i)].id, expected[static_cast<std::size_t>(i)].id)
                        << shape << ", " << n << " entries in " << count << " parts, position " << i;
            }
        }
    }
}

TEST(DepthSortTest, SortsAnInnerRangeAndLeavesTheRestAlone) {
    DepthSortScratch scratch;
    ASSERT_TRUE(scratch.reserve(100));
    std::vector<Entry> t, expected;
    for (int i = 0; i < 100; ++i) t.push_back({i, i});  // near to far: the slow order for the plain scheme
    expected = t;
    sort_by_depth(t.data(), 10, 89, scratch);
    reference_sort(expected.data(), 10, 89);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(t[static_cast<std::size_t>(i)].id, expected[static_cast<std::size_t>(i)].id) << i;
}

TEST(DepthSortTest, WithoutRoomForTheRangeItStillSortsTheSame) {
    DepthSortScratch none;
    std::vector<Entry> t, expected;
    for (int i = 0; i < 300; ++i) t.push_back({i, i / 2});
    expected = t;
    sort_by_depth(t.data(), 0, 299, none);
    reference_sort(expected.data(), 0, 299);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(t[static_cast<std::size_t>(i)].id, expected[static_cast<std::size_t>(i)].id) << i;
}

}  // namespace
}  // namespace kelvara
