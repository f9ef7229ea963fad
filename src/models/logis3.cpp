#include "models/logis3.h"

#include "models/batch.h"
#include "models/logis2.h"
#include "numeric/fmath.h"

#include <cmath>
#include <utility>

namespace tavelo {

double Logis5Func(const TVector& B, double X) {
    if (std::fabs(X) < ZeroDoseLimit) return B[1] > 0.0 ? B[0] : B[3];
    const double P = PowerReal(X / B[2], B[1]);
    return B[3] + (B[0] - B[3]) / PowerReal(1.0 + P, B[4]);
}

void Logis5Deriv(const TVector& B, TVector& D, double X) {
    if (X < ZeroDoseLimit) {
        const bool rising = B[1] > 0.0;
        D[0] = rising ? 1.0 : 0.0;
        D[1] = 0.0;
        D[2] = 0.0;
        D[3] = rising ? 0.0 : 1.0;
        D[4] = 0.0;
        return;
    }
    const double n = B[4];
    const double u = X / B[2];
    const double P = PowerReal(u, B[1]);
    const double q = 1.0 / (1.0 + P);
    const double Q = PowerReal(q, n);
    const double t = PowerReal(q, n + 1.0) * ((B[0] - B[3]) * n) * P;
    D[0] = Q;
    D[1] = -std::log(u) * t;
    D[2] = t * B[1] / B[2];
    D[3] = 1.0 - Q;
    D[4] = std::log(q) * Q * (B[0] - B[3]);
}

int Logis5InitialEstimates(const StartMargins& Margins, const TVector& X, const TVector& Y, int N,
                           TVector& B) {
    return LogisInitialEstimates(Margins, X, Y, N, B, true);
}

namespace {

bool WindowInverse(const ModelSpec&, const TVector& P, double y, InverseRoots& roots) {
    const double h = std::exp(std::log((P[0] - P[3]) / (y - P[3])) / P[4]);
    roots.X1 = P[2] * std::exp(std::log(h - 1.0) / P[1]);
    return true;
}

} // namespace

const ModelFamily Logistic5Family = {
    .Code = ModelLogistic5,
    .FirstParam = [](const ModelSpec&) { return Logis5FirstParam; },
    .LastParam = [](const ModelSpec&) { return Logis5LastParam; },
    .Value = [](const ModelSpec&, const TVector& B, double X) { return Logis5Func(B, X); },
    .Deriv = [](const ModelSpec&, const TVector& B, TVector& D, double X,
                double) { Logis5Deriv(B, D, X); },
    .Start = [](const ModelSpec&, const StartMargins& Margins, int, TVector& X, TVector& Y,
                const TVector&, int N, TVector& B,
                TMatrix&) { return Logis5InitialEstimates(Margins, X, Y, N, B); },
    .Batch = Logistic5Batch,
    .MirrorApplies = [](const ModelSpec&) { return true; },
    .Mirror =
        [](TVector& B) {
            std::swap(B[0], B[3]);
            B[1] = -B[1];
        },
    .WindowValue = [](const ModelSpec&, const TVector& P, double x) { return Logis5Func(P, x); },
    .WindowInverse = WindowInverse,
    .MeaningfulRoots = [](const ModelSpec&, const InverseRoots&) { return 1; },
    .Curve = [](const ModelSpec&, const TVector& B, double x, double& y, double& slope,
                TVector& grad) { return LogisCurve(true, B, x, y, slope, grad); },
    .LogAbscissa = true,
    .Shape = [](const ModelSpec&, const TVector& B,
                SigmoidShape& s) { return LogisShape(true, B, s); },
    .FromShape = [](const ModelSpec&, const SigmoidShape& s, bool Flip,
                    TVector& B) { LogisFromShape(true, s, Flip, B); },
    .Reduced =
        [](const ModelSpec& M, ModelSpec& reduced) {
            reduced = M;
            reduced.Code = ModelLogistic4;
            return true;
        },
    .ExponentParam = 4,
    .SlopeParam = 1,
    .MidParam = 2,
    .ShapeTwin =
        [](const ModelSpec& M, ModelSpec& twin) {
            twin = M;
            twin.Code = ModelLogistic;
            twin.General = true;
            twin.ConstTerm = true;
            return true;
        },
    .FamilyBox = [](const ModelSpec&, TVector& B_min,
                    TVector& B_max) { LogisFamilyBox(true, B_min, B_max); },
};

} // namespace tavelo
