// Reference problems fitted the way tavelo-fit fits them (from the model's own
// starting values): the NIST StRD problems whose model is one of ours, and ELISA-like
// standard curves whose least-squares optimum was computed independently.
#include "cli/fitcli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace tavelo {
namespace {

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    EXPECT_TRUE(f.good()) << path;
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The outcome tavelo-fit gives for the file: DriverCode, Params, StdErrors, Rss.
struct Fitted {
    int Code = 0;
    TVector Params, StdErrors;
    double Rss = 0.0;
};

Fitted FitFile(const std::string& path, const std::vector<std::string>& args) {
    CliFitRequest r;
    std::string error;
    EXPECT_TRUE(ParseFitArgs(args, r, error)) << error;
    const CliOutcome o = FitInputText(r, path, ReadText(path));
    EXPECT_TRUE(o.HasFit && o.HasRss) << o.Error;
    return {o.Fit.DriverCode, o.Fit.Params, o.Fit.StdErrors, o.Rss};
}

// Correct significant digits of Value against Certified (absolute error when the
// certified value is 0), at most 15.
double Digits(double value, double certified) {
    double err = std::fabs(value - certified);
    if (certified != 0.0) err /= std::fabs(certified);
    if (err == 0.0) return 15.0;
    return std::clamp(-std::log10(err), 0.0, 15.0);
}

struct Certified {
    std::vector<double> values, sds;
    double rss = 0.0;
};

// The certified block of one of our NIST JSON files: the "value"/"sd" pairs of its
// parameter list, in NIST order, and the residual sum of squares.
Certified ReadCertified(const std::string& path) {
    const std::string json = ReadText(path);
    Certified c;
    std::size_t p = json.find("\"certified\"");
    const std::size_t end = json.find(']', json.find("\"parameters\"", p));
    auto number = [&](std::size_t at) { return std::strtod(json.c_str() + at, nullptr); };
    while ((p = json.find("\"value\":", p)) < end) {
        c.values.push_back(number(p + 8));
        p = json.find("\"sd\":", p);
        c.sds.push_back(number(p + 5));
    }
    p = json.find("\"residual_sum_of_squares\":", end);
    c.rss = number(p + 26);
    return c;
}

struct NistCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<int> index; // our parameter index of each certified parameter
    // Digits required (below what is reached, see docs/accuracy.md); for a certified
    // residual sum of 0 the RSS bound is absolute: rss below 10^-rssDigits.
    double rssDigits, paramDigits, seDigits;
};

void CheckNist(const NistCase& c, const std::vector<std::string>& extra) {
    const std::string dir = std::string(TAVELO_TEST_DATA_DIR) + "/nist/";
    const Certified cert = ReadCertified(dir + c.name + ".json");
    ASSERT_EQ(cert.values.size(), c.index.size());
    auto args = c.args;
    args.insert(args.end(), extra.begin(), extra.end());
    const Fitted r = FitFile(dir + c.name + ".tsv", args);
    ASSERT_EQ(r.Code, 0);
    const double rssDigits = Digits(r.Rss, cert.rss);
    double minParam = 15, minSe = 15;
    for (std::size_t k = 0; k < c.index.size(); ++k) {
        minParam = std::min(minParam, Digits(r.Params[c.index[k]], cert.values[k]));
        minSe = std::min(minSe, Digits(r.StdErrors[c.index[k]], cert.sds[k]));
    }
    std::printf("%-9s %-12s rss %.1f digits, parameters >= %.1f, std errors >= %.1f\n", c.name,
                extra.empty() ? "defaults" : "tol 1e-10", rssDigits, minParam, minSe);
    EXPECT_GE(rssDigits, c.rssDigits);
    EXPECT_GE(minParam, c.paramDigits);
    EXPECT_GE(minSe, c.seDigits);
}

const std::vector<std::string> Degree5 = {"--model", "poly", "--degree", "5"};

// Linear problems: the same at both tolerances (no iterations).
TEST(NistReferenceTest, LinearProblems) {
    const NistCase cases[] = {
        {"Norris", {"--model", "line"}, {0, 1}, 13, 13, 13},
        {"Wampler1", Degree5, {0, 1, 2, 3, 4, 5}, 15, 14.5, 14.5},
        {"Wampler2", Degree5, {0, 1, 2, 3, 4, 5}, 15, 13, 14},
        {"Wampler3", Degree5, {0, 1, 2, 3, 4, 5}, 14, 14.5, 13},
        {"Wampler4", Degree5, {0, 1, 2, 3, 4, 5}, 14, 14.5, 13},
        {"Wampler5", Degree5, {0, 1, 2, 3, 4, 5}, 14, 14.5, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckNist(c, {});
    }
}

// Raw powers of large X (Pontius: up to 3e6) and the degree-10 basis of Filip have
// singular values spanning more than the rank tolerance; the rank is decided on the
// column-equilibrated design, which keeps every direction the data determine. Filip's
// coefficients reach 14 digits only when the exact powers of X are fitted, not their
// roundings; its residual sum (and with it the standard errors) is evaluated in
// double and keeps about 8.
TEST(NistReferenceTest, IllConditionedPolynomialsReachTheCertifiedValues) {
    const NistCase cases[] = {
        {"Pontius", {"--model", "poly", "--degree", "2"}, {0, 1, 2}, 12, 11, 11},
        {"Filip",
         {"--model", "poly", "--degree", "10"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         7,
         13.5,
         7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckNist(c, {});
    }
}

TEST(NistReferenceTest, NonlinearProblemsAtTheWindowsTolerance) {
    const NistCase cases[] = {
        {"Misra1a", {"--model", "exp", "--no-constant"}, {1, 2}, 8, 5, 5},
        {"Rat42", {"--model", "logistic", "--no-constant"}, {1, 3, 2}, 7, 4.5, 2.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckNist(c, {});
    }
}

// Misra1a's minimum lies in a flat valley: along it a relative parameter change of 5e-9
// changes the residual sum by about one part in 1e15, the rounding of the sum itself, so
// about 8 parameter digits are what double precision resolves; where within that band
// the iteration stops depends on the last bits of the model values.
TEST(NistReferenceTest, NonlinearProblemsAtTightTolerance) {
    const NistCase cases[] = {
        {"Misra1a", {"--model", "exp", "--no-constant"}, {1, 2}, 10, 8, 7.5},
        {"Rat42", {"--model", "logistic", "--no-constant"}, {1, 3, 2}, 11, 10, 8.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckNist(c, {"--tol", "1e-10"});
    }
}

// ---- ELISA-like standard curves --------------------------------------------------------

struct Optimum {
    std::string model;
    double rss = 0.0;
};

Optimum ReadOptimum(const std::string& name) {
    std::istringstream lines(ReadText(std::string(TAVELO_TEST_DATA_DIR) + "/elisa/optima.tsv"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        Optimum o;
        std::string n;
        f >> n >> o.model >> o.rss;
        if (n == name) return o;
    }
    ADD_FAILURE() << "no optimum for " << name;
    return {};
}

// The window's defaults: tol 0.001, 4000 iterations, margin factors 0.05. Each
// curve ends within 1e-6 relative of the independent optimum and never below it.
TEST(ElisaReferenceTest, WindowDefaultsReachTheLeastSquaresOptimum) {
    const char* const cases[] = {"rising_4pl", "falling_4pl", "steep_4pl", "noisy_4pl",
                                 "rising_5pl",
                                 // The optimum has A as the lower asymptote, the orientation of the
                                 // second fit, from the mirrored starting curve.
                                 "falling_5pl", "asym_5pl",
                                 // The optimum lies far along a flat valley (B -> -inf, n -> 0),
                                 // where the fits stop short of it, 2e-4 above; the refinement of
                                 // the kept fit goes on to it.
                                 "partial_top_5pl"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        const Optimum opt = ReadOptimum(name);
        const Fitted r = FitFile(std::string(TAVELO_TEST_DATA_DIR) + "/elisa/" + name + ".tsv",
                                 {"--model", opt.model});
        ASSERT_EQ(r.Code, 0);
        const double gap = (r.Rss - opt.rss) / opt.rss;
        std::printf("%-16s %s rss %.12g optimum %.12g relative excess %.2e\n", name,
                    opt.model.c_str(), r.Rss, opt.rss, gap);
        EXPECT_GT(gap, -1e-9);
        EXPECT_LT(gap, 1e-6);
    }
}

} // namespace
} // namespace tavelo
