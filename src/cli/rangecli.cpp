#include "cli/rangecli.h"

#include "app/collect.h"
#include "app/profileplot.h"
#include "app/rastercanvas.h"
#include "app/workingrange.h"

namespace tavelo {

namespace {

constexpr int ProfileWidth = 640;
constexpr int ProfileHeight = 420;

} // namespace

bool IsRangeOption(const std::string& Option) {
    return Option == "--samples" || Option == "--cv-limit" || Option == "--confidence" ||
           Option == "--profile" || Option == "--range-rule" || Option == "--theta";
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
    if (Option == "--theta") {
        double theta = 0.0;
        if (!TryReadNumber(Value, theta) ||
            !(theta >= MinPlausibleTheta && theta <= MaxPlausibleTheta)) {
            Error = "--theta takes a variance exponent from -0.5 to 2.5";
            return false;
        }
        Request.Theta = GivenTheta{true, theta, 0.0, 0, 0};
        return true;
    }
    if (Option == "--range-rule") {
        if (Value != RangeRuleName(RangeRule::Profile) &&
            Value != RangeRuleName(RangeRule::Calibrators)) {
            Error = "--range-rule takes profile or calibrators";
            return false;
        }
        Request.Rule = Value == RangeRuleName(RangeRule::Profile) ? RangeRule::Profile
                                                                  : RangeRule::Calibrators;
        Request.RangeLevelGiven = true;
        return true;
    }
    double pct = 0.0;
    if (!TryReadNumber(Value, pct) || !(pct > 0.0 && pct < 100.0)) {
        Error = Option + " takes a percentage above 0 and below 100";
        return false;
    }
    // The levels the intervals hold their precision at (app/workingrange.h).
    if (Option == "--confidence" && !(pct >= MinConfidencePercent && pct <= MaxConfidencePercent)) {
        Error = "--confidence takes a level from 50 to 99.9999 (percent)";
        return false;
    }
    (Option == "--cv-limit" ? Request.CvLimit : Request.Confidence) = pct / 100.0;
    Request.RangeLevelGiven = true;
    return true;
}

bool CheckRangeOptions(const CliFitRequest& Request, std::string& Error) {
    const bool analysis = !Request.SamplesFile.empty() || !Request.ProfileFile.empty();
    if ((Request.Theta.Given || Request.PoolVariance) && !analysis) {
        Error = "--theta and --pool-variance apply only with --samples or --profile";
        return false;
    }
    if (Request.Theta.Given && Request.PoolVariance) {
        Error = "--theta and --pool-variance exclude each other: give one";
        return false;
    }
    if (Request.RangeLevelGiven && !analysis) {
        Error = "--cv-limit, --confidence and --range-rule apply only with --samples or "
                "--profile";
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

void WriteProfile(const CliFitRequest& Request, CliOutcome& O) {
    if (Request.ProfileFile.empty() || !O.HasRange) return;
    if (!O.HasPrecision) {
        O.Messages.push_back("no precision profile: " + O.PrecisionMessage);
        return;
    }
    ProfilePlotInput input;
    input.Model = &O.Precision;
    input.Range = O.Range.Range;
    input.CvLimit = Request.CvLimit;
    RasterCanvas canvas(ProfileWidth, ProfileHeight);
    const DrawResult drawing = DrawPrecisionProfile(canvas, input);
    if (!drawing.Drawn) {
        O.Messages.push_back("no precision profile: " + drawing.FaultText);
        return;
    }
    std::string error;
    if (!canvas.WritePng(Request.ProfileFile, error)) {
        O.Messages.push_back(error);
        O.Exit = ExitBadData; // a picture asked for and not written is no success
        return;
    }
    O.ProfileWritten = Request.ProfileFile;
}

} // namespace tavelo
