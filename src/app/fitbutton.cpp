/*
 * Runs the fit button's command without widgets: RunFitButton fits the state's data through
 * RunFitCommand, keeps the result in state.Fit, shows every notice that FitNotices builds as an OK
 * box in order, and reports whether a curve exists. SetMarginFactors and ShowCalculationError
 * serve the button's mouse press and failure paths.
 */
#include "app/fitbutton.h"

#include "app/collect.h"
#include "app/modeltable.h"

namespace tavelo {

FitOutcome RunFitButton(AppState& state, const ModelChoice& choice, const FitSettings& settings,
                        MessageService& messages) {
    // RunFitCommand may sort or replace XData, YData and PointCount in place, so the state keeps
    // the data the fit actually used.
    state.Fit = RunFitCommand(choice, settings, state.XData, state.YData, state.PointCount);
    const FitResult& fit = state.Fit;

    for (const FitNotice& n : FitNotices(fit))
        messages.Show(n.Box.Caption, n.Box.Text, n.Box.Icon, MessageButtons::Ok);
    return {CurveAvailable(fit.Status)};
}

std::vector<FitNotice> FitNotices(const FitResult& fit) {
    std::vector<FitNotice> notices;
    for (const FitMessage& m : fit.Messages)
        notices.push_back({FitNoticeKind::FitMessage, m});
    // The else makes the calculation-error message and the non-convergence notice exclusive, so at
    // most one of them follows the fit's own messages.
    if (fit.Status == FitStatus::ArithmeticFault)
        notices.push_back({FitNoticeKind::CalculationError,
                           {ErrorCaption, CalculationErrorText, MessageIcon::Error}});
    else if (CurveAvailable(fit.Status) && NeedsNonConvergenceNotice(fit.Status))
        notices.push_back({FitNoticeKind::NonConvergence,
                           {NonConvergenceCaption, NonConvergenceText, MessageIcon::None}});
    // The limit notice is tested on its own and always comes last.
    if (CurveAvailable(fit.Status) && fit.AtFamilyLimit)
        notices.push_back({FitNoticeKind::FamilyLimit,
                           {NonConvergenceCaption, FamilyLimitText, MessageIcon::None}});
    return notices;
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
