// Number texts: fixed-point fields with their rounding, width and exponent
// notation, the short form of the conversion results, and the first blank.
#include "app/numtext.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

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
