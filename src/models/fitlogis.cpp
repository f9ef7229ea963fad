#include "models/fitlogis.h"

#include "models/batch.h"
#include "models/margins.h"
#include "models/startline.h"
#include "numeric/fmath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <utility>
#include <vector>

namespace tavelo {

namespace {

void Exchange(TVector& X, TVector& Y, std::vector<int>& from, int i, int k) {
    std::swap(X[i], X[k]);
    std::swap(Y[i], Y[k]);
    std::swap(from[static_cast<std::size_t>(i)], from[static_cast<std::size_t>(k)]);
}

// Orders X[1..N] ascending (Y and `from` move along) exactly as a selection sort
// with exchanges does: for i = 1..N-1 the first position k >= i holding the
// smallest X is exchanged with i. The exchanges do not keep equal X in input
// order, and the starting values (Y[1], Y[N]) and the fit that follows depend on
// that order, so it is reproduced, not replaced by a stable sort. An ordered set
// of the unplaced (X, position) pairs yields each step's k in O(log N): equal X
// are ordered by position, the first one found, as the scan finds it. A NaN has
// no order in the set; the plain scan then runs as written. So does a curve of a
// few dozen points, for which the scan is faster than building the set.
void SortAsSelection(TVector& X, TVector& Y, std::vector<int>& from, int N) {
    constexpr int PlainScanMaxN = 32;
    bool hasNaN = false;
    for (int i = 1; i <= N && !hasNaN; ++i)
        hasNaN = std::isnan(X[i]);
    if (hasNaN || N <= PlainScanMaxN) {
        for (int i = 1; i < N; ++i) {
            int k = i;
            for (int j = i + 1; j <= N; ++j)
                if (X[j] < X[k]) k = j;
            if (k != i) Exchange(X, Y, from, i, k);
        }
        return;
    }
    std::set<std::pair<double, int>> unplaced;
    for (int i = 1; i <= N; ++i)
        unplaced.emplace(X[i], i);
    for (int i = 1; i < N; ++i) {
        const auto smallest = unplaced.begin();
        const int k = smallest->second;
        unplaced.erase(smallest);
        if (k == i) continue;
        // The point at i moves to k, where it waits for a later step.
        unplaced.erase({X[i], i});
        unplaced.emplace(X[i], k);
        Exchange(X, Y, from, i, k);
    }
}

} // namespace

double LogisticFunc(const ModelSpec& M, const TVector& B, double X) {
    const double u = ExpChecked(-B[2] * X + B[3]);
    double den = 1.0 + u;
    if (M.General) den = PowerReal(1.0 + u, B[4]);
    if (M.ConstTerm) return B[0] + (B[1] - B[0]) / den;
    return B[1] / den;
}

void LogisticDeriv(const ModelSpec& M, const TVector& B, TVector& D, double X) {
    const double delta = B[0] - B[1];
    const double u = ExpChecked(-B[2] * X + B[3]);
    const double q = 1.0 / (1.0 + u);
    const double Q = M.General ? PowerReal(q, B[4]) : q;
    D[0] = 1.0 - Q;
    D[1] = Q;
    // When ExpChecked has answered a huge value (up to MaxNum), delta.u would overflow
    // although the derivative is small; u.q = u/(1 + u) lies in [0, 1), so forming it
    // first keeps the product finite. Elsewhere the plain left-to-right product is used.
    const bool plainIsFinite =
        std::islessequal(u, 1.0) || std::islessequal(std::fabs(delta), 0.5 * (MaxNum / u));
    D[3] = plainIsFinite ? delta * u * q * Q : delta * (u * q) * Q;
    if (M.General) D[3] *= B[4];
    D[2] = -X * D[3];
    if (M.General) D[4] = -LnChecked(q) * delta * Q;
}

int LogisticInitialEstimates(const ModelSpec& M, const StartMargins& Margins, int Mode, TVector& X,
                             TVector& Y, const TVector& W, int N, TVector& B) {
    StartLine line(N);

    // Sort by ascending X; the weights stay where they are, so the sort records
    // where each point came from and the weight of a point is read from there.
    std::vector<int> from(static_cast<std::size_t>(std::max(N, 0)) + 1);
    for (int i = 1; i <= N; ++i)
        from[static_cast<std::size_t>(i)] = i;
    SortAsSelection(X, Y, from, N);

    // Responses at the smallest and at the largest X (no points: no data to read,
    // and the line below then has no points either).
    const double yFirst = N >= 1 ? Y[1] : 0.0;
    const double yLast = N >= 1 ? Y[N] : 0.0;
    const double A = M.ConstTerm ? yFirst - (yLast - yFirst) * Margins.Lower : 0.0;
    const double Bup = yLast + (yLast - yFirst) * Margins.Upper;
    const double R = Bup - A;
    B[0] = A;
    B[1] = Bup;

    int m = 0;
    for (int j = 1; j <= N; ++j) {
        if (!(X[1] < X[j] && X[j] < X[N])) continue;
        ++m;
        line.X[m] = X[j];
        const double h = R / (Y[j] - A);
        const double arg = M.General ? h * h - 1.0 : h - 1.0;
        const double s = (Y[j] - A) * (Y[j] - Bup) / R;
        if (arg > 0.0) {
            line.Y[m] = LnChecked(arg);
            line.W[m] = s * s;
            if (Mode == 1) line.W[m] *= W[from[static_cast<std::size_t>(j)]];
        } else {
            // A response outside (A, B) has no transform; LnChecked's bounded error
            // value (-MaxNum) would swamp or overflow the line, so the point gets
            // weight 0 and drops out of it.
            line.Y[m] = 0.0;
            line.W[m] = 0.0;
        }
    }

    double intercept = 0.0, slope = 0.0;
    const int code = line.Fit(m, intercept, slope);
    if (code == 0) {
        B[2] = -slope;
        B[3] = intercept;
    }
    if (M.General) B[4] = 0.5;
    return code;
}

namespace {

double WindowValue(const ModelSpec& M, const TVector& P, double x) {
    double t = std::exp(-P[2] * x + P[3]) + 1.0;
    if (M.General) t = std::exp(P[4] * std::log(t));
    if (M.ConstTerm) return P[0] + (P[1] - P[0]) / t;
    return P[1] / t;
}

// r = (P1 - P0)/(y - P0) with the lower asymptote, else P1/y; r^(1/P4) with the
// exponent; x = (P3 - ln(r - 1))/P2. r <= 1 (y at or beyond an asymptote)
// raises a fault through the logarithm.
bool WindowInverse(const ModelSpec& M, const TVector& P, double y, InverseRoots& roots) {
    double r = M.ConstTerm ? (P[1] - P[0]) / (y - P[0]) : P[1] / y;
    if (M.General) r = std::exp(std::log(r) / P[4]);
    const double lnr1 = std::log(r - 1.0);
    roots.X1 = (P[3] - lnr1) / P[2];
    return true;
}

bool Curve(const ModelSpec& M, const TVector& B, double x, double& y, double& slope,
           TVector& grad) {
    const double A = M.ConstTerm ? B[0] : 0.0;
    const double n = M.General ? B[4] : 1.0;
    const double u = std::exp(-B[2] * x + B[3]);
    const double base = 1.0 + u;
    const double Q = std::pow(base, -n);
    const double d = B[1] - A;
    y = A + d * Q;
    slope = d * n * B[2] * u * Q / base;
    grad[0] = 1.0 - Q;
    grad[1] = Q;
    grad[3] = -d * n * u * Q / base;
    grad[2] = -x * grad[3];
    if (M.General) grad[4] = -d * std::log(base) * Q;
    return true;
}

// With a > 0 the curve runs from A at the low end of x to B at the high end.
bool Shape(const ModelSpec& M, const TVector& B, SigmoidShape& s) {
    const double n = M.General ? B[4] : 1.0;
    if (!(M.ConstTerm && B[2] != 0.0 && n > 0.0)) return false;
    const bool lowIsA = B[2] > 0.0;
    s.Left = lowIsA ? B[0] : B[1];
    s.Right = lowIsA ? B[1] : B[0];
    s.K = std::fabs(B[2]);
    s.N = n;
    s.Mid = (B[3] - SigmoidMidOffset(n)) / B[2];
    return std::isfinite(s.Mid);
}

void FromShape(const ModelSpec& M, const SigmoidShape& s, bool Flip, TVector& B) {
    const double n = M.General ? s.N : 1.0;
    B[0] = M.ConstTerm ? (Flip ? s.Right : s.Left) : 0.0;
    B[1] = Flip ? s.Left : s.Right;
    B[2] = Flip ? -s.K : s.K;
    B[3] = B[2] * s.Mid + SigmoidMidOffset(n);
    if (M.General) B[4] = n;
}

} // namespace

const ModelFamily LogisticFamily = {
    .Code = ModelLogistic,
    .FirstParam = LogisticFirstParam,
    .LastParam = LogisticLastParam,
    .Value = LogisticFunc,
    .Deriv = [](const ModelSpec& M, const TVector& B, TVector& D, double X,
                double) { LogisticDeriv(M, B, D, X); },
    .Start = [](const ModelSpec& M, const StartMargins& Margins, int Mode, TVector& X, TVector& Y,
                const TVector& W, int N, TVector& B,
                TMatrix&) { return LogisticInitialEstimates(M, Margins, Mode, X, Y, W, N, B); },
    .Batch = LogisticBatch,
    .MirrorApplies = [](const ModelSpec& M) { return M.ConstTerm && M.General; },
    .Mirror =
        [](TVector& B) {
            std::swap(B[0], B[1]);
            B[2] = -B[2];
            B[3] = -B[3];
        },
    .WindowValue = WindowValue,
    .WindowInverse = WindowInverse,
    .MeaningfulRoots = [](const ModelSpec&, const InverseRoots&) { return 1; },
    .Curve = Curve,
    .LogAbscissa = false,
    .Shape = Shape,
    .FromShape = FromShape,
    .Reduced =
        [](const ModelSpec& M, ModelSpec& reduced) {
            reduced = M;
            reduced.General = false;
            return M.General && M.ConstTerm;
        },
    .ExponentParam = 4,
    .SlopeParam = 2,
    .MidParam = 3,
    .FamilyBox =
        [](const ModelSpec& M, TVector& B_min, TVector&) {
            if (M.General) B_min[4] = std::fmax(B_min[4], 1e-12);
        },
};

} // namespace tavelo
