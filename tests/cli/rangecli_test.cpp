// tavelo-fit --samples, --cv-limit, --confidence and --profile: the working
// range in the summary and the JSON, the samples' background and transform, the
// profile picture, and the refusals of options that do not fit together.
#include "cli/fitcli.h"
#include "cli/rangecli.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tavelo {
namespace {

// The `range` folder under the build's test data directory holds the `dnase1.tsv` and
// `relaxin1.tsv` standard curves used below.
const std::string DataDir = std::string(TAVELO_TEST_DATA_DIR) + "/range/";

// Runs the tool in process with an empty standard input and returns its exit status. Both streams
// are copied into `out` and `err`, overwriting earlier contents, so one test can reuse the same
// strings across runs.
int RunProgram(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::istringstream in;
    std::ostringstream o, e;
    const int status = RunTaveloFit(args, in, o, e);
    out = o.str();
    err = e.str();
    return status;
}

// Binary mode keeps each `\n` as written. Writing an existing name again replaces that file, so
// every test uses its own name.
std::string WriteTemp(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(RangeProgramTest, SummaryAndJsonCarryTheRangeAndEverySample) {
    // Three samples after a `#` line: 0.3, then 1.2 and 1.25 on one tab-separated line as two
    // wells, then 2.5. The two-well sample is the one the JSON shows as `"responses": [1.2,
    // 1.25]`.
    const std::string samples = WriteTemp("samples.tsv", "# wells\n0.3\n1.2\t1.25\n2.5\n");
    std::string out, err;
    ASSERT_EQ(
        RunProgram({"--model", "4pl", "--samples", samples, DataDir + "dnase1.tsv"}, out, err),
        ExitFitDone)
        << err;
    // Without `--cv-limit` the summary states the 20 % default. The expected ULOQ coincides with
    // the highest standard, 12.5.
    for (const char* text :
         {"Working range (CV <= 20 %): LLOQ 0.0715336, ULOQ 12.5 (highest "
          "standard)",
          "SD proportional to mean^0.680902", "in range", "not computable", "outside +-25 %"})
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;

    // `--cv-limit` and `--confidence` are read as percentages and written as fractions with 17
    // significant digits: 15 becomes 0.14999999999999999 and 90 becomes 0.90000000000000002.
    ASSERT_EQ(RunProgram({"--model", "4pl", "--json", "--cv-limit", "15", "--confidence", "90",
                          "--samples", samples, DataDir + "dnase1.tsv"},
                         out, err),
              ExitFitDone)
        << err;
    for (const char* text : {"\"range_available\": true", "\"cv_limit\": 0.14999999999999999",
                             "\"confidence\": 0.90000000000000002", "\"kind\": \"power\"",
                             "\"responses\": [1.2, 1.25]", "\"flag\": \"not computable\"",
                             "\"method\": \"inversion\""})
        EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    // The JSON document ends with its closing brace followed by one newline.
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(out[out.size() - 2], '}');
}

// Background and Y transform reach the samples as they reach the standards: a
// sample equal to a standard's raw response back-calculates to that standard.
TEST(RangeProgramTest, SamplesGetTheStandardsBackgroundAndTransform) {
    // Six concentrations in duplicate. The pair at x = 1 reads 1.80 and 1.86, whose mean 1.83 is
    // the sample written next.
    const std::string data = WriteTemp(
        "bg.tsv", "x\ty\n0.1\t1.10\n0.1\t1.12\n0.3\t1.30\n0.3\t1.33\n1\t1.80\n1\t1.86\n3\t2.6\n"
                  "3\t2.7\n10\t3.4\n10\t3.5\n30\t3.9\n30\t3.95\n");
    const std::string samples = WriteTemp("bg_samples.tsv", "1.83\n");
    std::string plain, shifted, err;
    ASSERT_EQ(RunProgram({"--model", "4pl", "--json", "--samples", samples, data}, plain, err),
              ExitFitDone)
        << err;
    ASSERT_EQ(RunProgram({"--model", "4pl", "--json", "--background", "1.0", "--y-transform",
                          "sqrt", "--samples", samples, data},
                         shifted, err),
              ExitFitDone)
        << err;
    // 17 is the length of `"concentration": `, so `strtod` starts at the number. Both runs must
    // put the sample within 0.08 of the standard at 1.
    for (const std::string* out : {&plain, &shifted}) {
        const size_t at = out->find("\"concentration\": ");
        ASSERT_NE(at, std::string::npos) << *out;
        EXPECT_NEAR(std::strtod(out->c_str() + at + 17, nullptr), 1.0, 0.08) << *out;
    }
}

TEST(RangeProgramTest, ProfileIsWrittenAsPng) {
    // Removing any earlier file ensures the signature checked below comes from this run.
    const std::string png = ::testing::TempDir() + "profile.png";
    std::remove(png.c_str());
    std::string out, err;
    ASSERT_EQ(RunProgram({"--model", "4pl", "--profile", png, DataDir + "relaxin1.tsv"}, out, err),
              ExitFitDone)
        << err;
    // `relaxin1` has no range at the default CV limit, yet the profile picture is still written.
    EXPECT_NE(out.find("Working range (CV <= 20 %): none"), std::string::npos) << out;
    std::ifstream in(png, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    // These are the eight bytes every PNG file starts with.
    EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(RangeProgramTest, FitsWithoutCovarianceSayWhatIsNotAvailable) {
    // A spline fit has no parameter covariance, so no range is computed. Its sample is still
    // reported, flagged against the standards instead.
    const std::string samples = WriteTemp("nc_samples.tsv", "0.5\n");
    std::string out, err;
    ASSERT_EQ(
        RunProgram({"--model", "spline", "--samples", samples, DataDir + "dnase1.tsv"}, out, err),
        ExitFitDone)
        << err;
    EXPECT_NE(out.find("Working range: not available: the spline curve has no parameter "
                       "covariance"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("within standards"), std::string::npos) << out;

    const std::string png = ::testing::TempDir() + "none.png";
    // One iteration leaves the 4PL fit unconverged. The exit code says so, the profile is refused
    // on standard error, and no sample is judged in range.
    EXPECT_EQ(RunProgram({"--model", "4pl", "--max-iter", "1", "--samples", samples, "--profile",
                          png, DataDir + "dnase1.tsv"},
                         out, err),
              ExitNotConverged);
    EXPECT_NE(out.find("the fit did not converge"), std::string::npos) << out;
    EXPECT_NE(err.find("no precision profile"), std::string::npos) << err;
    EXPECT_EQ(out.find("in range"), std::string::npos) << out;
}

// --pool-variance reads every input once, standard input included, and every
// plate gets the one pooled exponent with its own sigma^2.
TEST(RangeProgramTest, PooledExponentReachesEveryPlate) {
    // `relaxin1` is fed through standard input because the argument `-` names it. Together with
    // `dnase1.tsv` that makes two plates.
    std::ifstream file(DataDir + "relaxin1.tsv");
    std::stringstream relaxin;
    relaxin << file.rdbuf();
    std::istringstream in(relaxin.str());
    std::ostringstream o, e;
    const std::string samples = WriteTemp("pool_samples.tsv", "0.3\n");
    ASSERT_EQ(RunTaveloFit({"--model", "4pl", "--json", "--samples", samples, "--pool-variance",
                            DataDir + "dnase1.tsv", "-"},
                           in, o, e),
              ExitFitDone)
        << e.str();
    const std::string out = o.str();
    // The pooled exponent must appear once per plate, so a second match is searched from just
    // after the first.
    const std::string pooled = "\"theta\": 0.78244687356024";
    const size_t first = out.find(pooled);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find(pooled, first + 1), std::string::npos) << out;
    EXPECT_NE(out.find("\"theta_source\": \"pooled\", \"pooled_plates\": 2"), std::string::npos);
}

TEST(RangeProgramTest, RefusesOptionsThatDoNotFitTogether) {
    const std::string samples = WriteTemp("r_samples.tsv", "0.5\n");
    const std::string bad = WriteTemp("bad_samples.tsv", "0.5\n0.4 x\n");
    const std::string data = DataDir + "dnase1.tsv";
    // `Args` follow `--model 4pl`. `Exit` is the expected status, and `Says` is a piece of the
    // expected standard error text.
    struct Row {
        std::vector<std::string> Args;
        int Exit;
        const char* Says;
    };
    // Each option that needs samples is refused alone. Limits out of range, options that conflict
    // and unreadable sample files are refused too. The rows with an empty `Says` are the nearby
    // combinations that must succeed.
    const Row rows[] = {
        {{"--cv-limit", "20", data}, ExitBadUsage, "apply only with --samples or --profile"},
        {{"--samples", samples, "--cv-limit", "0", data}, ExitBadUsage, "percentage"},
        {{"--samples", samples, "--confidence", "100", data}, ExitBadUsage, "percentage"},
        // Levels where the Student quantile is no longer held to 1e-9.
        {{"--samples", samples, "--confidence", "49.9", data}, ExitBadUsage, "50 to 99.9999"},
        {{"--samples", samples, "--confidence", "99.99999", data}, ExitBadUsage, "50 to 99.9999"},
        {{"--samples", samples, "--confidence", "99.9999", "--json", data}, ExitFitDone, ""},
        {{"--samples", samples, "--x-transform", "log10", data}, ExitBadUsage, "--x-transform"},
        {{"--profile", "p.png", data, data}, ExitBadUsage, "one input"},
        {{"--samples", bad, data}, ExitBadData, "samples line 2"},
        {{"--samples", ::testing::TempDir() + "missing.tsv", data}, ExitBadData, "cannot read"},
        {{"--range-rule", "calibrators", data}, ExitBadUsage, "apply only with --samples"},
        {{"--samples", samples, "--range-rule", "cv", data},
         ExitBadUsage,
         "profile or calibrators"},
        {{"--samples", samples, "--range-rule", "calibrators", data}, ExitFitDone, ""},
        {{"--theta", "0.7", data}, ExitBadUsage, "apply only with --samples"},
        {{"--pool-variance", data}, ExitBadUsage, "apply only with --samples"},
        {{"--samples", samples, "--theta", "3", data}, ExitBadUsage, "-0.5 to 2.5"},
        {{"--samples", samples, "--theta", "0.5", "--pool-variance", data},
         ExitBadUsage,
         "exclude each other"},
        {{"--samples", samples, "--pool-variance", data, ::testing::TempDir() + "missing.tsv"},
         ExitBadData,
         "--pool-variance: "},
        {{"--samples", samples, "--theta", "0.5", data}, ExitFitDone, ""},
        {{"--samples", samples, "--pool-variance", data, DataDir + "relaxin1.tsv"},
         ExitFitDone,
         ""},
    };
    // An empty `Says` is found at position 0 in any text, so rows ending in `ExitFitDone` check
    // only the exit status.
    for (const Row& r : rows) {
        std::string out, err;
        std::vector<std::string> args = {"--model", "4pl"};
        args.insert(args.end(), r.Args.begin(), r.Args.end());
        // `Says` labels the failure, so the failing row can be identified.
        EXPECT_EQ(RunProgram(args, out, err), r.Exit) << r.Says;
        EXPECT_NE(err.find(r.Says), std::string::npos) << err;
    }
}

} // namespace
} // namespace tavelo
