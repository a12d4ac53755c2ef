// Number formats, tables, arithmetic rounding and table trigonometry.
#include "math/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvara {
namespace {

// Pins the fixed-point functions to exact integers and checks their trigonometry against the
// standard library. Listed cases fix table entries, rounding direction and behaviour at the ends
// of the 32-bit range; sweeps then compare many angles with std::sin, std::cos and std::atan2,
// using to_radians() and to_unit() to convert. The tables are the state the tests share, and the
// one test that calls the init functions expects them to come out equal, so the tests need no
// order.
constexpr std::int32_t INT32_MIN_VALUE = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t INT32_MAX_VALUE = std::numeric_limits<std::int32_t>::max();
constexpr double PI = 3.14159265358979323846;

// Angles are degrees times 65536, so deg(45) is 2949120.
constexpr Angle deg(int d) { return d * ANGLE_DEGREE; }
double to_radians(Angle a) { return a / 65536.0 * PI / 180.0; }
// The divisor is 2^29, the value of FRACT29_ONE, so 0x10000000 becomes 0.5.
double to_unit(Fract29 v) { return v / 536870912.0; }

TEST(FixedFormats, ConstantsHaveTheirStatedValues) {
    EXPECT_EQ(FRACT29_ONE, 1 << 29);
    EXPECT_EQ(ANGLE_DEGREE, 65536);
    EXPECT_EQ(ANGLE_45, 45 * ANGLE_DEGREE);
    EXPECT_EQ(ANGLE_90, 90 * ANGLE_DEGREE);
    EXPECT_EQ(ANGLE_180, 180 * ANGLE_DEGREE);
    EXPECT_EQ(ANGLE_FULL_TURN, 23592960);
}

// The tables are filled before main(): nothing here calls an init operation first.
TEST(FixedTables, SineTableEntries) {
    // 256 steps cover a quarter turn, so entry 128 is the sine of 45 degrees and entry 256 that of
    // 90.
    EXPECT_EQ(sine_table[0], 0);
    EXPECT_EQ(sine_table[1], 3294175);
    EXPECT_EQ(sine_table[2], 6588226);
    EXPECT_EQ(sine_table[3], 9882029);
    EXPECT_EQ(sine_table[254], 536830477);
    EXPECT_EQ(sine_table[255], 536860801);
    EXPECT_EQ(sine_table[256], FRACT29_ONE);
    EXPECT_EQ(sine_table[257], FRACT29_ONE);
    // The bound leaves out the last pair, entries 256 and 257, which are equal and would fail a
    // strict comparison.
    for (int i = 0; i + 1 < SINE_TABLE_SIZE - 1; ++i) {
        EXPECT_LT(sine_table[i], sine_table[i + 1]) << "sine table must rise strictly at " << i;
    }
}

TEST(FixedTables, ArctangentTableEntries) {
    // Entry i is the angle whose tangent is i / 256, so entry 256 is 45 degrees.
    EXPECT_EQ(atan_table[0], 0);
    EXPECT_EQ(atan_table[1], 14667);
    EXPECT_EQ(atan_table[2], 29334);
    EXPECT_EQ(atan_table[255], 2941774);
    EXPECT_EQ(atan_table[256], ANGLE_45);
    EXPECT_EQ(atan_table[257], ANGLE_45);
    // The arctangent is steepest at zero, which makes the first step, 14667, the largest.
    for (int i = 0; i + 1 < ATAN_TABLE_SIZE; ++i) {
        EXPECT_LE(atan_table[i + 1] - atan_table[i], 14667) << "no step may exceed 14667, at " << i;
    }
}

TEST(FixedTables, SquareRootAndSlopeTableEntries) {
    // Entry i is 1024 times the square root of i, truncated: the root of 1023 is 31.984, giving
    // 32751.
    EXPECT_EQ(sqrt_table[0], 0);
    EXPECT_EQ(sqrt_table[1], 1024);
    EXPECT_EQ(sqrt_table[4], 2048);
    EXPECT_EQ(sqrt_table[232], 15597);
    EXPECT_EQ(sqrt_table[1023], 32751);

    // c = 1/sqrt(1 + s^2) kept in single precision, s = i/16.
    struct SlopeCase {
        int index;
        Fract29 sine;
        Fract29 cosine;
    };
    // The sine is the cosine times the slope: for index 1, 535825408 / 16 = 33489088.
    const SlopeCase cases[] = {
        {0, 0, FRACT29_ONE},
        {1, 33489088, 535825408},
        {16, 379625056, 379625056},  // slope 1: 45 degrees, both halves equal
        {799, 536763306, 10748702},
    };
    for (const SlopeCase& c : cases) {
        EXPECT_EQ(slope_sine_table[c.index], c.sine) << "index " << c.index;
        EXPECT_EQ(slope_cosine_table[c.index], c.cosine) << "index " << c.index;
    }
}

TEST(FixedTables, InitialisationIsIdempotent) {
    const auto sine = sine_table;
    const auto slope = slope_sine_table;
    const auto root = sqrt_table;
    // The tables are already filled here, so this is a second fill followed by a reset; neither
    // may change an entry of the three tables compared below.
    init_sqrt_table();
    init_trig_tables();
    init_slope_tables();
    reset_fixed();
    EXPECT_EQ(sine, sine_table);
    EXPECT_EQ(slope, slope_sine_table);
    EXPECT_EQ(root, sqrt_table);
}

TEST(FixedArithmetic, FractMulRoundsHalfUpOnce) {
    for (const std::int32_t v : {0, 1, -1, 12345, -12345, FRACT29_ONE, -FRACT29_ONE, INT32_MAX_VALUE,
                                 INT32_MIN_VALUE}) {
        EXPECT_EQ(fract_mul(FRACT29_ONE, v), v) << v;
    }
    // 0x10000000 is one half, so these products are halves of small integers. Half up means
    // towards plus infinity: -3 x 2^28 + 2^28 = -2^29, which shifted by 29 is -1.
    EXPECT_EQ(fract_mul(1, 0x10000000), 1);   // +0.5 rounds up
    EXPECT_EQ(fract_mul(-1, 0x10000000), 0);  // -0.5 rounds up to 0
    EXPECT_EQ(fract_mul(-3, 0x10000000), -1); // -1.5 rounds up to -1
    EXPECT_EQ(fract_mul(3, 0x10000000), 2);   // 1.5 rounds up to 2
    EXPECT_EQ(fract_mul(FRACT29_ONE / 2, FRACT29_ONE / 2), FRACT29_ONE / 4);
    // Fract29 x Coord: a coordinate scaled by a fraction.
    EXPECT_EQ(fract_mul(FRACT29_ONE / 4, 1000000), 250000);
    // The product needs all 64 bits before the shift.
    EXPECT_EQ(fract_mul(0x3FFFFFFF, 0x3FFFFFFF), 0x7FFFFFFC);  // (2^60 - 2^31 + 1) >> 29
}

// In the overflow case each product is 2^62 and the sum 3 x 2^62; shifted by 29 that is 3 x 2^33,
// whose low 32 bits are zero.
TEST(FixedArithmetic, FractDot3SumsExactlyBeforeTheOneRounding) {
    // Two halves: rounded separately they would give 2, summed first they give 1.
    EXPECT_EQ(fract_dot3(1, 1, 0, 0x10000000, 0x10000000, 0), 1);
    // The sum is a single half and rounds to 1; rounded one by one the terms would be 1, 0 and 1,
    // giving 2.
    EXPECT_EQ(fract_dot3(1, -1, 1, 0x10000000, 0x10000000, 0x10000000), 1);
    EXPECT_EQ(fract_dot3(FRACT29_ONE, 0, 0, 7, 8, 9), 7);
    EXPECT_EQ(fract_dot3(0, 0, FRACT29_ONE, 7, 8, 9), 9);
    // A sum beyond 64 signed bits keeps the stated low 32 bits and is not undefined.
    EXPECT_EQ(fract_dot3(INT32_MIN_VALUE, INT32_MIN_VALUE, INT32_MIN_VALUE, INT32_MIN_VALUE,
                         INT32_MIN_VALUE, INT32_MIN_VALUE),
              0);
}

TEST(FixedArithmetic, ManhattanDistance) {
    EXPECT_EQ(manhattan_distance(0, 0, 0, 0, 0, 0), 0);
    // |1 + 4| + |2 - 6| + |3 - 3| = 5 + 4 + 0.
    EXPECT_EQ(manhattan_distance(1, 2, 3, -4, 6, 3), 9);
    EXPECT_EQ(manhattan_distance(-100, -200, -300, 100, 200, 300), 1200);
}

// With arguments a, b, c, d, x, z the expected height is (a*x + c*z + d) / b.
TEST(FixedArithmetic, PlaneHeight) {
    EXPECT_EQ(plane_y_at(0, 1, 0, 0, 12345, -999), 0);       // the default flat floor
    EXPECT_EQ(plane_y_at(1, 2, 1, 1, 3, 4), 4);              // (3 + 4 + 1) / 2
    EXPECT_EQ(plane_y_at(1, 2, 0, 0, -3, 0), -1);            // truncates toward zero
    EXPECT_EQ(plane_y_at(0, 1, 0, -7, 0, 0), -7);            // d sign-extended
    EXPECT_EQ(plane_y_at(100000, 100000, 0, 0, 100000, 0), 100000);  // 10^10 needs 64 bits
    EXPECT_EQ(plane_y_at(1, -1, 0, 0, 5, 0), -5);
    EXPECT_EQ(plane_y_at(1, 0, 0, 0, 5, 0), 5);  // a zero b counts as 1
}

TEST(FixedArithmetic, RangeScaleAndItsApplication) {
    EXPECT_EQ(range_scale(1000, -1000, 1000), 65536);  // raw span 2000 onto 2 x 1000
    // Twice the third argument, in 16.16 form, over the raw span: 2000 x 65536 / 320 = 409600.
    EXPECT_EQ(range_scale(320, 0, 1000), 409600);
    EXPECT_EQ(range_scale(3, 0, 1), 43690);  // 131072 / 3 truncated
    EXPECT_EQ(range_scale(5, 5, 1000), 0);   // empty range

    EXPECT_EQ(apply_range_scale(65536, 5, 0), 5);
    EXPECT_EQ(apply_range_scale(5 * 65536, 3, 0), 15);
    // The offset is added after scaling: 10 x 1 + 127.
    EXPECT_EQ(apply_range_scale(65536, 10, 127), 137);
    EXPECT_EQ(apply_range_scale(32768, 1, 0), 1);   // +0.5 rounds up
    EXPECT_EQ(apply_range_scale(32768, -1, 0), 0);  // -0.5 rounds up
    EXPECT_EQ(apply_range_scale(-30 * 65536, 2, 0), -60);
}

TEST(FixedArithmetic, FloatHypot) {
    EXPECT_EQ(float_hypot(3, 4), 5);
    EXPECT_EQ(float_hypot(0, 0), 0);
    EXPECT_EQ(float_hypot(-5, 12), 13);
    EXPECT_EQ(float_hypot(1, 1), 1);  // 1.414 truncated
    EXPECT_EQ(float_hypot(INT32_MIN_VALUE, INT32_MIN_VALUE), INT32_MAX_VALUE);  // limited, not undefined
    EXPECT_EQ(trunc_to_int32(-2.7), -2);
    EXPECT_EQ(trunc_to_int32(2.7), 2);
    // A plain cast of this value or of NaN to a 32-bit integer is undefined in C++, so both need a
    // fixed result.
    EXPECT_EQ(trunc_to_int32(-1e12), INT32_MIN_VALUE);
    EXPECT_EQ(trunc_to_int32(std::nan("")), INT32_MIN_VALUE);
}

TEST(FixedTrig, SineAtTheListedAngles) {
    struct Case {
        Angle angle;
        Fract29 sine;
    };
    // 30 degrees lies 85.33 table steps along, between two entries, where the straight line runs
    // below the curve.
    const Case cases[] = {
        {0, 0},
        {deg(30), 268434111},  // table pi and interpolation: slightly below 2^28
        {deg(90), FRACT29_ONE},
        {deg(180), 0},
        {deg(270), -FRACT29_ONE},
        {deg(-90), -FRACT29_ONE},
        {deg(360), 0},
        {deg(720), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(isine(c.angle), c.sine) << "angle " << c.angle / 65536.0;
    EXPECT_EQ(icosine(0), FRACT29_ONE);
    EXPECT_EQ(icosine(deg(90)), 0);
    EXPECT_EQ(icosine(deg(180)), -FRACT29_ONE);
}

TEST(FixedTrig, SineAndCosineFollowTheTrueFunctionsInEveryQuadrant) {
    // Linear interpolation over 256 steps per quarter is good to about 5e-6.
    for (Angle a = -deg(400); a <= deg(400); a += 0x12345) {
        // The stride is about 1.14 degrees and no multiple of the table step, 23040, so samples
        // land at many fractions between entries, on both sides of zero and past a full turn.
        EXPECT_NEAR(to_unit(isine(a)), std::sin(to_radians(a)), 1e-5) << a / 65536.0;
        EXPECT_NEAR(to_unit(icosine(a)), std::cos(to_radians(a)), 1e-5) << a / 65536.0;
        EXPECT_LE(std::abs(isine(a)), FRACT29_ONE);
    }
    // Extreme angles wrap without undefined behaviour.
    EXPECT_NEAR(to_unit(isine(INT32_MAX_VALUE)), std::sin(to_radians(INT32_MAX_VALUE)), 1e-4);
    EXPECT_NEAR(to_unit(icosine(INT32_MAX_VALUE)), std::cos(to_radians(INT32_MAX_VALUE)), 1e-4);
    // This is -32768 degrees, or -8 degrees after 91 full turns. It has no positive counterpart in
    // 32 bits, so negating it there would overflow.
    EXPECT_NEAR(to_unit(isine(INT32_MIN_VALUE)), std::sin(to_radians(INT32_MIN_VALUE)), 1e-4);
}

TEST(FixedTrig, SineRisesMonotonicallyOverTheFirstQuadrant) {
    Fract29 previous = isine(0);
    // A stride of 997 takes about 23 samples per table step, enough to cover the joins between
    // interpolated pieces.
    for (Angle a = 1; a <= deg(90); a += 997) {
        const Fract29 s = isine(a);
        EXPECT_GE(s, previous) << a;
        previous = s;
    }
}

TEST(FixedTrig, ArcsineAtTheListedArguments) {
    EXPECT_EQ(iarcsine(0), 0);
    // Ten units above 30 x 65536, in keeping with isine(), which is slightly low at 30 degrees.
    EXPECT_EQ(iarcsine(0x10000000), 1966090);  // 30.00015 degrees
    EXPECT_EQ(iarcsine(-0x10000000), -1966090);
    EXPECT_EQ(iarcsine(FRACT29_ONE), ANGLE_90);
    // Arguments beyond one are limited to a quarter turn instead of being rejected.
    EXPECT_EQ(iarcsine(FRACT29_ONE + 12345), ANGLE_90);
    EXPECT_EQ(iarcsine(INT32_MAX_VALUE), ANGLE_90);
    EXPECT_EQ(iarcsine(-FRACT29_ONE), -ANGLE_90);
    EXPECT_EQ(iarcsine(INT32_MIN_VALUE), -ANGLE_90);
    EXPECT_EQ(iarcsine(sine_table[128]), deg(45));  // a table entry exactly: no fraction
    EXPECT_EQ(iarccosine(0), ANGLE_90);
    EXPECT_EQ(iarccosine(FRACT29_ONE), 0);
    EXPECT_EQ(iarccosine(-FRACT29_ONE), ANGLE_180);
    EXPECT_EQ(iarccosine(0x10000000), ANGLE_90 - 1966090);
}

TEST(FixedTrig, ArcsineInvertsTheTableSine) {
    for (Angle a = -deg(89); a <= deg(89); a += 0x3333) {
        // The sweep stops at 89 degrees because the sine flattens: over the last table step it
        // rises only 10111 while the angle moves 23040, so several angles share one sine and
        // cannot be told apart.
        EXPECT_NEAR(iarcsine(isine(a)), a, 2) << a / 65536.0;
    }
}

TEST(FixedTrig, ArctangentAtTheListedArguments) {
    struct Case {
        std::int32_t y, x;
        Angle angle;
    };
    // Swapping y and x mirrors the angle about 45 degrees: 4157272 is 90 degrees less 1740968. The
    // origin has no direction and is fixed at 90 degrees.
    const Case cases[] = {
        {0, 1, 0},
        {1, 0, deg(90)},
        {0, 0, deg(90)},
        {0, -1, deg(180)},
        {-1, 0, -deg(90)},
        {1, 1, deg(45)},
        {-1, -1, -deg(135)},
        {1, -1, deg(135)},
        {-1, 1, -deg(45)},
        {1000, 2000, 1740968},  // 26.565 degrees
        {2000, 1000, 4157272},  // 63.435 degrees
        {-1000, 2000, -1740968},
        {1000, -2000, deg(180) - 1740968},
        {-2000, -1000, 4157272 - deg(180)},
    };
    for (const Case& c : cases) EXPECT_EQ(iarctan2(c.y, c.x), c.angle) << c.y << ", " << c.x;
    // Magnitudes up to the ends of the 32-bit range are safe.
    EXPECT_EQ(iarctan2(INT32_MIN_VALUE, 0), -deg(90));
    // The magnitude here is 2^31, one more than a signed 32-bit integer holds. The half turn comes
    // out as +180, not -180.
    EXPECT_EQ(iarctan2(0, INT32_MIN_VALUE), deg(180));
    EXPECT_EQ(iarctan2(INT32_MAX_VALUE, INT32_MAX_VALUE), deg(45));
}

TEST(FixedTrig, ArctangentFollowsTheTrueFunctionAllAround) {
    for (int step = 0; step < 720; ++step) {
        // The 0.123 degree offset keeps the samples off the axes and diagonals, which the listed
        // cases cover.
        const double theta = (step * 0.5 + 0.123) * PI / 180.0;
        const auto y = static_cast<std::int32_t>(std::lround(std::sin(theta) * 1e8));
        const auto x = static_cast<std::int32_t>(std::lround(std::cos(theta) * 1e8));
        const Angle a = iarctan2(y, x);
        EXPECT_GT(a, -deg(180));
        EXPECT_LE(a, deg(180));
        // 6e-6 radians is about 22 angle units. Both results lie within the same half-open turn,
        // so they can be subtracted without wrapping.
        EXPECT_NEAR(to_radians(a), std::atan2(static_cast<double>(y), x), 6e-6) << y << ", " << x;
    }
}

}  // namespace
}  // namespace kelvara
