// Linear least squares: the closed-form straight line and the general linear fit by
// singular value decomposition, with the polynomial fit built on the latter.
#include <algorithm>
#include <cmath>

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

    const int Code = DecomposeSvd(A, Lb, M, Nvar, S, Vs);
    if (Code != 0) return Code;

    ZeroSmallSingularValues(S, Lb, Nvar, static_cast<double>(n) * MachineEpsilon);
    SolveSvd(A, S, Vs, b, Lb, M, Nvar, Coef);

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
