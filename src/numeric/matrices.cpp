// Array allocation and utilities, Gauss-Jordan elimination with full pivoting,
// and the Golub-Reinsch singular value decomposition (Householder reduction to
// bidiagonal form, then implicitly shifted QR sweeps) with its solver.
#include "numeric/matrices.h"

#include <array>
#include <cmath>
#include <utility>

#include "numeric/fmath.h"

namespace tavelo {

namespace {

// Size of an array with upper bound Ub (0 when Ub < 0).
std::size_t SizeFor(int Ub) {
    return Ub < 0 ? 0 : static_cast<std::size_t>(Ub) + 1;
}

// True when |Value| + Norm, rounded to a double, equals Norm: Value is
// negligible at the scale of the bidiagonal matrix. The sum goes through a
// volatile double so that no wider register can keep extra bits.
bool Negligible(double Value, double Norm) {
    volatile double sum = std::fabs(Value) + Norm;
    return sum == Norm;
}

} // namespace

void AllocVector(TVector& V, int Ub) {
    V.assign(SizeFor(Ub), 0.0);
    if (Ub < 0) V.shrink_to_fit();
}

void AllocIntVector(TIntVector& V, int Ub) {
    V.assign(SizeFor(Ub), 0);
    if (Ub < 0) V.shrink_to_fit();
}

void AllocMatrix(TMatrix& A, int Ub1, int Ub2) {
    if (Ub1 < 0 || Ub2 < 0) {
        A.clear();
        A.shrink_to_fit();
        return;
    }
    // Row by row, so that rows already there keep their storage.
    A.resize(SizeFor(Ub1));
    for (TVector& row : A)
        row.assign(SizeFor(Ub2), 0.0);
}

void SwapRows(int I, int K, TMatrix& A, int Lb, int Ub) {
    for (int j = Lb; j <= Ub; ++j)
        std::swap(A[I][j], A[K][j]);
}

void SwapColumns(int J, int K, TMatrix& A, int Lb, int Ub) {
    for (int i = Lb; i <= Ub; ++i)
        std::swap(A[i][J], A[i][K]);
}

void CopyVector(TVector& Dest, const TVector& Src, int Lb, int Ub) {
    for (int i = Lb; i <= Ub; ++i)
        Dest[i] = Src[i];
}

void CopyMatrix(TMatrix& Dest, const TMatrix& Src, int Lb1, int Lb2, int Ub1, int Ub2) {
    for (int i = Lb1; i <= Ub1; ++i)
        for (int j = Lb2; j <= Ub2; ++j)
            Dest[i][j] = Src[i][j];
}

double MinOfVector(const TVector& V, int Lb, int Ub) {
    double result = V[Lb];
    for (int i = Lb + 1; i <= Ub; ++i)
        if (V[i] < result) result = V[i];
    return result;
}

double MaxOfVector(const TVector& V, int Lb, int Ub) {
    double result = V[Lb];
    for (int i = Lb + 1; i <= Ub; ++i)
        if (V[i] > result) result = V[i];
    return result;
}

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

int DecomposeSvd(TMatrix& A, int Lb, int Ub1, int Ub2, TVector& S, TMatrix& V) {
    const int m = Ub1;
    const int n = Ub2;
    if (Lb > n) return 0;

    TVector e; // superdiagonal of the bidiagonal form
    AllocVector(e, n);

    double g = 0.0, scale = 0.0, norm = 0.0;
    double s = 0.0, f = 0.0, h = 0.0;
    int l = Lb;

    // Householder reduction to upper bidiagonal form.
    for (int i = Lb; i <= n; ++i) {
        l = i + 1;
        e[i] = scale * g;
        g = 0.0;
        s = 0.0;
        scale = 0.0;
        if (i <= m) {
            for (int k = i; k <= m; ++k)
                scale += std::fabs(A[k][i]);
            if (scale != 0.0) {
                for (int k = i; k <= m; ++k) {
                    A[k][i] /= scale;
                    s += A[k][i] * A[k][i];
                }
                f = A[i][i];
                g = -SignTransfer(f, std::sqrt(s));
                h = f * g - s;
                A[i][i] = f - g;
                for (int j = l; j <= n; ++j) {
                    s = 0.0;
                    for (int k = i; k <= m; ++k)
                        s += A[k][i] * A[k][j];
                    f = s / h;
                    for (int k = i; k <= m; ++k)
                        A[k][j] += f * A[k][i];
                }
                for (int k = i; k <= m; ++k)
                    A[k][i] *= scale;
            }
        }
        S[i] = scale * g;
        g = 0.0;
        s = 0.0;
        scale = 0.0;
        if (i <= m && i != n) {
            for (int k = l; k <= n; ++k)
                scale += std::fabs(A[i][k]);
            if (scale != 0.0) {
                for (int k = l; k <= n; ++k) {
                    A[i][k] /= scale;
                    s += A[i][k] * A[i][k];
                }
                f = A[i][l];
                g = -SignTransfer(f, std::sqrt(s));
                h = f * g - s;
                A[i][l] = f - g;
                for (int k = l; k <= n; ++k)
                    e[k] = A[i][k] / h;
                for (int j = l; j <= m; ++j) {
                    s = 0.0;
                    for (int k = l; k <= n; ++k)
                        s += A[j][k] * A[i][k];
                    for (int k = l; k <= n; ++k)
                        A[j][k] += s * e[k];
                }
                for (int k = l; k <= n; ++k)
                    A[i][k] *= scale;
            }
        }
        norm = FloatMax(norm, std::fabs(S[i]) + std::fabs(e[i]));
    }

    // Accumulation of the right-hand transformations.
    for (int i = n; i >= Lb; --i) {
        if (i < n) {
            if (g != 0.0) {
                // Double division avoids a possible underflow of A[i][l] * g.
                for (int j = l; j <= n; ++j)
                    V[j][i] = (A[i][j] / A[i][l]) / g;
                for (int j = l; j <= n; ++j) {
                    s = 0.0;
                    for (int k = l; k <= n; ++k)
                        s += A[i][k] * V[k][j];
                    for (int k = l; k <= n; ++k)
                        V[k][j] += s * V[k][i];
                }
            }
            for (int j = l; j <= n; ++j) {
                V[i][j] = 0.0;
                V[j][i] = 0.0;
            }
        }
        V[i][i] = 1.0;
        g = e[i];
        l = i;
    }

    // Accumulation of the left-hand transformations.
    for (int i = IntMin(m, n); i >= Lb; --i) {
        l = i + 1;
        g = S[i];
        for (int j = l; j <= n; ++j)
            A[i][j] = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j <= n; ++j) {
                s = 0.0;
                for (int k = l; k <= m; ++k)
                    s += A[k][i] * A[k][j];
                f = (s / A[i][i]) * g;
                for (int k = i; k <= m; ++k)
                    A[k][j] += f * A[k][i];
            }
            for (int j = i; j <= m; ++j)
                A[j][i] *= g;
        } else {
            for (int j = i; j <= m; ++j)
                A[j][i] = 0.0;
        }
        A[i][i] += 1.0;
    }

    // Diagonalisation of the bidiagonal form.
    for (int k = n; k >= Lb; --k) {
        int iterations = 0;
        for (;;) {
            // Split test. e[Lb] is always 0, so the search stops at Lb at the
            // latest; stopping there explicitly also keeps a non-finite Norm
            // from running the index below Lb.
            bool cancel = true;
            for (l = k; l >= Lb; --l) {
                if (l == Lb || Negligible(e[l], norm)) {
                    cancel = false;
                    break;
                }
                if (Negligible(S[l - 1], norm)) break;
            }
            if (cancel) {
                // S[l-1] is negligible: chase e[l] out with plane rotations.
                const int nm = l - 1;
                double c = 0.0;
                s = 1.0;
                for (int i = l; i <= k; ++i) {
                    f = s * e[i];
                    e[i] = c * e[i];
                    if (Negligible(f, norm)) break;
                    g = S[i];
                    h = HypotSafe(f, g);
                    S[i] = h;
                    c = g / h;
                    s = -f / h;
                    for (int r = Lb; r <= m; ++r) {
                        const double y = A[r][nm];
                        const double z = A[r][i];
                        A[r][nm] = y * c + z * s;
                        A[r][i] = z * c - y * s;
                    }
                }
            }

            double z = S[k];
            if (l == k) {
                // Converged: make the singular value non-negative.
                if (z < 0.0) {
                    S[k] = -z;
                    for (int j = Lb; j <= n; ++j)
                        V[j][k] = -V[j][k];
                }
                break;
            }
            if (iterations == 30) return -k;
            ++iterations;

            // Shift from the bottom 2x2 minor.
            double x = S[l];
            double y = S[k - 1];
            g = e[k - 1];
            h = e[k];
            f = 0.5 * (((g + z) / h) * ((g - z) / y) + y / h - h / y);
            g = HypotSafe(f, 1.0);
            f = x - (z / x) * z + (h / x) * (y / (f + SignTransfer(f, g)) - h);

            // Next QR transformation.
            double c = 1.0;
            s = 1.0;
            for (int j = l; j <= k - 1; ++j) {
                const int i = j + 1;
                g = e[i];
                y = S[i];
                h = s * g;
                g = c * g;
                z = HypotSafe(f, h);
                e[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y = y * c;
                for (int r = Lb; r <= n; ++r) {
                    const double p = V[r][j];
                    const double q = V[r][i];
                    V[r][j] = p * c + q * s;
                    V[r][i] = q * c - p * s;
                }
                z = HypotSafe(f, h);
                S[j] = z;
                if (z != 0.0) {
                    c = f / z;
                    s = h / z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int r = Lb; r <= m; ++r) {
                    const double p = A[r][j];
                    const double q = A[r][i];
                    A[r][j] = p * c + q * s;
                    A[r][i] = q * c - p * s;
                }
            }
            e[l] = 0.0;
            e[k] = f;
            S[k] = x;
        }
    }
    return 0;
}

void ZeroSmallSingularValues(TVector& S, int Lb, int Ub, double Tol) {
    const double threshold = Tol * MaxOfVector(S, Lb, Ub);
    for (int i = Lb; i <= Ub; ++i)
        if (S[i] < threshold) S[i] = 0.0;
}

void SolveSvd(const TMatrix& U, const TVector& S, const TMatrix& V, const TVector& B, int Lb,
              int Ub1, int Ub2, TVector& X) {
    TVector t;
    AllocVector(t, Ub2);
    for (int j = Lb; j <= Ub2; ++j) {
        double sum = 0.0;
        if (S[j] > 0.0) {
            for (int i = Lb; i <= Ub1; ++i)
                sum += U[i][j] * B[i];
            sum /= S[j];
        }
        t[j] = sum;
    }
    for (int j = Lb; j <= Ub2; ++j) {
        double sum = 0.0;
        for (int k = Lb; k <= Ub2; ++k)
            sum += V[j][k] * t[k];
        X[j] = sum;
    }
}

} // namespace tavelo
