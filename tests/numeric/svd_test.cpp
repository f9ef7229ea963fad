// Singular value decomposition: reconstruction of tall, wide and rank-deficient
// matrices, the least-squares solution against the normal equations, zero and
// degenerate inputs, the small-value threshold and the end of a non-converging run.
#include "numeric/svd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "numeric/fmath.h"
#include "numeric/sentinel_matrix.h"

namespace tavelo {
namespace {

struct SvdResult {
    int rc;
    TMatrix u, v;
    TVector s;
};

SvdResult Decompose(const TMatrix& a, int m, int n) {
    SvdResult r;
    r.u = a;
    AllocVector(r.s, n);
    AllocMatrix(r.v, n, n);
    r.rc = DecomposeSvd(r.u, 1, m, n, r.s, r.v);
    return r;
}

double FrobeniusNorm(const TMatrix& a, int m, int n) {
    double s = 0.0;
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= n; ++j)
            s += a[i][j] * a[i][j];
    return std::sqrt(s);
}

// ||A - U S V^T|| / ||A||.
double ReconstructionError(const TMatrix& a, const SvdResult& r, int m, int n) {
    double err = 0.0;
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= n; ++j) {
            double s = 0.0;
            for (int k = 1; k <= n; ++k)
                s += r.u[i][k] * r.s[k] * r.v[j][k];
            err += (s - a[i][j]) * (s - a[i][j]);
        }
    return std::sqrt(err) / FrobeniusNorm(a, m, n);
}

TMatrix RandomMatrix(std::mt19937& rng, int m, int n, int rank) {
    std::normal_distribution<double> dist;
    TMatrix a;
    AllocMatrix(a, m, n);
    if (rank >= std::min(m, n)) {
        for (int i = 1; i <= m; ++i)
            for (int j = 1; j <= n; ++j)
                a[i][j] = dist(rng);
        return a;
    }
    // Product of an m x rank and a rank x n factor.
    std::vector<std::vector<double>> f(m, std::vector<double>(rank)),
        g(rank, std::vector<double>(n));
    for (auto& row : f)
        for (auto& x : row)
            x = dist(rng);
    for (auto& row : g)
        for (auto& x : row)
            x = dist(rng);
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= n; ++j)
            for (int k = 0; k < rank; ++k)
                a[i][j] += f[i - 1][k] * g[k][j - 1];
    return a;
}

struct Shape {
    int m, n, rank;
};

const Shape svdShapes[] = {{1, 1, 1},   {5, 1, 1},   {1, 5, 1},  {3, 3, 3},    {10, 4, 4},
                           {4, 10, 4},  {30, 6, 6},  {6, 30, 6}, {60, 12, 12}, {12, 60, 12},
                           {60, 12, 5}, {12, 60, 3}, {40, 8, 1}, {60, 12, 11}, {25, 25, 20}};

TEST(SvdTest, ReconstructsTallWideAndRankDeficientMatrices) {
    std::mt19937 rng(4242);
    double worst = 0.0;
    for (const auto& sh : svdShapes) {
        SCOPED_TRACE(std::to_string(sh.m) + "x" + std::to_string(sh.n) + " rank " +
                     std::to_string(sh.rank));
        const TMatrix a = RandomMatrix(rng, sh.m, sh.n, sh.rank);
        std::feclearexcept(FE_ALL_EXCEPT);
        const SvdResult r = Decompose(a, sh.m, sh.n);
        EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW), 0);
        ASSERT_EQ(r.rc, 0);
        const double err = ReconstructionError(a, r, sh.m, sh.n);
        worst = std::max(worst, err);
        EXPECT_LE(err, 1e-12);
        int nonzero = 0;
        double smax = 0.0;
        for (int k = 1; k <= sh.n; ++k) {
            EXPECT_GE(r.s[k], 0.0);
            smax = std::max(smax, r.s[k]);
        }
        for (int k = 1; k <= sh.n; ++k)
            if (r.s[k] > 1e-10 * smax) ++nonzero;
        EXPECT_EQ(nonzero, sh.rank);
        // V is orthogonal.
        for (int i = 1; i <= sh.n; ++i)
            for (int j = 1; j <= sh.n; ++j) {
                double s = 0.0;
                for (int k = 1; k <= sh.n; ++k)
                    s += r.v[k][i] * r.v[k][j];
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
            }
        // The columns of U that belong to non-zero singular values are orthonormal.
        for (int i = 1; i <= sh.n; ++i)
            for (int j = 1; j <= sh.n; ++j) {
                if (!(r.s[i] > 1e-10 * smax && r.s[j] > 1e-10 * smax)) continue;
                double s = 0.0;
                for (int k = 1; k <= sh.m; ++k)
                    s += r.u[k][i] * r.u[k][j];
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << "U columns " << i << "," << j;
            }
    }
    std::printf("DecomposeSvd: largest relative reconstruction error %.3g\n", worst);
}

// Least squares through the whole calling sequence; the solution satisfies
// the normal equations A^T (A X - B) = 0 relative to ||A||^2 ||X|| + ||A|| ||B||.
TEST(SvdTest, SolutionSatisfiesTheNormalEquations) {
    std::mt19937 rng(777);
    std::normal_distribution<double> dist;
    for (const auto& sh : svdShapes) {
        SCOPED_TRACE(std::to_string(sh.m) + "x" + std::to_string(sh.n) + " rank " +
                     std::to_string(sh.rank));
        const TMatrix a = RandomMatrix(rng, sh.m, sh.n, sh.rank);
        TVector b;
        AllocVector(b, sh.m);
        for (int i = 1; i <= sh.m; ++i)
            b[i] = dist(rng);
        SvdResult r = Decompose(a, sh.m, sh.n);
        ASSERT_EQ(r.rc, 0);
        ZeroSmallSingularValues(r.s, 1, sh.n, 1e-10);
        TVector x;
        AllocVector(x, sh.n);
        SolveSvd(r.u, r.s, r.v, b, 1, sh.m, sh.n, x);

        double normB = 0.0, normX = 0.0;
        for (int i = 1; i <= sh.m; ++i)
            normB += b[i] * b[i];
        for (int j = 1; j <= sh.n; ++j)
            normX += x[j] * x[j];
        const double normA = FrobeniusNorm(a, sh.m, sh.n);
        const double scale = normA * normA * std::sqrt(normX) + normA * std::sqrt(normB);
        for (int j = 1; j <= sh.n; ++j) {
            double g = 0.0;
            for (int i = 1; i <= sh.m; ++i) {
                double ri = -b[i];
                for (int k = 1; k <= sh.n; ++k)
                    ri += a[i][k] * x[k];
                g += a[i][j] * ri;
            }
            EXPECT_LE(std::fabs(g), 1e-12 * scale) << "component " << j;
        }
    }
}

TEST(SvdTest, ExactSolutionOfASquareSystem) {
    const TMatrix a = Embed({{2, 1, 0}, {1, 3, 1}, {0, 1, 4}});
    const TVector b = {0, 4, 10, 14}; // X = (1, 2, 3)
    SvdResult r = Decompose(a, 3, 3);
    ASSERT_EQ(r.rc, 0);
    ZeroSmallSingularValues(r.s, 1, 3, 3 * MachineEpsilon);
    TVector x(4, Sentinel);
    SolveSvd(r.u, r.s, r.v, b, 1, 3, 3, x);
    EXPECT_EQ(x[0], Sentinel);
    EXPECT_NEAR(x[1], 1.0, 1e-14);
    EXPECT_NEAR(x[2], 2.0, 1e-14);
    EXPECT_NEAR(x[3], 3.0, 1e-14);
}

TEST(SvdTest, ZeroColumnGetsAZeroSolutionComponent) {
    // Straight line through (1, 3), (2, 5), (3, 7), (4, 9) with a middle
    // column of zeros: y = 1 + 2 x.
    TMatrix a;
    AllocMatrix(a, 4, 3);
    TVector b;
    AllocVector(b, 4);
    for (int i = 1; i <= 4; ++i) {
        a[i][1] = 1.0;
        a[i][3] = i;
        b[i] = 1.0 + 2.0 * i;
    }
    SvdResult r = Decompose(a, 4, 3);
    ASSERT_EQ(r.rc, 0);
    ZeroSmallSingularValues(r.s, 1, 3, 4 * MachineEpsilon);
    TVector x;
    AllocVector(x, 3);
    SolveSvd(r.u, r.s, r.v, b, 1, 4, 3, x);
    EXPECT_EQ(x[2], 0.0);
    EXPECT_NEAR(x[1], 1.0, 1e-13);
    EXPECT_NEAR(x[3], 2.0, 1e-13);
}

TEST(SvdTest, AllZeroMatrixGivesZeroSingularValuesAndAZeroSolution) {
    TMatrix a;
    AllocMatrix(a, 5, 3);
    SvdResult r = Decompose(a, 5, 3);
    ASSERT_EQ(r.rc, 0);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(r.s[k], 0.0);
    ZeroSmallSingularValues(r.s, 1, 3, 1e-8);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(r.s[k], 0.0);
    const TVector b = {0, 1, 2, 3, 4, 5};
    TVector x(4, Sentinel);
    std::feclearexcept(FE_ALL_EXCEPT);
    SolveSvd(r.u, r.s, r.v, b, 1, 5, 3, x);
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW), 0);
    EXPECT_EQ(x, (TVector{Sentinel, 0, 0, 0}));
}

TEST(SvdTest, WideSystemGivesTheMinimumNormSolution) {
    // One equation x1 + x2 + x3 = 3: the minimum-norm solution is (1, 1, 1).
    TMatrix a;
    AllocMatrix(a, 1, 3);
    a[1][1] = a[1][2] = a[1][3] = 1.0;
    SvdResult r = Decompose(a, 1, 3);
    ASSERT_EQ(r.rc, 0);
    ZeroSmallSingularValues(r.s, 1, 3, 1e-12);
    TVector x;
    AllocVector(x, 3);
    SolveSvd(r.u, r.s, r.v, TVector{0, 3}, 1, 1, 3, x);
    for (int j = 1; j <= 3; ++j)
        EXPECT_NEAR(x[j], 1.0, 1e-14);
}

TEST(SvdTest, ZeroSmallSingularValuesUsesAStrictRelativeThreshold) {
    TVector s = {Sentinel, 10.0, 1.0, 0.999, 0.0, 5.0};
    ZeroSmallSingularValues(s, 1, 5, 0.1);
    EXPECT_EQ(s, (TVector{Sentinel, 10.0, 1.0, 0.0, 0.0, 5.0}));
}

// A NaN never passes the split test, so the last singular value exhausts its
// 30 iterations: the decomposition ends with -k instead of looping or reading
// below Lb.
TEST(SvdTest, NonConvergenceEndsWithMinusTheIndexOfTheValue) {
    TMatrix a;
    AllocMatrix(a, 3, 2);
    a[1][1] = std::numeric_limits<double>::quiet_NaN();
    a[2][2] = 1.0;
    a[3][1] = 2.0;
    TVector s;
    AllocVector(s, 2);
    TMatrix v;
    AllocMatrix(v, 2, 2);
    const int rc = DecomposeSvd(a, 1, 3, 2, s, v);
    EXPECT_EQ(rc, -2);
    std::feclearexcept(FE_ALL_EXCEPT);
}

} // namespace
} // namespace tavelo
