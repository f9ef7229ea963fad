// Number texts: fixed-point fields with their rounding, width and exponent
// notation, the short form of the conversion results, and the first blank.
#include "app/numtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "numeric/fmath.h"

namespace tavelo {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(FormatFixed, RoundsPadsAndSwitchesNotation) {
    struct Case {
        const char* name;
        double v;
        int width;
        int decimals;
        const char* expected;
    };
    const Case cases[] = {
        {"sixDecimals", 1.5, 1, 6, "1.500000"},
        {"noPointForZeroDecimals", 42.0, 1, 0, "42"},
        {"halfAwayFromZero", 2.5, 1, 0, "3"},
        {"negativeHalfAwayFromZero", -2.5, 1, 0, "-3"},
        {"exactTieInFraction", 0.125, 1, 2, "0.13"},
        {"binaryValueBelowTie", 1.005, 1, 2, "1.00"}, // 1.00499999999999989...
        {"carryThroughNines", 9.9996, 1, 3, "10.000"},
        {"carryIntoNewDigit", 999.96, 1, 1, "1000.0"},
        {"rightAligned", 3.14159, 10, 3, "     3.142"},
        {"negativeRightAligned", -3.14159, 8, 2, "   -3.14"},
        {"neverCut", 123456.7, 3, 1, "123456.7"},
        {"zero", 0.0, 4, 0, "   0"},
        {"negativeZeroIsZero", -0.0, 1, 2, "0.00"},
        {"smallNegativeKeepsSign", -0.0000004, 1, 6, "-0.000000"},
        {"justBelowExponentRangeExact", 0x1p119, 1, 0, "664613997892457936451903530140172288"},
        {"exponentFrom1e36", 1e36, 1, 6, "1.000000E+036"},
        {"negativeExponent", -2.5e40, 12, 2, "  -2.50E+040"},
        {"exponentWithoutPoint", 1e300, 1, 0, "1E+300"},
        {"largestValue", MaxNum, 1, 6, "1.797693E+308"},
        {"notANumber", NaN, 6, 2, "   Nan"},
        {"plusInfinity", Inf, 1, 6, "+Inf"},
        {"minusInfinity", -Inf, 5, 6, " -Inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatFixed(c.v, c.width, c.decimals), c.expected);
    }
}

// The digits agree with the exact decimal expansion cut and rounded half away
// from zero, written out here, on random values, on values with few binary
// fraction digits (where the ties are) and on the neighbours of ties.
TEST(FormatFixed, AgreesWithTheRoundedExactExpansion) {
    auto reference = [](double v, int decimals) {
        std::vector<char> buffer(1500);
        std::snprintf(buffer.data(), buffer.size(), "%.1100f", std::fabs(v));
        std::string exact = buffer.data();
        const std::size_t keep = exact.find('.') + 1 + static_cast<std::size_t>(decimals);
        const bool up = exact[keep] >= '5';
        exact.resize(decimals > 0 ? keep : keep - 1);
        for (std::size_t i = exact.size(); up && i-- > 0;) {
            if (exact[i] == '.') continue;
            if (exact[i] != '9') {
                ++exact[i];
                break;
            }
            exact[i] = '0';
            if (i == 0) exact.insert(0, 1, '1');
        }
        return (v < 0.0 ? "-" : "") + exact;
    };
    std::uint64_t state = 31;
    auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 11;
    };
    for (int trial = 0; trial < 20000; ++trial) {
        const int decimals = static_cast<int>(next() % 8);
        const int shape = static_cast<int>(next() % 3);
        double v = static_cast<double>(next() % 2000000) / 1024.0; // few fraction bits
        if (shape == 1) v = std::ldexp(static_cast<double>(next()), -static_cast<int>(next() % 90));
        if (shape == 2) v = std::nextafter(v, next() % 2 ? 1e300 : -1e300); // beside a tie
        if (next() % 2) v = -v;
        ASSERT_EQ(FormatFixed(v, 1, decimals), reference(v, decimals))
            << std::hexfloat << v << " decimals " << decimals;
    }
    EXPECT_EQ(FormatFixed(0x1p-1074, 1, 1074), reference(0x1p-1074, 1074));
    EXPECT_EQ(FormatFixed(0.5, 1, 1000), reference(0.5, 1000));
}

TEST(FormatShort, SixDecimalsWithoutTrailingZeros) {
    struct Case {
        const char* name;
        double v;
        const char* expected;
    };
    const Case cases[] = {
        {"fraction", 1.5, "1.5"},
        {"integer", 2.0, "2"},
        {"tensKeepTheirZero", 100.0, "100"},
        {"roundsToZero", 0.0000004, "0"},
        {"negativeRoundsToZero", -0.0000004, "0"},
        {"negativeTenthOfMillionth", -0.0000001, "0"},
        {"negativeZero", -0.0, "0"},
        {"longFraction", 1234.5678901, "1234.56789"},
        {"negative", -12.5, "-12.5"},
        {"lastDecimalRoundsUp", 0.0000016, "0.000002"},
        {"exponentMantissaStripped", 1.5e40, "1.5E+040"},
        {"exponentOne", 1e36, "1E+036"},
        {"exponentNegative", -2e50, "-2E+050"},
        {"notANumber", NaN, "Nan"},
        {"infinity", -Inf, "-Inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatShort(c.v), c.expected);
    }
}

TEST(FirstBlankPos, FindsTheFirstCodeAtOrBelow32) {
    struct Case {
        const char* name;
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {"none", "abc", -1},
        {"empty", "", -1},
        {"blank", "0.5 0.8", 4},
        {"leadingTab", "\tx", 1},
        {"newline", "12\n", 3},
        {"nul", std::string("a\0b", 3), 2},
        {"chineseBytesAreNotBlanks", "本底 1", 7},
        {"delIsNotBlank", "a\x7f b", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FirstBlankPos(c.text), c.expected);
    }
}

} // namespace
} // namespace tavelo
