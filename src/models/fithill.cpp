#include "models/fithill.h"

#include "models/margins.h"
#include "numeric/fmath.h"
#include "regress/regress.h"

namespace tavelo {

double HillFunc(const TVector& B, double X) {
    if (X != 0.0) return B[0] / (1.0 + PowerReal(B[1] / X, B[2]));
    return B[2] > 0.0 ? 0.0 : B[0];
}

void HillDeriv(const TVector& B, TVector& D, double X, double Y) {
    if (X == 0.0) {
        D[0] = B[2] > 0.0 ? 0.0 : 1.0;
        D[1] = 0.0;
        D[2] = 0.0;
        return;
    }
    const double P = PowerReal(B[1] / X, B[2]);
    const double q = 1.0 / (1.0 + P);
    const double t = P * (-Y * q);
    D[0] = q;
    D[1] = t * B[2] / B[1];
    D[2] = LnChecked(B[1] / X) * t;
}

int HillInitialEstimates(int Mode, const TVector& X, const TVector& Y, const TVector& W, int N,
                         TVector& B) {
    TVector xt, yt, wt, coef;
    TMatrix v;
    AllocVector(xt, N);
    AllocVector(yt, N);
    AllocVector(wt, N);
    AllocVector(coef, 1);
    AllocMatrix(v, 1, 1);

    double ymax = N >= 1 ? MaxOfVector(Y, 1, N) : 0.0;
    ymax = ymax + ymax * UpperMarginFactor;

    int m = 0;
    for (int j = 1; j <= N; ++j) {
        if (!(X[j] > 0.0 && Y[j] > 0.0 && Y[j] < ymax)) continue;
        ++m;
        xt[m] = LnChecked(X[j]);
        yt[m] = LnChecked(ymax / Y[j] - 1.0);
        const double s = Y[j] * (1.0 - Y[j] / ymax);
        wt[m] = s * s;
        if (Mode == 1) wt[m] *= W[j];
    }

    const int code = FitStraightLineWeighted(xt, yt, wt, m, coef, v);
    if (code == 0) {
        B[0] = ymax;
        B[1] = ExpChecked(-coef[0] / coef[1]);
        B[2] = -coef[1];
    }
    return code;
}

} // namespace tavelo
