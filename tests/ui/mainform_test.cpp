// Main window: start state, layout, views and the view and clear commands.
#include "ui/controltable.h"
#include "ui/mainform_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace tavelo {
namespace {

// A control's rectangle inside its panel's client area (the border excluded).
QRect PlaceInPanel(const QWidget* widget) {
    // qobject_cast gives null when the parent is not a QFrame, so the origin falls back to (0, 0)
    // and the geometry is returned as it is.
    const auto* panel = qobject_cast<const QFrame*>(widget->parentWidget());
    const QPoint origin = panel ? panel->contentsRect().topLeft() : QPoint();
    // Shifting by the negated origin makes the position relative to the client area: a widget at
    // (5, 7) in a panel whose contents start at (1, 1) reports (4, 6).
    return widget->geometry().translated(-origin);
}

// Checks the window as the fixture leaves it: titles, size, the controls visible in view 0, the
// list contents and defaults, and where the focus is.
TEST_F(MainFormTest, StartsInTheDataViewWithOnlyTheGridShown) {
    EXPECT_EQ(form->windowTitle(), Utf8("Tavelo Calc 回归/拟合计算程序 - v 0.1"));
    // The application name is the one the test environment sets; the display name is not set
    // separately, so Qt returns the application name for it too.
    EXPECT_EQ(QApplication::applicationName(), Utf8("Tavelo Calc"));
    EXPECT_EQ(QApplication::applicationDisplayName(), Utf8("Tavelo Calc"));
    // 627 x 425 and two rows below the left panel's commands (40 pixels with
    // their divider, then 32 for the weights).
    EXPECT_EQ(form->size(), QSize(627, 425 + 40 + 32));
    // The size check above passes even for a resizable window, so equal minimum and maximum sizes
    // are checked as well.
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the window must not be resizable";
    EXPECT_EQ(form->State().ViewMode, 0);

    EXPECT_TRUE(form->DataGrid->isVisible());
    // The curve, report and conversion controls belong to the other views, and the two option
    // boxes are hidden too; the object name in the failure output tells which widget failed.
    for (QWidget* w : std::vector<QWidget*>{
             form->CurveImage, form->ReportMemo, form->ConversionLabel, form->ConversionEdit,
             form->ConvertButton, form->ConversionList, form->YToXButton, form->XToYButton,
             form->ReportButton, form->GeneralFormBox, form->ConstantTermBox})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    // These match the view 0 row of the views table below: ClearButton shown and PasteButton
    // enabled.
    EXPECT_TRUE(form->ClearButton->isVisible());
    EXPECT_TRUE(form->PasteButton->isEnabled());
    // The ampersand gives the caption its mnemonic R; the views table lists the caption each view
    // sets.
    EXPECT_EQ(form->FitButton->text(), Utf8("回归/拟合(&R)"));

    EXPECT_EQ(form->ModelList->count(), 10);
    EXPECT_EQ(form->ModelList->currentIndex(), 0);
    EXPECT_EQ(form->ModelList->itemText(0), Utf8("直线回归"));
    EXPECT_EQ(form->ModelList->itemText(9), Utf8("三次样条插值"));
    const char* transforms[] = {"不转换", "对数(2为底)", "对数(10为底)", "平方", "平方根", "指数"};
    // Both transform lists hold the same six entries in the same order, so an index means the same
    // transform on X and on Y; the collection cases below choose indices 2 and 4.
    for (QComboBox* box : {form->XTransformList, form->YTransformList}) {
        // ASSERT stops this test before the loop would index past a shorter list.
        ASSERT_EQ(box->count(), 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(box->itemText(i), Utf8(transforms[i]));
        EXPECT_EQ(box->currentIndex(), 0);
    }
    // The edit starts with a prompt rather than a number; the collection test puts the same prompt
    // back whenever its background box is off.
    EXPECT_EQ(form->BackgroundEdit->text(), Utf8("请输入本底"));
    EXPECT_EQ(form->XTitleEdit->text(), Utf8("X 值"));
    EXPECT_EQ(form->YTitleEdit->text(), Utf8("Y 值"));
    EXPECT_TRUE(form->ConstantTermBox->isChecked());
    EXPECT_FALSE(form->GeneralFormBox->isChecked());
    EXPECT_FALSE(form->BackgroundBox->isChecked());
    // The fit is unweighted until another weighting is chosen.
    ASSERT_EQ(form->WeightList->count(), 4);
    EXPECT_EQ(form->WeightList->currentIndex(), 0);
    EXPECT_EQ(form->WeightList->itemText(0), Utf8("不加权"));

    // The grid is the active control, its editor open on X of row 1.
    ASSERT_NE(Grid().Editor(), nullptr);
    EXPECT_TRUE(Grid().isAncestorOf(QApplication::focusWidget()));
    // Model row 0 and column 1 are table row 1 and column X: grid rows count from 0, table rows
    // from 1, and column 0 is the marker column.
    EXPECT_EQ(Grid().currentIndex().column(), 1);
    EXPECT_EQ(Grid().currentIndex().row(), 0);
}

TEST_F(MainFormTest, GridShowsTheTableWithFixedMarkerColumn) {
    const QHeaderView* header = Grid().horizontalHeader();
    // Columns 1 and 2 carry the X and Y captions; column 0 is the row-number marker column.
    EXPECT_EQ(header->model()->headerData(1, Qt::Horizontal).toString(), Utf8("X (浓度/剂量)"));
    EXPECT_EQ(header->model()->headerData(2, Qt::Horizontal).toString(), Utf8("Y (反应值)"));
    EXPECT_EQ(header->height(), 18);
    // 127 rows numbered from 1 in column 0, so model row 6 shows 7 and the last model row, 126,
    // shows 127.
    EXPECT_EQ(Grid().model()->rowCount(), 127);
    EXPECT_EQ(Grid().columnWidth(0), 60);
    EXPECT_EQ(Grid().columnWidth(1), 100);
    EXPECT_EQ(Grid().columnWidth(2), 100);
    EXPECT_EQ(Grid().rowHeight(0), 18);
    EXPECT_EQ(Grid().rowHeight(126), 18);
    EXPECT_EQ(Grid().model()->index(6, 0).data().toString(), Utf8("7"));
    EXPECT_EQ(Grid().model()->index(126, 0).data().toString(), Utf8("127"));
    // The marker column takes no edits, while a data column does.
    EXPECT_FALSE(Grid().model()->flags(Grid().model()->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(Grid().model()->flags(Grid().model()->index(0, 2)) & Qt::ItemIsEditable);
    // ContiguousSelection lets the user select a single block of cells only.
    EXPECT_EQ(Grid().selectionMode(), QAbstractItemView::ContiguousSelection);
    EXPECT_TRUE(Grid().showGrid());
    EXPECT_TRUE(Grid().font().fixedPitch());
    EXPECT_EQ(Grid().font().pixelSize(), 12);
    EXPECT_EQ(form->ReportMemo->font().family(), Grid().font().family());
    // The three columns fit beside the scroll bar: no horizontal scrolling.
    EXPECT_LE(60 + 100 + 100, Grid().viewport()->width());
}

// Each ControlTable entry names a widget by object name and gives its expected place; a widget
// placed directly on the form is compared by its own geometry, one inside a panel by its position
// in the panel's client area.
TEST_F(MainFormTest, EveryControlSitsAtItsPlace) {
    for (const ControlPlace& p : ControlTable) {
        SCOPED_TRACE(p.Name);
        auto* widget = form->findChild<QWidget*>(QString::fromLatin1(p.Name));
        ASSERT_NE(widget, nullptr);
        const QRect r =
            widget->parentWidget() == form.get() ? widget->geometry() : PlaceInPanel(widget);
        EXPECT_EQ(r.topLeft(), QPoint(p.X, p.Y));
        // A width of 0 or less in the table pins the position only, not the size.
        if (p.W > 0) {
            EXPECT_EQ(r.size(), QSize(p.W, p.H));
        }
    }
    // CurveImage and ReportMemo fill the right panel inside its single border.
    EXPECT_EQ(form->ViewPanel->frameWidth(), 1);
    // The curve image and the report memo take the same rectangle; the views table shows at most
    // one of them in any view.
    EXPECT_EQ(form->CurveImage->geometry(), form->ViewPanel->contentsRect());
    EXPECT_EQ(form->ReportMemo->geometry(), form->ViewPanel->contentsRect());
    EXPECT_EQ(form->LeftPanel->frameWidth(), 0);
}

// Text width of a caption as drawn (the mnemonic marker takes no room).
int CaptionWidth(const QWidget* widget, QString text) {
    // For example, a caption "Fit(&R)" is measured as "Fit(R)".
    text.remove(QLatin1Char('&'));
    return widget->fontMetrics().horizontalAdvance(text);
}

TEST_F(MainFormTest, EveryCaptionFitsItsControl) {
    // Every push button on the form is checked, including those hidden in the current view.
    for (QPushButton* b : form->findChildren<QPushButton*>()) {
        SCOPED_TRACE(b->objectName().toStdString());
        // Room for the button's frame on both sides of the caption.
        const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        // The caption plus the style's frame on both sides plus 4 pixels of slack must fit the
        // button's width.
        EXPECT_LE(CaptionWidth(b, b->text()) + 2 * frame + 4, b->width());
    }
    for (QCheckBox* c :
         {form->GeneralFormBox, form->ConstantTermBox, form->BackgroundBox, form->LogAxisBox}) {
        SCOPED_TRACE(c->objectName().toStdString());
        QStyleOptionButton option;
        option.initFrom(c);
        // The indicator width plus the gap after it is the space taken before the caption's text
        // begins.
        const int box = c->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, c) +
                        c->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, c);
        EXPECT_LE(CaptionWidth(c, c->text()) + box, c->width());
    }
    // Labels must end before the control beside them.
    EXPECT_LE(form->ConversionLabel->geometry().right(), form->ConversionEdit->geometry().left());
    EXPECT_LE(form->XTitleLabel->geometry().right(), form->XTitleEdit->geometry().left());
    EXPECT_LE(form->YTitleLabel->geometry().right(), form->YTitleEdit->geometry().left());
    EXPECT_LE(form->SampleCvLabel->geometry().right(), form->SampleCvEdit->geometry().left());
    EXPECT_LE(form->SampleLevelLabel->geometry().right(), form->SampleLevelEdit->geometry().left());
    EXPECT_LE(form->WeightLabel->geometry().right(), form->WeightList->geometry().left());
    // The mark legend must end inside the window's width.
    EXPECT_LE(form->MarkLegend->geometry().right(), form->width());
    // The background prompt must fit with 4 pixels to spare inside the edit.
    EXPECT_LE(CaptionWidth(form->BackgroundEdit, form->BackgroundEdit->text()),
              form->BackgroundEdit->width() - 4);
    // Every item of a closed list shows whole in the list's text field.
    for (QComboBox* box :
         {form->ModelList, form->XTransformList, form->YTransformList, form->WeightList}) {
        SCOPED_TRACE(box->objectName().toStdString());
        QStyleOptionComboBox option;
        option.initFrom(box);
        // The edit-field subrectangle leaves out the drop-down arrow, so each item is measured
        // against the part that shows text.
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, box);
        for (int i = 0; i < box->count(); ++i)
            EXPECT_LE(CaptionWidth(box, box->itemText(i)), field.width()) << i;
    }
}

// Walks the focus chain from ModelList and records each expected name the first time it appears,
// skipping any other widget in the chain; the 500-step bound ends the walk if the chain loops
// before all names are found.
TEST_F(MainFormTest, TabOrderFollowsTheControlList) {
    const QStringList expected = {
        "ModelList",      "GeneralFormBox", "ConstantTermBox", "BackgroundBox", "BackgroundEdit",
        "XTransformList", "YTransformList", "XTitleEdit",      "YTitleEdit",    "FitButton",
        "ReportButton",   "YToXButton",     "XToYButton",      "CopyButton",    "PasteButton",
        "QuitButton",     "HelpButton",     "SampleButton",    "LogAxisBox",    "WeightList",
        "DataGrid",       "ConversionEdit", "ConvertButton",   "ClearButton",   "ConversionList",
        "ReportMemo"};
    QStringList chain;
    QWidget* w = form->ModelList;
    for (int i = 0; i < 500 && chain.size() < expected.size(); ++i) {
        if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    }
    // Comparing the whole list checks both that every control is reached and the order in which
    // they come.
    EXPECT_EQ(chain, expected);
}

// What each view shows and enables.
struct ViewRow {
    int view;
    // dataControls is the enabled state of the ten model and option controls, which only the data
    // view enables.
    bool grid, image, memo, conversion, dataControls;
    // As ExpectView reads them: b2 is YToXButton, b3 XToYButton, b7 ConvertButton, b8
    // ReportButton, b9 ClearButton and b10 PasteButton.
    bool b2Visible, b3Visible, b2Enabled, b3Enabled, b7Default;
    bool b8Visible, b8Enabled, b9Visible, b10Enabled;
    // The caption FitButton must show in this view.
    const char* button1;
};

// Compares one view's widget state field by field; FitButton and CopyButton must be visible and
// enabled in every view, so the table has no columns for them.
void ExpectView(TMainForm& f, const ViewRow& r) {
    SCOPED_TRACE("view " + std::to_string(r.view));
    EXPECT_EQ(f.State().ViewMode, r.view);
    EXPECT_EQ(f.DataGrid->isVisible(), r.grid);
    EXPECT_EQ(f.CurveImage->isVisible(), r.image);
    EXPECT_EQ(f.ReportMemo->isVisible(), r.memo);
    for (QWidget* w : std::vector<QWidget*>{f.ConversionLabel, f.ConversionEdit, f.ConvertButton,
                                            f.ConversionList})
        EXPECT_EQ(w->isVisible(), r.conversion) << w->objectName().toStdString();
    for (QWidget* w : std::vector<QWidget*>{
             f.ModelList, f.XTransformList, f.YTransformList, f.GeneralFormBox, f.ConstantTermBox,
             f.BackgroundBox, f.XTitleEdit, f.YTitleEdit, f.BackgroundEdit, f.WeightList})
        EXPECT_EQ(w->isEnabled(), r.dataControls) << w->objectName().toStdString();
    EXPECT_EQ(f.YToXButton->isVisible(), r.b2Visible);
    EXPECT_EQ(f.XToYButton->isVisible(), r.b3Visible);
    EXPECT_EQ(f.YToXButton->isEnabled(), r.b2Enabled);
    EXPECT_EQ(f.XToYButton->isEnabled(), r.b3Enabled);
    EXPECT_EQ(f.ConvertButton->isDefault(), r.b7Default);
    EXPECT_EQ(f.ReportButton->isVisible(), r.b8Visible);
    EXPECT_EQ(f.ReportButton->isEnabled(), r.b8Enabled);
    EXPECT_EQ(f.ClearButton->isVisible(), r.b9Visible);
    EXPECT_EQ(f.PasteButton->isEnabled(), r.b10Enabled);
    EXPECT_EQ(f.FitButton->text(), Utf8(r.button1));
    EXPECT_TRUE(f.FitButton->isVisible() && f.FitButton->isEnabled());
    EXPECT_TRUE(f.CopyButton->isVisible() && f.CopyButton->isEnabled());
}

// grid image memo conv data | b2v b3v b2e b3e b7d | b8v b8e b9v b10e | FitButton
const ViewRow views[] = {
    {0, true, false, false, false, true, false, false, true, true, false, false, true, true, true,
     "回归/拟合(&R)"},
    {1, false, true, false, false, false, true, true, true, true, false, true, true, false, false,
     "数据输入(&R)"},
    {2, false, false, false, true, false, true, true, false, true, true, true, true, true, true,
     "曲线(&R)"},
    {3, false, false, false, true, false, true, true, true, false, true, true, true, true, true,
     "曲线(&R)"},
    {4, false, false, true, false, false, true, true, true, true, false, true, false, false, false,
     "曲线(&R)"},
};

// Steps through every transition between views 0 to 4 and checks each against its row of the views
// table, which is indexed by view number.
TEST_F(MainFormTest, ButtonsLeadThroughTheViews) {
    ExpectView(*form, views[0]);
    EnterView(ViewCurve); // as a fit would
    ExpectView(*form, views[1]);
    // From the curve view YToXButton opens view 2 and XToYButton opens view 3; the pair also
    // switches directly between 2 and 3.
    QTest::mouseClick(form->YToXButton, Qt::LeftButton);
    ExpectView(*form, views[2]);
    QTest::mouseClick(form->XToYButton, Qt::LeftButton);
    ExpectView(*form, views[3]);
    QTest::mouseClick(form->YToXButton, Qt::LeftButton);
    ExpectView(*form, views[2]);
    // From views 2, 3 and 4 FitButton goes back to the curve view 1; from view 1 it goes back to
    // the data view 0.
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    ExpectView(*form, views[1]);
    EnterView(ViewReport); // as the report button would
    ExpectView(*form, views[4]);
    QTest::mouseClick(form->XToYButton, Qt::LeftButton);
    ExpectView(*form, views[3]);
    EnterView(ViewReport);
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    ExpectView(*form, views[1]);
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    ExpectView(*form, views[0]);
    // On the way back to the data view the focus lands on the grid itself or on its editor.
    EXPECT_TRUE(Grid().isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == &Grid());
    // No step along the way may show a message box.
    EXPECT_TRUE(messages.Messages.empty());
}

TEST_F(MainFormTest, SplineFitLeavesTheReportButtonDisabledInEveryView) {
    // With the spline model code set, ReportButton is still shown in views 1 to 4 but stays
    // disabled, although the views table enables it for a fitted model.
    form->State().ModelCode = ModelCodeSpline;
    for (int view = 1; view <= 4; ++view) {
        EnterView(view);
        SCOPED_TRACE(view);
        EXPECT_TRUE(form->ReportButton->isVisible());
        EXPECT_FALSE(form->ReportButton->isEnabled());
    }
}

TEST_F(MainFormTest, ConversionViewsSwapCaptionsAndReplayTheirOwnInputs) {
    // The two conversion directions keep separate input histories in the state; each view replays
    // only its own.
    form->State().YToXInputs = {"0.5", "1.5"};
    form->State().XToYInputs = {"7"};
    EnterView(ViewCurve);
    QTest::mouseClick(form->YToXButton, Qt::LeftButton);
    EXPECT_EQ(form->ConversionLabel->text(), Utf8("Y值  "));
    EXPECT_EQ(form->ConversionList->headerItem()->text(0), Utf8("Y值"));
    EXPECT_EQ(form->ConversionList->headerItem()->text(1), Utf8("X值"));
    // Each stored input becomes one row, with the input in the first column and the dashes in the
    // second.
    ASSERT_EQ(form->ConversionList->topLevelItemCount(), 2);
    EXPECT_EQ(form->ConversionList->topLevelItem(1)->text(0), Utf8("1.5"));
    EXPECT_EQ(form->ConversionList->topLevelItem(1)->text(1), Utf8("------"));
    // Entering a conversion view moves the focus to its input edit.
    EXPECT_EQ(QApplication::focusWidget(), form->ConversionEdit);

    form->ConversionEdit->setText(QStringLiteral("typed"));
    QTest::mouseClick(form->XToYButton, Qt::LeftButton);
    EXPECT_EQ(form->ConversionLabel->text(), Utf8("X值  "));
    EXPECT_EQ(form->ConversionList->headerItem()->text(0), Utf8("X值"));
    EXPECT_EQ(form->ConversionList->headerItem()->text(1), Utf8("Y值"));
    // Switching direction drops text that was typed but not yet converted.
    EXPECT_TRUE(form->ConversionEdit->text().isEmpty());
    ASSERT_EQ(form->ConversionList->topLevelItemCount(), 1);
    EXPECT_EQ(form->ConversionList->topLevelItem(0)->text(0), Utf8("7"));

    // Clearing view 3 empties its own inputs only.
    QTest::mouseClick(form->ClearButton, Qt::LeftButton);
    EXPECT_EQ(form->ConversionList->topLevelItemCount(), 0);
    EXPECT_TRUE(form->State().XToYInputs.empty());
    EXPECT_EQ(form->State().YToXInputs.size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), form->ConversionEdit);

    // The second click reopens view 2 from the curve view; its two inputs are still there, while
    // the cleared view 3 stays empty.
    QTest::mouseClick(form->FitButton, Qt::LeftButton); // back to the curve
    QTest::mouseClick(form->YToXButton, Qt::LeftButton);
    EXPECT_EQ(form->ConversionList->topLevelItemCount(), 2);
    QTest::mouseClick(form->XToYButton, Qt::LeftButton);
    EXPECT_EQ(form->ConversionList->topLevelItemCount(), 0);
}

TEST_F(MainFormTest, EnterInAConversionViewPressesTheCalculateButton) {
    EnterView(ViewCurve);
    QTest::mouseClick(form->YToXButton, Qt::LeftButton);
    // ConvertButton is the default button in views 2 and 3 (b7Default), so Return in the edit
    // clicks it; the spy counts those clicks.
    QSignalSpy pressed(form->ConvertButton, &QPushButton::clicked);
    QTest::keyClicks(form->ConversionEdit, QStringLiteral("0.5"));
    QTest::keyClick(form->ConversionEdit, Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 1);

    // Enter on another focused button presses that button instead.
    form->State().YToXInputs = {"1"};
    form->UpdateView();
    form->ClearButton->setFocus();
    // Return goes to the focused ClearButton, which clears the history; the spy's count stays at
    // 1.
    QTest::keyClick(form->ClearButton, Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_TRUE(form->State().YToXInputs.empty());
    // Focus on the default button and away keeps it the default.
    form->ConvertButton->setFocus();
    form->ConversionEdit->setFocus();
    EXPECT_TRUE(form->ConvertButton->isDefault());
    // Keypad Enter also reaches the default button, which raises the count to 2.
    QTest::keyClick(form->ConversionEdit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(pressed.count(), 2);

    // In the curve view Enter presses nothing hidden.
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    // Setting and then clearing the focus leaves no button focused, so the Return goes to the
    // window itself; ConvertButton is hidden in the curve view and must not be clicked.
    form->CopyButton->setFocus();
    form->CopyButton->clearFocus();
    QTest::keyClick(form.get(), Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 2);
}

TEST_F(MainFormTest, ClearInTheDataViewKeepsTheMarkers) {
    // Data in row 3 and in the last row, 127, plus a marker on row 3, with the editor open
    // elsewhere, at Y of row 5.
    Table().SetCell(1, 3, "1");
    Table().SetCell(2, 3, "2");
    Table().SetCell(2, 127, "9");
    Table().ToggleRowMarker(3);
    OpenEditor(2, 5);
    QTest::mouseClick(form->ClearButton, Qt::LeftButton);
    // LastUsedRow 0 means no data remains, the last row included.
    EXPECT_EQ(Table().LastUsedRow(), 0);
    // The marker column of row 3 keeps its marker text; model row 2 shows the same text, since
    // model rows count from 0.
    EXPECT_EQ(Table().Cell(0, 3), "3   ×");
    EXPECT_EQ(Grid().model()->index(2, 0).data().toString(), Utf8("3   ×"));
    EXPECT_EQ(Grid().model()->index(2, 1).data().toString(), QString());
    // After clearing, the current cell is X of row 1 again and the focus is back in the grid.
    EXPECT_EQ(Grid().currentIndex(), Grid().model()->index(0, 1));
    EXPECT_TRUE(Grid().isAncestorOf(QApplication::focusWidget()));
}

TEST_F(MainFormTest, EscapeDoesNotCloseTheWindow) {
    // Escape is sent once to the window and once to the widget that has the focus (the grid's
    // editor), since either one could close the window.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QTest::keyClick(KeyTarget(), Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainFormTest, LabelAcceleratorsMoveTheFocusToTheirControls) {
    const struct {
        Qt::Key key;
        QWidget* target;
    } cases[] = {
        {Qt::Key_M, form->ModelList},
        {Qt::Key_X, form->XTransformList},
        {Qt::Key_Y, form->YTransformList},
        {Qt::Key_W, form->WeightList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target->objectName().toStdString());
        // Moving the focus to an unrelated edit first shows that each accelerator really moves it.
        form->XTitleEdit->setFocus();
        QTest::keyClick(KeyTarget(), c.key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), c.target);
    }
    // A check box's accelerator toggles it.
    QTest::keyClick(KeyTarget(), Qt::Key_B, Qt::AltModifier);
    // WaitFor is needed because the shortcut's click happens after a short animation, not at once.
    EXPECT_TRUE(WaitFor([&] { return form->BackgroundBox->isChecked(); }));
}

// FitButton and ReportButton share the accelerator R; the first of them, FitButton,
// takes it in every view rather than the key only moving the focus.
TEST_F(MainFormTest, SharedAcceleratorRPressesTheFitButtonInEveryView) {
    EnterView(ViewCurve); // ReportButton shown beside FitButton
    ASSERT_TRUE(form->ReportButton->isVisible() && form->ReportButton->isEnabled());
    // CopyButton takes the focus, so the key goes to neither an edit nor the grid.
    form->ConversionEdit->clearFocus();
    form->CopyButton->setFocus();
    QTest::keyClick(KeyTarget(), Qt::Key_R, Qt::AltModifier);
    // From the curve view FitButton leads back to the data view.
    EXPECT_TRUE(WaitFor([&] { return form->State().ViewMode == ViewDataEntry; }));
    EnterView(ViewReport);
    form->CopyButton->setFocus();
    QTest::keyClick(KeyTarget(), Qt::Key_R, Qt::AltModifier);
    // From the report view FitButton leads to the curve view.
    EXPECT_TRUE(WaitFor([&] { return form->State().ViewMode == ViewCurve; }));
    // Again, now that the shortcut has been seen once in this view.
    EnterView(ViewYToX);
    QTest::keyClick(KeyTarget(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(WaitFor([&] { return form->State().ViewMode == ViewCurve; }));
    QTest::keyClick(KeyTarget(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(WaitFor([&] { return form->State().ViewMode == ViewDataEntry; }));
    EXPECT_TRUE(messages.Messages.empty());
}

// The text contains a space, so a double-click that selected only one word would pick just part of
// it.
TEST_F(MainFormTest, DoubleClickSelectsTheWholeBackgroundText) {
    form->BackgroundEdit->setText(Utf8("请输入 本底"));
    QTest::mouseDClick(form->BackgroundEdit, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(form->BackgroundEdit->selectedText(), Utf8("请输入 本底"));
}

// The fit button in the data view reads the table with the controls' options.
struct CollectCase {
    const char* name;
    // Each inner vector holds the X text and the Y text of one row, starting at row 1.
    std::vector<std::vector<const char*>> rows; // X, Y of rows 1..n
    // Indices into the transform lists, 0 meaning the first entry.
    int xTransform, yTransform;
    const char* background; // nullptr: box unchecked
    const char* message;    // nullptr: collection succeeds
};

// Each case fills the table, sets the transforms and the background, and clicks FitButton; it then
// expects either one error box or a finished fit with no message.
TEST_F(MainFormTest, FitButtonShowsTheCollectionMessages) {
    const CollectCase cases[] = {
        {"EmptyTable", {}, 0, 0, nullptr, "必须有两对以上数据才能进行回归计算."},
        {"XLog10OfZero", {{"1", "1"}, {"0", "2"}}, 2, 0, nullptr, "错误: 不能进行函数转换 (X2)"},
        {"SqrtBelowBackground",
         {{"1", "1"}, {"2", "0.05"}},
         0,
         4,
         "0.1",
         "错误: 不能进行函数转换 (Y2)"},
        {"BackgroundUnchecked", {{"1", "1"}, {"2", "0.05"}}, 0, 4, nullptr, nullptr},
        {"NotANumber",
         {{"1", "1"}, {"2", "x"}},
         0,
         0,
         nullptr,
         "错误: 您输入的不是有效的数字格式 (Y2)"},
    };
    for (const CollectCase& c : cases) {
        SCOPED_TRACE(c.name);
        Table().ClearData();
        // Rows are written from table row 1 on, as in the fixture's Fill.
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            Table().SetCell(1, static_cast<int>(r) + 1, c.rows[r][0]);
            Table().SetCell(2, static_cast<int>(r) + 1, c.rows[r][1]);
        }
        form->XTransformList->setCurrentIndex(c.xTransform);
        form->YTransformList->setCurrentIndex(c.yTransform);
        form->BackgroundBox->setChecked(c.background != nullptr);
        // With the box off, the prompt goes back into the edit, so the background text is not a
        // number.
        form->BackgroundEdit->setText(Utf8(c.background ? c.background : "请输入本底"));
        // Cleared for each case, so the count covers only this click.
        messages.Messages.clear();
        QTest::mouseClick(form->FitButton, Qt::LeftButton);
        if (c.message == nullptr) {
            // Collected, fitted (a straight line) and shown as the curve.
            EXPECT_TRUE(messages.Messages.empty());
            // Both rows were collected.
            EXPECT_EQ(form->State().PointCount, 2);
            EXPECT_EQ(form->State().ViewMode, 1);
            // A second click returns to the data view, so the next case starts from view 0.
            QTest::mouseClick(form->FitButton, Qt::LeftButton); // back to the data
        } else {
            ASSERT_EQ(messages.Messages.size(), 1u);
            EXPECT_EQ(messages.Messages[0].Caption, "错误");
            // The message names the failing cell, such as X2 for the X value of row 2.
            EXPECT_EQ(messages.Messages[0].Text, c.message);
            EXPECT_EQ(messages.Messages[0].Icon, MessageIcon::Error);
            EXPECT_EQ(messages.Messages[0].Buttons, MessageButtons::Ok);
        }
        // A failed collection leaves the data view.
        EXPECT_EQ(form->State().ViewMode, 0);
    }
}

} // namespace
} // namespace tavelo
