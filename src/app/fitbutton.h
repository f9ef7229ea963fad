// The fit button's command without widgets: fit the collected data with the
// chosen model, show what the fit has to say (its own messages, the
// non-convergence notice or the calculation-error message), keep the result
// for the views, and say whether the curve view follows. Also the margin
// factors that a mouse press on the button sets.
#pragma once

#include "app/appstate.h"
#include "app/fitcommand.h"
#include "app/services.h"

namespace tavelo {

struct FitOutcome {
    bool ShowCurve = false; // false: the data view stays (the fit failed)
};

// Fits state.XData/YData/PointCount (used in place) and stores the result in
// state.Fit.
FitOutcome RunFitButton(AppState& state, const ModelChoice& choice, const FitSettings& settings,
                        MessageService& messages);

// A mouse press on the fit button in the data view: Ctrl widens the upper, Alt
// the lower starting margin for the fits that follow; a press without them sets
// both back. Other views keep the factors.
void SetMarginFactors(AppState& state, bool ctrl, bool alt);

// "回归计算时出现运算错误, ..." with caption "错误" and the error icon.
void ShowCalculationError(MessageService& messages);

} // namespace tavelo
