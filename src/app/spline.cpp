// Natural cubic spline: knots from the sorted, merged data; second derivatives
// M_k from the tridiagonal system of the natural spline (M_0 = M_{m-1} = 0),
// solved by forward elimination and back substitution, which is stable without
// row exchanges because the system is strictly diagonally dominant; then each
// interval's cubic in absolute x.
#include "app/spline.h"
#include "app/exchangeorder.h"
#include "app/modeltable.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "numeric/fpfault.h"

namespace tavelo {

namespace {

using Real = long double;

// Number of intervals of a fitted spline; 0 when the knots and the cubics do
// not make one.
std::size_t IntervalCount(const FitResult& fit) {
    const std::size_t m = fit.SplineKnots.size();
    if (m < 2 || fit.SplineCoeffs.size() < m - 1) return 0;
    return m - 1;
}

// S_k(x), the cubic of interval k. The cubic is taken as the one with the knot
// means at both ends and the second derivatives M = 6 A3 x + 2 A2 there:
//   S = (Y_k a + Y_{k+1} b)/h + (M_k a (a^2 - h^2) + M_{k+1} b (b^2 - h^2))/(6h),
// with a = X_{k+1} - x, b = x - X_k, h = X_{k+1} - X_k. This is the same
// polynomial as A3 x^3 + A2 x^2 + A1 x + A0, but it does not cancel when |x|
// is large against h, and it meets the knot means at both ends.
double EvaluateInterval(const FitResult& fit, std::size_t k, double x) {
    const SplineKnot& left = fit.SplineKnots[k];
    const SplineKnot& right = fit.SplineKnots[k + 1];
    const SplineSegment& s = fit.SplineCoeffs[k];
    const Real xl = left.X;
    const Real xr = right.X;
    const Real h = xr - xl;
    const Real ml = 6.0L * s.A3 * xl + 2.0L * s.A2;
    const Real mr = 6.0L * s.A3 * xr + 2.0L * s.A2;
    const Real a = xr - x;
    const Real b = x - xl;
    const Real linear = (left.Y * a + right.Y * b) / h;
    const Real bend = (ml * a * (a * a - h * h) + mr * b * (b * b - h * h)) / (6.0L * h);
    return static_cast<double>(linear + bend);
}

// Second derivatives at the knots of the natural spline through them.
std::vector<Real> NaturalSecondDerivatives(const std::vector<SplineKnot>& knots) {
    const std::size_t m = knots.size();
    std::vector<Real> h(m - 1), slope(m - 1);
    for (std::size_t k = 0; k + 1 < m; ++k) {
        h[k] = static_cast<Real>(knots[k + 1].X) - knots[k].X;
        slope[k] = (static_cast<Real>(knots[k + 1].Y) - knots[k].Y) / h[k];
    }
    // Rows i = 1..m-2: h_{i-1} M_{i-1} + 2(h_{i-1} + h_i) M_i + h_i M_{i+1}
    //                  = 6 (slope_i - slope_{i-1}).
    // Forward elimination keeps the ratio upper/diagonal in c and the reduced
    // right-hand side in d; the pivots stay above h_{i-1} + 2 h_i > 0.
    std::vector<Real> c(m, 0.0L), d(m, 0.0L), M(m, 0.0L);
    for (std::size_t i = 1; i + 1 < m; ++i) {
        const Real pivot = 2.0L * (h[i - 1] + h[i]) - h[i - 1] * c[i - 1];
        c[i] = h[i] / pivot;
        d[i] = (6.0L * (slope[i] - slope[i - 1]) - h[i - 1] * d[i - 1]) / pivot;
    }
    for (std::size_t i = m - 2; i >= 1; --i)
        M[i] = d[i] - c[i] * M[i + 1];
    return M;
}

} // namespace

void FitSpline(const TVector& X, const TVector& Y, int N, FitResult& result) {
    FpFlagsScope flags;
    result.SplineKnots.clear();
    result.SplineCoeffs.clear();

    // Work copies at 0..n-1, in the order of the exchange sort by X (equal X
    // are not swapped, but the exchanges move them; the order of replicates
    // decides the order of their sum, so it is kept exactly).
    const std::size_t n = N > 0 ? static_cast<std::size_t>(N) : 0;
    std::vector<double> xs(n), ys(n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = X[i + 1];
        ys[i] = Y[i + 1];
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) throw ArithmeticFault(FaultInvalidText);
    }
    {
        const std::vector<int> order = ExchangeSortOrder(static_cast<int>(n), [&xs](int a, int b) {
            return xs[static_cast<std::size_t>(a)] < xs[static_cast<std::size_t>(b)];
        });
        const std::vector<double> x = xs;
        const std::vector<double> y = ys;
        for (std::size_t p = 0; p < n; ++p) {
            xs[p] = x[static_cast<std::size_t>(order[p])];
            ys[p] = y[static_cast<std::size_t>(order[p])];
        }
    }

    // Replicates join the knot of their group when within the tolerance of the
    // group's first X (not of the previous point).
    std::vector<SplineKnot> knots;
    double groupX = n > 0 ? xs[0] : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && std::fabs(groupX - xs[i]) <= SplineMergeTolerance) {
            knots.back().Y += ys[i];
            ++knots.back().Count;
        } else {
            groupX = xs[i];
            knots.push_back({xs[i], ys[i], 1});
        }
    }
    for (SplineKnot& k : knots)
        k.Y /= k.Count;

    if (knots.size() < 2) {
        result.Status = FitStatus::Refused;
        result.Messages.push_back({"错误", SplineTooFewKnotsText, MessageIcon::Error});
        CheckFpFaults();
        return;
    }

    // Data with an X of exactly 0 (after the X column's transform, a blank
    // standard for instance) cannot be splined: such a fit ends in the
    // calculation error, as a division by zero. This is a rule of the
    // calculator that its users know and it is kept on purpose; the solver
    // below would take a knot at 0 without trouble, so it is checked here.
    for (const SplineKnot& k : knots)
        if (k.X == 0.0) throw ArithmeticFault(FaultDivByZeroText);

    const std::vector<Real> M = NaturalSecondDerivatives(knots);
    std::vector<SplineSegment> coeffs(knots.size() - 1);
    for (std::size_t k = 0; k + 1 < knots.size(); ++k) {
        // S_k(x) = y + b t + c t^2 + d t^3 with t = x - x_k, expanded in x.
        const Real xk = knots[k].X;
        const Real h = static_cast<Real>(knots[k + 1].X) - xk;
        const Real y = knots[k].Y;
        const Real b =
            (static_cast<Real>(knots[k + 1].Y) - y) / h - h * (2.0L * M[k] + M[k + 1]) / 6.0L;
        const Real c = M[k] / 2.0L;
        const Real d = (M[k + 1] - M[k]) / (6.0L * h);
        coeffs[k].A3 = static_cast<double>(d);
        coeffs[k].A2 = static_cast<double>(c - 3.0L * d * xk);
        coeffs[k].A1 = static_cast<double>(b - 2.0L * c * xk + 3.0L * d * xk * xk);
        coeffs[k].A0 = static_cast<double>(y - b * xk + c * xk * xk - d * xk * xk * xk);
    }
    CheckFpFaults();
    result.SplineKnots = std::move(knots);
    result.SplineCoeffs = std::move(coeffs);
    result.Status = FitStatus::Fitted;
}

double EvaluateSpline(const FitResult& fit, double x) {
    const std::size_t intervals = IntervalCount(fit);
    if (intervals == 0) throw ArithmeticFault(FaultInvalidText);
    // The largest knot index s with x >= X_s, at least 0 and at most m - 2.
    const auto above = std::upper_bound(fit.SplineKnots.begin(), fit.SplineKnots.end(), x,
                                        [](double v, const SplineKnot& k) { return v < k.X; });
    const std::size_t past = static_cast<std::size_t>(above - fit.SplineKnots.begin());
    const std::size_t s = std::min(past > 0 ? past - 1 : 0, intervals - 1);
    return EvaluateInterval(fit, s, x);
}

bool InvertSpline(const FitResult& fit, double y, double& x) {
    const std::size_t intervals = IntervalCount(fit);
    if (intervals == 0) return false;
    const std::vector<SplineKnot>& knots = fit.SplineKnots;
    for (const SplineKnot& k : knots)
        if (std::fabs(k.Y - y) < SplineInverseTolerance) {
            x = k.X;
            return true;
        }

    // The highest interval whose knot means enclose y.
    std::size_t k = intervals;
    for (std::size_t i = intervals; i-- > 0;) {
        const double lo = std::min(knots[i].Y, knots[i + 1].Y);
        const double hi = std::max(knots[i].Y, knots[i + 1].Y);
        if (lo <= y && y <= hi) {
            k = i;
            break;
        }
    }
    if (k == intervals) return false;

    // Bisection of S_k(t) - y on [X_k, X_{k+1}], bounded: it also stops when
    // the midpoint cannot move (neighbouring doubles farther apart than the
    // tolerance) and after a fixed number of steps.
    double lo = knots[k].X;
    double hi = knots[k + 1].X;
    double fLo = EvaluateInterval(fit, k, lo) - y;
    double mid = lo;
    for (int step = 0; step < SplineMaxBisections; ++step) {
        mid = (lo + hi) / 2.0;
        if (mid == lo || mid == hi) break;
        const double fMid = EvaluateInterval(fit, k, mid) - y;
        if ((fMid > 0.0 && fLo > 0.0) || (fMid < 0.0 && fLo < 0.0)) {
            lo = mid;
            fLo = fMid;
        } else {
            hi = mid;
        }
        if (std::fabs(hi - lo) < SplineInverseTolerance) break;
    }
    x = mid;
    return true;
}

const OwnFit SplineOwnFit = {
    .Fit = [](TVector& X, TVector& Y, int& N, FitResult& result) { FitSpline(X, Y, N, result); },
    .Value = EvaluateSpline,
    .Inverse = InvertSpline,
};

} // namespace tavelo
