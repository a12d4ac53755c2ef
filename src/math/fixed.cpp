// Fixed-point arithmetic, the lookup tables and table trigonometry.
// Tables are the module's only state: filled from floating point before main()
// (and again by the init_* operations), read-only for everyone else.
#include "math/fixed.h"

#include <cmath>
#include <limits>
#include <utility>

namespace kelvara {

namespace {

struct Tables {
    std::array<Fract29, SINE_TABLE_SIZE> sine;
    std::array<Angle, ATAN_TABLE_SIZE> atan;
    std::array<Fract29, SLOPE_TABLE_SIZE> slope_sine;
    std::array<Fract29, SLOPE_TABLE_SIZE> slope_cosine;
    std::array<std::uint16_t, SQRT_TABLE_SIZE> sqrt;
};

Tables tables;  // zero until filled; constant-initialised, so the views below are too

// Fills every table before ordinary static initialisers and main() run, so no caller
// ever sees an empty table.
struct TableFiller {
    TableFiller() { reset_fixed(); }
};
__attribute__((init_priority(101))) TableFiller table_filler;

constexpr double TWO_TO_29 = 536870912.0;

// Magnitude of a 32-bit value as unsigned, defined for the most negative value too.
std::uint32_t magnitude(std::int32_t v) {
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

}  // namespace

const std::array<Fract29, SINE_TABLE_SIZE>& sine_table = tables.sine;
const std::array<Angle, ATAN_TABLE_SIZE>& atan_table = tables.atan;
const std::array<Fract29, SLOPE_TABLE_SIZE>& slope_sine_table = tables.slope_sine;
const std::array<Fract29, SLOPE_TABLE_SIZE>& slope_cosine_table = tables.slope_cosine;
const std::array<std::uint16_t, SQRT_TABLE_SIZE>& sqrt_table = tables.sqrt;

// ---- Table initialisation -------------------------------------------------------------

void init_sqrt_table() {
    for (int i = 0; i < SQRT_TABLE_SIZE; ++i) {
        tables.sqrt[i] = static_cast<std::uint16_t>(std::sqrt(static_cast<double>(i)) * 1024.0);
    }
}

void init_trig_tables() {
    // Quarter wave in 256 steps; the two guard entries let interpolation from entries
    // 255 and 256 run without a special case.
    for (int i = 0; i < 256; ++i) {
        tables.sine[i] = static_cast<Fract29>(std::sin(i * TABLE_PI / 512.0) * TWO_TO_29);
        tables.atan[i] = static_cast<Angle>(std::atan(i / 256.0) * RADIANS_TO_ANGLE);
    }
    tables.sine[256] = tables.sine[257] = FRACT29_ONE;
    tables.atan[256] = tables.atan[257] = ANGLE_45;
}

void init_slope_tables() {
    // Unit normal (c, s c) of a plane of slope s = i/16; c is kept in single precision.
    for (int i = 0; i < SLOPE_TABLE_SIZE; ++i) {
        const double s = i / 16.0;
        const float c = static_cast<float>(1.0 / std::sqrt(1.0 + s * s));
        tables.slope_sine[i] = static_cast<Fract29>(s * c * TWO_TO_29);
        tables.slope_cosine[i] = static_cast<Fract29>(c * TWO_TO_29);
    }
}

void reset_fixed() {
    init_sqrt_table();
    init_trig_tables();
    init_slope_tables();
}

// ---- Arithmetic -----------------------------------------------------------------------

Coord manhattan_distance(Coord x1, Coord y1, Coord z1, Coord x2, Coord y2, Coord z2) {
    auto distance = [](Coord a, Coord b) {
        const std::int64_t d = std::int64_t{a} - b;
        return static_cast<std::uint64_t>(d < 0 ? -d : d);
    };
    return static_cast<Coord>(
        static_cast<std::uint32_t>(distance(x1, x2) + distance(y1, y2) + distance(z1, z2)));
}

std::int32_t plane_y_at(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                        Coord x, Coord z) {
    // a x + c z + d in 64 bits (summed unsigned so extreme inputs wrap instead of overflowing).
    const auto sum = static_cast<std::int64_t>(static_cast<std::uint64_t>(std::int64_t{a} * x) +
                                               static_cast<std::uint64_t>(std::int64_t{c} * z) +
                                               static_cast<std::uint64_t>(std::int64_t{d}));
    if (b == 0) b = 1;  // a stored plane never has b = 0; the setters replace it by 1
    if (b == -1) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(sum));
    return static_cast<std::int32_t>(sum / b);  // truncates toward zero
}

std::int32_t range_scale(std::int32_t max, std::int32_t min, std::int32_t span) {
    const std::int64_t range = std::int64_t{max} - min;
    if (range == 0) return 0;
    return static_cast<std::int32_t>(std::int64_t{span} * (std::int64_t{1} << 17) / range);
}

std::int32_t apply_range_scale(std::int32_t scale, std::int32_t value, std::int32_t offset) {
    const std::int64_t shifted = std::int64_t{value} + offset;
    // Product taken modulo 2^64: the bits kept after the 16.16 shift are exact.
    return round_shift(static_cast<std::uint64_t>(shifted) *
                           static_cast<std::uint64_t>(std::int64_t{scale}),
                       16);
}

std::int32_t trunc_to_int32(double v) {
    if (!(v > -2147483649.0)) return std::numeric_limits<std::int32_t>::min();  // also NaN
    if (v >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

std::int32_t float_hypot(std::int32_t a, std::int32_t b) {
    const double fa = static_cast<float>(a);
    const double fb = static_cast<float>(b);
    return trunc_to_int32(std::sqrt(fa * fa + fb * fb));
}

// ---- Trigonometry ---------------------------------------------------------------------

Fract29 isine(Angle a) {
    // Table units: 0x5B05B05B is 1024/360 x 2^29, so one turn is 2^26 units.
    // Bits 24..25 quadrant, 16..23 table index, 0..15 interpolation fraction.
    const std::int64_t product = std::int64_t{a} * 0x5B05B05B;
    const auto t = static_cast<std::uint32_t>((product >> 29) + ((product >> 28) & 1));
    std::uint32_t index = (t >> 16) & 0xFF;
    std::uint32_t fraction = t & 0xFFFF;
    if (t & (1u << 24)) {
        // Second and fourth quadrants run the table backwards; the ones' complement
        // fraction makes 90 degrees land on entry 255 + 65535/65536, rounded to entry 256.
        index = 255 - index;
        fraction = 65535 - fraction;
    }
    const Fract29 base = tables.sine[index];
    const auto step = static_cast<std::uint32_t>(tables.sine[index + 1] - base);  // never negative
    const std::uint64_t delta = std::uint64_t{step} * fraction;  // can exceed 32 bits near 0
    Fract29 result = base + static_cast<Fract29>((delta >> 16) + ((delta >> 15) & 1));
    if (t & (1u << 25)) result = -result;
    return result;
}

Fract29 icosine(Angle a) {
    // a + 90 degrees, wrapping in 32 bits like the angle itself.
    return isine(static_cast<Angle>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(ANGLE_90)));
}

Angle iarcsine(Fract29 v) {
    if (v == 0) return 0;
    const std::uint32_t value = magnitude(v);
    Angle result = ANGLE_90;
    if (value < static_cast<std::uint32_t>(FRACT29_ONE)) {
        // Largest i in 0..255 with sine_table[i] <= value, in eight halving steps.
        int i = 0;
        for (int step = 128; step >= 1; step >>= 1) {
            if (static_cast<std::uint32_t>(tables.sine[i + step]) <= value) i += step;
        }
        const std::uint32_t excess = value - static_cast<std::uint32_t>(tables.sine[i]);
        std::uint64_t fraction = 0;
        if (excess != 0) {
            const auto rise = static_cast<std::uint32_t>(tables.sine[i + 1] - tables.sine[i]);
            fraction = (std::uint64_t{excess} << 16) / rise;  // below 65536: the table rises strictly
        }
        // (i + fraction/65536) x 90/256 degrees, truncated.
        const std::uint64_t position = (static_cast<std::uint64_t>(i) << 16) + fraction;
        result = static_cast<Angle>((position * 0x5A000000u) >> 32);
    }
    return v < 0 ? -result : result;
}

Angle iarccosine(Fract29 v) {
    return ANGLE_90 - iarcsine(v);
}

Angle iarctan2(std::int32_t y, std::int32_t x) {
    std::uint32_t ay = magnitude(y);
    std::uint32_t ax = magnitude(x);
    Angle angle;
    if (ax == 0) {
        angle = ANGLE_90;  // also for (0, 0)
    } else if (ay == 0) {
        angle = 0;
    } else {
        const bool swapped = ay > ax;
        if (swapped) std::swap(ay, ax);
        if (ay == ax) {
            angle = ANGLE_45;
        } else {
            // Ratio below 1 in 8.16 table units: index in bits 16..23, fraction in 0..15.
            const std::uint64_t ratio = (std::uint64_t{ay} << 24) / ax;
            const auto index = static_cast<std::uint32_t>(ratio >> 16) & 0xFF;
            const auto fraction = static_cast<std::int64_t>(ratio & 0xFFFF);
            const std::int64_t rise = tables.atan[index + 1] - tables.atan[index];
            angle = tables.atan[index] + static_cast<Angle>((rise * fraction) >> 16);
        }
        if (swapped) angle = ANGLE_90 - angle;
    }
    const bool y_negative = y < 0;
    const bool x_negative = x < 0;
    if (x_negative && y_negative) return angle - ANGLE_180;
    if (x_negative) return ANGLE_180 - angle;
    if (y_negative) return -angle;
    return angle;
}

}  // namespace kelvara
