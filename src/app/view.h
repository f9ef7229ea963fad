// The view logic of the main window without widgets: which controls each view
// shows or enables, the captions that change with the view, the rebuild of the
// conversion lists from their stored inputs, and the state changes of the view
// buttons and of the clear command. The window applies what these return.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/appstate.h"
#include "app/datatable.h"

namespace tavelo {

// The sample results view, a value of AppState::ViewMode beside views 0..4:
// reached from the result views by SampleButton, left by FitButton.
inline constexpr int ViewSamples = 5;

inline constexpr const char* ApplicationTitle = "Tavelo Calc";
inline constexpr const char* MainWindowCaption = "Tavelo Calc 回归/拟合计算程序 - v 0.1";
inline constexpr const char* FitButtonCaption = "回归/拟合(&R)"; // FitButton in view 0
inline constexpr const char* DataButtonCaption = "数据输入(&R)"; // FitButton in view 1
inline constexpr const char* CurveButtonCaption = "曲线(&R)";    // FitButton in views 2, 3, 4
inline constexpr const char* YValueLabelCaption = "Y值  ";       // ConversionLabel in view 2
inline constexpr const char* XValueLabelCaption = "X值  ";       // ConversionLabel in view 3
inline constexpr const char* YValueColumnCaption = "Y值";
inline constexpr const char* XValueColumnCaption = "X值";
// The result of a conversion that has no value.
inline constexpr const char* ConversionFailedText = "------";

// Every control property UpdateView sets for a view, in the order it sets them.
struct ViewProperties {
    bool GridVisible = false;  // DataGrid
    bool ImageVisible = false; // CurveImage
    bool MemoVisible = false;  // ReportMemo
    bool ConversionVisible =
        false; // ConversionLabel, ConversionEdit, ConvertButton, ConversionList
    bool DataControlsEnabled = false; // ModelList..3, GeneralFormBox..3, XTitleEdit..4
    bool YToXButtonVisible = false;
    bool XToYButtonVisible = false;
    bool YToXButtonEnabled = false;
    bool XToYButtonEnabled = false;
    bool ConvertButtonDefault = false; // Enter presses ConvertButton
    bool ReportButtonVisible = false;
    bool ReportButtonEnabled = false;
    bool ClearButtonVisible = false;
    bool PasteButtonEnabled = false;
    // Then: empty ConversionEdit and give it the focus (views 2 and 3).
    bool ClearAndFocusConversionEdit = false;
    std::string FitButtonText;
    // Set only in views 2 and 3; the other views leave them as they are.
    std::optional<std::string> ConversionLabelCaption;
    std::optional<std::string> ListColumn0Caption;
    std::optional<std::string> ListColumn1Caption;
    // Views 2 and 3: remove every ConversionList item, then append the replayed rows.
    bool RebuildList = false;
    // The sample results view and its button (set after the properties above).
    bool SampleViewVisible = false;   // view 5
    bool SampleButtonVisible = false; // views 1..5
    bool SampleButtonEnabled = false; // not in view 5
    bool MarkLegendVisible = false;   // views 2 and 3: what a marked row means
};

// The properties of view `viewMode` (0..5) with model `modelCode` fitted.
ViewProperties ComputeViewProperties(int viewMode, int modelCode);

// One row of ConversionList: the input as it was split off, and its result
// text; Mark says why the result lies beyond the standards or the working
// range (empty: it does not). The mark is shown, never copied.
struct ConversionRow {
    ConversionRow() = default;
    ConversionRow(std::string input, std::string result, std::string mark = {})
        : Input(std::move(input)), Result(std::move(result)), Mark(std::move(mark)) {}
    std::string Input;
    std::string Result;
    std::string Mark;
};

// Converts one input in the direction of state.ViewMode. The window binds the
// conversion of the evaluation unit together with the data-entry options it
// needs (transforms, background, decimal separator) into one of these.
using ConversionFn = std::function<ConversionRow(const AppState& state, const std::string& input)>;

// Stand-in conversion until the evaluation unit supplies the real one: every
// input gives (input, "------"). The window passes the evaluation unit's
// conversion instead once fits exist.
ConversionRow PlaceholderConvert(const AppState& state, const std::string& input);

// The stored inputs of the conversion view `viewMode` (YToXInputs for 2,
// XToYInputs for 3); nullptr for any other view.
const std::vector<std::string>* ConversionInputs(const AppState& state, int viewMode);
std::vector<std::string>* ConversionInputs(AppState& state, int viewMode);

// What UpdateView applies: the properties and, in views 2 and 3, every stored
// input of that view converted again, in input order.
struct ViewUpdate {
    ViewProperties Properties;
    std::vector<ConversionRow> Rows;
};
ViewUpdate UpdateView(const AppState& state, const ConversionFn& convert = PlaceholderConvert);

// ShowYToX / ShowXToY: switch to view 2 / view 3 and compute its update.
ViewUpdate ShowYToXView(AppState& state, const ConversionFn& convert = PlaceholderConvert);
ViewUpdate ShowXToYView(AppState& state, const ConversionFn& convert = PlaceholderConvert);

// What ClearButtonClick cleared, so the window knows what to empty and focus.
enum class ClearTarget {
    None,           // views 1 and 4 (the button is hidden there)
    DataTable,      // view 0: X/Y cells emptied; focus the grid
    ConversionList, // views 2, 3: empty ConversionList; focus ConversionEdit
};
// ClearButtonClick: in view 0 clears the table's data (markers kept); in view 2 or
// 3 empties that view's input list only.
ClearTarget ClearCommand(AppState& state, DataTable& table);

// FormCreate's state: view 0 and its properties (the DataTable constructor sets
// the header and row markers).
ViewUpdate InitialiseState(AppState& state);

} // namespace tavelo
