#include "models/logis2.h"

#include "models/batch.h"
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

int LogisInitialEstimates(const StartMargins& Margins, const TVector& X, const TVector& Y, int N,
                          TVector& B, bool Five) {
    const double ymin = N >= 1 ? MinOfVector(Y, 1, N) : 0.0;
    const double ymax = N >= 1 ? MaxOfVector(Y, 1, N) : 0.0;
    const double A = ymax + (ymax - ymin) * Margins.Upper;
    const double Dlow = ymin - (ymax - ymin) * Margins.Lower;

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

int Logis4InitialEstimates(const StartMargins& Margins, const TVector& X, const TVector& Y, int N,
                           TVector& B) {
    return LogisInitialEstimates(Margins, X, Y, N, B, false);
}

bool LogisCurve(bool Five, const TVector& B, double x, double& y, double& slope, TVector& grad) {
    const double n = Five ? B[4] : 1.0;
    const int last = Five ? Logis4LastParam + 1 : Logis4LastParam;
    if (x < ZeroDoseLimit) {
        const bool rising = B[1] > 0.0;
        y = rising ? B[0] : B[3];
        slope = 0.0;
        for (int j = 0; j <= last; ++j)
            grad[j] = 0.0;
        grad[rising ? 0 : 3] = 1.0;
        return true;
    }
    const double P = std::pow(x / B[2], B[1]);
    const double base = 1.0 + P;
    const double Q = std::pow(base, -n);
    const double d = B[0] - B[3];
    y = B[3] + d * Q;
    const double dQdP = -n * Q / base; // dQ/dP
    slope = d * dQdP * B[1] * P / x;
    grad[0] = Q;
    grad[1] = d * dQdP * P * std::log(x / B[2]);
    grad[2] = -d * dQdP * P * B[1] / B[2];
    grad[3] = 1.0 - Q;
    if (Five) grad[4] = -d * std::log(base) * Q;
    return true;
}

bool LogisShape(bool Five, const TVector& B, SigmoidShape& s) {
    const double n = Five ? B[4] : 1.0;
    if (!(B[1] != 0.0 && B[2] > 0.0 && n > 0.0)) return false;
    const bool rising = B[1] > 0.0; // A is the response at the low end of ln x
    s.Left = rising ? B[0] : B[3];
    s.Right = rising ? B[3] : B[0];
    s.K = std::fabs(B[1]);
    s.N = n;
    s.Mid = std::log(B[2]) + SigmoidMidOffset(n) / B[1];
    return std::isfinite(s.Mid);
}

void LogisFromShape(bool Five, const SigmoidShape& s, bool Flip, TVector& B) {
    const double n = Five ? s.N : 1.0;
    B[0] = Flip ? s.Right : s.Left;
    B[1] = Flip ? -s.K : s.K;
    B[2] = std::exp(s.Mid - SigmoidMidOffset(n) / B[1]);
    B[3] = Flip ? s.Left : s.Right;
    if (Five) B[4] = n;
}

void LogisFamilyBox(bool Five, TVector& B_min, TVector& B_max) {
    constexpr double Tiny = 1e-12;
    B_min[2] = std::fmax(B_min[2], Tiny);
    if (Five) B_min[4] = std::fmax(B_min[4], Tiny);
    (void)B_max;
}

namespace {

bool WindowInverse(const ModelSpec&, const TVector& P, double y, InverseRoots& roots) {
    const double v = std::log((P[0] - P[3]) / (y - P[3]) - 1.0);
    roots.X1 = P[2] * std::exp(v / P[1]);
    return true;
}

} // namespace

const ModelFamily Logistic4Family = {
    .Code = ModelLogistic4,
    .FirstParam = [](const ModelSpec&) { return Logis4FirstParam; },
    .LastParam = [](const ModelSpec&) { return Logis4LastParam; },
    .Value = [](const ModelSpec&, const TVector& B, double X) { return Logis4Func(B, X); },
    .Deriv = [](const ModelSpec&, const TVector& B, TVector& D, double X,
                double) { Logis4Deriv(B, D, X); },
    .Start = [](const ModelSpec&, const StartMargins& Margins, int, TVector& X, TVector& Y,
                const TVector&, int N, TVector& B,
                TMatrix&) { return Logis4InitialEstimates(Margins, X, Y, N, B); },
    .Batch = Logistic4Batch,
    .MirrorApplies = nullptr,
    .Mirror = nullptr,
    .WindowValue = [](const ModelSpec&, const TVector& P, double x) { return Logis4Func(P, x); },
    .WindowInverse = WindowInverse,
    .MeaningfulRoots = [](const ModelSpec&, const InverseRoots&) { return 1; },
    .Curve = [](const ModelSpec&, const TVector& B, double x, double& y, double& slope,
                TVector& grad) { return LogisCurve(false, B, x, y, slope, grad); },
    .LogAbscissa = true,
    .Shape = [](const ModelSpec&, const TVector& B,
                SigmoidShape& s) { return LogisShape(false, B, s); },
    .FromShape = [](const ModelSpec&, const SigmoidShape& s, bool Flip,
                    TVector& B) { LogisFromShape(false, s, Flip, B); },
    .Reduced = nullptr,
    .SlopeParam = 1,
    .MidParam = 2,
    .FamilyBox = [](const ModelSpec&, TVector& B_min,
                    TVector& B_max) { LogisFamilyBox(false, B_min, B_max); },
};

} // namespace tavelo
