// Main window: start state, layout, views and the view and clear commands.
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
    const auto* panel = qobject_cast<const QFrame*>(widget->parentWidget());
    const QPoint origin = panel ? panel->contentsRect().topLeft() : QPoint();
    return widget->geometry().translated(-origin);
}

TEST_F(MainFormTest, StartsInTheDataViewWithOnlyTheGridShown) {
    EXPECT_EQ(form->windowTitle(), Utf8("Tavelo Calc 回归/拟合计算程序 - v 0.1"));
    EXPECT_EQ(QApplication::applicationName(), Utf8("Tavelo Calc"));
    EXPECT_EQ(QApplication::applicationDisplayName(), Utf8("Tavelo Calc"));
    EXPECT_EQ(form->size(), QSize(627, 425));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the window must not be resizable";
    EXPECT_EQ(form->State().ViewMode, 0);

    EXPECT_TRUE(form->StringGrid1->isVisible());
    for (QWidget* w : std::vector<QWidget*>{
             form->Image1, form->Memo1, form->Label4, form->Edit1, form->Button7, form->ListView1,
             form->Button2, form->Button3, form->Button8, form->CheckBox1, form->CheckBox2})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_TRUE(form->Button9->isVisible());
    EXPECT_TRUE(form->Button10->isEnabled());
    EXPECT_EQ(form->Button1->text(), Utf8("回归/拟合(&R)"));

    EXPECT_EQ(form->ComboBox1->count(), 10);
    EXPECT_EQ(form->ComboBox1->currentIndex(), 0);
    EXPECT_EQ(form->ComboBox1->itemText(0), Utf8("直线回归"));
    EXPECT_EQ(form->ComboBox1->itemText(9), Utf8("三次样条插值"));
    const char* transforms[] = {"不转换", "对数(2为底)", "对数(10为底)", "平方", "平方根", "指数"};
    for (QComboBox* box : {form->ComboBox2, form->ComboBox3}) {
        ASSERT_EQ(box->count(), 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(box->itemText(i), Utf8(transforms[i]));
        EXPECT_EQ(box->currentIndex(), 0);
    }
    EXPECT_EQ(form->Edit4->text(), Utf8("请输入本底"));
    EXPECT_EQ(form->Edit2->text(), Utf8("X 值"));
    EXPECT_EQ(form->Edit3->text(), Utf8("Y 值"));
    EXPECT_TRUE(form->CheckBox2->isChecked());
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_FALSE(form->CheckBox3->isChecked());

    // The grid is the active control, its editor open on X of row 1.
    ASSERT_NE(Grid().Editor(), nullptr);
    EXPECT_TRUE(Grid().isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(Grid().currentIndex().column(), 1);
    EXPECT_EQ(Grid().currentIndex().row(), 0);
}

TEST_F(MainFormTest, GridShowsTheTableWithFixedMarkerColumn) {
    const QHeaderView* header = Grid().horizontalHeader();
    EXPECT_EQ(header->model()->headerData(1, Qt::Horizontal).toString(), Utf8("X (浓度/剂量)"));
    EXPECT_EQ(header->model()->headerData(2, Qt::Horizontal).toString(), Utf8("Y (反应值)"));
    EXPECT_EQ(header->height(), 18);
    EXPECT_EQ(Grid().model()->rowCount(), 127);
    EXPECT_EQ(Grid().columnWidth(0), 60);
    EXPECT_EQ(Grid().columnWidth(1), 100);
    EXPECT_EQ(Grid().columnWidth(2), 100);
    EXPECT_EQ(Grid().rowHeight(0), 18);
    EXPECT_EQ(Grid().rowHeight(126), 18);
    EXPECT_EQ(Grid().model()->index(6, 0).data().toString(), Utf8("7"));
    EXPECT_EQ(Grid().model()->index(126, 0).data().toString(), Utf8("127"));
    EXPECT_FALSE(Grid().model()->flags(Grid().model()->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(Grid().model()->flags(Grid().model()->index(0, 2)) & Qt::ItemIsEditable);
    EXPECT_EQ(Grid().selectionMode(), QAbstractItemView::ContiguousSelection);
    EXPECT_TRUE(Grid().showGrid());
    EXPECT_TRUE(Grid().font().fixedPitch());
    EXPECT_EQ(Grid().font().pixelSize(), 12);
    EXPECT_EQ(form->Memo1->font().family(), Grid().font().family());
    // The three columns fit beside the scroll bar: no horizontal scrolling.
    EXPECT_LE(60 + 100 + 100, Grid().viewport()->width());
}

struct Place {
    const char* name;
    int x, y, w, h; // w = h = 0: a label sized to its caption
};

TEST_F(MainFormTest, EveryControlSitsAtItsPlace) {
    const Place places[] = {
        {"Panel1", 2, 8, 188, 409},      {"Panel2", 190, 8, 433, 409},
        {"Label1", 8, 8, 0, 0},          {"ComboBox1", 8, 24, 169, 21},
        {"CheckBox1", 8, 56, 169, 17},   {"CheckBox2", 8, 80, 129, 17},
        {"CheckBox3", 8, 120, 97, 17},   {"Edit4", 104, 120, 73, 21},
        {"Label2", 8, 152, 0, 0},        {"Label3", 96, 152, 0, 0},
        {"ComboBox2", 8, 168, 81, 21},   {"ComboBox3", 96, 168, 81, 21},
        {"Label5", 8, 200, 0, 0},        {"Edit2", 24, 197, 65, 21},
        {"Label6", 96, 200, 0, 0},       {"Edit3", 112, 197, 65, 21},
        {"Button1", 8, 232, 169, 25},    {"Button8", 8, 264, 169, 25},
        {"Button2", 8, 296, 81, 25},     {"Button3", 96, 296, 81, 25},
        {"Button4", 8, 344, 81, 25},     {"Button10", 96, 344, 81, 25},
        {"Button6", 8, 376, 97, 25},     {"Button5", 112, 376, 65, 25},
        {"Bevel1", 8, 96, 169, 10},      {"Bevel2", 8, 136, 169, 10},
        {"Bevel3", 8, 216, 169, 10},     {"Bevel4", 8, 328, 169, 10},
        {"StringGrid1", 8, 8, 290, 393}, {"Label4", 8, 8, 0, 0},
        {"Edit1", 40, 8, 121, 21},       {"Button7", 168, 8, 75, 25},
        {"Button9", 320, 8, 75, 25},     {"ListView1", 8, 40, 417, 361},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        auto* widget = form->findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(widget, nullptr);
        const QRect r =
            widget->parentWidget() == form.get() ? widget->geometry() : PlaceInPanel(widget);
        EXPECT_EQ(r.topLeft(), QPoint(p.x, p.y));
        if (p.w > 0) {
            EXPECT_EQ(r.size(), QSize(p.w, p.h));
        }
    }
    // Image1 and Memo1 fill the right panel inside its single border.
    EXPECT_EQ(form->Panel2->frameWidth(), 1);
    EXPECT_EQ(form->Image1->geometry(), form->Panel2->contentsRect());
    EXPECT_EQ(form->Memo1->geometry(), form->Panel2->contentsRect());
    EXPECT_EQ(form->Panel1->frameWidth(), 0);
}

// Text width of a caption as drawn (the mnemonic marker takes no room).
int CaptionWidth(const QWidget* widget, QString text) {
    text.remove(QLatin1Char('&'));
    return widget->fontMetrics().horizontalAdvance(text);
}

TEST_F(MainFormTest, EveryCaptionFitsItsControl) {
    for (QPushButton* b : form->findChildren<QPushButton*>()) {
        SCOPED_TRACE(b->objectName().toStdString());
        // Room for the button's frame on both sides of the caption.
        const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        EXPECT_LE(CaptionWidth(b, b->text()) + 2 * frame + 4, b->width());
    }
    for (QCheckBox* c : {form->CheckBox1, form->CheckBox2, form->CheckBox3}) {
        SCOPED_TRACE(c->objectName().toStdString());
        QStyleOptionButton option;
        option.initFrom(c);
        const int box = c->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, c) +
                        c->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, c);
        EXPECT_LE(CaptionWidth(c, c->text()) + box, c->width());
    }
    // Labels must end before the control beside them.
    EXPECT_LE(form->Label4->geometry().right(), form->Edit1->geometry().left());
    EXPECT_LE(form->Label5->geometry().right(), form->Edit2->geometry().left());
    EXPECT_LE(form->Label6->geometry().right(), form->Edit3->geometry().left());
    EXPECT_LE(CaptionWidth(form->Edit4, form->Edit4->text()), form->Edit4->width() - 4);
    // Every item of a closed list shows whole in the list's text field.
    for (QComboBox* box : {form->ComboBox1, form->ComboBox2, form->ComboBox3}) {
        SCOPED_TRACE(box->objectName().toStdString());
        QStyleOptionComboBox option;
        option.initFrom(box);
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                         QStyle::SC_ComboBoxEditField, box);
        for (int i = 0; i < box->count(); ++i)
            EXPECT_LE(CaptionWidth(box, box->itemText(i)), field.width()) << i;
    }
}

TEST_F(MainFormTest, TabOrderFollowsTheControlList) {
    const QStringList expected = {"ComboBox1", "CheckBox1", "CheckBox2",   "CheckBox3", "Edit4",
                                  "ComboBox2", "ComboBox3", "Edit2",       "Edit3",     "Button1",
                                  "Button8",   "Button2",   "Button3",     "Button4",   "Button10",
                                  "Button6",   "Button5",   "StringGrid1", "Edit1",     "Button7",
                                  "Button9",   "ListView1", "Memo1"};
    QStringList chain;
    QWidget* w = form->ComboBox1;
    for (int i = 0; i < 500 && chain.size() < expected.size(); ++i) {
        if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    }
    EXPECT_EQ(chain, expected);
}

// What each view shows and enables.
struct ViewRow {
    int view;
    bool grid, image, memo, conversion, dataControls;
    bool b2Visible, b3Visible, b2Enabled, b3Enabled, b7Default;
    bool b8Visible, b8Enabled, b9Visible, b10Enabled;
    const char* button1;
};

void ExpectView(TMainForm& f, const ViewRow& r) {
    SCOPED_TRACE("view " + std::to_string(r.view));
    EXPECT_EQ(f.State().ViewMode, r.view);
    EXPECT_EQ(f.StringGrid1->isVisible(), r.grid);
    EXPECT_EQ(f.Image1->isVisible(), r.image);
    EXPECT_EQ(f.Memo1->isVisible(), r.memo);
    for (QWidget* w : std::vector<QWidget*>{f.Label4, f.Edit1, f.Button7, f.ListView1})
        EXPECT_EQ(w->isVisible(), r.conversion) << w->objectName().toStdString();
    for (QWidget* w : std::vector<QWidget*>{f.ComboBox1, f.ComboBox2, f.ComboBox3, f.CheckBox1,
                                            f.CheckBox2, f.CheckBox3, f.Edit2, f.Edit3, f.Edit4})
        EXPECT_EQ(w->isEnabled(), r.dataControls) << w->objectName().toStdString();
    EXPECT_EQ(f.Button2->isVisible(), r.b2Visible);
    EXPECT_EQ(f.Button3->isVisible(), r.b3Visible);
    EXPECT_EQ(f.Button2->isEnabled(), r.b2Enabled);
    EXPECT_EQ(f.Button3->isEnabled(), r.b3Enabled);
    EXPECT_EQ(f.Button7->isDefault(), r.b7Default);
    EXPECT_EQ(f.Button8->isVisible(), r.b8Visible);
    EXPECT_EQ(f.Button8->isEnabled(), r.b8Enabled);
    EXPECT_EQ(f.Button9->isVisible(), r.b9Visible);
    EXPECT_EQ(f.Button10->isEnabled(), r.b10Enabled);
    EXPECT_EQ(f.Button1->text(), Utf8(r.button1));
    EXPECT_TRUE(f.Button1->isVisible() && f.Button1->isEnabled());
    EXPECT_TRUE(f.Button4->isVisible() && f.Button4->isEnabled());
}

// grid image memo conv data | b2v b3v b2e b3e b7d | b8v b8e b9v b10e | Button1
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

TEST_F(MainFormTest, ButtonsLeadThroughTheViews) {
    ExpectView(*form, views[0]);
    EnterView(ViewCurve); // as a fit would
    ExpectView(*form, views[1]);
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    ExpectView(*form, views[2]);
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    ExpectView(*form, views[3]);
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    ExpectView(*form, views[2]);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ExpectView(*form, views[1]);
    EnterView(ViewReport); // as the report button would
    ExpectView(*form, views[4]);
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    ExpectView(*form, views[3]);
    EnterView(ViewReport);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ExpectView(*form, views[1]);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ExpectView(*form, views[0]);
    EXPECT_TRUE(Grid().isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == &Grid());
    EXPECT_TRUE(messages.Messages.empty());
}

TEST_F(MainFormTest, SplineFitLeavesTheReportButtonDisabledInEveryView) {
    form->State().ModelCode = ModelCodeSpline;
    for (int view = 1; view <= 4; ++view) {
        EnterView(view);
        SCOPED_TRACE(view);
        EXPECT_TRUE(form->Button8->isVisible());
        EXPECT_FALSE(form->Button8->isEnabled());
    }
}

TEST_F(MainFormTest, ConversionViewsSwapCaptionsAndReplayTheirOwnInputs) {
    form->State().YToXInputs = {"0.5", "1.5"};
    form->State().XToYInputs = {"7"};
    EnterView(ViewCurve);
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    EXPECT_EQ(form->Label4->text(), Utf8("Y值  "));
    EXPECT_EQ(form->ListView1->headerItem()->text(0), Utf8("Y值"));
    EXPECT_EQ(form->ListView1->headerItem()->text(1), Utf8("X值"));
    ASSERT_EQ(form->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(form->ListView1->topLevelItem(1)->text(0), Utf8("1.5"));
    EXPECT_EQ(form->ListView1->topLevelItem(1)->text(1), Utf8("------"));
    EXPECT_EQ(QApplication::focusWidget(), form->Edit1);

    form->Edit1->setText(QStringLiteral("typed"));
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_EQ(form->Label4->text(), Utf8("X值  "));
    EXPECT_EQ(form->ListView1->headerItem()->text(0), Utf8("X值"));
    EXPECT_EQ(form->ListView1->headerItem()->text(1), Utf8("Y值"));
    EXPECT_TRUE(form->Edit1->text().isEmpty());
    ASSERT_EQ(form->ListView1->topLevelItemCount(), 1);
    EXPECT_EQ(form->ListView1->topLevelItem(0)->text(0), Utf8("7"));

    // Clearing view 3 empties its own inputs only.
    QTest::mouseClick(form->Button9, Qt::LeftButton);
    EXPECT_EQ(form->ListView1->topLevelItemCount(), 0);
    EXPECT_TRUE(form->State().XToYInputs.empty());
    EXPECT_EQ(form->State().YToXInputs.size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), form->Edit1);

    QTest::mouseClick(form->Button1, Qt::LeftButton); // back to the curve
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    EXPECT_EQ(form->ListView1->topLevelItemCount(), 2);
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_EQ(form->ListView1->topLevelItemCount(), 0);
}

TEST_F(MainFormTest, EnterInAConversionViewPressesTheCalculateButton) {
    EnterView(ViewCurve);
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    QSignalSpy pressed(form->Button7, &QPushButton::clicked);
    QTest::keyClicks(form->Edit1, QStringLiteral("0.5"));
    QTest::keyClick(form->Edit1, Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 1);

    // Enter on another focused button presses that button instead.
    form->State().YToXInputs = {"1"};
    form->UpdateView();
    form->Button9->setFocus();
    QTest::keyClick(form->Button9, Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_TRUE(form->State().YToXInputs.empty());
    // Focus on the default button and away keeps it the default.
    form->Button7->setFocus();
    form->Edit1->setFocus();
    EXPECT_TRUE(form->Button7->isDefault());
    QTest::keyClick(form->Edit1, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(pressed.count(), 2);

    // In the curve view Enter presses nothing hidden.
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    form->Button4->setFocus();
    form->Button4->clearFocus();
    QTest::keyClick(form.get(), Qt::Key_Return);
    EXPECT_EQ(pressed.count(), 2);
}

TEST_F(MainFormTest, ClearInTheDataViewKeepsTheMarkers) {
    Table().SetCell(1, 3, "1");
    Table().SetCell(2, 3, "2");
    Table().SetCell(2, 127, "9");
    Table().ToggleRowMarker(3);
    OpenEditor(2, 5);
    QTest::mouseClick(form->Button9, Qt::LeftButton);
    EXPECT_EQ(Table().LastUsedRow(), 0);
    EXPECT_EQ(Table().Cell(0, 3), "3   ×");
    EXPECT_EQ(Grid().model()->index(2, 0).data().toString(), Utf8("3   ×"));
    EXPECT_EQ(Grid().model()->index(2, 1).data().toString(), QString());
    EXPECT_EQ(Grid().currentIndex(), Grid().model()->index(0, 1));
    EXPECT_TRUE(Grid().isAncestorOf(QApplication::focusWidget()));
}

TEST_F(MainFormTest, EscapeDoesNotCloseTheWindow) {
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QTest::keyClick(KeyTarget(), Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainFormTest, LabelAcceleratorsMoveTheFocusToTheirControls) {
    const struct {
        Qt::Key key;
        QWidget* target;
    } cases[] = {
        {Qt::Key_M, form->ComboBox1},
        {Qt::Key_X, form->ComboBox2},
        {Qt::Key_Y, form->ComboBox3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target->objectName().toStdString());
        form->Edit2->setFocus();
        QTest::keyClick(KeyTarget(), c.key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), c.target);
    }
    // A check box's accelerator toggles it.
    QTest::keyClick(KeyTarget(), Qt::Key_B, Qt::AltModifier);
    EXPECT_TRUE(WaitFor([&] { return form->CheckBox3->isChecked(); }));
}

// Button1 and Button8 share the accelerator R; the first of them, Button1,
// takes it in every view rather than the key only moving the focus.
TEST_F(MainFormTest, SharedAcceleratorRPressesTheFitButtonInEveryView) {
    EnterView(ViewCurve); // Button8 shown beside Button1
    ASSERT_TRUE(form->Button8->isVisible() && form->Button8->isEnabled());
    form->Edit1->clearFocus();
    form->Button4->setFocus();
    QTest::keyClick(KeyTarget(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(WaitFor([&] { return form->State().ViewMode == ViewDataEntry; }));
    EnterView(ViewReport);
    form->Button4->setFocus();
    QTest::keyClick(KeyTarget(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(WaitFor([&] { return form->State().ViewMode == ViewCurve; }));
    // Again, now that the shortcut has been seen once in this view.
    EnterView(ViewYToX);
    QTest::keyClick(KeyTarget(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(WaitFor([&] { return form->State().ViewMode == ViewCurve; }));
    QTest::keyClick(KeyTarget(), Qt::Key_R, Qt::AltModifier);
    EXPECT_TRUE(WaitFor([&] { return form->State().ViewMode == ViewDataEntry; }));
    EXPECT_TRUE(messages.Messages.empty());
}

TEST_F(MainFormTest, DoubleClickSelectsTheWholeBackgroundText) {
    form->Edit4->setText(Utf8("请输入 本底"));
    QTest::mouseDClick(form->Edit4, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(form->Edit4->selectedText(), Utf8("请输入 本底"));
}

// The fit button in the data view reads the table with the controls' options.
struct CollectCase {
    const char* name;
    std::vector<std::vector<const char*>> rows; // X, Y of rows 1..n
    int xTransform, yTransform;
    const char* background; // nullptr: box unchecked
    const char* message;    // nullptr: collection succeeds
};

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
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            Table().SetCell(1, static_cast<int>(r) + 1, c.rows[r][0]);
            Table().SetCell(2, static_cast<int>(r) + 1, c.rows[r][1]);
        }
        form->ComboBox2->setCurrentIndex(c.xTransform);
        form->ComboBox3->setCurrentIndex(c.yTransform);
        form->CheckBox3->setChecked(c.background != nullptr);
        form->Edit4->setText(Utf8(c.background ? c.background : "请输入本底"));
        messages.Messages.clear();
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        if (c.message == nullptr) {
            EXPECT_TRUE(messages.Messages.empty());
            EXPECT_EQ(form->State().PointCount, 2);
        } else {
            ASSERT_EQ(messages.Messages.size(), 1u);
            EXPECT_EQ(messages.Messages[0].Caption, "错误");
            EXPECT_EQ(messages.Messages[0].Text, c.message);
            EXPECT_EQ(messages.Messages[0].Icon, MessageIcon::Error);
            EXPECT_EQ(messages.Messages[0].Buttons, MessageButtons::Ok);
        }
        // No fit exists yet, so the data view stays.
        EXPECT_EQ(form->State().ViewMode, 0);
    }
}

} // namespace
} // namespace tavelo
