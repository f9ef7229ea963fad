// The non-linear least-squares driver (bounds, the capped objective, the Gauss-Newton
// callbacks) and the goodness-of-fit statistics.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numeric/fmath.h"
#include "numeric/fpfault.h"
#include "numeric/one_based.h"
#include "regress/regress.h"

namespace tavelo {
namespace {

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

// y = B[1] + B[2].x: linear in its parameters, so J^T J is constant and the undamped
// Gauss-Newton pass lands next to the least-squares line. Not exactly on it: the pass
// reuses the residuals of the last trial point of the last line search, which differs from
// the converged point by up to the line-search tolerance.
double Line(const TVector& B, double x) {
    return B[1] + B[2] * x;
}
void LineDeriv(const TRegFunc&, const TVector&, TVector& D, double x, double) {
    D[1] = 1.0;
    D[2] = x;
}

// y = B[1].x
double Slope(const TVector& B, double x) {
    return B[1] * x;
}
void SlopeDeriv(const TRegFunc&, const TVector&, TVector& D, double x, double) {
    D[1] = x;
}

// y = B[1] whatever x is.
double Constant(const TVector& B, double) {
    return B[1];
}
void ConstantDeriv(const TRegFunc&, const TVector&, TVector& D, double, double) {
    D[1] = 1.0;
}

TEST(FitNonlinear, LinearModelEndsOnTheLeastSquaresLineWithItsInverseMatrix) {
    const TVector X = OneBased({1, 2, 3}, Nan), Y = OneBased({3, 5, 8}, Nan);
    const TVector lo(3, -1E6), hi(3, 1E6);
    for (const bool weighted : {false, true}) {
        TVector B{Nan, 0.0, 0.0};
        TMatrix V(3, TVector(3, 0.0));
        ClearFpFaults();
        const int code =
            weighted ? FitNonlinearWeighted(Line, LineDeriv, X, Y, OneBased({1, 1, 1}, Nan), 3, 1,
                                            2, 4000, 0.001, B, lo, hi, V)
                     : FitNonlinear(Line, LineDeriv, X, Y, 3, 1, 2, 4000, 0.001, B, lo, hi, V);
        ASSERT_EQ(code, OptOk) << weighted;
        EXPECT_FALSE(FpFaultPending());
        EXPECT_NEAR(B[1], 1.0 / 3.0, 1e-4);
        EXPECT_NEAR(B[2], 5.0 / 2.0, 1e-4);
        EXPECT_TRUE(std::isnan(B[0])); // outside the fitted range
        // (J^T J)^-1, the same matrix as the closed-form straight line gives.
        EXPECT_NEAR(V[1][1], 7.0 / 3.0, 1e-12);
        EXPECT_NEAR(V[1][2], -1.0, 1e-12);
        EXPECT_NEAR(V[2][1], -1.0, 1e-12);
        EXPECT_NEAR(V[2][2], 0.5, 1e-12);
    }
}

TEST(FitNonlinear, WeightsActAsRepeatedPoints) {
    const TVector lo(3, -1E6), hi(3, 1E6);
    TVector Bw{0.0, 0.0, 0.0}, Br{0.0, 0.0, 0.0};
    TMatrix Vw(3, TVector(3, 0.0)), Vr(3, TVector(3, 0.0));
    ASSERT_EQ(FitNonlinearWeighted(Line, LineDeriv, OneBased({1, 2, 4}, Nan),
                                   OneBased({1, 2, 2}, Nan), OneBased({2, 1, 3}, Nan), 3, 1, 2,
                                   4000, 0.001, Bw, lo, hi, Vw),
              OptOk);
    ASSERT_EQ(FitNonlinear(Line, LineDeriv, OneBased({1, 1, 2, 4, 4, 4}, Nan),
                           OneBased({1, 1, 2, 2, 2, 2}, Nan), 6, 1, 2, 4000, 0.001, Br, lo, hi, Vr),
              OptOk);
    for (int j = 1; j <= 2; ++j) {
        EXPECT_NEAR(Bw[j], Br[j], 1e-9) << j;
        for (int k = 1; k <= 2; ++k)
            EXPECT_NEAR(Vw[j][k], Vr[j][k], 1e-12) << j << "," << k;
    }
}

// A held parameter stays exactly where it starts while the others are fitted:
// with the intercept held at 1, the slope is the least-squares slope of the line
// through (0, 1), sum x(y - 1) / sum x^2, and the held parameter's row and column
// of V are zero, the other's 1 / sum x^2. The same points, either parameter held.
TEST(FitNonlinear, HeldParameterStaysWhileTheOthersAreFitted) {
    const TVector X = OneBased({1, 2, 3}, Nan), Y = OneBased({3, 5, 8}, Nan);
    const TVector lo(3, -1E6), hi(3, 1E6);
    struct Case {
        int held;
        double start, fitted, variance; // the held value, the other's fit and variance
    };
    // Intercept held at 1: slope (2 + 8 + 21) / 14. Slope held at 2: intercept
    // mean(y - 2x) = (1 + 1 + 2) / 3.
    for (const Case c :
         {Case{1, 1.0, 31.0 / 14.0, 1.0 / 14.0}, Case{2, 2.0, 4.0 / 3.0, 1.0 / 3.0}}) {
        SCOPED_TRACE(c.held);
        const int other = 3 - c.held;
        TVector B{Nan, 0.0, 0.0};
        B[c.held] = c.start;
        TMatrix V(3, TVector(3, Nan));
        NonlinearFitControl control;
        control.Held = c.held;
        ClearFpFaults();
        ASSERT_EQ(FitNonlinear(Line, LineDeriv, X, Y, 3, 1, 2, 4000, 1e-9, B, lo, hi, V, control),
                  OptOk);
        EXPECT_FALSE(FpFaultPending());
        EXPECT_EQ(B[c.held], c.start);
        EXPECT_NEAR(B[other], c.fitted, 1e-9);
        EXPECT_EQ(V[c.held][c.held], 0.0);
        EXPECT_EQ(V[c.held][other], 0.0);
        EXPECT_EQ(V[other][c.held], 0.0);
        EXPECT_NEAR(V[other][other], c.variance, 1e-12);
    }
    // The next fit without the control fits both again.
    TVector B{Nan, 1.0, 0.0};
    TMatrix V(3, TVector(3, 0.0));
    ASSERT_EQ(FitNonlinear(Line, LineDeriv, X, Y, 3, 1, 2, 4000, 0.001, B, lo, hi, V), OptOk);
    EXPECT_NEAR(B[1], 1.0 / 3.0, 1e-4);
}

TEST(FitNonlinear, BoundsAreInsideTheBox) {
    // Data on y = 1.5 x, slope bounded to [1, 2].
    const TVector X = OneBased({1, 2, 3}, Nan), Y = OneBased({1.5, 3.0, 4.5}, Nan);
    const TVector lo{Nan, 1.0}, hi{Nan, 2.0};
    for (const double start : {1.0, 2.0}) {
        TVector B{Nan, start};
        TMatrix V(2, TVector(2, 0.0));
        ASSERT_EQ(FitNonlinear(Slope, SlopeDeriv, X, Y, 3, 1, 1, 4000, 0.001, B, lo, hi, V), OptOk)
            << "start " << start;
        EXPECT_NEAR(B[1], 1.5, 1e-6) << "start " << start;
    }
    // The bounds of the last fit stay in force for the objective.
    struct Case {
        const char* name;
        double b;
        bool out;
    };
    const Case cases[] = {
        {"exactly B_max", 2.0, false},
        {"just above B_max", std::nextafter(2.0, 3.0), true},
        {"exactly B_min", 1.0, false},
        {"just below B_min", std::nextafter(1.0, 0.0), true},
        {"NaN", Nan, true},
    };
    for (const auto& c : cases) {
        const TVector B{Nan, c.b};
        ClearFpFaults();
        EXPECT_EQ(ParamsOutOfBounds(B), c.out) << c.name;
        if (c.out) {
            EXPECT_EQ(SumSqResiduals(B), OutOfBoundsValue) << c.name;
        } else {
            const double r = 1.5 - c.b;
            EXPECT_NEAR(SumSqResiduals(B), r * r * (1 + 4 + 9), 1e-12) << c.name;
        }
        EXPECT_FALSE(FpFaultPending()) << c.name;
    }
}

TEST(SumSqResiduals, HugeSumsAreCappedWithoutAnArithmeticFault) {
    const double big = std::numeric_limits<double>::max();
    struct Case {
        const char* name;
        std::vector<double> y, w; // w empty: unweighted
        double b;
        double expected;
    };
    const Case cases[] = {
        {"residual whose square overflows", {0, 0, 0}, {}, 1E200, OutOfBoundsValue},
        {"sum passes the cap on the second point", {0, 0, 0}, {}, 0.9E15, OutOfBoundsValue},
        {"difference itself overflows", {big, big, big}, {}, -big, OutOfBoundsValue},
        {"huge equal values", {1E300, 1E300, 1E300}, {}, 1E300, 0.0},
        {"just below the cap", {0, 0, 0}, {}, 0.5E15, 0.75E30},
        {"tiny weight on a huge residual", {0, 0, 0}, {1E-40, 1E-40, 1E-40}, 1E20, 3.0},
        {"huge weight on a small residual", {0, 0, 0}, {1E300, 1, 1}, 10.0, OutOfBoundsValue},
        {"zero weight on an overflowing residual", {big, 0, 0}, {0, 1, 1}, -big, OutOfBoundsValue},
        {"zero weight hides the huge point", {0, 5, 5}, {0, 1, 1}, 1.0, 32.0},
    };
    const TVector X = OneBased({1, 2, 3}, Nan);
    const TVector lo(2, -big), hi(2, big);
    for (const auto& c : cases) {
        const TVector Y = OneBased(c.y, Nan);
        TVector B{0.0, 0.0};
        TMatrix V(2, TVector(2, 0.0));
        // A one-iteration fit stores the data and bounds for the objective.
        if (c.w.empty())
            FitNonlinear(Constant, ConstantDeriv, X, Y, 3, 1, 1, 1, 0.001, B, lo, hi, V);
        else
            FitNonlinearWeighted(Constant, ConstantDeriv, X, Y, OneBased(c.w, Nan), 3, 1, 1, 1,
                                 0.001, B, lo, hi, V);
        ClearFpFaults();
        const TVector P{0.0, c.b};
        const double ss = c.w.empty() ? SumSqResiduals(P) : SumSqResidualsWeighted(P);
        EXPECT_FALSE(FpFaultPending()) << c.name;
        EXPECT_NEAR(ss, c.expected, std::fabs(c.expected) * 1e-14) << c.name;
    }
}

// The objective stops as soon as its sum passes the cap, so a point after that is never
// evaluated and its fault does not count. A fast path evaluates every point before the
// sum is formed; its fault must not count either, and the fit goes on as point by point.
// A fault at a point the sum does reach ends the fit both ways, unless faulty
// points are rejected: then that trial point is a rejected step and the fit
// reaches its minimum all the same, point by point and through the fast path alike.
TEST(SumSqResiduals, AFaultBeyondTheEarlyStopDoesNotEndTheFit) {
    const TVector X = OneBased({1, 2}, Nan), Y = OneBased({1, 1}, Nan);
    const double big = std::numeric_limits<double>::max();
    const TVector lo(2, -big), hi(2, big);
    struct Case {
        const char* name;
        bool capFirst; // the first point's residual alone passes the cap where the second faults
        bool faults;
    };
    const Case cases[] = {{"capped before the faulting point", true, false},
                          {"faulting point reached", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // y = B[1]; but below B[1] = -50, which the line search from 40 tries on its
        // way to 1, the second point's value divides by zero and (capFirst) the first
        // point's is 1e20.
        int beyond = 0; // evaluations below -50
        const TRegFunc func = [&c, &beyond](const TVector& B, double x) {
            volatile double zero = 0.0;
            if (B[1] >= -50.0) return B[1];
            ++beyond;
            if (x < 1.5) return c.capFirst ? 1E20 : B[1];
            return 1.0 / zero;
        };
        const TDerivProc deriv = [](const TRegFunc&, const TVector&, TVector& D, double, double) {
            D[1] = 1.0;
        };
        TBatchModel fast;
        fast.Values = [&X, &func](const TVector& B, TVector& Ycalc) {
            for (int i = 1; i <= 2; ++i)
                Ycalc[i] = func(B, X[i]);
            return true;
        };
        TVector pointByPoint;
        int pointByPointCode = 0;
        for (bool useFast : {false, true}) {
            for (const int mode : {0, 1, 2}) { // run on, stop at a fault, reject faulty points
                const bool stop = mode == 1, reject = mode == 2;
                SCOPED_TRACE(std::string(useFast ? "fast path" : "point by point") +
                             (stop ? ", stopping at a fault" : "") +
                             (reject ? ", rejecting faulty points" : ""));
                TVector B{0.0, 40.0};
                TMatrix V(2, TVector(2, 0.0));
                NonlinearFitControl control;
                control.Batch = useFast ? &fast : nullptr;
                control.StopAtFault = stop;
                control.RejectFaultyPoints = reject;
                NonlinearFitCounts counts;
                beyond = 0;
                int code = 0;
                bool faulted = false;
                try {
                    code = GuardedCall([&] {
                        return FitNonlinear(func, deriv, X, Y, 2, 1, 1, 100, 0.001, B, lo, hi, V,
                                            control, &counts);
                    });
                } catch (const ArithmeticFault& fault) {
                    faulted = true;
                    EXPECT_STREQ(fault.what(), FaultDivByZeroText);
                }
                // A rejected faulty point is a shorter step: the fit goes on to 1.
                EXPECT_EQ(faulted, c.faults && !reject);
                EXPECT_FALSE(FpFaultPending());
                EXPECT_GT(counts.Evaluations, 0);
                EXPECT_GT(beyond, 0); // the line search did try such a point
                if (faulted) continue;
                EXPECT_EQ(code, OptOk);
                EXPECT_NEAR(B[1], 1.0, 1e-6);
                if (pointByPoint.empty()) {
                    pointByPoint = B;
                    pointByPointCode = code;
                }
                EXPECT_EQ(B, pointByPoint);
                EXPECT_EQ(code, pointByPointCode);
            }
        }
    }
}

TEST(ResidualHessGrad, UsesTheResidualsOfTheMostRecentObjectiveEvaluation) {
    const TVector X = OneBased({1, 2, 3}, Nan), Y = OneBased({2, 3, 7}, Nan),
                  W = OneBased({1, 2, 0.5}, Nan);
    const TVector lo(2, -1E6), hi(2, 1E6);
    for (const bool weighted : {false, true}) {
        TVector B{0.0, 1.0};
        TMatrix V(2, TVector(2, 0.0));
        if (weighted)
            FitNonlinearWeighted(Slope, SlopeDeriv, X, Y, W, 3, 1, 1, 4000, 0.001, B, lo, hi, V);
        else
            FitNonlinear(Slope, SlopeDeriv, X, Y, 3, 1, 1, 4000, 0.001, B, lo, hi, V);

        // Objective at slope 2, callback at slope 5: the residuals are those of slope 2.
        const TVector at2{0.0, 2.0}, at5{0.0, 5.0};
        if (weighted)
            SumSqResidualsWeighted(at2);
        else
            SumSqResiduals(at2);
        TVector G(2, Nan);
        TMatrix H(2, TVector(2, Nan));
        if (weighted)
            ResidualHessGradWeighted(nullptr, at5, 1, 1, G, H);
        else
            ResidualHessGrad(nullptr, at5, 1, 1, G, H);
        double g = 0.0, h = 0.0;
        for (int i = 1; i <= 3; ++i) {
            const double w = weighted ? W[i] : 1.0;
            g -= w * X[i] * (Y[i] - 2.0 * X[i]);
            h += w * X[i] * X[i];
        }
        EXPECT_DOUBLE_EQ(G[1], g) << weighted;
        EXPECT_DOUBLE_EQ(H[1][1], h) << weighted;
        EXPECT_TRUE(std::isnan(G[0])) << "outside Lb..Ub";
    }
}

// ---- Statistics ---------------------------------------------------------------------------

struct StatsCase {
    const char* name;
    std::vector<double> y, ycalc;
    int firstPar, lastPar;
    FitStatistics expected;
    double vFactor; // V after the call = V before times this
};

TEST(RegressionStats, Cases) {
    const double pF75 = 2.0 / std::acos(-1.0) * std::atan(1.0 / std::sqrt(75.0)); // F(1, 1) tail
    const StatsCase cases[] = {
        {"line through (1,3),(2,5),(3,8)",
         {3, 5, 8},
         {1.0 / 3.0 + 2.5, 1.0 / 3.0 + 5.0, 1.0 / 3.0 + 7.5},
         0,
         1,
         {1.0 / 6.0, 75.0 / 76.0, 37.0 / 38.0, 75.0, pF75},
         1.0 / 6.0},
        {"p = n", {3, 5, 8}, {3.1, 4.9, 8.2}, 0, 2, {0.0, 1.0, 0.0, 0.0, 1.0}, 0.0},
        {"p > n", {3, 5}, {3.1, 4.9}, 0, 2, {0.0, 1.0, 0.0, 0.0, 1.0}, 0.0},
        {"perfect fit with p < n", {3, 5, 7}, {3, 5, 7}, 0, 1, {0.0, 1.0, 1.0, MaxNum, 0.0}, 0.0},
    };
    for (const auto& c : cases) {
        for (const bool weighted : {false, true}) {
            const int N = static_cast<int>(c.y.size());
            const TVector Y = OneBased(c.y, Nan), Ycalc = OneBased(c.ycalc, Nan);
            TVector W = OneBased(std::vector<double>(c.y.size(), 1.0), Nan);
            TMatrix V{{1.0, 2.0, 3.0}, {2.0, 4.0, 5.0}, {3.0, 5.0, 6.0}};
            const TMatrix V0 = V;
            FitStatistics s;
            ClearFpFaults();
            if (weighted)
                RegressionStatsWeighted(Y, Ycalc, W, N, c.firstPar, c.lastPar, V, s);
            else
                RegressionStats(Y, Ycalc, N, c.firstPar, c.lastPar, V, s);
            const std::string name = std::string(c.name) + (weighted ? " (unit weights)" : "");
            EXPECT_FALSE(FpFaultPending()) << name;
            EXPECT_NEAR(s.ResidualVariance, c.expected.ResidualVariance, 1e-14) << name;
            EXPECT_NEAR(s.RSquared, c.expected.RSquared, 1e-14) << name;
            EXPECT_NEAR(s.AdjustedRSquared, c.expected.AdjustedRSquared, 1e-14) << name;
            if (c.expected.FRatio == MaxNum)
                EXPECT_EQ(s.FRatio, MaxNum) << name;
            else
                EXPECT_NEAR(s.FRatio, c.expected.FRatio, 1e-11) << name;
            EXPECT_NEAR(s.FProbability, c.expected.FProbability, 1e-12) << name;
            for (int i = c.firstPar; i <= c.lastPar; ++i)
                for (int j = c.firstPar; j <= c.lastPar; ++j)
                    EXPECT_NEAR(V[i][j], V0[i][j] * c.vFactor, 1e-14) << name << " V" << i << j;
        }
    }
}

TEST(RegressionStats, ScalingMirrorsTheUpperTriangle) {
    const TVector Y = OneBased({3, 5, 8}, Nan);
    const TVector Ycalc = OneBased({1.0 / 3.0 + 2.5, 1.0 / 3.0 + 5.0, 1.0 / 3.0 + 7.5}, Nan);
    TMatrix V{{Nan, Nan, Nan}, {Nan, 6.0, 12.0}, {Nan, -99.0, 18.0}};
    FitStatistics s;
    RegressionStats(Y, Ycalc, 3, 1, 2, V, s);
    EXPECT_NEAR(V[1][1], 1.0, 1e-14);
    EXPECT_NEAR(V[1][2], 2.0, 1e-14);
    EXPECT_NEAR(V[2][1], 2.0, 1e-14); // from the upper triangle, not from -99
    EXPECT_NEAR(V[2][2], 3.0, 1e-14);
    EXPECT_TRUE(std::isnan(V[0][0]));
}

TEST(RegressionStats, EqualResponsesAbortWithTheFaultOfTheDivision) {
    struct Case {
        const char* name;
        std::vector<double> ycalc;
        const char* fault;
    };
    const Case cases[] = {
        {"0/0 when the fit is exact", {4, 4, 4}, FaultInvalidText},
        {"x/0 when the fitted values differ", {3.9, 4.0, 4.1}, FaultDivByZeroText},
    };
    for (const auto& c : cases) {
        const TVector Y = OneBased({4, 4, 4}, Nan), Ycalc = OneBased(c.ycalc, Nan);
        TMatrix V{{1.0, 2.0}, {2.0, 5.0}};
        FitStatistics s;
        s.RSquared = -5.0;
        try {
            GuardedCall([&] { RegressionStats(Y, Ycalc, 3, 0, 1, V, s); });
            ADD_FAILURE() << c.name << ": no fault";
        } catch (const ArithmeticFault& e) {
            EXPECT_EQ(std::string(e.what()), c.fault) << c.name;
        }
        EXPECT_EQ(s.RSquared, -5.0) << c.name;
        EXPECT_EQ(V, (TMatrix{{1.0, 2.0}, {2.0, 5.0}})) << c.name;
        EXPECT_FALSE(FpFaultPending()) << c.name;
    }
}

TEST(RegressionStats, KeepsFaultFlagsRaisedBeforeTheCall) {
    const TVector Y = OneBased({3, 5, 8}, Nan), Ycalc = OneBased({3.1, 4.9, 8.2}, Nan);
    TMatrix V(2, TVector(2, 1.0));
    FitStatistics s;
    ClearFpFaults();
    std::feraiseexcept(FE_OVERFLOW);
    RegressionStats(Y, Ycalc, 3, 0, 1, V, s);
    EXPECT_TRUE(FpFaultPending());
    ClearFpFaults();
}

} // namespace
} // namespace tavelo
