// The application state the main window owns for the whole run: the view shown,
// the collected data, the chosen model and its fitted parameters, the inputs of
// the two conversion lists and the results of the two fits the window does
// itself (logit-log line, cubic spline).
#pragma once

#include <string>
#include <vector>

#include "numeric/matrices.h"

namespace tavelo {

// Values of AppState::ViewMode.
inline constexpr int ViewDataEntry = 0;
inline constexpr int ViewCurve = 1;
inline constexpr int ViewYToX = 2;
inline constexpr int ViewXToY = 3;
inline constexpr int ViewReport = 4;

// Model codes the window fits itself; every other code belongs to the model library.
inline constexpr int ModelCodeSpline = 100;
inline constexpr int ModelCodeLogitLog = 101;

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

struct AppState {
    int ViewMode = ViewDataEntry;

    // Collected data at 1..PointCount (element 0 and those above PointCount are 0).
    TVector XData;
    TVector YData;
    int PointCount = 0;

    int ModelCode = 0;
    TVector ModelOptions; // 0..4 after the first library fit, empty before
    TVector Params;       // fitted parameters

    // The starting-guess margins of the sigmoid models live with the models that
    // read them (UpperMarginFactor, LowerMarginFactor in models/margins.h); the fit
    // button's mouse press sets them there.

    // Inputs of the Y-to-X (view 2) and X-to-Y (view 3) conversion lists, in input order.
    std::vector<std::string> YToXInputs;
    std::vector<std::string> XToYInputs;

    double OD0 = 0.0; // mean response at concentration 0 of the last logit-log fit
    std::vector<SplineKnot> SplineKnots;
    std::vector<SplineSegment> SplineCoeffs; // interval k runs from knot k to knot k+1
};

} // namespace tavelo
