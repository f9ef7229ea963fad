// One conversion of the conversion views: texts of roots, failures as
// "------", background and transforms around the curve, logit-log's steps,
// the splitting of an input line, and hostile inputs that must end.
#include "app/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "app/numtext.h"
#include "app/points.h"
#include "app/workingrange.h"
#include "numeric/fmath.h"

namespace tavelo {
namespace {

// View numbers as ConvertInput takes them: 2 turns a response into concentrations and 3 turns a
// concentration into a response. The cases below show that views 0, 1 and 4 return an empty text,
// which is neither a value nor the failure marker.
constexpr int YToXView = 2;
constexpr int XToYView = 3;
// ConvertInput returns this text when a conversion has no result. That covers input that does not
// parse, no real root, a response the curve never reaches, and a value that is not finite.
const std::string Failed = "------";

FitResult MakeFit(int code, std::vector<double> params, double opt0 = 0.0, double opt1 = 0.0) {
    FitResult fit;
    fit.ModelCode = code;
    fit.ModelOptions = {opt0, opt1, 0.0, 0.0, 0.0};
    fit.Params = std::move(params);
    fit.LastParam = static_cast<int>(fit.Params.size()) - 1;
    fit.Status = FitStatus::Fitted;
    return fit;
}

// Default options with no background subtraction; the other cases are compared against this
// baseline.
CollectOptions Plain() {
    return CollectOptions{};
}
// Switches subtraction on with the given text. ConvertInput parses this text itself, and one it
// cannot read acts as zero (see backgroundUnreadableIsZero).
CollectOptions WithBackground(const std::string& text) {
    CollectOptions options;
    options.SubtractBackground = true;
    options.BackgroundText = text;
    return options;
}
// Sets only the column transforms. With TransformLog10 on X the curve is taken against lg x, so a
// typed X is put through lg, and a computed X is shown as 10 to the root.
CollectOptions WithTransforms(int x, int y) {
    CollectOptions options;
    options.XTransform = x;
    options.YTransform = y;
    return options;
}

// One table row for RunCases. The expected result is compared as a whole string, so the separators
// and the number format are checked along with the value.
struct Case {
    const char* name;
    FitResult fit;
    CollectOptions options;
    int view;
    std::string input;
    std::string expected;
};

// Every case runs even after a mismatch. The trace wraps the input in angle brackets so blanks
// around it stay visible.
void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " <" + c.input + ">");
        EXPECT_EQ(ConvertInput(c.fit, c.options, c.view, c.input), c.expected);
    }
}

TEST(ConvertInput, ResultTextsOfTheModels) {
    // y = 1 + 2x: view 2 turns 7 into (7 - 1) / 2 = 3, and view 3 turns 3 into 1 + 2 * 3 = 7.
    const FitResult line = MakeFit(0, {1.0, 2.0});
    // 2t^2 - 8t + 6 = y: at y = 0 the roots are 3 (+sqrt(D) first) and 1.
    const FitResult quadratic = MakeFit(2, {6.0, -8.0, 2.0}, 2.0);
    // (t - 1)(t - 2)(t - 3) + y0 with y0 = 5.
    const FitResult cubic = MakeFit(2, {-1.0, 11.0, -6.0, 1.0}, 3.0);
    // Hill curve with parameters 2, 5 and 1.5: at x = 5 it is at half of 2, so the response 1
    // gives 5.
    const FitResult hill = MakeFit(10, {2.0, 5.0, 1.5});
    // Several roots are joined by a comma and two blanks. At y = -2 the quadratic is 2(t - 2)^2,
    // so its double root 2 appears once. The cubic at 11 needs (t - 1)(t - 2)(t - 3) = 6, which
    // gives t = 4. With the lead 1e-9, -3 is the root of 2t + 6 and is listed twice. A result of
    // -1e-7 is formatted as 0.
    RunCases({
        {"lineYToX", line, Plain(), YToXView, "7", "3"},
        {"lineXToY", line, Plain(), XToYView, "3", "7"},
        {"typedTextKeptUntrimmed", line, Plain(), YToXView, " 7 ", "3"},
        {"notANumber", line, Plain(), YToXView, "abc", Failed},
        {"notANumberXToY", line, Plain(), XToYView, "abc", Failed},
        {"emptyText", line, Plain(), YToXView, "", Failed},
        {"flatLine", MakeFit(0, {1.0, 0.0}), Plain(), YToXView, "3", Failed},
        {"flatLineAtItsLevel", MakeFit(0, {1.0, 0.0}), Plain(), YToXView, "1", Failed},
        {"quadraticTwoRootsPlusFirst", quadratic, Plain(), YToXView, "0", "3,  1"},
        {"quadraticDoubleRoot", quadratic, Plain(), YToXView, "-2", "2"},
        {"quadraticNoRealRoot", quadratic, Plain(), YToXView, "-3", Failed},
        {"quadraticTinyLeadShownTwice", MakeFit(2, {6.0, 2.0, 1e-9}, 2.0), Plain(), YToXView, "0",
         "-3,  -3"},
        {"cubicThreeAscending", cubic, Plain(), YToXView, "5", "1,  2,  3"},
        {"cubicOneRoot", cubic, Plain(), YToXView, "11", "4"},
        {"hillInside", hill, Plain(), YToXView, "1", "5"},
        {"hillAtZero", hill, Plain(), YToXView, "0", "0"},
        {"hillAtPlateau", hill, Plain(), YToXView, "2", Failed},
        {"hillAbovePlateau", hill, Plain(), YToXView, "2.5", Failed},
        {"hillBelowZero", hill, Plain(), YToXView, "-0.1", Failed},
        {"negativeTenthOfMillionthIsZero", MakeFit(0, {-0.0000001, 1.0}), Plain(), XToYView, "0",
         "0"},
        {"dataEntryView", line, Plain(), 0, "7", ""},
        {"curveView", line, Plain(), 1, "7", ""},
        {"reportView", line, Plain(), 4, "7", ""},
    });
}

// A cubic fitted to replicated standards on a line (its cubic and quadratic
// terms are rounding noise): the response 0.5 converts to every root, the one
// among the standards included, and the samples' concentration of the same
// response is that root.
TEST(ConvertInput, CubicOfALineListsTheRootAmongTheStandardsAsTheSamplesFindIt) {
    // Replicates lie 0.001 either side of 0.1 + 0.3x, so the fitted cubic is a line up to
    // rounding. At the response 0.5 the line's root is (0.5 - 0.1) / 0.3 = 1.333333.
    const std::vector<double> x = {1, 1, 2, 2, 3, 3, 4, 4};
    const std::vector<double> y = {0.401, 0.399, 0.701, 0.699, 1.001, 0.999, 1.301, 1.299};
    Points p = PointsFromColumns(x, y);
    ModelChoice choice;
    choice.Item = ModelItemOfName("cubic");
    const FitResult fit = RunFitCommand(choice, FitSettings{}, p.X, p.Y, p.N);
    ASSERT_EQ(fit.Status, FitStatus::Fitted);

    // The three roots come back in one text, and the loop below splits it at each
    // comma-and-two-blanks.
    const std::string text = ConvertInput(fit, Plain(), YToXView, "0.5");
    std::vector<double> roots;
    // The condition at <= size lets the last piece be read. There find returns npos, min turns it
    // into size, and at = end + 3 then passes size, so the loop ends.
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find(",  ", at), text.size());
        roots.push_back(std::stod(text.substr(at, end - at)));
        at = end + 3;
    }
    ASSERT_EQ(roots.size(), 3u) << text;
    EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end())) << text;
    // The middle root of the three is the line's root; the other two lie far out, where the tiny
    // cubic term takes over.
    EXPECT_EQ(FormatShort(roots[1]), "1.333333") << text;

    // The working-range analysis receives a single sample entry with response 0.5 and must choose
    // that same middle root as its concentration.
    const RangeReport rep = AnalyseWorkingRange(fit, p.X, p.Y, p.N, {{0.5, 0.5}}, RangeSettings{});
    ASSERT_EQ(rep.Samples.size(), 1u);
    ASSERT_TRUE(rep.Samples[0].HasConcentration);
    EXPECT_EQ(FormatShort(rep.Samples[0].Concentration), "1.333333");
    // Leaves the floating-point flags clear for the tests that run after this one.
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(ConvertInput, BackgroundAndTransformsAroundTheCurve) {
    const FitResult line = MakeFit(0, {1.0, 2.0});
    // The comma separator applies to both the background text and the typed value. So "3,5" is
    // read as 3.5, and 1 + 2 * 3.5 + 0.5 gives 8.5, written with a point.
    CollectOptions comma = WithBackground("0,5");
    comma.DecimalSeparator = ",";
    // Worked steps for the transform cases. Under lg X, the response 5 gives the root 2 and is
    // shown as 100, while 2000 gives the root 999.5, and 10^999.5 overflows. With squared Y, the
    // response 3 becomes 9 and then (9 - 1) / 2 = 4. At x = -3 the curve gives -5, which cannot be
    // squared back.
    RunCases({
        // View 2 subtracts the background from the response before inverting.
        {"backgroundSubtracted", line, WithBackground("0.5"), YToXView, "7.5", "3"},
        // View 3 adds it to the computed response.
        {"backgroundAdded", line, WithBackground("0.5"), XToYView, "3", "7.5"},
        {"backgroundUnreadableIsZero", line, WithBackground("请输入本底"), XToYView, "3", "7"},
        {"backgroundOff", line, Plain(), XToYView, "3", "7"},
        {"commaSeparator", line, comma, XToYView, "3,5", "8.5"},
        // With the X column in log10 the computed X is 10 to the root.
        {"xLog10ShowsTenToTheRoot", line, WithTransforms(TransformLog10, TransformNone), YToXView,
         "5", "100"},
        {"xLog10Forward", line, WithTransforms(TransformLog10, TransformNone), XToYView, "100",
         "5"},
        {"xLog10OfZeroFails", line, WithTransforms(TransformLog10, TransformNone), XToYView, "0",
         Failed},
        {"ySquare", line, WithTransforms(TransformNone, TransformSquare), YToXView, "3", "4"},
        {"ySqrtOfNegativeFails", line, WithTransforms(TransformNone, TransformSqrt), YToXView, "-4",
         Failed},
        {"yUntransformFails", line, WithTransforms(TransformNone, TransformSquare), XToYView, "-3",
         Failed},
        {"xUntransformOverflows", line, WithTransforms(TransformLog10, TransformNone), YToXView,
         "2000", Failed},
    });
}

TEST(ConvertInput, LogitLogThroughOD0) {
    // logit(y/OD0) = 1 - 2 lg x, OD0 = 2: at x = 10 the logit is -1.
    FitResult fit = MakeFit(ModelCodeLogitLog, {1.0, -2.0, 0.0, 0.0});
    // OD0 scales the response: the logit is taken of y / OD0.
    fit.OD0 = 2.0;
    // y10 is the response whose fraction of OD0 has logit -1. With p = e^-1 / (1 + e^-1), p / (1 -
    // p) = e^-1, and ln of that is -1, which is 1 - 2 lg 10.
    const double y10 = 2.0 * std::exp(-1.0) / (std::exp(-1.0) + 1.0);
    char y10Text[32];
    // Seventeen significant digits let the text parse back to the same double, so view 2 can
    // recover exactly 10.
    std::snprintf(y10Text, sizeof y10Text, "%.17g", y10);
    // The copy with OD0 = 0 fails even at response 1.
    FitResult zeroOD0 = fit;
    zeroOD0.OD0 = 0.0;
    // A response at OD0 gives y / OD0 = 1, and one above gives more than 1; both are outside the
    // logit's domain. A zero response gives a logit of minus infinity.
    RunCases({
        {"responseToConcentration", fit, Plain(), YToXView, y10Text, "10"},
        {"concentrationToResponse", fit, Plain(), XToYView, "10", FormatShort(y10)},
        {"atOD0", fit, Plain(), YToXView, "2", Failed},
        {"aboveOD0", fit, Plain(), YToXView, "3", Failed},
        {"zeroResponse", fit, Plain(), YToXView, "0", Failed},
        {"zeroOD0", zeroOD0, Plain(), YToXView, "1", Failed},
        // lg 0 is replaced by -MaxNum: the logit overflows.
        {"zeroConcentration", fit, Plain(), XToYView, "0", Failed},
    });
}

// Inputs and fits that would keep an unbounded root search running or carry
// non-finite numbers: each conversion ends with a value or "------", and the
// caller's flags stay clear.
TEST(ConvertInput, HostileInputsEnd) {
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    // Flags are cleared first, so the check at the end sees only what the conversions leave
    // behind.
    std::feclearexcept(FE_ALL_EXCEPT);
    // t^3 + t = 2 gives 1, and the degenerate cubic -4 + t gives 4. An infinite slope gives 1 /
    // inf = 0. The response 1 is half of 2, so it maps to 5 whatever the Hill exponent. Twice the
    // largest double overflows, and so does subtracting the most negative background from the
    // largest response.
    RunCases({
        // (t - 1e12)(t^2 + 1) at y = 0.
        {"cubicRootAt1e12", MakeFit(2, {-1e12, 1.0, -1e12, 1.0}, 3.0), Plain(), YToXView, "0",
         "1000000000000"},
        {"cubicWithoutRealTurn", MakeFit(2, {0.0, 1.0, 0.0, 1.0}, 3.0), Plain(), YToXView, "2",
         "1"},
        // The far root near -1e300 too: the cubic's value there overflows, its sign does not.
        {"cubicLeading1e-300", MakeFit(2, {-4.0, 0.0, 1.0, 1e-300}, 3.0), Plain(), YToXView, "0",
         "-1E+300,  -2,  2"},
        // A cubic that is a line still has the line's root.
        {"cubicLeadingZero", MakeFit(2, {-4.0, 1.0, 0.0, 0.0}, 3.0), Plain(), YToXView, "0", "4"},
        {"cubicNotANumber", MakeFit(2, {nan, 1.0, 0.0, 1.0}, 3.0), Plain(), YToXView, "0", Failed},
        {"cubicInfinite", MakeFit(2, {0.0, inf, 0.0, 1.0}, 3.0), Plain(), YToXView, "0", Failed},
        {"cubicLargestLeading", MakeFit(2, {1.0, 0.0, 0.0, MaxNum}, 3.0), Plain(), YToXView, "0",
         Failed},
        {"quadraticLeading1e-300", MakeFit(2, {-4.0, 2.0, 1e-300}, 2.0), Plain(), YToXView, "0",
         "2,  2"},
        {"lineNotANumber", MakeFit(0, {nan, 1.0}), Plain(), XToYView, "1", Failed},
        {"lineInfiniteSlope", MakeFit(0, {0.0, inf}), Plain(), YToXView, "1", "0"},
        {"lineLargestInput", MakeFit(0, {0.0, 2.0}), Plain(), XToYView, "1.7976931348623157E308",
         Failed},
        {"lineBeyondLargestInput", MakeFit(0, {0.0, 2.0}), Plain(), XToYView, "1E400", Failed},
        {"lineLargestBackground", MakeFit(0, {0.0, 1.0}), WithBackground("-1.7976931348623157E308"),
         YToXView, "1.7976931348623157E308", Failed},
        {"hillNotANumber", MakeFit(10, {2.0, nan, 1.5}), Plain(), YToXView, "1", Failed},
        {"hillInfiniteExponent", MakeFit(10, {2.0, 5.0, inf}), Plain(), YToXView, "1", "5"},
        {"logisticNotANumber", MakeFit(11, {0.1, 2.0, nan, 2.0, 0.5}, 1.0, 1.0), Plain(), YToXView,
         "1", Failed},
        {"fourParameterInfinite", MakeFit(13, {inf, 1.2, 10.0, 0.1}), Plain(), XToYView, "5",
         Failed},
        {"exponentialHugeRate", MakeFit(5, {0.0, 1.0, MaxNum}), Plain(), XToYView, "-1", Failed},
    });
    // Only invalid, divide-by-zero and overflow are checked. Inexact and underflow may remain set.
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
}

TEST(ConvertInput, LeavesTheCallersFlagsAsTheyWere) {
    std::feclearexcept(FE_ALL_EXCEPT);
    // The overflow flag stands for one the caller raised before the conversion.
    std::feraiseexcept(FE_OVERFLOW);
    EXPECT_EQ(ConvertInput(MakeFit(0, {1.0, 2.0}), Plain(), YToXView, "7"), "3");
    EXPECT_EQ(ConvertInput(MakeFit(0, {1.0, 0.0}), Plain(), YToXView, "7"), Failed);
    // After one success and one failure on a flat line, overflow is still the only flag of the
    // three. So ConvertInput neither clears the caller's flag nor lets divide-by-zero out.
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), FE_OVERFLOW);
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(SplitConversionInput, SplitsAtBlanksAndSkipsEmptyValues) {
    struct SplitCase {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    // Spaces, tabs, carriage returns and newlines separate entries. Runs of them and blanks at
    // either end produce no empty entries. Text that is not a number is still passed on as an
    // entry.
    const SplitCase cases[] = {
        {"twoBlanksGiveOneEmptyValue", "0.5 0.8  1.2", {"0.5", "0.8", "1.2"}},
        {"single", "7", {"7"}},
        {"empty", "", {}},
        {"blanksOnly", " \t ", {}},
        {"tabsAndNewlines", "\t1\r\n2\n", {"1", "2"}},
        {"wordsKept", "abc 1", {"abc", "1"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitConversionInput(c.text), c.expected);
    }
}

} // namespace
} // namespace tavelo
