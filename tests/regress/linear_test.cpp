// Linear least squares: the closed-form straight line (plain and weighted), and the
// polynomial and general linear fits by singular value decomposition, including
// rank-deficient designs and designs with fewer points than coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numeric/fpfault.h"
#include "numeric/one_based.h"
#include "regress/regress.h"

namespace tavelo {
namespace {

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

struct LineCase {
    const char* name;
    std::vector<double> x, y, w; // w empty: unweighted
    int code;
    double b0, b1, v00, v01, v11;
};

TEST(FitStraightLine, ClosedFormCases) {
    const LineCase cases[] = {
        {"two points give the line through them",
         {1, 3},
         {2, 8},
         {},
         0,
         -1.0,
         3.0,
         5.0 / 2.0,
         -2.0 / 2.0,
         1.0 / 2.0},
        {"(1,3),(2,5),(3,7)", {1, 2, 3}, {3, 5, 7}, {}, 0, 1.0, 2.0, 7.0 / 3.0, -1.0, 0.5},
        {"unit weights equal the unweighted line",
         {1, 2, 3},
         {3, 5, 7},
         {1, 1, 1},
         0,
         1.0,
         2.0,
         7.0 / 3.0,
         -1.0,
         0.5},
        // Sw = 4, Sx = 9, Sy = 24, Sxx = 23, Sxy = 61 -> D = 11.
        {"weight 2 counts a point twice",
         {1, 2, 3},
         {3, 5, 8},
         {1, 1, 2},
         0,
         3.0 / 11.0,
         28.0 / 11.0,
         23.0 / 11.0,
         -9.0 / 11.0,
         4.0 / 11.0},
        {"three points at one X: D = 3*12 - 6^2 = 0", {2, 2, 2}, {1, 2, 3}, {}, -1, 0, 0, 0, 0, 0},
        {"a single point", {2}, {1}, {}, -1, 0, 0, 0, 0, 0},
        {"no points", {}, {}, {}, -1, 0, 0, 0, 0, 0},
        {"all weights zero", {1, 2, 3}, {3, 5, 7}, {0, 0, 0}, -1, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const TVector X = OneBased(c.x, Nan), Y = OneBased(c.y, Nan), W = OneBased(c.w, Nan);
        const int N = static_cast<int>(c.x.size());
        TVector B{-7.0, -7.0};
        TMatrix V{{-7.0, -7.0}, {-7.0, -7.0}};
        ClearFpFaults();
        const int code = c.w.empty() ? FitStraightLine(X, Y, N, B, V)
                                     : FitStraightLineWeighted(X, Y, W, N, B, V);
        EXPECT_FALSE(FpFaultPending()) << c.name;
        ASSERT_EQ(code, c.code) << c.name;
        if (code != 0) {
            EXPECT_EQ(B, (TVector{-7.0, -7.0})) << c.name << ": B untouched";
            EXPECT_EQ(V, (TMatrix{{-7.0, -7.0}, {-7.0, -7.0}})) << c.name << ": V untouched";
            continue;
        }
        EXPECT_NEAR(B[0], c.b0, 1e-13) << c.name;
        EXPECT_NEAR(B[1], c.b1, 1e-13) << c.name;
        EXPECT_NEAR(V[0][0], c.v00, 1e-13) << c.name;
        EXPECT_NEAR(V[0][1], c.v01, 1e-13) << c.name;
        EXPECT_EQ(V[1][0], V[0][1]) << c.name;
        EXPECT_NEAR(V[1][1], c.v11, 1e-13) << c.name;
    }
}

double Horner(const TVector& B, int Deg, double x) {
    double y = 0.0;
    for (int j = Deg; j >= 0; --j)
        y = y * x + B[j];
    return y;
}

TEST(FitPolynomial, QuadraticThroughThreePointsReproducesThem) {
    const TVector X = OneBased({-1.0, 0.5, 3.0}, Nan), Y = OneBased({4.0, -2.0, 7.5}, Nan);
    TVector B(3, 0.0);
    TMatrix V(3, TVector(3, 0.0));
    ClearFpFaults();
    ASSERT_EQ(FitPolynomial(X, Y, 3, 2, B, V), 0);
    EXPECT_FALSE(FpFaultPending());
    for (int i = 1; i <= 3; ++i)
        EXPECT_NEAR(Horner(B, 2, X[i]), Y[i], 1e-12) << i;
    // V is the inverse of A^T A: V.(A^T A) = I.
    for (int r = 0; r <= 2; ++r)
        for (int c = 0; c <= 2; ++c) {
            double s = 0.0;
            for (int k = 0; k <= 2; ++k) {
                double ata = 0.0;
                for (int i = 1; i <= 3; ++i)
                    ata += std::pow(X[i], k) * std::pow(X[i], c);
                s += V[r][k] * ata;
            }
            EXPECT_NEAR(s, r == c ? 1.0 : 0.0, 1e-11) << r << "," << c;
        }
}

TEST(FitPolynomial, WeightsActAsRepeatedPoints) {
    // Weight 3 on a point equals the point entered three times, for B and V alike.
    const TVector X = OneBased({0.0, 1.0, 2.0, 3.0, 5.0}, Nan),
                  Y = OneBased({1.0, 0.2, 2.9, 3.1, 9.0}, Nan);
    const TVector W = OneBased({1.0, 3.0, 1.0, 2.0, 1.0}, Nan);
    const TVector Xr = OneBased({0.0, 1.0, 1.0, 1.0, 2.0, 3.0, 3.0, 5.0}, Nan);
    const TVector Yr = OneBased({1.0, 0.2, 0.2, 0.2, 2.9, 3.1, 3.1, 9.0}, Nan);
    TVector Bw(3, 0.0), Br(3, 0.0);
    TMatrix Vw(3, TVector(3, 0.0)), Vr(3, TVector(3, 0.0));
    ASSERT_EQ(FitPolynomialWeighted(X, Y, W, 5, 2, Bw, Vw), 0);
    ASSERT_EQ(FitPolynomial(Xr, Yr, 8, 2, Br, Vr), 0);
    for (int j = 0; j <= 2; ++j) {
        EXPECT_NEAR(Bw[j], Br[j], 1e-12) << j;
        for (int k = 0; k <= 2; ++k)
            EXPECT_NEAR(Vw[j][k], Vr[j][k], 1e-12) << j << "," << k;
    }
}

TEST(FitPolynomial, RankDeficientDesignGivesTheMinimumNormSolution) {
    struct Case {
        const char* name;
        std::vector<double> x, y;
    };
    // Quadratics on two distinct X values: (x - 1)(x - 2) = 2 - 3x + x^2 vanishes on the
    // data, so z = (2, -3, 1) spans the null space of the design.
    const Case cases[] = {
        {"four points on two X values", {1, 1, 2, 2}, {1.0, 1.2, 3.0, 3.4}},
        {"two points, three coefficients (fewer rows than columns)", {1, 2}, {1.1, 3.2}},
    };
    const double z[3] = {2.0, -3.0, 1.0};
    for (const auto& c : cases) {
        const TVector X = OneBased(c.x, Nan), Y = OneBased(c.y, Nan);
        const int N = static_cast<int>(c.x.size());
        TVector B(3, 0.0);
        TMatrix V(3, TVector(3, 0.0));
        ClearFpFaults();
        ASSERT_EQ(FitPolynomial(X, Y, N, 2, B, V), 0) << c.name;
        EXPECT_FALSE(FpFaultPending()) << c.name;
        // Fitted values are the means at each X.
        double m1 = 0.0, m2 = 0.0;
        int n1 = 0, n2 = 0;
        for (int i = 1; i <= N; ++i)
            (X[i] == 1.0 ? (m1 += Y[i], ++n1) : (m2 += Y[i], ++n2));
        EXPECT_NEAR(Horner(B, 2, 1.0), m1 / n1, 1e-12) << c.name;
        EXPECT_NEAR(Horner(B, 2, 2.0), m2 / n2, 1e-12) << c.name;
        // Minimum norm: no component along the null space, in B or in V.
        EXPECT_NEAR(B[0] * z[0] + B[1] * z[1] + B[2] * z[2], 0.0, 1e-12) << c.name;
        for (int j = 0; j <= 2; ++j)
            EXPECT_NEAR(V[j][0] * z[0] + V[j][1] * z[1] + V[j][2] * z[2], 0.0, 1e-10) << c.name;
    }
}

TEST(FitLinearModel, WithoutConstantTermLeavesB0Untouched) {
    // y = 2.u1 - 3.u2 exactly, regressors at rows 1..2 of the matrix.
    const std::vector<double> u1{1, 2, 3, 4}, u2{1, 0, 2, -1};
    TMatrix U(3, TVector(5, Nan));
    TVector Y(5, Nan);
    for (int k = 1; k <= 4; ++k) {
        U[1][k] = u1[static_cast<size_t>(k - 1)];
        U[2][k] = u2[static_cast<size_t>(k - 1)];
        Y[k] = 2.0 * U[1][k] - 3.0 * U[2][k];
    }
    for (const bool weighted : {false, true}) {
        TVector B{-7.0, 0.0, 0.0};
        TMatrix V(3, TVector(3, -7.0));
        const TVector W = OneBased({1.0, 1.0, 1.0, 1.0}, Nan);
        ClearFpFaults();
        const int code = weighted ? FitLinearModelWeighted(U, Y, W, 4, 2, false, B, V)
                                  : FitLinearModel(U, Y, 4, 2, false, B, V);
        ASSERT_EQ(code, 0);
        EXPECT_FALSE(FpFaultPending());
        EXPECT_EQ(B[0], -7.0);
        EXPECT_NEAR(B[1], 2.0, 1e-13);
        EXPECT_NEAR(B[2], -3.0, 1e-13);
        EXPECT_EQ(V[0][0], -7.0); // row and column 0 belong to no coefficient
        // V = (A^T A)^-1 with A^T A = [[30, 3], [3, 6]].
        const double det = 30.0 * 6.0 - 9.0;
        EXPECT_NEAR(V[1][1], 6.0 / det, 1e-14);
        EXPECT_NEAR(V[1][2], -3.0 / det, 1e-14);
        EXPECT_NEAR(V[2][2], 30.0 / det, 1e-14);
    }
}

// Exact polynomial data must be reproduced whatever the unit of X: raw powers of X
// scaled by 1e-6 or 1e6 have singular values spanning far more than the rank tolerance,
// but the data determine every coefficient.
TEST(FitPolynomial, ExactDataAreReproducedWhateverTheScaleOfX) {
    const double coef[4] = {0.3, -1.7, 0.45, 0.02}; // in units of x / scale
    for (const double scale : {1e-6, 1.0, 1e6}) {
        for (int deg = 1; deg <= 3; ++deg) {
            const int N = 12;
            TVector X(N + 1, Nan), Y(N + 1, Nan);
            for (int i = 1; i <= N; ++i) {
                const double t = 0.5 * i;
                X[i] = t * scale;
                double y = 0.0;
                for (int j = deg; j >= 0; --j)
                    y = y * t + coef[j];
                Y[i] = y;
            }
            TVector B(static_cast<size_t>(deg) + 1, 0.0);
            TMatrix V(static_cast<size_t>(deg) + 1, TVector(static_cast<size_t>(deg) + 1, 0.0));
            ClearFpFaults();
            ASSERT_EQ(FitPolynomial(X, Y, N, deg, B, V), 0) << scale << " " << deg;
            EXPECT_FALSE(FpFaultPending());
            for (int j = 0; j <= deg; ++j) {
                const double expected = coef[j] / std::pow(scale, j);
                EXPECT_NEAR(B[j] / expected, 1.0, 1e-9)
                    << "scale " << scale << " degree " << deg << " b" << j << " = " << B[j];
            }
            if (deg == 1) {
                TVector L(2, 0.0);
                TMatrix VL(2, TVector(2, 0.0));
                ASSERT_EQ(FitStraightLine(X, Y, N, L, VL), 0);
                EXPECT_NEAR(L[0] / coef[0], 1.0, 1e-9) << scale;
                EXPECT_NEAR(L[1] * scale / coef[1], 1.0, 1e-9) << scale;
            }
        }
    }
}

// Nested polynomial models: a higher degree can only lower the least-squares residual
// sum. On X up to 3e6 (a load-cell calibration) the rank rule on raw powers used to drop
// directions the data determine, so that the cubic and higher degrees ended far above
// the quadratic.
TEST(FitPolynomial, HigherDegreesNeverRaiseTheResidualSum) {
    const int N = 20;
    TVector X(N + 1, Nan), Y(N + 1, Nan);
    for (int i = 1; i <= N; ++i) {
        X[i] = 150000.0 * i;
        const double t = X[i] / 3e6;
        // A smooth response with a little deterministic scatter.
        Y[i] = 2.17 * t - 0.01 * t * t + 0.003 * std::sin(3.1 * t) + 1e-4 * std::cos(7.0 * i);
    }
    double previous = 0.0;
    for (int deg = 1; deg <= 9; ++deg) {
        TVector B(static_cast<size_t>(deg) + 1, 0.0);
        TMatrix V(static_cast<size_t>(deg) + 1, TVector(static_cast<size_t>(deg) + 1, 0.0));
        ASSERT_EQ(FitPolynomial(X, Y, N, deg, B, V), 0) << deg;
        double rss = 0.0;
        for (int i = 1; i <= N; ++i) {
            const double r = Y[i] - Horner(B, deg, X[i]);
            rss += r * r;
        }
        if (deg > 1) {
            EXPECT_LE(rss, previous * (1.0 + 1e-6)) << "degree " << deg << " after " << deg - 1;
        }
        previous = rss;
    }
}

// A well-conditioned fit gives the least-squares solution to full precision: here
// against the normal equations solved in extended precision.
TEST(FitPolynomial, WellConditionedFitMatchesTheExtendedPrecisionSolution) {
    const int N = 15, deg = 3;
    TVector X(N + 1, Nan), Y(N + 1, Nan);
    for (int i = 1; i <= N; ++i) {
        X[i] = -1.0 + 2.0 * (i - 1) / (N - 1);
        Y[i] = 1.0 + X[i] - 0.5 * X[i] * X[i] + 0.1 * std::sin(5.0 * i);
    }
    long double a[4][5] = {};
    for (int i = 1; i <= N; ++i) {
        long double p[4] = {1.0L, X[i], static_cast<long double>(X[i]) * X[i], 0.0L};
        p[3] = p[2] * X[i];
        for (int r = 0; r <= deg; ++r) {
            for (int c = 0; c <= deg; ++c)
                a[r][c] += p[r] * p[c];
            a[r][4] += p[r] * Y[i];
        }
    }
    for (int k = 0; k <= deg; ++k) // Gauss-Jordan, the matrix is positive definite
        for (int r = 0; r <= deg; ++r) {
            if (r == k) continue;
            const long double f = a[r][k] / a[k][k];
            for (int c = k; c <= 4; ++c)
                a[r][c] -= f * a[k][c];
        }
    TVector B(deg + 1, 0.0);
    TMatrix V(deg + 1, TVector(deg + 1, 0.0));
    ASSERT_EQ(FitPolynomial(X, Y, N, deg, B, V), 0);
    for (int j = 0; j <= deg; ++j)
        EXPECT_NEAR(B[j] / static_cast<double>(a[j][4] / a[j][j]), 1.0, 1e-12) << j;
}

// Residuals many orders larger than the fitted values, against the ill-conditioned
// basis of a degree-5 polynomial on x = 0..20: the residual vector is built exactly
// orthogonal to every power up to x^5 (each block of seven points carries the sixth
// difference kernel (-1)^i.C(6, i)), so the least-squares coefficients are exactly 1.
// Weighted, the residual of point i is divided by its weight (a power of two), which
// keeps it orthogonal in the weighted sense. Rounding Q^T.(b - A.c) in extended
// precision left about 6 correct digits here.
TEST(FitPolynomial, LargeResidualsCostNoDigits) {
    const int N = 21, deg = 5;
    const double kernel[7] = {1, -6, 15, -20, 15, -6, 1};
    const double size[3] = {1e9, -3e8, 7e8};
    for (const bool weighted : {false, true}) {
        TVector X(N + 1, Nan), Y(N + 1, Nan), W(N + 1, Nan);
        for (int i = 1; i <= N; ++i) {
            const int x = i - 1;
            X[i] = x;
            W[i] = weighted ? std::ldexp(1.0, x % 3) : 1.0;
            double y = 0.0;
            for (int j = 0; j <= deg; ++j)
                y = y * x + 1.0;
            Y[i] = y + size[x / 7] * kernel[x % 7] / W[i];
        }
        TVector B(deg + 1, 0.0);
        TMatrix V(deg + 1, TVector(deg + 1, 0.0));
        ClearFpFaults();
        const int code = weighted ? FitPolynomialWeighted(X, Y, W, N, deg, B, V)
                                  : FitPolynomial(X, Y, N, deg, B, V);
        ASSERT_EQ(code, 0) << weighted;
        EXPECT_FALSE(FpFaultPending());
        for (int j = 0; j <= deg; ++j)
            EXPECT_NEAR(B[j], 1.0, 1e-13) << (weighted ? "weighted" : "unweighted") << " b" << j;
    }
}

// Powers of X near the top of the double range: the refinement's products overflow
// there, so it is left out, and the fit stays what the reduction gives, without a fault.
TEST(FitPolynomial, HugeXFitsWithoutFault) {
    const double coef[3] = {0.3, -1.7, 0.45};
    const double scale = 1e152;
    const int N = 12, deg = 2;
    TVector X(N + 1, Nan), Y(N + 1, Nan);
    for (int i = 1; i <= N; ++i) {
        const double t = 0.5 * i;
        X[i] = t * scale;
        Y[i] = coef[0] + t * (coef[1] + t * coef[2]);
    }
    TVector B(deg + 1, 0.0);
    TMatrix V(deg + 1, TVector(deg + 1, 0.0));
    ClearFpFaults();
    ASSERT_EQ(FitPolynomial(X, Y, N, deg, B, V), 0);
    EXPECT_FALSE(FpFaultPending());
    for (int j = 0; j <= deg; ++j)
        EXPECT_NEAR(B[j] / (coef[j] / std::pow(scale, j)), 1.0, 1e-9) << "b" << j << " = " << B[j];
}

} // namespace
} // namespace tavelo
