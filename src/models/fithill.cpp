#include "models/fithill.h"

#include "models/margins.h"
#include "models/startline.h"
#include "numeric/fmath.h"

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
    StartLine line(N);

    double ymax = N >= 1 ? MaxOfVector(Y, 1, N) : 0.0;
    ymax = ymax + ymax * UpperMarginFactor;

    int m = 0;
    for (int j = 1; j <= N; ++j) {
        if (!(X[j] > 0.0 && Y[j] > 0.0 && Y[j] < ymax)) continue;
        ++m;
        line.X[m] = LnChecked(X[j]);
        line.Y[m] = LnChecked(ymax / Y[j] - 1.0);
        const double s = Y[j] * (1.0 - Y[j] / ymax);
        line.W[m] = s * s;
        if (Mode == 1) line.W[m] *= W[j];
    }

    double intercept = 0.0, slope = 0.0;
    const int code = line.Fit(m, intercept, slope);
    if (code == 0) {
        B[0] = ymax;
        B[1] = ExpChecked(-intercept / slope);
        B[2] = -slope;
    }
    return code;
}

} // namespace tavelo
