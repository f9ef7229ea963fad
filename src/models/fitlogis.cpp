#include "models/fitlogis.h"

#include "models/margins.h"
#include "models/options.h"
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

constinit thread_local bool LogisticConstTerm = false;
constinit thread_local bool LogisticGeneral = false;

void SetLogisticOptions(const TVector& Options) {
    LogisticConstTerm = OptionFlag(Options, 0);
    LogisticGeneral = OptionFlag(Options, 1);
}

double LogisticFunc(const TVector& B, double X) {
    const double u = ExpChecked(-B[2] * X + B[3]);
    double den = 1.0 + u;
    if (LogisticGeneral) den = PowerReal(1.0 + u, B[4]);
    if (LogisticConstTerm) return B[0] + (B[1] - B[0]) / den;
    return B[1] / den;
}

void LogisticDeriv(const TVector& B, TVector& D, double X) {
    const double delta = B[0] - B[1];
    const double u = ExpChecked(-B[2] * X + B[3]);
    const double q = 1.0 / (1.0 + u);
    const double Q = LogisticGeneral ? PowerReal(q, B[4]) : q;
    D[0] = 1.0 - Q;
    D[1] = Q;
    // When ExpChecked has answered a huge value (up to MaxNum), delta.u would overflow
    // although the derivative is small; u.q = u/(1 + u) lies in [0, 1), so forming it
    // first keeps the product finite. Elsewhere the plain left-to-right product is used.
    const bool plainIsFinite =
        std::islessequal(u, 1.0) || std::islessequal(std::fabs(delta), 0.5 * (MaxNum / u));
    D[3] = plainIsFinite ? delta * u * q * Q : delta * (u * q) * Q;
    if (LogisticGeneral) D[3] *= B[4];
    D[2] = -X * D[3];
    if (LogisticGeneral) D[4] = -LnChecked(q) * delta * Q;
}

int LogisticInitialEstimates(int Mode, TVector& X, TVector& Y, const TVector& W, int N,
                             TVector& B) {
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
    const double A = LogisticConstTerm ? yFirst - (yLast - yFirst) * LowerMarginFactor : 0.0;
    const double Bup = yLast + (yLast - yFirst) * UpperMarginFactor;
    const double R = Bup - A;
    B[0] = A;
    B[1] = Bup;

    int m = 0;
    for (int j = 1; j <= N; ++j) {
        if (!(X[1] < X[j] && X[j] < X[N])) continue;
        ++m;
        line.X[m] = X[j];
        const double h = R / (Y[j] - A);
        const double arg = LogisticGeneral ? h * h - 1.0 : h - 1.0;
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
    if (LogisticGeneral) B[4] = 0.5;
    return code;
}

} // namespace tavelo
