// The result of one fit of the window's fit command, as a value: which model
// with which options, the parameters with their covariance and statistics, what
// happened (a status naming its cause), the messages the fit wants shown, and
// the knots or OD0 of the two fits the application does itself. Evaluation,
// inverse, report, plot and conversions read a FitResult, never a model that
// happens to be selected in the library.
#pragma once

#include <string>
#include <vector>

#include "app/fitstatus.h"
#include "app/services.h"
#include "numeric/matrices.h"
#include "regress/regress.h"

namespace tavelo {

// A message box the fit asks the window to show, in order, before its outcome.
struct FitMessage {
    std::string Caption;
    std::string Text;
    MessageIcon Icon = MessageIcon::Error;
};

// One knot of the interpolating spline: X, the mean response of its
// replicates (their sum while the knots are built), and how many were merged.
struct SplineKnot {
    double X = 0.0;
    double Y = 0.0;
    int Count = 0;
};

// The cubic of one spline interval, in absolute x: A3 x^3 + A2 x^2 + A1 x + A0.
struct SplineSegment {
    double A3 = 0.0;
    double A2 = 0.0;
    double A1 = 0.0;
    double A0 = 0.0;
};

// Weights of a library fit: none (the default), 1/Y or 1/Y^2 of the observed
// response, or 1/variance from the variance function learnt from the
// standards' replicates, taken at the curve's value and refitted a few rounds.
enum class Weighting { None, InverseY, InverseY2, Variance };
const char* WeightingName(Weighting weights); // "none", "1/y", "1/y2", "variance"
// The weights as a formula for texts: "1", "1/Y", "1/Y^2", "1/variance".
const char* WeightingFormula(Weighting weights);
bool WeightingOfName(const std::string& name, Weighting& weights);

struct FitResult {
    int Item = 0;      // model list item that was fitted
    int ModelCode = 0; // library code, or ModelCodeSpline / ModelCodeLogitLog
    // Options handed to the library (0..4): opt0 = element 0, opt1 = element 1.
    // All zero for the spline and logit-log.
    TVector ModelOptions;

    FitStatus Status = FitStatus::Refused;
    int DriverCode = 0; // FitModel's code for library fits
    // Library fits: the starting curve of the fit kept ("data", "mirrored", ...,
    // FitStartName), and whether it lies at a limit of its family (a step, or an
    // extreme shape exponent) rather than being an ordinary curve.
    std::string Start = "data";
    bool AtFamilyLimit = false;
    std::string FaultText; // ArithmeticFault: the fault's text
    std::vector<FitMessage> Messages;

    // Fitted parameters 0..LastParam (FirstParam..LastParam are fitted; the
    // logit-log line has 0..3 with P0 = a, P1 = b).
    int FirstParam = 0;
    int LastParam = 0;
    TVector Params;
    // Set when Status is Fitted for a library model: the covariance of the
    // parameters scaled by the residual variance, their standard errors and the
    // fit statistics.
    bool HasStatistics = false;
    TMatrix Covariance;
    TVector StdErrors;
    FitStatistics Stats;
    int PointCount = 0; // points the fit used

    // The weights the fit used; with variance weights the power law's exponent
    // and the span of means it is held to (the variance is constant beyond), and
    // why the fit is unweighted after all when the replicates gave no power law.
    Weighting Weights = Weighting::None;
    double WeightTheta = 0.0;
    double WeightMuLow = 0.0;
    double WeightMuHigh = 0.0;
    std::string WeightNote;

    double OD0 = 0.0; // logit-log: mean response at concentration 0
    std::vector<SplineKnot> SplineKnots;
    std::vector<SplineSegment> SplineCoeffs; // interval k runs from knot k to knot k+1
};

} // namespace tavelo
