// View logic of the main window: control properties per view, conversion-list
// replay and the state changes of the view and clear buttons.
#include "app/view.h"

namespace tavelo {

namespace {

bool IsConversionView(int viewMode) {
    return viewMode == ViewYToX || viewMode == ViewXToY;
}

} // namespace

ViewProperties ComputeViewProperties(int viewMode, int modelCode) {
    const int v = viewMode;
    ViewProperties p;
    p.GridVisible = v == ViewDataEntry;
    p.ImageVisible = v == ViewCurve;
    p.MemoVisible = v == ViewReport;
    p.ConversionVisible = IsConversionView(v);
    p.DataControlsEnabled = v == ViewDataEntry;
    p.YToXButtonVisible = v > ViewDataEntry;
    p.XToYButtonVisible = v > ViewDataEntry;
    p.YToXButtonEnabled = v != ViewYToX;
    p.XToYButtonEnabled = v != ViewXToY;
    p.ConvertButtonDefault = IsConversionView(v);
    p.ReportButtonVisible = v > ViewDataEntry;
    // The spline has no equation to report.
    p.ReportButtonEnabled = modelCode != ModelCodeSpline && v != ViewReport;
    p.ClearButtonVisible = v == ViewDataEntry || IsConversionView(v);
    p.PasteButtonEnabled = v != ViewCurve && v != ViewReport;

    p.ClearAndFocusConversionEdit = IsConversionView(v);
    if (v == ViewDataEntry)
        p.FitButtonText = FitButtonCaption;
    else if (v == ViewCurve)
        p.FitButtonText = DataButtonCaption;
    else
        p.FitButtonText = CurveButtonCaption;
    if (v == ViewYToX) {
        p.ConversionLabelCaption = YValueLabelCaption;
        p.ListColumn0Caption = YValueColumnCaption;
        p.ListColumn1Caption = XValueColumnCaption;
    } else if (v == ViewXToY) {
        p.ConversionLabelCaption = XValueLabelCaption;
        p.ListColumn0Caption = XValueColumnCaption;
        p.ListColumn1Caption = YValueColumnCaption;
    }
    p.RebuildList = IsConversionView(v);
    p.SampleViewVisible = v == ViewSamples;
    p.SampleButtonVisible = v > ViewDataEntry;
    p.SampleButtonEnabled = v != ViewSamples;
    p.MarkLegendVisible = IsConversionView(v);
    return p;
}

ConversionRow PlaceholderConvert(const AppState& /*state*/, const std::string& input) {
    // Replaced by the evaluation unit's conversion once fits exist.
    return {input, ConversionFailedText, ""};
}

const std::vector<std::string>* ConversionInputs(const AppState& state, int viewMode) {
    if (viewMode == ViewYToX) return &state.YToXInputs;
    if (viewMode == ViewXToY) return &state.XToYInputs;
    return nullptr;
}

std::vector<std::string>* ConversionInputs(AppState& state, int viewMode) {
    if (viewMode == ViewYToX) return &state.YToXInputs;
    if (viewMode == ViewXToY) return &state.XToYInputs;
    return nullptr;
}

ViewUpdate UpdateView(const AppState& state, const ConversionFn& convert) {
    ViewUpdate update;
    update.Properties = ComputeViewProperties(state.ViewMode, state.ModelCode);
    if (const auto* inputs = ConversionInputs(state, state.ViewMode)) {
        update.Rows.reserve(inputs->size());
        for (const std::string& input : *inputs) {
            ConversionRow row = convert ? convert(state, input) : PlaceholderConvert(state, input);
            update.Rows.push_back(std::move(row));
        }
    }
    return update;
}

ViewUpdate ShowYToXView(AppState& state, const ConversionFn& convert) {
    state.ViewMode = ViewYToX;
    return UpdateView(state, convert);
}

ViewUpdate ShowXToYView(AppState& state, const ConversionFn& convert) {
    state.ViewMode = ViewXToY;
    return UpdateView(state, convert);
}

ClearTarget ClearCommand(AppState& state, DataTable& table) {
    if (state.ViewMode == ViewDataEntry) {
        table.ClearData();
        return ClearTarget::DataTable;
    }
    if (auto* inputs = ConversionInputs(state, state.ViewMode)) {
        inputs->clear();
        return ClearTarget::ConversionList;
    }
    return ClearTarget::None;
}

ViewUpdate InitialiseState(AppState& state) {
    state.ViewMode = ViewDataEntry;
    return UpdateView(state);
}

} // namespace tavelo
