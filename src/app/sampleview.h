// What the window tells the lab about trusting a concentration: the marks of
// conversions that lie beyond the standards or outside the working range, and
// the sample results view, which runs the batch tool's working-range analysis
// (RunBatchFit) on samples typed or pasted into the window and lays its
// results out as table cells in the window's language. Widget-free.
#pragma once

#include "app/batchfit.h"
#include "app/collect.h"
#include "app/convert.h"
#include "app/fitcommand.h"
#include "app/workingrange.h"

#include <string>
#include <vector>

namespace tavelo {

// What a back-calculated concentration is checked against: the non-zero
// standards' span in the units typed and, when one was found, the working range.
struct TrustLimits {
    bool HasStandards = false; // some standard concentration is not zero
    double LowestStandard = 0.0;
    double HighestStandard = 0.0;
    bool HasWorkingRange = false;
    double Lloq = 0.0;
    double Uloq = 0.0;
    double CvLimit = 0.0; // the working range's limit (fraction)
};

// The limits of a fit over its standards as collected (X transformed as the
// table's X column; concentrations within ZeroConcentrationTolerance of zero
// are not standards' ends). The working range needs untransformed
// concentrations and a curve with a covariance (not spline or logit-log).
TrustLimits ComputeTrustLimits(const FitResult& fit, const BatchPoints& standards,
                               const CollectOptions& options, const RangeSettings& settings);

// Why a conversion's concentrations cannot be trusted as read: one reason per
// limit passed, joined by "；"; empty when every concentration lies within
// (or there is none).
std::string ExtrapolationReason(const std::vector<double>& concentrations,
                                const TrustLimits& limits);

// Reads the two percentages into levels (as fractions): a CV limit above 0
// and below 100, a confidence from MinConfidencePercent to
// MaxConfidencePercent, as the batch tool accepts them; false with Error
// saying which one is wrong.
bool ReadSampleLevels(const std::string& cvLimitText, const std::string& confidenceText,
                      const std::string& decimalSeparator, RangeSettings& levels,
                      std::string& Error);

// The sample results view's request: the standards as collected for the last
// fit, the fit's model, settings and data options, the samples' text (one
// sample per line, replicate wells separated by tabs or blanks) and the levels.
struct SampleViewRequest {
    BatchPoints Standards;
    ModelChoice Model;
    FitSettings Settings;
    CollectOptions Options;
    std::string SamplesText;
    RangeSettings Levels;
};

// The view's cells. Numbers are written as the batch tool writes them
// (FormatSignificant); "-" where there is none.
struct SampleView {
    bool Ok = false;
    std::string Error;                // why nothing was analysed (samples text, X transform)
    BatchResult Batch;                // the batch fit with the working-range analysis
    std::vector<std::string> Summary; // variance function, level, working range, warnings
    std::vector<std::string> SampleHeader;
    std::vector<std::vector<std::string>> SampleRows;
    std::vector<bool> SampleOutside; // the sample's flag is not "within"
    std::vector<std::string> StandardHeader;
    std::vector<std::vector<std::string>> StandardRows;
    std::vector<bool> StandardFlagged;
};

// The samples text is read as the batch tool reads its samples file
// (ParseSampleText); an X transform is refused as the tool refuses it
// (concentrations are reported as typed).
SampleView RunSampleView(const SampleViewRequest& request);

// The window's text of a sample's flag (with the replicate note).
std::string SampleFlagCaption(const SampleResult& sample);

// The copy of the view: the sample table's header and rows, tab-separated,
// each line ending in CR LF.
std::string SampleTableCopyText(const SampleView& view);

} // namespace tavelo
