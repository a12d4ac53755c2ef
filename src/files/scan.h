// Text scanning shared by every file reader: the pattern scanner that reads the
// values of a statement or a file line, the comment cut of line-oriented files,
// and the C-style number parsers those formats are defined by.
//
// The pattern scanner works like the C library's formatted scanning of a string:
//   - a white-space character in the pattern matches any amount of white space
//     in the text, including none;
//   - any other character of the pattern must match the next text character
//     exactly (so "," must follow the value before it immediately);
//   - a conversion first skips white space in the text (except %n), then reads
//     its value; the first mismatch or the end of the text stops the scan.
// The result is the number of values stored. Unlike the C library, running out
// of text before the first conversion gives 0, never a negative number.
//
// Conversions (an optional width after the "%" limits the characters read;
// "%*..." reads without storing; "l" and "h" length letters are accepted and
// ignored, because the out-argument's type decides how the value is stored):
//   %d, %ld  signed decimal, saturated to the 32-bit range
//   %u       decimal with optional sign, taken modulo 2^32 (saturated on overflow)
//   %x       hexadecimal with optional sign and optional "0x"/"0X", as %u
//   %f       decimal floating point with optional fraction and exponent
//            ("1.", ".5", "-2e3"; no "inf", "nan" or hexadecimal forms)
//   %s       a word: a run of characters that are not white space
//   %n       stores the number of text characters consumed so far (not counted)
//   %%       a literal "%"
// Integer values are stored into the out-argument as its own width keeps them:
// a 16-bit out (int16_t, uint16_t) receives the low 16 bits, as a 16-bit int
// did; a float or double out receives a %f value. A %s out is a std::string
// with a length limit (a width): reading stops at the limit, and the rest of
// the word stays for the next directive, as "%99s" does.
//
// Example: int32_t x, y, z;
//          int n = scan_pattern(text, "pos = %ld,%ld,%ld", {x, y, z});  // n = 0..3
//
// Nothing here knows a file format or touches another module's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvara {

// One out-argument of scan_pattern: a reference to the variable that receives
// a value. Built implicitly from an lvalue of one of the supported types.
class ScanOut {
public:
    enum class Kind { INT16, UINT16, INT32, UINT32, FLOAT, DOUBLE, STRING };

    ScanOut(std::int16_t& v) : kind_(Kind::INT16), target_(&v) {}
    ScanOut(std::uint16_t& v) : kind_(Kind::UINT16), target_(&v) {}
    ScanOut(std::int32_t& v) : kind_(Kind::INT32), target_(&v) {}
    ScanOut(std::uint32_t& v) : kind_(Kind::UINT32), target_(&v) {}
    ScanOut(float& v) : kind_(Kind::FLOAT), target_(&v) {}
    ScanOut(double& v) : kind_(Kind::DOUBLE), target_(&v) {}
    // A word of at most max_length characters.
    ScanOut(std::string& s, std::size_t max_length = std::string::npos)
        : kind_(Kind::STRING), target_(&s), max_length_(max_length) {}

    Kind kind() const { return kind_; }
    void* target() const { return target_; }
    std::size_t max_length() const { return max_length_; }

private:
    Kind kind_;
    void* target_;
    std::size_t max_length_ = std::string::npos;
};

// Scans `text` with `pattern`, storing the converted values into `outs` in
// order; returns the number of values stored (%n and %* are not counted).
// A conversion whose out-argument is missing or of the wrong kind (a %f into
// an integer, a number into a string) ends the scan there.
int scan_pattern(std::string_view text, std::string_view pattern,
                 std::initializer_list<ScanOut> outs = {});

// Cuts a text line in place at its first newline, its first "#" and its first
// "*": the rest of the line is a comment.
void strip_line(std::string& line);

// strtoul with base 0 and a 32-bit unsigned long: leading white space, an
// optional sign (a "-" negates modulo 2^32), then hexadecimal after "0x" or
// "0X", octal after a leading "0", otherwise decimal. Overflow gives
// 0xFFFFFFFF. Without digits the result is 0 and *end is 0; otherwise *end is
// the index just past the number (end may be null).
std::uint32_t parse_c_unsigned(std::string_view text, std::size_t* end = nullptr);

// strtol with base 10 and a 32-bit long: leading white space, an optional
// sign, decimal digits; saturated to the 32-bit range. Without digits the
// result is 0 and *end is 0.
std::int32_t parse_c_long(std::string_view text, std::size_t* end = nullptr);

// A floating-point value truncated toward zero to 32 bits, saturated at the
// ends of the range; NaN gives 0. For positions and angles read as %f.
std::int32_t truncate_to_int32(double value);

// True when c is white space as the C library's isspace sees it in the "C"
// locale (blank, tab, newline, vertical tab, form feed, carriage return).
constexpr bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace kelvara
