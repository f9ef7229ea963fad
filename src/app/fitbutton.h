// The fit button's command without widgets: fit the collected data with the
// chosen model, show what the fit has to say (its own messages, the
// non-convergence notice or the calculation-error message), keep the result
// for the views, and say whether the curve view follows. Also the margin
// factors that a mouse press on the button sets.
#pragma once

#include "app/appstate.h"
#include "app/fitcommand.h"
#include "app/services.h"

#include <vector>

namespace tavelo {

struct FitOutcome {
    bool ShowCurve = false; // false: the data view stays (the fit failed)
};

// What the window says after a fit, in order: each of the fit's own messages,
// then the calculation-error message (Status ArithmeticFault) or the
// non-convergence notice (a curve that is not a fit of these data, see
// NeedsNonConvergenceNotice), and last the limit notice when the curve kept is a
// limiting curve of its family (FitResult::AtFamilyLimit: a step or an extreme
// shape exponent), whose parameters the data do not pin down. A refusal or a
// plain fit adds nothing of its own.
// The fit button shows these boxes; the batch tool prints their texts.
enum class FitNoticeKind { FitMessage, CalculationError, NonConvergence, FamilyLimit };
struct FitNotice {
    FitNoticeKind Kind = FitNoticeKind::FitMessage;
    FitMessage Box; // caption, text and icon of the message box
};
std::vector<FitNotice> FitNotices(const FitResult& fit);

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
