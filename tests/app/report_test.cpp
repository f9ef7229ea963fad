#include "app/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <numeric>
#include <string>
#include <vector>

#include "app/modeltable.h"
#include "numeric/fpfault.h"
#include "numeric/one_based.h"

namespace tavelo {
namespace {

const std::string Eq = ReportEqualsLine;
const std::string Dash = ReportDashLine;
const std::string Blank12(12, ' ');
const std::string Blank6(6, ' ');

// The given lines, each with CR LF.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

FitResult MakeFit(int code, std::vector<double> params, std::vector<double> options = {}) {
    FitResult fit;
    fit.ModelCode = code;
    fit.Status = FitStatus::Fitted;
    fit.Params = TVector(5, 0.0);
    for (std::size_t i = 0; i < params.size(); ++i)
        fit.Params[i] = params[i];
    fit.ModelOptions = TVector(5, 0.0);
    for (std::size_t i = 0; i < options.size(); ++i)
        fit.ModelOptions[i] = options[i];
    return fit;
}

// Data at 1..n with element 0 unused.
struct Data {
    TVector X;
    TVector Y;
    int N = 0;
    Data(std::initializer_list<double> x, std::initializer_list<double> y)
        : X(OneBased(x)), Y(OneBased(y)), N(static_cast<int>(x.size())) {}
};

// The part of the report that follows the head: r², rules, table and sums.
std::string Tail(const std::string& r2, const std::string& rows, int count,
                 const std::string& residualSum) {
    return "r^2  =" + r2 + "\r\n" + Eq + "\r\n\r\n\r\n" + Eq + ReportTableHeader + Dash + rows +
           Eq + "数据个数  " + std::to_string(count) + "\r\n残差平方和  " + residualSum + "\r\n";
}

TEST(Report, ReplicateMeanAndCvStandOnTheLastRowOfTheirGroup) {
    Data d({1, 2, 1}, {0.5, 1.0, 0.7});
    const std::string text = BuildReport(MakeFit(0, {0.2, 0.4}), d.X, d.Y, d.N);
    const std::string expected =
        Lines({"直线回归", ""}) + Eq + Lines({"方程: y = a + b*x"}) + Dash +
        Lines({"a    =        0.20000", "b    =        0.40000"}) +
        Tail("        0.84211",
             Lines({"      1.0000      0.5000" + Blank12 + Blank6 + "      0.6000      0.1000",
                    "      1.0000      0.7000      0.6000 23.57      0.6000     -0.1000",
                    "      2.0000      1.0000" + Blank12 + Blank6 + "      1.0000      0.0000"}),
             3, "0.02000");
    EXPECT_EQ(text, expected);
}

TEST(Report, SortsTheDataInPlaceByXThenY) {
    Data d({2, 1, 1}, {5, 9, 3});
    const std::string text = BuildReport(MakeFit(0, {1, 2}), d.X, d.Y, d.N);
    const std::string expected =
        Lines({"直线回归", ""}) + Eq + Lines({"方程: y = a + b*x"}) + Dash +
        Lines({"a    =        1.00000", "b    =        2.00000"}) +
        Tail("        0.78571",
             Lines({"      1.0000      3.0000" + Blank12 + Blank6 + "      3.0000      0.0000",
                    "      1.0000      9.0000      6.0000 70.71      3.0000     -6.0000",
                    "      2.0000      5.0000" + Blank12 + Blank6 + "      5.0000      0.0000"}),
             3, "36.00000");
    EXPECT_EQ(text, expected);
    EXPECT_EQ(d.X, (TVector{0, 1, 1, 2}));
    EXPECT_EQ(d.Y, (TVector{0, 3, 9, 5}));
}

// The sort leaves exactly the order of the exchange sort written out below,
// bit for bit: -0 and 0 compare equal there, so the exchanges decide which
// sign comes first. Random tables with few distinct values (±0 in both
// columns), already sorted and reversed ones, and tables with NaN.
TEST(Report, SortGivesTheExchangeSortsOrderBitForBit) {
    FpFlagsScope flags; // comparisons with NaN raise the invalid flag
    std::uint64_t state = 777;
    auto next = [&state](int bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(bound));
    };
    const double values[] = {0.0, -0.0, 1.0, -1.0, 2.5};
    auto bits = [](const TVector& v) {
        std::vector<std::uint64_t> b(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            std::memcpy(&b[i], &v[i], sizeof(double));
        return b;
    };
    for (int trial = 0; trial < 2000; ++trial) {
        const int n = next(60);
        const int shape = next(4);
        TVector x(static_cast<std::size_t>(n) + 1, 0.0), y = x;
        for (std::size_t i = 1; i <= static_cast<std::size_t>(n); ++i) {
            x[i] = values[next(1 + trial % 5)];
            y[i] = values[next(5)];
            if (shape == 3 && next(20) == 0) (next(2) ? x : y)[i] = std::nan("");
        }
        if (shape == 1 || shape == 2) { // sorted by value, signs of zero mixed
            std::vector<std::size_t> at(static_cast<std::size_t>(n));
            std::iota(at.begin(), at.end(), std::size_t{1});
            std::stable_sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) {
                return shape == 1 ? x[a] < x[b] || (x[a] == x[b] && y[a] < y[b])
                                  : x[a] > x[b] || (x[a] == x[b] && y[a] > y[b]);
            });
            const TVector x0 = x, y0 = y;
            for (std::size_t i = 0; i < at.size(); ++i) {
                x[i + 1] = x0[at[i]];
                y[i + 1] = y0[at[i]];
            }
        }
        TVector rx = x, ry = y;
        for (std::size_t i = 1; i < static_cast<std::size_t>(n); ++i)
            for (std::size_t j = i + 1; j <= static_cast<std::size_t>(n); ++j)
                if (rx[i] > rx[j] || (rx[i] == rx[j] && ry[i] > ry[j])) {
                    std::swap(rx[i], rx[j]);
                    std::swap(ry[i], ry[j]);
                }
        SortDataByXY(x, y, n);
        ASSERT_EQ(bits(x), bits(rx)) << "trial " << trial;
        ASSERT_EQ(bits(y), bits(ry)) << "trial " << trial;
    }
}

TEST(Report, ExactFitShowsRSquaredOneAndTheCountWithoutPadding) {
    Data d({1, 2, 3, 4, 5, 6}, {3, 5, 7, 9, 11, 13});
    const std::string text = BuildReport(MakeFit(0, {1, 2}), d.X, d.Y, d.N);
    std::string rows;
    for (int x = 1; x <= 6; ++x) {
        const std::string y = (2 * x + 1 < 10 ? "      " : "     ") + std::to_string(2 * x + 1);
        rows += "      " + std::to_string(x) + ".0000" + y + ".0000" + Blank12 + Blank6 + y +
                ".0000      0.0000\r\n";
    }
    const std::string expected = Lines({"直线回归", ""}) + Eq + Lines({"方程: y = a + b*x"}) +
                                 Dash + Lines({"a    =        1.00000", "b    =        2.00000"}) +
                                 Tail("        1.00000", rows, 6, "0.00000");
    EXPECT_EQ(text, expected);
}

TEST(Report, ResidualIsCalculatedMinusObservedAndRSquaredAboveOneIsInverted) {
    // SSR = 0.74 and SST = 0.5: the quotient 1.48 is shown as 1/1.48.
    Data d({0, 1}, {0, 1.0});
    const std::string text = BuildReport(MakeFit(0, {0, 1.2}), d.X, d.Y, d.N);
    const std::string expected =
        Lines({"直线回归", ""}) + Eq + Lines({"方程: y = a + b*x"}) + Dash +
        Lines({"a    =        0.00000", "b    =        1.20000"}) +
        Tail("        0.67568",
             Lines({"      0.0000      0.0000" + Blank12 + Blank6 + "      0.0000      0.0000",
                    "      1.0000      1.0000" + Blank12 + Blank6 + "      1.2000      0.2000"}),
             2, "0.04000");
    EXPECT_EQ(text, expected);
}

// The head of every model form: title, equation and parameter lines, up to r².
struct HeadCase {
    const char* Name;
    int Code;
    std::vector<double> Options;
    std::string Head;
};

const std::vector<double> P = {1.5, -2.25, 0.125, 3, 0.5};
const std::string A = "        1.50000";
const std::string B = "       -2.25000";
const std::string C = "        0.12500";
const std::string D = "        3.00000";
const std::string E = "        0.50000";

std::string Head(const std::string& title, const std::string& equation,
                 std::initializer_list<std::string> params) {
    return Lines({title, ""}) + Eq + equation + "\r\n" + Dash + Lines(params);
}

const std::vector<HeadCase> HeadCases = {
    {"Line", 0, {}, Head("直线回归", "方程: y = a + b*x", {"a    =" + A, "b    =" + B})},
    {"Quadratic",
     2,
     {2},
     Head("二次曲线回归", "方程: y = a + b*x + c*x^2", {"a    =" + A, "b    =" + B, "c    =" + C})},
    {"Cubic",
     2,
     {3},
     Head("三次曲线回归", "方程: y = a + b*x + c*x^2 + d*x^3",
          {"a    =" + A, "b    =" + B, "c    =" + C, "d    =" + D})},
    {"ExponentialWithConstant",
     5,
     {1},
     Head("指数曲线拟合", "方程: y = Ymin + A [1 - e^(-k*x)]",
          {"Ymin =" + A, "A    =" + B, "k    =" + C})},
    {"ExponentialWithoutConstant",
     5,
     {0},
     Head("指数曲线拟合", "方程: y = A [1 - e^(-k*x)]", {"A    =" + B, "k    =" + C})},
    {"Hill",
     10,
     {},
     Head("Hill曲线拟合", "方程: y = ymax * x^n / (k^n + x^n)",
          {"ymax =" + A, "k    =" + B, "n    =" + C})},
    {"LogisticWithConstant",
     11,
     {1, 0},
     Head("Logistic曲线拟合", "方程: y = A + (B - A) / [1 + e^(-a*x + b)]",
          {"A    =" + A, "B    =" + B, "a    =" + C, "b    =" + D})},
    {"LogisticWithoutConstant",
     11,
     {0, 0},
     Head("Logistic曲线拟合", "方程: y = B / [1 + e^(-a*x + b)]",
          {"B    =" + B, "a    =" + C, "b    =" + D})},
    {"GeneralLogisticWithoutConstant",
     11,
     {0, 1},
     Head("一般形式的Logistic曲线拟合", "方程: y = B / [1 + e^(-a*x + b)]^n",
          {"B    =" + B, "a    =" + C, "b    =" + D, "n    =" + E})},
    {"GeneralLogisticWithConstant",
     11,
     {1, 1},
     Head("一般形式的Logistic曲线拟合", "方程: y = A + (B - A) / [1 + e^(-a*x + b)]^n",
          {"A    =" + A, "B    =" + B, "a    =" + C, "b    =" + D, "n    =" + E})},
    {"FourParameterLogistic",
     13,
     {},
     Head("四参数Logistic曲线拟合", "方程: y = (A - D) / [1 + (x/C)^B] + D",
          {"A    =" + A, "B    =" + B, "C    =" + C, "D    =" + D})},
    {"FiveParameterLogistic",
     14,
     {},
     Head("五参数Logistic曲线拟合", "方程: y = (A - D) / [(1 + (x/C)^B)]^n + D",
          {"A    =" + A, "B    =" + B, "C    =" + C, "D    =" + D, "n    =" + E})},
    {"LogitLog",
     ModelCodeLogitLog,
     {},
     Head("Logit-log 直线回归",
          "令 p = OD/OD0,         q = 1 - p,\r\n"
          "   y = ln (p / q),     x = lg (浓度),\r\n"
          "其中: OD  为反应值,\r\n"
          "      OD0 为浓度为 0 的反应值的均值,\r\n"
          "则方程为:\r\n"
          "y = a + b*x",
          {"a    =" + A, "b    =" + B})},
};

TEST(Report, EveryModelFormHasItsTitleEquationAndParameterLines) {
    for (const HeadCase& c : HeadCases) {
        SCOPED_TRACE(c.Name);
        // Positive X keep every model defined; the responses vary so r² exists.
        Data d({1, 2, 4}, {0.2, 0.5, 0.9});
        const std::string text = BuildReport(MakeFit(c.Code, P, c.Options), d.X, d.Y, d.N);
        EXPECT_EQ(text.substr(0, text.find("r^2  =")), c.Head);
    }
}

TEST(Report, EveryLineEndsWithCrLfAndTheHeaderMatchesTheRowColumns) {
    Data d({1, 2, 1}, {0.5, 1.0, 0.7});
    const std::string text = BuildReport(MakeFit(0, {0.2, 0.4}), d.X, d.Y, d.N);
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "at byte " << i;
        }
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    // Display columns: every Chinese character takes two, as in the fixed-pitch memo.
    auto columns = [](const std::string& line) {
        int width = 0;
        for (std::size_t i = 0; i < line.size();) {
            const auto lead = static_cast<unsigned char>(line[i]);
            const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            width += bytes == 1 ? 1 : 2;
            i += bytes;
        }
        return width;
    };
    const std::string header = ReportTableHeader;
    EXPECT_EQ(columns(header.substr(0, header.size() - 2)), 12 * 5 + 6);
    EXPECT_EQ(Eq.size(), 68u);
    EXPECT_EQ(Dash.size(), 68u);
}

TEST(Report, IdenticalReplicatesHaveCvZeroInsteadOfFailing) {
    // Three responses of 0.1 leave Q - S²/k a little below zero.
    double s = 0.0;
    double q = 0.0;
    for (int i = 0; i < 3; ++i) {
        s += 0.1;
        q += 0.1 * 0.1;
    }
    ASSERT_LT(q - s * s / 3, 0.0);

    Data d({1, 1, 1, 2}, {0.1, 0.1, 0.1, 0.5});
    const std::vector<ReplicateColumns> columns = BuildReplicateColumns(d.X, d.Y, d.N);
    EXPECT_EQ(columns[3].Mean, "      0.1000");
    EXPECT_EQ(columns[3].Cv, "  0.00");
    EXPECT_EQ(columns[1].Mean, Blank12);
    EXPECT_EQ(columns[4].Cv, Blank6);
    EXPECT_FALSE(FpFaultPending());
}

TEST(Report, NegativeMeanGivesANegativeCvAndIdenticalNegativesShowZero) {
    Data d({1, 1, 2, 2}, {-0.5, -0.7, -0.3, -0.3});
    const std::vector<ReplicateColumns> columns = BuildReplicateColumns(d.X, d.Y, d.N);
    EXPECT_EQ(columns[2].Mean, "     -0.6000");
    EXPECT_EQ(columns[2].Cv, "-23.57");
    EXPECT_EQ(columns[4].Cv, "  0.00");
}

// The command on the window's state, with its two faults.
struct CommandCase {
    const char* Name;
    Data D;
    FitResult Fit;
    bool Ok;
    const char* Fault;
    int ViewAfter;
};

TEST(ReportCommand, FaultsEndTheCommandWithTheStateTheyReached) {
    const std::vector<CommandCase> cases = {
        {"Fitted", Data({2, 1}, {0.9, 0.1}), MakeFit(0, {-0.7, 0.8}), true, "", ViewReport},
        // Replicates with mean 0: the CV divides by zero before the view changes.
        {"ReplicateMeanZero", Data({2, 1, 1}, {1, 0.5, -0.5}), MakeFit(0, {0, 0.5}), false,
         FaultDivByZeroText, ViewCurve},
        // Replicates of 0 exactly: 0/0.
        {"ReplicatesAllZero", Data({2, 1, 1}, {1, 0, 0}), MakeFit(0, {0, 0.5}), false,
         FaultInvalidText, ViewCurve},
        // All responses 0.5 (an exact mean): SST = 0 after the view became 4.
        {"AllEqualFlatCurve", Data({2, 1, 3}, {0.5, 0.5, 0.5}), MakeFit(0, {0.5, 0}), false,
         FaultInvalidText, ViewReport},
        // The spline has no report: nothing happens.
        {"Spline", Data({1, 2}, {0.1, 0.9}), MakeFit(ModelCodeSpline, {}), false, "", ViewCurve},
        {"AllEqualSlopedCurve", Data({2, 1, 3}, {0.5, 0.5, 0.5}), MakeFit(0, {0.5, 0.1}), false,
         FaultDivByZeroText, ViewReport},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.Name);
        AppState state;
        state.ViewMode = ViewCurve;
        state.XData = c.D.X;
        state.YData = c.D.Y;
        state.PointCount = c.D.N;
        state.Fit = c.Fit;
        const ReportOutcome outcome = RunReportCommand(state);
        EXPECT_EQ(outcome.Ok, c.Ok);
        EXPECT_EQ(outcome.Fault, c.Fault);
        EXPECT_EQ(outcome.Text.empty(), !c.Ok);
        EXPECT_EQ(state.ViewMode, c.ViewAfter);
        EXPECT_TRUE(std::is_sorted(state.XData.begin() + 1, state.XData.end()));
        EXPECT_FALSE(FpFaultPending());
    }
    EXPECT_EQ(FaultMessageText(FaultDivByZeroText), "Floating point division by zero.");
}

TEST(Report, RowWhereTheCurveHasNoValueShowsDashesAndStaysOutOfTheSums) {
    // Ymin + A(1 - e^(-k x)) overflows at x = -1000; r² and the residual sum
    // come from the two other rows (mean response 2.5).
    Data d({-1000, 0, 1}, {1, 2, 3});
    const std::string text = BuildReport(MakeFit(5, {2, 1, 1}, {1}), d.X, d.Y, d.N);
    const std::string expected =
        Lines({"指数曲线拟合", ""}) + Eq + Lines({"方程: y = Ymin + A [1 - e^(-k*x)]"}) + Dash +
        Lines({"Ymin =        2.00000", "A    =        1.00000", "k    =        1.00000"}) +
        Tail("        0.53491",
             Lines({"  -1000.0000      1.0000" + Blank12 + Blank6 + "      ------      ------",
                    "      0.0000      2.0000" + Blank12 + Blank6 + "      2.0000      0.0000",
                    "      1.0000      3.0000" + Blank12 + Blank6 + "      2.6321     -0.3679"}),
             3, "0.13534");
    EXPECT_EQ(text, expected);
    EXPECT_FALSE(FpFaultPending());
}

} // namespace
} // namespace tavelo
