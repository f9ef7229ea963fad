#include "cli/rangecli.h"

#include "app/collect.h"
#include "app/profileplot.h"
#include "app/rastercanvas.h"
#include "numeric/fpfault.h"

namespace tavelo {

namespace {

constexpr int ProfileWidth = 640;
constexpr int ProfileHeight = 420;

} // namespace

bool IsRangeOption(const std::string& Option) {
    return Option == "--samples" || Option == "--cv-limit" || Option == "--confidence" ||
           Option == "--profile";
}

bool ParseRangeOption(const std::string& Option, const std::string& Value, CliFitRequest& Request,
                      std::string& Error) {
    if (Option == "--samples") {
        Request.SamplesFile = Value;
        return true;
    }
    if (Option == "--profile") {
        Request.ProfileFile = Value;
        return true;
    }
    double pct = 0.0;
    if (!TryReadNumber(Value, pct) || !(pct > 0.0 && pct < 100.0)) {
        Error = Option + " takes a percentage above 0 and below 100";
        return false;
    }
    (Option == "--cv-limit" ? Request.CvLimit : Request.Confidence) = pct / 100.0;
    Request.RangeLevelGiven = true;
    return true;
}

bool CheckRangeOptions(const CliFitRequest& Request, std::string& Error) {
    const bool analysis = !Request.SamplesFile.empty() || !Request.ProfileFile.empty();
    if (Request.RangeLevelGiven && !analysis) {
        Error = "--cv-limit and --confidence apply only with --samples or --profile";
        return false;
    }
    if (analysis && Request.XTransform != TransformNone) {
        Error = "--samples and --profile report concentrations as given: they do not take "
                "--x-transform";
        return false;
    }
    if (!Request.ProfileFile.empty() && Request.Files.size() > 1) {
        Error = "--profile draws one input's profile: give one input file";
        return false;
    }
    return true;
}

bool LoadSamples(CliFitRequest& Request, std::string& Error) {
    if (Request.SamplesFile.empty()) return true;
    std::string text;
    if (!ReadInputFile(Request.SamplesFile, text, Error)) return false;
    if (!ParseSampleText(text, Request.Samples, Error)) {
        Error = Request.SamplesFile + ": " + Error;
        return false;
    }
    return true;
}

void AnalyseRange(const CliFitRequest& Request, CliOutcome& O) {
    if (Request.SamplesFile.empty() && Request.ProfileFile.empty()) return;
    if (!O.HasFit || !CurveAvailable(O.Fit.Status)) return;
    // The samples' responses go through the same background and Y transform as
    // the standards' did.
    const CollectOptions options = CliCollectOptions(Request);
    const double background =
        BackgroundValue(options.SubtractBackground, options.BackgroundText, ".");
    std::vector<std::vector<double>> samples = Request.Samples;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        for (double& w : samples[k]) {
            double v = w - background;
            if (!TransformValue(v, options.YTransform)) {
                O.Messages.push_back("sample " + std::to_string(k + 1) +
                                     ": a response cannot be transformed; the sample is left out");
                samples[k].clear();
                break;
            }
            w = v;
        }
    }
    RangeSettings settings;
    settings.CvLimit = Request.CvLimit;
    settings.Confidence = Request.Confidence;
    O.Range =
        AnalyseWorkingRange(O.Fit, O.Standards.X, O.Standards.Y, O.Standards.N, samples, settings);
    O.HasRange = true;
    if (Request.ProfileFile.empty()) return;
    if (!O.Range.Available) {
        O.Messages.push_back("no precision profile: " + O.Range.Message);
        return;
    }
    PrecisionModel model;
    std::string error;
    if (!BuildPrecisionModel(O.Fit, O.Standards.X, O.Standards.Y, O.Standards.N,
                             settings.Confidence, model, error)) {
        O.Messages.push_back("no precision profile: " + error);
        return;
    }
    ProfilePlotInput input;
    input.Model = &model;
    input.Range = O.Range.Range;
    input.CvLimit = settings.CvLimit;
    RasterCanvas canvas(ProfileWidth, ProfileHeight);
    try {
        DrawPrecisionProfile(canvas, input);
    } catch (const ArithmeticFault& fault) {
        O.Messages.push_back(std::string("no precision profile: ") + fault.what());
        return;
    }
    if (!canvas.WritePng(Request.ProfileFile, error)) O.Messages.push_back(error);
}

} // namespace tavelo
