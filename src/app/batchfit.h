// The batch tool's calculator: one request (the collected points, the model,
// the fit settings and which outputs are wanted) through the window's fit
// command, with what the window would say, the residual sum of squares, the
// report, the conversions and the working range returned as values. Reading
// input, options, drawing files and writing text or JSON belong to the tool.
#pragma once

#include "app/collect.h"
#include "app/fitcommand.h"
#include "app/fitresult.h"
#include "app/workingrange.h"
#include "numeric/matrices.h"

#include <string>
#include <vector>

namespace tavelo {

// |X| up to this counts as zero concentration (logit-log's OD0, the spline's
// merging of equal X); non-zero values that small get a warning.
inline constexpr double ZeroConcentrationTolerance = 1e-7;
// A polynomial of any degree: points x (degree + 1) at most this, so that the
// design matrix of a long input at a high degree stays small (16 MB of doubles).
inline constexpr long long MaxPolyCells = 2000000;

// Points 1..N of X and Y (index 0 unused), as the window collects them.
struct BatchPoints {
    TVector X;
    TVector Y;
    int N = 0;
};

// One conversion: the input value and the window's result text.
struct BatchConversion {
    std::string Input;
    std::string Result;
};

struct BatchRequest {
    BatchPoints Data; // the points as collected
    ModelChoice Model;
    FitSettings Settings;
    // Background and transforms of the collection: the conversions undo them
    // around the curve, the samples' responses get them as the standards did.
    CollectOptions Options;
    bool Report = false;           // the window's report text
    std::vector<std::string> YToX; // conversion inputs, each split into values as a
    std::vector<std::string> XToY; // conversion view splits a typed line
    bool Range = false;            // the working range of the standards and samples
    RangeSettings RangeLevels;
    std::vector<std::vector<double>> Samples; // raw responses, one inner vector per sample
    bool Precision = false;                   // the precision model, for a picture of the profile
};

// Whether a polynomial of the requested degree (Model.PolyDegree > 0) can be
// fitted to the points; any other model always can.
enum class PolySize {
    Fits,
    MoreCoefficientsThanPoints, // degree + 1 > N
    TooLarge,                   // N x (degree + 1) > MaxPolyCells
};
PolySize CheckPolySize(int degree, int pointCount);

struct BatchResult {
    // Said about the collected points before the fit (near-zero concentrations).
    std::vector<std::string> Warnings;
    PolySize PolyCheck = PolySize::Fits; // not Fits: nothing was fitted
    bool HasFit = false;                 // the fit command ran
    FitResult Fit;
    BatchPoints Standards; // the points as collected
    BatchPoints Data;      // the points as the fit left them (sorted, or logit-log's own)
    // The texts of the window's messages after the fit (FitNotices) with the
    // fault's text or the status after them, and the status of a refusal the
    // window shows nothing for.
    std::vector<std::string> FitMessages;
    bool HasRss = false; // false when the curve could not be evaluated at every point
    double Rss = 0.0;    // residual sum of squares of Data against the curve

    // Only when a curve exists (CurveAvailable):
    bool HasReport = false;
    std::string Report;        // the window's report text (CR LF line ends)
    std::string ReportMessage; // when asked for and not built: the window's error report
    std::vector<BatchConversion> YToX;
    std::vector<BatchConversion> XToY;
    bool HasRange = false;
    RangeReport Range;
    std::vector<std::string> RangeMessages; // samples left out
    bool HasPrecision = false;
    PrecisionModel Precision;
    std::string PrecisionMessage; // why there is none, when asked for

    // The batch tool's exit status so far: the status's (FitStatusExit), or
    // ExitBadData for a refused polynomial or a report that was not built.
    int Exit = 0;
};

// The near-zero concentration warning of points 1..N (empty when none is).
std::vector<std::string> ConcentrationWarnings(const BatchPoints& points);

// Residual sum of squares of points 1..N against the fitted curve; false when
// there is no curve or it cannot be evaluated at a point. A polynomial of any
// degree is evaluated by Horner's rule, which for degrees 2 and 3 is the
// window's evaluation operation for operation. Leaves the IEEE flags as it
// found them.
bool ResidualSumOfSquares(const FitResult& fit, const BatchPoints& points, double& rss);

// The fit of one request and everything asked of it. Never throws for a fault
// of the calculation.
BatchResult RunBatchFit(const BatchRequest& request);

} // namespace tavelo
