// Linear least squares: the closed-form straight line (plain and weighted), and the
// polynomial and general linear fits by singular value decomposition, including
// rank-deficient designs and designs with fewer points than coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numeric/fpfault.h"
#include "regress/regress.h"

namespace tavelo {
namespace {

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

// Data vector with the points at 1..n and a NaN at index 0, which no routine may read.
TVector Points(std::vector<double> values) {
    values.insert(values.begin(), Nan);
    return values;
}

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
        const TVector X = Points(c.x), Y = Points(c.y), W = Points(c.w);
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
    const TVector X = Points({-1.0, 0.5, 3.0}), Y = Points({4.0, -2.0, 7.5});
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
    const TVector X = Points({0.0, 1.0, 2.0, 3.0, 5.0}), Y = Points({1.0, 0.2, 2.9, 3.1, 9.0});
    const TVector W = Points({1.0, 3.0, 1.0, 2.0, 1.0});
    const TVector Xr = Points({0.0, 1.0, 1.0, 1.0, 2.0, 3.0, 3.0, 5.0});
    const TVector Yr = Points({1.0, 0.2, 0.2, 0.2, 2.9, 3.1, 3.1, 9.0});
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
        const TVector X = Points(c.x), Y = Points(c.y);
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
        const TVector W = Points({1.0, 1.0, 1.0, 1.0});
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

} // namespace
} // namespace tavelo
