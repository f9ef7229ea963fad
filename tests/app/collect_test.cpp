// Number reading, background, column transforms and collection of the data
// table, with the messages compared byte for byte.
#include "app/collect.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/recording_services.h"
#include "numeric/fpfault.h"

namespace tavelo {
namespace {

TEST(TryReadNumber, AcceptsCompleteDecimalNumbersOnly) {
    struct Case {
        const char* name;
        std::string text;
        const char* separator;
        std::optional<double> expected; // nullopt: must fail
    };
    const Case cases[] = {
        {"fraction", "0.5", ".", 0.5},
        {"negativeInteger", "-2", ".", -2.0},
        {"exponent", "1.5E-3", ".", 1.5e-3},
        {"lowerExponentWithPlus", "2e+2", ".", 200.0},
        {"plusSign", "+4", ".", 4.0},
        {"leadingPoint", ".5", ".", 0.5},
        {"trailingPoint", "5.", ".", 5.0},
        {"blanksTrimmed", "  12  ", ".", 12.0},
        {"controlsTrimmed", "\t3\r\n", ".", 3.0},
        {"commaSeparator", "1,5", ",", 1.5},
        {"underflowReadsZero", "1E-400", ".", 0.0},
        {"largestDouble", "1.7976931348623157E308", ".", 1.7976931348623157e308},
        {"overflow", "1E400", ".", std::nullopt},
        {"negativeOverflow", "-1E400", ".", std::nullopt},
        {"hugeExponent", "1E99999999999999999999", ".", std::nullopt},
        {"empty", "", ".", std::nullopt},
        {"blanksOnly", "   ", ".", std::nullopt},
        {"trailingGarbage", "1.5x", ".", std::nullopt},
        {"innerBlank", "1 2", ".", std::nullopt},
        {"commaUnderPoint", "1,5", ".", std::nullopt},
        {"pointUnderComma", "1.5", ",", std::nullopt},
        {"word", "abc", ".", std::nullopt},
        {"pointOnly", ".", ".", std::nullopt},
        {"signOnly", "-", ".", std::nullopt},
        {"exponentWithoutDigits", "1e", ".", std::nullopt},
        {"exponentOnly", "e5", ".", std::nullopt},
        {"doubleSign", "--1", ".", std::nullopt},
        {"infinity", "inf", ".", std::nullopt},
        {"notANumber", "nan", ".", std::nullopt},
        {"hex", "0x10", ".", std::nullopt},
        {"prompt", "请输入本底", ".", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double value = -99.0;
        const bool ok = TryReadNumber(c.text, value, c.separator);
        EXPECT_EQ(ok, c.expected.has_value());
        if (c.expected && ok) {
            EXPECT_EQ(value, *c.expected);
        }
        EXPECT_FALSE(FpFaultPending());
    }
}

TEST(BackgroundValue, ReadsCheckedNumberElseZero) {
    struct Case {
        const char* name;
        bool checked;
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"unchecked", false, "0.1", 0.0},     {"checked", true, "0.1", 0.1},
        {"trimmed", true, " 0.2\t", 0.2},     {"prompt", true, "请输入本底", 0.0},
        {"overflowText", true, "1E400", 0.0}, {"negative", true, "-0.3", -0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackgroundValue(c.checked, c.text), c.expected);
    }
    EXPECT_EQ(BackgroundValue(true, "0,25", ","), 0.25);
}

struct TransformCase {
    const char* name;
    int kind;
    double input;
    std::optional<double> expected; // nullopt: must fail
};

void CheckTransforms(bool (*transform)(double&, int), const std::vector<TransformCase>& cases) {
    for (const TransformCase& c : cases) {
        SCOPED_TRACE(c.name);
        volatile double input = c.input;
        double v = input;
        const bool ok = transform(v, c.kind);
        EXPECT_EQ(ok, c.expected.has_value());
        if (c.expected && ok) {
            EXPECT_NEAR(v, *c.expected, 1e-14 * std::fmax(1.0, std::fabs(*c.expected)));
        }
        EXPECT_FALSE(FpFaultPending());
    }
}

TEST(TransformValue, ForwardTransformsAndTheirFailures) {
    CheckTransforms(TransformValue, {
                                        {"none", 0, -3.5, -3.5},
                                        {"log2Of8", 1, 8.0, 3.0},
                                        {"log2OfZero", 1, 0.0, std::nullopt},
                                        {"log10Of100", 2, 100.0, 2.0},
                                        {"log10OfZero", 2, 0.0, std::nullopt},
                                        {"log10OfNegative", 2, -1.0, std::nullopt},
                                        {"square", 3, -3.0, 9.0},
                                        {"squareOverflows", 3, 1e200, std::nullopt},
                                        {"squareUnderflowsToZero", 3, 1e-200, 0.0},
                                        {"sqrt", 4, 2.25, 1.5},
                                        {"sqrtOfNegative", 4, -0.05, std::nullopt},
                                        {"expOf800Overflows", 5, 800.0, std::nullopt},
                                        {"expOfMinus800IsZero", 5, -800.0, 0.0},
                                        {"expOfZero", 5, 0.0, 1.0},
                                        {"unknownKindUnchanged", 6, -7.0, -7.0},
                                        {"negativeKindUnchanged", -1, 0.0, 0.0},
                                    });
}

TEST(UntransformValue, InverseTransformsAndTheirFailures) {
    CheckTransforms(UntransformValue, {
                                          {"none", 0, -3.5, -3.5},
                                          {"pow2", 1, 3.0, 8.0},
                                          {"pow10", 2, 2.0, 100.0},
                                          {"pow10Overflows", 2, 400.0, std::nullopt},
                                          {"pow10UnderflowsToZero", 2, -400.0, 0.0},
                                          {"sqrtOfSquare", 3, 9.0, 3.0},
                                          {"sqrtOfNegative", 3, -1.0, std::nullopt},
                                          {"squareOfSqrt", 4, 1.5, 2.25},
                                          {"squareOverflows", 4, 1e200, std::nullopt},
                                          {"lnOfExp", 5, 1.0, 0.0},
                                          {"lnOfZero", 5, 0.0, std::nullopt},
                                          {"lnOfNegative", 5, -2.0, std::nullopt},
                                          {"unknownKindUnchanged", 9, 4.0, 4.0},
                                      });
}

TEST(TransformValue, InverseUndoesForwardTransform) {
    for (int kind = 0; kind <= 5; ++kind) {
        for (double v : {0.001, 0.5, 1.0, 3.7, 250.0}) {
            double t = v;
            ASSERT_TRUE(TransformValue(t, kind)) << kind << " " << v;
            ASSERT_TRUE(UntransformValue(t, kind)) << kind << " " << v;
            EXPECT_NEAR(t, v, 1e-12 * v) << kind;
        }
    }
}

TEST(TransformValue, KeepsTheCallersFlags) {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_OVERFLOW);
    double v = 0.0;
    EXPECT_FALSE(TransformValue(v, TransformLog10));
    EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO));
    v = 4.0;
    EXPECT_TRUE(TransformValue(v, TransformSqrt));
    EXPECT_TRUE(std::fetestexcept(FE_OVERFLOW));
    ClearFpFaults();
}

// Collection: one grid, options and the expected outcome per named row.
struct CollectCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rows; // X, Y from row 1
    std::vector<int> excluded;
    CollectOptions options;
    std::optional<std::string> message; // nullopt: success
    int pointCount;
    std::vector<double> x, y; // expected XData/YData[1..pointCount] on success
};

CollectOptions Options(int xKind, int yKind, std::optional<std::string> background = std::nullopt,
                       const char* separator = ".") {
    CollectOptions options;
    options.XTransform = xKind;
    options.YTransform = yKind;
    if (background) {
        options.SubtractBackground = true;
        options.BackgroundText = *background;
    }
    options.DecimalSeparator = separator;
    return options;
}

const char* const TooFew = "必须有两对以上数据才能进行回归计算.";

TEST(CollectData, ReadsIncludedRowsOrShowsOneMessage) {
    const std::vector<CollectCase> cases = {
        {"emptyGrid", {}, {}, Options(0, 0), TooFew, 0, {}, {}},
        {"row1Only", {{"1", "0.5"}}, {}, Options(0, 0), TooFew, 0, {}, {}},
        {"blankRow3Included",
         {{"1", "0.1"}, {"2", "0.2"}, {"", ""}, {"4", "0.4"}},
         {},
         Options(0, 0),
         "错误: 您输入的不是有效的数字格式 (X3)",
         3,
         {},
         {}},
        {"blankRow3Excluded",
         {{"1", "0.1"}, {"2", "0.2"}, {"", ""}, {"4", "0.4"}},
         {3},
         Options(0, 0),
         std::nullopt,
         3,
         {1, 2, 4},
         {0.1, 0.2, 0.4}},
        {"yOnlyInRow5",
         {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"", "5"}},
         {},
         Options(0, 0),
         "错误: 您输入的不是有效的数字格式 (X5)",
         5,
         {},
         {}},
        {"xOnlyInRow2",
         {{"1", "1"}, {"2", " "}},
         {},
         Options(0, 0),
         "错误: 您输入的不是有效的数字格式 (Y2)",
         2,
         {},
         {}},
        {"twoOfThreeExcluded",
         {{"1", "1"}, {"2", "2"}, {"3", "3"}},
         {1, 3},
         Options(0, 0),
         TooFew,
         1,
         {},
         {}},
        {"badXAndBadYInRow2ReportsX",
         {{"1", "1"}, {"a", "b"}},
         {},
         Options(0, 0),
         "错误: 您输入的不是有效的数字格式 (X2)",
         2,
         {},
         {}},
        {"xTransformFailsBeforeBadY",
         {{"1", "1"}, {"-1", "b"}},
         {},
         Options(4, 0),
         "错误: 不能进行函数转换 (X2)",
         2,
         {},
         {}},
        {"log10OfZeroInRow2",
         {{"1", "1"}, {"0", "2"}},
         {},
         Options(2, 0),
         "错误: 不能进行函数转换 (X2)",
         2,
         {},
         {}},
        {"log10Of100",
         {{"10", "1"}, {"100", "2"}},
         {},
         Options(2, 0),
         std::nullopt,
         2,
         {1, 2},
         {1, 2}},
        {"sqrtBelowBackground",
         {{"1", "0.5"}, {"2", "0.05"}},
         {},
         Options(0, 4, "0.1"),
         "错误: 不能进行函数转换 (Y2)",
         2,
         {},
         {}},
        {"backgroundBeforeTransform",
         {{"1", "0.5"}, {"2", "0.3"}},
         {},
         Options(0, 3, " 0.1 "),
         std::nullopt,
         2,
         {1, 2},
         {0.16, 0.04}},
        {"promptTextCountsAsZero",
         {{"1", "0.5"}, {"2", "0.3"}},
         {},
         Options(0, 0, "请输入本底"),
         std::nullopt,
         2,
         {1, 2},
         {0.5, 0.3}},
        {"overflowInRow4",
         {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"1E400", "4"}},
         {},
         Options(0, 0),
         "错误: 您输入的不是有效的数字格式 (X4)",
         4,
         {},
         {}},
        {"yNotNumberInRow12",
         {{"1", "1"},
          {"2", "2"},
          {"3", "3"},
          {"4", "4"},
          {"5", "5"},
          {"6", "6"},
          {"7", "7"},
          {"8", "8"},
          {"9", "9"},
          {"10", "10"},
          {"11", "11"},
          {"12", "1..2"}},
         {},
         Options(0, 0),
         "错误: 您输入的不是有效的数字格式 (Y12)",
         12,
         {},
         {}},
        {"exponentialOverflowInY",
         {{"1", "1"}, {"2", "800"}},
         {},
         Options(0, 5),
         "错误: 不能进行函数转换 (Y2)",
         2,
         {},
         {}},
        {"backgroundDifferenceOverflows",
         {{"1", "1"}, {"2", "1.7E308"}},
         {},
         Options(0, 0, "-1.7E308"),
         "错误: 不能进行函数转换 (Y2)",
         2,
         {},
         {}},
        {"commaSeparator",
         {{"0,5", "1,25"}, {"1,5", " 2 "}},
         {},
         Options(0, 0, std::nullopt, ","),
         std::nullopt,
         2,
         {0.5, 1.5},
         {1.25, 2}},
        {"trailingBlankRowsIgnored",
         {{"1", "1"}, {"2", "2"}, {" ", "\t"}},
         {},
         Options(0, 0),
         std::nullopt,
         2,
         {1, 2},
         {1, 2}},
        {"excludedGarbageRowSkipped",
         {{"1", "1"}, {"abc", "x"}, {"3", "3"}},
         {2},
         Options(0, 0),
         std::nullopt,
         2,
         {1, 3},
         {1, 3}},
    };
    for (const CollectCase& c : cases) {
        SCOPED_TRACE(c.name);
        DataTable table;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const int row = static_cast<int>(i) + 1;
            table.SetCell(1, row, c.rows[i].first);
            table.SetCell(2, row, c.rows[i].second);
        }
        for (int row : c.excluded)
            table.ToggleRowMarker(row);
        RecordingMessageService messages;
        TVector x{7.0}, y{7.0};
        int count = -1;
        const bool ok = CollectData(table, c.options, messages, x, y, count);
        EXPECT_FALSE(FpFaultPending());
        EXPECT_EQ(count, c.pointCount);
        if (c.message) {
            EXPECT_FALSE(ok);
            ASSERT_EQ(messages.Messages.size(), 1u);
            EXPECT_EQ(messages.Messages[0].Caption, "错误");
            EXPECT_EQ(messages.Messages[0].Text, *c.message);
            EXPECT_EQ(messages.Messages[0].Icon, MessageIcon::Error);
            EXPECT_EQ(messages.Messages[0].Buttons, MessageButtons::Ok);
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_TRUE(messages.Messages.empty());
        const int used = table.LastUsedRow();
        ASSERT_EQ(x.size(), static_cast<std::size_t>(used) + 1);
        ASSERT_EQ(y.size(), static_cast<std::size_t>(used) + 1);
        EXPECT_EQ(x[0], 0.0);
        EXPECT_EQ(y[0], 0.0);
        for (int k = 1; k <= c.pointCount; ++k) {
            EXPECT_NEAR(x[k], c.x[k - 1], 1e-12) << k;
            EXPECT_NEAR(y[k], c.y[k - 1], 1e-12) << k;
        }
        for (int k = c.pointCount + 1; k <= used; ++k) {
            EXPECT_EQ(x[k], 0.0) << k;
            EXPECT_EQ(y[k], 0.0) << k;
        }
    }
}

TEST(CollectData, FillsApplicationState) {
    DataTable table;
    for (int row = 1; row <= 127; ++row) {
        table.SetCell(1, row, std::to_string(row));
        table.SetCell(2, row, std::to_string(2 * row));
    }
    table.ToggleRowMarker(127);
    AppState state;
    RecordingMessageService messages;
    ASSERT_TRUE(CollectData(table, CollectOptions{}, messages, state));
    EXPECT_EQ(state.PointCount, 126);
    EXPECT_EQ(state.XData.size(), 128u);
    EXPECT_EQ(state.XData[126], 126.0);
    EXPECT_EQ(state.YData[126], 252.0);
    EXPECT_EQ(state.XData[127], 0.0);
}

} // namespace
} // namespace tavelo
