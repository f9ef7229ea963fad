/*
 * Evaluates the Hill curve ymax/(1 + (k/x)^n) in several forms and gathers them into the family's
 * row. HillFunc and HillDeriv are what a fit minimises, and the batch path falls back to them
 * point by point for non-positive doses. The window's evaluation and inverse serve drawing and
 * conversions. Curve gives the precision model the value, slope and gradient using std::pow.
 * Starting values come from a weighted straight line through the linearised points.
 */
#include "models/fithill.h"

#include "models/batch.h"
#include "models/startline.h"
#include "numeric/fmath.h"

#include <cmath>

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
    // With t = -ymax.q^2.P, dy/dk = t.n/k and dy/dn = t.ln(k/x), since dP/dk = n.P/k and dP/dn =
    // P.ln(k/x).
    const double P = PowerReal(B[1] / X, B[2]);
    const double q = 1.0 / (1.0 + P);
    const double t = P * (-Y * q);
    D[0] = q;
    D[1] = t * B[2] / B[1];
    D[2] = LnChecked(B[1] / X) * t;
}

int HillInitialEstimates(const StartMargins& Margins, int Mode, const TVector& X, const TVector& Y,
                         const TVector& W, int N, TVector& B) {
    StartLine line(N);

    double ymax = N >= 1 ? MaxOfVector(Y, 1, N) : 0.0;
    // Raising the maximum by a positive margin keeps ymax/Y - 1 above 0 for the highest point;
    // with a zero margin that point fails the test below and is left out of the line.
    ymax = ymax + ymax * Margins.Upper;

    int m = 0;
    for (int j = 1; j <= N; ++j) {
        if (!(X[j] > 0.0 && Y[j] > 0.0 && Y[j] < ymax)) continue;
        ++m;
        line.X[m] = LnChecked(X[j]);
        line.Y[m] = LnChecked(ymax / Y[j] - 1.0);
        const double s = Y[j] * (1.0 - Y[j] / ymax);
        // The weight is the reciprocal square of the transform's derivative, |d ln(ymax/y - 1)/dy|
        // = 1/(y(1 - y/ymax)), so the line's residuals count roughly as residuals in y.
        line.W[m] = s * s;
        if (Mode == 1) line.W[m] *= W[j];
    }

    double intercept = 0.0, slope = 0.0;
    const int code = line.Fit(m, intercept, slope);
    if (code == 0) {
        B[0] = ymax;
        // The line is ln(ymax/y - 1) = n.ln k - n.ln x, so slope = -n and intercept = n.ln k; for
        // example, intercept 2 and slope -1 give k = e^2 and n = 1.
        B[1] = ExpChecked(-intercept / slope);
        B[2] = -slope;
    }
    return code;
}

namespace {

constexpr double WindowZeroDose = 1e-8;

double WindowValue(const ModelSpec&, const TVector& P, double x) {
    if (std::fabs(x) < WindowZeroDose) return P[2] <= WindowZeroDose ? P[0] : 0.0;
    return P[0] / (PowerReal(P[1] / x, P[2]) + 1.0);
}

bool WindowInverse(const ModelSpec&, const TVector& P, double y, InverseRoots& roots) {
    // A response outside the curve's range (above the plateau P0, or of the
    // other sign) makes the base negative; PowerReal would substitute 0 for its
    // power and report a concentration of 0.
    const double base = y / (P[0] - y);
    if (base < 0.0) return false;
    roots.X1 = P[1] * PowerReal(base, 1.0 / P[2]);
    return true;
}

bool Curve(const ModelSpec&, const TVector& B, double x, double& y, double& slope, TVector& grad) {
    if (x == 0.0) {
        y = B[2] > 0.0 ? 0.0 : B[0];
        slope = 0.0;
        grad[0] = B[2] > 0.0 ? 0.0 : 1.0;
        grad[1] = grad[2] = 0.0;
        return true;
    }
    if (x < 0.0) return false;
    const double P = std::pow(B[1] / x, B[2]);
    const double q = 1.0 / (1.0 + P);
    y = B[0] * q;
    slope = B[0] * B[2] * P * q * q / x;
    grad[0] = q;
    grad[1] = -y * q * P * B[2] / B[1];
    grad[2] = -y * q * P * std::log(B[1] / x);
    return true;
}

} // namespace

const ModelFamily HillFamily = {
    .Code = ModelHill,
    .FirstParam = [](const ModelSpec&) { return HillFirstParam; },
    .LastParam = [](const ModelSpec&) { return HillLastParam; },
    .Value = [](const ModelSpec&, const TVector& B, double X) { return HillFunc(B, X); },
    .Deriv = [](const ModelSpec&, const TVector& B, TVector& D, double X,
                double Y) { HillDeriv(B, D, X, Y); },
    .Start = [](const ModelSpec&, const StartMargins& Margins, int Mode, TVector& X, TVector& Y,
                const TVector& W, int N, TVector& B,
                TMatrix&) { return HillInitialEstimates(Margins, Mode, X, Y, W, N, B); },
    .Batch = HillBatch,
    .MirrorApplies = nullptr,
    .Mirror = nullptr,
    .WindowValue = WindowValue,
    .WindowInverse = WindowInverse,
    .MeaningfulRoots = [](const ModelSpec&, const InverseRoots&) { return 1; },
    .Curve = Curve,
};

} // namespace tavelo
