#include "app/rangesearch.h"

#include "app/evaluate.h"
#include "app/workingrange.h"
#include "models/models.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tavelo {

namespace {

// Grid steps and bisection bounds of the searches.
constexpr int WorkingRangeGridPoints = 400;
constexpr double RootGridStepDecades = 0.01;
constexpr int BisectionIterations = 200;
constexpr double LogWidthTolerance = 1e-14;

// Bisection on ln x between a (where inside(a)) and b (where !inside(b)): the
// boundary point, to LogWidthTolerance in ln x.
template <class Inside> double BisectLog(double a, double b, Inside inside) {
    double la = std::log(a);
    double lb = std::log(b);
    for (int k = 0; k < BisectionIterations && std::fabs(lb - la) > LogWidthTolerance; ++k) {
        const double lm = 0.5 * (la + lb);
        if (lm == la || lm == lb) break;
        if (inside(std::exp(lm)))
            la = lm;
        else
            lb = lm;
    }
    return std::exp(0.5 * (la + lb));
}

double SearchLow(const PrecisionModel& m) {
    return m.LowestStandard * std::pow(10.0, -SearchDecadesBeyondStandards);
}
double SearchHigh(const PrecisionModel& m) {
    return m.HighestStandard * std::pow(10.0, SearchDecadesBeyondStandards);
}

bool CurveValue(const FitResult& fit, double x, double& y) {
    double slope = 0.0;
    TVector grad;
    return CurvePoint(fit, x, y, slope, grad);
}

// Of the candidate roots, the positive one inside the standards' range or
// nearest to it (in ln x); false when none is positive and finite.
bool NearestToStandards(const double* roots, int count, double lowest, double highest, double& x) {
    bool found = false;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int k = 0; k < count; ++k) {
        const double r = roots[k];
        if (!(r > 0.0) || !std::isfinite(r)) continue;
        const double distance =
            r < lowest ? std::log(lowest / r) : (r > highest ? std::log(r / highest) : 0.0);
        if (distance < bestDistance) {
            bestDistance = distance;
            x = r;
            found = true;
        }
    }
    return found;
}

// The conversion views know polynomials up to the cubic; higher degrees (the
// batch tool's --model poly) are left to a search of the curve.
bool HasClosedInverse(const FitResult& fit) {
    return !(fit.ModelCode == ModelPolynomial && fit.LastParam > 3);
}

// The roots SolveModelInverse gives for y (one, or the polynomial's); 0 when
// it has none, as for a response beyond an asymptote.
int InverseCandidates(const FitResult& fit, double y, double roots[3]) {
    InverseRoots inv;
    if (!SolveModelInverse(fit, y, inv)) return 0;
    roots[0] = inv.X1;
    roots[1] = inv.X2;
    roots[2] = inv.X3;
    if (fit.ModelCode != ModelPolynomial) return 1;
    const bool quadratic = fit.LastParam == 2;
    return quadratic ? 2 : std::clamp(inv.Count, 1, 3);
}

} // namespace

bool BackCalculate(const PrecisionModel& model, double y, double& x) {
    // The conversion views' inverse where there is one, so that both give the
    // same concentration, and neither gives one where the other has none: a
    // response at or beyond an asymptote is not computable, even where the
    // rounded curve happens to take it far out.
    if (HasClosedInverse(model.Fit)) {
        double roots[3] = {0.0, 0.0, 0.0};
        const int count = InverseCandidates(model.Fit, y, roots);
        return NearestToStandards(roots, count, model.LowestStandard, model.HighestStandard, x);
    }
    // Otherwise a search of the curve itself.
    const double lo = SearchLow(model), hi = SearchHigh(model);
    const double span = std::log10(hi / lo);
    const int steps = std::max(1, static_cast<int>(std::ceil(span / RootGridStepDecades)));
    const double lnLo = std::log(lo), lnStep = std::log(hi / lo) / steps;
    bool found = false;
    double best = 0.0, bestDistance = std::numeric_limits<double>::infinity();
    const double lnA = std::log(model.LowestStandard), lnB = std::log(model.HighestStandard);
    auto consider = [&](double root) {
        const double l = std::log(root);
        const double distance = l < lnA ? lnA - l : (l > lnB ? l - lnB : 0.0);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = root;
            found = true;
        }
    };
    double xPrev = lo, dPrev = 0.0;
    bool prevOk = false;
    for (int k = 0; k <= steps; ++k) {
        const double xk = k == steps ? hi : std::exp(lnLo + k * lnStep);
        double fk = 0.0;
        const bool ok = CurveValue(model.Fit, xk, fk);
        const double dk = fk - y;
        if (ok && dk == 0.0) {
            consider(xk);
        } else if (ok && prevOk && dPrev != 0.0 && (dPrev < 0.0) != (dk < 0.0)) {
            const bool prevNegative = dPrev < 0.0;
            consider(BisectLog(xPrev, xk, [&](double t) {
                double ft = 0.0;
                if (!CurveValue(model.Fit, t, ft)) return false;
                return ((ft - y) < 0.0) == prevNegative;
            }));
        }
        xPrev = xk;
        dPrev = dk;
        prevOk = ok;
    }
    if (found) x = best;
    return found;
}

WorkingRange FindWorkingRange(const PrecisionModel& model, double cvLimit, int wells) {
    WorkingRange r;
    const double lo = model.LowestStandard, hi = model.HighestStandard;
    if (!(hi > lo) || !(cvLimit > 0.0)) return r;
    const int G = WorkingRangeGridPoints;
    std::vector<double> xs(static_cast<size_t>(G) + 1), cvs(static_cast<size_t>(G) + 1);
    auto cvAt = [&](double x) {
        double cv = 0.0;
        return ConcentrationCv(model, x, wells, cv) ? cv : std::numeric_limits<double>::infinity();
    };
    size_t imin = 0;
    for (size_t k = 0; k <= static_cast<size_t>(G); ++k) {
        xs[k] = k == 0 ? lo
                       : (k == static_cast<size_t>(G)
                              ? hi
                              : lo * std::pow(hi / lo, static_cast<double>(k) / G));
        cvs[k] = cvAt(xs[k]);
        if (cvs[k] < cvs[imin]) imin = k;
    }
    r.MinCv = cvs[imin];
    r.MinCvAt = xs[imin];
    if (!(cvs[imin] <= cvLimit)) return r;
    r.Found = true;
    auto inside = [&](double x) { return cvAt(x) <= cvLimit; };
    size_t i = imin;
    while (i > 0 && cvs[i - 1] <= cvLimit)
        --i;
    if (i == 0) {
        r.Lloq = lo;
        r.LloqAtStandard = true;
    } else {
        r.Lloq = BisectLog(xs[i], xs[i - 1], inside);
    }
    i = imin;
    while (i < static_cast<size_t>(G) && cvs[i + 1] <= cvLimit)
        ++i;
    if (i == static_cast<size_t>(G)) {
        r.Uloq = hi;
        r.UloqAtStandard = true;
    } else {
        r.Uloq = BisectLog(xs[i], xs[i + 1], inside);
    }
    // A range is an interval: a CV that touches the limit at one point only is none.
    if (!(r.Lloq < r.Uloq)) r.Found = false;
    return r;
}

ConcentrationInterval InvertPredictionBand(const PrecisionModel& model, double ybar, double x0,
                                           int wells) {
    ConcentrationInterval ci;
    if (!(x0 > 0.0)) return ci;
    // Inside the band: (ybar - f(x))^2 <= t^2 Var; -1 outside, 0 undefined, 1 inside.
    auto band = [&](double x) {
        double y = 0.0, var = 0.0;
        if (!CurveValue(model.Fit, x, y) || !PredictionVariance(model, x, wells, var)) return 0;
        return (ybar - y) * (ybar - y) <= model.T * model.T * var ? 1 : -1;
    };
    if (band(x0) != 1) return ci;
    // The band is followed as far as the standards reach: beyond them the curve
    // is an extrapolation, and an end out there would only reflect how far one
    // looked.
    const double lo = model.LowestStandard, hi = model.HighestStandard;
    bool failed = false;
    double ends[2] = {0.0, 0.0};
    bool open[2] = {false, false};
    for (int side = 0; side < 2 && !failed; ++side) {
        const double dir = side == 0 ? -1.0 : 1.0;
        const double limit = side == 0 ? lo : hi;
        const bool room = side == 0 ? x0 > lo : x0 < hi;
        const int steps =
            room ? std::max(1, static_cast<int>(std::ceil(std::fabs(std::log10(limit / x0)) /
                                                          RootGridStepDecades)))
                 : 0;
        double prev = x0;
        bool closed = false;
        for (int k = 1; k <= steps; ++k) {
            const double x =
                k == steps ? limit : x0 * std::pow(10.0, dir * k * RootGridStepDecades);
            const int state = band(x);
            if (state == 0) {
                failed = true;
                break;
            }
            if (state < 0) {
                ends[side] = BisectLog(prev, x, [&](double t) { return band(t) == 1; });
                closed = true;
                break;
            }
            prev = x;
        }
        if (!failed && !closed) open[side] = true;
    }
    if (failed) {
        double cv = 0.0;
        if (!ConcentrationCv(model, x0, wells, cv)) return ci;
        ci.Method = IntervalMethod::LogDelta;
        ends[0] = x0 * std::exp(-model.T * cv);
        ends[1] = x0 * std::exp(model.T * cv);
        open[0] = open[1] = false;
    } else {
        ci.Method = IntervalMethod::Inversion;
    }
    // An end beyond the standards (a closed one only when x0 itself lies beyond
    // them, or a delta interval's, which may even leave the doubles) is open and
    // held at the standard it lies beyond.
    for (int side = 0; side < 2; ++side) {
        if (open[side]) {
            ends[side] = side == 0 ? lo : hi;
        } else if (!(ends[side] >= lo)) {
            open[side] = true;
            ends[side] = lo;
        } else if (!(ends[side] <= hi)) {
            open[side] = true;
            ends[side] = hi;
        }
    }
    ci.LowerOpen = open[0];
    ci.UpperOpen = open[1];
    ci.Lower = ends[0];
    ci.Upper = ends[1];
    return ci;
}

ConcentrationInterval InvertPredictionBandWithoutEstimate(const PrecisionModel& model, double ybar,
                                                          int wells) {
    const double lo = model.LowestStandard, hi = model.HighestStandard;
    if (!(hi > lo) || !(lo > 0.0)) return {};
    const int steps =
        std::max(1, static_cast<int>(std::ceil(std::log10(hi / lo) / RootGridStepDecades)));
    double best = 0.0, bestScore = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= steps; ++k) {
        const double x = k == steps ? hi : lo * std::pow(10.0, k * RootGridStepDecades);
        double y = 0.0, var = 0.0;
        if (!CurveValue(model.Fit, x, y) || !PredictionVariance(model, x, wells, var) ||
            !(var > 0.0))
            continue;
        const double score = std::fabs(ybar - y) / std::sqrt(var);
        if (score < bestScore) {
            bestScore = score;
            best = x;
        }
    }
    if (!(bestScore <= model.T)) return {};
    return InvertPredictionBand(model, ybar, best, wells);
}

} // namespace tavelo
