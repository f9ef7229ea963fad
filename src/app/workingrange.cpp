#include "app/workingrange.h"

#include "app/evaluate.h"
#include "app/modeltable.h"
#include "models/models.h"
#include "numeric/fpfault.h"
#include "numeric/fspec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace tavelo {

namespace {

// Grid steps and bisection bounds of the searches.
constexpr int WorkingRangeGridPoints = 400;
constexpr double RootGridStepDecades = 0.01;
constexpr int BisectionIterations = 200;
constexpr double LogWidthTolerance = 1e-14;

bool IsLibraryModel(int code) {
    return code != ModelCodeSpline && code != ModelCodeLogitLog;
}

double Infinity() {
    return std::numeric_limits<double>::infinity();
}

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

struct Level {
    double X = 0.0;
    double Mean = 0.0;
    double Sd = 0.0;
    int Count = 0;
};

// Standards grouped by X (sorted; X within SameLevelTolerance of the level's first X).
std::vector<Level> GroupLevels(const TVector& X, const TVector& Y, int N) {
    std::vector<int> order(static_cast<size_t>(std::max(N, 0)));
    std::iota(order.begin(), order.end(), 1);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return X[a] < X[b]; });
    std::vector<Level> levels;
    size_t i = 0;
    while (i < order.size()) {
        const double x0 = X[order[i]];
        size_t j = i;
        double sum = 0.0;
        while (j < order.size() && std::fabs(X[order[j]] - x0) <= SameLevelTolerance)
            sum += Y[order[j++]];
        Level L;
        L.X = x0;
        L.Count = static_cast<int>(j - i);
        L.Mean = sum / L.Count;
        double ss = 0.0;
        for (size_t k = i; k < j; ++k)
            ss += (Y[order[k]] - L.Mean) * (Y[order[k]] - L.Mean);
        L.Sd = L.Count > 1 ? std::sqrt(ss / (L.Count - 1)) : 0.0;
        levels.push_back(L);
        i = j;
    }
    return levels;
}

std::string Num(double v) {
    if (!std::isfinite(v)) return "-";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

} // namespace

bool VarianceShape(const VarianceFunction& vf, double mu, double& v) {
    if (!vf.Power) {
        v = 1.0;
        return true;
    }
    if (std::isnan(mu)) return false;
    v = std::pow(std::clamp(mu, vf.MuLow, vf.MuHigh), 2.0 * vf.Theta);
    return std::isfinite(v) && v > 0.0;
}

VarianceFunction EstimateVarianceFunction(const TVector& X, const TVector& Y, int N) {
    VarianceFunction vf;
    double sw = 0.0, sx = 0.0, sy = 0.0;
    std::vector<Level> used;
    for (const Level& L : GroupLevels(X, Y, N))
        if (L.Count >= 2 && L.Mean > 0.0 && L.Sd > 0.0) used.push_back(L);
    vf.Levels = static_cast<int>(used.size());
    if (vf.Levels < MinReplicatedLevels) {
        vf.Note = "fewer than " + std::to_string(MinReplicatedLevels) +
                  " replicated standard levels with a positive mean and SD (" +
                  std::to_string(vf.Levels) + "): constant variance assumed";
        return vf;
    }
    vf.MuLow = used.front().Mean;
    vf.MuHigh = used.front().Mean;
    for (const Level& L : used) {
        const double w = L.Count - 1;
        vf.MuLow = std::min(vf.MuLow, L.Mean);
        vf.MuHigh = std::max(vf.MuHigh, L.Mean);
        sw += w;
        sx += w * std::log(L.Mean);
        sy += w * std::log(L.Sd);
    }
    const double mx = sx / sw, my = sy / sw;
    double sxx = 0.0, sxy = 0.0;
    for (const Level& L : used) {
        const double w = L.Count - 1;
        const double dx = std::log(L.Mean) - mx;
        sxx += w * dx * dx;
        sxy += w * dx * (std::log(L.Sd) - my);
    }
    if (!(sxx > 1e-12 * sw)) {
        vf.Note =
            "the replicated levels have no spread of mean response: constant variance assumed";
        return vf;
    }
    vf.Power = true;
    vf.Theta = sxy / sxx;
    vf.LogSdIntercept = my - vf.Theta * mx;
    return vf;
}

bool CurvePoint(const FitResult& fit, double x, double& y, double& slope, TVector& grad) {
    if (!IsLibraryModel(fit.ModelCode)) return false;
    if (static_cast<int>(grad.size()) < fit.LastParam + 1) AllocVector(grad, fit.LastParam);
    const TVector& B = fit.Params;
    FpFlagsScope flags;
    switch (fit.ModelCode) {
    case ModelLinear:
        y = B[0] + B[1] * x;
        slope = B[1];
        grad[0] = 1.0;
        grad[1] = x;
        break;
    case ModelPolynomial: {
        y = 0.0;
        slope = 0.0;
        for (int i = fit.LastParam; i >= 0; --i) {
            slope = slope * x + y;
            y = y * x + B[i];
        }
        double p = 1.0;
        for (int i = 0; i <= fit.LastParam; ++i, p *= x)
            grad[i] = p;
        break;
    }
    case ModelIncreasingExponential: {
        const bool constant = fit.FirstParam == 0;
        const double u = std::exp(-B[2] * x);
        y = (constant ? B[0] : 0.0) + B[1] * (1.0 - u);
        slope = B[1] * B[2] * u;
        grad[0] = 1.0;
        grad[1] = 1.0 - u;
        grad[2] = x * B[1] * u;
        break;
    }
    case ModelHill: {
        if (x == 0.0) {
            y = B[2] > 0.0 ? 0.0 : B[0];
            slope = 0.0;
            grad[0] = B[2] > 0.0 ? 0.0 : 1.0;
            grad[1] = grad[2] = 0.0;
            break;
        }
        if (x < 0.0) return false;
        const double P = std::pow(B[1] / x, B[2]);
        const double q = 1.0 / (1.0 + P);
        y = B[0] * q;
        slope = B[0] * B[2] * P * q * q / x;
        grad[0] = q;
        grad[1] = -y * q * P * B[2] / B[1];
        grad[2] = -y * q * P * std::log(B[1] / x);
        break;
    }
    case ModelLogistic: {
        const bool constant = fit.FirstParam == 0;
        const bool general = fit.LastParam == 4;
        const double A = constant ? B[0] : 0.0;
        const double n = general ? B[4] : 1.0;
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
        if (general) grad[4] = -d * std::log(base) * Q;
        break;
    }
    case ModelLogistic4:
    case ModelLogistic5: {
        const bool five = fit.ModelCode == ModelLogistic5;
        const double n = five ? B[4] : 1.0;
        if (x < 1e-7) {
            // The zero-dose limit, as the model units take it.
            const bool rising = B[1] > 0.0;
            y = rising ? B[0] : B[3];
            slope = 0.0;
            for (int j = 0; j <= fit.LastParam; ++j)
                grad[j] = 0.0;
            grad[rising ? 0 : 3] = 1.0;
            break;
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
        if (five) grad[4] = -d * std::log(base) * Q;
        break;
    }
    default:
        return false;
    }
    if (FpFaultPending() || !std::isfinite(y) || !std::isfinite(slope)) return false;
    for (int j = fit.FirstParam; j <= fit.LastParam; ++j)
        if (!std::isfinite(grad[j])) return false;
    return true;
}

double StudentQuantile(int df, double confidence) {
    if (df < 1 || !(confidence > 0.0 && confidence < 1.0)) return 0.0;
    const double alpha = 1.0 - confidence;
    FpFlagsScope flags;
    auto tail = [&](double t) { return FisherUpperTail(1, df, t * t); };
    double lo = 0.0, hi = 1.0;
    for (int k = 0; k < 64 && tail(hi) > alpha; ++k) {
        lo = hi;
        hi *= 2.0;
    }
    for (int k = 0; k < BisectionIterations && hi - lo > 1e-15 * hi; ++k) {
        const double mid = 0.5 * (lo + hi);
        if (mid == lo || mid == hi) break;
        if (tail(mid) > alpha)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

bool BuildPrecisionModel(const FitResult& fit, const TVector& X, const TVector& Y, int N,
                         double confidence, PrecisionModel& model, std::string& Error) {
    if (!IsLibraryModel(fit.ModelCode)) {
        Error = "the " + std::string(ModelRowOfItem(fit.Item).CliName) +
                " curve has no parameter covariance: CV, confidence intervals and the working "
                "range are not available";
        return false;
    }
    if (!CurveAvailable(fit.Status) || fit.Status != FitStatus::Fitted || !fit.HasStatistics) {
        Error = "the fit did not converge (" + DescribeFitStatus(fit.Status) +
                "): no parameter covariance, so no CV, intervals or working range";
        return false;
    }
    const int first = fit.FirstParam, last = fit.LastParam;
    const int p = last - first + 1;
    if (N - p < 1) {
        Error = "no degrees of freedom left (" + std::to_string(N) + " points, " +
                std::to_string(p) + " parameters): no CV, intervals or working range";
        return false;
    }
    model = PrecisionModel{};
    model.Fit = fit;
    model.Df = N - p;
    AllocVector(model.StandardX, N);
    for (int i = 1; i <= N; ++i)
        model.StandardX[i] = X[i];
    model.LowestStandard = Infinity();
    model.HighestStandard = -Infinity();
    for (int i = 1; i <= N; ++i) {
        if (X[i] > SameLevelTolerance) model.LowestStandard = std::min(model.LowestStandard, X[i]);
        model.HighestStandard = std::max(model.HighestStandard, X[i]);
    }
    if (!std::isfinite(model.LowestStandard)) {
        Error = "no standard has a concentration above zero: no working range";
        return false;
    }

    // Jacobian and fitted values at the standards.
    TMatrix J;
    AllocMatrix(J, N, last);
    TVector fitted, grad;
    AllocVector(fitted, N);
    AllocVector(grad, last);
    for (int i = 1; i <= N; ++i) {
        double slope = 0.0;
        if (!CurvePoint(fit, X[i], fitted[i], slope, grad)) {
            Error = "the curve cannot be evaluated at the standard X = " + Num(X[i]);
            return false;
        }
        for (int j = first; j <= last; ++j)
            J[i][j] = grad[j];
    }

    VarianceFunction vf = EstimateVarianceFunction(X, Y, N);
    std::vector<double> shape(static_cast<size_t>(N) + 1, 1.0);
    double swr = 0.0;
    for (int i = 1; i <= N; ++i) {
        if (!VarianceShape(vf, fitted[i], shape[static_cast<size_t>(i)])) {
            Error = "the variance function cannot be evaluated at the standard X = " + Num(X[i]);
            return false;
        }
        const double r = Y[i] - fitted[i];
        swr += r * r / shape[static_cast<size_t>(i)];
    }
    vf.Sigma2 = swr / model.Df;
    model.Variance = vf;

    // Sandwich covariance A^-1 M A^-1.
    TMatrix A, Ainv, M;
    AllocMatrix(A, last, last);
    AllocMatrix(Ainv, last, last);
    AllocMatrix(M, last, last);
    for (int i = 1; i <= N; ++i)
        for (int j = first; j <= last; ++j)
            for (int k = first; k <= last; ++k) {
                A[j][k] += J[i][j] * J[i][k];
                M[j][k] += vf.Sigma2 * shape[static_cast<size_t>(i)] * J[i][j] * J[i][k];
            }
    TVector b, sol;
    AllocVector(b, last);
    AllocVector(sol, last);
    double det = 0.0;
    int code = MatOk;
    {
        FpFlagsScope flags;
        code = SolveGaussJordan(A, b, first, last, Ainv, sol, det);
        if (FpFaultPending()) code = MatSingular;
    }
    if (code != MatOk) {
        Error = "the parameters' information matrix is singular: no parameter covariance";
        return false;
    }
    TMatrix AM;
    AllocMatrix(AM, last, last);
    AllocMatrix(model.ParamCov, last, last);
    for (int j = first; j <= last; ++j)
        for (int k = first; k <= last; ++k)
            for (int l = first; l <= last; ++l)
                AM[j][k] += Ainv[j][l] * M[l][k];
    for (int j = first; j <= last; ++j)
        for (int k = first; k <= last; ++k)
            for (int l = first; l <= last; ++l)
                model.ParamCov[j][k] += AM[j][l] * Ainv[l][k];
    model.T = StudentQuantile(model.Df, confidence);
    if (!(model.T > 0.0)) {
        Error = "the confidence level must lie strictly between 0 and 1";
        return false;
    }
    return true;
}

bool PredictionVariance(const PrecisionModel& model, double x, int wells, double& var) {
    double y = 0.0, slope = 0.0, v = 0.0;
    TVector grad;
    if (wells < 1 || !CurvePoint(model.Fit, x, y, slope, grad)) return false;
    if (!VarianceShape(model.Variance, y, v)) return false;
    double q = 0.0;
    const int first = model.Fit.FirstParam, last = model.Fit.LastParam;
    for (int j = first; j <= last; ++j)
        for (int k = first; k <= last; ++k)
            q += grad[j] * model.ParamCov[j][k] * grad[k];
    var = model.Variance.Sigma2 * v / wells + q;
    return std::isfinite(var) && var >= 0.0;
}

bool ConcentrationCv(const PrecisionModel& model, double x0, int wells, double& cv) {
    if (!(x0 > 0.0)) return false;
    double y = 0.0, slope = 0.0, var = 0.0;
    TVector grad;
    if (!CurvePoint(model.Fit, x0, y, slope, grad) || slope == 0.0) return false;
    if (!PredictionVariance(model, x0, wells, var)) return false;
    cv = std::sqrt(var) / std::fabs(slope) / x0;
    return std::isfinite(cv);
}

namespace {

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

} // namespace

namespace {

// Of the candidate roots, the positive one inside the standards' range or
// nearest to it (in ln x); false when none is positive and finite.
bool NearestToStandards(const double* roots, int count, double lowest, double highest, double& x) {
    bool found = false;
    double bestDistance = Infinity();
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

// The roots SolveModelInverse gives for y (one, or the polynomial's).
int InverseCandidates(const FitResult& fit, double y, double roots[3]) {
    // The conversion views know polynomials up to the cubic; higher degrees
    // (the batch tool's --model poly) are left to the search of the curve.
    if (fit.ModelCode == ModelPolynomial && fit.LastParam > 3) return 0;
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
    // The conversion views' inverse first, so that both give the same concentration.
    double roots[3] = {0.0, 0.0, 0.0};
    const int count = InverseCandidates(model.Fit, y, roots);
    if (NearestToStandards(roots, count, model.LowestStandard, model.HighestStandard, x))
        return true;
    // Otherwise a search of the curve itself.
    const double lo = SearchLow(model), hi = SearchHigh(model);
    const double span = std::log10(hi / lo);
    const int steps = std::max(1, static_cast<int>(std::ceil(span / RootGridStepDecades)));
    const double lnLo = std::log(lo), lnStep = std::log(hi / lo) / steps;
    bool found = false;
    double best = 0.0, bestDistance = Infinity();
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
        return ConcentrationCv(model, x, wells, cv) ? cv : Infinity();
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
    const double lo = std::min(SearchLow(model), x0), hi = std::max(SearchHigh(model), x0);
    bool failed = false;
    double ends[2] = {0.0, 0.0};
    bool open[2] = {false, false};
    for (int side = 0; side < 2 && !failed; ++side) {
        const double dir = side == 0 ? -1.0 : 1.0;
        const double limit = side == 0 ? lo : hi;
        const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(std::log10(limit / x0)) /
                                                                 RootGridStepDecades)));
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
        if (!failed && !closed) {
            open[side] = true;
            ends[side] = side == 0 ? 0.0 : Infinity();
        }
    }
    if (failed) {
        double cv = 0.0;
        if (!ConcentrationCv(model, x0, wells, cv)) return ci;
        ci.Method = IntervalMethod::LogDelta;
        ci.Lower = x0 * std::exp(-model.T * cv);
        ci.Upper = x0 * std::exp(model.T * cv);
        return ci;
    }
    ci.Method = IntervalMethod::Inversion;
    ci.Lower = ends[0];
    ci.Upper = ends[1];
    ci.LowerOpen = open[0];
    ci.UpperOpen = open[1];
    return ci;
}

const char* SampleFlagText(SampleFlag flag) {
    switch (flag) {
    case SampleFlag::InRange:
        return "in range";
    case SampleFlag::BelowLloq:
        return "below LLOQ";
    case SampleFlag::AboveUloq:
        return "above ULOQ";
    case SampleFlag::NoWorkingRange:
        return "no working range";
    case SampleFlag::NotComputable:
        return "not computable";
    case SampleFlag::BelowStandards:
        return "below lowest standard";
    case SampleFlag::AboveStandards:
        return "above highest standard";
    case SampleFlag::WithinStandards:
        return "within standards";
    }
    return "unknown";
}

namespace {

// The spline and the logit-log line have no covariance: their samples get a
// concentration (as the conversion views compute it) and a flag against the
// standards' range only.
void FlagAgainstStandards(const FitResult& fit, const TVector& X, int N, RangeReport& rep) {
    double lowest = Infinity(), highest = -Infinity();
    for (int i = 1; i <= N; ++i) {
        if (X[i] > SameLevelTolerance) lowest = std::min(lowest, X[i]);
        highest = std::max(highest, X[i]);
    }
    if (!std::isfinite(lowest)) return;
    rep.LowestStandard = lowest;
    rep.HighestStandard = highest;
    for (SampleResult& s : rep.Samples) {
        if (s.Responses.empty()) continue;
        double y = s.Mean;
        bool ok = true;
        if (fit.ModelCode == ModelCodeLogitLog) {
            const double q = y / fit.OD0;
            ok = q > 0.0 && q < 1.0;
            if (ok) y = std::log(q / (1.0 - q));
        }
        InverseRoots roots;
        if (!ok) continue;
        if (!SolveModelInverse(fit, y, roots)) {
            // The spline does not extrapolate: a response beyond the curve's
            // value at an end standard is flagged for that side, without a
            // concentration.
            double yLow = 0.0, yHigh = 0.0;
            if (fit.ModelCode == ModelCodeSpline && fit.SplineKnots.size() >= 2 &&
                EvaluateModel(fit, lowest, yLow) && EvaluateModel(fit, highest, yHigh) &&
                yHigh != yLow) {
                const double rising = yHigh > yLow ? 1.0 : -1.0;
                if (rising * (y - yLow) < 0.0) s.Flag = SampleFlag::BelowStandards;
                if (rising * (y - yHigh) > 0.0) s.Flag = SampleFlag::AboveStandards;
            }
            continue;
        }
        double x = roots.X1;
        if (fit.ModelCode == ModelCodeLogitLog) x = std::pow(10.0, x);
        if (!std::isfinite(x)) continue;
        s.HasConcentration = true;
        s.Concentration = x;
        s.Flag = x < lowest    ? SampleFlag::BelowStandards
                 : x > highest ? SampleFlag::AboveStandards
                               : SampleFlag::WithinStandards;
    }
}

} // namespace

RangeReport AnalyseWorkingRange(const FitResult& fit, const TVector& X, const TVector& Y, int N,
                                const std::vector<std::vector<double>>& samples,
                                const RangeSettings& settings) {
    RangeReport rep;
    rep.Settings = settings;
    FpFlagsScope flags; // the wells' statistics may overflow; the caller's flags stay
    for (const std::vector<double>& wells : samples) {
        SampleResult s;
        s.Responses = wells;
        if (!wells.empty()) {
            s.Mean = std::accumulate(wells.begin(), wells.end(), 0.0) /
                     static_cast<double>(wells.size());
            if (wells.size() >= 2 && s.Mean != 0.0) {
                double ss = 0.0;
                for (double w : wells)
                    ss += (w - s.Mean) * (w - s.Mean);
                s.ReplicateCv =
                    std::sqrt(ss / static_cast<double>(wells.size() - 1)) / std::fabs(s.Mean);
                // Wells too far apart for a double (an overflow) are flagged without a value.
                s.HasReplicateCv = std::isfinite(s.ReplicateCv);
                s.ReplicateCvHigh = !s.HasReplicateCv || s.ReplicateCv > settings.ReplicateCvLimit;
            }
        }
        rep.Samples.push_back(s);
    }

    PrecisionModel model;
    if (!BuildPrecisionModel(fit, X, Y, N, settings.Confidence, model, rep.Message)) {
        if (!IsLibraryModel(fit.ModelCode) && fit.Status == FitStatus::Fitted)
            FlagAgainstStandards(fit, X, N, rep);
        return rep;
    }
    rep.Available = true;
    rep.Variance = model.Variance;
    rep.Df = model.Df;
    rep.T = model.T;
    rep.LowestStandard = model.LowestStandard;
    rep.HighestStandard = model.HighestStandard;
    rep.Range = FindWorkingRange(model, settings.CvLimit, settings.ProfileWells);
    const WorkingRange& wr = rep.Range;

    // Standards: back-calculated level means with their recovery.
    std::vector<Level> levels = GroupLevels(X, Y, N);
    int firstInside = -1, lastInside = -1;
    for (size_t k = 0; k < levels.size(); ++k)
        if (wr.Found && levels[k].X >= wr.Lloq * (1 - 1e-12) &&
            levels[k].X <= wr.Uloq * (1 + 1e-12)) {
            if (firstInside < 0) firstInside = static_cast<int>(k);
            lastInside = static_cast<int>(k);
        }
    for (size_t k = 0; k < levels.size(); ++k) {
        const Level& L = levels[k];
        if (!(L.X > SameLevelTolerance)) continue;
        StandardRecovery sr;
        sr.X = L.X;
        sr.Mean = L.Mean;
        sr.Count = L.Count;
        const int ik = static_cast<int>(k);
        const bool atLimit = firstInside < 0
                                 ? (L.X == model.LowestStandard || L.X == model.HighestStandard)
                                 : (ik <= firstInside || ik >= lastInside);
        sr.TolerancePct = atLimit ? 25.0 : 20.0;
        sr.HasBackCalc = BackCalculate(model, L.Mean, sr.BackCalc);
        if (sr.HasBackCalc) {
            sr.RecoveryPct = 100.0 * sr.BackCalc / L.X;
            sr.Flagged = std::fabs(sr.RecoveryPct - 100.0) > sr.TolerancePct;
        } else {
            sr.Flagged = true;
        }
        rep.Standards.push_back(sr);
    }

    for (SampleResult& s : rep.Samples) {
        const int wells = static_cast<int>(s.Responses.size());
        if (wells < 1 || !BackCalculate(model, s.Mean, s.Concentration)) {
            s.Flag = SampleFlag::NotComputable;
            continue;
        }
        s.HasConcentration = true;
        s.HasCv = ConcentrationCv(model, s.Concentration, wells, s.Cv);
        s.Interval = InvertPredictionBand(model, s.Mean, s.Concentration, wells);
        if (!s.HasCv)
            s.Flag = SampleFlag::NotComputable;
        else if (!wr.Found)
            s.Flag = SampleFlag::NoWorkingRange;
        else if (s.Concentration < wr.Lloq)
            s.Flag = SampleFlag::BelowLloq;
        else if (s.Concentration > wr.Uloq)
            s.Flag = SampleFlag::AboveUloq;
        else
            s.Flag = SampleFlag::InRange;
    }
    return rep;
}

bool ParseSampleText(std::string_view text, std::vector<std::vector<double>>& samples,
                     std::string& Error) {
    samples.clear();
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') continue;
        if (samples.size() >= static_cast<size_t>(MaxSamples)) {
            Error = "samples line " + std::to_string(lineNo) + ": more than " +
                    std::to_string(MaxSamples) + " samples";
            samples.clear();
            return false;
        }
        std::vector<double> wells;
        size_t i = first;
        while (i < line.size()) {
            size_t j = line.find_first_of(" \t", i);
            if (j == std::string_view::npos) j = line.size();
            std::string_view field = line.substr(i, j - i);
            if (!field.empty() && field.front() == '+') field.remove_prefix(1);
            double v = 0.0;
            const auto res = std::from_chars(field.data(), field.data() + field.size(), v);
            if (field.empty() || res.ec != std::errc() || res.ptr != field.data() + field.size() ||
                !std::isfinite(v)) {
                Error = "samples line " + std::to_string(lineNo) + ": \"" +
                        std::string(line.substr(i, j - i)) + "\" is not a number";
                samples.clear();
                return false;
            }
            wells.push_back(v);
            i = line.find_first_not_of(" \t", j);
            if (i == std::string_view::npos) break;
        }
        samples.push_back(std::move(wells));
    }
    return true;
}

} // namespace tavelo
