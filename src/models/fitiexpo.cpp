#include "models/fitiexpo.h"

#include "models/batch.h"
#include "numeric/fmath.h"

#include "regress/regress.h"
#include <cmath>

namespace tavelo {

double IExpoFunc(const ModelSpec& M, const TVector& B, double X) {
    const double u = ExpChecked(-X * B[2]);
    if (M.ConstTerm) return (1.0 - u) * B[1] + B[0];
    return (1.0 - u) * B[1];
}

void IExpoDeriv(const TVector& B, TVector& D, double X) {
    const double u = ExpChecked(-B[2] * X);
    D[0] = 1.0;
    D[1] = 1.0 - u;
    D[2] = X * B[1] * u;
}

int IExpoInitialEstimates(const ModelSpec& M, int Mode, const TVector& X, const TVector& Y,
                          const TVector& W, int N, TVector& B) {
    TVector yt, wt, coef;
    TMatrix v;
    AllocVector(yt, N);
    AllocVector(wt, N);
    AllocVector(coef, 1);
    AllocMatrix(v, 1, 1);

    double ymin = 0.0;
    if (M.ConstTerm) {
        ymin = N >= 1 ? 0.9 * MinOfVector(Y, 1, N) : 0.0;
        B[0] = ymin;
    }
    const double A = N >= 1 ? 1.1 * MaxOfVector(Y, 1, N) : 0.0;
    B[1] = A;

    for (int i = 1; i <= N; ++i) {
        const double y = M.ConstTerm ? Y[i] - ymin : Y[i];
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

namespace {

double WindowValue(const ModelSpec& M, const TVector& P, double x) {
    double y = P[1] * (1.0 - std::exp(-P[2] * x));
    if (M.ConstTerm) y += P[0];
    return y;
}

bool WindowInverse(const ModelSpec& M, const TVector& P, double y, InverseRoots& roots) {
    const double u = M.ConstTerm ? y - P[0] : y;
    roots.X1 = -std::log(1.0 - u / P[1]) / P[2];
    return true;
}

bool Curve(const ModelSpec& M, const TVector& B, double x, double& y, double& slope,
           TVector& grad) {
    const double u = std::exp(-B[2] * x);
    y = (M.ConstTerm ? B[0] : 0.0) + B[1] * (1.0 - u);
    slope = B[1] * B[2] * u;
    grad[0] = 1.0;
    grad[1] = 1.0 - u;
    grad[2] = x * B[1] * u;
    return true;
}

} // namespace

const ModelFamily IncreasingExponentialFamily = {
    .Code = ModelIncreasingExponential,
    .FirstParam = IExpoFirstParam,
    .LastParam = IExpoLastParam,
    .Value = IExpoFunc,
    .Deriv = [](const ModelSpec&, const TVector& B, TVector& D, double X,
                double) { IExpoDeriv(B, D, X); },
    .Start = [](const ModelSpec& M, const StartMargins&, int Mode, TVector& X, TVector& Y,
                const TVector& W, int N, TVector& B,
                TMatrix&) { return IExpoInitialEstimates(M, Mode, X, Y, W, N, B); },
    .Batch = IncreasingExponentialBatch,
    .MirrorApplies = nullptr,
    .Mirror = nullptr,
    .WindowValue = WindowValue,
    .WindowInverse = WindowInverse,
    .MeaningfulRoots = [](const ModelSpec&, const InverseRoots&) { return 1; },
    .Curve = Curve,
};

} // namespace tavelo
