// The asymmetric logistic curves fitted from both orientations: the mirrored
// starting curve, which models take the second fit, the ELISA reference curves
// and the simulated plates against their independent least-squares optima.
#include "models/models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "numeric/fpfault.h"

namespace tavelo {
namespace {

constexpr int Item5pl = 6;
constexpr int ItemLogistic = 4;

const std::string DataDir = TAVELO_TEST_DATA_DIR;

struct Curve {
    TVector X{0.0}, Y{0.0};
    int N() const { return static_cast<int>(X.size()) - 1; }
};

// "X<TAB>Y" lines; a header, comments and blank lines are skipped.
Curve ReadCurve(const std::string& path) {
    Curve c;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        double x = 0, y = 0;
        if (s >> x >> y) {
            c.X.push_back(x);
            c.Y.push_back(y);
        }
    }
    EXPECT_GT(c.N(), 0) << path;
    return c;
}

ModelSpec SelectModel(int code, bool general = false, bool constant = false) {
    return SetModel(code, VarianceConstant,
                    TVector{constant ? 1.0 : 0.0, general ? 1.0 : 0.0, 0.0, 0.0, 0.0});
}

// The residual sum of squares of a fit of the window's model list.
double Rss(const FitResult& r, const Curve& c) {
    const ModelSpec m = SetModel(r.ModelCode, VarianceConstant, r.ModelOptions);
    long double s = 0.0L;
    for (int i = 1; i <= c.N(); ++i) {
        const long double d = c.Y[i] - ModelFunc(m, r.Params, c.X[i]);
        s += d * d;
    }
    return static_cast<double>(s);
}

// One fit from the data's starting values, as every library fit was made
// before the second orientation.
struct SingleFit {
    bool Faulted = false;
    std::string FaultText;
    int Code = 0;
    TVector B;
};

SingleFit FitOnce(int code, bool general, bool constant, Curve c) {
    FitProblem problem;
    problem.Model = SelectModel(code, general, constant);
    problem.X = &c.X;
    problem.Y = &c.Y;
    problem.N = c.N();
    const FitSummary fit = FitModel(problem, FitOptions{});
    SingleFit s;
    s.Faulted = fit.Termination == FitTermination::ArithmeticFault;
    s.FaultText = fit.FaultText;
    s.Code = fit.Code;
    s.B = fit.B;
    return s;
}

FitResult Command(int item, bool general, bool constant, Curve& c) {
    ModelChoice choice;
    choice.Item = item;
    choice.General = general;
    choice.Constant = constant;
    int n = c.N();
    return RunFitCommand(choice, FitSettings{}, c.X, c.Y, n);
}

TEST(MirrorStartingCurve, DescribesTheSameCurveAtExponentOne) {
    struct Case {
        const char* name;
        int code;
        TVector b;
        TVector mirrored;
    };
    const Case cases[] = {
        {"5pl", ModelLogistic5, {2.2, 1.3, 40.0, 0.05, 1.0}, {0.05, -1.3, 40.0, 2.2, 1.0}},
        {"logistic", ModelLogistic, {0.1, 2.5, 1.7, 2.4, 1.0}, {2.5, 0.1, -1.7, -2.4, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelSpec m = SelectModel(c.code, true, true);
        TVector b = c.b;
        MirrorStartingCurve(m, b);
        for (int j = 0; j <= 4; ++j)
            EXPECT_EQ(b[j], c.mirrored[j]) << j;
        for (double x : {0.3, 1.0, 2.0, 7.5, 40.0, 300.0})
            EXPECT_NEAR(ModelFunc(m, b, x), ModelFunc(m, c.b, x), 1e-12) << x;
    }
}

TEST(FitsBothOrientations, OnlyTheCurvesWithAnAsymmetryExponent) {
    struct Case {
        const char* name;
        int code;
        bool general, constant, expected;
    };
    const Case cases[] = {
        {"5pl", ModelLogistic5, false, false, true},
        {"logisticGeneralWithConstant", ModelLogistic, true, true, true},
        {"logisticGeneralWithoutConstant", ModelLogistic, true, false, false},
        {"logisticWithConstant", ModelLogistic, false, true, false},
        {"4pl", ModelLogistic4, false, false, false},
        {"hill", ModelHill, false, false, false},
        {"exponential", ModelIncreasingExponential, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitsBothOrientations(SelectModel(c.code, c.general, c.constant)), c.expected);
    }
    // weighted fits keep one orientation
    EXPECT_FALSE(FitsBothOrientations(SetModel(ModelLogistic5, VarianceLinear, TVector{})));
}

// ---- ELISA reference curves ------------------------------------------------------

std::map<std::string, double> ReadElisaOptima() {
    std::map<std::string, double> rss;
    std::ifstream f(DataDir + "/elisa/optima.tsv");
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string name, model;
        double r = 0;
        s >> name >> model >> r;
        rss[name] = r;
    }
    return rss;
}

TEST(FitCommandOrientation, ElisaFivePlCurvesReachTheirOptimum) {
    const auto optima = ReadElisaOptima();
    for (const char* name : {"falling_5pl", "asym_5pl", "rising_5pl"}) {
        SCOPED_TRACE(name);
        Curve c = ReadCurve(DataDir + "/elisa/" + name + ".tsv");
        const FitResult r = Command(Item5pl, false, false, c);
        ASSERT_EQ(r.Status, FitStatus::Fitted);
        const double gap = (Rss(r, c) - optima.at(name)) / optima.at(name);
        std::printf("%-12s relative excess %.2e\n", name, gap);
        EXPECT_GT(gap, -1e-9);
        EXPECT_LT(gap, 1e-6);
    }
}

// Curves whose fit from the data's starting values is already the better one
// (and every model with one orientation) give the parameters of a single fit.
TEST(FitCommandOrientation, OtherElisaCurvesKeepTheSingleFit) {
    struct Case {
        const char* name;
        int item;
        int code;
    };
    const Case cases[] = {
        {"rising_4pl", 5, ModelLogistic4}, {"falling_4pl", 5, ModelLogistic4},
        {"steep_4pl", 5, ModelLogistic4},  {"noisy_4pl", 5, ModelLogistic4},
        {"rising_4pl", 7, ModelHill},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Curve curve = ReadCurve(DataDir + "/elisa/" + c.name + ".tsv");
        const SingleFit single = FitOnce(c.code, false, false, curve);
        const FitResult r = Command(c.item, false, false, curve);
        ASSERT_FALSE(single.Faulted);
        EXPECT_EQ(r.DriverCode, single.Code);
        for (int j = r.FirstParam; j <= r.LastParam; ++j)
            EXPECT_EQ(r.Params[j], single.B[j]) << j;
    }
}

// Flat responses make the starting values divide 0 by 0: there is no starting
// curve to mirror, and the fault of the first fit stands as before.
TEST(FitCommandOrientation, FaultOfTheStartingValuesStandsAsBefore) {
    Curve flat;
    for (double x : {1.0, 2.0, 4.0, 8.0, 16.0}) {
        flat.X.push_back(x);
        flat.Y.push_back(0.5);
    }
    const SingleFit single = FitOnce(ModelLogistic5, false, false, flat);
    ASSERT_TRUE(single.Faulted);
    const FitResult r = Command(Item5pl, false, false, flat);
    EXPECT_EQ(r.Status, FitStatus::ArithmeticFault);
    EXPECT_EQ(r.FaultText, single.FaultText);
    EXPECT_FALSE(FpFaultPending());
}

// ---- Simulated plates ------------------------------------------------------------

// 400 plates (tests/data/plates, tests/data/tools/make_plates.py): 8 standards
// in serial dilution 1:2 to 1:4 in duplicate, rising and falling 5PL curves
// with asymmetry exponents 0.3 to 3 and 3 % noise, with the least-squares
// optimum of each found by scipy from many starts, for the 5PL on (x, y) and
// the general logistic on (log10 x, y).
struct Plate {
    Curve Points;
    double Optimum5pl = 0.0;
    double OptimumLogistic = 0.0;
    // The exponent n at each independent optimum.
    double Exponent5pl = 1.0;
    double ExponentLogistic = 1.0;
};

std::map<int, Plate> ReadPlates() {
    std::map<int, Plate> plates;
    std::ifstream points(DataDir + "/plates/plates.tsv");
    std::string line;
    while (std::getline(points, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        int k = 0;
        double x = 0, y = 0;
        if (s >> k >> x >> y) {
            plates[k].Points.X.push_back(x);
            plates[k].Points.Y.push_back(y);
        }
    }
    std::ifstream optima(DataDir + "/plates/optima.tsv");
    while (std::getline(optima, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        int k = 0;
        std::string direction;
        double v[18] = {};
        s >> k >> direction;
        for (double& e : v)
            s >> e;
        plates.at(k).Optimum5pl = v[6];
        plates.at(k).OptimumLogistic = v[12];
        plates.at(k).Exponent5pl = v[11];
        plates.at(k).ExponentLogistic = v[17];
    }
    return plates;
}

struct Shares {
    int Optimum = 0; // relative excess of the residual sum of squares <= 1e-6
    int Above = 0;   // more than 1 % above the optimum
    int Failed = 0;  // arithmetic fault or non-convergence
    int Below = 0;   // below an independent optimum inside the family by more than 1e-6
};

TEST(FitCommandOrientation, SimulatedPlatesReachTheirOptimum) {
    const auto plates = ReadPlates();
    ASSERT_EQ(plates.size(), 400u);
    // Floors just below what is reached. Most plates not at the optimum have it
    // at a limit of the curve family (n in the thousands with C far outside the
    // doses), along a flat valley that no fit follows to its end at tol 0.001;
    // the fits end within 1 % of it there. The independent minimiser stopped
    // wherever its own tolerances ended its crawl, and a fit may end lower.
    struct Case {
        const char* name;
        int item;
        bool logX;
        double minOptimum, maxAbove, maxFailed; // shares of the plates
    };
    const Case cases[] = {
        {"5pl", Item5pl, false, 0.91, 0.01, 0.01},
        {"logistic", ItemLogistic, true, 0.92, 0.01, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shares shares;
        for (const auto& [k, p] : plates) {
            Curve curve = p.Points;
            if (c.logX)
                for (int i = 1; i <= curve.N(); ++i)
                    curve.X[i] = std::log10(curve.X[i]);
            const double optimum = c.logX ? p.OptimumLogistic : p.Optimum5pl;
            const double n = c.logX ? p.ExponentLogistic : p.Exponent5pl;
            const bool inside = n > 1e-2 && n < 1e2;
            ASSERT_GT(optimum, 0.0) << k;
            const FitResult r = Command(c.item, c.logX, c.logX, curve);
            if (!CurveAvailable(r.Status) || NeedsNonConvergenceNotice(r.Status)) {
                ++shares.Failed;
                continue;
            }
            const double gap = (Rss(r, curve) - optimum) / optimum;
            if (gap <= 1e-6) ++shares.Optimum;
            if (gap > 0.01) ++shares.Above;
            if (gap < -1e-6 && inside) ++shares.Below;
        }
        const double n = static_cast<double>(plates.size());
        std::printf("%-8s at the optimum %.1f %%, more than 1 %% above %.1f %%, failing %.1f %%\n",
                    c.name, 100.0 * shares.Optimum / n, 100.0 * shares.Above / n,
                    100.0 * shares.Failed / n);
        EXPECT_GE(shares.Optimum, c.minOptimum * n);
        EXPECT_LE(shares.Above, c.maxAbove * n);
        EXPECT_LE(shares.Failed, c.maxFailed * n);
        EXPECT_EQ(shares.Below, 0); // the independent optimum is the optimum
    }
}

// Plates on which one of the two fits fails: a converged second fit replaces a
// faulted or singular first one; a faulted second fit leaves the first as it
// was, parameter for parameter.
TEST(FitCommandOrientation, AFailedFitGivesWayToTheOther) {
    enum class First { Faulted, SingularStep, AtOptimum };
    struct Case {
        const char* name;
        int plate;
        bool logistic;
        First first;
    };
    const Case cases[] = {
        {"5plFirstFaults", 30, false, First::Faulted},
        {"5plFirstStopsAtSingularStep", 9, false, First::SingularStep},
        {"5plMirroredFaults", 33, false, First::AtOptimum},
        {"logisticFirstFaults", 6, true, First::Faulted},
        {"logisticMirroredFaults", 9, true, First::AtOptimum},
    };
    const auto plates = ReadPlates();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Plate& p = plates.at(c.plate);
        Curve curve = p.Points;
        if (c.logistic)
            for (int i = 1; i <= curve.N(); ++i)
                curve.X[i] = std::log10(curve.X[i]);
        const double optimum = c.logistic ? p.OptimumLogistic : p.Optimum5pl;
        const SingleFit single =
            FitOnce(c.logistic ? ModelLogistic : ModelLogistic5, c.logistic, c.logistic, curve);
        const FitResult r =
            Command(c.logistic ? ItemLogistic : Item5pl, c.logistic, c.logistic, curve);
        ASSERT_EQ(r.Status, FitStatus::Fitted);
        EXPECT_LT((Rss(r, curve) - optimum) / optimum, 1e-6);
        switch (c.first) {
        case First::Faulted:
            EXPECT_TRUE(single.Faulted);
            break;
        case First::SingularStep:
            EXPECT_EQ(single.Code, -1);
            break;
        case First::AtOptimum:
            ASSERT_FALSE(single.Faulted);
            EXPECT_EQ(single.Code, 0);
            for (int j = r.FirstParam; j <= r.LastParam; ++j)
                EXPECT_EQ(r.Params[j], single.B[j]) << j;
            break;
        }
        EXPECT_FALSE(FpFaultPending());
    }
}

} // namespace
} // namespace tavelo
