#include "app/workingrange.h"

#include "app/collect.h"
#include "app/evaluate.h"
#include "app/modeltable.h"
#include "app/numtext.h"
#include "models/models.h"
#include "numeric/fpfault.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace tavelo {

namespace {

double Infinity() {
    return std::numeric_limits<double>::infinity();
}

} // namespace

bool CurvePoint(const FitResult& fit, double x, double& y, double& slope, TVector& grad) {
    const ModelFamily* family = FamilyOf(fit.ModelCode); // none for the window's own fits
    if (family == nullptr) return false;
    if (static_cast<int>(grad.size()) < fit.LastParam + 1) AllocVector(grad, fit.LastParam);
    ModelSpec model = ModelSpecOfFit(fit);
    model.PolyDegree = fit.LastParam; // the fitted coefficients, whatever the options say
    FpFlagsScope flags;
    if (!family->Curve(model, fit.Params, x, y, slope, grad)) return false;
    if (FpFaultPending() || !std::isfinite(y) || !std::isfinite(slope)) return false;
    for (int j = fit.FirstParam; j <= fit.LastParam; ++j)
        if (!std::isfinite(grad[j])) return false;
    return true;
}

SampleFlag FlagAgainstRange(double concentration, const WorkingRange& range,
                            const ConcentrationInterval& interval) {
    constexpr double EndTolerance = 1e-9;
    if (concentration < range.Lloq - EndTolerance * std::fabs(range.Lloq))
        return SampleFlag::BelowLloq;
    if (concentration > range.Uloq + EndTolerance * std::fabs(range.Uloq))
        return SampleFlag::AboveUloq;
    const bool none = interval.Method == IntervalMethod::None;
    const bool below = none || interval.LowerOpen, above = none || interval.UpperOpen;
    return below && above ? SampleFlag::IntervalOpenBoth
           : below        ? SampleFlag::IntervalOpenBelow
           : above        ? SampleFlag::IntervalOpenAbove
                          : SampleFlag::InRange;
}

const char* SampleFlagText(SampleFlag flag) {
    switch (flag) {
    case SampleFlag::InRange:
        return "in range";
    case SampleFlag::IntervalOpenBelow:
        return "interval open below";
    case SampleFlag::IntervalOpenAbove:
        return "interval open above";
    case SampleFlag::IntervalOpenBoth:
        return "interval open on both sides";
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

std::string IntervalEndText(bool open, double value, double lowestStandard) {
    std::string text;
    if (open) text += value <= lowestStandard ? '<' : '>';
    text += FormatSignificant(value);
    return text;
}

const char* RangeRuleName(RangeRule rule) {
    return rule == RangeRule::Calibrators ? "calibrators" : "profile";
}

WorkingRange FindCalibratorRange(const std::vector<StandardRecovery>& levels, double cvLimit) {
    WorkingRange r;
    auto passes = [&](size_t k, double tolerancePct) {
        const StandardRecovery& L = levels[k];
        return L.HasBackCalc && L.HasCv && L.Cv <= cvLimit &&
               std::fabs(L.RecoveryPct - 100.0) <= tolerancePct;
    };
    r.MinCv = Infinity();
    for (const StandardRecovery& L : levels)
        if (L.HasCv && L.Cv < r.MinCv) {
            r.MinCv = L.Cv;
            r.MinCvAt = L.X;
        }
    // The longest run of levels within 20 %; of equally long ones the one with
    // the smaller CV.
    size_t bestFirst = 0, bestLength = 0;
    double bestCv = Infinity();
    for (size_t k = 0; k < levels.size();) {
        if (!passes(k, 20.0)) {
            ++k;
            continue;
        }
        size_t end = k;
        double runCv = Infinity();
        while (end < levels.size() && passes(end, 20.0))
            runCv = std::min(runCv, levels[end++].Cv);
        const size_t length = end - k;
        if (length > bestLength || (length == bestLength && runCv < bestCv)) {
            bestFirst = k;
            bestLength = length;
            bestCv = runCv;
        }
        k = end;
    }
    if (bestLength == 0) return r;
    size_t first = bestFirst, last = bestFirst + bestLength - 1;
    if (first > 0 && passes(first - 1, 25.0)) --first;
    if (last + 1 < levels.size() && passes(last + 1, 25.0)) ++last;
    if (first == last) return r;
    r.Found = true;
    r.Lloq = levels[first].X;
    r.Uloq = levels[last].X;
    r.LloqAtStandard = first == 0;
    r.UloqAtStandard = last + 1 == levels.size();
    return r;
}

namespace {

// Mean, SD and replicate CV of a sample's wells. The mean and SD are formed on
// wells scaled by the largest magnitude when the plain sums overflow, so that
// wells near the largest double still have a mean. A replicate CV is SD/|mean|;
// with a mean of 0 it is undefined, and a sample whose wells disagree that much
// is flagged like one above the limit.
void DescribeWells(const std::vector<double>& wells, double cvLimit, SampleResult& s) {
    if (wells.empty()) return;
    const double n = static_cast<double>(wells.size());
    // Mean and sum of squared deviations of the wells divided by scale.
    auto moments = [&](double scale, double& mean, double& ss) {
        double sum = 0.0;
        for (double w : wells)
            sum += w / scale;
        mean = sum / n;
        ss = 0.0;
        for (double w : wells)
            ss += (w / scale - mean) * (w / scale - mean);
    };
    double scale = 1.0, mean = 0.0, ss = 0.0;
    moments(scale, mean, ss);
    if (!std::isfinite(mean) || !std::isfinite(ss)) {
        scale = 0.0;
        for (double w : wells)
            scale = std::max(scale, std::fabs(w));
        moments(scale, mean, ss); // every term now within [-1, 1]: no overflow
    }
    s.Mean = mean * scale;
    s.HasMean = std::isfinite(s.Mean);
    if (wells.size() < 2 || !s.HasMean) return;
    const double sd = std::sqrt(ss / (n - 1.0)) * scale;
    if (s.Mean == 0.0) {
        s.ReplicateCvHigh = sd > 0.0; // wells that disagree around a mean of 0
        return;
    }
    s.ReplicateCv = sd / std::fabs(s.Mean);
    s.HasReplicateCv = std::isfinite(s.ReplicateCv);
    s.ReplicateCvHigh = !s.HasReplicateCv || s.ReplicateCv > cvLimit;
}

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
        if (!s.HasMean) continue;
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
    rep.Samples.reserve(samples.size());
    for (const std::vector<double>& wells : samples) {
        SampleResult s;
        s.Responses = wells;
        DescribeWells(wells, settings.ReplicateCvLimit, s);
        rep.Samples.push_back(std::move(s));
    }

    PrecisionModel model;
    if (!BuildPrecisionModel(fit, X, Y, N, settings.Confidence, model, rep.Message,
                             settings.Theta)) {
        if (!IsLibraryCode(fit.ModelCode) && fit.Status == FitStatus::Fitted)
            FlagAgainstStandards(fit, X, N, rep);
        return rep;
    }
    rep.Available = true;
    rep.Warnings = model.Warnings;
    rep.Variance = model.Variance;
    rep.Df = model.Df;
    rep.T = model.T;
    rep.LowestStandard = model.LowestStandard;
    rep.HighestStandard = model.HighestStandard;
    // Standards: back-calculated level means with their recovery and CV.
    for (const StandardLevel& L : GroupStandardLevels(X, Y, N)) {
        if (!(L.X > SameLevelTolerance)) continue;
        StandardRecovery sr;
        sr.X = L.X;
        sr.Mean = L.Mean;
        sr.Count = L.Count;
        sr.HasBackCalc = BackCalculate(model, L.Mean, sr.BackCalc);
        if (sr.HasBackCalc) sr.RecoveryPct = 100.0 * sr.BackCalc / L.X;
        sr.HasCv = ConcentrationCv(model, L.X, settings.ProfileWells, sr.Cv);
        rep.Standards.push_back(sr);
    }
    rep.Range = settings.Rule == RangeRule::Calibrators
                    ? FindCalibratorRange(rep.Standards, settings.CvLimit)
                    : FindWorkingRange(model, settings.CvLimit, settings.ProfileWells);
    const WorkingRange& wr = rep.Range;
    // A level at the working range's limits (the outermost levels inside it) or
    // outside it is allowed 25 %, the others 20 %. Without a level inside the
    // working range every level is outside it.
    int firstInside = -1, lastInside = -1;
    for (size_t k = 0; k < rep.Standards.size(); ++k)
        if (wr.Found && rep.Standards[k].X >= wr.Lloq * (1 - 1e-12) &&
            rep.Standards[k].X <= wr.Uloq * (1 + 1e-12)) {
            if (firstInside < 0) firstInside = static_cast<int>(k);
            lastInside = static_cast<int>(k);
        }
    for (size_t k = 0; k < rep.Standards.size(); ++k) {
        StandardRecovery& sr = rep.Standards[k];
        const int ik = static_cast<int>(k);
        const bool atLimit = firstInside < 0 || ik <= firstInside || ik >= lastInside;
        sr.TolerancePct = atLimit ? 25.0 : 20.0;
        sr.Flagged = !sr.HasBackCalc || std::fabs(sr.RecoveryPct - 100.0) > sr.TolerancePct;
    }

    for (SampleResult& s : rep.Samples) {
        const int wells = static_cast<int>(s.Responses.size());
        if (!s.HasMean) {
            s.Flag = SampleFlag::NotComputable;
            continue;
        }
        if (!BackCalculate(model, s.Mean, s.Concentration)) {
            // No concentration, but the concentrations consistent with the
            // response may still be bounded: "above 94" says more than nothing.
            s.Flag = SampleFlag::NotComputable;
            s.Interval = InvertPredictionBandWithoutEstimate(model, s.Mean, wells);
            continue;
        }
        s.HasConcentration = true;
        s.HasCv = ConcentrationCv(model, s.Concentration, wells, s.Cv);
        s.Interval = InvertPredictionBand(model, s.Mean, s.Concentration, wells);
        if (!s.HasCv)
            s.Flag = SampleFlag::NotComputable;
        else if (!wr.Found)
            s.Flag = SampleFlag::NoWorkingRange;
        else
            s.Flag = FlagAgainstRange(s.Concentration, wr, s.Interval);
    }
    return rep;
}

bool ParseSampleText(std::string_view text, std::vector<std::vector<double>>& samples,
                     std::string& Error) {
    samples.clear();
    // A byte-order mark before the first line, as the standards file may have.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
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
            // The standards' number reader, so both files read the same numbers.
            const std::string_view field = line.substr(i, j - i);
            double v = 0.0;
            if (!TryReadNumber(field, v)) {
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
