#include "models/fitlin.h"

namespace tavelo {

double LinFunc(const TVector& B, double X) {
    return B[0] + B[1] * X;
}

namespace {

int Start(const ModelSpec& M, const StartMargins&, int Mode, TVector& X, TVector& Y,
          const TVector& W, int N, TVector& B, TMatrix& V) {
    (void)M;
    return Mode == 1 ? FitStraightLineWeighted(X, Y, W, N, B, V) : FitStraightLine(X, Y, N, B, V);
}

bool Inverse(const ModelSpec&, const TVector& P, double y, InverseRoots& roots) {
    roots.X1 = (y - P[0]) / P[1];
    return true;
}

bool Curve(const ModelSpec&, const TVector& B, double x, double& y, double& slope, TVector& grad) {
    y = B[0] + B[1] * x;
    slope = B[1];
    grad[0] = 1.0;
    grad[1] = x;
    return true;
}

} // namespace

const ModelFamily LinearFamily = {
    .Code = ModelLinear,
    .FirstParam = [](const ModelSpec&) { return LinFirstParam; },
    .LastParam = [](const ModelSpec&) { return LinLastParam; },
    .Value = [](const ModelSpec&, const TVector& B, double X) { return LinFunc(B, X); },
    .Deriv = nullptr,
    .Start = Start,
    .Batch = nullptr,
    .MirrorApplies = nullptr,
    .Mirror = nullptr,
    .WindowValue = [](const ModelSpec&, const TVector& P, double x) { return P[0] + P[1] * x; },
    .WindowInverse = Inverse,
    .MeaningfulRoots = [](const ModelSpec&, const InverseRoots&) { return 1; },
    .Curve = Curve,
};

} // namespace tavelo
