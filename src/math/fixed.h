// Fixed-point number formats, the product rounding rule, the lookup tables and
// the table-driven trigonometry every other module builds on.
//
// Formats: Coord (integer world units), Angle (degrees x 65536), Fract29 (value / 2^29).
// Every fixed-point product is formed in 64 bits and shifted once, rounding half up.
// The tables are filled from floating point before main() runs and are read-only
// afterwards; nothing else here touches floating point except float_hypot.
// This module depends on nothing but the standard library and must not touch any
// other module's state.
#pragma once

#include <array>
#include <cstdint>

namespace kelvara {

// ---- Number formats --------------------------------------------------------------

using Coord = std::int32_t;    // world coordinate or distance, integer units
using Angle = std::int32_t;    // degrees x 65536 (16.16)
using Fract29 = std::int32_t;  // fraction with 29 fraction bits: -4.0 .. just under +4.0

constexpr Fract29 FRACT29_ONE = 0x20000000;  // 1.0
constexpr int FRACT29_SHIFT = 29;

constexpr Angle ANGLE_DEGREE = 0x10000;
constexpr Angle ANGLE_45 = 0x2D0000;
constexpr Angle ANGLE_90 = 0x5A0000;
constexpr Angle ANGLE_180 = 0xB40000;
constexpr Angle ANGLE_FULL_TURN = 0x1680000;  // 360 degrees = 23,592,960

// pi is 3.14159 in every table and conversion, not the full-precision constant.
constexpr double TABLE_PI = 3.14159;
// Radians to Angle when building the arctangent table: 180 x 65536 / 3.14159.
constexpr double RADIANS_TO_ANGLE = 3754939.377830971;
// Radians to Angle in the aiming operation (the rounded literal).
constexpr double AIM_RADIANS_TO_ANGLE = 3754939.378;
// Sine table step in radians per entry: 3.14159 / 512.
constexpr double SINE_TABLE_STEP = 0.00613591796875;

// ---- Tables ------------------------------------------------------------------------

constexpr int SINE_TABLE_SIZE = 258;   // quarter wave, 256 steps + two guard entries
constexpr int ATAN_TABLE_SIZE = 258;   // atan(i / 256), 256 steps + two guard entries
constexpr int SLOPE_TABLE_SIZE = 800;  // slopes i / 16 for i = 0 .. 799
constexpr int SQRT_TABLE_SIZE = 1024;  // sqrt(i) x 1024

// Read-only views of the tables. They are filled before main() and stay valid for
// the whole run; the init_* operations below refill them (idempotent).
// 0 <= i < SINE_TABLE_SIZE: trunc(sin(i x 3.14159/512) x 2^29); 256, 257 = FRACT29_ONE.
extern const std::array<Fract29, SINE_TABLE_SIZE>& sine_table;
// 0 <= i < ATAN_TABLE_SIZE: trunc(atan(i/256) x RADIANS_TO_ANGLE); 256, 257 = 45 degrees.
extern const std::array<Angle, ATAN_TABLE_SIZE>& atan_table;
// 0 <= i < SLOPE_TABLE_SIZE, s = i/16, c = 1/sqrt(1+s^2) in single precision:
// slope_sine_table[i] = trunc(s x c x 2^29), slope_cosine_table[i] = trunc(c x 2^29).
extern const std::array<Fract29, SLOPE_TABLE_SIZE>& slope_sine_table;
extern const std::array<Fract29, SLOPE_TABLE_SIZE>& slope_cosine_table;
// 0 <= i < SQRT_TABLE_SIZE: trunc(sqrt(i) x 1024); largest entry 32751.
extern const std::array<std::uint16_t, SQRT_TABLE_SIZE>& sqrt_table;

void init_sqrt_table();
void init_trig_tables();   // sine_table and atan_table
void init_slope_tables();  // slope_sine_table and slope_cosine_table
// Refills all tables (they are never modified, so this only restores the start state).
void reset_fixed();

// ---- Arithmetic ----------------------------------------------------------------------

// Rounds a 64-bit fixed-point value (given as its two's-complement bits, so a sum
// that wrapped still yields the right low bits) right by `shift` with round-half-up,
// keeping the low 32 bits: the one rounding rule of every fixed-point product.
constexpr std::int32_t round_shift(std::uint64_t bits, int shift) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>((bits + (std::uint64_t{1} << (shift - 1))) >> shift));
}

// (a x b + 2^28) >> 29 from the 64-bit product, low 32 bits kept.
// Fract29 x Fract29 and Fract29 x Coord.
constexpr std::int32_t fract_mul(std::int32_t a, std::int32_t b) {
    return round_shift(static_cast<std::uint64_t>(std::int64_t{a} * b), FRACT29_SHIFT);
}

// a1 b1 + a2 b2 + a3 b3 summed exactly in 64 bits, then one rounding shift as fract_mul.
constexpr std::int32_t fract_dot3(std::int32_t a1, std::int32_t a2, std::int32_t a3,
                                  std::int32_t b1, std::int32_t b2, std::int32_t b3) {
    // Summed as unsigned so that even three extreme products wrap without overflow;
    // the bits that survive the shift are exact.
    return round_shift(static_cast<std::uint64_t>(std::int64_t{a1} * b1) +
                           static_cast<std::uint64_t>(std::int64_t{a2} * b2) +
                           static_cast<std::uint64_t>(std::int64_t{a3} * b3),
                       FRACT29_SHIFT);
}

// |x1 - x2| + |y1 - y2| + |z1 - z2|, low 32 bits.
Coord manhattan_distance(Coord x1, Coord y1, Coord z1, Coord x2, Coord y2, Coord z2);

// (a x + c z + d) / b, 64-bit sum, truncated toward zero. Precondition b != 0
// (a zero b is taken as 1, as the plane setters store it) and a quotient that fits 32 bits.
std::int32_t plane_y_at(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                        Coord x, Coord z);

// (span x 2^17) / (max - min), 64-bit dividend, truncated; 0 when max == min.
std::int32_t range_scale(std::int32_t max, std::int32_t min, std::int32_t span);

// ((value + offset) x scale) >> 16 with round-half-up, 64-bit product; scale is 16.16.
std::int32_t apply_range_scale(std::int32_t scale, std::int32_t value, std::int32_t offset);

// Floating point to 32 bits, truncating toward zero; values beyond the range (and NaN)
// are limited to it instead of being undefined. Occasional use only.
std::int32_t trunc_to_int32(double v);

// sqrt(a^2 + b^2) in floating point from single-precision a and b, truncated.
// Occasional use only (not on the per-frame path).
std::int32_t float_hypot(std::int32_t a, std::int32_t b);

// ---- Trigonometry ----------------------------------------------------------------------

Fract29 isine(Angle a);       // any angle, periodic
Fract29 icosine(Angle a);     // isine(a + 90 degrees)
Angle iarcsine(Fract29 v);    // -90 .. +90 degrees; |v| >= 1.0 gives +-90 degrees
Angle iarccosine(Fract29 v);  // 90 degrees - iarcsine(v): 0 .. 180 degrees
// Angle of the direction (x, y), in (-180, +180] degrees; y and x share one unit.
// iarctan2(0, 0) is 90 degrees.
Angle iarctan2(std::int32_t y, std::int32_t x);

}  // namespace kelvara
