#include "app/fitbutton.h"

#include "app/collect.h"
#include "app/modeltable.h"

namespace tavelo {

FitOutcome RunFitButton(AppState& state, const ModelChoice& choice, const FitSettings& settings,
                        MessageService& messages) {
    state.Fit = RunFitCommand(choice, settings, state.XData, state.YData, state.PointCount);
    const FitResult& fit = state.Fit;

    for (const FitMessage& m : fit.Messages)
        messages.Show(m.Caption, m.Text, m.Icon, MessageButtons::Ok);
    if (fit.Status == FitStatus::ArithmeticFault) {
        ShowCalculationError(messages);
        return {false};
    }
    if (!CurveAvailable(fit.Status)) return {false};
    if (NeedsNonConvergenceNotice(fit.Status))
        messages.Show(NonConvergenceCaption, NonConvergenceText, MessageIcon::None,
                      MessageButtons::Ok);
    return {true};
}

void SetMarginFactors(AppState& state, bool ctrl, bool alt) {
    if (state.ViewMode != ViewDataEntry) return;
    state.UpperMarginFactor = ctrl ? WideMarginFactor : NarrowMarginFactor;
    state.LowerMarginFactor = alt ? WideMarginFactor : NarrowMarginFactor;
}

void ShowCalculationError(MessageService& messages) {
    messages.Show(ErrorCaption, CalculationErrorText, MessageIcon::Error, MessageButtons::Ok);
}

} // namespace tavelo
