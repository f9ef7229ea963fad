#include "app/batchfit.h"

#include "app/convert.h"
#include "app/evaluate.h"
#include "app/fitbutton.h"
#include "app/report.h"
#include "models/models.h"
#include "models/polynom.h"
#include "numeric/fpfault.h"

#include <cmath>

namespace tavelo {

namespace {

std::vector<BatchConversion> Convert(const FitResult& fit, const CollectOptions& options,
                                     int viewMode, const std::vector<std::string>& inputs) {
    std::vector<BatchConversion> out;
    for (const std::string& line : inputs)
        for (const std::string& value : SplitConversionInput(line))
            out.push_back({value, ConvertInput(fit, options, viewMode, value)});
    return out;
}

// The window's texts of what it says after the fit, with what the boxes do not
// show: the fault's text, the status behind the notice, the cause of a refusal
// that has no message of its own.
std::vector<std::string> FitMessageTexts(const FitResult& fit) {
    std::vector<std::string> texts;
    for (const FitNotice& n : FitNotices(fit)) {
        switch (n.Kind) {
        case FitNoticeKind::FitMessage:
            texts.push_back(n.Box.Text);
            break;
        case FitNoticeKind::CalculationError:
            texts.push_back(n.Box.Text + "(calculation error: " + fit.FaultText + ")");
            break;
        case FitNoticeKind::NonConvergence:
            texts.push_back(n.Box.Text + " (" + DescribeFitStatus(fit.Status) + ")");
            break;
        case FitNoticeKind::FamilyLimit:
            texts.push_back(n.Box.Text + " (the best curve is a limit of the model: a step or an "
                                         "extreme shape exponent)");
            break;
        }
    }
    if (fit.Status == FitStatus::Refused && fit.Messages.empty())
        texts.push_back(DescribeFitStatus(fit.Status));
    return texts;
}

// The report of the fit over a copy of the points (the report sorts them), as
// the report button builds it.
void BuildBatchReport(const FitResult& fit, const BatchPoints& points, BatchResult& r) {
    if (!HasReport(fit)) {
        r.ReportMessage = FaultMessageText("");
        return;
    }
    TVector x = points.X, y = points.Y;
    try {
        r.Report = BuildReport(fit, x, y, points.N);
        r.HasReport = true;
    } catch (const ArithmeticFault& fault) {
        r.ReportMessage = FaultMessageText(fault.what());
    }
}

// The working range of the standards and samples. The samples' responses go
// through the same background and Y transform as the standards' did.
void AnalyseRange(const BatchRequest& request, BatchResult& r) {
    const CollectOptions& options = request.Options;
    const double background = BackgroundValue(options.SubtractBackground, options.BackgroundText,
                                              options.DecimalSeparator);
    std::vector<std::vector<double>> samples = request.Samples;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        for (double& w : samples[k]) {
            double v = w - background;
            if (!TransformValue(v, options.YTransform)) {
                r.RangeMessages.push_back(
                    "sample " + std::to_string(k + 1) +
                    ": a response cannot be transformed; the sample is left out");
                samples[k].clear();
                break;
            }
            w = v;
        }
    }
    const BatchPoints& s = r.Standards;
    r.Range = AnalyseWorkingRange(r.Fit, s.X, s.Y, s.N, samples, request.RangeLevels);
    r.HasRange = true;
    if (!request.Precision) return;
    if (!r.Range.Available) {
        r.PrecisionMessage = r.Range.Message;
        return;
    }
    r.HasPrecision =
        BuildPrecisionModel(r.Fit, s.X, s.Y, s.N, request.RangeLevels.Confidence, r.Precision,
                            r.PrecisionMessage, request.RangeLevels.Theta);
}

} // namespace

PolySize CheckPolySize(int degree, int pointCount) {
    const long long coefficients = static_cast<long long>(degree) + 1;
    if (coefficients > pointCount) return PolySize::MoreCoefficientsThanPoints;
    if (coefficients * pointCount > MaxPolyCells) return PolySize::TooLarge;
    return PolySize::Fits;
}

std::vector<std::string> ConcentrationWarnings(const BatchPoints& points) {
    int tiny = 0;
    for (int i = 1; i <= points.N; ++i)
        if (points.X[i] != 0.0 && std::fabs(points.X[i]) <= ZeroConcentrationTolerance) ++tiny;
    if (tiny == 0) return {};
    return {"warning: " + std::to_string(tiny) +
            (tiny == 1 ? " concentration is" : " concentrations are") +
            " not zero but at most 1e-7 in absolute value; the calculator counts them as zero "
            "concentration"};
}

bool ResidualSumOfSquares(const FitResult& fit, const BatchPoints& points, double& rss) {
    if (!CurveAvailable(fit.Status)) return false;
    FpFlagsScope keeper;
    double sum = 0.0;
    if (fit.ModelCode != ModelPolynomial) {
        TVector curve;
        if (!EvaluateModelPoints(fit, points.X, points.N, curve)) return false;
        for (int i = 1; i <= points.N; ++i) {
            const double d = points.Y[i] - curve[i];
            sum += d * d;
        }
        rss = sum;
        return std::isfinite(sum);
    }
    for (int i = 1; i <= points.N; ++i) {
        const double y = Poly(points.X[i], fit.Params, fit.LastParam);
        if (FpFaultPending() || !std::isfinite(y)) return false;
        const double d = points.Y[i] - y;
        sum += d * d;
    }
    rss = sum;
    return std::isfinite(sum);
}

BatchResult RunBatchFit(const BatchRequest& request) {
    BatchResult r;
    r.Warnings = ConcentrationWarnings(request.Data);
    if (request.Model.PolyDegree > 0) {
        r.PolyCheck = CheckPolySize(request.Model.PolyDegree, request.Data.N);
        if (r.PolyCheck != PolySize::Fits) {
            r.Exit = ExitBadData;
            return r;
        }
    }
    r.Standards = request.Data;
    r.Data = request.Data;
    r.Fit = RunFitCommand(request.Model, request.Settings, r.Data.X, r.Data.Y, r.Data.N);
    r.HasFit = true;
    r.FitMessages = FitMessageTexts(r.Fit);
    r.Exit = FitStatusExit(r.Fit.Status);
    r.HasRss = ResidualSumOfSquares(r.Fit, r.Data, r.Rss);
    if (!CurveAvailable(r.Fit.Status)) return r;
    if (request.Report) {
        BuildBatchReport(r.Fit, r.Data, r);
        if (!r.HasReport) r.Exit = ExitBadData;
    }
    r.YToX = Convert(r.Fit, request.Options, ViewYToX, request.YToX);
    r.XToY = Convert(r.Fit, request.Options, ViewXToY, request.XToY);
    if (request.Range) AnalyseRange(request, r);
    return r;
}

} // namespace tavelo
