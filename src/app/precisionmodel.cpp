#include "app/precisionmodel.h"

#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "app/numtext.h"
#include "app/workingrange.h"
#include "numeric/fpfault.h"
#include "numeric/fspec.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace tavelo {

std::vector<StandardLevel> GroupStandardLevels(const TVector& X, const TVector& Y, int N) {
    std::vector<int> order(static_cast<size_t>(std::max(N, 0)));
    std::iota(order.begin(), order.end(), 1);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return X[a] < X[b]; });
    std::vector<StandardLevel> levels;
    size_t i = 0;
    while (i < order.size()) {
        const double x0 = X[order[i]];
        size_t j = i;
        double sum = 0.0;
        while (j < order.size() && std::fabs(X[order[j]] - x0) <= SameLevelTolerance)
            sum += Y[order[j++]];
        StandardLevel L;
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

bool VarianceShape(const VarianceFunction& vf, double mu, double& v) {
    if (!vf.Power) {
        v = 1.0;
        return true;
    }
    if (std::isnan(mu)) return false;
    v = std::pow(std::clamp(mu, vf.MuLow, vf.MuHigh), 2.0 * vf.Theta);
    return std::isfinite(v) && v > 0.0;
}

namespace {

// A level whose replicates can enter the logarithms of the variance function.
bool Replicated(const StandardLevel& L) {
    return L.Count >= 2 && L.Mean > 0.0 && L.Sd > 0.0;
}

std::vector<StandardLevel> ReplicatedLevels(const TVector& X, const TVector& Y, int N) {
    std::vector<StandardLevel> used;
    for (const StandardLevel& L : GroupStandardLevels(X, Y, N))
        if (Replicated(L)) used.push_back(L);
    return used;
}

// The weighted line of ln SD on ln mean over groups of replicated levels (the
// plates): one intercept per group and a common slope Theta, each level
// weighted by its degrees of freedom. Fitted is false when the spread of ln
// mean within the groups, Sxx, is not above minSpread times the summed weights
// or no degree of freedom is left (Theta and Se are then not formed).
struct LogSdLine {
    bool Fitted = false;
    double Theta = 0.0;
    double Se = 0.0; // from the scatter about the groups' lines, Df degrees of freedom
    int Levels = 0;
    int Df = 0;                                     // Levels - groups - 1
    std::vector<std::pair<double, double>> Centres; // per group: weighted mean ln mean, ln SD
};

LogSdLine FitLogSdLine(const std::vector<std::vector<StandardLevel>>& groups, double minSpread) {
    LogSdLine line;
    double sw = 0.0, sxx = 0.0, sxy = 0.0;
    for (const std::vector<StandardLevel>& levels : groups) {
        double gw = 0.0, sx = 0.0, sy = 0.0;
        for (const StandardLevel& L : levels) {
            const double w = L.Count - 1;
            gw += w;
            sx += w * std::log(L.Mean);
            sy += w * std::log(L.Sd);
        }
        const double mx = sx / gw, my = sy / gw;
        line.Centres.emplace_back(mx, my);
        for (const StandardLevel& L : levels) {
            const double w = L.Count - 1;
            const double dx = std::log(L.Mean) - mx;
            sxx += w * dx * dx;
            sxy += w * dx * (std::log(L.Sd) - my);
        }
        sw += gw;
        line.Levels += static_cast<int>(levels.size());
    }
    line.Df = line.Levels - static_cast<int>(groups.size()) - 1;
    if (!(sxx > minSpread * sw) || line.Df < 1) return line;
    line.Theta = sxy / sxx;
    double srr = 0.0;
    for (size_t k = 0; k < groups.size(); ++k)
        for (const StandardLevel& L : groups[k]) {
            const double r = std::log(L.Sd) - line.Centres[k].second -
                             line.Theta * (std::log(L.Mean) - line.Centres[k].first);
            srr += (L.Count - 1) * r * r;
        }
    line.Se = std::sqrt(srr / line.Df / sxx);
    line.Fitted = true;
    return line;
}

bool PlausibleTheta(double theta) {
    return theta >= MinPlausibleTheta && theta <= MaxPlausibleTheta;
}

} // namespace

VarianceFunction EstimateVarianceFunction(const TVector& X, const TVector& Y, int N) {
    VarianceFunction vf;
    const std::vector<StandardLevel> used = ReplicatedLevels(X, Y, N);
    vf.Levels = static_cast<int>(used.size());
    if (vf.Levels < MinReplicatedLevels) {
        vf.Note = "fewer than " + std::to_string(MinReplicatedLevels) +
                  " replicated standard levels with a positive mean and SD (" +
                  std::to_string(vf.Levels) + "): constant variance assumed";
        return vf;
    }
    vf.MuLow = used.front().Mean;
    vf.MuHigh = used.front().Mean;
    for (const StandardLevel& L : used) {
        vf.MuLow = std::min(vf.MuLow, L.Mean);
        vf.MuHigh = std::max(vf.MuHigh, L.Mean);
    }
    const LogSdLine line = FitLogSdLine({used}, 1e-12);
    if (!line.Fitted) {
        vf.Note =
            "the replicated levels have no spread of mean response: constant variance assumed";
        return vf;
    }
    const double theta = line.Theta, thetaSe = line.Se;
    const bool plausible = PlausibleTheta(theta);
    if (!(plausible && thetaSe <= MaxThetaSe)) {
        vf.Note =
            "the replicates give SD proportional to mean^" + FormatSignificant(theta) +
            " with standard error " + FormatSignificant(thetaSe) + ", " +
            (plausible ? "not determined to " + FormatSignificant(MaxThetaSe)
                       : "outside the plausible exponents " + FormatSignificant(MinPlausibleTheta) +
                             " to " + FormatSignificant(MaxPlausibleTheta)) +
            ": constant variance assumed";
        return vf;
    }
    const auto [mx, my] = line.Centres.front();
    vf.Power = true;
    vf.Theta = theta;
    vf.ThetaSe = thetaSe;
    vf.LogMeanCentre = mx;
    vf.LogSdIntercept = my - theta * mx;
    return vf;
}

VarianceFunction VarianceWithTheta(const TVector& X, const TVector& Y, int N,
                                   const GivenTheta& theta) {
    VarianceFunction vf;
    bool any = false;
    // Where the exponent pivots on this plate: the replicated levels' weighted
    // mean ln mean (every positive level's plain mean when none is replicated).
    double sw = 0.0, swl = 0.0, sl = 0.0;
    int positive = 0;
    for (const StandardLevel& L : GroupStandardLevels(X, Y, N)) {
        if (Replicated(L)) {
            ++vf.Levels;
            sw += L.Count - 1;
            swl += (L.Count - 1) * std::log(L.Mean);
        }
        if (!(L.Mean > 0.0)) continue;
        sl += std::log(L.Mean);
        ++positive;
        vf.MuLow = any ? std::min(vf.MuLow, L.Mean) : L.Mean;
        vf.MuHigh = any ? std::max(vf.MuHigh, L.Mean) : L.Mean;
        any = true;
    }
    if (!any) {
        vf.MuLow = vf.MuHigh = 0.0;
        vf.Note = "no standard level has a positive mean response for the given exponent: "
                  "constant variance assumed";
        return vf;
    }
    vf.Power = true;
    vf.ThetaGiven = true;
    vf.Theta = theta.Theta;
    vf.ThetaSe = theta.Se;
    vf.LogMeanCentre = sw > 0.0 ? swl / sw : sl / positive;
    vf.Plates = theta.Plates;
    if (theta.Plates > 0) vf.Levels = theta.Levels;
    return vf;
}

bool PoolTheta(const std::vector<PlateStandards>& plates, GivenTheta& pooled, std::string& Error) {
    std::vector<std::vector<StandardLevel>> usable;
    for (const PlateStandards& plate : plates) {
        std::vector<StandardLevel> own = ReplicatedLevels(*plate.X, *plate.Y, plate.N);
        if (own.size() >= 2) usable.push_back(std::move(own));
    }
    const LogSdLine line = FitLogSdLine(usable, 0.0);
    const int used = static_cast<int>(usable.size());
    if (line.Levels < MinReplicatedLevels || !line.Fitted) {
        Error = "the plates have too few replicated levels with a spread of mean responses (" +
                std::to_string(line.Levels) + " levels on " + std::to_string(used) +
                " plates) to pool the variance exponent";
        return false;
    }
    if (!(PlausibleTheta(line.Theta) && line.Se <= MaxThetaSe)) {
        Error = "the pooled variance exponent " + FormatSignificant(line.Theta) +
                " (standard error " + FormatSignificant(line.Se) +
                ") is implausible or not determined";
        return false;
    }
    pooled = GivenTheta{true, line.Theta, line.Se, used, line.Levels};
    return true;
}

bool BuildPrecisionModel(const FitResult& fit, const TVector& X, const TVector& Y, int N,
                         double confidence, PrecisionModel& model, std::string& Error,
                         const GivenTheta& theta) {
    if (!IsLibraryCode(fit.ModelCode)) {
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
    // With fewer distinct concentrations than parameters the curve can pass through
    // every level mean in more than one way: the parameters, and with them the
    // covariance, are not determined.
    const int levels = static_cast<int>(GroupStandardLevels(X, Y, N).size());
    if (levels < p) {
        Error = "only " + std::to_string(levels) + " distinct concentrations for " +
                std::to_string(p) +
                " parameters: the parameters are not determined, so no CV, intervals or "
                "working range";
        return false;
    }
    model = PrecisionModel{};
    model.Fit = fit;
    model.Df = N - p;
    AllocVector(model.StandardX, N);
    for (int i = 1; i <= N; ++i)
        model.StandardX[i] = X[i];
    model.LowestStandard = std::numeric_limits<double>::infinity();
    model.HighestStandard = -std::numeric_limits<double>::infinity();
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
            Error = "the curve cannot be evaluated at the standard X = " + FormatSignificant(X[i]);
            return false;
        }
        for (int j = first; j <= last; ++j)
            J[i][j] = grad[j];
    }

    VarianceFunction vf =
        theta.Given ? VarianceWithTheta(X, Y, N, theta) : EstimateVarianceFunction(X, Y, N);
    std::vector<double> shape(static_cast<size_t>(N) + 1, 1.0);
    double swr = 0.0;
    for (int i = 1; i <= N; ++i) {
        if (!VarianceShape(vf, fitted[i], shape[static_cast<size_t>(i)])) {
            Error = "the variance function cannot be evaluated at the standard X = " +
                    FormatSignificant(X[i]);
            return false;
        }
        const double r = Y[i] - fitted[i];
        swr += r * r / shape[static_cast<size_t>(i)];
    }
    vf.Sigma2 = swr / model.Df;
    model.Variance = vf;
    double sr2 = 0.0, sy2 = 0.0;
    for (int i = 1; i <= N; ++i) {
        sr2 += (Y[i] - fitted[i]) * (Y[i] - fitted[i]);
        sy2 += Y[i] * Y[i];
    }
    if (sr2 <= RoundingResidual * RoundingResidual * sy2)
        model.Warnings.push_back(
            "the curve passes through the standards to rounding (residual variance " +
            FormatSignificant(vf.Sigma2) +
            "): the CVs, intervals and working range show rounding, not measurement error");

    // Sandwich covariance A^-1 M A^-1 of the (weighted) least-squares curve:
    // A = sum_i w_i J_i^T J_i, M = sum_i w_i^2 sigma^2 v_i J_i^T J_i. Unweighted
    // (w = 1) this is the sandwich of the plain fit; with weights 1/v_i from the
    // same variance function it is sigma^2 A^-1, the weighted fit's own.
    std::vector<double> weight(static_cast<size_t>(N) + 1, 1.0);
    for (int i = 1; i <= N; ++i)
        if (!PointWeight(fit, X[i], Y[i], weight[static_cast<size_t>(i)])) {
            Error =
                "the fit's weight cannot be formed at the standard X = " + FormatSignificant(X[i]);
            return false;
        }
    TMatrix A, Ainv, M;
    AllocMatrix(A, last, last);
    AllocMatrix(Ainv, last, last);
    AllocMatrix(M, last, last);
    for (int i = 1; i <= N; ++i) {
        const double w = weight[static_cast<size_t>(i)];
        for (int j = first; j <= last; ++j)
            for (int k = first; k <= last; ++k) {
                A[j][k] += w * J[i][j] * J[i][k];
                M[j][k] += w * w * vf.Sigma2 * shape[static_cast<size_t>(i)] * J[i][j] * J[i][k];
            }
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

bool PredictionVariance(const PrecisionModel& model, double x, int wells, double& var,
                        bool exponentUncertainty) {
    double y = 0.0, slope = 0.0, v = 0.0;
    TVector grad;
    if (wells < 1 || !CurvePoint(model.Fit, x, y, slope, grad)) return false;
    if (!VarianceShape(model.Variance, y, v)) return false;
    double q = 0.0;
    const int first = model.Fit.FirstParam, last = model.Fit.LastParam;
    for (int j = first; j <= last; ++j)
        for (int k = first; k <= last; ++k)
            q += grad[j] * model.ParamCov[j][k] * grad[k];
    double spread = 1.0;
    const VarianceFunction& vf = model.Variance;
    if (exponentUncertainty && vf.Power && vf.ThetaSe > 0.0) {
        const double d = std::log(std::clamp(y, vf.MuLow, vf.MuHigh)) - vf.LogMeanCentre;
        spread = std::exp(2.0 * vf.ThetaSe * vf.ThetaSe * d * d);
    }
    var = model.Variance.Sigma2 * v * spread / wells + q;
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

} // namespace tavelo
