// tavelo-fit's command line: the options, their checks, the usage text, and
// what a request hands to the app's batch fit.
#pragma once

#include "app/batchfit.h"
#include "app/collect.h"
#include "app/fitcommand.h"
#include "app/workingrange.h"

#include <string>
#include <vector>

namespace tavelo {

// What the command line asks for.
struct CliFitRequest {
    int Item = 0;         // model list item (ModelTable), --model
    bool Poly = false;    // --model poly: item of the polynomial row with Degree
    int Degree = 0;       // --degree, only with --model poly (2..MaxPolyDegree)
    bool General = false; // --general
    bool Constant = true; // cleared by --no-constant
    bool WideUpper = false;
    bool WideLower = false;
    double Tol = 0.001;
    Weighting Weights = Weighting::None; // --weights
    int MaxIter = 4000;
    int XTransform = TransformNone; // --x-transform
    int YTransform = TransformNone; // --y-transform
    bool SubtractBackground = false;
    std::string BackgroundText; // --background, checked to be a number
    std::vector<int> Exclude;   // --exclude: data rows left out, ascending, unique
    // --y-to-x / --x-to-y: the conversion inputs, each argument split into values
    // as the conversion views split a typed line.
    std::vector<std::string> YToX;
    std::vector<std::string> XToY;
    bool Report = false;  // --report: the window's report text
    std::string PlotFile; // --plot: PNG of the curve view ("{}": the input's name)
    int PlotWidth = 431;  // --size WxH; the window's curve picture by default
    int PlotHeight = 407;
    bool PlotLogX = false;       // --log-x: the dose axis of --plot over decades
    std::string XTitle = "X 值"; // --x-title, --y-title: the window's axis title edits
    std::string YTitle = "Y 值";
    bool Json = false;
    bool Help = false;
    int Jobs = 0;                   // --jobs: inputs fitted at a time; 0 = one per core
    std::vector<std::string> Files; // empty: standard input; "-": standard input
    // Working range (cli/rangecli.h): --samples, --cv-limit, --confidence, --profile,
    // --range-rule.
    std::string SamplesFile;
    RangeRule Rule = RangeSettings{}.Rule;
    double CvLimit = RangeSettings{}.CvLimit;
    double Confidence = RangeSettings{}.Confidence;
    bool RangeLevelGiven = false; // --cv-limit, --confidence or --range-rule given
    bool PoolVariance = false;    // --pool-variance: one exponent from every input's replicates
    GivenTheta Theta;             // --theta, or the pooled exponent once estimated
    std::string ProfileFile;
    std::vector<std::vector<double>> Samples; // read from SamplesFile before the fits
};

// The --model names: the model table's names and "poly".
std::string CliModelName(const CliFitRequest& Request);

// Parses the arguments after the program name. Returns false with Error set on
// an unknown option, a missing or bad value, or an option the model does not take.
bool ParseFitArgs(const std::vector<std::string>& Args, CliFitRequest& Request, std::string& Error);

// What the request hands to the app's collection and fit command.
CollectOptions CliCollectOptions(const CliFitRequest& Request);
ModelChoice CliModelChoice(const CliFitRequest& Request);
FitSettings CliFitSettings(const CliFitRequest& Request);

// What the request hands to the app's batch fit (without the points).
BatchRequest CliBatchRequest(const CliFitRequest& Request);

// The plot file of input `Name`: Request.PlotFile with "{}" replaced by the
// input's file name without folder and extension.
std::string PlotFileFor(const CliFitRequest& Request, const std::string& Name);

std::string FitUsageText();

} // namespace tavelo
