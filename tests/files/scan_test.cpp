/*
 * Checks scan_pattern, a scanf-like matcher that walks text and pattern together, stores each
 * converted value in the next entry of a brace list, and returns how many it stored. A mismatch
 * ends the scan and keeps what was stored before it. The remaining tests cover the helpers for
 * cutting comments off a line, parsing C-style integers and narrowing doubles; out-of-range
 * numbers there are clamped, not wrapped.
 */
#include "files/scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvara {
namespace {

TEST(ScanPattern, BlankMatchesAnyWhiteSpaceIncludingNone) {
    struct Case { const char* text; int count; };
    const Case cases[] = {
        {"pos = 1,2,3", 3},
        {"pos=1,2,3", 3},
        {"pos \t\n =\n 1, 2,\t3", 3},   // white space after a comma is skipped by the number
        {"pos = 1 ,2,3", 1},             // the comma must follow its value immediately
        {"position = 1,2,3", 0},         // "pos" matches, then "=" meets "i"
        {"POS = 1,2,3", 0},              // literal parts compare case as written
        {"pos = 1,2", 2},
        {"pos = ", 0},
        {"", 0},                         // end of text before the first conversion: 0, not EOF
    };
    for (const Case& c : cases) {
        // The value -7 occurs in no text, so finding it afterwards proves that nothing was stored.
        std::int32_t x = -7, y = -7, z = -7;
        EXPECT_EQ(scan_pattern(c.text, "pos = %ld,%ld,%ld", {x, y, z}), c.count) << c.text;
        if (c.count == 3) {
            EXPECT_EQ(x, 1);
            EXPECT_EQ(y, 2);
            EXPECT_EQ(z, 3);
        }
        if (c.count < 3) {
            EXPECT_EQ(z, -7) << "a value the text does not supply is not stored";
        }
    }
}

TEST(ScanPattern, StopsAtFirstMismatchKeepingEarlierValues) {
    float sx = 9, sy = 9, sz = 9;
    std::int32_t shx = 5, shy = 5, shz = 5;
    std::string file;
    // The third %f needs a comma straight after the 3, but the text has a blank. The scan ends
    // with the word and two floats stored, and the shift values further on are never reached.
    int n = scan_pattern("plgfile = arm.plg scale 2,3 shift 1,1,1",
                         "plgfile = %s scale %f,%f,%f shift %ld,%ld,%ld", {file, sx, sy, sz, shx, shy, shz});
    EXPECT_EQ(n, 3);
    EXPECT_EQ(file, "arm.plg");
    EXPECT_FLOAT_EQ(sx, 2);
    EXPECT_FLOAT_EQ(sy, 3);
    EXPECT_FLOAT_EQ(sz, 9);
    EXPECT_EQ(shx, 5);
}

TEST(ScanPattern, DecimalConversions) {
    struct Case { const char* text; int count; std::int32_t value; };
    // Values outside 32 bits still count as converted and are clamped to the nearest limit. A sign
    // without digits is no conversion.
    const Case cases[] = {
        {"  42", 1, 42},   {"-17x", 1, -17},  {"+8", 1, 8},
        {"x1", 0, 0},      {"-", 0, 0},       {"2147483647", 1, 2147483647},
        {"99999999999", 1, std::numeric_limits<std::int32_t>::max()},
        {"-99999999999", 1, std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases) {
        std::int32_t v = 0;
        ASSERT_EQ(scan_pattern(c.text, "%ld", {v}), c.count) << c.text;
        if (c.count) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Here the value is cut, not clamped: 70000 - 65536 = 4464, and -1 becomes 0xFFFF.
TEST(ScanPattern, SixteenBitOutsKeepTheLowBits) {
    std::int16_t d = 0;
    std::uint16_t u = 0;
    EXPECT_EQ(scan_pattern("70000 -1", "%d %u", {d, u}), 2);
    EXPECT_EQ(d, static_cast<std::int16_t>(70000 - 65536));
    EXPECT_EQ(u, 0xFFFF);
}

TEST(ScanPattern, HexConversion) {
    struct Case { const char* text; std::uint32_t value; std::size_t consumed; };
    // A bare "0x" converts to 0 and consumes both characters, unlike parse_c_unsigned, which stops
    // behind the 0 of "0xg". The %n stores the position but adds nothing to the count, so the
    // result stays 1.
    const Case cases[] = {
        {"1f", 0x1F, 2}, {"0x1F", 0x1F, 4}, {"0XaB", 0xAB, 4}, {"0x", 0, 2}, {"-1", 0xFFFFFFFFu, 2},
    };
    for (const Case& c : cases) {
        std::uint32_t v = 0;
        std::int32_t n = 0;
        ASSERT_EQ(scan_pattern(c.text, "%x%n", {v, n}), 1) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(n, static_cast<std::int32_t>(c.consumed)) << c.text;
    }
    std::uint32_t v = 0;
    EXPECT_EQ(scan_pattern("g1", "%x", {v}), 0);
}

TEST(ScanPattern, FloatConversion) {
    struct Case { const char* text; int count; double value; std::int32_t consumed; };
    // "1e" gives 1 and still consumes the e, although no exponent follows. At least one digit is
    // required, which rules out ".", "inf" and "nan".
    const Case cases[] = {
        {"1.9", 1, 1.9, 3},     {"-1.9", 1, -1.9, 4},   {"1.", 1, 1.0, 2},
        {".5", 1, 0.5, 2},      {"+.5", 1, 0.5, 3},     {"-2e3", 1, -2000.0, 4},
        {"1.5E-1,", 1, 0.15, 6}, {"1e", 1, 1.0, 2},     {"7", 1, 7.0, 1},
        {".", 0, 0, 0},         {"-", 0, 0, 0},         {"inf", 0, 0, 0},
        {"nan", 0, 0, 0},
    };
    for (const Case& c : cases) {
        double v = -99;
        std::int32_t n = -1;
        ASSERT_EQ(scan_pattern(c.text, "%f%n", {v, n}), c.count) << c.text;
        if (c.count) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
            EXPECT_EQ(n, c.consumed) << c.text;
        }
    }
    double big = 0, tiny = 1;
    // Overflow to infinity and underflow to zero both count as successful conversions.
    EXPECT_EQ(scan_pattern("1e999 1e-999", "%f %f", {big, tiny}), 2);
    EXPECT_TRUE(std::isinf(big));
    EXPECT_EQ(tiny, 0.0);
    float f = 0;
    EXPECT_EQ(scan_pattern("0.25", "%f", {f}), 1);
    EXPECT_FLOAT_EQ(f, 0.25f);
}

TEST(ScanPattern, WordsAreBoundedAndLeaveTheRest) {
    std::string a, b;
    // The limit of 4 characters comes from the out, not the pattern. The rest of the word stays in
    // the text, so the next %s yields "ef" and not "gh".
    EXPECT_EQ(scan_pattern("  abcdef  gh", "%s %s", {ScanOut(a, 4), b}), 2);
    EXPECT_EQ(a, "abcd");
    EXPECT_EQ(b, "ef");
    EXPECT_EQ(scan_pattern("abcdef", "%3s%s", {a, b}), 2);
    EXPECT_EQ(a, "abc");
    EXPECT_EQ(b, "def");
    EXPECT_EQ(scan_pattern("   ", "%s", {a}), 0);
}

TEST(ScanPattern, WidthSuppressionAndPercent) {
    std::int32_t a = 0, b = 0;
    // The width takes 12, the starred conversions consume 345 and "skip" without using an out or
    // adding to the count, and 9 goes to the second out.
    EXPECT_EQ(scan_pattern("12345 skip 9", "%2ld%*ld %*s %ld", {a, b}), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 9);
    EXPECT_EQ(scan_pattern("50% 3", "%ld%% %ld", {a, b}), 2);
    EXPECT_EQ(b, 3);
}

// An out of the wrong type ends the scan just as a missing one does, and the count covers only the
// values stored before it.
TEST(ScanPattern, WrongOrMissingOutEndsTheScan) {
    std::int32_t i = 0;
    std::string s;
    EXPECT_EQ(scan_pattern("1.5 2", "%f %ld", {i}), 0);   // %f into an integer
    EXPECT_EQ(scan_pattern("1 2", "%ld %ld", {i}), 1);     // second out missing
    EXPECT_EQ(scan_pattern("7", "%ld", {s}), 0);           // a number into a string
}

TEST(StripLine, CutsAtNewlineHashAndStar) {
    struct Case { const char* in; const char* out; };
    // The earliest of the three characters decides, so "a*b#c\nd" leaves "a". Blanks in front of
    // the cut remain.
    const Case cases[] = {
        {"cube 8 6\n", "cube 8 6"}, {"0 0 0 # corner", "0 0 0 "}, {"0x11 * comment # more", "0x11 "},
        {"# all comment", ""},       {"   ", "   "},            {"a*b#c\nd", "a"},
    };
    for (const Case& c : cases) {
        std::string line = c.in;
        strip_line(line);
        EXPECT_EQ(line, c.out) << c.in;
    }
}

TEST(ParseCUnsigned, BaseFromPrefix) {
    struct Case { const char* text; std::uint32_t value; std::size_t end; };
    // In "08" the leading 0 selects octal, where 8 is no digit, so parsing ends after one
    // character with 0. An end of 0 tells a caller that no number was found.
    const Case cases[] = {
        {"17", 17, 2},           {"0x20", 32, 4},     {"0X8003 4", 0x8003, 6}, {"017", 15, 3},
        {"08", 0, 1},            {"0", 0, 1},         {"-1", 0xFFFFFFFFu, 2},  {"  42z", 42, 4},
        {"", 0, 0},              {"abc", 0, 0},       {"0xg", 0, 1},           {"99999999999", 0xFFFFFFFFu, 11},
    };
    for (const Case& c : cases) {
        // Starts at 99 so that the cases expecting 0 prove the position is written even when
        // nothing is parsed.
        std::size_t end = 99;
        EXPECT_EQ(parse_c_unsigned(c.text, &end), c.value) << c.text;
        EXPECT_EQ(end, c.end) << c.text;
    }
}

// The end position is optional, and trailing text such as "_lod" is left for the caller to judge
// by it.
TEST(ParseCLong, LeadingDigits) {
    std::size_t end = 0;
    EXPECT_EQ(parse_c_long("2000_lod", &end), 2000);
    EXPECT_EQ(end, 4u);
    EXPECT_EQ(parse_c_long("-12"), -12);
    EXPECT_EQ(parse_c_long("x", &end), 0);
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(parse_c_long("9999999999"), std::numeric_limits<std::int32_t>::max());
}

// Converting a double that does not fit to an integer is undefined in C++, so large values must be
// clamped and NaN given a fixed result, 0, before any cast.
TEST(TruncateToInt32, TowardZeroAndSaturated) {
    EXPECT_EQ(truncate_to_int32(1.9), 1);
    EXPECT_EQ(truncate_to_int32(-1.9), -1);
    EXPECT_EQ(truncate_to_int32(1e30), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(truncate_to_int32(-1e30), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(truncate_to_int32(std::nan("")), 0);
}

}  // namespace
}  // namespace kelvara
