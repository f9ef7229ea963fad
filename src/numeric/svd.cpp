// Golub-Reinsch singular value decomposition in its phases: Householder reduction to
// upper bidiagonal form, accumulation of the right-hand and then the left-hand
// transformations, and diagonalisation of the bidiagonal form by implicitly shifted QR
// sweeps (at most SvdMaxIterations per singular value); the values are not sorted.
// Then the threshold on small singular values and the solver over the decomposition.
#include "numeric/svd.h"

#include <cmath>

#include "numeric/fmath.h"

namespace tavelo {

namespace {

// True when |Value| + Norm, rounded to a double, equals Norm: Value is
// negligible at the scale of the bidiagonal matrix. The sum goes through a
// volatile double so that no wider register can keep extra bits.
bool Negligible(double Value, double Norm) {
    volatile double sum = std::fabs(Value) + Norm;
    return sum == Norm;
}

// Householder reflection of column i over rows i..m: scales the column by the sum of
// its magnitudes, forms the reflection that zeroes A[i+1..m][i], applies it to columns
// i+1..n and leaves its vector (scale restored) in A[i..m][i]. Returns the new diagonal
// element; 0 when i > m or the column is zero, in which case A is unchanged.
double ReflectColumn(TMatrix& A, int i, int m, int n) {
    if (i > m) return 0.0;
    double scale = 0.0;
    for (int k = i; k <= m; ++k)
        scale += std::fabs(A[k][i]);
    if (scale == 0.0) return 0.0;
    const int l = i + 1;
    double s = 0.0;
    for (int k = i; k <= m; ++k) {
        A[k][i] /= scale;
        s += A[k][i] * A[k][i];
    }
    const double f = A[i][i];
    const double g = -SignTransfer(f, std::sqrt(s));
    const double h = f * g - s;
    A[i][i] = f - g;
    for (int j = l; j <= n; ++j) {
        double sum = 0.0;
        for (int k = i; k <= m; ++k)
            sum += A[k][i] * A[k][j];
        const double factor = sum / h;
        for (int k = i; k <= m; ++k)
            A[k][j] += factor * A[k][i];
    }
    for (int k = i; k <= m; ++k)
        A[k][i] *= scale;
    return scale * g;
}

// Householder reflection of row i over columns i+1..n, the same way: zeroes
// A[i][i+2..n], applies the reflection to rows i+1..m and leaves its vector in
// A[i][i+1..n]; e[i+1..n] serves as scratch for the scaled vector. Returns the new
// superdiagonal element e[i+1]; 0 when i > m, i = n or the row is zero (A and e then
// unchanged).
double ReflectRow(TMatrix& A, int i, int m, int n, TVector& e) {
    if (i > m || i == n) return 0.0;
    const int l = i + 1;
    double scale = 0.0;
    for (int k = l; k <= n; ++k)
        scale += std::fabs(A[i][k]);
    if (scale == 0.0) return 0.0;
    double s = 0.0;
    for (int k = l; k <= n; ++k) {
        A[i][k] /= scale;
        s += A[i][k] * A[i][k];
    }
    const double f = A[i][l];
    const double g = -SignTransfer(f, std::sqrt(s));
    const double h = f * g - s;
    A[i][l] = f - g;
    for (int k = l; k <= n; ++k)
        e[k] = A[i][k] / h;
    for (int j = l; j <= m; ++j) {
        double sum = 0.0;
        for (int k = l; k <= n; ++k)
            sum += A[j][k] * A[i][k];
        for (int k = l; k <= n; ++k)
            A[j][k] += sum * e[k];
    }
    for (int k = l; k <= n; ++k)
        A[i][k] *= scale;
    return scale * g;
}

// Householder reduction of A[Lb..m][Lb..n] to upper bidiagonal form: diagonal in
// S[Lb..n], superdiagonal in e[Lb..n] (e[i] couples S[i-1] and S[i]; e[Lb] = 0). The
// reflections' vectors stay in A for the accumulations. Returns the norm of the
// bidiagonal form, max over i of |S[i]| + |e[i]|, the scale of the negligibility tests.
double ReduceToBidiagonal(TMatrix& A, int Lb, int m, int n, TVector& S, TVector& e) {
    double norm = 0.0;
    double superdiagonal = 0.0; // from the row reflection of the step before
    for (int i = Lb; i <= n; ++i) {
        e[i] = superdiagonal;
        S[i] = ReflectColumn(A, i, m, n);
        superdiagonal = ReflectRow(A, i, m, n, e);
        norm = FloatMax(norm, std::fabs(S[i]) + std::fabs(e[i]));
    }
    return norm;
}

// V[Lb..n][Lb..n] := product of the row reflections, from the last to the first, read
// from the rows of A above the superdiagonal with their superdiagonal elements e.
void AccumulateRightTransformations(const TMatrix& A, int Lb, int n, const TVector& e, TMatrix& V) {
    for (int i = n; i >= Lb; --i) {
        if (i < n) {
            const int l = i + 1;
            const double g = e[l];
            if (g != 0.0) {
                // Double division avoids a possible underflow of A[i][l] * g.
                for (int j = l; j <= n; ++j)
                    V[j][i] = (A[i][j] / A[i][l]) / g;
                for (int j = l; j <= n; ++j) {
                    double s = 0.0;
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
    }
}

// A[Lb..m][Lb..n] := product of the column reflections (the left singular vectors of
// the bidiagonal form), built in place from the vectors stored in A's columns and the
// diagonal S; a column whose diagonal element is 0 becomes a unit column.
void AccumulateLeftTransformations(TMatrix& A, int Lb, int m, int n, const TVector& S) {
    for (int i = IntMin(m, n); i >= Lb; --i) {
        const int l = i + 1;
        double g = S[i];
        for (int j = l; j <= n; ++j)
            A[i][j] = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j <= n; ++j) {
                double s = 0.0;
                for (int k = l; k <= m; ++k)
                    s += A[k][i] * A[k][j];
                const double f = (s / A[i][i]) * g;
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
}

// Top row l of the block of the bidiagonal form that ends at row k: the largest l <= k
// with e[l] negligible (l = Lb at the latest, e[Lb] being 0), or with S[l-1] negligible,
// in which case e[l] must still be chased out (Cancel).
struct Split {
    int l;
    bool cancel;
};

Split FindSplit(const TVector& S, const TVector& e, int Lb, int k, double norm) {
    // Stopping at Lb explicitly also keeps a non-finite norm from running the index
    // below Lb.
    for (int l = k; l > Lb; --l) {
        if (Negligible(e[l], norm)) return {l, false};
        if (Negligible(S[l - 1], norm)) return {l, true};
    }
    return {Lb, false};
}

// S[l-1] is negligible: chases e[l..k] out with plane rotations of rows l-1 and i,
// applied to columns l-1 and i of U (held in A), until the element left over is
// negligible.
void CancelSuperdiagonal(TMatrix& A, TVector& S, TVector& e, int Lb, int m, int l, int k,
                         double norm) {
    const int nm = l - 1;
    double c = 0.0;
    double s = 1.0;
    for (int i = l; i <= k; ++i) {
        const double f = s * e[i];
        e[i] = c * e[i];
        if (Negligible(f, norm)) break;
        const double g = S[i];
        const double h = HypotSafe(f, g);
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

// One implicitly shifted QR sweep over rows l..k of the bidiagonal form, the shift
// taken from the bottom 2x2 minor; the rotations are applied to the columns of V and of
// U (held in A). Sets e[l] = 0 and the new e[k] and S[k].
void QrSweep(TMatrix& A, TVector& S, TVector& e, TMatrix& V, int Lb, int m, int n, int l, int k) {
    // Shift from the bottom 2x2 minor.
    double z = S[k];
    double x = S[l];
    double y = S[k - 1];
    double g = e[k - 1];
    double h = e[k];
    double f = 0.5 * (((g + z) / h) * ((g - z) / y) + y / h - h / y);
    g = HypotSafe(f, 1.0);
    f = x - (z / x) * z + (h / x) * (y / (f + SignTransfer(f, g)) - h);

    // Next QR transformation.
    double c = 1.0;
    double s = 1.0;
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

// Sweeps until e[k] is negligible, then makes S[k] non-negative (negating column k of
// V). Returns false when SvdMaxIterations sweeps did not get there.
bool ConvergeSingularValue(TMatrix& A, TVector& S, TVector& e, TMatrix& V, int Lb, int m, int n,
                           int k, double norm) {
    // Ends: every pass either returns or counts one more sweep, up to SvdMaxIterations.
    for (int sweeps = 0;; ++sweeps) {
        const Split split = FindSplit(S, e, Lb, k, norm);
        if (split.cancel) CancelSuperdiagonal(A, S, e, Lb, m, split.l, k, norm);
        if (split.l == k) {
            const double z = S[k];
            if (z < 0.0) {
                S[k] = -z;
                for (int j = Lb; j <= n; ++j)
                    V[j][k] = -V[j][k];
            }
            return true;
        }
        if (sweeps == SvdMaxIterations) return false;
        QrSweep(A, S, e, V, Lb, m, n, split.l, k);
    }
}

// Diagonalisation of the bidiagonal form, from the last singular value to the first.
// Returns SvdOk, or -k for the first k whose value did not converge.
int DiagonaliseBidiagonal(TMatrix& A, TVector& S, TVector& e, TMatrix& V, int Lb, int m, int n,
                          double norm) {
    for (int k = n; k >= Lb; --k)
        if (!ConvergeSingularValue(A, S, e, V, Lb, m, n, k, norm)) return -k;
    return SvdOk;
}

} // namespace

int DecomposeSvd(TMatrix& A, int Lb, int Ub1, int Ub2, TVector& S, TMatrix& V) {
    const int m = Ub1;
    const int n = Ub2;
    if (Lb > n) return SvdOk;

    TVector e; // superdiagonal of the bidiagonal form
    AllocVector(e, n);

    const double norm = ReduceToBidiagonal(A, Lb, m, n, S, e);
    AccumulateRightTransformations(A, Lb, n, e, V);
    AccumulateLeftTransformations(A, Lb, m, n, S);
    return DiagonaliseBidiagonal(A, S, e, V, Lb, m, n, norm);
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
