// tavelo-fit: fits the window's models to X/Y text through the window's own fit
// command (src/app/fitcommand.h), so every number and message is the window's.
// Reading, option parsing, collection, the fit and the output are separate
// functions so that they can be tested without running the program.
#pragma once

#include "app/batchfit.h"
#include "app/collect.h"
#include "app/fitcommand.h"
#include "app/fitresult.h"
#include "app/workingrange.h"
#include "numeric/matrices.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tavelo {

// The exit statuses ExitFitDone, ExitBadData, ExitBadUsage and ExitNotConverged
// are in app/fitstatus.h, beside the table of fit statuses that gives them.

// Input limits: a larger input is refused with a message instead of being read
// until memory runs out.
inline constexpr std::size_t MaxInputBytes = std::size_t{64} << 20;
inline constexpr int MaxDataLines = 100000;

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
    std::string XTitle = "X 值"; // --x-title, --y-title: the window's axis title edits
    std::string YTitle = "Y 值";
    bool Json = false;
    bool Help = false;
    int Jobs = 0;                   // --jobs: inputs fitted at a time; 0 = one per core
    std::vector<std::string> Files; // empty: standard input; "-": standard input
    // Working range (cli/rangecli.h): --samples, --cv-limit, --confidence, --profile.
    std::string SamplesFile;
    double CvLimit = RangeSettings{}.CvLimit;
    double Confidence = RangeSettings{}.Confidence;
    bool RangeLevelGiven = false; // --cv-limit or --confidence given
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

// Reads a whole file or stream, at most MaxInputBytes. A directory, a file that
// cannot be opened or a read error: "cannot read"; too large: says so.
bool ReadInputFile(const std::string& Path, std::string& Text, std::string& Error);
bool ReadInputStream(std::istream& In, std::string& Text, std::string& Error);

// Points 1..N of X and Y (index 0 unused), as the window collects them.
using CliData = BatchPoints;

// Collects the window's copy text: a UTF-8 byte-order mark is skipped; lines
// end in LF or CR LF; blank lines and lines starting with '#' are skipped; the
// first other line may be the header "x<TAB>y"; every further line is one data
// row (row numbers from 1) of an X and a Y field separated by tabs or blanks.
// Rows in Request.Exclude are left out unread, as the window's "×" marker does;
// every other row goes through the app's collection (number reading,
// background, transforms) with its messages. More than MaxDataLines data rows
// or more than two fields on a line are refused. On failure Error holds the
// message (the window's text, after "line L: " where a line is at fault).
bool CollectFitText(std::string_view Text, const CliFitRequest& Request, CliData& Data,
                    std::string& Error);

using CliConversion = BatchConversion;

// What the request hands to the app's batch fit (without the points).
BatchRequest CliBatchRequest(const CliFitRequest& Request);

// The outcome of one input: the batch fit's result (HasFit false when the
// input could not be read or collected, or the polynomial was refused) and
// what the tool adds.
struct CliOutcome : BatchResult {
    std::string Name;                  // file name, or "standard input"
    std::string Error;                 // why nothing was fitted (Exit 1 without a fit)
    std::vector<std::string> Messages; // for standard error, in order
    std::string PlotWritten;           // the PNG file written
};

// Draws the curve view of an outcome (its fit and points) into a PNG file of
// Width x Height pixels with the window's canvas and fonts; false with Error
// set when it cannot. The program's entry supplies it where the window's
// toolkit is built; without one, --plot is refused.
struct CliPlotRequest {
    std::string File;
    int Width = 0;
    int Height = 0;
    std::string XTitle;
    std::string YTitle;
};
using CliPlotWriter =
    std::function<bool(const CliOutcome& Outcome, const CliPlotRequest& Plot, std::string& Error)>;

// Collects Text and fits it as the request asks; draws the curve with `Plot`
// (--plot); builds the report with the window's report command (--report);
// converts the inputs of --y-to-x and --x-to-y with the window's ConvertInput.
CliOutcome FitInputText(const CliFitRequest& Request, const std::string& Name,
                        std::string_view Text, const CliPlotWriter& Plot = {});

// The plot file of input `Name`: Request.PlotFile with "{}" replaced by the
// input's file name without folder and extension.
std::string PlotFileFor(const CliFitRequest& Request, const std::string& Name);

// One JSON object of an outcome (numbers with 17 significant digits,
// non-finite as null).
std::string FormatFitJson(const CliFitRequest& Request, const CliOutcome& Outcome);
// A readable summary of an outcome (empty when there is no fit).
std::string FormatFitSummary(const CliFitRequest& Request, const CliOutcome& Outcome);
std::string FitUsageText();

// Text in double quotes with JSON escapes; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view Text);

// The whole program: returns the exit status.
int RunTaveloFit(const std::vector<std::string>& Args, std::istream& In, std::ostream& Out,
                 std::ostream& Err, const CliPlotWriter& Plot = {});

} // namespace tavelo
