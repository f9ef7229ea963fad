// Copy, paste, help, About and quit in the real window, driven by clicks and
// keys, with the recording clipboard, document and message services.
#include "ui/mainform_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>

#include <filesystem>
#include <string>
#include <vector>

#include "app/helpabout.h"
#include "app/report.h"
#include "ui/qtservices.h"

namespace tavelo {
namespace {

class ClipboardWindowTest : public MainFormTest {
protected:
    void Fill(const std::vector<std::pair<std::string, std::string>>& rows) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            Table().SetCell(1, static_cast<int>(r) + 1, rows[r].first);
            Table().SetCell(2, static_cast<int>(r) + 1, rows[r].second);
        }
        Grid().RefreshCells();
    }
    QString GridText(int col, int row) {
        return Grid().model()->index(row - 1, col).data().toString();
    }
    std::vector<std::string> ListColumn(int column) {
        std::vector<std::string> texts;
        for (int i = 0; i < form->ConversionList->topLevelItemCount(); ++i)
            texts.push_back(form->ConversionList->topLevelItem(i)->text(column).toStdString());
        return texts;
    }
    // A point of the left panel that no control covers (right of the buttons).
    QPoint FreePointOfLeftPanel() { return QPoint(form->LeftPanel->width() - 4, 330); }
};

TEST_F(ClipboardWindowTest, CopyOfTypedDataIsTheTableText) {
    QLineEdit* editor = OpenEditor(1, 1);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "0.5");
    QTest::keyClick(editor, Qt::Key_Tab);
    QTest::keyClicks(KeyTarget(), "0.12");
    QTest::mouseClick(form->CopyButton, Qt::LeftButton);
    EXPECT_EQ(clipboard.Text, "x\ty\r\n0.5\t0.12\r\n");

    // An empty table copies the header alone.
    form->ClearButton->click();
    QTest::mouseClick(form->CopyButton, Qt::LeftButton);
    EXPECT_EQ(clipboard.Text, "x\ty\r\n");
}

TEST_F(ClipboardWindowTest, PasteIntoTheGridMovesRowsDownAndShowsThem) {
    Fill({{"1", "0.1"}, {"2", "0.2"}, {"3", "0.3"}});
    // Alt+P while the cell editor of (Y, row 2) is open: the editor must show the
    // pasted text, not keep (and later store back) the text it had loaded.
    QLineEdit* editor = OpenEditor(2, 2);
    ASSERT_NE(editor, nullptr);
    clipboard.Text = "7\t0.7\r\n8\r\n";
    QTest::keyClick(KeyTarget(), Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(WaitFor([&] { return Table().Cell(1, 2) == "7"; }));

    EXPECT_EQ(Table().Cell(2, 2), "0.7");
    EXPECT_EQ(Table().Cell(1, 3), "8");
    EXPECT_EQ(Table().Cell(2, 3), "");
    EXPECT_EQ(Table().Cell(1, 4), "2");
    EXPECT_EQ(Table().Cell(1, 5), "3");
    EXPECT_EQ(GridText(1, 2), Utf8("7"));
    EXPECT_EQ(GridText(2, 4), Utf8("0.2"));
    // The current cell stays, and its editor shows the pasted text.
    EXPECT_EQ(Table().CurrentRow(), 2);
    EXPECT_EQ(Table().CurrentColumn(), 2);
    ASSERT_NE(Grid().Editor(), nullptr);
    EXPECT_EQ(Grid().Editor()->text(), Utf8("0.7"));

    // A click on the button pastes at the same row again.
    clipboard.Text = "9\t0.9";
    QTest::mouseClick(form->PasteButton, Qt::LeftButton);
    EXPECT_EQ(Table().Cell(1, 2), "9");
    EXPECT_EQ(Table().Cell(1, 3), "7");
    EXPECT_EQ(GridText(2, 2), Utf8("0.9"));
    OpenEditor(2, 2);
    ASSERT_NE(Grid().Editor(), nullptr);
    EXPECT_EQ(Grid().Editor()->text(), Utf8("0.9"));
}

TEST_F(ClipboardWindowTest, PictureOnlyClipboardPastesNothing) {
    Fill({{"1", "0.1"}});
    clipboard.Image = Picture{1, 1, {0xFFFFFFFFu}};
    QTest::mouseClick(form->PasteButton, Qt::LeftButton);
    EXPECT_EQ(Table().LastUsedRow(), 1);
    EXPECT_EQ(Table().Cell(1, 1), "1");
    EXPECT_EQ(clipboard.PutTextCount + clipboard.PutPictureCount, 0);
}

TEST_F(ClipboardWindowTest, PastedResponsesAreConvertedAndTheListCopiesBack) {
    // y = x through three standards, then the Y-to-X view.
    Fill({{"0", "0"}, {"1", "1"}, {"2", "2"}});
    form->ModelList->setCurrentIndex(0);
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    ASSERT_EQ(form->State().ViewMode, ViewCurve);
    QTest::mouseClick(form->YToXButton, Qt::LeftButton);
    ASSERT_EQ(form->State().ViewMode, ViewYToX);

    clipboard.Text = "0.5 1\t1.5\r\n";
    QTest::mouseClick(form->PasteButton, Qt::LeftButton);
    EXPECT_EQ(ListColumn(0), (std::vector<std::string>{"0.5", "1", "1.5"}));
    EXPECT_EQ(ListColumn(1), (std::vector<std::string>{"0.5", "1", "1.5"}));
    EXPECT_EQ(form->State().YToXInputs, (std::vector<std::string>{"0.5", "1", "1.5"}));
    EXPECT_TRUE(form->State().XToYInputs.empty());

    QTest::mouseClick(form->CopyButton, Qt::LeftButton);
    EXPECT_EQ(clipboard.Text, "Y值\tX值\r\n0.5\t0.5\r\n1\t1\r\n1.5\t1.5\r\n");

    // The X-to-Y view copies its own captions and rows.
    QTest::mouseClick(form->XToYButton, Qt::LeftButton);
    clipboard.Text = "2";
    QTest::mouseClick(form->PasteButton, Qt::LeftButton);
    QTest::mouseClick(form->CopyButton, Qt::LeftButton);
    EXPECT_EQ(clipboard.Text, "X值\tY值\r\n2\t2\r\n");
}

TEST_F(ClipboardWindowTest, CurveCopiesAsPictureAndReportAsItsText) {
    EnterView(ViewCurve);
    clipboard.Text = "old";
    QTest::mouseClick(form->CopyButton, Qt::LeftButton);
    EXPECT_EQ(clipboard.Text, "old") << "no curve drawn: nothing to copy";

    QPixmap curve(12, 7);
    curve.fill(QColor(200, 10, 20));
    form->CurveImage->setPixmap(curve);
    QTest::mouseClick(form->CopyButton, Qt::LeftButton);
    ASSERT_TRUE(clipboard.Image.has_value());
    EXPECT_EQ(clipboard.Image->Width, 12);
    EXPECT_EQ(clipboard.Image->Height, 7);
    ASSERT_EQ(clipboard.Image->Pixels.size(), 84u);
    EXPECT_EQ(clipboard.Image->Pixels[40], 0xFFC80A14u);
    EXPECT_FALSE(clipboard.Text.has_value());

    EnterView(ViewReport);
    const std::string report = "直线回归\r\n\r\n方程: y = a + b*x\r\na    =        0.10000\r\n";
    form->ReportMemo->setPlainText(QString::fromUtf8(report));
    QTest::mouseClick(form->CopyButton, Qt::LeftButton);
    EXPECT_EQ(clipboard.Text, report);
}

TEST_F(ClipboardWindowTest, AFittedCurveAndItsReportCopyAsShown) {
    Fill({{"1", "0.5"}, {"1", "0.7"}, {"2", "1.1"}, {"4", "2.0"}});
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    ASSERT_EQ(form->State().ViewMode, ViewCurve);
    QTest::mouseClick(form->CopyButton, Qt::LeftButton);
    ASSERT_TRUE(clipboard.Image.has_value());
    const QImage drawn = form->CurveImage->pixmap().toImage();
    EXPECT_EQ(clipboard.Image->Width, drawn.width());
    EXPECT_EQ(clipboard.Image->Height, drawn.height());
    EXPECT_EQ(clipboard.Image->Pixels[0], drawn.pixel(0, 0));

    QTest::mouseClick(form->ReportButton, Qt::LeftButton);
    ASSERT_EQ(form->State().ViewMode, ViewReport);
    QTest::mouseClick(form->CopyButton, Qt::LeftButton);
    // The report as built, byte for byte, CR LF line ends included.
    TVector x = form->State().XData, y = form->State().YData;
    EXPECT_EQ(clipboard.Text, BuildReport(form->State().Fit, x, y, form->State().PointCount));
}

TEST_F(ClipboardWindowTest, QuitClosesAtOnceWhenTheTableIsEmpty) {
    Table().ToggleRowMarker(4); // markers are no data
    EnterView(ViewReport);      // nor are results shown elsewhere
    QTest::mouseClick(form->QuitButton, Qt::LeftButton);
    EXPECT_TRUE(messages.Messages.empty());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ClipboardWindowTest, QuitWithOneValueAsksAndStaysOnNo) {
    Fill({{"", ""}, {"", ""}, {"", "0.3"}});
    messages.QueuedReplies = {MessageResult::No, MessageResult::Yes};
    QTest::mouseClick(form->QuitButton, Qt::LeftButton);
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Caption, "退出");
    EXPECT_EQ(messages.Messages[0].Text, "您确定您真的要退出Tavelo计算程序吗?");
    EXPECT_EQ(messages.Messages[0].Icon, MessageIcon::Information);
    EXPECT_EQ(messages.Messages[0].Buttons, MessageButtons::YesNo);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Table().Cell(2, 3), "0.3");

    // The window's own close box goes the same way; Yes closes.
    form->close();
    EXPECT_EQ(messages.Messages.size(), 2u);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ClipboardWindowTest, AboutBoxOnlyWithShiftCtrlAltInEveryView) {
    const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    for (int view = ViewDataEntry; view <= ViewReport; ++view) {
        SCOPED_TRACE(view);
        EnterView(view);
        messages.Messages.clear();
        for (const Qt::KeyboardModifiers keys :
             {Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier),
              Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::AltModifier),
              Qt::KeyboardModifiers(Qt::NoModifier)})
            QTest::mouseClick(form->LeftPanel, Qt::LeftButton, keys, FreePointOfLeftPanel());
        EXPECT_TRUE(messages.Messages.empty());
        QTest::mouseClick(form->LeftPanel, Qt::RightButton, all, FreePointOfLeftPanel());
        ASSERT_EQ(messages.Messages.size(), 1u);
        EXPECT_EQ(messages.Messages[0].Caption, "About");
        EXPECT_EQ(messages.Messages[0].Icon, MessageIcon::None);
        EXPECT_EQ(messages.Messages[0].Buttons, MessageButtons::Ok);
        EXPECT_EQ(messages.Messages[0].Text, AboutText());
    }
    // A press on a control of the panel is the control's, not the panel's.
    messages.Messages.clear();
    QTest::mouseClick(form->CopyButton, Qt::LeftButton, all);
    EXPECT_TRUE(messages.Messages.empty());
}

TEST_F(ClipboardWindowTest, HelpOpensTheDocumentOrShowsWhyNot) {
    // The built program finds the help copied beside it.
    form->SetProgramFolder(TAVELO_PROGRAM_DIR);
    QTest::mouseClick(form->HelpButton, Qt::LeftButton);
    ASSERT_EQ(documents.OpenedPaths.size(), 1u);
    EXPECT_EQ(documents.OpenedPaths[0],
              (std::filesystem::path(TAVELO_PROGRAM_DIR) / "Help" / "EIA_Readme.htm").string());
    EXPECT_TRUE(std::filesystem::is_regular_file(documents.OpenedPaths[0]));
    EXPECT_TRUE(messages.Messages.empty());

    // A program without its help folder: the desktop cannot open the file.
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "tavelo-no-help";
    std::filesystem::create_directories(empty);
    form->SetProgramFolder(empty.string());
    documents.Succeeds = false;
    QTest::mouseClick(form->HelpButton, Qt::LeftButton);
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Caption, "错误");
    EXPECT_EQ(messages.Messages[0].Text, HelpErrorMessage(empty.string()));
    EXPECT_EQ(messages.Messages[0].Icon, MessageIcon::Error);
    EXPECT_TRUE(form->isVisible());
}

// The window with the real document service on a desktop without an opener
// for the help document: the help shows in the program's own viewer.
TEST(HelpViewerWindowTest, WithoutADesktopOpenerTheHelpShowsInTheProgram) {
    RecordingMessageService messages;
    RecordingClipboardService clipboard;
    QtDocumentService documents(QStringLiteral("tavelo-no-such-opener"));
    TMainForm form(FormServices{messages, clipboard, documents});
    documents.SetOwner(&form);
    form.SetProgramFolder(TAVELO_PROGRAM_DIR);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(form.HelpButton, Qt::LeftButton);
    QDialog* viewer = documents.Viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->parentWidget(), &form);
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Tavelo Calc 回归/拟合计算程序 - 使用说明"));
    auto* browser = viewer->findChild<QTextBrowser*>();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("十种回归/拟合模型")));
    EXPECT_TRUE(messages.Messages.empty());

    // Pressed again, the same viewer comes to the front.
    QTest::mouseClick(form.HelpButton, Qt::LeftButton);
    EXPECT_EQ(documents.Viewer(), viewer);
    EXPECT_TRUE(messages.Messages.empty());
}

} // namespace
} // namespace tavelo
