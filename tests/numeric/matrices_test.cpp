/*
 * Tests the matrix helpers in the order a caller would use them: range allocation, min, max, copy
 * and swap, then Gauss-Jordan solve/invert/determinant, then singular value decomposition and
 * least squares. Matrices are 1-based, and row and column 0 often hold Sentinel so that a routine
 * writing outside its bounds fails an equality check. Embed and RunGaussJordan build those
 * bordered inputs and pre-filled outputs. Decompose copies A into U because DecomposeSvd
 * overwrites its first argument with U. The least-squares tests then call ZeroSmallSingularValues
 * and SolveSvd in that order on the same U, S and V.
 */
#include "numeric/matrices.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <random>
#include <string>

#include "numeric/fmath.h"

namespace tavelo {
namespace {

// ---- Allocation and utilities ----------------------------------------------

TEST(ArrayTest, AllocationZeroFillsIndexesZeroToUb) {
    // Both old elements are nonzero, so the size-1 zero result shows that AllocVector resizes to
    // Ub + 1 and refills rather than keeping old contents.
    TVector v = {7.0, 8.0};
    AllocVector(v, 0);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], 0.0);
    AllocVector(v, 4);
    ASSERT_EQ(v.size(), 5u);
    for (double x : v)
        EXPECT_EQ(x, 0.0);
    // A negative upper bound leaves the vector empty rather than throwing.
    AllocVector(v, -1);
    EXPECT_TRUE(v.empty());

    TIntVector iv = {3};
    AllocIntVector(iv, 2);
    EXPECT_EQ(iv, (TIntVector{0, 0, 0}));
    AllocIntVector(iv, -1);
    EXPECT_TRUE(iv.empty());

    TMatrix a;
    // Upper bounds 2 and 3 give rows 0..2 and columns 0..3: three rows of four zeros.
    AllocMatrix(a, 2, 3);
    ASSERT_EQ(a.size(), 3u);
    for (const auto& row : a)
        EXPECT_EQ(row, TVector(4, 0.0));
    // Either bound at -1 empties the matrix; the reallocation just before the second case makes
    // sure the row case starts from a nonempty matrix.
    AllocMatrix(a, 2, -1);
    EXPECT_TRUE(a.empty());
    AllocMatrix(a, 3, 3);
    AllocMatrix(a, -1, 3);
    EXPECT_TRUE(a.empty());
}

TEST(ArrayTest, MinAndMaxStartAtLbAndStayInsideTheBounds) {
    const TVector v = {-100.0, 2.0, 1.0, 1.0, -50.0};
    // Only indexes 1..3 count, so the -100 at index 0 and the -50 at index 4 are ignored and the
    // minimum of {2, 1, 1} is 1.
    EXPECT_EQ(MinOfVector(v, 1, 3), 1.0);
    // A one-element range returns that element.
    EXPECT_EQ(MaxOfVector(v, 1, 1), 2.0);
    EXPECT_EQ(MaxOfVector(v, 2, 3), 1.0);
    EXPECT_EQ(MinOfVector(v, 0, 4), -100.0);
    EXPECT_EQ(MaxOfVector(v, 0, 4), 2.0);
}

TEST(ArrayTest, CopyAndSwapTouchOnlyTheGivenRange) {
    TMatrix a = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
    // Rows 0 and 2 swap only in columns 1..2, so column 0 keeps 0 and 6 in place.
    SwapRows(0, 2, a, 1, 2);
    EXPECT_EQ(a, (TMatrix{{0, 7, 8}, {3, 4, 5}, {6, 1, 2}}));
    // Columns 0 and 2 swap only in rows 0..1: {0,7,8} becomes {8,7,0}, {3,4,5} becomes {5,4,3},
    // and row 2 keeps {6,1,2}.
    SwapColumns(0, 2, a, 0, 1);
    EXPECT_EQ(a, (TMatrix{{8, 7, 0}, {5, 4, 3}, {6, 1, 2}}));

    TMatrix d(3, TVector(3, -1.0));
    // With these arguments only rows 1..2 and columns 0..1 are copied; every other cell of d keeps
    // -1.
    CopyMatrix(d, a, 1, 0, 2, 1);
    EXPECT_EQ(d, (TMatrix{{-1, -1, -1}, {5, 4, -1}, {6, 1, -1}}));

    TVector dv(4, -1.0);
    // Only indexes 1..2 are copied; the ends keep -1.
    CopyVector(dv, TVector{9, 8, 7, 6}, 1, 2);
    EXPECT_EQ(dv, (TVector{-1, 8, 7, -1}));
}

// ---- Gauss-Jordan ----------------------------------------------------------

// Matrices are written with 1-based data in an array whose row and column 0
// hold a sentinel, so that any access outside Lb..Ub shows up.
constexpr double Sentinel = -777.0;

// Returns an (n+1) x (n+1) array with the rows copied to indexes 1..n and all of row 0 and column
// 0 set to Sentinel.
TMatrix Embed(const std::vector<std::vector<double>>& rows) {
    const int n = static_cast<int>(rows.size());
    TMatrix a;
    AllocMatrix(a, n, n);
    for (auto& r : a)
        r[0] = Sentinel;
    for (int j = 0; j <= n; ++j)
        a[0][j] = Sentinel;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            a[i][j] = rows[i - 1][j - 1];
    return a;
}

// Return code and outputs of one SolveGaussJordan call, so a test can check them after the call.
struct GaussJordanRun {
    int rc;
    TMatrix ainv;
    TVector x;
    double det;
};

// Sizes the outputs to Ub, puts Sentinel in column 0 of every inverse row and in x[0], then checks
// that two of those sentinels survive. It indexes row 1, so Ub must be at least 1.
GaussJordanRun RunGaussJordan(const TMatrix& a, const TVector& b, int lb, int ub) {
    GaussJordanRun run;
    AllocMatrix(run.ainv, ub, ub);
    AllocVector(run.x, ub);
    for (auto& r : run.ainv)
        r[0] = Sentinel;
    run.x[0] = Sentinel;
    // Preset to a value no case here expects, so a matching determinant shows the solver wrote it.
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
    // 1/4 and 2/4 are exact in binary, so exact equality is fair.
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
    // The inverse is the adjugate {{1,-2},{-2,1}} divided by det -3, and X = Ainv * (3, 3) = (1,
    // 1).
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
        // After the first pivot of 2, row 2 becomes all zeros, so the second step finds no pivot
        // and stops with det still 2.
        const auto run = RunGaussJordan(Embed({{2, 2}, {2, 2}}), TVector{Sentinel, 1, 1}, 1, 2);
        EXPECT_EQ(run.rc, MatSingular);
        EXPECT_EQ(run.det, 2.0); // an off-diagonal pivot would have negated it
    }
    {
        // The 2 at (1, 2) wins over the 2 at (2, 1): a column interchange, so
        // B is not permuted; a row interchange would have left X = (0, 1) after
        // the first step and different values after the second.
        SCOPED_TRACE("RowMajorOrderAmongEqualMagnitudes");
        // After the column swap the rows are {2,1,0} and {1.5,2,0}. Eliminating with factor 0.75
        // leaves 1.25, so det = -2 * 1.25 = -2.5. X2 = -0.75 / 1.25 = -0.6, and X1 = 0.5 - 0.5 *
        // (-0.6) = 0.8.
        const auto run = RunGaussJordan(Embed({{1, 2, 0}, {2, 1.5, 0}, {0, 0, 0}}),
                                        TVector{Sentinel, 1, 0, 0}, 1, 3);
        EXPECT_EQ(run.rc, MatSingular);
        EXPECT_DOUBLE_EQ(run.det, -2.5);
        EXPECT_DOUBLE_EQ(run.x[1], 0.8);
        EXPECT_DOUBLE_EQ(run.x[2], -0.6);
    }
}

// A pivot equal to MachineEpsilon is accepted and the next smaller double is rejected, so only
// magnitudes below MachineEpsilon count as singular.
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
        // Flags are cleared just before the call, so only exceptions raised during the solve are
        // seen. The check then shows that the singular stop happens before any division by the
        // tiny or zero pivot.
        std::feclearexcept(FE_ALL_EXCEPT);
        const auto run = RunGaussJordan(a, b, 1, 2);
        EXPECT_EQ(run.rc, c.rc);
        EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW), 0);
        if (c.rc == MatOk) {
            // det = 1 * MachineEpsilon, which is exact.
            EXPECT_EQ(run.det, MachineEpsilon);
        }
    }
}

TEST(GaussJordanTest, SingularMatrixStopsWithoutFaults) {
    // Row 2 is twice row 1, so A has rank 2. The test expects MatSingular with no divide-by-zero,
    // invalid or overflow flag.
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
    // Lb = 2 > Ub = 1 is an empty range: the result is MatOk, det is the empty product 1, and the
    // outputs keep their old values.
    EXPECT_EQ(SolveGaussJordan(a, TVector{0, 0, 0}, 2, 1, ainv, x, det), MatOk);
    EXPECT_EQ(det, 1.0);
    EXPECT_EQ(ainv, Embed({{1, 2}, {3, 4}}));
    EXPECT_EQ(x, (TVector{9, 9, 9}));
}

// Random matrices with a known determinant: P * L * U with unit lower L and
// upper U, so det = sign(P) * prod diag(U).
TEST(GaussJordanTest, InverseAndDeterminantOfMatricesWithKnownDeterminant) {
    // A fixed seed makes every random matrix, and any failure, reproducible.
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<double> off(-1.0, 1.0);
    std::uniform_real_distribution<double> diag(0.5, 2.0);
    for (int n : {1, 2, 3, 5, 8, 12}) {
        for (int trial = 0; trial < 5; ++trial) {
            SCOPED_TRACE("n=" + std::to_string(n) + " trial " + std::to_string(trial));
            // Unit lower L and upper U. Their product has determinant equal to the product of U's
            // diagonal.
            std::vector<std::vector<double>> l(n, std::vector<double>(n, 0.0)), u = l;
            double det = 1.0;
            for (int i = 0; i < n; ++i) {
                l[i][i] = 1.0;
                // Diagonal magnitudes lie in 0.5..2, so det is never near zero. Odd trials make
                // every diagonal entry negative, which multiplies the sign by (-1)^n.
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
            // Each cycle of even length is an odd permutation and flips the sign. For perm = (1,
            // 0, 2), the cycle {0, 1} flips it once and {2} leaves it.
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
            // Row i of L*U is stored at row perm[i], so m = P*L*U and det(m) = sign(P) * prod
            // diag(U).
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
            // The tolerance is relative to |det|, which is nonzero by construction.
            EXPECT_NEAR(run.det, det, 1e-12 * std::fabs(det));
            // Each row checks A * Ainv against the identity entry by entry and the residual A*X -
            // B, both to 1e-12.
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

// A permutation matrix's inverse is its transpose, so X = A^T B: x1 = b3 = 3, x2 = b1 = 1, x3 = b2
// = 2, x4 = b5, x5 = b4. Pivots are all 1, so exact equality holds.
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

// The block {{2,1},{1,3}} has det 5 and inverse {{3,-1},{-1,2}}/5, giving 0.6 and -0.2. X =
// ((9-4)/5, (-3+8)/5) = (1, 1).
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

// ---- Singular value decomposition -------------------------------------------

struct SvdResult {
    int rc;
    // u starts as a copy of A and holds U after DecomposeSvd; v is n x n.
    TMatrix u, v;
    TVector s;
};

// Copies A into r.u, sizes S to n and V to n x n, and decomposes rows 1..m and columns 1..n in
// place with Lb = 1.
SvdResult Decompose(const TMatrix& a, int m, int n) {
    SvdResult r;
    r.u = a;
    AllocVector(r.s, n);
    AllocMatrix(r.v, n, n);
    r.rc = DecomposeSvd(r.u, 1, m, n, r.s, r.v);
    return r;
}

// Sums squares over the 1-based block only, so sentinel borders do not count.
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

// If rank >= min(m, n), the entries are independent normals. Otherwise A is the product of
// Gaussian m x rank and rank x n factors, so its rank is at most rank.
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

// Square, tall, wide, full-rank and rank-deficient shapes. rank never exceeds min(m, n).
const Shape svdShapes[] = {{1, 1, 1},   {5, 1, 1},   {1, 5, 1},  {3, 3, 3},    {10, 4, 4},
                           {4, 10, 4},  {30, 6, 6},  {6, 30, 6}, {60, 12, 12}, {12, 60, 12},
                           {60, 12, 5}, {12, 60, 3}, {40, 8, 1}, {60, 12, 11}, {25, 25, 20}};

// Per shape, the test checks relative reconstruction error, that every singular value is
// nonnegative, that the count above 1e-10 * smax equals the rank, and that V^T V = I.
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
    }
    // Reports the worst error across shapes for inspection; the bound itself is checked per shape.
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
        // Values below 1e-10 of the largest are zeroed before solving, so SolveSvd does not divide
        // by near-zero singular values of rank-deficient inputs.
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
        // The scale bounds the size of the terms in A^T(AX - B), so the 1e-12 tolerance is
        // relative.
        const double scale = normA * normA * std::sqrt(normX) + normA * std::sqrt(normB);
        for (int j = 1; j <= sh.n; ++j) {
            // g is component j of A^T (A X - B), which the normal equations require to be zero.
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
    // The threshold is relative to the largest singular value; this well-conditioned matrix loses
    // none.
    ZeroSmallSingularValues(r.s, 1, 3, 3 * MachineEpsilon);
    TVector x(4, Sentinel);
    SolveSvd(r.u, r.s, r.v, b, 1, 3, 3, x);
    // x[0] keeps Sentinel, so SolveSvd writes only indexes 1..n.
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
    // The zero column's singular value is removed by this cut-off.
    ZeroSmallSingularValues(r.s, 1, 3, 4 * MachineEpsilon);
    TVector x;
    AllocVector(x, 3);
    SolveSvd(r.u, r.s, r.v, b, 1, 4, 3, x);
    // Exact equality: the component tied to the zero column must vanish, not merely be small.
    EXPECT_EQ(x[2], 0.0);
    EXPECT_NEAR(x[1], 1.0, 1e-13);
    EXPECT_NEAR(x[3], 2.0, 1e-13);
}

// With every singular value 0, the relative threshold must not produce NaN, and SolveSvd must skip
// every division. The flag check and the zero result together show both.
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
    // A = (1, 1, 1) has one singular value sqrt(3), and the pseudo-inverse gives X = A^T * 3 / 3 =
    // (1, 1, 1). b[0] is unused.
    SolveSvd(r.u, r.s, r.v, TVector{0, 3}, 1, 1, 3, x);
    for (int j = 1; j <= 3; ++j)
        EXPECT_NEAR(x[j], 1.0, 1e-14);
}

TEST(SvdTest, ZeroSmallSingularValuesUsesAStrictRelativeThreshold) {
    TVector s = {Sentinel, 10.0, 1.0, 0.999, 0.0, 5.0};
    // The threshold is 0.1 * 10 = 1.0. 1.0 stays, so only values strictly below it are zeroed.
    // 0.999 becomes 0, 0 stays 0, 5 stays, and index 0 is untouched.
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
    // With n = 2 the last singular value is index 2, so the code is -2.
    EXPECT_EQ(rc, -2);
    // Leaves no exception flags raised by the NaN arithmetic for whatever runs next.
    std::feclearexcept(FE_ALL_EXCEPT);
}

} // namespace
} // namespace tavelo
