#include "models/fitiexpo.h"

#include "models/options.h"
#include "numeric/fmath.h"
#include "regress/regress.h"

namespace tavelo {

constinit thread_local bool IExpoConstTerm = false;

void SetIExpoOptions(const TVector& Options) {
    IExpoConstTerm = OptionFlag(Options, 0);
}

double IExpoFunc(const TVector& B, double X) {
    const double u = ExpChecked(-X * B[2]);
    if (IExpoConstTerm) return (1.0 - u) * B[1] + B[0];
    return (1.0 - u) * B[1];
}

void IExpoDeriv(const TVector& B, TVector& D, double X) {
    const double u = ExpChecked(-B[2] * X);
    D[0] = 1.0;
    D[1] = 1.0 - u;
    D[2] = X * B[1] * u;
}

int IExpoInitialEstimates(int Mode, const TVector& X, const TVector& Y, const TVector& W, int N,
                          TVector& B) {
    TVector yt, wt, coef;
    TMatrix v;
    AllocVector(yt, N);
    AllocVector(wt, N);
    AllocVector(coef, 1);
    AllocMatrix(v, 1, 1);

    double ymin = 0.0;
    if (IExpoConstTerm) {
        ymin = N >= 1 ? 0.9 * MinOfVector(Y, 1, N) : 0.0;
        B[0] = ymin;
    }
    const double A = N >= 1 ? 1.1 * MaxOfVector(Y, 1, N) : 0.0;
    B[1] = A;

    for (int i = 1; i <= N; ++i) {
        const double y = IExpoConstTerm ? Y[i] - ymin : Y[i];
        const double arg = 1.0 - y / A;
        const double s = y - A;
        if (arg > 0.0) {
            yt[i] = LnChecked(arg);
            wt[i] = s * s;
            if (Mode == 1) wt[i] *= W[i];
        } else {
            // A response at or beyond A has no transform: weight 0 instead of
            // LnChecked's -MaxNum, which would swamp or overflow the line.
            yt[i] = 0.0;
            wt[i] = 0.0;
        }
    }

    const int code = FitStraightLineWeighted(X, yt, wt, N, coef, v);
    if (code == 0) B[2] = -coef[1];
    return code;
}

} // namespace tavelo
