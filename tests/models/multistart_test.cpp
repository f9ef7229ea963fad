// The sigmoids fitted from further starting curves: the curve kept is never
// worse than the fits from the data's starting curve, equal optima keep those
// fits bit for bit, the shapes the starting curves are written from round-trip
// through every sigmoid family, and a step is reported as a limit of the family
// and approached as closely as the fit's tolerance allows.
#include "models/fitlogis.h"
#include "models/logis2.h"
#include "models/logis3.h"
#include "models/models.h"
#include "numeric/fpfault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace tavelo {
namespace {

struct Points {
    TVector x{0.0}, y{0.0};
};

Points ReadCurve(const std::string& path) {
    Points p;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        double x = 0, y = 0;
        if (s >> x >> y) {
            p.x.push_back(x);
            p.y.push_back(y);
        }
    }
    return p;
}

ModelSpec Sigmoid(const std::string& name) {
    const TVector general{1.0, 1.0, 0, 0, 0}, none{0, 0, 0, 0, 0};
    if (name == "4pl") return SetModel(ModelLogistic4, VarianceConstant, none);
    if (name == "5pl") return SetModel(ModelLogistic5, VarianceConstant, none);
    return SetModel(ModelLogistic, VarianceConstant, general);
}

FitSummary Fit(const ModelSpec& m, Points p, bool multi, double lowerMargin = NarrowMarginFactor) {
    FitProblem problem;
    problem.Model = m;
    problem.X = &p.x;
    problem.Y = &p.y;
    problem.N = static_cast<int>(p.x.size()) - 1;
    FitOptions options;
    options.BothOrientations = true;
    options.MultiStart = multi;
    options.Margins.Lower = lowerMargin;
    FitSummary s = FitModel(problem, options);
    EXPECT_FALSE(FpFaultPending());
    return s;
}

double Rss(const ModelSpec& m, const TVector& b, const Points& p) {
    double s = 0.0;
    for (std::size_t i = 1; i < p.x.size(); ++i) {
        const double r = p.y[i] - ModelFunc(m, b, p.x[i]);
        s += r * r;
    }
    ClearFpFaults();
    return s;
}

// Every ELISA curve under each sigmoid (the general logistic on log10 x): the
// further starts never end above the fits from the data's starting curve, and
// where they keep one of those fits it is kept unchanged, bit for bit.
TEST(MultiStart, NeverWorseAndEqualOptimaUnchanged) {
    const std::string dir = std::string(TAVELO_TEST_DATA_DIR) + "/elisa/";
    for (const char* curve : {"rising_4pl", "falling_4pl", "steep_4pl", "noisy_4pl", "rising_5pl",
                              "falling_5pl", "asym_5pl", "partial_top_5pl"})
        for (const char* model : {"4pl", "5pl", "glog"}) {
            SCOPED_TRACE(std::string(curve) + " " + model);
            Points p = ReadCurve(dir + curve + ".tsv");
            ASSERT_GT(p.x.size(), 8u);
            if (std::string(model) == "glog")
                for (std::size_t i = 1; i < p.x.size(); ++i)
                    p.x[i] = p.x[i] > 0.0 ? std::log10(p.x[i]) : -3.0;
            const ModelSpec m = Sigmoid(model);
            const FitSummary before = Fit(m, p, false), now = Fit(m, p, true);
            ASSERT_TRUE(before.Converged());
            ASSERT_TRUE(now.Converged());
            EXPECT_LE(Rss(m, now.B, p), Rss(m, before.B, p));
            EXPECT_GE(now.StartsTried, before.StartsTried);
            if (now.Start == FitStart::Data || now.Start == FitStart::Mirrored) {
                EXPECT_EQ(now.Mirrored, before.Mirrored);
                for (int j = now.FirstParam; j <= now.LastParam; ++j)
                    EXPECT_EQ(now.B[j], before.B[j]) << j;
            } else {
                EXPECT_LT(Rss(m, now.B, p), Rss(m, before.B, p) * (1.0 - 1e-6));
            }
        }
}

// The points of one simulated plate (X as log10 x for the general logistic).
Points ReadPlate(int plate, bool logX) {
    Points p;
    std::ifstream f(std::string(TAVELO_TEST_DATA_DIR) + "/plates/plates.tsv");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        int k = 0;
        double x = 0, y = 0;
        if (s >> k >> x >> y && k == plate) {
            p.x.push_back(logX ? std::log10(x) : x);
            p.y.push_back(y);
        }
    }
    return p;
}

// The independent minimiser's lowest residual sum of squares for a plate: of the
// 5PL, or of the general logistic on log10 x.
double PlateOptimum(int plate, bool logistic) {
    std::ifstream f(std::string(TAVELO_TEST_DATA_DIR) + "/plates/optima.tsv");
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        int k = 0;
        std::string direction;
        double v[13] = {};
        s >> k >> direction;
        for (double& e : v)
            s >> e;
        if (k == plate) return logistic ? v[12] : v[6];
    }
    return std::nan("");
}

// A plate whose general logistic (on log10 x) faults from both orientations of
// the data's starting curve: the fault still ends those fits as before, and a
// further start that converges replaces the failed fit.
TEST(MultiStart, ConvergedFurtherFitReplacesAFaultedFit) {
    Points p = ReadPlate(238, true);
    ASSERT_EQ(p.x.size(), 17u);
    const ModelSpec m = Sigmoid("glog");
    const FitSummary before = Fit(m, p, false), now = Fit(m, p, true);
    EXPECT_EQ(before.Termination, FitTermination::ArithmeticFault);
    ASSERT_TRUE(now.Converged());
    EXPECT_NE(now.Start, FitStart::Data);
    EXPECT_GT(now.StartsTried, 2);
    EXPECT_TRUE(std::isfinite(Rss(m, now.B, p)));
}

// Plates where the fit from the mirrored starting curve crawls along a flat
// valley for hundreds of iterations (497 on plate 124, 1105 on plate 126)
// before its parameters settle: with the further starts it is cut short and
// carried on down its valley. On plate 126 the data's fit stays the curve
// kept, bit for bit, for a fifth of the evaluations; on plate 124 the
// mirrored curve, carried on, ends at the optimum, 4.5 % below both fits.
TEST(MultiStart, MirroredFitThatCrawlsGoesOnDownItsValley) {
    const ModelSpec m = Sigmoid("5pl");
    {
        const Points p = ReadPlate(126, false);
        const FitSummary before = Fit(m, p, false), now = Fit(m, p, true);
        ASSERT_TRUE(before.Converged());
        ASSERT_TRUE(now.Converged());
        EXPECT_EQ(now.Start, FitStart::Data);
        for (int j = now.FirstParam; j <= now.LastParam; ++j)
            EXPECT_EQ(now.B[j], before.B[j]) << j;
        EXPECT_LT(now.Evaluations, before.Evaluations / 4);
    }
    {
        const Points p = ReadPlate(124, false);
        const FitSummary before = Fit(m, p, false), now = Fit(m, p, true);
        ASSERT_TRUE(now.Converged());
        EXPECT_EQ(now.Start, FitStart::Mirrored);
        EXPECT_TRUE(now.Mirrored);
        EXPECT_LT(Rss(m, now.B, p), 0.96 * Rss(m, before.B, p));
        EXPECT_LE(Rss(m, now.B, p), PlateOptimum(124, false) * (1.0 + 1e-6));
        EXPECT_LT(now.Evaluations, before.Evaluations);
    }
}

// Plates whose least-squares curve lies towards the limit of an unbounded
// exponent (the independent minimiser stopped with n in the thousands): the
// fits from both orientations of the data's starting curve end more than 10 %
// above that optimum at a moderate exponent; the further starts reach it within
// 1e-6 (or end below it), past an exponent of 100, with the limit notice. On
// plate 10 the 5PL's further fits stop short of the optimum, the last with its
// exponent held at one of the values the valley is followed to, and the
// refinement of that curve goes on to it. On plates 345 and 159 the 5PL's own
// parameters do not get there (its mid-point dose
// runs off towards 1e-5); the same curves fitted as the general logistic on
// ln x do, and the 5PL is fitted from the curve found there.
TEST(MultiStart, ExtremeAsymmetryIsReachedAndTold) {
    struct Case {
        int plate;
        const char* model;
    };
    for (const Case c : {Case{205, "5pl"}, Case{10, "5pl"}, Case{345, "5pl"}, Case{159, "5pl"},
                         Case{205, "glog"}, Case{345, "glog"}}) {
        SCOPED_TRACE(std::to_string(c.plate) + " " + c.model);
        const bool logistic = std::string(c.model) == "glog";
        const Points p = ReadPlate(c.plate, logistic);
        ASSERT_EQ(p.x.size(), 17u);
        const double optimum = PlateOptimum(c.plate, logistic);
        ASSERT_GT(optimum, 0.0);
        const ModelSpec m = Sigmoid(c.model);
        const FitSummary before = Fit(m, p, false), now = Fit(m, p, true);
        ASSERT_TRUE(before.Converged());
        EXPECT_GT(Rss(m, before.B, p), 1.1 * optimum);
        ASSERT_TRUE(now.Converged());
        EXPECT_LE(Rss(m, now.B, p), (1.0 + 1e-6) * optimum);
        EXPECT_GT(now.B[4], 1e2);
        EXPECT_TRUE(now.AtFamilyLimit);
        EXPECT_NE(now.Start, FitStart::Data);
    }
}

// The sigmoid one start is written from: Shape and FromShape are inverse, the
// curve runs from Left at the low end of its abscissa to Right at the high end
// with the half-way response at Mid, and Flip writes the mirror family's curve
// (the same curve at exponent 1).
TEST(MultiStart, ShapesRoundTripThroughEverySigmoid) {
    struct Case {
        const char* model;
        double n;
    };
    for (const Case c : {Case{"4pl", 1.0}, Case{"5pl", 0.4}, Case{"5pl", 3.0}, Case{"5pl", 1.0},
                         Case{"glog", 0.4}, Case{"glog", 2.5}}) {
        SCOPED_TRACE(std::string(c.model) + " n " + std::to_string(c.n));
        const ModelSpec m = Sigmoid(c.model);
        const ModelFamily& f = *FamilyOf(m.Code);
        ASSERT_TRUE(f.Shape && f.FromShape);
        SigmoidShape s;
        s.Left = 2.5;
        s.Right = 0.1;
        s.Mid = 1.2;
        s.K = 1.7;
        s.N = c.n;
        for (const bool flip : {false, true}) {
            TVector b(5, 0.0);
            f.FromShape(m, s, flip, b);
            auto at = [&](double t) { return ModelFunc(m, b, f.LogAbscissa ? std::exp(t) : t); };
            EXPECT_NEAR(at(s.Mid), 0.5 * (s.Left + s.Right), 1e-12);
            EXPECT_NEAR(at(s.Mid - 40.0), s.Left, 1e-6);
            EXPECT_NEAR(at(s.Mid + 40.0), s.Right, 1e-6);
            SigmoidShape back;
            ASSERT_TRUE(f.Shape(m, b, back));
            EXPECT_NEAR(back.Left, s.Left, 1e-12);
            EXPECT_NEAR(back.Right, s.Right, 1e-12);
            EXPECT_NEAR(back.Mid, s.Mid, 1e-12);
            EXPECT_NEAR(back.K, s.K, 1e-12);
            EXPECT_NEAR(back.N, std::string(c.model) == "4pl" ? 1.0 : c.n, 1e-12);
        }
        // The two ways round are one curve at exponent 1 and two curves otherwise.
        TVector b0(5, 0.0), b1(5, 0.0);
        f.FromShape(m, s, false, b0);
        f.FromShape(m, s, true, b1);
        const double t = s.Mid + 1.0 / s.K;
        const double x = f.LogAbscissa ? std::exp(t) : t;
        if (c.n == 1.0 || std::string(c.model) == "4pl")
            EXPECT_NEAR(ModelFunc(m, b0, x), ModelFunc(m, b1, x), 1e-12);
        else
            EXPECT_GT(std::fabs(ModelFunc(m, b0, x) - ModelFunc(m, b1, x)), 1e-3);
    }
    ClearFpFaults();
}

// An exponent so small that 2^(1/n) overflows (fits that run towards n -> 0
// end there): the shape still reads back, its mid-point at ln 2 / n from where
// the logit term is 0, without leaving a fault flag, so the limit notice can see it.
TEST(MultiStart, TinyExponentShapeReadsBack) {
    for (const char* model : {"5pl", "glog"}) {
        SCOPED_TRACE(model);
        const ModelSpec m = Sigmoid(model);
        const ModelFamily& f = *FamilyOf(m.Code);
        const double n = 1e-4, slope = 20.0;
        // 5PL: A, B, C, D, n; general logistic: A, B, a, b, n.
        const TVector b = std::string(model) == "5pl" ? TVector{2.5, slope, 3.0, 0.1, n}
                                                      : TVector{2.5, 0.1, slope, 4.0, n};
        ClearFpFaults();
        SigmoidShape s;
        ASSERT_TRUE(f.Shape(m, b, s));
        EXPECT_FALSE(FpFaultPending());
        EXPECT_EQ(s.N, n);
        const double expected = std::string(model) == "5pl"
                                    ? std::log(3.0) + std::log(2.0) / n / slope
                                    : (4.0 - std::log(2.0) / n) / slope;
        EXPECT_NEAR(s.Mid, expected, 1e-12 * std::fabs(expected));
    }
}

// Duplicates that jump between two adjacent doses and are flat elsewhere: the
// 4PL that fits best is a step, and the summary says so instead of presenting
// an ordinary curve.
TEST(MultiStart, StepIsReportedAsFamilyLimit) {
    Points p;
    const double doses[] = {1, 3, 9, 27, 81, 243, 729};
    const double low[] = {0.101, 0.099, 0.102, 0.098, 0.100, 0.101, 0.099};
    for (int k = 0; k < 7; ++k)
        for (int r = 0; r < 2; ++r) {
            p.x.push_back(doses[k]);
            const double jitter = r ? 0.002 : -0.002;
            p.y.push_back(k < 4 ? low[k] + jitter : 2.0 + low[k] + jitter);
        }
    const ModelSpec m = Sigmoid("4pl");
    const FitSummary now = Fit(m, p, true);
    ASSERT_TRUE(now.Converged());
    EXPECT_TRUE(now.AtFamilyLimit);
    SigmoidShape s;
    ASSERT_TRUE(FamilyOf(m.Code)->Shape(m, now.B, s));
    EXPECT_GT(s.Mid, std::log(27.0));
    EXPECT_LT(s.Mid, std::log(81.0));

    // An ordinary curve through the same doses is not at a limit.
    Points q = p;
    for (std::size_t i = 1; i < q.x.size(); ++i)
        q.y[i] = 0.1 + 2.0 / (1.0 + std::pow(q.x[i] / 30.0, -1.0)) + (i % 2 ? 0.01 : -0.01);
    const FitSummary ordinary = Fit(m, q, true);
    ASSERT_TRUE(ordinary.Converged());
    EXPECT_FALSE(ordinary.AtFamilyLimit);
}

// Points of doses in R replicates, y[k] at doses[k].
template <std::size_t L, std::size_t R>
Points Replicates(const double (&doses)[L], const double (&y)[L][R]) {
    Points p;
    for (std::size_t k = 0; k < L; ++k)
        for (const double r : y[k]) {
            p.x.push_back(doses[k]);
            p.y.push_back(r);
        }
    return p;
}

// The residual sum of the best step through the points (x sorted by level):
// one mean below, one above, and at most one level in between at its own mean
// held between the two; every place is tried.
double BestStepSum(const Points& p) {
    std::vector<std::pair<double, double>> xy;
    for (std::size_t i = 1; i < p.x.size(); ++i)
        xy.emplace_back(p.x[i], p.y[i]);
    std::sort(xy.begin(), xy.end());
    std::vector<std::vector<double>> levels;
    for (std::size_t i = 0; i < xy.size(); ++i) {
        if (i == 0 || xy[i].first != xy[i - 1].first) levels.emplace_back();
        levels.back().push_back(xy[i].second);
    }
    auto mean = [](const std::vector<double>& v) {
        double s = 0.0;
        for (const double y : v)
            s += y;
        return s / static_cast<double>(v.size());
    };
    auto about = [](const std::vector<double>& v, double m) {
        double s = 0.0;
        for (const double y : v)
            s += (y - m) * (y - m);
        return s;
    };
    auto join = [&](std::size_t from, std::size_t to) {
        std::vector<double> v;
        for (std::size_t k = from; k < to; ++k)
            v.insert(v.end(), levels[k].begin(), levels[k].end());
        return v;
    };
    double best = std::numeric_limits<double>::infinity();
    const std::size_t L = levels.size();
    for (std::size_t k = 1; k < L; ++k) {
        const std::vector<double> lo = join(0, k), hi = join(k, L);
        best = std::min(best, about(lo, mean(lo)) + about(hi, mean(hi)));
        if (k + 1 < L) {
            const std::vector<double> below = join(0, k), above = join(k + 1, L);
            const double a = mean(below), b = mean(above);
            const double v = std::clamp(mean(levels[k]), std::min(a, b), std::max(a, b));
            best = std::min(best, about(below, a) + about(above, b) + about(levels[k], v));
        }
    }
    return best;
}

// Triplicates whose least-squares 4PL is the step through the second dose: no
// curve fits below the step's sum, and the command's curve comes within a few
// parts in a million of it (the fit from the data's start alone stops 1.7e-5
// above, held by the parameter tolerance in the flat valley) and is reported
// as a limit of the family.
TEST(MultiStart, StepThroughOneLevelIsApproachedAndTold) {
    const double doses[] = {1, 5, 25, 125, 625, 3125};
    const double y[6][3] = {{0.3640, 0.3535, 0.3750}, {0.6384, 0.6527, 0.6322},
                            {1.8889, 1.8843, 1.9150}, {1.9127, 1.8855, 1.8553},
                            {1.8508, 1.9020, 1.8741}, {1.8554, 1.8883, 1.8667}};
    const Points p = Replicates(doses, y);
    const ModelSpec m = Sigmoid("4pl");
    const double step = BestStepSum(p);
    const FitSummary before = Fit(m, p, false);
    const FitSummary now = Fit(m, p, true);
    ASSERT_TRUE(before.Converged());
    ASSERT_TRUE(now.Converged());
    const double rssBefore = Rss(m, before.B, p), rssNow = Rss(m, now.B, p);
    EXPECT_GT(rssBefore, step * (1.0 + 1e-5));
    EXPECT_GE(rssNow, step * (1.0 - 1e-12));
    EXPECT_LT(rssNow, step * (1.0 + 5e-6));
    EXPECT_TRUE(now.AtFamilyLimit);
}

// A 4PL set whose least-squares problem has no minimum: a jump between the
// second and third of seven doses 1.3 decades apart, flat on either side. The
// fits towards the step stop at singular steps once the slope's column vanishes
// beside the ends'; with the slope held below that and then on past it (the
// other parameters fitted at each held slope), they converge within 1e-4 of
// the best step's sum, where the fit from the data's starting curve stays more
// than 10 % above it.
TEST(MultiStart, StepWithHeldSlopeComesWithinATenThousandth) {
    const double doses[] = {0.0029122743367427728, 0.05810751234953844, 1.1593972960762282,
                            23.13301732937715,     461.56437708828258,  9209.4200753633577,
                            183752.08819090368};
    const double y[7][3] = {{1.0847799903411699, 1.0820529652381841, 1.078722916073189},
                            {1.0839585435756984, 1.0818032006762059, 1.1000095826953735},
                            {0.39680625324222824, 0.40619386321935352, 0.39743432710647997},
                            {0.39052917557197497, 0.40249049663296194, 0.40350192337105861},
                            {0.40414014885804878, 0.40464362938087184, 0.39980781565921686},
                            {0.39930315310253378, 0.39253051470888511, 0.39809407263474295},
                            {0.40190938468914428, 0.39729066294296617, 0.40304094690890352}};
    const Points p = Replicates(doses, y);
    const ModelSpec m = Sigmoid("4pl");
    const double step = BestStepSum(p);
    const FitSummary before = Fit(m, p, false), now = Fit(m, p, true);
    ASSERT_TRUE(before.Converged());
    ASSERT_TRUE(now.Converged());
    EXPECT_GT(Rss(m, before.B, p), 1.1 * step);
    EXPECT_GE(Rss(m, now.B, p), step * (1.0 - 1e-12));
    EXPECT_LT(Rss(m, now.B, p), 1.0001 * step);
    EXPECT_TRUE(now.AtFamilyLimit);
}

// Simulated 5PL plates whose least-squares curve lies in a valley towards a
// limit of the family (a sharp bend on one side, |B| in the tens, n far below
// 1): the further fits that get there stop short, at singular steps or the
// iteration limit, and are fitted again from where they stopped with the slope
// or the exponent held, and the kept curve is refined further along the
// valley. On the first plate the fits from the data's starting curve end 7
// times above the independent minimiser's sum (and the free further starts
// 1.5 % above it); on the second (a rise over the top two doses only) they end
// at a singular step 700 times above it. On both the command's converged curve
// is within 1e-6 of that sum, with the limit notice.
TEST(MultiStart, StoppedShortInAValleyIsFittedWithAParameterHeld) {
    struct Case {
        const char* name;
        double doses[8];
        double y[8][2];
        double optimum; // the independent minimiser's residual sum of squares
        double within;
        bool notice;
    };
    const Case cases[] = {
        {"bend at the top",
         {0.0035185643227074975, 0.0090226804456479907, 0.023136926018062807, 0.05933019004607628,
          0.15214084395461347, 0.3901358883436245, 1.0004283361217257, 2.565405761475982},
         {{0.107, 0.0993},
          {0.1024, 0.1063},
          {0.1005, 0.1068},
          {0.1059, 0.1025},
          {0.1174, 0.1092},
          {0.125, 0.1232},
          {0.2541, 0.2309},
          {0.486, 0.5055}},
         0.00063031799845000413,
         1e-6,
         true},
        {"rise over two doses",
         {0.11744291092048142, 0.44650655529835209, 1.6975746118843151, 6.4540140087945934,
          24.537535218838137, 93.28932874878798, 354.67697879117003, 1348.4474695190302},
         {{0.1207, 0.1243},
          {0.1247, 0.1289},
          {0.1302, 0.1333},
          {0.1181, 0.1238},
          {0.118, 0.1285},
          {0.1197, 0.129},
          {0.2353, 0.2153},
          {1.7372, 1.69}},
         0.0015984666666667661,
         1e-5,
         true},
    };
    const ModelSpec m = Sigmoid("5pl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Points p = Replicates(c.doses, c.y);
        const FitSummary before = Fit(m, p, false), now = Fit(m, p, true);
        EXPECT_GT(Rss(m, before.B, p), 5.0 * c.optimum);
        ASSERT_TRUE(now.Converged());
        EXPECT_LT(Rss(m, now.B, p), c.optimum * (1.0 + c.within));
        EXPECT_EQ(now.AtFamilyLimit, c.notice);
    }
}

// A simulated 5PL plate (set 67 of bench/sim) whose least-squares curve runs
// with its mid-point dose to the box's bound 1e6 (the independent minimiser
// ends at C = 999,995, n = 47: the curve with all its bend at the top). The
// further fits stop 1.3e-3 above that sum; the refinement of the kept curve
// goes on to the bound, where no free fit converges, and the curve is fitted
// from there with C held on it: within 1e-6, with the limit notice.
TEST(MultiStart, RefinedCurveOnItsBoundIsFittedWithThatParameterHeld) {
    const double doses[8] = {4.9444603553212101, 10.074913863004571, 20.528810436860635,
                             41.829842287790783, 85.233175648585103, 173.67252262538335,
                             353.87799275979449, 721.06762697185604};
    const double y[8][2] = {{0.7219, 0.7203}, {1.0433, 1.0511}, {1.3936, 1.3733}, {1.5216, 1.6082},
                            {1.6885, 1.8241}, {1.9746, 1.9438}, {1.9285, 1.865},  {2.0458, 1.9896}};
    const double optimum = 0.039873280901919217;
    const Points p = Replicates(doses, y);
    const ModelSpec m = Sigmoid("5pl");
    const FitSummary now = Fit(m, p, true);
    ASSERT_TRUE(now.Converged());
    EXPECT_LT(Rss(m, now.B, p), optimum * (1.0 + 1e-6));
    EXPECT_GT(now.B[2], 0.999e6);
    EXPECT_EQ(now.V[2][2], 0.0); // held, not estimated
    EXPECT_TRUE(now.AtFamilyLimit);
}

// A simulated plate (set 3 of bench/sim) whose least-squares curve is a sharp
// bend at the top (the independent minimiser: B = 19.5, n = 0.016), fitted as
// the 5PL and as the general logistic on log10 x. The further fits from the
// starting curves stopped short in that valley, the best 1.5 % above its sum;
// each start now goes down its valley by the decomposed steps before its fit,
// and the command ends within 1e-6 (the 5PL with the limit notice: its
// exponent is below 1e-2).
TEST(MultiStart, StartsApproachTheirValleyBeforeTheFit) {
    const double doses[8] = {0.69831242958436746, 1.8974768312967398, 5.1558846338319793,
                             14.009734358241277,  38.06769753934767,  103.43876328353004,
                             281.06711046988914,  763.7245272485909};
    const double y[8][2] = {{0.6421, 0.5541}, {0.7851, 0.769}, {1.0126, 0.9411}, {1.0964, 1.0822},
                            {1.1662, 1.187},  {1.288, 1.2722}, {1.3514, 1.3276}, {1.3153, 1.3762}};
    const double optimum = 0.011773395324644904;
    for (const char* model : {"5pl", "glog"}) {
        SCOPED_TRACE(model);
        Points p = Replicates(doses, y);
        if (std::string(model) == "glog")
            for (std::size_t i = 1; i < p.x.size(); ++i)
                p.x[i] = std::log10(p.x[i]);
        const ModelSpec m = Sigmoid(model);
        const FitSummary before = Fit(m, p, false), now = Fit(m, p, true);
        EXPECT_GT(Rss(m, before.B, p), 1.01 * optimum);
        ASSERT_TRUE(now.Converged());
        EXPECT_LT(Rss(m, now.B, p), optimum * (1.0 + 1e-6));
        if (std::string(model) == "5pl") {
            EXPECT_TRUE(now.AtFamilyLimit);
        }
    }
}

// A 4PL set whose responses rise as a power of the dose throughout: the
// least-squares curve lies towards a power law, the mid-point dose running off
// to its bound (the independent minimiser ends there, 1e6). The fit from the
// data's starting curve stops at a singular step 40 % above that sum; it goes on
// from where it stopped with the mid-point held, and the command's converged
// curve ends within 0.5 % of the sum, with the limit notice.
TEST(MultiStart, StoppedFitOfTheDataGoesOnWithItsMidPointHeld) {
    const double doses[] = {0.40801911439453153, 0.86470561912015975, 1.8325509304816039,
                            3.8836834623857466,  8.2306019358734268,  17.442927283571407,
                            36.966398641373779};
    const double y[7][3] = {{0.69076651068829087, 0.65047917262481958, 0.66820567217834725},
                            {0.85908645525152194, 0.88599614582310171, 0.87261798675242652},
                            {1.2360438641028237, 1.0875219391490498, 1.1069782575277636},
                            {1.3694707140247091, 1.4455542028365604, 1.1654013052918686},
                            {1.5558109554834196, 1.7046733589883507, 1.8926778475237422},
                            {1.9568878414467576, 1.9963258932008361, 2.1698865205696878},
                            {2.7211760648331076, 2.6400789585970825, 2.6205530703913831}};
    const double optimum = 0.17860791639139917;
    const Points p = Replicates(doses, y);
    const ModelSpec m = Sigmoid("4pl");
    const FitSummary before = Fit(m, p, false), now = Fit(m, p, true);
    EXPECT_FALSE(before.Converged());
    EXPECT_GT(Rss(m, before.B, p), 1.3 * optimum);
    ASSERT_TRUE(now.Converged());
    EXPECT_EQ(now.Start, FitStart::Continued);
    EXPECT_GE(Rss(m, now.B, p), optimum * (1.0 - 1e-9));
    EXPECT_LT(Rss(m, now.B, p), optimum * 1.005);
    EXPECT_GT(now.B[2], 1e5);
    EXPECT_TRUE(now.AtFamilyLimit);
}

// Two NIST problems under the 5PL whose least-squares curves lie far along
// flat valleys towards a limit of the family (Misra1a with the doses squared,
// Pontius with the wide lower margin): the command reaches them through the
// refinement, three runs of 200 steps each from the kept curve. The damping of
// those steps starts at a thousandth of the largest squared singular value of
// the scaled Jacobian; started at a thousandth of the largest squared column
// norm instead, the steps went elsewhere and the command ended 21 and 2.6
// times higher than the sums below, which an earlier version reached.
TEST(MultiStart, RefinementFollowsALongValleyToItsEnd) {
    struct Case {
        const char* file;
        bool squareX;
        double lowerMargin;
        double reached; // the residual sum the earlier version reached
    };
    const Case cases[] = {{"Misra1a", true, NarrowMarginFactor, 0.012391538220953770},
                          {"Pontius", false, WideMarginFactor, 0.00058392047482116590}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Points p = ReadCurve(std::string(TAVELO_TEST_DATA_DIR) + "/nist/" + c.file + ".tsv");
        ASSERT_GT(p.x.size(), 10u);
        if (c.squareX)
            for (std::size_t i = 1; i < p.x.size(); ++i)
                p.x[i] *= p.x[i];
        const ModelSpec m = Sigmoid("5pl");
        const FitSummary now = Fit(m, p, true, c.lowerMargin);
        ASSERT_TRUE(now.Converged());
        EXPECT_LT(Rss(m, now.B, p), c.reached * (1.0 + 1e-6));
        EXPECT_TRUE(now.AtFamilyLimit);
    }
}

} // namespace
} // namespace tavelo
