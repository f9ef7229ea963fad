#include "models/logis2.h"

#include "models/margins.h"
#include "numeric/fmath.h"

#include <cmath>

namespace tavelo {

double Logis4Func(const TVector& B, double X) {
    if (std::fabs(X) < ZeroDoseLimit) return B[1] > 0.0 ? B[0] : B[3];
    const double P = PowerReal(X / B[2], B[1]);
    return B[3] + (B[0] - B[3]) / (1.0 + P);
}

void Logis4Deriv(const TVector& B, TVector& D, double X) {
    if (X < ZeroDoseLimit) {
        const bool rising = B[1] > 0.0;
        D[0] = rising ? 1.0 : 0.0;
        D[1] = 0.0;
        D[2] = 0.0;
        D[3] = rising ? 0.0 : 1.0;
        return;
    }
    const double u = X / B[2];
    const double P = PowerReal(u, B[1]);
    const double q = 1.0 / (1.0 + P);
    const double t = q * (B[0] - B[3]) * q;
    D[0] = q;
    D[1] = std::log(u) * (-t * P);
    D[2] = t * B[1] * P / B[2];
    D[3] = 1.0 - q;
}

int LogisInitialEstimates(const TVector& X, const TVector& Y, int N, TVector& B, bool Five) {
    const double ymin = N >= 1 ? MinOfVector(Y, 1, N) : 0.0;
    const double ymax = N >= 1 ? MaxOfVector(Y, 1, N) : 0.0;
    const double A = ymax + (ymax - ymin) * UpperMarginFactor;
    const double Dlow = ymin - (ymax - ymin) * LowerMarginFactor;

    double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;
    int m = 0;
    for (int i = 1; i <= N; ++i) {
        if (!(X[i] > 0.0)) continue;
        const double lx = std::log(X[i]);
        const double h = (A - Dlow) / (Y[i] - Dlow);
        const double ly = Five ? std::log(h * h - 1.0) : std::log(h - 1.0);
        sx += lx;
        sy += ly;
        sxy += lx * ly;
        sxx += lx * lx;
        ++m;
    }
    // With m = 0 both quotients are 0/0, an arithmetic fault like flat data.
    const double dm = static_cast<double>(m);
    const double slope = (sx * sy / dm - sxy) / (sx * sx / dm - sxx);
    const double a = (sy - slope * sx) / dm;
    B[0] = A;
    B[1] = slope;
    B[2] = std::exp(-a / slope);
    B[3] = Dlow;
    if (Five) B[4] = 0.5;
    return 0;
}

int Logis4InitialEstimates(const TVector& X, const TVector& Y, int N, TVector& B) {
    return LogisInitialEstimates(X, Y, N, B, false);
}

} // namespace tavelo
