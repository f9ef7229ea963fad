// The command-line program's reading, options, output and exit statuses.
#include "app/modeltable.h"
#include "cli/fitcli.h"
#include "cli/json.h"
#include "cli/plotmodule.h"
#include "models/models.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tavelo {
namespace {

// One table row for the collection test: the arguments are parsed first, so options such as
// --exclude, --background and the transforms take effect while the text is read.
struct CollectCase {
    const char* name;
    const char* text;
    std::vector<std::string> args;
    std::vector<double> x, y; // expected points; empty x: an error is expected
    const char* errorPart;    // part of the expected error text
};

// The copy text goes through the window's collection: its number reading, its
// background and transforms, its messages (after the line number).
TEST(FitCollectTest, ReadsTheCopyFormatThroughTheWindowsCollection) {
    const CollectCase cases[] = {
        {"CrLfWithHeader", "x\ty\r\n1\t3\r\n2\t5\r\n", {}, {1, 2}, {3, 5}, nullptr},
        {"LfWithoutHeader", "1\t3\n2\t5", {}, {1, 2}, {3, 5}, nullptr},
        {"ByteOrderMark", "\xEF\xBB\xBFx\ty\n1\t3\n2\t5\n", {}, {1, 2}, {3, 5}, nullptr},
        {"HeaderOnlyOnTheFirstLine",
         "x\ty\n1\t2\nx\ty\n",
         {},
         {},
         {},
         "line 3: 错误: 您输入的不是有效的数字格式 (X2)"},
        {"HeaderAfterComments",
         "# plate 7\r\n\r\nx\ty\r\n1\t2\r\n3\t4\r\n",
         {},
         {1, 3},
         {2, 4},
         nullptr},
        {"BlankCommentAndLoneTabLinesSkipped",
         "x\ty\r\n\r\n# standards\r\n\t\r\n1.5e1\t-0.25\r\n   \r\n+2\t.5\r\n",
         {},
         {15, 2},
         {-0.25, 0.5},
         nullptr},
        {"BlanksSeparateToo", "1 3\n2   5\n", {}, {1, 2}, {3, 5}, nullptr},
        {"ThreeFields", "1\t2\n3\t4\t5\n", {}, {}, {}, "line 2: expected two numbers"},
        {"OneFieldIsAnEmptyY",
         "x\ty\r\n1\t2\r\n3\r\n",
         {},
         {},
         {},
         "line 3: 错误: 您输入的不是有效的数字格式 (Y2)"},
        {"Letters", "1\t2\n3\tabc\n", {}, {}, {}, "line 2: 错误: 您输入的不是有效的数字格式 (Y2)"},
        {"DecimalComma", "1,5\t2\n1\t1\n", {}, {}, {}, "(X1)"},
        {"Infinity", "1\tinf\n1\t1\n", {}, {}, {}, "(Y1)"},
        {"NaN", "nan\t1\n1\t1\n", {}, {}, {}, "(X1)"},
        {"Overflow",
         "1\t1\n1e400\t1\n",
         {},
         {},
         {},
         "line 2: 错误: 您输入的不是有效的数字格式 (X2)"},
        {"UnderflowReadsAsZero", "1e-400\t1\n2\t3\n", {}, {0, 2}, {1, 3}, nullptr},
        {"PlusMinusIsNoNumber", "+-1\t1\n2\t3\n", {}, {}, {}, "(X1)"},
        {"Hex", "0x10\t1\n1\t1\n", {}, {}, {}, "(X1)"},
        {"TrailingGarbage", "1.5.2\t1\n1\t1\n", {}, {}, {}, "(X1)"},
        {"Empty", "", {}, {}, {}, TooFewPairsText},
        {"OnePair", "x\ty\r\n1\t2\r\n", {}, {}, {}, TooFewPairsText},
        // Excluded rows are not read at all, as the "×" marker leaves them out.
        {"ExcludedBadRowNotRead",
         "1\t2\nbad\trow\n3\t4\n",
         {"--exclude", "2"},
         {1, 3},
         {2, 4},
         nullptr},
        {"ExcludedTooMany", "1\t2\n2\t3\n3\t4\n", {"--exclude", "1-2"}, {}, {}, TooFewPairsText},
        {"Background", "1\t2\n2\t3\n", {"--background", "0.5"}, {1, 2}, {1.5, 2.5}, nullptr},
        {"Log10X", "100\t2\n1000\t3\n", {"--x-transform", "log10"}, {2, 3}, {2, 3}, nullptr},
        {"Log10OfZero",
         "1\t2\n0\t3\n",
         {"--x-transform", "log10"},
         {},
         {},
         "line 2: 错误: 不能进行函数转换 (X2)"},
        {"SqrtBelowBackground",
         "1\t0.05\n2\t3\n",
         {"--y-transform", "sqrt", "--background", "0.1"},
         {},
         {},
         "错误: 不能进行函数转换 (Y1)"},
        {"SquareY", "1\t3\n2\t-2\n", {"--y-transform", "square"}, {1, 2}, {9, 4}, nullptr},
        {"ExpOverflow", "800\t1\n1\t1\n", {"--x-transform", "exp"}, {}, {}, "(X1)"},
    };
    // SCOPED_TRACE puts the row name on every failure inside the loop, so a failing row can be
    // found in the long table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliFitRequest r;
        std::string error;
        // A rejected argument list is a broken table row, not the case under test, so it stops
        // this iteration with ASSERT rather than EXPECT.
        ASSERT_TRUE(ParseFitArgs(c.args, r, error)) << error;
        CliData d;
        // An error row only checks that collection fails and that its message contains the
        // expected part; it never looks at d. The continue skips the point checks, which would be
        // meaningless after a failure.
        const bool ok = CollectFitText(c.text, r, d, error);
        if (c.errorPart) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(ok) << error;
        // d.N must equal the expected count before the arrays are indexed. Otherwise the loop
        // below could read past the expected vectors.
        ASSERT_EQ(d.N, static_cast<int>(c.x.size()));
        // CliData's X and Y are used 1-based here: points 1..N are compared with the expected
        // vectors at 0..N-1. For "Background", y=2 minus 0.5 gives 1.5 at d.Y[1].
        for (int i = 1; i <= d.N; ++i) {
            EXPECT_NEAR(d.X[i], c.x[static_cast<std::size_t>(i - 1)], 1e-15);
            EXPECT_NEAR(d.Y[i], c.y[static_cast<std::size_t>(i - 1)], 1e-15);
        }
    }
}

// One option-parsing row. An empty options vector marks a row that ParseFitArgs must reject with a
// message. code defaults to 0, so error rows can leave it out.
struct ArgsCase {
    const char* name;
    std::vector<std::string> args;
    TVector options; // expected options vector; empty: a usage error is expected
    int code = 0;
};

// The first entry of the options vector carries the degree or the constant flag in these rows.
// Quadratic gives 2, cubic 3, "poly --degree 10" gives 10, logistic and exp give 1 with their
// constant, and exp with --no-constant gives 0. The general logistic without a constant sets the
// second entry instead.
TEST(FitArgsTest, OptionsMapToTheWindowsModelOptions) {
    const ArgsCase cases[] = {
        {"DefaultIsLine", {}, {0, 0, 0, 0, 0}, 0},
        {"Quadratic", {"--model", "quadratic"}, {2, 0, 0, 0, 0}, 2},
        {"Cubic", {"--model", "cubic"}, {3, 0, 0, 0, 0}, 2},
        {"PolyDegree", {"--model", "poly", "--degree", "10"}, {10, 0, 0, 0, 0}, 2},
        {"LogisticConstantByDefault", {"--model", "logistic"}, {1, 0, 0, 0, 0}, 11},
        {"LogisticGeneralNoConstant",
         {"--model", "logistic", "--general", "--no-constant"},
         {0, 1, 0, 0, 0},
         11},
        {"ExpConstant", {"--model", "exp"}, {1, 0, 0, 0, 0}, 5},
        {"ExpNoConstant", {"--no-constant", "--model", "exp"}, {0, 0, 0, 0, 0}, 5},
        {"FourPl", {"--model", "4pl", "--wide-upper", "--wide-lower"}, {0, 0, 0, 0, 0}, 13},
        {"FivePl", {"--model", "5pl", "--tol", "1e-10", "--max-iter", "10"}, {0, 0, 0, 0, 0}, 14},
        {"Hill", {"--model", "hill", "--json", "data.tsv"}, {0, 0, 0, 0, 0}, 10},
        {"Spline", {"--model", "spline"}, {0, 0, 0, 0, 0}, ModelCodeSpline},
        {"LogitLog", {"--model", "logit-log"}, {0, 0, 0, 0, 0}, ModelCodeLogitLog},
        {"TolOne", {"--tol", "1"}, {0, 0, 0, 0, 0}, 0},
        {"SeveralFiles", {"a.tsv", "-", "b.tsv"}, {0, 0, 0, 0, 0}, 0},
        {"UnknownModel", {"--model", "quartic"}, {}},
        {"UnknownOption", {"--fast"}, {}},
        {"MissingValue", {"--model"}, {}},
        {"GeneralNeedsLogistic", {"--model", "4pl", "--general"}, {}},
        {"NoConstantNeedsLogisticOrExp", {"--model", "hill", "--no-constant"}, {}},
        {"PolyNeedsDegree", {"--model", "poly"}, {}},
        {"DegreeOnlyForPoly", {"--model", "cubic", "--degree", "3"}, {}},
        {"DegreeOutOfRange", {"--model", "poly", "--degree", "1"}, {}},
        {"BadTol", {"--tol", "-1"}, {}},
        {"ZeroTol", {"--tol", "0"}, {}},
        {"TolAboveOne", {"--tol", "1.5"}, {}},
        {"BadMaxIter", {"--max-iter", "ten"}, {}},
        {"MaxIterAboveAMillion", {"--max-iter", "1000001"}, {}},
        {"BadTransform", {"--x-transform", "ln"}, {}},
        {"BadBackground", {"--background", "abc"}, {}},
        {"BadExcludeRange", {"--exclude", "5-3"}, {}},
        {"BadExcludeRow", {"--exclude", "0"}, {}},
        {"StdinTwice", {"-", "-"}, {}},
        {"ReportOfTheSpline", {"--model", "spline", "--report"}, {}},
        {"PlotOfSeveralInputsWithoutItsName", {"--plot", "a.png", "a.tsv", "b.tsv"}, {}},
        {"PlotSizeTooSmall", {"--size", "10x10"}, {}},
        {"PlotSizeNotWxH", {"--size", "400"}, {}},
        {"ConversionsOfAPolyAboveTheCubic",
         {"--model", "poly", "--degree", "4", "--y-to-x", "1"},
         {}},
    };
    // Each row goes through ParseFitArgs. Accepted rows are then checked twice: the model table's
    // code for the chosen item, and the option vector built from that choice.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliFitRequest r;
        std::string error;
        const bool ok = ParseFitArgs(c.args, r, error);
        // Refusals must always carry text; an empty error string fails even if the parse returned
        // false.
        if (c.options.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_TRUE(ok) << error;
        // Code and options are checked separately because several models share the all-zero option
        // vector, for example 4pl, 5pl, hill and spline; only the code tells them apart.
        EXPECT_EQ(ModelRowOfItem(r.Item).Code, c.code);
        EXPECT_EQ(BuildModelOptions(CliModelChoice(r)), c.options);
    }
    // One full request is parsed and its fields checked directly, covering what the option vector
    // cannot show: tolerance, iteration limit, margins, exclusions and file list.
    CliFitRequest r;
    std::string error;
    // "--exclude 7,2-3,3" mixes a single row, a range and a duplicate. The expected {2, 3, 7}
    // shows the rows come out sorted with the repeated 3 kept once.
    ASSERT_TRUE(ParseFitArgs(
        {"--tol", "1e-10", "--max-iter", "12", "--wide-lower", "--exclude", "7,2-3,3", "-"}, r,
        error));
    EXPECT_EQ(r.Tol, 1e-10);
    EXPECT_EQ(r.MaxIter, 12);
    // Only --wide-lower was given, so the lower margin is the wide factor and the upper margin
    // stays narrow; each flag affects its own side.
    EXPECT_EQ(CliFitSettings(r).LowerMargin, WideMarginFactor);
    EXPECT_EQ(CliFitSettings(r).UpperMargin, NarrowMarginFactor);
    EXPECT_EQ(r.Exclude, (std::vector<int>{2, 3, 7}));
    EXPECT_EQ(r.Files, (std::vector<std::string>{"-"}));
    // The same request object is parsed again. The new --plot pattern and size replace the earlier
    // settings in the checks below.
    ASSERT_TRUE(ParseFitArgs({"--plot", "out/{}-curve.png", "--size", "800x600", "p/a.tsv", "b"}, r,
                             error));
    // "{}" in the plot pattern is replaced by the input's name without folder or extension.
    // "p/a.tsv" gives "a", so the picture is "out/a-curve.png". A name without an extension, "b",
    // is used as it stands.
    EXPECT_EQ(PlotFileFor(r, "p/a.tsv"), "out/a-curve.png");
    EXPECT_EQ(PlotFileFor(r, "b"), "out/b-curve.png");
    EXPECT_EQ(r.PlotWidth, 800);
    EXPECT_EQ(r.PlotHeight, 600);
}

// Pulls the number after "key": out of the JSON text (the fields we print are flat).
double JsonNumber(const std::string& json, const std::string& key) {
    // The helper's search pattern is quote, key, quote, colon and space. That is key.size()+4
    // characters, which the strtod offset below skips; for key "n" that is 5.
    const auto p = json.find("\"" + key + "\": ");
    EXPECT_NE(p, std::string::npos) << key;
    if (p == std::string::npos) return std::nan("");
    // strtod reads the number and stops at the first character that cannot continue it, such as
    // the comma or newline after the value. A missing key has already returned NaN and failed the
    // test.
    return std::strtod(json.c_str() + p + key.size() + 4, nullptr);
}

// Reads a flat array of numbers that follows "key": [ and returns an empty vector when the key is
// absent. Tests then fail on the size check rather than here.
std::vector<double> JsonArray(const std::string& json, const std::string& key) {
    std::vector<double> out;
    auto p = json.find("\"" + key + "\": [");
    if (p == std::string::npos) return out;
    // The pattern is key.size()+5 characters long, one more than in JsonNumber because of the
    // opening bracket.
    const char* s = json.c_str() + p + key.size() + 5;
    // After each number, commas and blanks are skipped so the loop stops exactly at the closing
    // bracket. For [1, 2] it reads 1, skips ", ", reads 2 and stops.
    while (*s != ']') {
        char* end = nullptr;
        out.push_back(std::strtod(s, &end));
        s = end;
        while (*s == ',' || *s == ' ')
            ++s;
    }
    return out;
}

// Runs the whole command-line entry in process with string streams for standard input, output and
// error, and returns the exit status RunTaveloFit gives.
int RunProgram(const std::vector<std::string>& args, const std::string& input, std::string& out,
               std::string& err) {
    std::istringstream in(input);
    std::ostringstream o, e;
    const int status = RunTaveloFit(args, in, o, e);
    out = o.str();
    err = e.str();
    return status;
}

// Eight rising points with a header and CRLF line ends, from 0.105 at x=0.5 to 2.010 at x=100.
// Several tests below use it as a 4PL curve that converges.
const char* const FourPlText = "x\ty\r\n0.5\t0.105\r\n1\t0.142\r\n2\t0.236\r\n5\t0.521\r\n"
                               "10\t0.912\r\n20\t1.380\r\n50\t1.845\r\n100\t2.010\r\n";

// The JSON numbers are the fit command's doubles, exactly.
TEST(FitProgramTest, JsonCarriesTheFitCommandsResult) {
    std::string out, err;
    // ExitFitDone must come back before the JSON is read. The stream of err is attached so a
    // failing run shows its reason.
    ASSERT_EQ(RunProgram({"--model", "4pl", "--json"}, FourPlText, out, err), ExitFitDone) << err;
    EXPECT_NE(out.find("\"status\": \"fitted\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"converged\": true"), std::string::npos);
    EXPECT_EQ(JsonNumber(out, "code"), 0.0);
    EXPECT_EQ(JsonNumber(out, "first_param"), 0.0);
    EXPECT_EQ(JsonNumber(out, "last_param"), 3.0);
    EXPECT_EQ(JsonNumber(out, "n"), 8.0);
    // The four fitted parameters, indexed 0 to 3, match "first_param" 0 and "last_param" 3 above.
    const auto params = JsonArray(out, "params");
    ASSERT_EQ(params.size(), 4u);

    // The same text is fitted directly through the collection and RunFitCommand with default
    // settings. Its doubles are then compared with EXPECT_EQ, not EXPECT_NEAR, so any loss in
    // printing the numbers would fail.
    CliData d;
    std::string error;
    CliFitRequest r;
    r.Item = ModelItemOfName("4pl");
    ASSERT_TRUE(CollectFitText(FourPlText, r, d, error));
    // FitSettings{} stands for the program's defaults; the --json run above gave no tolerance,
    // iteration or margin options.
    const FitResult direct = RunFitCommand(CliModelChoice(r), FitSettings{}, d.X, d.Y, d.N);
    ASSERT_EQ(direct.Status, FitStatus::Fitted);
    for (int j = 0; j <= 3; ++j)
        EXPECT_EQ(params[static_cast<std::size_t>(j)], direct.Params[j]);
    // The residual sum is recomputed from the model function and the direct parameters, in point
    // order 1..N. It must equal the printed "rss" bit for bit, so the program sums in that same
    // order.
    const ModelSpec fourPl = SetModel(ModelLogistic4, VarianceConstant, TVector{});
    double rss = 0;
    // This loop runs over the collected points, which are 1-based like the collection test above.
    for (int i = 1; i <= d.N; ++i)
        rss += std::pow(d.Y[i] - ModelFunc(fourPl, direct.Params, d.X[i]), 2);
    EXPECT_EQ(JsonNumber(out, "rss"), rss);
    const auto se = JsonArray(out, "std_errors");
    ASSERT_EQ(se.size(), 4u);
    for (int j = 0; j <= 3; ++j)
        EXPECT_EQ(se[static_cast<std::size_t>(j)], direct.StdErrors[j]);
    EXPECT_EQ(JsonNumber(out, "r_squared"), direct.Stats.RSquared);
    EXPECT_NE(out.find("\"f_probability\": "), std::string::npos);
}

// --max-iter 0 stops the fit before any step, so the returned parameters are the starting values,
// and the margins can be read from them. The data range is 2.010 - 0.105 = 1.905.
TEST(FitProgramTest, WideMarginsChangeTheStartOfTheirFitOnly) {
    CliFitRequest r;
    std::string error;
    // With --wide-upper, the upper start is max + range = 2.010 + 1.905 = 3.915. The lower start
    // keeps the narrow 5 percent: 0.105 - 0.09525 = 0.00975.
    ASSERT_TRUE(ParseFitArgs({"--model", "4pl", "--max-iter", "0", "--wide-upper"}, r, error));
    const CliOutcome wide = FitInputText(r, "t", FourPlText); // the starting values themselves
    EXPECT_NEAR(wide.Fit.Params[0], 2.010 + (2.010 - 0.105), 1e-12);
    EXPECT_NEAR(wide.Fit.Params[3], 0.105 - 0.05 * (2.010 - 0.105), 1e-12);
    // The same request is reused with the flags swapped, so only the margin sides differ between
    // the two runs.
    r.WideUpper = false;
    r.WideLower = true;
    const CliOutcome narrow = FitInputText(r, "t", FourPlText);
    // Now the upper side is narrow, 2.010 + 0.09525 = 2.10525, and the lower side is wide, 0.105 -
    // 1.905 = -1.8.
    EXPECT_NEAR(narrow.Fit.Params[0], 2.010 + 0.05 * (2.010 - 0.105), 1e-12);
    EXPECT_NEAR(narrow.Fit.Params[3], 0.105 - (2.010 - 0.105), 1e-12);
}

TEST(FitProgramTest, SummaryNamesModelParametersAndStatistics) {
    // The text summary names the model, the driver status code, each parameter with its index, and
    // the statistics lines.
    std::string out, err;
    ASSERT_EQ(RunProgram({"--model", "logistic", "--no-constant"}, FourPlText, out, err),
              ExitFitDone);
    EXPECT_NE(out.find("Model: logistic"), std::string::npos);
    EXPECT_NE(out.find("Status: fitted (driver code 0)"), std::string::npos) << out;
    // With --no-constant, parameter A is held at 0 and the summary marks it "(not fitted)" instead
    // of leaving it out.
    EXPECT_NE(out.find("[0] A (lower asymptote) = 0  (not fitted)"), std::string::npos) << out;
    EXPECT_NE(out.find("[3] b (offset)"), std::string::npos);
    EXPECT_NE(out.find("Residual sum of squares"), std::string::npos);
    EXPECT_NE(out.find("r^2"), std::string::npos);
}

// A scratch folder with the files of one test.
class ScratchDir {
public:
    // Each folder name joins the process id with a per-process counter. Folders of parallel test
    // processes and of several ScratchDirs in one test stay apart.
    ScratchDir()
        : path_(std::filesystem::temp_directory_path() /
                ("tavelo_fit_test_" + std::to_string(::getpid()) + "_" +
                 std::to_string(counter_++))) {
        std::filesystem::create_directories(path_);
    }
    // remove_all takes an error_code so a failed cleanup in the destructor cannot throw during
    // stack unwinding.
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // Writes text in binary mode, so CRLF and byte-order-mark bytes reach the file unchanged.
    // Returns the full path for use as an argument.
    std::string Write(const std::string& name, const std::string& text) const {
        const auto p = path_ / name;
        std::ofstream f(p, std::ios::binary);
        f << text;
        return p.string();
    }
    // Only forms the path; the file or folder is not created, which lets tests name files that
    // must stay absent.
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

private:
    // An inline static member needs no definition outside the class. Every ScratchDir of the
    // process takes the next number.
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

// Each case gives the arguments, the input, the expected exit status, and optional parts of
// standard error and output.
struct HardeningCase {
    const char* name;
    std::vector<std::string> args; // "@" before a name: a file of the scratch folder
    std::string input;             // the file "in.tsv" (or standard input when no file is named)
    int exit;
    const char* errPart; // part of standard error (nullptr: none expected)
    const char* outPart; // part of standard output (nullptr: not checked)
};

// Hostile and degenerate inputs: each with its message and exit status.
TEST(FitHardeningTest, EachCaseEndsWithItsMessageAndStatus) {
    // manyLines ends with one line more than MaxDataLines. twentyThousand is its first 20001
    // lines, a copy taken at i == 20000: a size the line limit accepts but large enough for the
    // degree-100 polynomial.
    ScratchDir dir;
    std::string manyLines, twentyThousand;
    // The loop runs while i <= MaxDataLines, giving MaxDataLines+1 lines, which exceeds the limit
    // by exactly one.
    for (int i = 0; i <= MaxDataLines; ++i) {
        manyLines += std::to_string(i) + "\t1\n";
        if (i == 20000) twentyThousand = manyLines;
    }
    std::filesystem::create_directory(dir.Path("folder"));
    // Cases cover unreadable paths, the size and line limits, number forms, usage errors found
    // only after reading, and fits that do not converge or end in a calculation error. Every case
    // has its own message and status. The cases run in order in one scratch folder.
    const HardeningCase cases[] = {
        {"Directory", {"@folder"}, "", ExitBadData, "cannot read", nullptr},
        {"Missing", {"@absent.tsv"}, "", ExitBadData, "cannot read", nullptr},
        {"ReadError", {"/proc/self/mem"}, "", ExitBadData, "cannot read /proc/self/mem", nullptr},
        {"EndlessZeros", {"/dev/zero"}, "", ExitBadData, "larger than 64 MB", nullptr},
        {"TooManyLines",
         {"@in.tsv"},
         manyLines,
         ExitBadData,
         "more than 100000 data lines",
         nullptr},
        {"ByteOrderMark",
         {"@in.tsv"},
         "\xEF\xBB\xBF"
         "1\t1\n2\t2\n",
         ExitFitDone,
         nullptr,
         "Status: fitted"},
        {"PlusMinus",
         {},
         "+-1\t1\n2\t2\n",
         ExitBadData,
         "line 1: 错误: 您输入的不是有效的数字格式 (X1)",
         nullptr},
        {"Underflow", {"--json"}, "1e-400\t1\n2\t2\n3\t3\n", ExitFitDone, nullptr, "\"n\": 3"},
        {"TolAboveOne", {"--tol", "2"}, "", ExitBadUsage, "--tol must be", nullptr},
        {"ExcludedRowMissing",
         {"--exclude", "2,9"},
         "1\t1\n2\t2\n3\t3\n",
         ExitBadUsage,
         "--exclude: row 9 does not exist; the input has 3 data rows",
         nullptr},
        {"ExcludedLastRow",
         {"--exclude", "3", "--json"},
         "1\t1\n2\t2\n3\t3\n",
         ExitFitDone,
         nullptr,
         "\"n\": 2"},
        {"TinyConcentrations",
         {"--json"},
         "0\t1\n1e-8\t1.5\n-1e-7\t1.4\n1\t2\n",
         ExitFitDone,
         "2 concentrations are not zero but at most 1e-7",
         "\"n\": 4"},
        {"PolyMoreCoefficientsThanPoints",
         {"--model", "poly", "--degree", "5"},
         "1\t1\n2\t2\n3\t3\n4\t5\n5\t1\n",
         ExitBadData,
         "6 coefficients but there are only 5 points",
         nullptr},
        {"PolyTooLarge",
         {"--model", "poly", "--degree", "100"},
         twentyThousand,
         ExitBadData,
         "too large",
         nullptr},
        // A failure shown as success no more: skipped fits are not converged.
        {"NoSpreadInX",
         {"--json"},
         "2\t1\n2\t3\n",
         ExitNotConverged,
         "程序计算时没有敛到预定的范围 (no spread in X",
         "\"converged\": false"},
        {"StartLineNotFormed",
         {"--model", "logistic", "--json"},
         "1\t1\n2\t3\n",
         ExitNotConverged,
         "starting line could not be formed",
         "\"status\": \"start_line_failed\""},
        {"IterationLimit",
         {"--model", "4pl", "--max-iter", "1", "--json"},
         FourPlText,
         ExitNotConverged,
         "iteration limit",
         "\"stats\": null"},
        {"ReportFault",
         {"--report", "--json"},
         "1\t1\n1\t-1\n2\t1\n3\t2\n",
         ExitBadData,
         "standard input: Floating point division by zero.\n",
         "\"report\": null"},
        {"PlotWithoutToolkit",
         {"--plot", "x.png"},
         "1\t1\n2\t2\n",
         ExitBadData,
         "--plot is not available",
         nullptr},
        {"CalculationError",
         {"--model", "4pl"},
         "1\t2\n2\t2\n3\t2\n",
         ExitBadData,
         "回归计算时出现运算错误, 可能您的数据不适合此回归模型. (calculation error: Invalid "
         "floating point operation)",
         nullptr},
    };
    // Each case runs the program in process, with the same input both as the scratch file "in.tsv"
    // and as standard input.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(a.starts_with("@") ? dir.Path(a.substr(1)) : a);
        // "in.tsv" is rewritten for every case, so a case never sees the previous case's input.
        dir.Write("in.tsv", c.input);
        std::string out, err;
        // A case without an error part must leave standard error completely empty; a stray warning
        // fails it too.
        EXPECT_EQ(RunProgram(args, c.input, out, err), c.exit) << err;
        if (c.errPart) {
            EXPECT_NE(err.find(c.errPart), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "");
        }
        if (c.outPart) {
            EXPECT_NE(out.find(c.outPart), std::string::npos) << out;
        }
        // A run that ends not converged must never report "converged": true in its output,
        // whatever its status token.
        if (c.exit == ExitNotConverged) {
            EXPECT_EQ(out.find("\"converged\": true"), std::string::npos);
        }
    }
}

// Several inputs in one call: one result each in input order; a failed one does
// not stop the others; the exit status is the worst.
TEST(FitProgramTest, SeveralInputsGiveOneResultEachInOrder) {
    // Four inputs: a good file, a file whose Y in row 1 is not a number, standard input, and a
    // file with no spread in X.
    ScratchDir dir;
    const std::string a = dir.Write("a.tsv", FourPlText);
    const std::string b = dir.Write("b.tsv", "1\tx\n2\t2\n");
    const std::string c = dir.Write("c.tsv", "2\t1\n2\t3\n");
    std::string out, err;
    // The bad-data file makes ExitBadData the overall status even though the other inputs still
    // produce results.
    EXPECT_EQ(RunProgram({"--json", a, b, "-", c}, "1\t2\n2\t4\n", out, err), ExitBadData);
    const auto pa = out.find("\"file\": \"" + a + "\"");
    const auto pb = out.find("\"file\": \"" + b + "\"");
    const auto ps = out.find("\"file\": \"standard input\"");
    const auto pc = out.find("\"file\": \"" + c + "\"");
    ASSERT_NE(pa, std::string::npos) << out;
    EXPECT_LT(pa, pb);
    EXPECT_LT(pb, ps);
    EXPECT_LT(ps, pc);
    // With several inputs the JSON is one array of objects, opening with "[\n{" and closing with
    // "}\n]\n".
    EXPECT_TRUE(out.starts_with("[\n{")) << out;
    EXPECT_TRUE(out.ends_with("}\n]\n")) << out;
    EXPECT_NE(err.find(b + ": line 1: 错误: 您输入的不是有效的数字格式 (Y1)"), std::string::npos)
        << err;
    EXPECT_NE(err.find(c + ": 程序计算时没有敛到预定的范围"), std::string::npos) << err;
    // Without the bad file the worst is the notice.
    EXPECT_EQ(RunProgram({a, c}, "", out, err), ExitNotConverged);
    EXPECT_NE(out.find("File: " + a + "\nModel: line"), std::string::npos) << out;
}

// Conversions: the window's texts, "------" where the curve has no value; each
// argument split into values as the conversion views split a typed line.
TEST(FitProgramTest, ConversionsPrintTheWindowsTexts) {
    std::string out, err;
    // y = 1 + 2x; background 0.5 is subtracted from responses and added back.
    const char* line = "0\t1.5\n1\t3.5\n2\t5.5\n";
    // "--y-to-x 3.5 abc" is split into two inputs. Responses are shifted by the background: 3.5 -
    // 0.5 = 3 on y = 1 + 2x gives x = 1, and 1.5 - 0.5 = 1 gives x = 0. "abc" gets "------".
    ASSERT_EQ(RunProgram({"--background", "0.5", "--y-to-x", "3.5 abc", "--y-to-x", "1.5",
                          "--x-to-y", "0.25", "--json"},
                         line, out, err),
              ExitFitDone)
        << err;
    // Each conversion keeps its input text and the result as the window writes it, in the order
    // the arguments were given across the repeated --y-to-x options.
    EXPECT_NE(out.find("\"y_to_x\": [{\"input\": \"3.5\", \"result\": \"1\"}, "
                       "{\"input\": \"abc\", \"result\": \"------\"}, "
                       "{\"input\": \"1.5\", \"result\": \"0\"}]"),
              std::string::npos)
        << out;
    // x = 0.25 gives 1 + 2*0.25 = 1.5 on the fitted line, plus the background 0.5 added back,
    // which is 2.
    EXPECT_NE(out.find("\"x_to_y\": [{\"input\": \"0.25\", \"result\": \"2\"}]"), std::string::npos)
        << out;
    // A quadratic with two roots gives both, joined as the window joins them; a
    // log10 X transform takes the roots back through 10^x.
    ASSERT_EQ(RunProgram({"--model", "quadratic", "--y-to-x", "1\t-5"}, "-1\t1\n0\t0\n1\t1\n2\t4\n",
                         out, err),
              ExitFitDone);
    // The four points lie on y = x², so y = 1 has roots 1 and -1, printed joined as "1,  -1". y =
    // -5 has no real root and prints "------". The tab in the argument splits it like a blank.
    EXPECT_NE(out.find("Y to X:\n1\t1,  -1\n-5\t------\n"), std::string::npos) << out;
    // log10 turns 1, 10, 100 into 0, 1, 2, so y = x. Response 2 gives a transformed x of 2,
    // printed as 10² = 100.
    ASSERT_EQ(
        RunProgram({"--x-transform", "log10", "--y-to-x", "2"}, "1\t0\n10\t1\n100\t2\n", out, err),
        ExitFitDone);
    EXPECT_NE(out.find("Y to X:\n2\t100\n"), std::string::npos) << out;
}

// One input the fuzz targets found: arguments, the table text, and the exit status it must end
// with.
struct FindingCase {
    const char* name;
    std::vector<std::string> args;
    const char* table;
    int exit;
};

// Inputs the fuzz targets found, kept as regression tests: each ends with its
// status and leaves no IEEE fault flag set.
TEST(FuzzFindingsTest, FoundInputsEndCleanly) {
    // Each finding is run in process and checked both for its exit status and for the
    // floating-point flags it leaves behind.
    const FindingCase cases[] = {
        // A logistic stopped at a singular step where the curve has no value at
        // any point: r² is NaN, and comparing it raised "invalid" in the report.
        {"ReportWithoutCalculatedResponses",
         {"--model", "logistic", "--report"},
         "x\ty\r\n0.5\t0.105\r\n1\t0.142\r\n2\t1.236\r\n5\t0.521\r\n10\t04912\r\n"
         "20\t1.380\r\n50\t1.845\r\n100\t2.010\r\n",
         ExitFitDone},
    };
    for (const FindingCase& c : cases) {
        SCOPED_TRACE(c.name);
        CliFitRequest r;
        std::string error;
        ASSERT_TRUE(ParseFitArgs(c.args, r, error)) << error;
        // Flags left by earlier tests are cleared first, so only this fit can set them.
        std::feclearexcept(FE_ALL_EXCEPT);
        const CliOutcome o = FitInputText(r, "finding", c.table);
        // Only invalid, divide-by-zero and overflow are checked. Inexact and underflow are raised
        // by ordinary arithmetic and are allowed.
        EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
        EXPECT_EQ(o.Exit, c.exit);
    }
}

// Inputs fitted side by side print exactly what one after another prints:
// every model, good and bad files, in input order.
TEST(FitProgramTest, SideBySideFitsPrintWhatSequentialFitsPrint) {
    // 24 files with eight points on 4PL-like curves whose slope grows with k, plus a small sine
    // ripple so the fits differ. x doubles from 0.5 to 64.
    ScratchDir dir;
    std::vector<std::string> files;
    for (int k = 0; k < 24; ++k) {
        std::string text = "x\ty\r\n";
        for (int i = 0; i < 8; ++i) {
            const double x = 0.5 * std::pow(2.0, i);
            const double y = 0.1 + 2.0 / (1.0 + std::pow(10.0 / x, 1.0 + 0.05 * k)) +
                             0.01 * std::sin(7.0 * i + k);
            text += std::to_string(x) + "\t" + std::to_string(y) + "\r\n";
        }
        // k = 3, 10 and 17 get a bad last line, so bad files are spread among the good ones and
        // their errors interleave with results.
        if (k % 7 == 3) text += "bad\tline\r\n";
        files.push_back(dir.Write("plate" + std::to_string(k) + ".tsv", text));
    }
    // The same files go through seven models, each with conversions and, where allowed, a report.
    for (const char* model : {"4pl", "5pl", "logistic", "hill", "exp", "cubic", "spline"}) {
        SCOPED_TRACE(model);
        std::vector<std::string> args = {"--model", model,      "--json", "--y-to-x",
                                         "0.5 1.5", "--x-to-y", "3"};
        // --report is left off for the spline only, because the argument parser refuses a report
        // of the spline.
        if (std::string(model) != "spline") args.push_back("--report");
        args.insert(args.end(), files.begin(), files.end());
        // The two runs differ only in --jobs. Status, standard output and standard error must all
        // be byte-identical, so results are printed in input order whatever order the workers
        // finish in.
        std::vector<std::string> one = args, four = args;
        one.insert(one.begin(), {"--jobs", "1"});
        four.insert(four.begin(), {"--jobs", "4"});
        std::string outOne, errOne, outFour, errFour;
        const int statusOne = RunProgram(one, "", outOne, errOne);
        EXPECT_EQ(RunProgram(four, "", outFour, errFour), statusOne);
        EXPECT_EQ(outFour, outOne);
        EXPECT_EQ(errFour, errOne);
        EXPECT_NE(outOne.find("\"status\": \"fitted\""), std::string::npos);
    }
}

// Quotes, backslashes, newlines and control characters are escaped, and valid UTF-8 such as the
// Chinese text passes unchanged. Each byte that cannot start or continue a valid sequence becomes
// its own U+FFFD replacement character.
TEST(FitJsonTest, StringsAreEscapedAndBrokenUtf8Replaced) {
    EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    EXPECT_EQ(JsonString("错误"), "\"错误\"");
    // A lone invalid byte on each side of "a" gives two replacements with the "a" kept between
    // them.
    EXPECT_EQ(JsonString("\xFF"
                         "a\xE9"),
              "\"\xEF\xBF\xBD"
              "a\xEF\xBF\xBD\"");
    // The two-byte overlong form and the three-byte surrogate are rejected byte by byte, giving
    // two and three replacements rather than one each.
    EXPECT_EQ(JsonString("\xC0\xAF"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");                 // overlong
    EXPECT_EQ(JsonString("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""); // surrogate
}

// The numbers are written as printf's %.<digits>g writes them, to the byte: the
// boundaries where %g turns to the exponent form, rounding ties, subnormals, the
// extremes, and random bit patterns over the whole range.
TEST(JsonNumberTest, DigitsAreThoseOfPrintf) {
    // The fixed values sit on the edges of printf's %g: where it switches to the exponent form at
    // 1e-4 and at the precision's power of ten, rounding ties such as 2.5 and 9.5, subnormals, the
    // extremes, signed zero, infinities and NaNs of both signs.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.5,
                                  0.1,
                                  1.0 / 3.0,
                                  2.5,
                                  0.5,
                                  9.5,
                                  99999.95,
                                  1e-4,
                                  9.9999999995e-5,
                                  0.000099999999999999991,
                                  1e15,
                                  1e16,
                                  1e17,
                                  9999999999.5,
                                  123456789012345678.0,
                                  1e21,
                                  1e22,
                                  5e-324,
                                  2.2250738585072009e-308,
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::epsilon(),
                                  inf,
                                  -inf,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN()};
    // The fixed seed makes the 60000 random values the same on every run, so a failure can be
    // repeated.
    std::mt19937_64 bits(20240607);
    for (int k = 0; k < 40000; ++k) {
        // Raw 64-bit patterns reinterpreted through memcpy cover every exponent, subnormals,
        // infinities and NaNs with payloads.
        const std::uint64_t b = bits();
        double v;
        std::memcpy(&v, &b, sizeof v);
        values.push_back(v);
    }
    // bits() >> 11 keeps 53 bits, and ldexp by -53 gives a fraction in [0, 1). bits() % 24 - 12
    // scales it by 10^-12 to 10^11.
    for (int k = 0; k < 20000; ++k) // numbers of the size the fits give
        values.push_back(std::ldexp(static_cast<double>(bits() >> 11), -53) *
                         std::pow(10.0, static_cast<int>(bits() % 24) - 12));
    // Every mismatch is counted, but only the first ten are reported, so a systematic fault does
    // not flood the log with 420000 lines.
    int differing = 0;
    for (const double v : values) {
        for (const int digits : {1, 2, 6, 10, 15, 16, 17}) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.*g", digits, v);
            // GeneralNumber is compared with snprintf's "%.*g" for each precision from 1 to 17 on
            // the same value.
            if (GeneralNumber(v, digits) != expected && ++differing <= 10)
                ADD_FAILURE() << expected << " written as " << GeneralNumber(v, digits);
        }
        // The JSON form of a finite value is the 17-digit %g, enough to read back the same double.
        // Non-finite values have no JSON number and are written as null.
        if (std::isfinite(v)) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.17g", v);
            // The qualified name is needed: inside this anonymous namespace, the test helper
            // JsonNumber(string, string) hides tavelo::JsonNumber(double) from unqualified lookup.
            EXPECT_EQ(tavelo::JsonNumber(v), expected);
        } else {
            EXPECT_EQ(tavelo::JsonNumber(v), "null");
        }
    }
    EXPECT_EQ(differing, 0);
}

// The help text lists the JSON status tokens of the status table.
TEST(FitUsageTest, NamesEveryStatusToken) {
    // The help text is split into runs of lowercase letters and underscores. Each status token
    // must then appear as a whole word, not only inside a longer one.
    std::set<std::string> words;
    std::string word;
    // The appended blank ends the last word, so a token at the very end of the text is still
    // collected.
    for (const char c : FitUsageText() + " ") {
        if ((c >= 'a' && c <= 'z') || c == '_') {
            word += c;
        } else if (!word.empty()) {
            words.insert(word);
            word.clear();
        }
    }
    // Every row of the status table is checked, so adding a status without documenting it fails
    // here.
    for (const FitStatusFacts& row : FitStatusTable)
        EXPECT_EQ(words.count(row.Token), 1u) << row.Token;
}

// The installed program itself, on a small file.
TEST(FitProgramTest, ExecutableFitsAFile) {
    // TAVELO_FIT_EXE is the built program's path, given at compile time; the test runs it through
    // the shell.
    const std::filesystem::path exe = TAVELO_FIT_EXE;
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    ScratchDir dir;
    const std::string data = dir.Write("plate.tsv", FourPlText);
    const std::string output = dir.Path("out.json");
    // Standard output and error both go to one file. The JSON must still parse by key, so with
    // 2>&1 the good run must print nothing on standard error that lands before the keys.
    const std::string cmd = exe.string() + " --model 4pl --json " + data + " > " + output + " 2>&1";
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status; WIFEXITED rules out a death by signal before the exit
    // code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream f(output);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(JsonNumber(text.str(), "code"), 0.0);
    EXPECT_EQ(JsonArray(text.str(), "params").size(), 4u);
    // A file that does not exist must give ExitBadData from the real program too, not only from
    // the in-process entry.
    const std::string bad = exe.string() + " --model 4pl /nonexistent.tsv > /dev/null 2>&1";
    const int badStatus = std::system(bad.c_str());
    EXPECT_EQ(WEXITSTATUS(badStatus), ExitBadData);
}

// Every write is checked through its flush and close: a picture, a profile or the
// results that did not reach their file end the input with exit 1 and a message,
// and the JSON names no file that was not written.
TEST(FitProgramTest, WritesThatFailAreNoSuccess) {
    // Each case points one output at a place that cannot take it: /dev/full fails every write with
    // "No space left on device", and missing folders and a directory fail at open.
    const std::filesystem::path exe = TAVELO_FIT_EXE;
    ScratchDir dir;
    const std::string data = dir.Write("plate.tsv", FourPlText);
    // Two sample values for --samples, which the profile cases need.
    const std::string samples = dir.Write("samples.txt", "0.5\n1.0\n");
    // stdoutTo is where the shell sends standard output, normally outFile. The last case sends it
    // to /dev/full, so the results themselves fail to write.
    struct Case {
        const char* name;
        std::string args;
        std::string stdoutTo; // where the results go
        int exit;
        const char* errPart;
        const char* outPart; // in the results, when they are kept
    };
    // outFile is only read for cases with an outPart. It is not cleared between cases, and the
    // /dev/full results case has no outPart because its results are never kept.
    const std::string outFile = dir.Path("out.json");
    // A failed picture or profile still lets the fit finish, but the exit is ExitBadData and the
    // JSON field is null. Only the written profile case ends with ExitFitDone and a file name.
    const Case cases[] = {
        {"PlotOnAFullDevice", "--plot /dev/full", outFile, ExitBadData,
         "cannot write /dev/full: No space left on device", "\"plot\": null"},
        {"PlotIntoAMissingFolder", "--plot " + dir.Path("none/x.png"), outFile, ExitBadData,
         "No such file or directory", "\"plot\": null"},
        {"PlotIntoADirectory", "--plot " + dir.Path(""), outFile, ExitBadData, "cannot write",
         "\"plot\": null"},
        {"ProfileOnAFullDevice", "--samples " + samples + " --profile /dev/full", outFile,
         ExitBadData, "No space left on device", "\"profile\": null"},
        {"ProfileIntoAMissingFolder", "--samples " + samples + " --profile " + dir.Path("no/p.png"),
         outFile, ExitBadData, "No such file or directory", "\"profile\": null"},
        {"ProfileWritten", "--samples " + samples + " --profile " + dir.Path("p.png"), outFile,
         ExitFitDone, nullptr, "\"profile\": \""},
        {"ResultsOnAFullDevice", "", "/dev/full", ExitBadData,
         "cannot write the results to standard output", nullptr},
    };
    // Cases run in the order listed in one scratch folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifndef TAVELO_PLOT_MODULE_FILE
        // Without the toolkit every --plot is refused before a picture is written.
        if (c.args.starts_with("--plot")) continue;
#endif
        const std::string err = dir.Path("err.txt");
        // Standard error goes to its own file so its message can be matched apart from the JSON.
        const std::string cmd = exe.string() + " --model 4pl --json " + c.args + " " + data +
                                " > " + c.stdoutTo + " 2> " + err;
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exit);
        // Both files are read after the run whether or not the case checks them.
        std::ifstream e(err), o(outFile);
        std::stringstream errText, outText;
        errText << e.rdbuf();
        outText << o.rdbuf();
        if (c.errPart) {
            EXPECT_NE(errText.str().find(c.errPart), std::string::npos) << errText.str();
        }
        if (c.outPart) {
            EXPECT_NE(outText.str().find(c.outPart), std::string::npos) << outText.str();
        }
    }
}

// Two inputs that would draw into one picture are refused before anything is
// fitted, naming both; inputs of their own names draw side by side.
TEST(FitProgramTest, PicturesOfSeveralInputsNeedFilesOfTheirOwn) {
    // a/plate.tsv and b/plate.tsv share the stem "plate", and x.tsv and x.csv share "x", so
    // "out_{}.png" would name one picture for both in each pair.
    ScratchDir dir;
    std::filesystem::create_directories(dir.Path("a"));
    std::filesystem::create_directories(dir.Path("b"));
    // Every input holds the converging 4PL data, so an accepted case fits and draws without error.
    for (const char* f : {"a/plate.tsv", "b/plate.tsv", "x.tsv", "x.csv", "y.tsv"})
        dir.Write(f, FourPlText);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* errPart; // nullptr: no refusal
    };
    // Three refusals and one accepted case. Without "{}", any two inputs would draw into the same
    // file.
    const Case cases[] = {
        {"SameStemInTwoFolders",
         {"--plot", "@out_{}.png", "@a/plate.tsv", "@b/plate.tsv"},
         "plate.tsv would both be drawn into"},
        {"TwoExtensions", {"--plot", "@out_{}.png", "@x.tsv", "@x.csv"}, "x.csv would both"},
        {"NoPlaceholder", {"--plot", "@out.png", "@x.tsv", "@y.tsv"}, "needs \"{}\""},
        {"OwnNames", {"--plot", "@out_{}.png", "@x.tsv", "@y.tsv"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // --model 4pl comes first, then the case's arguments with "@" names turned into scratch
        // paths.
        std::vector<std::string> args{"--model", "4pl"};
        for (const std::string& a : c.args)
            args.push_back(a.starts_with("@") ? dir.Path(a.substr(1)) : a);
        std::string out, err;
        std::vector<std::string> drawn;
        // The injected writer may be called from several workers at once. The mutex keeps the
        // pushes into drawn from racing.
        std::mutex drawing; // the workers draw side by side
        const CliPlotWriter plot = [&drawn, &drawing](const CliOutcome&, const CliPlotRequest& p,
                                                      std::string&) {
            std::lock_guard<std::mutex> guard(drawing);
            drawn.push_back(p.File);
            return true;
        };
        std::istringstream in;
        std::ostringstream o, e;
        // The optional last argument replaces the program's own plot writer.
        const int exit = RunTaveloFit(args, in, o, e, plot);
        // A refused case must exit with ExitBadUsage, name the clash, draw nothing and print no
        // result: the check runs before any fit.
        if (c.errPart) {
            EXPECT_EQ(exit, ExitBadUsage);
            EXPECT_NE(e.str().find(c.errPart), std::string::npos) << e.str();
            EXPECT_TRUE(drawn.empty());
            EXPECT_EQ(o.str(), ""); // refused before anything was fitted
        } else {
            EXPECT_EQ(exit, ExitFitDone) << e.str();
            EXPECT_EQ(drawn.size(), 2u);
        }
    }
}

// Input files named like the toolkit's own options stay input files when --plot
// starts the toolkit: they are fitted and drawn, not read as the toolkit's options.
TEST(FitProgramTest, InputNamedLikeAToolkitOptionIsAnInput) {
    // The input files are named like the toolkit's command-line options. Each such name is
    // followed by plate.tsv, which that option would take as its value.
    const std::filesystem::path exe = TAVELO_FIT_EXE;
    ScratchDir dir;
    dir.Write("plate.tsv", FourPlText);
    // Each name is followed by a second input, which an option of the toolkit
    // would take as its value (a platform named plate.tsv ends the program).
    for (const char* name : {"-platform", "-style", "-reverse", "-qwindowgeometry"}) {
        SCOPED_TRACE(name);
        dir.Write(name, FourPlText);
        // "--" ends the program's own options. The command runs in the scratch folder so both
        // inputs are found by their bare names and the pictures land there.
        const std::string cmd = "cd " + dir.Path("") + " && " + exe.string() +
                                " --model 4pl --plot 'out_{}.png' -- " + name +
                                " plate.tsv > /dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
        // Any status other than ExitBadData means this build has --plot, so both pictures must
        // exist.
        const bool plotBuilt = WEXITSTATUS(status) != ExitBadData;
        // A build without the toolkit refuses --plot with ExitBadData; the case then has nothing
        // further to check.
        if (!plotBuilt) continue; // a build without the toolkit refuses --plot
        EXPECT_EQ(WEXITSTATUS(status), ExitFitDone);
        // "{}" takes the whole name of the first input, since it has no extension, giving
        // out_-platform.png and so on.
        EXPECT_TRUE(std::filesystem::exists(dir.Path(std::string("out_") + name + ".png")));
        EXPECT_TRUE(std::filesystem::exists(dir.Path("out_plate.png")));
    }
}

// The drawing module is looked for beside the program, then where it is
// installed; without it --plot is refused in words for every input, which is
// still fitted, and the picture is named nowhere.
TEST(PlotModuleTest, LooksBesideTheProgramThenInItsInstalledPlace) {
    // For a program in /opt/t/bin, the module is looked for first in that folder, then in an
    // installed folder. That folder may be written relative to bin with "../" or as an absolute
    // path, and its name contains "tavelo-calc".
    const auto folders = PlotModuleFolders("/opt/t/bin");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], "/opt/t/bin");
    // Either form is accepted, so the test does not fix how the installed place is spelled.
    EXPECT_TRUE(folders[1].starts_with("/opt/t/bin/../") || folders[1].starts_with("/"))
        << folders[1];
    EXPECT_NE(folders[1].find("tavelo-calc"), std::string::npos) << folders[1];
    EXPECT_FALSE(RunningProgramDir().empty());

    ScratchDir dir;
    // Loading from an empty scratch folder finds no module. Load must still return a callable
    // writer, not an empty function.
    PlotModuleLoader loader;
    // The writer that comes back refuses every picture with the loader's own error text and writes
    // no file.
    const CliPlotWriter writer = loader.Load("tavelo-fit", dir.Path(""));
    ASSERT_TRUE(writer);
    EXPECT_NE(loader.Error().find("tavelo_plot.so was not found"), std::string::npos)
        << loader.Error();
    std::string error;
    // A default outcome and a 400 by 300 request are enough: the writer fails before it would look
    // at them.
    EXPECT_FALSE(
        writer(CliOutcome{}, CliPlotRequest{dir.Path("x.png"), 400, 300, "x", "y", false}, error));
    EXPECT_EQ(error, loader.Error());
    EXPECT_FALSE(std::filesystem::exists(dir.Path("x.png")));
}

#ifdef TAVELO_PLOT_MODULE_FILE
// Reads a whole file in binary mode, so pictures can be compared byte for byte. It is compiled
// only where the module test below uses it.
std::string FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream bytes;
    bytes << f.rdbuf();
    return bytes.str();
}
#endif

// The program on its own, beside a file that is not the module, and beside the
// built module: the first two fit, refuse the picture with the reason and exit
// with 1; the last draws the same picture as the program in the build tree.
TEST(FitProgramTest, PlotThroughTheModuleBesideTheProgram) {
#ifndef TAVELO_PLOT_MODULE_FILE
    // Without the built module there is no picture to compare, so the whole test is skipped.
    GTEST_SKIP() << "built without the window's toolkit";
#else
    // A reference picture is drawn first by the program in the build tree; the copied program must
    // later draw the same bytes.
    const std::filesystem::path exe = TAVELO_FIT_EXE;
    ScratchDir dir;
    const std::string data = dir.Write("plate.tsv", FourPlText);
    const std::string reference = dir.Path("reference.png");
    const std::string drawn = "cd " + dir.Path("") + " && " + exe.string() +
                              " --model 4pl --plot " + reference + " " + data + " > /dev/null";
    // The reference must succeed, since every later comparison depends on it.
    ASSERT_EQ(std::system(drawn.c_str()), 0);
    const std::string picture = FileBytes(reference);
    // The eight bytes checked here are the standard PNG file signature.
    ASSERT_TRUE(picture.starts_with("\x89PNG\r\n\x1a\n"));

    // The program is copied into the scratch folder, so its own folder is the one where the module
    // is looked for first.
    const std::string copy = dir.Path("tavelo-fit");
    std::filesystem::copy_file(exe, copy);
    // module is the path beside the copy where the module file would lie.
    const std::string module = dir.Path(PlotModuleFile);
    struct Case {
        const char* name;
        std::function<void()> arrange; // what lies beside the copied program
        int exit;
        const char* errPart;
    };
    // Cases run in order and build on each other. NoModule leaves the folder bare, NotAModule puts
    // a plain text file under the module's name, and TheBuiltModule replaces it with the real
    // module.
    const Case cases[] = {
        {"NoModule", [] {}, ExitBadData, "tavelo_plot.so was not found"},
        {"NotAModule", [&] { dir.Write(PlotModuleFile, "not a shared object\n"); }, ExitBadData,
         "--plot is not available: "},
        {"TheBuiltModule",
         [&] {
             // overwrite_existing is needed because the previous case left its text file at this
             // path.
             std::filesystem::copy_file(TAVELO_PLOT_MODULE_FILE, module,
                                        std::filesystem::copy_options::overwrite_existing);
         },
         ExitFitDone, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arrangement runs just before its command, so each case sees the folder as the
        // earlier cases left it.
        c.arrange();
        const std::string out = dir.Path("out.json"), err = dir.Path("err.txt");
        const std::string png = dir.Path("curve.png");
        // The picture is removed before each run, so a picture left by an earlier case cannot pass
        // a check.
        std::filesystem::remove(png);
        // JSON goes to out.json and messages to err.txt, so each can be checked on its own.
        const std::string cmd =
            copy + " --model 4pl --json --plot " + png + " " + data + " > " + out + " 2> " + err;
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
        EXPECT_EQ(WEXITSTATUS(status), c.exit);
        const std::string json = FileBytes(out), errText = FileBytes(err);
        // The fit is done with or without a module, so four parameters appear in every case. Only
        // the picture depends on the module.
        EXPECT_EQ(JsonArray(json, "params").size(), 4u) << json; // fitted either way
        if (c.errPart != nullptr) {
            EXPECT_NE(errText.find(c.errPart), std::string::npos) << errText;
            EXPECT_NE(json.find("\"plot\": null"), std::string::npos) << json;
            EXPECT_FALSE(std::filesystem::exists(png));
        } else {
            EXPECT_EQ(errText, "");
            EXPECT_EQ(FileBytes(png), picture);
        }
    }
#endif
}

} // namespace
} // namespace tavelo
