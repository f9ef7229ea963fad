// Gauss-Jordan elimination with full pivoting (row-major search, strictly larger
// magnitude wins), the row and column interchanges undone at the end.
#include "numeric/gaussjordan.h"

#include <array>
#include <cmath>
#include <utility>

#include "numeric/fmath.h"

namespace tavelo {

int SolveGaussJordan(const TMatrix& A, const TVector& B, int Lb, int Ub, TMatrix& Ainv, TVector& X,
                     double& Det) {
    Det = 1.0;
    if (Lb > Ub) return MatOk;

    // Scratch rows on the stack for the small systems of the non-linear fits (solved
    // several times per iteration), on the heap beyond that.
    constexpr int SmallUb = 15;
    std::array<int, SmallUb + 1> rowSmall, colSmall; // written before they are read
    std::array<double, SmallUb + 1> columnSmall;
    TIntVector rowHeap, colHeap;
    TVector columnHeap;
    int* pivotRow = rowSmall.data();
    int* pivotCol = colSmall.data();
    double* column = columnSmall.data();
    if (Ub > SmallUb) {
        AllocIntVector(rowHeap, Ub);
        AllocIntVector(colHeap, Ub);
        AllocVector(columnHeap, Ub);
        pivotRow = rowHeap.data();
        pivotCol = colHeap.data();
        column = columnHeap.data();
    }

    CopyMatrix(Ainv, A, Lb, Lb, Ub, Ub);
    CopyVector(X, B, Lb, Ub);

    for (int k = Lb; k <= Ub; ++k) {
        // Full pivot search in row-major order; only a strictly larger
        // magnitude replaces the candidate, so the diagonal wins ties.
        double pvt = Ainv[k][k];
        int iPvt = k, jPvt = k;
        for (int i = k; i <= Ub; ++i)
            for (int j = k; j <= Ub; ++j)
                if (std::fabs(Ainv[i][j]) > std::fabs(pvt)) {
                    pvt = Ainv[i][j];
                    iPvt = i;
                    jPvt = j;
                }

        if (std::fabs(pvt) < MachineEpsilon) return MatSingular;

        pivotRow[k] = iPvt;
        pivotCol[k] = jPvt;

        Det *= pvt;
        if (iPvt != k) Det = -Det;
        if (jPvt != k) Det = -Det;

        if (iPvt != k) {
            SwapRows(iPvt, k, Ainv, Lb, Ub);
            std::swap(X[iPvt], X[k]);
        }
        if (jPvt != k) SwapColumns(jPvt, k, Ainv, Lb, Ub);

        // Keep column k for the elimination and put the unit vector in its place,
        // so that the inverse builds up in the same storage.
        for (int i = Lb; i <= Ub; ++i) {
            if (i == k) {
                column[i] = 0.0;
                Ainv[i][k] = 1.0;
            } else {
                column[i] = Ainv[i][k];
                Ainv[i][k] = 0.0;
            }
        }

        for (int j = Lb; j <= Ub; ++j)
            Ainv[k][j] /= pvt;
        X[k] /= pvt;

        for (int i = Lb; i <= Ub; ++i) {
            if (i == k) continue;
            const double t = column[i];
            for (int j = Lb; j <= Ub; ++j)
                Ainv[i][j] -= t * Ainv[k][j];
            X[i] -= t * X[k];
        }
    }

    // Column interchanges of A become row interchanges of the inverse and of the
    // solution; row interchanges of A become column interchanges of the inverse.
    for (int i = Ub; i >= Lb; --i) {
        if (pivotCol[i] != i) {
            SwapRows(pivotCol[i], i, Ainv, Lb, Ub);
            std::swap(X[pivotCol[i]], X[i]);
        }
    }
    for (int i = Ub; i >= Lb; --i)
        if (pivotRow[i] != i) SwapColumns(pivotRow[i], i, Ainv, Lb, Ub);

    return MatOk;
}

} // namespace tavelo
