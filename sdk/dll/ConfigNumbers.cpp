/*
 * Reads integers and reals from configuration text: leading white space is skipped, an optional
 * sign taken, and text after the number ignored. Text with no digits reads as 0. Integers saturate
 * at the int limits; reals go to std::from_chars, with out-of-range results mapped to infinity or
 * zero.
 */
#include "ConfigNumbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Space, tab, newline, vertical tab, form feed and carriage return.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips white space and takes the sign; true for a minus.
bool TakeSign(const char*& p)
{
    while (IsSpace(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    return negative;
}

}  // namespace

int ParseConfigInt(const char* text)
{
    const char* p = text;
    const bool negative = TakeSign(p);
    // Accumulated as a negative number, whose range holds INT_MIN.
    constexpr int kMin = std::numeric_limits<int>::min();
    int value = 0;
    for (; IsDigit(*p); ++p) {
        const int digit = *p - '0';
        // value * 10 - digit stays in range exactly when value >= (kMin + digit) / 10. Example: at
        // -214748364 digit 8 passes, giving INT_MIN; digit 9 gives -214748363, so it saturates.
        if (value < (kMin + digit) / 10) {
            value = kMin;
            for (; IsDigit(*p); ++p) {
            }
            break;
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    // A positive value past INT_MAX, such as "2147483648", saturates at INT_MAX.
    return value == kMin ? std::numeric_limits<int>::max() : -value;
}

double ParseConfigReal(const char* text)
{
    const char* p = text;
    const bool negative = TakeSign(p);
    const char* start = p;
    int intDigits = 0;
    // Example: "0.005" has intDigits 1 and first significant digit at 3.
    int firstNonZero = -1;  // position of the first significant digit, counted from the decimal point
    for (; IsDigit(*p); ++p, ++intDigits)
        if (firstNonZero < 0 && *p != '0') firstNonZero = intDigits;
    int fracDigits = 0;
    if (*p == '.') {
        for (++p; IsDigit(*p); ++p, ++fracDigits)
            if (firstNonZero < 0 && *p != '0') firstNonZero = intDigits + fracDigits;
    }
    // "." or a sign alone reads as 0.0, with the sign dropped.
    if (intDigits + fracDigits == 0) return 0.0;
    long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        const bool negativeExponent = *e == '-';
        if (*e == '-' || *e == '+') ++e;
        if (IsDigit(*e)) {
            for (; IsDigit(*e); ++e)
                if (exponent < 100000) exponent = exponent * 10 + (*e - '0');
            if (negativeExponent) exponent = -exponent;
            // An 'e' without digits is left out, so "1e" reads as 1.
            p = e;
        }
    }
    // Starts after the sign, which from_chars would not accept as '+'.
    const std::string number(start, p);
    double value = 0.0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
    if (parsed.ec == std::errc::result_out_of_range) {
        // The decimal magnitude tells an overflow from an underflow.
        const long magnitude = exponent + intDigits - 1 - firstNonZero;
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}
