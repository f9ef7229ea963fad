// The application state the main window owns for the whole run: the view shown,
// the collected data, the chosen model and its fitted parameters, the inputs of
// the two conversion lists and the results of the two fits the window does
// itself (logit-log line, cubic spline).
#pragma once

#include <string>
#include <vector>

#include "app/fitresult.h"
#include "app/modeltable.h"
#include "models/margins.h"
#include "numeric/matrices.h"

namespace tavelo {

// Values of AppState::ViewMode.
inline constexpr int ViewDataEntry = 0;
inline constexpr int ViewCurve = 1;
inline constexpr int ViewYToX = 2;
inline constexpr int ViewXToY = 3;
inline constexpr int ViewReport = 4;

struct AppState {
    int ViewMode = ViewDataEntry;

    // Collected data at 1..PointCount (element 0 and those above PointCount are 0).
    TVector XData;
    TVector YData;
    int PointCount = 0;

    int ModelCode = 0; // code of the model list's selected item

    // The last fit of the fit button; the curve, report and conversion views
    // show it.
    FitResult Fit;

    // Margins of the sigmoid models' starting guesses: set by each mouse press of
    // the fit button in the data view, handed to the fit command by every fit.
    double UpperMarginFactor = NarrowMarginFactor;
    double LowerMarginFactor = NarrowMarginFactor;

    // Inputs of the Y-to-X (view 2) and X-to-Y (view 3) conversion lists, in input order.
    std::vector<std::string> YToXInputs;
    std::vector<std::string> XToYInputs;
};

} // namespace tavelo
