// The refinement of a least-squares fit by Levenberg-Marquardt steps through the
// orthogonal factorisation:
// a curved valley followed to its end, bounds that hold, trial points that
// fault, and the caller's floating-point flags.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "numeric/fpfault.h"
#include "regress/regress.h"

namespace tavelo {
namespace {

// The Rosenbrock valley as least squares: residuals 10 (b2 - b1^2) and
// 1 - b1, written as the model values at x = 1 and x = 2 against responses 0.
double Rosenbrock(const TVector& B, double x) {
    return x == 1.0 ? -10.0 * (B[2] - B[1] * B[1]) : -(1.0 - B[1]);
}
void RosenbrockDeriv(const TRegFunc&, const TVector& B, TVector& D, double x, double) {
    D[1] = x == 1.0 ? 20.0 * B[1] : 1.0;
    D[2] = x == 1.0 ? -10.0 : 0.0;
}

// y = b1 ln(b2 x): an arithmetic fault (ln of a negative number or of 0)
// wherever b2 x <= 0; Faulting counts the evaluations there.
int Faulting = 0;
double LogModel(const TVector& B, double x) {
    if (!(B[2] * x > 0.0)) ++Faulting;
    return B[1] * std::log(B[2] * x);
}
void LogModelDeriv(const TRegFunc&, const TVector& B, TVector& D, double x, double) {
    D[1] = std::log(B[2] * x);
    D[2] = B[1] / B[2];
}

// Six points of y = 2 ln(3 x), alternately 0.01 above and below, at 1..6.
void LogPoints(TVector& X, TVector& Y) {
    X.assign(1, 0.0);
    Y.assign(1, 0.0);
    for (int i = 1; i <= 6; ++i) {
        X.push_back(0.5 * i);
        Y.push_back(2.0 * std::log(3.0 * 0.5 * i) + (i % 2 ? 0.01 : -0.01));
    }
}

TEST(RefineLeastSquares, FollowsACurvedValleyToItsEnd) {
    const TVector X{0.0, 1.0, 2.0}, Y{0.0, 0.0, 0.0};
    const TVector lo(3, -1e6), hi(3, 1e6);
    TVector B{0.0, -1.2, 1.0};
    const RefineCounts r =
        RefineLeastSquares(Rosenbrock, RosenbrockDeriv, X, Y, 2, 1, 2, 200, B, lo, hi);
    EXPECT_NEAR(B[1], 1.0, 1e-8);
    EXPECT_NEAR(B[2], 1.0, 1e-8);
    EXPECT_LT(r.Sum, 1e-16);
    EXPECT_LT(r.Iterations, 200);
}

// The fast path, where given, is what the refinement evaluates; where it
// declines the parameters, the point-by-point routines stand in. A fast path
// that declines whole numbers only (as the sigmoids' decline a whole-number
// exponent, which starting curves have) still gives the Jacobian there: only
// the sum at the start is formed point by point.
TEST(RefineLeastSquares, EvaluatesThroughTheFastPathWhereItTakesTheParameters) {
    const TVector X{0.0, 1.0, 2.0}, Y{0.0, 0.0, 0.0};
    const TVector lo(3, -1e6), hi(3, 1e6);
    int pointCalls = 0, derivCalls = 0, rowCalls = 0;
    const TRegFunc func = [&](const TVector& B, double x) {
        ++pointCalls;
        return Rosenbrock(B, x);
    };
    const TDerivProc deriv = [&](const TRegFunc& f, const TVector& B, TVector& D, double x,
                                 double y) {
        ++derivCalls;
        RosenbrockDeriv(f, B, D, x, y);
    };
    enum class Declines { Nothing, WholeNumbers, Everything };
    for (const Declines declines :
         {Declines::Nothing, Declines::WholeNumbers, Declines::Everything}) {
        SCOPED_TRACE(static_cast<int>(declines));
        const auto takes = [&](const TVector& B) {
            if (declines == Declines::Everything) return false;
            return declines == Declines::Nothing ||
                   (std::trunc(B[1]) != B[1] && std::trunc(B[2]) != B[2]);
        };
        TBatchModel batch;
        batch.Values = [&](const TVector& B, TVector& Yc) {
            ++rowCalls;
            if (!takes(B)) return false;
            for (int i = 1; i <= 2; ++i)
                Yc[i] = Rosenbrock(B, X[i]);
            return true;
        };
        batch.Derivs = [&](const TVector& B, const TVector&, TMatrix& D) {
            if (!takes(B)) return false;
            TVector d(3, 0.0);
            for (int i = 1; i <= 2; ++i) {
                RosenbrockDeriv(func, B, d, X[i], 0.0);
                D[1][i] = d[1];
                D[2][i] = d[2];
            }
            return true;
        };
        pointCalls = derivCalls = rowCalls = 0;
        TVector B{0.0, -1.2, 1.0}; // b2 a whole number
        RefineLeastSquares(func, deriv, X, Y, 2, 1, 2, 200, B, lo, hi, &batch);
        EXPECT_NEAR(B[1], 1.0, 1e-8);
        EXPECT_GT(rowCalls, 0);
        switch (declines) {
        case Declines::Nothing:
            EXPECT_EQ(pointCalls, 0);
            EXPECT_EQ(derivCalls, 0);
            break;
        case Declines::WholeNumbers:
            EXPECT_EQ(pointCalls, 2); // the sum at the start
            EXPECT_EQ(derivCalls, 0);
            break;
        case Declines::Everything:
            EXPECT_GT(pointCalls, 0);
            EXPECT_GT(derivCalls, 0);
            break;
        }
    }
}

// At a minimum the undamped step predicts no fall worth a step: the
// refinement asked for a share of the sum ends after one Jacobian, and from
// further away where the fall left is below that share.
TEST(RefineLeastSquares, EndsAtOnceWhereNoStepIsWorthTaking) {
    TVector X, Y;
    LogPoints(X, Y);
    const TVector lo(3, -1e6), hi(3, 1e6);
    TVector B{0.0, 2.0, 3.0};
    const double least =
        RefineLeastSquares(LogModel, LogModelDeriv, X, Y, 6, 1, 2, 200, B, lo, hi).Sum;
    const TVector minimum = B;
    const RefineCounts worth =
        RefineLeastSquares(LogModel, LogModelDeriv, X, Y, 6, 1, 2, 200, B, lo, hi, nullptr, 1e-7);
    EXPECT_EQ(worth.Iterations, 1);
    EXPECT_EQ(worth.Evaluations, 1);
    EXPECT_EQ(B, minimum);
    // From well away from it, the same share stops the refinement only once
    // the sum is within about that share of the least.
    TVector C{0.0, 1.0, 1.0};
    const RefineCounts away =
        RefineLeastSquares(LogModel, LogModelDeriv, X, Y, 6, 1, 2, 200, C, lo, hi, nullptr, 1e-7);
    EXPECT_GT(away.Iterations, 1);
    EXPECT_LT(away.Sum, least * (1.0 + 1e-6));
    EXPECT_NEAR(C[1], minimum[1], 1e-2);
}

TEST(RefineLeastSquares, StaysInsideItsBoundsAndNeverRises) {
    const TVector X{0.0, 1.0, 2.0}, Y{0.0, 0.0, 0.0};
    TVector lo(3, -1e6), hi(3, 1e6);
    hi[1] = 0.5; // the valley's end (1, 1) lies beyond
    TVector B{0.0, -1.2, 1.0};
    const double start = 100.0 * 0.44 * 0.44 + 2.2 * 2.2;
    const RefineCounts r =
        RefineLeastSquares(Rosenbrock, RosenbrockDeriv, X, Y, 2, 1, 2, 200, B, lo, hi);
    EXPECT_LE(B[1], 0.5);
    EXPECT_LT(r.Sum, start);
    // Along the bound b1 = 0.5 the lowest sum is 0.25, at b2 = 0.25.
    EXPECT_NEAR(r.Sum, 0.25, 1e-3);
    // No Jacobians at all: B and the sum stay as they were.
    TVector C{0.0, -1.2, 1.0};
    const RefineCounts none =
        RefineLeastSquares(Rosenbrock, RosenbrockDeriv, X, Y, 2, 1, 2, 0, C, lo, hi);
    EXPECT_EQ(C, (TVector{0.0, -1.2, 1.0}));
    EXPECT_DOUBLE_EQ(none.Sum, start);
}

TEST(RefineLeastSquares, FaultingTrialPointsAreRejectedAndTheCallersFlagsKept) {
    // y = 2 ln(3 x) with its least-squares b2 close to the fault at b2 <= 0
    // from a start whose first full steps cross it.
    TVector X, Y;
    LogPoints(X, Y);
    const TVector lo(3, -1e6), hi(3, 1e6);
    TVector B{0.0, 0.5, 40.0};
    Faulting = 0;
    ClearFpFaults();
    std::feraiseexcept(FE_DIVBYZERO);
    const RefineCounts r =
        RefineLeastSquares(LogModel, LogModelDeriv, X, Y, 6, 1, 2, 200, B, lo, hi);
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW), FE_DIVBYZERO);
    ClearFpFaults();
    EXPECT_GT(Faulting, 0);
    EXPECT_TRUE(std::isfinite(r.Sum));
    EXPECT_NEAR(B[1], 2.0, 0.02);
    EXPECT_NEAR(B[2], 3.0, 0.1);
}

} // namespace
} // namespace tavelo
