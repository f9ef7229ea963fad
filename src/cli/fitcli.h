// tavelo-fit: fits the window's models to X/Y text through the app's batch fit
// (src/app/batchfit.h) and so the window's own fit command, so every number and
// message is the window's. One input end to end (collect, fit, draw, tell) and
// the whole program; options (args), reading (input), workers (pool) and
// writing (output, json, rangeoutput) have their own units, so that each can be
// tested without running the program.
#pragma once

#include "cli/args.h"
#include "cli/input.h"

#include "app/batchfit.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tavelo {

using CliConversion = BatchConversion;

// The outcome of one input: the batch fit's result (HasFit false when the
// input could not be read or collected, or the polynomial was refused) and
// what the tool adds.
struct CliOutcome : BatchResult {
    std::string Name;                  // file name, or "standard input"
    std::string Error;                 // why nothing was fitted (Exit 1 without a fit)
    std::vector<std::string> Messages; // for standard error, in order
    std::string PlotWritten;           // the PNG file written
    std::string ProfileWritten;        // the precision profile's PNG file written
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
    bool LogX = false; // the dose axis over decades (--log-x)
};
using CliPlotWriter =
    std::function<bool(const CliOutcome& Outcome, const CliPlotRequest& Plot, std::string& Error)>;

// Collects Text and hands it to the app's batch fit with what the request asks
// for (report, conversions, working range); draws the curve with `Plot`
// (--plot) and the precision profile (--profile); gathers the messages for
// standard error in the order the window would give them.
CliOutcome FitInputText(const CliFitRequest& Request, const std::string& Name,
                        std::string_view Text, const CliPlotWriter& Plot = {});

// The whole program: returns the exit status.
int RunTaveloFit(const std::vector<std::string>& Args, std::istream& In, std::ostream& Out,
                 std::ostream& Err, const CliPlotWriter& Plot = {});

} // namespace tavelo
