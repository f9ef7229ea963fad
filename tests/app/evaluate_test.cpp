// The fitted curve in both directions: evaluation of every model, the inverse
// as a round trip, the responses outside a curve, the root finders on ordinary
// and hostile coefficients, and the caller's IEEE flags.
#include "app/evaluate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/modeltable.h"
#include "models/polynom.h"
#include "numeric/fmath.h"

namespace tavelo {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

FitResult MakeFit(int code, std::vector<double> params, double opt0 = 0.0, double opt1 = 0.0) {
    FitResult fit;
    fit.ModelCode = code;
    fit.ModelOptions = {opt0, opt1, 0.0, 0.0, 0.0};
    fit.Params = std::move(params);
    fit.LastParam = static_cast<int>(fit.Params.size()) - 1;
    fit.Status = FitStatus::Fitted;
    return fit;
}

struct ModelCase {
    const char* name;
    FitResult fit;
    double x;
    double y; // expected y at x
};

std::vector<ModelCase> ModelCases() {
    const double e1 = std::exp(-1.0);
    return {
        {"line", MakeFit(0, {1.0, 2.0}), 3.0, 7.0},
        {"logitLogLine", MakeFit(ModelCodeLogitLog, {1.0, -2.0, 0.0, 0.0}), 0.5, 0.0},
        {"quadratic", MakeFit(2, {1.0, 2.0, 3.0}, 2.0), 2.0, 17.0},
        {"cubic", MakeFit(2, {1.0, 0.0, 0.0, 1.0}, 3.0), 2.0, 9.0},
        {"exponentialWithConstant", MakeFit(5, {0.1, 2.0, 0.5}, 1.0), 2.0, 0.1 + 2.0 * (1.0 - e1)},
        {"exponentialWithoutConstant", MakeFit(5, {0.1, 2.0, 0.5}, 0.0), 2.0, 2.0 * (1.0 - e1)},
        {"hill", MakeFit(10, {2.0, 5.0, 1.5}), 5.0, 1.0},
        {"hillBelowMidpoint", MakeFit(10, {2.0, 5.0, 2.0}), 2.5, 2.0 / 5.0},
        {"hillAtZero", MakeFit(10, {2.0, 5.0, 1.5}), 0.0, 0.0},
        {"hillAtZeroFlatExponent", MakeFit(10, {2.0, 5.0, 1e-9}), 0.0, 2.0},
        {"logisticGeneral", MakeFit(11, {0.1, 2.0, 1.0, 2.0, 0.5}, 1.0, 1.0), 2.0,
         0.1 + 1.9 / std::sqrt(2.0)},
        {"logisticPlain", MakeFit(11, {0.1, 2.0, 1.0, 2.0, 0.0}, 0.0, 0.0), 2.0, 1.0},
        {"fourParameter", MakeFit(13, {2.0, 1.2, 10.0, 0.1}), 10.0, 0.1 + 1.9 / 2.0},
        {"fiveParameter", MakeFit(14, {2.0, 1.2, 10.0, 0.1, 0.5}), 10.0,
         0.1 + 1.9 / std::sqrt(2.0)},
    };
}

TEST(EvaluateModel, EveryModelAtAKnownPoint) {
    for (const ModelCase& c : ModelCases()) {
        SCOPED_TRACE(c.name);
        double y = NaN;
        ASSERT_TRUE(EvaluateModel(c.fit, c.x, y));
        EXPECT_NEAR(y, c.y, 1e-12 * std::fmax(1.0, std::fabs(c.y)));
    }
}

// The inverse takes the response at x back to x (for the polynomials x is one
// of the roots).
TEST(SolveModelInverse, TakesEveryModelsResponseBackToItsX) {
    for (const ModelCase& c : ModelCases()) {
        if (c.x == 0.0) continue; // the Hill curve's zero-dose shortcut has no inverse
        SCOPED_TRACE(c.name);
        double y = NaN;
        ASSERT_TRUE(EvaluateModel(c.fit, c.x, y));
        InverseRoots roots;
        ASSERT_TRUE(SolveModelInverse(c.fit, y, roots));
        double closest = roots.X1;
        if (c.fit.ModelCode == 2)
            for (double r : {roots.X2, roots.X3})
                if (std::fabs(r - c.x) < std::fabs(closest - c.x)) closest = r;
        EXPECT_NEAR(closest, c.x, 1e-7);
    }
}

TEST(SolveModelInverse, ResponsesTheCurveDoesNotReachFail) {
    struct Case {
        const char* name;
        FitResult fit;
        double y;
    };
    const Case cases[] = {
        {"flatLine", MakeFit(0, {1.0, 0.0}), 3.0},
        {"flatLineAtItsLevel", MakeFit(0, {1.0, 0.0}), 1.0},
        {"hillAtPlateau", MakeFit(10, {2.0, 5.0, 1.5}), 2.0},
        {"hillAbovePlateau", MakeFit(10, {2.0, 5.0, 1.5}), 2.5},
        {"hillAbovePlateauIntegerExponent", MakeFit(10, {2.0, 5.0, 1.0}), 2.5},
        {"hillBelowZero", MakeFit(10, {2.0, 5.0, 1.5}), -0.5},
        {"exponentialAtPlateau", MakeFit(5, {0.1, 2.0, 0.5}, 1.0), 2.1},
        {"logisticAtUpperAsymptote", MakeFit(11, {0.1, 2.0, 1.0, 2.0, 0.5}, 1.0, 1.0), 2.0},
        {"logisticBelowLowerAsymptote", MakeFit(11, {0.1, 2.0, 1.0, 2.0, 0.5}, 1.0, 1.0), 0.05},
        {"logisticPlainAboveTop", MakeFit(11, {0.0, 2.0, 1.0, 2.0, 0.0}), 2.5},
        {"fourParameterAtBottom", MakeFit(13, {2.0, 1.2, 10.0, 0.1}), 0.1},
        {"fourParameterAboveTop", MakeFit(13, {2.0, 1.2, 10.0, 0.1}), 2.5},
        {"fiveParameterAboveTop", MakeFit(14, {2.0, 1.2, 10.0, 0.1, 0.5}), 2.5},
        {"quadraticWithoutRealRoot", MakeFit(2, {1.0, 0.0, 1.0}, 2.0), 0.0},
        {"unknownModel", MakeFit(7, {1.0, 2.0}), 1.0},
        {"missingParameters", MakeFit(13, {2.0, 1.2}), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InverseRoots roots;
        EXPECT_FALSE(SolveModelInverse(c.fit, c.y, roots));
    }
}

TEST(SolveModelInverse, HillAtZeroResponseGivesZero) {
    InverseRoots roots;
    ASSERT_TRUE(SolveModelInverse(MakeFit(10, {2.0, 5.0, 1.5}), 0.0, roots));
    EXPECT_EQ(roots.X1, 0.0);
}

TEST(EvaluateModel, FaultsAndMissingModelsFail) {
    struct Case {
        const char* name;
        FitResult fit;
        double x;
    };
    const Case cases[] = {
        {"exponentialOverflow", MakeFit(5, {0.0, 1.0, 1.0}), -1000.0},
        {"logisticOverflow", MakeFit(11, {0.0, 1.0, -1.0, 0.0, 0.0}), 1000.0},
        {"lineOverflow", MakeFit(0, {0.0, 1e300}), 1e300},
        {"unknownModel", MakeFit(7, {1.0, 2.0}), 1.0},
        {"missingFiveParameterExponent", MakeFit(14, {2.0, 1.2, 10.0, 0.1}), 1.0},
        {"notANumberX", MakeFit(0, {1.0, 2.0}), NaN},
        {"notANumberParameter", MakeFit(11, {0.1, NaN, 1.0, 2.0, 0.5}, 1.0), 1.0},
        {"splineWithoutIntervals", MakeFit(ModelCodeSpline, {}), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double y = 0.0;
        EXPECT_FALSE(EvaluateModel(c.fit, c.x, y));
    }
    InverseRoots roots;
    EXPECT_FALSE(SolveModelInverse(MakeFit(ModelCodeSpline, {}), 0.5, roots));
}

TEST(EvaluateModel, LeavesTheCallersFlagsAsTheyWere) {
    std::feclearexcept(FE_ALL_EXCEPT);
    double y = 0.0;
    EXPECT_FALSE(EvaluateModel(MakeFit(5, {0.0, 1.0, 1.0}), -1000.0, y));
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);

    std::feraiseexcept(FE_DIVBYZERO);
    EXPECT_TRUE(EvaluateModel(MakeFit(0, {1.0, 2.0}), 1.0, y));
    InverseRoots roots;
    EXPECT_FALSE(SolveModelInverse(MakeFit(0, {1.0, 0.0}), 1.0, roots));
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), FE_DIVBYZERO);
    std::feclearexcept(FE_ALL_EXCEPT);
}

// Many points at once give what EvaluateModel gives at each, to the bit, and
// fail exactly where some point fails: every model at points around its known
// one, each failing case with good points before and after the bad one.
TEST(EvaluateModelPoints, AgreesWithEvaluateModelAtEveryPoint) {
    struct Case {
        std::string name;
        FitResult fit;
        std::vector<double> xs;
    };
    std::vector<Case> cases;
    for (const ModelCase& c : ModelCases())
        cases.push_back({c.name, c.fit, {c.x, 0.5 * c.x, c.x + 1.0, 3.0 * c.x + 0.25}});
    cases.push_back(
        {"faultAtTheThirdPoint", MakeFit(5, {0.0, 1.0, 1.0}), {1.0, 2.0, -1000.0, 3.0}});
    cases.push_back({"notANumberAtTheSecondPoint", MakeFit(0, {1.0, 2.0}), {1.0, NaN, 2.0}});
    cases.push_back({"unknownModel", MakeFit(7, {1.0, 2.0}), {1.0}});
    cases.push_back({"splineWithoutIntervals", MakeFit(ModelCodeSpline, {}), {1.0}});
    cases.push_back({"noPoints", MakeFit(13, {2.0, 1.2, 10.0, 0.1}), {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.xs.size());
        TVector x(c.xs.size() + 1, 0.0);
        std::copy(c.xs.begin(), c.xs.end(), x.begin() + 1);
        bool every = true;
        TVector expected(x.size(), 0.0);
        for (int i = 1; i <= n && every; ++i)
            every = EvaluateModel(c.fit, x[i], expected[i]);
        std::feclearexcept(FE_ALL_EXCEPT);
        std::feraiseexcept(FE_DIVBYZERO); // the caller's, kept apart and given back
        TVector y;
        ASSERT_EQ(EvaluateModelPoints(c.fit, x, n, y), every);
        EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), FE_DIVBYZERO);
        std::feclearexcept(FE_ALL_EXCEPT);
        if (!every) continue;
        ASSERT_EQ(y.size(), x.size());
        for (int i = 1; i <= n; ++i)
            EXPECT_EQ(std::memcmp(&y[i], &expected[i], sizeof(double)), 0) << i;
    }
}

TEST(SolveQuadratic, RootsByTheSignOfTheDiscriminant) {
    struct Case {
        const char* name;
        double c0, c1, c2;
        bool ok;
        int count;
        double t1, t2;
    };
    const Case cases[] = {
        // (t - 1)(t - 3) = t^2 - 4t + 3: +sqrt(D) first.
        {"twoRootsPlusFirst", 3.0, -4.0, 1.0, true, 2, 3.0, 1.0},
        {"twoRootsNegativeLead", -3.0, 4.0, -1.0, true, 2, 1.0, 3.0},
        {"doubleRoot", 4.0, -4.0, 1.0, true, 1, 2.0, 2.0},
        {"noRealRoot", 1.0, 0.0, 1.0, false, 0, 0.0, 0.0},
        {"tinyLeadingCoefficient", -6.0, 2.0, 1e-9, true, 0, 3.0, 3.0},
        {"zeroLeadingAndLinear", 1.0, 0.0, 0.0, false, 0, 0.0, 0.0},
        {"notANumber", NaN, 1.0, 1.0, false, 0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double t1 = NaN, t2 = NaN;
        int count = -1;
        std::feclearexcept(FE_ALL_EXCEPT);
        ASSERT_EQ(SolveQuadratic(c.c0, c.c1, c.c2, t1, t2, count), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(count, c.count);
        EXPECT_NEAR(t1, c.t1, 1e-12);
        EXPECT_NEAR(t2, c.t2, 1e-12);
    }
    std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(SolveCubic, RootsAscendingByTheTurningValues) {
    struct Case {
        const char* name;
        double c0, c1, c2, c3;
        int count;
        std::vector<double> roots; // t1, t2, t3
    };
    const Case cases[] = {
        // (t - 1)(t - 2)(t - 3) = t^3 - 6t^2 + 11t - 6
        {"threeRoots", -6.0, 11.0, -6.0, 1.0, 3, {1.0, 2.0, 3.0}},
        {"threeRootsNegativeLead", 6.0, -11.0, 6.0, -1.0, 3, {1.0, 2.0, 3.0}},
        // (t - 1)^2 (t - 3) = t^3 - 5t^2 + 7t - 3: the double root at the left turning point
        {"doubleRootLeft", -3.0, 7.0, -5.0, 1.0, 2, {1.0, 3.0, 3.0}},
        // (t - 1)(t - 3)^2 = t^3 - 7t^2 + 15t - 9: the double root at the right turning point
        {"doubleRootRight", -9.0, 15.0, -7.0, 1.0, 2, {1.0, 3.0, 3.0}},
        // t^3 - 3t + 10: turning values 12 and 8, one root at -2.61289
        {"oneRootBesideTurningPoints", 10.0, -3.0, 0.0, 1.0, 1, {-2.61289, -2.61289, -2.61289}},
        // t^3 + t - 2: monotone, root 1
        {"monotone", -2.0, 1.0, 0.0, 1.0, 1, {1.0, 1.0, 1.0}},
        {"monotoneFalling", 2.0, -1.0, 0.0, -1.0, 1, {1.0, 1.0, 1.0}},
        {"tripleRoot", 0.0, 0.0, 0.0, 1.0, 1, {0.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double t[3] = {NaN, NaN, NaN};
        ASSERT_EQ(SolveCubic(c.c0, c.c1, c.c2, c.c3, t[0], t[1], t[2]), c.count);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(t[i], c.roots[static_cast<std::size_t>(i)], 1e-4);
        if (c.count == 1) {
            const double r = t[0];
            EXPECT_NEAR(c.c0 + r * (c.c1 + r * (c.c2 + r * c.c3)), 0.0, 1e-6);
        }
    }
}

// The cubic fitted to X = 1, 2, 3, 4 with Y = 0.1 + 0.3 X (the fit's bits).
constexpr double LineCubic[4] = {0x1.99999999999b0p-4, 0x1.333333333332bp-2, 0x1.8p-53,
                                 -0x1.5555555555556p-56};

// Cubics whose leading coefficients are tiny (fitted to points on a line or a
// parabola) and the ordinary cases: every real root, ascending, each a sign
// change of the cubic; the ordinary cases as the steps give them.
TEST(SolveCubic, ListsEveryRealRootAscending) {
    struct Case {
        const char* name;
        double c0, c1, c2, c3;
        std::vector<double> roots; // every real root, ascending (about)
    };
    const Case cases[] = {
        // The cubic of standards X = 1..4 on the line 0.1 + 0.3 X, at the response
        // 0.5: the steps found only the root near -1.27e8.
        {"lineFitAtHalf",
         LineCubic[0] - 0.5,
         LineCubic[1],
         LineCubic[2],
         LineCubic[3],
         {-1.27330113e8, 4.0 / 3.0, 1.27330121e8}},
        {"lineExactly", -4.0, 1.0, 0.0, 0.0, {4.0}},
        {"parabolaExactly", -4.0, 0.0, 1.0, 0.0, {-2.0, 2.0}},
        // t^2 - 1 + 1e-9 t^3: roots near -1e9, -1 and 1.
        {"threeRootsTinyLead", -1.0, 0.0, 1.0, 1e-9, {-1e9, -1.0, 1.0}},
        // 1e-300 t^3 + t^2 - 4: the far root and a turning point near -1e300,
        // where the cubic's value overflows.
        {"leading1e-300", -4.0, 0.0, 1.0, 1e-300, {-1e300, -2.0, 2.0}},
        // 1e-9 t^3 + t - 2: monotone, one root near 2.
        {"oneRootTinyLead", -2.0, 1.0, 0.0, 1e-9, {2.0}},
        {"threeRoots", -6.0, 11.0, -6.0, 1.0, {1.0, 2.0, 3.0}},
        {"doubleRootLeft", -3.0, 7.0, -5.0, 1.0, {1.0, 3.0}},
        // (t - 1)^2 (t - 3) raised or lowered by 1e-12: the double root within
        // the tolerance stands, whether the turning value is just above 0 (two
        // roots 7e-7 apart) or just below (none).
        {"nearDoubleRootTwoClose", -3.0 + 1e-12, 7.0, -5.0, 1.0, {1.0, 3.0}},
        {"nearDoubleRootTouching", -3.0 - 1e-12, 7.0, -5.0, 1.0, {1.0, 3.0}},
        {"oneRoot", 10.0, -3.0, 0.0, 1.0, {-2.61289}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double t[3] = {NaN, NaN, NaN};
        const int count = SolveCubic(c.c0, c.c1, c.c2, c.c3, t[0], t[1], t[2]);
        std::feclearexcept(FE_ALL_EXCEPT);
        ASSERT_EQ(count, static_cast<int>(c.roots.size()));
        for (int i = 0; i < count; ++i) {
            const double expected = c.roots[static_cast<std::size_t>(i)];
            EXPECT_NEAR(t[i], expected, 0.2 * std::fabs(expected) + 1e-4) << i;
            if (i > 0) {
                EXPECT_LT(t[i - 1], t[i]);
            }
        }
        for (int i = count; i < 3; ++i) // the t's after the last root repeat it
            EXPECT_EQ(t[i], t[count - 1]);
    }
    double t[3];
    ASSERT_EQ(
        SolveCubic(LineCubic[0] - 0.5, LineCubic[1], LineCubic[2], LineCubic[3], t[0], t[1], t[2]),
        3);
    EXPECT_NEAR(t[1], 4.0 / 3.0, 1e-12);
    std::feclearexcept(FE_ALL_EXCEPT);
}

// Random cubics with known roots, many with a tiny leading coefficient (a far
// root): the result lists every root; and wherever the steps alone already
// listed every root, the result is theirs bit for bit.
TEST(SolveCubic, KeepsTheStepsAnswerWhereItHasEveryRoot) {
    std::uint64_t state = 4242;
    auto uniform = [&state](double lo, double hi) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return lo + (hi - lo) * static_cast<double>(state >> 11) * 0x1p-53;
    };
    int kept = 0, completed = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        // a (t - r1)(t - r2)(t - r3), or a (t - r1)(t^2 + p t + q) without real roots.
        const bool three = uniform(0, 1) < 0.6;
        const double a = std::pow(10.0, uniform(-12, 1)) * (uniform(0, 1) < 0.5 ? -1 : 1);
        std::vector<double> roots = {uniform(-10, 10)};
        double p = 0.0, q = 0.0;
        if (three) {
            roots.push_back(uniform(-10, 10));
            roots.push_back(uniform(0, 1) < 0.3 ? uniform(-1e8, 1e8) : uniform(-10, 10));
            std::sort(roots.begin(), roots.end());
            if (roots[1] - roots[0] < 1e-3 || roots[2] - roots[1] < 1e-3) continue;
            p = -(roots[1] + roots[2]);
            q = roots[1] * roots[2];
        } else {
            p = uniform(-5, 5);
            q = p * p / 4 + uniform(0.5, 20);
        }
        const double r = roots[0];
        const double c3 = a, c2 = a * (p - r), c1 = a * (q - r * p), c0 = -a * r * q;
        double s[3], t[3];
        const int stepCount = SolveCubicBySteps(c0, c1, c2, c3, s[0], s[1], s[2]);
        const int count = SolveCubic(c0, c1, c2, c3, t[0], t[1], t[2]);
        std::feclearexcept(FE_ALL_EXCEPT);
        auto lists = [&](const double* xs, int n, double root) {
            for (int i = 0; i < n; ++i)
                if (std::fabs(xs[i] - root) <= 1e-6 * std::fmax(1.0, std::fabs(root))) return true;
            return false;
        };
        // The steps were right when they listed every root and nothing else.
        bool stepsHaveAll = stepCount > 0;
        for (double root : roots) {
            ASSERT_TRUE(lists(t, count, root))
                << "trial " << trial << " root " << root << std::hexfloat << " cubic " << c0 << " "
                << c1 << " " << c2 << " " << c3;
            stepsHaveAll = stepsHaveAll && lists(s, stepCount, root);
        }
        for (int j = 0; j < stepCount; ++j)
            stepsHaveAll =
                stepsHaveAll && lists(roots.data(), static_cast<int>(roots.size()), s[j]);
        ASSERT_EQ(count, static_cast<int>(roots.size())) << "trial " << trial;
        if (stepsHaveAll) {
            ++kept;
            ASSERT_EQ(count, stepCount) << "trial " << trial;
            for (int i = 0; i < 3; ++i)
                ASSERT_EQ(std::memcmp(&t[i], &s[i], sizeof(double)), 0) << "trial " << trial;
        } else {
            ++completed;
        }
    }
    // Both kinds occur often.
    EXPECT_GT(kept, 5000);
    EXPECT_GT(completed, 500);
}

// Coefficients that would keep an unbounded search or bisection running: each
// ends, with count 0 (no root found) or roots that are roots.
TEST(SolveCubic, HostileCoefficientsEnd) {
    const double big = 1e12;
    struct Case {
        const char* name;
        double c0, c1, c2, c3;
        double root; // expected t1, NaN when count 0 is required, Inf when either is fine
    };
    const Case cases[] = {
        // (t - 1e12)(t^2 + 1): one root beyond a long walk and beyond 1e-8 bisection.
        {"rootAt1e12", -big, 1.0, -big, 1.0, big},
        // t^3 + t - (1e36 + 1e12): monotone with a root at 1e12.
        {"monotoneRootAt1e12", -(1e36 + big), 1.0, 0.0, 1.0, big},
        {"tinyLeadingCoefficient", -4.0, 0.0, 1.0, 1e-300, Inf},
        {"zeroLeadingAndQuadratic", -4.0, 1.0, 0.0, 0.0, 4.0}, // the line's root
        {"notANumber", NaN, 1.0, 1.0, 1.0, NaN},
        {"infinite", Inf, 1.0, 1.0, 1.0, NaN},
        {"largestLeading", 1.0, 0.0, 0.0, MaxNum, Inf},
        {"largestConstant", -MaxNum, 0.0, 0.0, 1.0, Inf},
        {"noRootOnlyQuadratic", 1.0, 0.0, 1.0, 0.0, NaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double t1 = 0.0, t2 = 0.0, t3 = 0.0;
        std::feclearexcept(FE_ALL_EXCEPT);
        const int count = SolveCubic(c.c0, c.c1, c.c2, c.c3, t1, t2, t3);
        std::feclearexcept(FE_ALL_EXCEPT);
        if (std::isnan(c.root)) {
            EXPECT_EQ(count, 0);
        } else if (std::isinf(c.root)) {
            EXPECT_GE(count, 0);
            EXPECT_LE(count, 3);
        } else {
            ASSERT_EQ(count, 1);
            EXPECT_NEAR(t1, c.root, 1e-12 * std::fabs(c.root));
        }
    }
}

// Every model with hostile parameters or responses ends with a value or a failure,
// and a reported success always carries finite roots.
TEST(SolveModelInverse, HostileInputsEnd) {
    const double values[] = {NaN, Inf, -Inf, MaxNum, -MaxNum, 0.0, 1.0};
    for (const ModelCase& c : ModelCases()) {
        for (double p : values) {
            for (std::size_t i = 0; i < c.fit.Params.size(); ++i) {
                FitResult fit = c.fit;
                fit.Params[i] = p;
                for (double v : values) {
                    SCOPED_TRACE(std::string(c.name) + " P" + std::to_string(i) + "=" +
                                 std::to_string(p) + " at " + std::to_string(v));
                    InverseRoots roots;
                    if (SolveModelInverse(fit, v, roots)) {
                        EXPECT_TRUE(std::isfinite(roots.X1));
                    }
                    double y = 0.0;
                    if (EvaluateModel(fit, v, y)) {
                        EXPECT_TRUE(std::isfinite(y));
                    }
                }
            }
        }
    }
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
}

} // namespace
} // namespace tavelo
