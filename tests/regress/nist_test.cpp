// Reference problems of the statistical reference datasets: linear and polynomial fits
// must reproduce the certified coefficients and standard deviations, and the non-linear
// driver must reach the certified minimum from both published starting points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/fpfault.h"
#include "numeric/one_based.h"
#include "regress/regress.h"

namespace tavelo {
namespace {

// ---- A small JSON reader, enough for the dataset descriptions -----------------------

struct Json {
    // The kind starts as Null, so a default Json (and the shared "none" value below) reads as
    // null. Bool values keep 1 or 0 in number, and object members keep their file order.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0.0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // Lookup is a linear scan that returns the first member with that key. A missing key, or a
    // lookup on a non-object, returns a shared static Null value, so chains such as
    // meta["certified"]["parameters"] never throw. A missing entry reads as empty text, number 0
    // and no items.
    const Json& operator[](const std::string& key) const {
        for (const auto& m : members)
            if (m.first == key) return m.second;
        static const Json none;
        return none;
    }
};

class JsonParser {
public:
    explicit JsonParser(std::string s) : src_(std::move(s)) {}
    // Exactly one value may be present. After it, only whitespace may remain, otherwise the parse
    // throws.
    Json Parse() {
        Json v = Value();
        Skip();
        if (pos_ != src_.size()) Fail("trailing text");
        return v;
    }

private:
    std::string src_;
    size_t pos_ = 0;

    // Every parse error ends here as a std::runtime_error that carries the byte offset reached in
    // src_.
    [[noreturn]] void Fail(const char* what) {
        throw std::runtime_error(std::string("JSON: ") + what + " at " + std::to_string(pos_));
    }
    void Skip() {
        while (pos_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[pos_])))
            ++pos_;
    }
    // Whitespace is skipped before every look, so callers always see the next significant
    // character. Running off the end throws instead of returning a sentinel.
    char Peek() {
        Skip();
        if (pos_ >= src_.size()) Fail("unexpected end");
        return src_[pos_];
    }
    // The character is consumed only after it matches; a mismatch throws with pos_ still on it.
    void Expect(char c) {
        if (Peek() != c) Fail("unexpected character");
        ++pos_;
    }
    // Inside the quotes, \n and \t are translated and any other escaped character is kept as
    // itself, which covers \" and \\. An unterminated string stops at the end of input, and the
    // closing Expect then throws "unexpected end".
    std::string Str() {
        Expect('"');
        std::string out;
        while (pos_ < src_.size() && src_[pos_] != '"') {
            if (src_[pos_] == '\\') {
                ++pos_;
                if (pos_ >= src_.size()) Fail("bad escape");
                const char e = src_[pos_];
                out += (e == 'n') ? '\n' : (e == 't') ? '\t' : e; // \uXXXX is not needed here
            } else {
                out += src_[pos_];
            }
            ++pos_;
        }
        Expect('"');
        return out;
    }
    // Dispatch is on the first significant character. Objects and arrays recurse through Value for
    // each element, and empty {} and [] return before the element loop. Keywords are matched by
    // prefix only. Anything else must be something strtod can read.
    Json Value() {
        Json v;
        const char c = Peek();
        if (c == '{') {
            v.kind = Json::Object;
            ++pos_;
            if (Peek() == '}') {
                ++pos_;
                return v;
            }
            for (;;) {
                std::string key = Str();
                Expect(':');
                v.members.emplace_back(std::move(key), Value());
                if (Peek() == ',') {
                    ++pos_;
                    continue;
                }
                Expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = Json::Array;
            ++pos_;
            if (Peek() == ']') {
                ++pos_;
                return v;
            }
            for (;;) {
                v.items.push_back(Value());
                if (Peek() == ',') {
                    ++pos_;
                    continue;
                }
                Expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = Json::String;
            v.text = Str();
            return v;
        }
        // compare with a length of 4 fails near the end of input, when fewer than four characters
        // are left, so a truncated keyword falls through to strtod and is rejected there.
        if (src_.compare(pos_, 4, "null") == 0) {
            pos_ += 4;
            return v;
        }
        if (src_.compare(pos_, 4, "true") == 0 || src_.compare(pos_, 5, "false") == 0) {
            v.kind = Json::Bool;
            v.number = src_[pos_] == 't' ? 1.0 : 0.0;
            pos_ += src_[pos_] == 't' ? 4 : 5;
            return v;
        }
        char* end = nullptr;
        v.kind = Json::Number;
        // strtod reads straight from the string buffer, and pos_ is moved past whatever it
        // consumed. If nothing was consumed, end equals the start and the value is rejected.
        v.number = std::strtod(src_.c_str() + pos_, &end);
        if (end == src_.c_str() + pos_) Fail("bad value");
        pos_ = static_cast<size_t>(end - src_.c_str());
        return v;
    }
};

// Reads the whole file into one string. A file that cannot be opened throws rather than giving
// empty text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// meta holds the parsed description. Its "data_file", "certified" and "starting_values" members
// drive the loaders and tests below.
struct Dataset {
    Json meta;
    TVector X, Y; // points at 1..N
    int N = 0;
};

// The description <name>.json names the data table through "data_file", and both files live in one
// directory. The table's first line is skipped. Blank lines are ignored. Every other line must
// begin with two numbers, and any further text on it is not read.
Dataset LoadDataset(const std::string& name) {
    const std::string dir = std::string(TAVELO_TEST_DATA_DIR) + "/nist/";
    Dataset d;
    d.meta = JsonParser(ReadFile(dir + name + ".json")).Parse();
    std::istringstream lines(ReadFile(dir + d.meta["data_file"].text));
    std::string line;
    std::getline(lines, line); // header "x<TAB>y"
    std::vector<double> xs, ys;
    while (std::getline(lines, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::istringstream f(line);
        double x = 0.0, y = 0.0;
        f >> x >> y;
        if (!f) throw std::runtime_error("bad data line in " + name + ": " + line);
        xs.push_back(x);
        ys.push_back(y);
    }
    d.N = static_cast<int>(xs.size());
    d.X = OneBased(xs);
    d.Y = OneBased(ys);
    return d;
}

// Number of correct significant digits of Estimate (log relative error, capped at 15);
// for a certified value of 0 the absolute error is used instead.
double DigitsCorrect(double Estimate, double Certified) {
    // A non-finite estimate counts as no correct digits. Example: an estimate of 2.000002 against
    // a certified 2 gives err 2e-6, relative 1e-6, so 6 digits. An error larger than the certified
    // value makes lre negative, and the clamp raises it to 0.
    if (!std::isfinite(Estimate)) return 0.0;
    const double err = std::fabs(Estimate - Certified);
    if (err == 0.0) return 15.0;
    const double lre =
        Certified == 0.0 ? -std::log10(err) : -std::log10(err / std::fabs(Certified));
    return std::clamp(lre, 0.0, 15.0);
}

// ---- Linear problems ------------------------------------------------------------------

struct LinearCase {
    const char* dataset;
    // Degree 1 is routed to FitStraightLine, and any other degree to FitPolynomial.
    int degree;    // 1: straight line
    double digits; // required for every coefficient and standard deviation
};

class NistLinear : public ::testing::TestWithParam<LinearCase> {};

TEST_P(NistLinear, ReproducesCertifiedCoefficientsAndDeviations) {
    const LinearCase& c = GetParam();
    const Dataset d = LoadDataset(c.dataset);
    const Json& certified = d.meta["certified"]["parameters"];
    // The certified parameters must be listed in order b0..b_degree, because item j is compared
    // with B[j].
    ASSERT_EQ(certified.items.size(), static_cast<size_t>(c.degree) + 1);

    TVector B(static_cast<size_t>(c.degree) + 1, 0.0);
    TMatrix V;
    AllocMatrix(V, c.degree, c.degree);
    TVector Ycalc(d.Y.size(), 0.0);
    FitStatistics stats;
    // The fit, the fitted values and RegressionStats all run inside GuardedCall, and its result is
    // taken as the fit's code. Ycalc is filled by Horner's rule from B[degree] down to B[0].
    const int code = GuardedCall([&] {
        const int r = c.degree == 1 ? FitStraightLine(d.X, d.Y, d.N, B, V)
                                    : FitPolynomial(d.X, d.Y, d.N, c.degree, B, V);
        if (r != 0) return r;
        for (int i = 1; i <= d.N; ++i) {
            double y = 0.0;
            for (int j = c.degree; j >= 0; --j)
                y = y * d.X[i] + B[j];
            Ycalc[i] = y;
        }
        RegressionStats(d.Y, Ycalc, d.N, 0, c.degree, V, stats);
        return r;
    });
    ASSERT_EQ(code, 0) << c.dataset;

    // Both minima start at the 15-digit cap. They only feed the printed summary, while each value
    // must reach c.digits on its own.
    double minCoef = 15.0, minSd = 15.0;
    for (int j = 0; j <= c.degree; ++j) {
        const Json& p = certified.items[static_cast<size_t>(j)];
        const double coefDigits = DigitsCorrect(B[j], p["value"].number);
        // The standard deviation of coefficient j is read as the square root of V[j][j] once
        // RegressionStats has run.
        const double sdDigits = DigitsCorrect(std::sqrt(V[j][j]), p["sd"].number);
        minCoef = std::min(minCoef, coefDigits);
        minSd = std::min(minSd, sdDigits);
        EXPECT_GE(coefDigits, c.digits) << c.dataset << " " << p["name"].text << " = " << B[j];
        EXPECT_GE(sdDigits, c.digits)
            << c.dataset << " sd(" << p["name"].text << ") = " << std::sqrt(V[j][j]);
    }
    std::printf("[ digits ] %-9s coefficients %.1f, standard deviations %.1f\n", c.dataset, minCoef,
                minSd);
}

// The dataset name becomes the test name, for example
// Certified/NistLinear.ReproducesCertifiedCoefficientsAndDeviations/Filip. The degree-10 Filip
// case requires only 7 digits.
INSTANTIATE_TEST_SUITE_P(
    Certified, NistLinear,
    ::testing::Values(LinearCase{"Norris", 1, 9.0}, LinearCase{"Pontius", 2, 11.0},
                      LinearCase{"Wampler1", 5, 9.0}, LinearCase{"Wampler2", 5, 9.0},
                      LinearCase{"Wampler3", 5, 13.0}, LinearCase{"Wampler4", 5, 13.0},
                      LinearCase{"Wampler5", 5, 13.0}, LinearCase{"Filip", 10, 7.0}),
    [](const auto& row) { return std::string(row.param.dataset); });

// ---- Non-linear problems -------------------------------------------------------------

struct NonlinearCase {
    const char* dataset;
    const char* start; // "start1" or "start2"
    double digits;     // required for every parameter
    // The parameters and the residual sum have separate digit targets; every case below asks 4 for
    // the parameters and 7 for the residual sum.
    double rssDigits;  // required for the residual sum of squares
};

// y = b1.(1 - exp(-b2.x)), parameters at 1..2.
double Misra1a(const TVector& B, double X) {
    return B[1] * (1.0 - std::exp(-B[2] * X));
}
// Partial derivatives go into D[1..2]: the derivative for b1 is 1 - e and for b2 is b1.x.e, with e
// = exp(-b2.x). The function argument and the trailing double are not used.
void Misra1aDeriv(const TRegFunc&, const TVector& B, TVector& D, double X, double) {
    const double e = std::exp(-B[2] * X);
    D[1] = 1.0 - e;
    D[2] = B[1] * X * e;
}

// y = b1 / (1 + exp(b2 - b3.x)), parameters at 1..3.
double Rat42(const TVector& B, double X) {
    return B[1] / (1.0 + std::exp(B[2] - B[3] * X));
}
// With q = 1 + e and e = exp(b2 - b3.x), the derivative for b1 is 1/q, for b2 is -b1.e/q^2 and for
// b3 is b1.x.e/q^2, written into D[1..3].
void Rat42Deriv(const TRegFunc&, const TVector& B, TVector& D, double X, double) {
    const double e = std::exp(B[2] - B[3] * X);
    const double q = 1.0 + e;
    D[1] = 1.0 / q;
    D[2] = -B[1] * e / (q * q);
    D[3] = B[1] * X * e / (q * q);
}

class NistNonlinear : public ::testing::TestWithParam<NonlinearCase> {};

// A case's dataset, model routines and published start (parameters at 1..last),
// inside bounds of +-1e6.
struct NonlinearProblem {
    // Any dataset other than "Misra1a" gets the Rat42 model. Starting values are looked up by the
    // certified parameter names, so a name absent from the chosen start reads as 0. start[0] stays
    // 0, and the bounds cover index 0 too.
    explicit NonlinearProblem(const NonlinearCase& c) : d(LoadDataset(c.dataset)) {
        const bool misra = std::string(c.dataset) == "Misra1a";
        func = misra ? TRegFunc(Misra1a) : TRegFunc(Rat42);
        deriv = misra ? TDerivProc(Misra1aDeriv) : TDerivProc(Rat42Deriv);
        const Json& given = d.meta["starting_values"][c.start];
        last = static_cast<int>(Certified().items.size());
        start.assign(static_cast<size_t>(last) + 1, 0.0);
        for (int j = 1; j <= last; ++j)
            start[j] = given[Certified().items[static_cast<size_t>(j - 1)]["name"].text].number;
        Bmin.assign(start.size(), -1E6);
        Bmax.assign(start.size(), 1E6);
    }
    const Json& Certified() const { return d.meta["certified"]["parameters"]; }

    Dataset d;
    TRegFunc func;
    TDerivProc deriv;
    int last = 0;
    TVector start, Bmin, Bmax;
};

TEST_P(NistNonlinear, ReachesCertifiedMinimumOrFailsWithACode) {
    const NonlinearCase& c = GetParam();
    // The fit runs on a copy of np.start, so np keeps the published starting values unchanged.
    const NonlinearProblem np(c);
    const Dataset& d = np.d;
    const TRegFunc& func = np.func;
    const TDerivProc& deriv = np.deriv;
    const Json& certified = np.Certified();
    const int last = np.last;
    TVector B = np.start;
    const TVector &Bmin = np.Bmin, &Bmax = np.Bmax;
    TMatrix V;
    AllocMatrix(V, last, last);
    TVector Ycalc(d.Y.size(), 0.0);
    FitStatistics stats;

    // Ycalc and the statistics are filled only when the minimiser returns OptOk.
    const int code = GuardedCall([&] {
        const int r =
            FitNonlinear(func, deriv, d.X, d.Y, d.N, 1, last, 4000, 0.001, B, Bmin, Bmax, V);
        if (r != OptOk) return r;
        for (int i = 1; i <= d.N; ++i)
            Ycalc[i] = func(B, d.X[i]);
        RegressionStats(d.Y, Ycalc, d.N, 1, last, V, stats);
        return r;
    });
    // A failure passes the test only with one of the three listed minimiser codes. It is printed,
    // and the accuracy checks are skipped.
    if (code != OptOk) {
        // Allowed, but only as one of the minimiser's failure codes.
        EXPECT_TRUE(code == OptSingular || code == OptBigLambda || code == OptNonConv) << code;
        std::printf("[ digits ] %-8s %s: minimiser code %d\n", c.dataset, c.start, code);
        return;
    }

    // The residual sum is recomputed here from Ycalc and compared with the certified residual sum
    // of squares.
    double rss = 0.0;
    for (int i = 1; i <= d.N; ++i)
        rss += (d.Y[i] - Ycalc[i]) * (d.Y[i] - Ycalc[i]);
    const double rssDigits =
        DigitsCorrect(rss, d.meta["certified"]["residual_sum_of_squares"].number);
    double minPar = 15.0, minSd = 15.0;
    for (int j = 1; j <= last; ++j) {
        const Json& p = certified.items[static_cast<size_t>(j - 1)];
        const double parDigits = DigitsCorrect(B[j], p["value"].number);
        minPar = std::min(minPar, parDigits);
        minSd = std::min(minSd, DigitsCorrect(std::sqrt(V[j][j]), p["sd"].number));
        EXPECT_GE(parDigits, c.digits)
            << c.dataset << " " << c.start << " " << p["name"].text << " = " << B[j];
    }
    EXPECT_GE(rssDigits, c.rssDigits) << c.dataset << " " << c.start << " RSS " << rss;
    std::printf("[ digits ] %-8s %s: parameters %.1f, standard deviations %.1f, residual sum of "
                "squares %.1f\n",
                c.dataset, c.start, minPar, minSd, rssDigits);
}

// The refinement from the same published starts reaches the certified minimum
// to more digits than the fit's parameter tolerance allows it.
TEST_P(NistNonlinear, RefinementReachesCertifiedMinimum) {
    // RefineLeastSquares starts from the published start with a cap of 500 iterations. Fewer than
    // 500 iterations means it stopped on its own before the cap. Each parameter must then reach 8
    // digits and r.Sum 10 digits.
    const NonlinearCase& c = GetParam();
    const NonlinearProblem np(c);
    TVector B = np.start;
    const RefineCounts r = RefineLeastSquares(np.func, np.deriv, np.d.X, np.d.Y, np.d.N, 1, np.last,
                                              500, B, np.Bmin, np.Bmax);
    EXPECT_FALSE(FpFaultPending());
    EXPECT_LT(r.Iterations, 500);
    for (int j = 1; j <= np.last; ++j) {
        const Json& p = np.Certified().items[static_cast<size_t>(j - 1)];
        EXPECT_GE(DigitsCorrect(B[j], p["value"].number), 8.0)
            << c.dataset << " " << c.start << " " << p["name"].text << " = " << B[j];
    }
    EXPECT_GE(DigitsCorrect(r.Sum, np.d.meta["certified"]["residual_sum_of_squares"].number), 10.0)
        << c.dataset << " " << c.start << " RSS " << r.Sum;
}

// Each dataset runs from both starting points. The test names join the dataset and the start, as
// in Misra1a_start2.
INSTANTIATE_TEST_SUITE_P(Certified, NistNonlinear,
                         ::testing::Values(NonlinearCase{"Misra1a", "start1", 4.0, 7.0},
                                           NonlinearCase{"Misra1a", "start2", 4.0, 7.0},
                                           NonlinearCase{"Rat42", "start1", 4.0, 7.0},
                                           NonlinearCase{"Rat42", "start2", 4.0, 7.0}),
                         [](const auto& row) {
                             return std::string(row.param.dataset) + "_" + row.param.start;
                         });

} // namespace
} // namespace tavelo
