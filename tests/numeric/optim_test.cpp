// The Marquardt minimiser and its line search: convergence with the final undamped pass,
// every way a run can end (codes, counts of rejections), bracketing in both directions
// and the guards that keep the one-dimensional searches finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "numeric/fpfault.h"
#include "numeric/optim.h"

namespace tavelo {
namespace {

// ---- ParametersConverged ----------------------------------------------------------------

struct ConvergedCase {
    const char* name;
    double xold, x, tol;
    bool expected;
};

TEST(ParametersConverged, RelativeAboveOneAbsoluteBelow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ConvergedCase cases[] = {
        {"constant parameter", 123.0, 123.0, 1e-3, true},
        {"constant zero", 0.0, 0.0, 1e-3, true},
        {"zero moves less than tol", 0.0, 0.9e-3, 1e-3, true},
        {"zero moves exactly tol", 0.0, 1e-3, 1e-3, false},
        {"small value absolute test", 0.5, 0.5 + 0.9e-3, 1e-3, true},
        {"large value relative pass", 1000.0, 1000.9, 1e-3, true},
        {"large value relative fail", 1000.0, 1001.0, 1e-3, false},
        {"negative large value", -1000.0, -1000.9, 1e-3, true},
        {"NaN never converges", 1.0, nan, 1e-3, false},
    };
    for (const auto& c : cases) {
        const TVector xold{0.0, c.xold}, x{0.0, c.x};
        EXPECT_EQ(ParametersConverged(xold, x, 1, 1, c.tol), c.expected) << c.name;
    }
    // The scan covers every index: one failing parameter decides.
    EXPECT_FALSE(ParametersConverged({1.0, 1.0, 1.0}, {1.0, 1.0, 2.0}, 0, 2, 1e-3));
    EXPECT_TRUE(ParametersConverged({1.0, 1.0, 1.0}, {9.0, 1.0, 1.0}, 1, 2, 1e-3));
}

// ---- BracketMinimum and GoldenSectionSearch ----------------------------------------------

TEST(BracketMinimum, BracketsDownhillInEitherDirection) {
    struct Case {
        const char* name;
        double a, b, minimum;
    };
    const Case cases[] = {
        {"minimum ahead", 0.0, 1.0, 3.0},
        {"minimum behind the start (negative steps)", 0.0, 1.0, -2.0},
        {"abscissae given in reverse order", 1.0, 0.0, 3.0},
        {"minimum between the two abscissae", 0.0, 1.0, 0.4},
    };
    for (const auto& c : cases) {
        const TFunc f = [&](double r) { return (r - c.minimum) * (r - c.minimum); };
        double A = c.a, B = c.b, C = 0.0, Fa = 0.0, Fb = 0.0, Fc = 0.0;
        ASSERT_EQ(BracketMinimum(f, A, B, C, Fa, Fb, Fc), OptOk) << c.name;
        EXPECT_LT(A, C) << c.name;
        EXPECT_TRUE((A <= B && B <= C)) << c.name;
        EXPECT_LE(A, c.minimum) << c.name;
        EXPECT_GE(C, c.minimum) << c.name;
        EXPECT_LE(Fb, Fa) << c.name;
        EXPECT_LE(Fb, Fc) << c.name;
        EXPECT_EQ(Fa, f(A)) << c.name;
        EXPECT_EQ(Fb, f(B)) << c.name;
        EXPECT_EQ(Fc, f(C)) << c.name;
    }
}

TEST(BracketMinimum, EndsWithNonConvWhenNoMinimumCanBeBracketed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        TFunc f;
    };
    const Case cases[] = {
        {"decreasing without bound", [](double r) { return -r; }},
        {"turns NaN along the line", [nan](double r) { return r < 5.0 ? -r : nan; }},
        {"turns -inf along the line", [inf](double r) { return r < 5.0 ? -r : -inf; }},
        {"NaN at the start", [nan](double) { return nan; }},
    };
    for (const auto& c : cases) {
        int calls = 0;
        const TFunc counted = [&](double r) {
            ++calls;
            return c.f(r);
        };
        double A = 0.0, B = 1.0, C = 0.0, Fa = 0.0, Fb = 0.0, Fc = 0.0;
        ClearFpFaults();
        EXPECT_EQ(BracketMinimum(counted, A, B, C, Fa, Fb, Fc), OptNonConv) << c.name;
        EXPECT_LE(calls, BracketMaxSteps + 3) << c.name;
        EXPECT_FALSE(FpFaultPending()) << c.name;
    }
}

TEST(GoldenSectionSearch, FindsTheMinimumToTheTolerance) {
    int calls = 0;
    const TFunc f = [&](double r) {
        ++calls;
        return (r - 0.3) * (r - 0.3) + 2.0;
    };
    double xmin = 0.0, ymin = 0.0;
    ASSERT_EQ(GoldenSectionSearch(f, 0.0, 1.0, 100, 1e-6, xmin, ymin), OptOk);
    EXPECT_NEAR(xmin, 0.3, 1e-6);
    EXPECT_EQ(ymin, f(xmin));
    // Towards negative steps as well.
    ASSERT_EQ(GoldenSectionSearch([](double r) { return (r + 1.5) * (r + 1.5); }, 0.0, 1.0, 100,
                                  1e-6, xmin, ymin),
              OptOk);
    EXPECT_NEAR(xmin, -1.5, 1e-5);
}

TEST(GoldenSectionSearch, ToleranceBelowTheFloorActsAsTheFloor) {
    const auto run = [](double tol, double& xmin, double& ymin) {
        int calls = 0;
        const TFunc f = [&](double r) {
            ++calls;
            return std::cos(r) + 0.1 * r;
        };
        const int code = GoldenSectionSearch(f, 2.0, 2.5, 200, tol, xmin, ymin);
        EXPECT_EQ(code, OptOk);
        return calls;
    };
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    const int atFloor = run(GoldenTolFloor, x0, y0);
    EXPECT_EQ(run(0.0, x1, y1), atFloor);
    EXPECT_EQ(run(1e-30, x2, y2), atFloor);
    EXPECT_EQ(x1, x0);
    EXPECT_EQ(y1, y0);
    EXPECT_EQ(x2, x0);
    EXPECT_EQ(y2, y0);
}

TEST(GoldenSectionSearch, IterationLimitGivesNonConvWithTheBestPointSet) {
    double xmin = -99.0, ymin = -99.0;
    const TFunc f = [](double r) { return (r - 0.3) * (r - 0.3); };
    EXPECT_EQ(GoldenSectionSearch(f, 0.0, 1.0, 3, 1e-10, xmin, ymin), OptNonConv);
    EXPECT_NEAR(xmin, 0.3, 0.3);
    EXPECT_EQ(ymin, f(xmin));
    // A minimum exactly at the start of the line: the relative stopping test cannot be
    // met there, so the search runs into its limit.
    EXPECT_EQ(GoldenSectionSearch([](double r) { return r * r; }, 0.0, 1.0, 100, 0.01, xmin, ymin),
              OptNonConv);
}

TEST(GoldenSectionSearch, EqualValuesNarrowFromTheRightAndTheResultTiesToTheRightPoint) {
    // A flat function: the bracket is 0, 1, 1 + golden ratio, and since F2 < F1 never
    // holds every step moves the right end in. With equal values at the end the right
    // inner point X2 is returned.
    const TFunc flat = [](double) { return 1.0; };
    struct Case {
        int maxIter;
        double xmin;
    };
    const double x1 = 1.0 - GoldenFraction; // the new left point of the first step
    for (const Case c : {Case{0, 1.0}, Case{1, x1}}) {
        double xmin = 0.0, ymin = 0.0;
        EXPECT_EQ(GoldenSectionSearch(flat, 0.0, 1.0, c.maxIter, 0.01, xmin, ymin), OptNonConv);
        EXPECT_EQ(xmin, c.xmin) << "MaxIter " << c.maxIter;
        EXPECT_EQ(ymin, 1.0);
    }
}

TEST(LineMinimize, MovesAgainstTheDirectionWhenTheObjectiveRisesAlongIt) {
    const TObjectiveFunc f = [](const TVector& x) {
        return x[1] * x[1] + (x[2] - 1.0) * (x[2] - 1.0);
    };
    TVector X{0.0, 1.0, 1.0};
    const TVector DeltaX{0.0, 1.0, 0.0}; // uphill: f(X + DeltaX) > f(X)
    double fmin = 0.0;
    ASSERT_EQ(LineMinimize(f, X, DeltaX, 1, 2, 100, 1e-8, fmin), OptOk);
    EXPECT_NEAR(X[1], 0.0, 1e-6);
    EXPECT_EQ(X[2], 1.0);
    EXPECT_EQ(fmin, f(X));
    EXPECT_EQ(X[0], 0.0); // outside Lb..Ub
}

TEST(LineMinimize, FailureLeavesTheStartPointUnchanged) {
    const TObjectiveFunc f = [](const TVector& x) { return -x[0]; };
    TVector X{2.0};
    double fmin = 0.0;
    EXPECT_EQ(LineMinimize(f, X, {1.0}, 0, 0, 100, 0.01, fmin), OptNonConv);
    EXPECT_EQ(X[0], 2.0);
}

// ---- MinimizeMarquardt --------------------------------------------------------------------

// Linear least squares r = y - A.x over three observations: the Gauss-Newton callbacks are
// exact, so the final undamped pass lands on the least-squares solution.
struct LinearProblem {
    double A[3][2] = {{1.0, 1.0}, {1.0, 2.0}, {1.0, 4.0}};
    double y[3] = {2.0, 2.5, 5.0};
    int objectiveCalls = 0;
    int gradHessCalls = 0;

    double Sum(const TVector& x) {
        ++objectiveCalls;
        double s = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double r = y[i] - A[i][0] * x[1] - A[i][1] * x[2];
            s += r * r;
        }
        return s;
    }
    void GradHess(const TVector& x, TVector& G, TMatrix& H) {
        ++gradHessCalls;
        for (int j = 1; j <= 2; ++j) {
            G[j] = 0.0;
            for (int k = 1; k <= 2; ++k)
                H[j][k] = 0.0;
        }
        for (int i = 0; i < 3; ++i) {
            const double r = y[i] - A[i][0] * x[1] - A[i][1] * x[2];
            for (int j = 1; j <= 2; ++j) {
                G[j] -= A[i][j - 1] * r;
                for (int k = 1; k <= 2; ++k)
                    H[j][k] += A[i][j - 1] * A[i][k - 1];
            }
        }
    }
};

TEST(MinimizeMarquardt, ConvergedRunEndsWithTheUndampedStepAndItsInverse) {
    LinearProblem p;
    const TObjectiveFunc obj = [&](const TVector& x) { return p.Sum(x); };
    const TGradHessProc gh = [&](const TObjectiveFunc&, const TVector& x, int, int, TVector& G,
                                 TMatrix& H) { p.GradHess(x, G, H); };
    TVector X{0.0, 10.0, -3.0};
    TMatrix Hinv(3, TVector(3, 0.0));
    double fmin = -1.0;
    ClearFpFaults();
    ASSERT_EQ(MinimizeMarquardt(obj, gh, X, 1, 2, 4000, 0.001, fmin, Hinv), OptOk);
    EXPECT_FALSE(FpFaultPending());

    // Normal equations: [[3, 7], [7, 21]] x = [9.5, 27]; x = (6/7, 55/56)... solved exactly.
    const double det = 3.0 * 21.0 - 7.0 * 7.0;
    const double x1 = (21.0 * 9.5 - 7.0 * 27.0) / det, x2 = (3.0 * 27.0 - 7.0 * 9.5) / det;
    EXPECT_NEAR(X[1], x1, 1e-12);
    EXPECT_NEAR(X[2], x2, 1e-12);
    EXPECT_NEAR(Hinv[1][1], 21.0 / det, 1e-12);
    EXPECT_NEAR(Hinv[1][2], -7.0 / det, 1e-12);
    EXPECT_NEAR(Hinv[2][2], 3.0 / det, 1e-12);
    // Fmin is the value of the last line search, not of the returned point.
    TVector exact{0.0, x1, x2};
    EXPECT_GE(fmin, p.Sum(exact));
    EXPECT_LT(fmin, p.Sum(exact) * (1.0 + 1e-3));
    EXPECT_EQ(X[0], 0.0);
}

// Each line search starts where the previous iteration ended (or at the start point), whose
// objective value the minimiser already has: the search takes it over, so the objective
// is never evaluated twice in a row at the same point.
TEST(MinimizeMarquardt, TheStartOfEachLineSearchIsNotEvaluatedAgain) {
    struct Rosen {
        std::vector<TVector> points;
        double operator()(const TVector& x) {
            points.push_back(x);
            const double a = 1.0 - x[0], b = x[1] - x[0] * x[0];
            return a * a + 100.0 * b * b;
        }
    };
    Rosen f;
    const TObjectiveFunc obj = [&](const TVector& x) { return f(x); };
    // Residuals (1 - x0, 10 (x1 - x0^2)): G = -J^T r, H = J^T J.
    const TGradHessProc gh = [](const TObjectiveFunc&, const TVector& x, int, int, TVector& G,
                                TMatrix& H) {
        const double r0 = 1.0 - x[0], r1 = 10.0 * (x[1] - x[0] * x[0]);
        const double j00 = -1.0, j01 = 0.0, j10 = -20.0 * x[0], j11 = 10.0;
        G[0] = -(j00 * r0 + j10 * r1);
        G[1] = -(j01 * r0 + j11 * r1);
        H[0][0] = j00 * j00 + j10 * j10;
        H[0][1] = H[1][0] = j00 * j01 + j10 * j11;
        H[1][1] = j01 * j01 + j11 * j11;
    };
    TVector X{-1.2, 1.0};
    TMatrix Hinv(2, TVector(2, 0.0));
    double fmin = 0.0;
    ASSERT_EQ(MinimizeMarquardt(obj, gh, X, 0, 1, 4000, 1e-8, fmin, Hinv), OptOk);
    EXPECT_NEAR(X[0], 1.0, 1e-6);
    EXPECT_NEAR(X[1], 1.0, 1e-6);
    ASSERT_GT(f.points.size(), 20u);
    for (size_t k = 1; k < f.points.size(); ++k)
        EXPECT_NE(f.points[k], f.points[k - 1]) << "evaluation " << k;
}

TEST(MinimizeMarquardt, MaxIterOneEndsWithNonConvEvenWhenTheIterationConverged) {
    // f = (x - 3)^2 started next to its minimum: the first damped iteration converges.
    const TObjectiveFunc obj = [](const TVector& x) { return (x[0] - 3.0) * (x[0] - 3.0); };
    const TGradHessProc gh = [](const TObjectiveFunc&, const TVector& x, int, int, TVector& G,
                                TMatrix& H) {
        G[0] = x[0] - 3.0; // -J.r with r = 3 - x, J = 1
        H[0][0] = 1.0;
    };
    struct Case {
        int maxIter;
        int code;
    };
    // The final pass counts as an iteration: a run that converges in its first damped
    // iteration needs MaxIter >= 3.
    for (const Case c : {Case{1, OptNonConv}, Case{2, OptNonConv}, Case{3, OptOk}}) {
        TVector X{3.0 + 1e-6};
        TMatrix Hinv(1, TVector(1, 0.0));
        double fmin = 0.0;
        EXPECT_EQ(MinimizeMarquardt(obj, gh, X, 0, 0, c.maxIter, 0.001, fmin, Hinv), c.code)
            << "MaxIter " << c.maxIter;
        if (c.code == OptOk) {
            EXPECT_EQ(X[0], 3.0); // the undamped step of the final pass
            EXPECT_EQ(Hinv[0][0], 1.0);
        } else {
            EXPECT_NEAR(X[0], 3.0, 1e-6);
        }
    }
}

TEST(MinimizeMarquardt, BigLambdaAfterTheSixthRejection) {
    // Zero on x <= 0, rising for x > 0, started at 0 with a direction pointing up the
    // slope: each line search succeeds (it finds the flat side, towards negative steps)
    // but cannot lower the objective below 0, so it is rejected. Lambda goes
    // 0.01 -> 0.1 -> 1 -> 10 -> 100 -> 1000 (still allowed) -> 10000.
    int atStart = 0;
    const TObjectiveFunc obj = [&](const TVector& x) {
        if (x[0] == 0.0) ++atStart;
        return x[0] > 0.0 ? x[0] * x[0] : 0.0;
    };
    int gradHess = 0;
    const TGradHessProc gh = [&](const TObjectiveFunc&, const TVector&, int, int, TVector& G,
                                 TMatrix& H) {
        ++gradHess;
        G[0] = -1.0;
        H[0][0] = 1.0;
    };
    TVector X{0.0};
    TMatrix Hinv(1, TVector(1, 0.0));
    double fmin = -1.0;
    EXPECT_EQ(MinimizeMarquardt(obj, gh, X, 0, 0, 4000, 0.001, fmin, Hinv), OptBigLambda);
    // Evaluated there once, before the first iteration: each of the six line searches
    // starts from that point and takes its value over.
    EXPECT_EQ(atStart, 1);
    EXPECT_EQ(gradHess, 1);
    EXPECT_LT(X[0], 0.0); // the last rejected line-search point, against DeltaX
    EXPECT_EQ(fmin, 0.0);
}

TEST(MinimizeMarquardt, RejectionAfterLambdaShrankForHundredsOfIterationsStillEndsWithBigLambda) {
    // A staircase of shallow valleys, one per unit of x, each a little lower than the one
    // before, down to a flat floor of 0 from x = 399.5 on. Every line search along the
    // unit step moves one valley on and is accepted, so the parameter does not converge
    // and Lambda shrinks x0.1 per iteration, far into the underflow range. On the floor
    // the step points back up the stairs; the search finds the flat side but cannot lower
    // the objective below 0, so every line search is rejected from then on. Lambda must
    // still grow past its ceiling instead of staying at 0 and repeating the rejection.
    long calls = 0;
    const TObjectiveFunc obj = [&](const TVector& x) {
        if (++calls > 2000000) throw std::runtime_error("rejected line search repeats for ever");
        if (x[0] >= 399.5) return 0.0;
        const double offset = x[0] - std::round(x[0]);
        return 1e-3 * (400.0 - x[0] + 20.0 * offset * offset);
    };
    int gradHess = 0;
    const TGradHessProc gh = [&](const TObjectiveFunc&, const TVector& x, int, int, TVector& G,
                                 TMatrix& H) {
        ++gradHess;
        G[0] = x[0] >= 399.5 ? 1.0 : -1.0; // a unit step down the stairs, back on the floor
        H[0][0] = 1.0;
    };
    TVector X{0.0};
    TMatrix Hinv(1, TVector(1, 0.0));
    double fmin = -1.0;
    int code = OptOk;
    ASSERT_NO_THROW(code = MinimizeMarquardt(obj, gh, X, 0, 0, 4000, 0.001, fmin, Hinv));
    EXPECT_EQ(code, OptBigLambda);
    EXPECT_GT(gradHess, 350); // hundreds of accepted iterations before the floor
    EXPECT_GE(X[0], 399.5);
    EXPECT_EQ(fmin, 0.0); // the value of the last rejected line search
}

TEST(MinimizeMarquardt, ZeroObjectiveWithZeroDirectionEndsWithNonConvAfterOneRejection) {
    // Exactly 0 at the start and a zero gradient: the damped step is 0, the line is flat,
    // and the golden-section search runs into its iteration limit on the first pass.
    int calls = 0;
    const TObjectiveFunc obj = [&](const TVector& x) {
        ++calls;
        return (x[0] - 1.0) * (x[0] - 1.0) + (x[1] + 2.0) * (x[1] + 2.0);
    };
    int gradHess = 0;
    const TGradHessProc gh = [&](const TObjectiveFunc&, const TVector& x, int, int, TVector& G,
                                 TMatrix& H) {
        ++gradHess;
        G[0] = x[0] - 1.0;
        G[1] = x[1] + 2.0;
        H[0][0] = 1.0;
        H[1][1] = 1.0;
        H[0][1] = H[1][0] = 0.0;
    };
    TVector X{1.0, -2.0};
    TMatrix Hinv(2, TVector(2, 0.0));
    double fmin = -1.0;
    EXPECT_EQ(MinimizeMarquardt(obj, gh, X, 0, 1, 4000, 0.001, fmin, Hinv), OptNonConv);
    EXPECT_EQ(gradHess, 1);
    EXPECT_EQ(X[0], 1.0);
    EXPECT_EQ(X[1], -2.0);
    // One bracket (3 values), at most 101 golden-section steps and its first point, and
    // the initial evaluation: a single line search.
    EXPECT_LE(calls, 1 + 3 + 1 + MarquardtLineMaxIter + 1);
}

TEST(MinimizeMarquardt, SingularDampedMatrixEndsWithOptSingularAtTheIterationStart) {
    const TObjectiveFunc obj = [](const TVector& x) { return x[0] * x[0] + 1.0; };
    const TGradHessProc gh = [](const TObjectiveFunc&, const TVector&, int, int, TVector& G,
                                TMatrix& H) {
        G[0] = 1.0;
        H[0][0] = 0.0; // (1 + Lambda) * 0 stays singular
    };
    TVector X{5.0};
    TMatrix Hinv(1, TVector(1, 0.0));
    double fmin = 0.0;
    EXPECT_EQ(MinimizeMarquardt(obj, gh, X, 0, 0, 4000, 0.001, fmin, Hinv), OptSingular);
    EXPECT_EQ(X[0], 5.0);
}

TEST(MinimizeMarquardt, FinalUndampedStepThatRaisesTheObjectiveIsNotTaken) {
    // A curvature matrix a thousand times too small: the damped iterations still
    // converge (the line search fixes the step length), but the undamped step from the
    // converged point would jump to about -999 times it and raise the objective by ~1e6.
    const TObjectiveFunc obj = [](const TVector& x) { return x[0] * x[0]; };
    const TGradHessProc gh = [](const TObjectiveFunc&, const TVector& x, int, int, TVector& G,
                                TMatrix& H) {
        G[0] = x[0];
        H[0][0] = 1e-3;
    };
    TVector X{1.0};
    TMatrix Hinv(1, TVector(1, 0.0));
    double fmin = -1.0;
    ClearFpFaults();
    ASSERT_EQ(MinimizeMarquardt(obj, gh, X, 0, 0, 4000, 0.001, fmin, Hinv), OptOk);
    EXPECT_LE(obj(X), fmin); // the converged point, whose value is Fmin
    EXPECT_EQ(obj(X), fmin);
    EXPECT_LT(std::fabs(X[0]), 1e-3);
    EXPECT_EQ(Hinv[0][0], 1000.0); // the inverse of the undamped matrix is still returned
    EXPECT_FALSE(FpFaultPending());
}

TEST(MinimizeMarquardt, EndsOnObjectivesThatGiveNoMinimum) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        TObjectiveFunc f;
    };
    const Case cases[] = {
        {"decreasing without bound along the step", [](const TVector& x) { return -x[0]; }},
        {"NaN everywhere but the start",
         [nan](const TVector& x) { return x[0] == 1.0 ? 1.0 : nan; }},
        {"NaN everywhere", [nan](const TVector&) { return nan; }},
    };
    for (const auto& c : cases) {
        const TGradHessProc gh = [](const TObjectiveFunc&, const TVector&, int, int, TVector& G,
                                    TMatrix& H) {
            G[0] = -1.0;
            H[0][0] = 1.0;
        };
        TVector X{1.0};
        TMatrix Hinv(1, TVector(1, 0.0));
        double fmin = 0.0;
        const int code = MinimizeMarquardt(c.f, gh, X, 0, 0, 4000, 0.001, fmin, Hinv);
        EXPECT_TRUE(code == OptNonConv || code == OptBigLambda) << c.name << ": " << code;
    }
}

} // namespace
} // namespace tavelo
