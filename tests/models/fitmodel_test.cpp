#include "models/margins.h"
#include "models/models.h"
#include "numeric/fpfault.h"
#include "numeric/one_based.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tavelo {
namespace {

// One FitModel call: the data and options in, the summary's arrays out. Fit
// returns the driver's code and throws the fault of a fit that ended in one, as
// the window's error handling receives it.
struct FitRun {
    TVector x, y, theta, b, ycalc, s;
    TMatrix v;
    FitStatistics stats;
    FitSummary summary;
    ModelSpec model;
    int n = 0;

    FitRun(int code, const TVector& options, TVector xs, TVector ys, int variance = 0)
        : x(std::move(xs)), y(std::move(ys)) {
        model = SetModel(code, variance, options);
        n = static_cast<int>(x.size()) - 1;
        AllocVector(theta, LastVarParam(model));
        AllocVector(b, LastParam(model));
    }

    int Fit(bool computeStart = true, int maxIter = 4000, double tol = 0.001) {
        FitProblem problem;
        problem.Model = model;
        problem.X = &x;
        problem.Y = &y;
        problem.N = n;
        problem.Theta = theta;
        FitOptions options;
        options.Tol = tol;
        options.MaxIter = maxIter;
        options.ComputeStart = computeStart;
        options.Start = b;
        summary = FitModel(problem, options);
        EXPECT_FALSE(FpFaultPending());
        if (summary.Termination == FitTermination::ArithmeticFault)
            throw ArithmeticFault(summary.FaultText);
        b = summary.B;
        v = summary.V;
        theta = summary.Theta;
        ycalc = summary.Ycalc;
        s = summary.S;
        stats = summary.Stats;
        return summary.Code;
    }

    double Rss() const {
        double r = 0;
        for (int i = 1; i <= n; ++i)
            r += std::pow(y[i] - ModelFunc(model, b, x[i]), 2);
        return r;
    }
};

TEST(FitModelTest, LineNeedsNoIterationsAndFillsEveryOutput) {
    FitRun f(0, {}, OneBased({1, 2, 3}), OneBased({3, 5, 8}));
    EXPECT_EQ(f.Fit(true, 0), 0);
    EXPECT_NEAR(f.b[0], 1.0 / 3, 1e-14);
    EXPECT_NEAR(f.b[1], 2.5, 1e-14);
    EXPECT_NEAR(f.stats.RSquared, 75.0 / 76, 1e-14);
    EXPECT_NEAR(f.stats.ResidualVariance, 1.0 / 6, 1e-14);
    EXPECT_NEAR(f.stats.FRatio, 75.0, 1e-11);
    EXPECT_NEAR(f.theta[0], 1.0 / 6, 1e-14);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NEAR(f.ycalc[i], 1.0 / 3 + 2.5 * i, 1e-14);
        EXPECT_NEAR(f.s[i], std::sqrt(1.0 / 6), 1e-14); // constant variance: same S
    }
    // V is the unscaled covariance times the residual variance: Sxx/D * 1/6.
    EXPECT_NEAR(f.v[0][0], 14.0 / 6 / 6, 1e-14);
    EXPECT_NEAR(f.v[1][1], 3.0 / 6 / 6, 1e-14);
}

TEST(FitModelTest, PolynomialReproducesACubic) {
    std::vector<double> xs, ys;
    for (int i = 0; i < 8; ++i) {
        const double xv = 0.5 * i - 1;
        xs.push_back(xv);
        ys.push_back(1 - 2 * xv + 0.5 * xv * xv + 0.25 * xv * xv * xv);
    }
    FitRun f(2, {3}, OneBased(xs), OneBased(ys));
    EXPECT_EQ(f.Fit(), 0);
    const double expected[] = {1, -2, 0.5, 0.25};
    for (int j = 0; j <= 3; ++j)
        EXPECT_NEAR(f.b[j], expected[j], 1e-12);
}

// The codes that stop the driver before the statistics: the line, the starting-value
// routines that cannot form their line. Ycalc, S and Theta are not filled.
TEST(FitModelTest, MinusOnePathsSkipTheNonLinearFitAndTheStatistics) {
    struct Case {
        const char* name;
        int model;
        TVector options;
        TVector x, y;
    };
    const Case cases[] = {
        {"LineWithoutSpreadInX", 0, {}, OneBased({2, 2, 2}), OneBased({1, 2, 3})},
        {"LogisticTwoPoints", 11, {1, 0}, OneBased({2, 1}), OneBased({3, 1})},
        {"LogisticTwoDistinctX", 11, {0, 1}, OneBased({1, 2, 1, 2}), OneBased({1, 3, 1.2, 3.1})},
        {"HillNoPositiveResponse", 10, {}, OneBased({1, 2, 3}), OneBased({0, -1, -2})},
        {"ExpNoSpreadInX", 5, {1}, OneBased({2, 2, 2}), OneBased({1, 2, 3})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FitRun f(c.model, c.options, c.x, c.y);
        EXPECT_EQ(f.Fit(), -1);
        EXPECT_NE(f.summary.Termination, FitTermination::Converged);
        EXPECT_EQ(f.theta[0], 0.0); // no statistics: the residual variance is not set
        for (int i = 1; i <= f.n; ++i) {
            EXPECT_EQ(f.ycalc[i], 0.0);
            EXPECT_EQ(f.s[i], 0.0);
        }
    }
}

TEST(FitModelTest, LogisticFitLeavesTheCallersDataSorted) {
    FitRun f(11, {1, 0}, OneBased({4, 1, 3, 2, 5, 0}),
             OneBased({1.62, 0.48, 1.31, 0.85, 1.80, 0.31}));
    const int code = f.Fit();
    EXPECT_GE(code, -1);
    EXPECT_EQ(f.x, OneBased({0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(f.y, OneBased({0.31, 0.48, 0.85, 1.31, 1.62, 1.80}));
}

// Noisy 4PL standards: the fit converges and every fitted residual is small.
TEST(FitModelTest, FourParameterFitConvergesOnStandards) {
    const TVector x = OneBased({0.5, 1, 2, 5, 10, 20, 50, 100});
    const TVector y = OneBased({0.105, 0.142, 0.236, 0.521, 0.912, 1.380, 1.845, 2.010});
    FitRun f(13, {}, x, y);
    EXPECT_EQ(f.Fit(), 0);
    EXPECT_LT(f.Rss(), 1e-3);
    EXPECT_GT(f.stats.RSquared, 0.999);
    for (int i = 1; i <= f.n; ++i)
        EXPECT_NEAR(f.ycalc[i], ModelFunc(f.model, f.b, f.x[i]), 1e-15);
}

TEST(FitModelTest, WithoutComputeStartTheCallersParametersAreTheStart) {
    const TVector x = OneBased({0.5, 1, 2, 5, 10, 20, 50, 100});
    const TVector y = OneBased({0.105, 0.142, 0.236, 0.521, 0.912, 1.380, 1.845, 2.010});
    // No iterations: the given B is used as it stands, and the statistics describe it.
    FitRun given(13, {}, x, y);
    given.b = {2.5, -1.0, 10.0, 0.1};
    EXPECT_EQ(given.Fit(false, 0), 0);
    EXPECT_EQ(given.b, (TVector{2.5, -1.0, 10.0, 0.1}));
    EXPECT_EQ(given.ycalc[4], ModelFunc(given.model, given.b, 5.0));
    // Iterating from a given start reaches the same minimum as from the computed one.
    FitRun fromGiven(13, {}, x, y);
    fromGiven.b = {2.5, -1.0, 10.0, 0.1};
    EXPECT_EQ(fromGiven.Fit(false), 0);
    FitRun computed(13, {}, x, y);
    EXPECT_EQ(computed.Fit(), 0);
    EXPECT_NEAR(fromGiven.Rss(), computed.Rss(), 1e-6 * computed.Rss());
}

TEST(FitModelTest, WeightedBranchUsesTheVarianceModel) {
    const TVector x = OneBased({1, 2, 3, 4, 5});
    const TVector y = OneBased({2.1, 3.9, 6.2, 7.8, 10.1});
    // Theta1 = 0: every weight is 1, so the weighted line is the unweighted one.
    FitRun plain(0, {}, x, y);
    ASSERT_EQ(plain.Fit(), 0);
    FitRun unitWeights(0, {}, x, y, 1);
    unitWeights.theta[1] = 0.0;
    ASSERT_EQ(unitWeights.Fit(), 0);
    EXPECT_NEAR(unitWeights.b[1], plain.b[1], 1e-14);
    EXPECT_NEAR(unitWeights.theta[0], plain.theta[0], 1e-14);
    // Linear variance 1 + 0.5 y: S[i] is the residual SD times sqrt(1 + 0.5 y).
    FitRun w(0, {}, x, y, 1);
    w.theta[1] = 0.5;
    ASSERT_EQ(w.Fit(), 0);
    const double sd = std::sqrt(w.stats.ResidualVariance);
    for (int i = 1; i <= w.n; ++i)
        EXPECT_NEAR(w.s[i], sd * std::sqrt(1 + 0.5 * y[i]), 1e-14);
    // A weighted non-linear fit also runs to convergence.
    FitRun we(5, {1}, OneBased({0, 1, 2, 4, 8, 16}), OneBased({0.2, 1.1, 1.8, 2.7, 3.4, 3.6}), 5);
    we.theta[1] = 1.0;
    EXPECT_EQ(we.Fit(), 0);
    EXPECT_LT(we.Rss(), 0.05);
}

// The logistic sorts the caller's points; a weight belongs to its response, so the
// starting values (MaxIter = 0), the fit and the per-response SDs must not depend on
// the order in which the points arrive.
TEST(FitModelTest, WeightedLogisticDoesNotDependOnThePointOrder) {
    const TVector sortedX = OneBased({1, 2, 4, 8, 16, 32});
    const TVector sortedY = OneBased({0.1, 0.3, 0.7, 1.2, 1.6, 1.8});
    const TVector orders[] = {OneBased({6, 2, 3, 4, 5, 1}), OneBased({4, 6, 3, 1, 5, 2})};
    for (int maxIter : {0, 4000}) {
        SCOPED_TRACE(maxIter);
        FitRun ref(11, {0, 0}, sortedX, sortedY, 1);
        ref.theta[1] = 5.0;
        ASSERT_EQ(ref.Fit(true, maxIter), 0);
        for (const TVector& order : orders) {
            TVector x(sortedX.size()), y(sortedY.size());
            for (std::size_t i = 1; i < order.size(); ++i) {
                x[i] = sortedX[static_cast<std::size_t>(order[i])];
                y[i] = sortedY[static_cast<std::size_t>(order[i])];
            }
            FitRun shuffled(11, {0, 0}, x, y, 1);
            shuffled.theta[1] = 5.0;
            ASSERT_EQ(shuffled.Fit(true, maxIter), 0);
            for (int j = 1; j <= 3; ++j)
                EXPECT_NEAR(shuffled.b[j], ref.b[j], 1e-6 * (1 + std::fabs(ref.b[j])));
            EXPECT_EQ(shuffled.x, sortedX);
            for (int i = 1; i <= ref.n; ++i)
                EXPECT_NEAR(shuffled.s[i], ref.s[i], 1e-6 * ref.s[i]) << "point " << i;
        }
    }
}

TEST(FitModelTest, ArithmeticFaultsEndTheFit) {
    // Flat responses: 0/0 in the 4PL starting values.
    FitRun flat(13, {}, OneBased({1, 2, 3, 4}), OneBased({0.5, 0.5, 0.5, 0.5}));
    EXPECT_THROW(flat.Fit(), ArithmeticFault);
    // Zero relative variance: a weight of 1/0.
    FitRun zeroVar(0, {}, OneBased({1, 2, 3}), OneBased({1, 2, 3}), 1);
    zeroVar.theta[1] = -1.0; // g(1) = 1 - 1 = 0
    EXPECT_THROW(zeroVar.Fit(), ArithmeticFault);
    // All responses equal: the statistics divide 0 by 0.
    FitRun flatLine(0, {}, OneBased({1, 2, 3}), OneBased({4, 4, 4}));
    EXPECT_THROW(flatLine.Fit(), ArithmeticFault);
}

// The aborting faults carry the text of the operation that failed.
TEST(FitModelTest, AbortingFaultsCarryTheTextOfTheFailedOperation) {
    struct Case {
        const char* name;
        int model;
        TVector options;
        TVector x, y;
        int variance;
        const char* text;
    };
    const Case cases[] = {
        // (A - D)/(y - D) with A = D = y: 0/0.
        {"FourPlFlat",
         13,
         {},
         OneBased({1, 2, 3, 4}),
         OneBased({0.5, 0.5, 0.5, 0.5}),
         0,
         FaultInvalidText},
        // One point with X > 0: the slope is 0/0.
        {"FourPlOnePositiveDose",
         13,
         {},
         OneBased({0, 0, 3}),
         OneBased({0.1, 0.2, 0.9}),
         0,
         FaultInvalidText},
        // Nearly flat transformed responses: C = e^(-a/B) overflows.
        {"FourPlInflectionOverflows",
         13,
         {},
         OneBased({0, 1, 2, 3}),
         OneBased({0.1, 0.5, 0.5, 0.4999999}),
         0,
         FaultOverflowText},
        // R/(y - A) with R = 0 and y = A.
        {"LogisticConstFlat",
         11,
         {1, 0},
         OneBased({1, 2, 3}),
         OneBased({0.5, 0.5, 0.5}),
         0,
         FaultInvalidText},
        // SSR/SST = 0/0 in the statistics.
        {"LineFlat", 0, {}, OneBased({1, 2, 3}), OneBased({4, 4, 4}), 0, FaultInvalidText},
        // 1/g(y) with g(1) = 1 - 1 = 0.
        {"ZeroRelativeVariance",
         0,
         {},
         OneBased({1, 2, 3}),
         OneBased({1, 2, 3}),
         1,
         FaultDivByZeroText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FitRun run(c.model, c.options, c.x, c.y, c.variance);
        if (c.variance == 1) run.theta[1] = -1.0;
        try {
            run.Fit();
            ADD_FAILURE() << "no fault";
        } catch (const ArithmeticFault& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_FALSE(FpFaultPending());
    }
}

// Without iterations the fitted curve is first evaluated after the fit: a fault there
// (x/C with C = 0) ends the fit with its own text, before the statistics, whose 0/0 on
// these flat responses would otherwise be reported instead.
TEST(FitModelTest, FaultInTheFittedCurveEndsTheFitBeforeTheStatistics) {
    FitRun run(13, {}, OneBased({1, 2, 3, 4, 5}), OneBased({0.5, 0.5, 0.5, 0.5, 0.5}));
    run.b = {0.5, 1.0, 0.0, 0.5};
    try {
        run.Fit(false, 0);
        ADD_FAILURE() << "no fault";
    } catch (const ArithmeticFault& e) {
        EXPECT_STREQ(e.what(), FaultDivByZeroText);
    }
    EXPECT_EQ(run.summary.Stats.RSquared, 0.0); // the statistics did not run
}

TEST(FitModelTest, IterationLimitAndNonConvergenceCodesAreReturned) {
    const TVector x = OneBased({0.5, 1, 2, 5, 10, 20, 50, 100});
    const TVector y = OneBased({0.105, 0.142, 0.236, 0.521, 0.912, 1.380, 1.845, 2.010});
    FitRun f(13, {}, x, y);
    EXPECT_EQ(f.Fit(true, 1), -3);
    EXPECT_EQ(f.summary.Termination, FitTermination::IterationLimit);
    EXPECT_EQ(f.summary.FailedStep, FitModelStep::Minimiser);
    EXPECT_EQ(f.theta[0], 0.0);
    EXPECT_EQ(f.s[1], 0.0);
}

} // namespace
} // namespace tavelo
