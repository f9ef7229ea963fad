// View logic: control properties per view, conversion-list replay and clear,
// and the recording service doubles the window tests rely on.
#include "app/view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/recording_services.h"

namespace tavelo {
namespace {

// The visible/enabled flags in UpdateView's order, as a compact row of a table.
struct Flags {
    bool grid, image, memo, conversion, dataControls;
    bool b2Visible, b3Visible, b2Enabled, b3Enabled, b7Default;
    bool b8Visible, b8Enabled, b9Visible, b10Enabled, clearEdit1, rebuild;
    bool operator==(const Flags&) const = default;
};

Flags FlagsOf(const ViewProperties& p) {
    return {p.GridVisible,          p.ImageVisible,        p.MemoVisible,
            p.ConversionVisible,    p.DataControlsEnabled, p.YToXButtonVisible,
            p.XToYButtonVisible,    p.YToXButtonEnabled,   p.XToYButtonEnabled,
            p.ConvertButtonDefault, p.ReportButtonVisible, p.ReportButtonEnabled,
            p.ClearButtonVisible,   p.PasteButtonEnabled,  p.ClearAndFocusConversionEdit,
            p.RebuildList};
}

std::ostream& operator<<(std::ostream& out, const Flags& f) {
    const bool all[] = {f.grid,         f.image,      f.memo,       f.conversion,
                        f.dataControls, f.b2Visible,  f.b3Visible,  f.b2Enabled,
                        f.b3Enabled,    f.b7Default,  f.b8Visible,  f.b8Enabled,
                        f.b9Visible,    f.b10Enabled, f.clearEdit1, f.rebuild};
    for (bool b : all)
        out << (b ? '1' : '0');
    return out;
}

TEST(ComputeViewProperties, EveryViewForLibraryAndSplineModels) {
    const bool T = true, F = false;
    struct Case {
        const char* name;
        int view;
        int modelCode;
        Flags flags;
        const char* button1;
        std::optional<std::string> label4, column0, column1;
    };
    const Case cases[] = {
        // grid image memo conv data | b2V b3V b2E b3E b7D | b8V b8E b9V b10E clr rebuild
        {"dataEntry",
         0,
         0,
         {T, F, F, F, T, F, F, T, T, F, F, T, T, T, F, F},
         "回归/拟合(&R)",
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"curve",
         1,
         0,
         {F, T, F, F, F, T, T, T, T, F, T, T, F, F, F, F},
         "数据输入(&R)",
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"yToX",
         2,
         0,
         {F, F, F, T, F, T, T, F, T, T, T, T, T, T, T, T},
         "曲线(&R)",
         "Y值  ",
         "Y值",
         "X值"},
        {"xToY",
         3,
         0,
         {F, F, F, T, F, T, T, T, F, T, T, T, T, T, T, T},
         "曲线(&R)",
         "X值  ",
         "X值",
         "Y值"},
        {"report",
         4,
         0,
         {F, F, T, F, F, T, T, T, T, F, T, F, F, F, F, F},
         "曲线(&R)",
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"logitLogCurve",
         1,
         101,
         {F, T, F, F, F, T, T, T, T, F, T, T, F, F, F, F},
         "数据输入(&R)",
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"splineDataEntry",
         0,
         100,
         {T, F, F, F, T, F, F, T, T, F, F, F, T, T, F, F},
         "回归/拟合(&R)",
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"splineCurve",
         1,
         100,
         {F, T, F, F, F, T, T, T, T, F, T, F, F, F, F, F},
         "数据输入(&R)",
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"splineYToX",
         2,
         100,
         {F, F, F, T, F, T, T, F, T, T, T, F, T, T, T, T},
         "曲线(&R)",
         "Y值  ",
         "Y值",
         "X值"},
        {"splineXToY",
         3,
         100,
         {F, F, F, T, F, T, T, T, F, T, T, F, T, T, T, T},
         "曲线(&R)",
         "X值  ",
         "X值",
         "Y值"},
        {"splineReport",
         4,
         100,
         {F, F, T, F, F, T, T, T, T, F, T, F, F, F, F, F},
         "曲线(&R)",
         std::nullopt,
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewProperties p = ComputeViewProperties(c.view, c.modelCode);
        EXPECT_EQ(FlagsOf(p), c.flags);
        EXPECT_EQ(p.FitButtonText, c.button1);
        EXPECT_EQ(p.ConversionLabelCaption, c.label4);
        EXPECT_EQ(p.ListColumn0Caption, c.column0);
        EXPECT_EQ(p.ListColumn1Caption, c.column1);
    }
}

TEST(InitialiseState, ShowsOnlyTheGrid) {
    AppState state;
    state.ViewMode = 3;
    const ViewUpdate update = InitialiseState(state);
    EXPECT_EQ(state.ViewMode, 0);
    EXPECT_TRUE(update.Properties.GridVisible);
    EXPECT_FALSE(update.Properties.YToXButtonVisible);
    EXPECT_FALSE(update.Properties.XToYButtonVisible);
    EXPECT_FALSE(update.Properties.ReportButtonVisible);
    EXPECT_TRUE(update.Properties.ClearButtonVisible);
    EXPECT_TRUE(update.Properties.PasteButtonEnabled);
    EXPECT_TRUE(update.Rows.empty());
}

// A conversion that depends on the current fit (Params[0]) and the view, and
// counts its calls, so that a replay shows it recomputed every input.
struct FakeConversion {
    int calls = 0;
    ConversionFn Fn() {
        return [this](const AppState& state, const std::string& input) {
            ++calls;
            const std::string direction = state.ViewMode == ViewYToX ? "x=" : "y=";
            return ConversionRow{input, direction + input + "@" +
                                            std::to_string(static_cast<int>(state.Fit.Params[0]))};
        };
    }
};

std::vector<std::string> Results(const ViewUpdate& update) {
    std::vector<std::string> results;
    for (const ConversionRow& row : update.Rows)
        results.push_back(row.Input + "->" + row.Result);
    return results;
}

TEST(ConversionViews, SwitchingBetweenYToXAndXToYSwapsCaptions) {
    AppState state;
    state.ViewMode = ViewCurve;
    const ViewUpdate yToX = ShowYToXView(state);
    EXPECT_EQ(state.ViewMode, ViewYToX);
    const ViewUpdate xToY = ShowXToYView(state);
    EXPECT_EQ(state.ViewMode, ViewXToY);
    EXPECT_EQ(yToX.Properties.ConversionLabelCaption, "Y值  ");
    EXPECT_EQ(xToY.Properties.ConversionLabelCaption, "X值  ");
    EXPECT_EQ(yToX.Properties.ListColumn0Caption, xToY.Properties.ListColumn1Caption);
    EXPECT_EQ(yToX.Properties.ListColumn1Caption, xToY.Properties.ListColumn0Caption);
    EXPECT_FALSE(yToX.Properties.YToXButtonEnabled);
    EXPECT_TRUE(xToY.Properties.YToXButtonEnabled);
    EXPECT_FALSE(xToY.Properties.XToYButtonEnabled);
}

TEST(ConversionViews, ReenteringViewReplaysInputsWithCurrentFit) {
    AppState state;
    state.ViewMode = ViewCurve;
    state.Fit.Params = {1.0};
    state.YToXInputs = {"0.5", "abc", "0.5"};
    state.XToYInputs = {"10"};
    FakeConversion fake;

    const ViewUpdate first = ShowYToXView(state, fake.Fn());
    EXPECT_EQ(Results(first),
              (std::vector<std::string>{"0.5->x=0.5@1", "abc->x=abc@1", "0.5->x=0.5@1"}));
    EXPECT_EQ(fake.calls, 3);

    state.ViewMode = ViewCurve; // FitButton back to the curve
    const ViewUpdate curve = UpdateView(state, fake.Fn());
    EXPECT_TRUE(curve.Rows.empty());
    EXPECT_EQ(fake.calls, 3);

    state.Fit.Params = {2.0}; // a later fit
    const ViewUpdate again = ShowYToXView(state, fake.Fn());
    EXPECT_EQ(Results(again),
              (std::vector<std::string>{"0.5->x=0.5@2", "abc->x=abc@2", "0.5->x=0.5@2"}));
    EXPECT_EQ(fake.calls, 6);

    const ViewUpdate other = ShowXToYView(state, fake.Fn());
    EXPECT_EQ(Results(other), (std::vector<std::string>{"10->y=10@2"}));
}

TEST(ConversionViews, PlaceholderGivesFailedTextForEveryInput) {
    AppState state;
    state.XToYInputs = {"1", "2"};
    const ViewUpdate update = ShowXToYView(state);
    EXPECT_EQ(Results(update), (std::vector<std::string>{"1->------", "2->------"}));
    const ViewUpdate empty = ShowXToYView(state, ConversionFn{});
    EXPECT_EQ(Results(empty), Results(update));
}

TEST(ClearCommand, ClearsOnlyWhatTheViewShows) {
    struct Case {
        const char* name;
        int view;
        ClearTarget target;
        bool tableCleared;
        std::size_t yToXLeft, xToYLeft;
    };
    const Case cases[] = {
        {"dataEntry", 0, ClearTarget::DataTable, true, 2, 1},
        {"curve", 1, ClearTarget::None, false, 2, 1},
        {"yToX", 2, ClearTarget::ConversionList, false, 0, 1},
        {"xToY", 3, ClearTarget::ConversionList, false, 2, 0},
        {"report", 4, ClearTarget::None, false, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState state;
        state.ViewMode = c.view;
        state.YToXInputs = {"0.5", "0.8"};
        state.XToYInputs = {"10"};
        DataTable table;
        table.SetCell(1, 1, "1");
        table.SetCell(2, 2, "2");
        table.ToggleRowMarker(2);
        table.SetCurrentCell(2, 9);
        EXPECT_EQ(ClearCommand(state, table), c.target);
        EXPECT_EQ(table.LastUsedRow(), c.tableCleared ? 0 : 2);
        EXPECT_EQ(table.Cell(0, 2), "2   ×");
        EXPECT_EQ(table.CurrentRow(), c.tableCleared ? 1 : 9);
        EXPECT_EQ(state.YToXInputs.size(), c.yToXLeft);
        EXPECT_EQ(state.XToYInputs.size(), c.xToYLeft);
        EXPECT_EQ(state.ViewMode, c.view);
    }
}

TEST(ClearCommand, ClearedViewReplaysNothingWhileOtherViewKeepsItsInputs) {
    AppState state;
    state.YToXInputs = {"0.5"};
    state.XToYInputs = {"10", "20"};
    DataTable table;
    ShowYToXView(state);
    ClearCommand(state, table);
    EXPECT_TRUE(ShowYToXView(state).Rows.empty());
    EXPECT_EQ(ShowXToYView(state).Rows.size(), 2u);
}

TEST(RecordingServices, RecordCallsAndAnswerFromScript) {
    RecordingMessageService messages;
    messages.QueuedReplies = {MessageResult::No};
    EXPECT_EQ(messages.Show("错误", "a", MessageIcon::Error, MessageButtons::Ok),
              MessageResult::Ok);
    EXPECT_EQ(messages.Show("Tavelo Calc", "b", MessageIcon::Information, MessageButtons::YesNo),
              MessageResult::No);
    EXPECT_EQ(messages.Show("Tavelo Calc", "c", MessageIcon::None, MessageButtons::YesNo),
              MessageResult::Yes);
    ASSERT_EQ(messages.Messages.size(), 3u);
    EXPECT_EQ(messages.Messages[1].Text, "b");

    RecordingClipboardService clipboard;
    EXPECT_FALSE(clipboard.HasText());
    clipboard.PutText("1\t2\r\n");
    EXPECT_EQ(clipboard.GetText(), "1\t2\r\n");
    clipboard.PutPicture(Picture{1, 1, {0xFF000000u}});
    EXPECT_FALSE(clipboard.HasText());
    EXPECT_TRUE(clipboard.Image.has_value());

    RecordingDocumentService documents;
    documents.Succeeds = false;
    EXPECT_FALSE(documents.OpenDocument("/opt/Help/EIA_Readme.htm"));
    EXPECT_EQ(documents.OpenedPaths.size(), 1u);
}

} // namespace
} // namespace tavelo
