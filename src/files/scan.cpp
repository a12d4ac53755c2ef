/*
 * Scans numbers and words out of text in the manner of the C library, with defined results when a
 * number overflows 32 bits. scan_pattern walks a pattern and a text side by side, gives each
 * conversion the stretch its width allows and stores the result through a typed ScanOut target.
 * The two parse functions share its sign, digit and range helpers, but read a single number from
 * the start of the text and report where it ended. No state is kept between calls.
 */
#include "files/scan.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kelvara {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Also the digit test for bases 8 and 10: read_digits stops at -1 or at a value not below its
// base.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::size_t skip_space(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_c_space(text[pos])) ++pos;
    return pos;
}

// Digits of `base` from `pos`; the magnitude saturates at 2^32 so that any
// overflow of the 32-bit range can be told apart. Returns the digit count.
std::size_t read_digits(std::string_view text, std::size_t& pos, int base, std::uint64_t& magnitude) {
    std::size_t count = 0;
    magnitude = 0;
    while (pos < text.size()) {
        int d = hex_value(text[pos]);
        if (d < 0 || d >= base) break;
        magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        // Clamped after every digit, so however long the number is, the step before stays below
        // 2^37 and cannot wrap in 64 bits.
        if (magnitude > 0x100000000ULL) magnitude = 0x100000000ULL;
        ++pos;
        ++count;
    }
    return count;
}

// An optional sign at `pos`; true when it was "-".
bool read_sign(std::string_view text, std::size_t& pos) {
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) return text[pos++] == '-';
    return false;
}

std::int32_t saturate_signed(bool negative, std::uint64_t magnitude) {
    if (negative) {
        // The minimum is handled apart because its magnitude, 2^31, does not fit an int32 that
        // could then be negated.
        if (magnitude >= 0x80000000ULL) return std::numeric_limits<std::int32_t>::min();
        return -static_cast<std::int32_t>(magnitude);
    }
    if (magnitude > 0x7FFFFFFFULL) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(magnitude);
}

std::uint32_t wrap_unsigned(bool negative, std::uint64_t magnitude) {
    // Too large a magnitude gives the maximum whatever the sign; otherwise a minus wraps, so "-1"
    // becomes 0xFFFFFFFF.
    if (magnitude > 0xFFFFFFFFULL) return 0xFFFFFFFFu;
    std::uint32_t value = static_cast<std::uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

// A scanned integer: signed decimal (%d), unsigned decimal (%u) or hexadecimal (%x).
// `field` is the text the conversion may read (already cut to its width).
bool scan_integer(std::string_view field, char conversion, std::size_t& used, std::int64_t& value) {
    std::size_t pos = 0;
    bool negative = read_sign(field, pos);
    std::uint64_t magnitude = 0;
    if (conversion == 'x') {
        bool prefix = pos + 1 < field.size() && field[pos] == '0' && (field[pos + 1] == 'x' || field[pos + 1] == 'X');
        if (prefix) pos += 2;
        // A bare "0x" is accepted as 0 with both characters used; without the prefix at least one
        // digit is required.
        if (read_digits(field, pos, 16, magnitude) == 0 && !prefix) return false;
        value = wrap_unsigned(negative, magnitude);
    } else {
        if (read_digits(field, pos, 10, magnitude) == 0) return false;
        value = conversion == 'u' ? std::int64_t{wrap_unsigned(negative, magnitude)}
                                  : std::int64_t{saturate_signed(negative, magnitude)};
    }
    used = pos;
    return true;
}

// A scanned %f: [sign] digits [. digits] [e [sign] digits], at least one digit
// before the exponent. An exponent letter without digits is consumed and
// contributes nothing, as the C library's scanner does.
bool scan_float(std::string_view field, std::size_t& used, double& value) {
    std::size_t pos = 0;
    bool negative = read_sign(field, pos);
    std::size_t mantissa_start = pos;
    std::size_t int_digits = 0, frac_digits = 0;
    while (pos < field.size() && is_digit(field[pos])) ++pos, ++int_digits;
    if (pos < field.size() && field[pos] == '.') {
        ++pos;
        while (pos < field.size() && is_digit(field[pos])) ++pos, ++frac_digits;
    }
    // Digits on either side of the point will do: "5." and ".5" pass, a lone "." does not.
    if (int_digits + frac_digits == 0) return false;
    // The sign is left out because from_chars refuses a leading "+"; it is applied to the result
    // at the end.
    std::string number(field.substr(mantissa_start, pos - mantissa_start));
    long exponent = 0;
    if (pos < field.size() && (field[pos] == 'e' || field[pos] == 'E')) {
        ++pos;
        bool exp_negative = read_sign(field, pos);
        std::size_t exp_start = pos;
        while (pos < field.size() && is_digit(field[pos])) {
            // Further digits are consumed but not added, so the exponent stays at or below 999999
            // and cannot overflow.
            if (exponent < 100000) exponent = exponent * 10 + (field[pos] - '0');
            ++pos;
        }
        if (pos > exp_start) {
            if (exp_negative) exponent = -exponent;
            number += 'e';
            number += std::to_string(exponent);
        }
    }
    double magnitude = 0.0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), magnitude,
                                        std::chars_format::general);
    (void)end;
    // from_chars leaves its output untouched in this case and does not say which end of the range
    // was passed, so the result is worked out here.
    if (error == std::errc::result_out_of_range) {
        // Decimal order of the leading non-zero digit decides between overflow and underflow.
        long order = exponent;
        std::size_t i = 0;
        while (i < number.size() && (number[i] == '0' || number[i] == '.')) ++i;
        std::size_t point = number.find('.');
        if (point == std::string::npos) point = int_digits;
        // For "1e400" the point counts as 1 and i is 0, so the order is 401 and the result
        // infinity. For "0.001e-400" the point is 1 and i is 4, so the order is -403 and the
        // result 0.
        order += static_cast<long>(point) - static_cast<long>(i);
        magnitude = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc{}) {
        return false;
    }
    value = negative ? -magnitude : magnitude;
    used = pos;
    return true;
}

bool store_integer(const ScanOut& out, std::int64_t value) {
    // Signed and unsigned results share one bit pattern, of which 16-bit targets take the low
    // half: 70000 is stored as 4464. A target that is not an integer returns false, which ends the
    // scan.
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    switch (out.kind()) {
        case ScanOut::Kind::INT16: *static_cast<std::int16_t*>(out.target()) = static_cast<std::int16_t>(bits & 0xFFFFu); return true;
        case ScanOut::Kind::UINT16: *static_cast<std::uint16_t*>(out.target()) = static_cast<std::uint16_t>(bits & 0xFFFFu); return true;
        case ScanOut::Kind::INT32: *static_cast<std::int32_t*>(out.target()) = static_cast<std::int32_t>(bits); return true;
        case ScanOut::Kind::UINT32: *static_cast<std::uint32_t*>(out.target()) = bits; return true;
        default: return false;
    }
}

bool store_float(const ScanOut& out, double value) {
    switch (out.kind()) {
        case ScanOut::Kind::FLOAT: *static_cast<float*>(out.target()) = static_cast<float>(value); return true;
        case ScanOut::Kind::DOUBLE: *static_cast<double*>(out.target()) = value; return true;
        default: return false;
    }
}

}  // namespace

// Returns how many targets were filled and stops at the first mismatch; targets filled before it
// keep their values. "12 abc" against "%d %d" stores 12 and returns 1.
int scan_pattern(std::string_view text, std::string_view pattern, std::initializer_list<ScanOut> outs) {
    const ScanOut* next_out = outs.begin();
    int stored = 0;
    std::size_t pos = 0;
    std::size_t p = 0;
    while (p < pattern.size()) {
        char pc = pattern[p];
        if (is_c_space(pc)) {
            while (p < pattern.size() && is_c_space(pattern[p])) ++p;
            // Blanks in the pattern match any amount of white space in the text, including none.
            pos = skip_space(text, pos);
            continue;
        }
        if (pc != '%') {
            // No white space is skipped before a literal character; the pattern needs a blank of
            // its own for that.
            if (pos >= text.size() || text[pos] != pc) return stored;
            ++pos;
            ++p;
            continue;
        }
        // A conversion: %[*][width][h|l]letter
        ++p;
        bool suppress = p < pattern.size() && pattern[p] == '*';
        if (suppress) ++p;
        std::size_t width = std::string::npos;
        if (p < pattern.size() && is_digit(pattern[p])) {
            width = 0;
            while (p < pattern.size() && is_digit(pattern[p])) width = width * 10 + static_cast<std::size_t>(pattern[p++] - '0');
            // A width of 0 means no limit, and npos makes the substr below run to the end of the
            // text.
            if (width == 0) width = std::string::npos;
        }
        while (p < pattern.size() && (pattern[p] == 'l' || pattern[p] == 'h')) ++p;
        if (p >= pattern.size()) return stored;
        char conversion = pattern[p++];

        if (conversion == '%') {
            pos = skip_space(text, pos);
            if (pos >= text.size() || text[pos] != '%') return stored;
            ++pos;
            continue;
        }
        const ScanOut* out = nullptr;
        if (!suppress) {
            // A suppressed conversion still consumes text but takes no target and is not counted.
            if (next_out == outs.end()) return stored;
            out = next_out++;
        }
        // Handled before the skip and the end-of-text test, so it gives the exact position
        // reached, even at the end of the text. It does not add to the count returned.
        if (conversion == 'n') {
            if (out && !store_integer(*out, static_cast<std::int64_t>(pos))) return stored;
            continue;
        }
        pos = skip_space(text, pos);
        if (pos >= text.size()) return stored;
        // With "%3d" the text "12345" yields 123, and the next conversion starts at the 4.
        std::string_view field = text.substr(pos, width);
        std::size_t used = 0;
        switch (conversion) {
            case 'd':
            case 'u':
            case 'x': {
                std::int64_t value = 0;
                if (!scan_integer(field, conversion, used, value)) return stored;
                if (out && !store_integer(*out, value)) return stored;
                break;
            }
            case 'f': {
                double value = 0.0;
                if (!scan_float(field, used, value)) return stored;
                if (out && !store_float(*out, value)) return stored;
                break;
            }
            case 's': {
                std::size_t limit = field.size();
                if (out) {
                    if (out->kind() != ScanOut::Kind::STRING) return stored;
                    // The smaller of width and target length applies; the rest of a longer word is
                    // left for the next conversion.
                    if (out->max_length() < limit) limit = out->max_length();
                }
                while (used < limit && !is_c_space(field[used])) ++used;
                if (used == 0) return stored;
                if (out) static_cast<std::string*>(out->target())->assign(field.substr(0, used));
                break;
            }
            default:
                return stored;  // a conversion this scanner does not know
        }
        // Reached only after a successful conversion, so `used` is the length actually consumed.
        pos += used;
        if (out) ++stored;
    }
    return stored;
}

void strip_line(std::string& line) {
    // The earliest of the three marks decides; blanks before it stay, so "12 # x" becomes "12 ".
    std::size_t cut = line.find_first_of("\n#*");
    if (cut != std::string::npos) line.resize(cut);
}

std::uint32_t parse_c_unsigned(std::string_view text, std::size_t* end) {
    std::size_t pos = skip_space(text, 0);
    bool negative = read_sign(text, pos);
    int base = 10;
    if (pos < text.size() && text[pos] == '0') {
        // The prefix counts only with a hexadecimal digit behind it: "0x10" is 16, while "0xg"
        // reads as 0 and ends at the "x".
        if (pos + 2 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
            hex_value(text[pos + 2]) >= 0) {
            base = 16;
            pos += 2;
        } else {
            // The leading zero is not skipped but read as the first octal digit, so "0" alone is a
            // number and "010" is 8.
            base = 8;
        }
    }
    std::uint64_t magnitude = 0;
    if (read_digits(text, pos, base, magnitude) == 0) {
        // Without digits the end goes back to 0, even past blanks or a sign, to show that nothing
        // was read.
        if (end) *end = 0;
        return 0;
    }
    if (end) *end = pos;
    return wrap_unsigned(negative, magnitude);
}

std::int32_t parse_c_long(std::string_view text, std::size_t* end) {
    std::size_t pos = skip_space(text, 0);
    bool negative = read_sign(text, pos);
    std::uint64_t magnitude = 0;
    // Decimal only, unlike parse_c_unsigned: "010" is 10, and "7b" gives 7 with the end at 1.
    if (read_digits(text, pos, 10, magnitude) == 0) {
        if (end) *end = 0;
        return 0;
    }
    if (end) *end = pos;
    return saturate_signed(negative, magnitude);
}

std::int32_t truncate_to_int32(double value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it and for
    // values out of range. Within the range the fraction is dropped: -2.9 becomes -2.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace kelvara
