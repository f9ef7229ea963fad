// Number texts: fixed-point fields rounded half away from zero on the exact
// binary value, exponent notation for magnitudes from 1e36, and the short
// six-decimal form of the conversion results and tick labels.
#include "app/numtext.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace tavelo {

namespace {

// Values of at least this magnitude are written in exponent notation.
constexpr double ExponentFrom = 1e36;
// More fraction digits than any double's exact decimal expansion needs (1074).
constexpr int ExactFractionDigits = 1100;
// Up to this many decimals a value below 1e36 (2^120) scaled by 2^(decimals+1)
// stays far below the largest double.
constexpr int TieTestDecimals = 400;

std::string PrintF(const char* format, int precision, double v) {
    const int length = std::snprintf(nullptr, 0, format, precision, v);
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), format, precision, v);
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string PadLeft(std::string text, int width) {
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

// |v| (finite, below 1e36) with `decimals` fraction digits, rounded half away
// from zero: the exact decimal expansion is cut after the kept digits and
// rounded up when the first dropped digit is 5 or more.
//
// A double with k binary fraction digits has exactly k decimal fraction digits,
// the last one a 5. So the kept digits are followed by exactly half a unit (a
// tie) only when k = decimals + 1; every other value has one nearest text,
// which printf's rounding to nearest gives directly, without the long
// expansion. A tie, and a value with no more than decimals + 1 fraction
// digits, is printed exactly with decimals + 1 digits and rounded here (with
// more than TieTestDecimals decimals the whole expansion is printed, so that
// the scaling below cannot overflow).
std::string FixedMagnitude(double magnitude, int decimals) {
    const bool wide = decimals > TieTestDecimals;
    if (!wide) {
        const double scaled = std::ldexp(magnitude, decimals + 1);
        if (scaled != std::trunc(scaled)) return PrintF("%.*f", decimals, magnitude);
    }
    std::string exact = PrintF("%.*f", wide ? ExactFractionDigits : decimals + 1, magnitude);
    const std::size_t point = exact.find('.');
    const std::size_t keep = point + 1 + static_cast<std::size_t>(decimals);
    const bool roundUp = exact[keep] >= '5';
    exact.resize(decimals > 0 ? keep : point);
    if (roundUp) {
        std::size_t i = exact.size();
        bool carry = true;
        while (carry && i > 0) {
            --i;
            if (exact[i] == '.') continue;
            if (exact[i] == '9') {
                exact[i] = '0';
            } else {
                ++exact[i];
                carry = false;
            }
        }
        if (carry) exact.insert(0, 1, '1');
    }
    return exact;
}

// Mantissa with `decimals` fraction digits, "E", the exponent's sign and at
// least three exponent digits: 1.500000E+036.
std::string ExponentText(double v, int decimals) {
    std::string text = PrintF("%.*E", decimals, v);
    const std::size_t e = text.find('E');
    std::string digits = text.substr(e + 2);
    while (digits.size() < 3)
        digits.insert(0, 1, '0');
    return text.substr(0, e + 2) + digits;
}

} // namespace

std::string FormatFixed(double v, int width, int decimals) {
    if (decimals < 0) decimals = 0;
    std::string text;
    if (std::isnan(v)) {
        text = "Nan";
    } else if (std::isinf(v)) {
        text = v > 0.0 ? "+Inf" : "-Inf";
    } else if (std::fabs(v) >= ExponentFrom) {
        text = ExponentText(v, decimals);
    } else {
        text = FixedMagnitude(std::fabs(v), decimals);
        // A negative value keeps its sign even when it rounds to zero; the
        // zero -0.0 itself is not negative.
        if (v < 0.0) text.insert(0, 1, '-');
    }
    return PadLeft(std::move(text), width);
}

std::string FormatSignificant(double v) {
    if (!std::isfinite(v)) return "-";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

std::string FormatShort(double v) {
    std::string text = FormatFixed(v, 1, 6);
    if (text.find('.') == std::string::npos) return text; // "Nan", "+Inf", "-Inf"
    // In exponent notation the zeros are stripped from the mantissa only.
    const std::size_t e = text.find('E');
    std::string exponent;
    if (e != std::string::npos) {
        exponent = text.substr(e);
        text.resize(e);
    }
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text == "-0") text = "0";
    return text + exponent;
}

int FirstBlankPos(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) <= 32) return static_cast<int>(i) + 1;
    return -1;
}

} // namespace tavelo
