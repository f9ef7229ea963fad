#include "models/fitpoly.h"

#include "models/polynom.h"

namespace tavelo {

double PolyFunc(const ModelSpec& M, const TVector& B, double X) {
    return Poly(X, B, M.PolyDegree);
}

namespace {

int Start(const ModelSpec& M, const StartMargins&, int Mode, TVector& X, TVector& Y,
          const TVector& W, int N, TVector& B, TMatrix& V) {
    return Mode == 1 ? FitPolynomialWeighted(X, Y, W, N, M.PolyDegree, B, V)
                     : FitPolynomial(X, Y, N, M.PolyDegree, B, V);
}

bool IsQuadratic(const ModelSpec& M) {
    return M.PolyDegree == 2;
}

double WindowValue(const ModelSpec& M, const TVector& P, double x) {
    if (IsQuadratic(M)) return P[0] + x * (P[1] + x * P[2]);
    return P[0] + x * (P[1] + x * (P[2] + x * P[3]));
}

bool WindowInverse(const ModelSpec& M, const TVector& P, double y, InverseRoots& roots) {
    if (IsQuadratic(M))
        return SolveQuadratic(P[0] - y, P[1], P[2], roots.X1, roots.X2, roots.Count);
    roots.Count = SolveCubic(P[0] - y, P[1], P[2], P[3], roots.X1, roots.X2, roots.X3);
    return roots.Count > 0;
}

int MeaningfulRoots(const ModelSpec& M, const InverseRoots& roots) {
    return IsQuadratic(M) ? 2 : roots.Count;
}

bool Curve(const ModelSpec& M, const TVector& B, double x, double& y, double& slope,
           TVector& grad) {
    const int last = M.PolyDegree;
    y = 0.0;
    slope = 0.0;
    for (int i = last; i >= 0; --i) {
        slope = slope * x + y;
        y = y * x + B[i];
    }
    double p = 1.0;
    for (int i = 0; i <= last; ++i, p *= x)
        grad[i] = p;
    return true;
}

} // namespace

const ModelFamily PolynomialFamily = {
    .Code = ModelPolynomial,
    .FirstParam = [](const ModelSpec&) { return 0; },
    .LastParam = [](const ModelSpec& M) { return M.PolyDegree; },
    .Value = PolyFunc,
    .Deriv = nullptr,
    .Start = Start,
    .Batch = nullptr,
    .MirrorApplies = nullptr,
    .Mirror = nullptr,
    .WindowValue = WindowValue,
    .WindowInverse = WindowInverse,
    .MeaningfulRoots = MeaningfulRoots,
    .Curve = Curve,
};

} // namespace tavelo
