// The command-line program's reading, options, output and exit statuses.
#include "cli/fitcli.h"
#include "models/models.h"
#include "numeric/fpfault.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tavelo {
namespace {

struct ParseCase {
    const char* name;
    const char* text;
    std::vector<double> x, y; // expected points; empty x: an error is expected
    const char* errorPart;    // part of the expected error text
};

TEST(FitDataParseTest, ReadsTheCopyFormatAndNamesTheBadLine) {
    const ParseCase cases[] = {
        {"CrLfWithHeader", "x\ty\r\n1\t3\r\n2\t5\r\n", {1, 2}, {3, 5}, nullptr},
        {"LfWithoutHeader", "1\t3\n2\t5", {1, 2}, {3, 5}, nullptr},
        {"HeaderOnlyOnTheFirstLine", "x\ty\n1\t2\nx\ty\n", {}, {}, "line 3"},
        {"HeaderAfterComments", "# plate 7\r\n\r\nx\ty\r\n1\t2\r\n", {1}, {2}, nullptr},
        {"BlankCommentAndLoneTabLinesSkipped",
         "x\ty\r\n\r\n# standards\r\n\t\r\n1.5e1\t-0.25\r\n   \r\n+2\t.5\r\n",
         {15, 2},
         {-0.25, 0.5},
         nullptr},
        {"BlanksSeparateToo", "1 3\n2   5\n", {1, 2}, {3, 5}, nullptr},
        {"ThreeFields", "1\t2\n3\t4\t5\n", {}, {}, "line 2"},
        {"OneField", "x\ty\r\n1\t2\r\n3\r\n", {}, {}, "line 3"},
        {"Letters", "1\t2\n3\tabc\n", {}, {}, "line 2: expected two numbers"},
        {"DecimalComma", "1,5\t2\n", {}, {}, "line 1"},
        {"Infinity", "1\tinf\n", {}, {}, "line 1"},
        {"NaN", "nan\t1\n", {}, {}, "line 1"},
        {"Overflow", "1e400\t1\n", {}, {}, "line 1"},
        {"Hex", "0x10\t1\n", {}, {}, "line 1"},
        {"TrailingGarbage", "1.5.2\t1\n", {}, {}, "line 1"},
        {"Empty", "", {}, {}, "no data points"},
        {"HeaderOnly", "x\ty\r\n", {}, {}, "no data points"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FitData d;
        std::string error;
        const bool ok = ParseFitData(c.text, d, error);
        if (c.errorPart) {
            EXPECT_FALSE(ok);
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
            EXPECT_EQ(d.N, 0);
            continue;
        }
        ASSERT_TRUE(ok) << error;
        ASSERT_EQ(d.N, static_cast<int>(c.x.size()));
        for (int i = 1; i <= d.N; ++i) {
            EXPECT_EQ(d.X[i], c.x[i - 1]);
            EXPECT_EQ(d.Y[i], c.y[i - 1]);
        }
    }
}

struct ArgsCase {
    const char* name;
    std::vector<std::string> args;
    TVector options; // expected options vector; empty: a usage error is expected
    int code = 0;
};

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
        {"UnknownModel", {"--model", "spline"}, {}},
        {"UnknownOption", {"--fast"}, {}},
        {"MissingValue", {"--model"}, {}},
        {"GeneralNeedsLogistic", {"--model", "4pl", "--general"}, {}},
        {"NoConstantNeedsLogisticOrExp", {"--model", "hill", "--no-constant"}, {}},
        {"PolyNeedsDegree", {"--model", "poly"}, {}},
        {"DegreeOnlyForPoly", {"--model", "cubic", "--degree", "3"}, {}},
        {"DegreeOutOfRange", {"--model", "poly", "--degree", "1"}, {}},
        {"BadTol", {"--tol", "-1"}, {}},
        {"ZeroTol", {"--tol", "0"}, {}},
        {"BadMaxIter", {"--max-iter", "ten"}, {}},
        {"TwoFiles", {"a.tsv", "b.tsv"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliFitRequest r;
        std::string error;
        const bool ok = ParseFitArgs(c.args, r, error);
        if (c.options.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(FindCliModel(r.Model).Code, c.code);
        EXPECT_EQ(BuildCliModelOptions(r), c.options);
    }
    CliFitRequest r;
    std::string error;
    ASSERT_TRUE(
        ParseFitArgs({"--tol", "1e-10", "--max-iter", "12", "--wide-lower", "-"}, r, error));
    EXPECT_EQ(r.Tol, 1e-10);
    EXPECT_EQ(r.MaxIter, 12);
    EXPECT_TRUE(r.WideLower);
    EXPECT_FALSE(r.WideUpper);
    EXPECT_EQ(r.File, "-");
}

// Pulls the number after "key": out of the JSON text (the fields we print are flat).
double JsonNumber(const std::string& json, const std::string& key) {
    const auto p = json.find("\"" + key + "\": ");
    EXPECT_NE(p, std::string::npos) << key;
    return std::strtod(json.c_str() + p + key.size() + 4, nullptr);
}

std::vector<double> JsonArray(const std::string& json, const std::string& key) {
    std::vector<double> out;
    auto p = json.find("\"" + key + "\": [");
    if (p == std::string::npos) return out;
    const char* s = json.c_str() + p + key.size() + 5;
    while (*s != ']') {
        char* end = nullptr;
        out.push_back(std::strtod(s, &end));
        s = end;
        while (*s == ',' || *s == ' ')
            ++s;
    }
    return out;
}

int RunProgram(const std::vector<std::string>& args, const std::string& input, std::string& out,
               std::string& err) {
    std::istringstream in(input);
    std::ostringstream o, e;
    const int status = RunTaveloFit(args, in, o, e);
    out = o.str();
    err = e.str();
    return status;
}

const char* const FourPlText = "x\ty\r\n0.5\t0.105\r\n1\t0.142\r\n2\t0.236\r\n5\t0.521\r\n"
                               "10\t0.912\r\n20\t1.380\r\n50\t1.845\r\n100\t2.010\r\n";

TEST(FitProgramTest, JsonCarriesParametersThatReadBackExactly) {
    std::string out, err;
    ASSERT_EQ(RunProgram({"--model", "4pl", "--json"}, FourPlText, out, err), ExitFitDone) << err;
    EXPECT_EQ(JsonNumber(out, "code"), 0.0);
    EXPECT_EQ(JsonNumber(out, "first_param"), 0.0);
    EXPECT_EQ(JsonNumber(out, "last_param"), 3.0);
    EXPECT_EQ(JsonNumber(out, "n"), 8.0);
    const auto params = JsonArray(out, "params");
    ASSERT_EQ(params.size(), 4u);
    // The same fit in-process: the printed parameters are its doubles exactly, and
    // rss is the residual sum of squares at them.
    FitData d;
    std::string error;
    ASSERT_TRUE(ParseFitData(FourPlText, d, error));
    CliFitRequest r;
    r.Model = "4pl";
    const CliFitResult direct = RunCliFit(r, d);
    for (int j = 0; j <= 3; ++j)
        EXPECT_EQ(params[j], direct.Params[j]);
    double rss = 0;
    for (int i = 1; i <= d.N; ++i)
        rss += std::pow(d.Y[i] - ModelFunc(direct.Params, d.X[i]), 2);
    EXPECT_EQ(JsonNumber(out, "rss"), rss);
    const auto se = JsonArray(out, "std_errors");
    ASSERT_EQ(se.size(), 4u);
    for (int j = 0; j <= 3; ++j)
        EXPECT_EQ(se[j], direct.StdErrors[j]);
    EXPECT_GT(JsonNumber(out, "r_squared"), 0.999);
    EXPECT_NE(out.find("\"residual_variance\": "), std::string::npos);
    EXPECT_NE(out.find("\"adjusted_r_squared\": "), std::string::npos);
    EXPECT_NE(out.find("\"f_ratio\": "), std::string::npos);
    EXPECT_NE(out.find("\"f_probability\": "), std::string::npos);
}

TEST(FitProgramTest, ExitStatusesFollowTheWindowsVerdict) {
    std::string out, err;
    // Iteration limit: the window's non-convergence notice; the output is still printed.
    EXPECT_EQ(RunProgram({"--model", "4pl", "--max-iter", "1", "--json"}, FourPlText, out, err),
              ExitNotConverged);
    EXPECT_EQ(JsonNumber(out, "code"), -3.0);
    EXPECT_NE(out.find("\"stats\": null"), std::string::npos);
    // Two points for the logistic: code -1, which the window accepts without a notice.
    EXPECT_EQ(RunProgram({"--model", "logistic", "--json"}, "1\t1\n2\t3\n", out, err), ExitFitDone);
    EXPECT_EQ(JsonNumber(out, "code"), -1.0);
    // A line through points without spread in X: code -1 as well.
    EXPECT_EQ(RunProgram({}, "2\t1\n2\t3\n", out, err), ExitFitDone);
    EXPECT_NE(out.find("code -1"), std::string::npos);
    // Bad data: the line is named, nothing is printed on standard output.
    EXPECT_EQ(RunProgram({"--model", "4pl"}, "x\ty\n1\t2\n3\tfour\n", out, err), ExitBadData);
    EXPECT_NE(err.find("line 3"), std::string::npos);
    EXPECT_TRUE(out.empty());
    // Flat responses: an arithmetic fault in the 4PL starting values, reported.
    EXPECT_EQ(RunProgram({"--model", "4pl"}, "1\t2\n2\t2\n3\t2\n", out, err), ExitBadData);
    EXPECT_NE(err.find("calculation error"), std::string::npos);
    EXPECT_NE(err.find(FaultInvalidText), std::string::npos) << err; // 0/0
    // Usage errors and help.
    EXPECT_EQ(RunProgram({"--model", "quartic"}, "", out, err), ExitBadUsage);
    EXPECT_NE(err.find("unknown model"), std::string::npos);
    EXPECT_EQ(RunProgram({"--help"}, "", out, err), ExitFitDone);
    EXPECT_NE(out.find("--wide-upper"), std::string::npos);
    EXPECT_NE(out.find("Exit status"), std::string::npos);
    EXPECT_EQ(RunProgram({"/nonexistent/data.tsv"}, "", out, err), ExitBadData);
}

TEST(FitProgramTest, WideMarginsChangeTheStartAndAreResetForTheNextFit) {
    FitData d;
    std::string error;
    ASSERT_TRUE(ParseFitData(FourPlText, d, error));
    CliFitRequest r;
    r.Model = "4pl";
    r.MaxIter = 0; // the starting values themselves
    r.WideUpper = true;
    FitData d1 = d;
    const CliFitResult wide = RunCliFit(r, d1);
    EXPECT_NEAR(wide.Params[0], 2.010 + (2.010 - 0.105), 1e-12);
    EXPECT_NEAR(wide.Params[3], 0.105 - 0.05 * (2.010 - 0.105), 1e-12);
    r.WideUpper = false;
    r.WideLower = true;
    FitData d2 = d;
    const CliFitResult narrow = RunCliFit(r, d2);
    EXPECT_NEAR(narrow.Params[0], 2.010 + 0.05 * (2.010 - 0.105), 1e-12);
    EXPECT_NEAR(narrow.Params[3], 0.105 - (2.010 - 0.105), 1e-12);
}

TEST(FitProgramTest, SummaryNamesModelParametersAndStatistics) {
    std::string out, err;
    ASSERT_EQ(RunProgram({"--model", "logistic", "--no-constant"}, FourPlText, out, err),
              ExitFitDone);
    EXPECT_NE(out.find("Model: logistic"), std::string::npos);
    EXPECT_NE(out.find("[0] A (lower asymptote) = 0  (not fitted)"), std::string::npos) << out;
    EXPECT_NE(out.find("[3] b (offset)"), std::string::npos);
    EXPECT_NE(out.find("Residual sum of squares"), std::string::npos);
    EXPECT_NE(out.find("r^2"), std::string::npos);
}

// The installed program itself, on a small file.
TEST(FitProgramTest, ExecutableFitsAFile) {
    const std::filesystem::path exe = TAVELO_FIT_EXE;
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    const auto dir = std::filesystem::temp_directory_path();
    const auto data = dir / ("tavelo_fit_test_" + std::to_string(::getpid()) + ".tsv");
    const auto output = dir / ("tavelo_fit_test_" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream f(data, std::ios::binary);
        f << FourPlText;
    }
    const std::string cmd =
        exe.string() + " --model 4pl --json " + data.string() + " > " + output.string() + " 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream f(output);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(JsonNumber(text.str(), "code"), 0.0);
    EXPECT_EQ(JsonArray(text.str(), "params").size(), 4u);
    const std::string bad = exe.string() + " --model 4pl /nonexistent.tsv > /dev/null 2>&1";
    const int badStatus = std::system(bad.c_str());
    EXPECT_EQ(WEXITSTATUS(badStatus), ExitBadData);
    std::filesystem::remove(data);
    std::filesystem::remove(output);
}

} // namespace
} // namespace tavelo
