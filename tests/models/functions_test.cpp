/*
 * Checks the model registry's functions and analytic derivatives against hand-worked values. Each
 * case builds a ModelSpec with SetModel from a model code and option vector. It then evaluates
 * ModelFunc, and for derivative cases ModelDeriv, inside GuardedCall. Small-x rules and saturated
 * exponentials are compared to exact limits. Derivatives at ordinary points are compared to
 * central differences of ModelFunc itself, so the two routines must agree on the parameter layout
 * that FirstParam and LastParam bound.
 */
#include "models/models.h"
#include "numeric/fmath.h"
#include "numeric/fpfault.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tavelo {
namespace {

// One value check: options goes to SetModel unchanged, b is the parameter vector and expected is
// the function value at x.
struct FuncCase {
    const char* name;
    int model;
    TVector options;
    TVector b;
    double x;
    double expected;
};

TEST(ModelFuncTest, ValuesAndSmallXRules) {
    const double e3 = std::exp(3.0);
    // Worked examples: HillAtK has x equal to k = 3, so 2 / (1 + 1) = 1. FourPlAtC sits at x = C =
    // 5, giving 0.2 + (2 - 0.2) / 2 = 1.1. LogisticConst makes the exponent -1·3 + 3 = 0, so 0.5 +
    // 1.5 / 2 = 1.25.
    const FuncCase cases[] = {
        {"LineAtTwo", 0, {}, {1, 2}, 2.0, 5.0},
        {"CubicHorner", 2, {3}, {1, 2, 3, 4}, 2.0, 1 + 4 + 12 + 32},
        {"QuadraticAtZero", 2, {2}, {1.5, 2, 3}, 0.0, 1.5},
        // Hill: ymax / (1 + (k/x)^n); x = 0 gives 0 for n > 0, else ymax.
        {"HillAtK", 10, {}, {2, 3, 1.5}, 3.0, 1.0},
        {"HillZeroPositiveN", 10, {}, {2, 3, 1.5}, 0.0, 0.0},
        {"HillZeroZeroN", 10, {}, {2, 3, 0.0}, 0.0, 2.0},
        {"HillZeroNegativeN", 10, {}, {2, 3, -1.0}, 0.0, 2.0},
        // 4PL: |x| < 1e-7 gives A when B > 0, else D.
        {"FourPlAtC", 13, {}, {2, 1.3, 5, 0.2}, 5.0, 1.1},
        {"FourPlZeroRising", 13, {}, {2, 1.3, 5, 0.2}, 0.0, 2.0},
        {"FourPlZeroFalling", 13, {}, {2, -1.3, 5, 0.2}, 0.0, 0.2},
        {"FourPlZeroFlatSlope", 13, {}, {2, 0.0, 5, 0.2}, 0.0, 0.2},
        {"FourPlTinyPositiveX", 13, {}, {2, 1.3, 5, 0.2}, 5e-8, 2.0},
        {"FourPlTinyNegativeX", 13, {}, {2, 1.3, 5, 0.2}, -5e-8, 2.0},
        {"FourPlNegativeXNonIntegralB", 13, {}, {2, 1.3, 5, 0.2}, -1.0, 2.0},
        {"FivePlAtC", 14, {}, {2, 1.3, 5, 0.2, 2}, 5.0, 0.2 + 1.8 / 4},
        {"FivePlZeroRising", 14, {}, {2, 1.3, 5, 0.2, 2}, 0.0, 2.0},
        {"FivePlZeroFalling", 14, {}, {2, -1.3, 5, 0.2, 2}, 0.0, 0.2},
        {"FivePlTinyX", 14, {}, {2, -1.3, 5, 0.2, 2}, 5e-8, 0.2},
        // Logistic: A + (B - A)/(1 + e^(-a x + b))^n, reduced by the flags.
        {"LogisticPlain", 11, {0, 0}, {9, 2, 1, 3}, 0.0, 2 / (1 + e3)},
        {"LogisticPlainIgnoresA", 11, {0, 0}, {9, 2, 1, 3}, 3.0, 1.0},
        {"LogisticConst", 11, {1, 0}, {0.5, 2, 1, 3}, 3.0, 1.25},
        {"LogisticGeneral", 11, {0, 1}, {0, 2, 1, 3, 2}, 3.0, 0.5},
        {"LogisticBoth", 11, {1, 1}, {1, 2, 1, 3, 0.5}, 3.0, 1 + 1 / std::sqrt(2.0)},
        {"LogisticExpOverflowIsBounded", 11, {1, 0}, {0.5, 2, -1000, 0}, 1.0, 0.5},
        // Increasing exponential: Ymin + A (1 - e^(-k x)); at x = 0 the baseline.
        {"ExpConstAtZero", 5, {1}, {0.3, 2, 0.4}, 0.0, 0.3},
        {"ExpNoConstAtZero", 5, {0}, {0.3, 2, 0.4}, 0.0, 0.0},
        {"ExpConstAtOneOverK", 5, {1}, {0.3, 2, 0.5}, 2.0, 0.3 + 2 * (1 - std::exp(-1.0))},
        {"ExpNoConstIgnoresB0", 5, {0}, {0.3, 2, 0.5}, 2.0, 2 * (1 - std::exp(-1.0))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelSpec M = SetModel(c.model, 0, c.options);
        const double y = GuardedCall([&] { return ModelFunc(M, c.b, c.x); });
        // The tolerance is relative with a floor of one. Expected 5 allows 6e-14, and expected 0
        // allows 1e-14, so the small-x rules must hit their limits almost exactly.
        EXPECT_NEAR(y, c.expected, 1e-14 * (1 + std::fabs(c.expected)));
    }
}

// Holds one derivative limit check: expected gives the whole gradient, one entry per parameter in
// the model's order.
struct DerivLimitCase {
    const char* name;
    int model;
    TVector options;
    TVector b;
    double x;
    TVector expected;
};

TEST(ModelDerivTest, SmallXRules) {
    const DerivLimitCase cases[] = {
        {"FourPlZeroRising", 13, {}, {2, 1.3, 5, 0.2}, 0.0, {1, 0, 0, 0}},
        {"FourPlZeroFalling", 13, {}, {2, -1.3, 5, 0.2}, 0.0, {0, 0, 0, 1}},
        {"FourPlTinyPositiveX", 13, {}, {2, 1.3, 5, 0.2}, 5e-8, {1, 0, 0, 0}},
        {"FourPlTinyNegativeX", 13, {}, {2, -1.3, 5, 0.2}, -5e-8, {0, 0, 0, 1}},
        // The derivatives test x < 1e-7 without the absolute value.
        {"FourPlNegativeXUsesLimit", 13, {}, {2, 1.3, 5, 0.2}, -3.0, {1, 0, 0, 0}},
        {"FivePlZeroRising", 14, {}, {2, 1.3, 5, 0.2, 2}, 0.0, {1, 0, 0, 0, 0}},
        {"FivePlNegativeXFalling", 14, {}, {2, -1.3, 5, 0.2, 2}, -3.0, {0, 0, 0, 1, 0}},
        {"HillZeroPositiveN", 10, {}, {2, 3, 1.5}, 0.0, {0, 0, 0}},
        {"HillZeroNegativeN", 10, {}, {2, 3, -1.5}, 0.0, {1, 0, 0}},
        {"ExpAtZero", 5, {1}, {0.3, 2, 0.4}, 0.0, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelSpec M = SetModel(c.model, 0, c.options);
        // Filling with 99 makes any entry ModelDeriv leaves unwritten differ from expected, which
        // exact EXPECT_EQ then reports.
        TVector d(c.expected.size(), 99.0);
        // ModelDeriv is handed the function value at the same b and x as its last argument, so
        // that value is computed first.
        GuardedCall([&] { ModelDeriv(M, c.b, d, c.x, ModelFunc(M, c.b, c.x)); });
        EXPECT_EQ(d, c.expected);
    }
}

// Where e^(-a x + b) saturates (ExpChecked's bounded value, or a value near the top of
// the range), the logistic's derivatives tend to (1, 0, 0, 0[, 0]): the curve sits on its
// lower asymptote. They must come out finite, without an overflow fault, also when the
// asymptotes lie far apart.
TEST(ModelDerivTest, LogisticDerivativesStayFiniteWhenTheExponentialSaturates) {
    const DerivLimitCase cases[] = {
        {"ConstBoundedExp", 11, {1, 0}, {0, 10, -1000, 0}, 1.0, {1, 0, 0, 0}},
        {"ConstLargeExpWideAsymptotes", 11, {1, 0}, {-5e5, 5e5, -1, 0}, 700.0, {1, 0, 0, 0}},
        {"PlainBoundedExp", 11, {0, 0}, {0, 1e6, -1e6, 0}, 1.0, {1, 0, 0, 0}},
        {"GeneralBoundedExp", 11, {1, 1}, {0, 10, -1000, 0, 2}, 1.0, {1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelSpec M = SetModel(c.model, 0, c.options);
        TVector d(c.expected.size(), 99.0);
        // EXPECT_NO_THROW records a failure for this case if GuardedCall throws, and the loop then
        // goes on to the entry checks.
        EXPECT_NO_THROW(GuardedCall([&] { ModelDeriv(M, c.b, d, c.x, ModelFunc(M, c.b, c.x)); }));
        // Only the model's own parameter range is checked; entries outside it keep their 99 fill
        // and are ignored.
        for (int j = FirstParam(M); j <= LastParam(M); ++j)
            EXPECT_NEAR(d[j], c.expected[j], 1e-250) << "param " << j;
    }
}

// Describes one model family: every parameter set is paired with every abscissa in xs, and each
// parameter is differenced separately.
struct DerivModel {
    const char* name;
    int model;
    TVector options;
    std::vector<TVector> paramSets;
    TVector xs;
};

// Every analytic derivative of the registry against a central difference of the
// model function, at several points and parameter sets.
TEST(ModelDerivTest, AnalyticDerivativesMatchCentralDifferences) {
    const std::vector<TVector> logisticSets = {{0.1, 2.0, 0.8, 3.0, 0.7},
                                               {1.5, 0.2, -0.5, -1.0, 1.3}};
    // Without the constant term the lower asymptote is held at 0 (its starting value),
    // and the derivatives read it from B[0].
    const std::vector<TVector> noConstSets = {{0.0, 2.0, 0.8, 3.0, 0.7},
                                              {0.0, 0.2, -0.5, -1.0, 1.3}};
    // The abscissae take in negative, zero and positive values of x, so each side of the
    // exponent's sign is exercised.
    const TVector logisticX = {-2.0, 0.0, 1.5, 4.0, 7.0};
    const DerivModel models[] = {
        {"Logistic", 11, {0, 0}, noConstSets, logisticX},
        {"LogisticConst", 11, {1, 0}, logisticSets, logisticX},
        {"LogisticGeneral", 11, {0, 1}, noConstSets, logisticX},
        {"LogisticConstGeneral", 11, {1, 1}, logisticSets, logisticX},
        {"FourPl", 13, {}, {{2.0, 1.3, 5.0, 0.1}, {0.05, -0.8, 20.0, 1.9}}, {0.5, 2, 5, 30, 100}},
        {"FivePl",
         14,
         {},
         {{2.0, 1.3, 5.0, 0.1, 0.6}, {0.05, -0.8, 20.0, 1.9, 1.7}},
         {0.5, 2, 5, 30, 100}},
        {"Hill", 10, {}, {{2.0, 3.0, 1.4}, {0.8, 0.5, -0.7}}, {0.2, 1, 3, 10}},
        {"Exp", 5, {0}, {{0.3, 2.0, 0.4}, {-1.0, 5.0, 0.05}}, {0, 0.5, 3, 20}},
        {"ExpConst", 5, {1}, {{0.3, 2.0, 0.4}, {-1.0, 5.0, 0.05}}, {0, 0.5, 3, 20}},
    };
    for (const auto& m : models) {
        const ModelSpec M = SetModel(m.model, 0, m.options);
        for (std::size_t s = 0; s < m.paramSets.size(); ++s) {
            for (double x : m.xs) {
                const TVector& b = m.paramSets[s];
                // d is sized to the parameter set, so five-entry sets still have room for the
                // derivatives of models that use fewer.
                TVector d(b.size(), 0.0);
                GuardedCall([&] { ModelDeriv(M, b, d, x, ModelFunc(M, b, x)); });
                for (int j = FirstParam(M); j <= LastParam(M); ++j) {
                    SCOPED_TRACE(std::string(m.name) + " set " + std::to_string(s) + " x " +
                                 std::to_string(x) + " param " + std::to_string(j));
                    // The step scales with the parameter but never falls below 1e-8. For b[j] = 3
                    // it is 3e-6, and for b[j] = 0 it is 1e-2 · 1e-6.
                    const double h = 1e-6 * std::max(std::fabs(b[j]), 1e-2);
                    TVector bp = b, bm = b;
                    bp[j] += h;
                    bm[j] -= h;
                    // The central difference perturbs one parameter both ways and leaves the rest
                    // unchanged. Its truncation error is of order h², well under the check's
                    // tolerance.
                    const double fd = (ModelFunc(M, bp, x) - ModelFunc(M, bm, x)) / (2 * h);
                    // The relative tolerance of 1e-6, floored at one, allows for rounding in the
                    // difference quotient as well as its truncation error.
                    EXPECT_NEAR(d[j], fd, 1e-6 * (1 + std::fabs(fd)));
                }
            }
        }
    }
}

} // namespace
} // namespace tavelo
