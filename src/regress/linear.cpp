// Linear least squares: the closed-form straight line and the general linear fit by
// singular value decomposition, with the polynomial fit built on the latter.
#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/fmath.h"
#include "regress/regress.h"

namespace tavelo {

namespace {

int FitLine(const TVector& X, const TVector& Y, const TVector* W, int N, TVector& B, TMatrix& V) {
    double Sw = 0.0, Sx = 0.0, Sy = 0.0, Sxx = 0.0, Sxy = 0.0;
    if (W == nullptr) {
        Sw = static_cast<double>(N - FirstPoint + 1);
        for (int k = FirstPoint; k <= N; ++k) {
            Sx += X[k];
            Sy += Y[k];
            Sxx += X[k] * X[k];
            Sxy += X[k] * Y[k];
        }
    } else {
        const TVector& Wt = *W;
        for (int k = FirstPoint; k <= N; ++k) {
            Sw += Wt[k];
            Sx += Wt[k] * X[k];
            Sy += Wt[k] * Y[k];
            Sxx += Wt[k] * (X[k] * X[k]);
            Sxy += Wt[k] * X[k] * Y[k];
        }
    }

    const double D = Sw * Sxx - Sx * Sx;
    if (!(D > 0.0)) return MatSingular;

    V[0][0] = Sxx / D;
    V[0][1] = -Sx / D;
    V[1][0] = V[0][1];
    V[1][1] = Sw / D;
    B[0] = V[0][0] * Sy + V[0][1] * Sxy;
    B[1] = V[1][0] * Sy + V[1][1] * Sxy;
    return MatOk;
}

// Householder QR of A[Lb..M][Lb..Nc] (M - Lb >= Nc - Lb): on return the upper triangle of
// rows Lb..Nc holds R, the entries below it are 0, and b[Lb..Nc] holds the first part of
// Q^T.b (the rest of b is left as it was). The reduction runs in extended precision: the
// rounding of Q^T.b is what limits the accuracy of the coefficients when the residuals
// are large against an ill-conditioned basis.
void HouseholderReduce(TMatrix& A, TVector& b, int Lb, int M, int Nc) {
    using Ext = long double;
    const int rows = M - Lb + 1;
    const int cols = Nc - Lb + 1;
    std::vector<std::vector<Ext>> a(static_cast<size_t>(cols),
                                    std::vector<Ext>(static_cast<size_t>(rows)));
    std::vector<Ext> c(static_cast<size_t>(rows));
    // Column-major working copy: a[j][i] = A[Lb + i][Lb + j].
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i)
            a[static_cast<size_t>(j)][static_cast<size_t>(i)] = A[Lb + i][Lb + j];
    for (int i = 0; i < rows; ++i)
        c[static_cast<size_t>(i)] = b[Lb + i];

    for (size_t j = 0; j < static_cast<size_t>(cols); ++j) {
        std::vector<Ext>& v = a[j];
        Ext scale = 0.0L;
        for (size_t i = j; i < v.size(); ++i)
            scale = std::fmax(scale, std::fabs(v[i]));
        if (scale == 0.0L) continue; // zero column: nothing to eliminate
        Ext ss = 0.0L;
        for (size_t i = j; i < v.size(); ++i) {
            const Ext t = v[i] / scale;
            ss += t * t;
        }
        const Ext alpha = -std::copysign(scale * std::sqrt(ss), v[j]);
        // Reflector u = a - alpha.e1; H.x = x + u.(u^T x) / beta with beta = -u^T u / 2.
        v[j] -= alpha;
        const Ext beta = alpha * v[j];
        auto reflect = [&](std::vector<Ext>& x) {
            Ext dot = 0.0L;
            for (size_t i = j; i < v.size(); ++i)
                dot += v[i] * x[i];
            const Ext f = dot / beta;
            for (size_t i = j; i < v.size(); ++i)
                x[i] += f * v[i];
        };
        for (size_t k = j + 1; k < static_cast<size_t>(cols); ++k)
            reflect(a[k]);
        reflect(c);
        v[j] = alpha;
    }

    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            A[Lb + i][Lb + j] =
                j >= i ? static_cast<double>(a[static_cast<size_t>(j)][static_cast<size_t>(i)])
                       : 0.0;
    for (int i = 0; i < cols; ++i)
        b[Lb + i] = static_cast<double>(c[static_cast<size_t>(i)]);
}

int FitLinear(const TMatrix& X, const TVector& Y, const TVector* W, int N, int Nvar, bool ConsTerm,
              TVector& B, TMatrix& V) {
    const int Lb = ConsTerm ? 0 : 1;
    // No coefficient to fit: nothing to decompose.
    if (Lb > Nvar) return 0;
    const int n = N - FirstPoint + 1;
    const int M = ConsTerm ? N - FirstPoint : N - FirstPoint + 1;

    TMatrix A, Vs;
    TVector b, S, T, Coef;
    // At least row 0 so that an empty data range still leaves valid storage.
    AllocMatrix(A, std::max(M, 0), Nvar);
    AllocVector(b, std::max(M, 0));
    AllocVector(S, Nvar);
    AllocVector(T, Nvar);
    AllocVector(Coef, Nvar);
    AllocMatrix(Vs, Nvar, Nvar);

    for (int i = Lb; i <= M; ++i) {
        const int k = i - Lb + FirstPoint;
        const double s = (W == nullptr) ? 1.0 : std::sqrt((*W)[k]);
        if (W == nullptr) {
            b[i] = Y[k];
            if (ConsTerm) A[i][0] = 1.0;
            for (int j = 1; j <= Nvar; ++j)
                A[i][j] = X[j][k];
        } else {
            b[i] = Y[k] * s;
            if (ConsTerm) A[i][0] = s;
            for (int j = 1; j <= Nvar; ++j)
                A[i][j] = X[j][k] * s;
        }
    }

    // With more points than coefficients the design matrix is first reduced to its
    // triangular factor R (A = Q.R, Householder), and R is decomposed instead of A. Both
    // have the same singular values and right singular vectors, so the rank decision,
    // the minimum-norm solution and V are those of A; but the residual part of the data
    // (Q^T.b beyond the first p rows) no longer leaks into the coefficients through
    // rounding in the left singular vectors, which costs several digits on
    // ill-conditioned polynomial bases.
    int Last = M; // last row of the matrix handed to the decomposition
    if (M - Lb > Nvar - Lb) {
        HouseholderReduce(A, b, Lb, M, Nvar);
        Last = Nvar;
    }

    const int Code = DecomposeSvd(A, Lb, Last, Nvar, S, Vs);
    if (Code != 0) return Code;

    ZeroSmallSingularValues(S, Lb, Nvar, static_cast<double>(n) * MachineEpsilon);
    SolveSvd(A, S, Vs, b, Lb, Last, Nvar, Coef);

    for (int l = Lb; l <= Nvar; ++l)
        T[l] = S[l] > 0.0 ? 1.0 / (S[l] * S[l]) : 0.0;
    for (int j = Lb; j <= Nvar; ++j) {
        B[j] = Coef[j];
        for (int k = Lb; k <= j; ++k) {
            double sum = 0.0;
            for (int l = Lb; l <= Nvar; ++l)
                sum += Vs[j][l] * Vs[k][l] * T[l];
            V[j][k] = sum;
            V[k][j] = sum;
        }
    }
    return 0;
}

int FitPoly(const TVector& X, const TVector& Y, const TVector* W, int N, int Deg, TVector& B,
            TMatrix& V) {
    TMatrix U;
    AllocMatrix(U, Deg, std::max(N, 0));
    for (int k = FirstPoint; k <= N; ++k) {
        if (Deg >= 1) U[1][k] = X[k];
        for (int j = 2; j <= Deg; ++j)
            U[j][k] = U[j - 1][k] * X[k];
    }
    return FitLinear(U, Y, W, N, Deg, true, B, V);
}

} // namespace

int FitStraightLine(const TVector& X, const TVector& Y, int N, TVector& B, TMatrix& V) {
    return FitLine(X, Y, nullptr, N, B, V);
}

int FitStraightLineWeighted(const TVector& X, const TVector& Y, const TVector& W, int N, TVector& B,
                            TMatrix& V) {
    return FitLine(X, Y, &W, N, B, V);
}

int FitLinearModel(const TMatrix& X, const TVector& Y, int N, int Nvar, bool ConsTerm, TVector& B,
                   TMatrix& V) {
    return FitLinear(X, Y, nullptr, N, Nvar, ConsTerm, B, V);
}

int FitLinearModelWeighted(const TMatrix& X, const TVector& Y, const TVector& W, int N, int Nvar,
                           bool ConsTerm, TVector& B, TMatrix& V) {
    return FitLinear(X, Y, &W, N, Nvar, ConsTerm, B, V);
}

int FitPolynomial(const TVector& X, const TVector& Y, int N, int Deg, TVector& B, TMatrix& V) {
    return FitPoly(X, Y, nullptr, N, Deg, B, V);
}

int FitPolynomialWeighted(const TVector& X, const TVector& Y, const TVector& W, int N, int Deg,
                          TVector& B, TMatrix& V) {
    return FitPoly(X, Y, &W, N, Deg, B, V);
}

} // namespace tavelo
