// Gauss-Jordan elimination: pivot choice and its ties, the singular threshold, the
// determinant's sign, A.A^-1 = I on random matrices, and blocks that do not start at 1.
#include "numeric/gaussjordan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "numeric/fmath.h"
#include "numeric/sentinel_matrix.h"

namespace tavelo {
namespace {

struct GaussJordanRun {
    int rc;
    TMatrix ainv;
    TVector x;
    double det;
};

GaussJordanRun RunGaussJordan(const TMatrix& a, const TVector& b, int lb, int ub) {
    GaussJordanRun run;
    AllocMatrix(run.ainv, ub, ub);
    AllocVector(run.x, ub);
    for (auto& r : run.ainv)
        r[0] = Sentinel;
    run.x[0] = Sentinel;
    run.det = 12345.0;
    run.rc = SolveGaussJordan(a, b, lb, ub, run.ainv, run.x, run.det);
    EXPECT_EQ(run.ainv[1][0], Sentinel);
    EXPECT_EQ(run.x[0], Sentinel);
    return run;
}

TEST(GaussJordanTest, OneByOneSystem) {
    const TMatrix a = Embed({{4.0}});
    const TVector b = {Sentinel, 2.0};
    const auto run = RunGaussJordan(a, b, 1, 1);
    EXPECT_EQ(run.rc, MatOk);
    EXPECT_EQ(run.ainv[1][1], 0.25);
    EXPECT_EQ(run.x[1], 0.5);
    EXPECT_EQ(run.det, 4.0);
}

TEST(GaussJordanTest, PivotTieKeepsTheFirstInRowMajorOrderAndSignsTheDeterminant) {
    // Both off-diagonal 2s tie; the one in row 1 wins, the swap of rows 1 and 2
    // and of columns 1 and 2 negate the determinant twice on the way to -3.
    const TMatrix a = Embed({{1, 2}, {2, 1}});
    const TVector b = {Sentinel, 3.0, 3.0};
    const auto run = RunGaussJordan(a, b, 1, 2);
    EXPECT_EQ(run.rc, MatOk);
    EXPECT_EQ(run.det, -3.0);
    EXPECT_DOUBLE_EQ(run.ainv[1][1], -1.0 / 3.0);
    EXPECT_DOUBLE_EQ(run.ainv[1][2], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(run.ainv[2][1], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(run.ainv[2][2], -1.0 / 3.0);
    EXPECT_DOUBLE_EQ(run.x[1], 1.0);
    EXPECT_DOUBLE_EQ(run.x[2], 1.0);
    // A and B are inputs only.
    EXPECT_EQ(a, Embed({{1, 2}, {2, 1}}));
}

// The pivot choice shows in the state left at a singular stop.
TEST(GaussJordanTest, PivotTieRulesShowInTheStateLeftAtASingularStop) {
    {
        SCOPED_TRACE("DiagonalWinsTies");
        const auto run = RunGaussJordan(Embed({{2, 2}, {2, 2}}), TVector{Sentinel, 1, 1}, 1, 2);
        EXPECT_EQ(run.rc, MatSingular);
        EXPECT_EQ(run.det, 2.0); // an off-diagonal pivot would have negated it
    }
    {
        // The 2 at (1, 2) wins over the 2 at (2, 1): a column interchange, so
        // B is not permuted; a row interchange would have left X = (0, 1) after
        // the first step and different values after the second.
        SCOPED_TRACE("RowMajorOrderAmongEqualMagnitudes");
        const auto run = RunGaussJordan(Embed({{1, 2, 0}, {2, 1.5, 0}, {0, 0, 0}}),
                                        TVector{Sentinel, 1, 0, 0}, 1, 3);
        EXPECT_EQ(run.rc, MatSingular);
        EXPECT_DOUBLE_EQ(run.det, -2.5);
        EXPECT_DOUBLE_EQ(run.x[1], 0.8);
        EXPECT_DOUBLE_EQ(run.x[2], -0.6);
    }
}

TEST(GaussJordanTest, SingularThresholdIsStrict) {
    struct Case {
        const char* name;
        double pivot;
        int rc;
    };
    const Case cases[] = {
        {"AtMachineEpsilon", MachineEpsilon, MatOk},
        {"JustBelow", std::nextafter(MachineEpsilon, 0.0), MatSingular},
        {"Zero", 0.0, MatSingular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The largest remaining element at the second step is the given value.
        const TMatrix a = Embed({{1, 0}, {0, c.pivot}});
        const TVector b = {Sentinel, 1.0, 1.0};
        std::feclearexcept(FE_ALL_EXCEPT);
        const auto run = RunGaussJordan(a, b, 1, 2);
        EXPECT_EQ(run.rc, c.rc);
        EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW), 0);
        if (c.rc == MatOk) {
            EXPECT_EQ(run.det, MachineEpsilon);
        }
    }
}

TEST(GaussJordanTest, SingularMatrixStopsWithoutFaults) {
    const TMatrix a = Embed({{1, 2, 3}, {2, 4, 6}, {1, 0, 1}});
    const TVector b = {Sentinel, 1, 2, 3};
    std::feclearexcept(FE_ALL_EXCEPT);
    const auto run = RunGaussJordan(a, b, 1, 3);
    EXPECT_EQ(run.rc, MatSingular);
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW), 0);
}

TEST(GaussJordanTest, EmptyRangeReturnsOkWithUnitDeterminantAndTouchesNothing) {
    const TMatrix a = Embed({{5, 6}, {7, 8}});
    TMatrix ainv = Embed({{1, 2}, {3, 4}});
    TVector x = {9, 9, 9};
    double det = 0.0;
    EXPECT_EQ(SolveGaussJordan(a, TVector{0, 0, 0}, 2, 1, ainv, x, det), MatOk);
    EXPECT_EQ(det, 1.0);
    EXPECT_EQ(ainv, Embed({{1, 2}, {3, 4}}));
    EXPECT_EQ(x, (TVector{9, 9, 9}));
}

// Random matrices with a known determinant: P * L * U with unit lower L and
// upper U, so det = sign(P) * prod diag(U).
TEST(GaussJordanTest, InverseAndDeterminantOfMatricesWithKnownDeterminant) {
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<double> off(-1.0, 1.0);
    std::uniform_real_distribution<double> diag(0.5, 2.0);
    for (int n : {1, 2, 3, 5, 8, 12}) {
        for (int trial = 0; trial < 5; ++trial) {
            SCOPED_TRACE("n=" + std::to_string(n) + " trial " + std::to_string(trial));
            std::vector<std::vector<double>> l(n, std::vector<double>(n, 0.0)), u = l;
            double det = 1.0;
            for (int i = 0; i < n; ++i) {
                l[i][i] = 1.0;
                u[i][i] = (trial % 2 ? -1.0 : 1.0) * diag(rng);
                det *= u[i][i];
                for (int j = 0; j < i; ++j)
                    l[i][j] = off(rng);
                for (int j = i + 1; j < n; ++j)
                    u[i][j] = off(rng);
            }
            std::vector<int> perm(n);
            for (int i = 0; i < n; ++i)
                perm[i] = i;
            std::shuffle(perm.begin(), perm.end(), rng);
            // Sign of the permutation from its cycle count.
            std::vector<bool> seen(n, false);
            for (int i = 0; i < n; ++i) {
                if (seen[i]) continue;
                int len = 0;
                for (int j = i; !seen[j]; j = perm[j]) {
                    seen[j] = true;
                    ++len;
                }
                if (len % 2 == 0) det = -det;
            }
            std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    for (int k = 0; k < n; ++k)
                        m[perm[i]][j] += l[i][k] * u[k][j];

            const TMatrix a = Embed(m);
            TVector b;
            AllocVector(b, n);
            for (int i = 1; i <= n; ++i)
                b[i] = off(rng);
            const auto run = RunGaussJordan(a, b, 1, n);
            ASSERT_EQ(run.rc, MatOk);
            EXPECT_NEAR(run.det, det, 1e-12 * std::fabs(det));
            for (int i = 1; i <= n; ++i) {
                double residual = -b[i];
                for (int j = 1; j <= n; ++j) {
                    double s = 0.0;
                    for (int k = 1; k <= n; ++k)
                        s += a[i][k] * run.ainv[k][j];
                    EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
                    residual += a[i][j] * run.x[j];
                }
                EXPECT_NEAR(residual, 0.0, 1e-12);
            }
        }
    }
}

TEST(GaussJordanTest, PermutationMatrixGivesItsTransposeAndSign) {
    // Cycle (1 2 3) is even, the extra transposition (4 5) makes it odd.
    const TMatrix a = Embed(
        {{0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, {0, 0, 0, 1, 0}});
    const TVector b = {Sentinel, 1, 2, 3, 4, 5};
    const auto run = RunGaussJordan(a, b, 1, 5);
    ASSERT_EQ(run.rc, MatOk);
    EXPECT_EQ(run.det, -1.0);
    for (int i = 1; i <= 5; ++i)
        for (int j = 1; j <= 5; ++j)
            EXPECT_EQ(run.ainv[i][j], a[j][i]) << i << "," << j;
    EXPECT_EQ(run.x, (TVector{Sentinel, 3, 1, 2, 5, 4}));
}

TEST(GaussJordanTest, WorksOnABlockThatDoesNotStartAtOne) {
    // Lb = 2: rows and columns 0..1 must be left alone.
    TMatrix a;
    AllocMatrix(a, 3, 3);
    a[2][2] = 2;
    a[2][3] = 1;
    a[3][2] = 1;
    a[3][3] = 3;
    a[0][0] = a[1][1] = Sentinel;
    TMatrix ainv;
    AllocMatrix(ainv, 3, 3);
    ainv[0][0] = ainv[1][1] = Sentinel;
    TVector x = {Sentinel, Sentinel, 0, 0};
    double det = 0;
    ASSERT_EQ(SolveGaussJordan(a, TVector{0, 0, 3, 4}, 2, 3, ainv, x, det), MatOk);
    EXPECT_DOUBLE_EQ(det, 5.0);
    EXPECT_DOUBLE_EQ(ainv[2][2], 0.6);
    EXPECT_DOUBLE_EQ(ainv[2][3], -0.2);
    EXPECT_DOUBLE_EQ(x[2], 1.0);
    EXPECT_DOUBLE_EQ(x[3], 1.0);
    EXPECT_EQ(ainv[0][0], Sentinel);
    EXPECT_EQ(ainv[1][1], Sentinel);
    EXPECT_EQ(x[0], Sentinel);
    EXPECT_EQ(x[1], Sentinel);
}

} // namespace
} // namespace tavelo
