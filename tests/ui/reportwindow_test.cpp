// The curve view and the report view as a user meets them: a fit draws its
// curve into the picture, the report button fills the memo, and the faults of
// the report and of the drawing end in their messages.
#include "ui/mainform_fixture.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include <string>
#include <utility>
#include <vector>

#include "app/report.h"

namespace tavelo {
namespace {

class ReportWindowTest : public MainFormTest {
protected:
    QImage Picture() const { return form->CurveImage->pixmap().toImage(); }
    // The memo's text with its line breaks written as CR LF.
    std::string MemoText() const {
        QString text = form->ReportMemo->toPlainText();
        text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        return text.toStdString();
    }
    static int CountColour(const QImage& image, QRgb colour) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu)) ++count;
        return count;
    }
};

// Duplicate standards of a falling four-parameter curve.
const std::vector<std::pair<std::string, std::string>> Standards = {
    {"0", "2.412"},    {"0", "2.388"},    {"1.5", "2.015"},   {"1.5", "2.061"},
    {"4.5", "1.502"},  {"4.5", "1.447"},  {"13.5", "0.861"},  {"13.5", "0.902"},
    {"40.5", "0.377"}, {"40.5", "0.391"}, {"121.5", "0.153"}, {"121.5", "0.149"}};

TEST_F(ReportWindowTest, FitDrawsTheCurveAndTheReportButtonShowsTheReport) {
    Fill(Standards);
    form->XTitleEdit->setText(Utf8("浓度"));
    form->ModelList->setCurrentIndex(5);
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    ASSERT_EQ(form->State().ViewMode, ViewCurve);
    EXPECT_TRUE(messages.Messages.empty());

    const QImage picture = Picture();
    ASSERT_EQ(picture.size(), form->CurveImage->size());
    EXPECT_TRUE(form->CurveImage->isVisible());
    EXPECT_GT(CountColour(picture, qRgb(255, 0, 0)), 12 * 60); // twelve discs and the curve
    EXPECT_GT(CountColour(picture, qRgb(0, 0, 0)), 1000);      // frame, grid and labels

    // The report of the fit, as the core writes it for the sorted data.
    AppState expected = form->State();
    const std::string text =
        BuildReport(expected.Fit, expected.XData, expected.YData, expected.PointCount);
    QTest::mouseClick(form->ReportButton, Qt::LeftButton);
    EXPECT_EQ(form->State().ViewMode, ViewReport);
    EXPECT_TRUE(form->ReportMemo->isVisible());
    EXPECT_FALSE(form->CurveImage->isVisible());
    EXPECT_FALSE(form->ReportButton->isEnabled());
    EXPECT_EQ(MemoText(), text);
    EXPECT_EQ(text.rfind("四参数Logistic曲线拟合\r\n", 0), 0u);
    EXPECT_NE(text.find("数据个数  12\r\n"), std::string::npos);
    EXPECT_EQ(form->State().XData, expected.XData);
    EXPECT_TRUE(messages.Messages.empty());

    // Back to the curve as it was drawn.
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    EXPECT_EQ(form->State().ViewMode, ViewCurve);
    EXPECT_EQ(Picture(), picture);
}

TEST_F(ReportWindowTest, ReplicatesWithMeanZeroShowTheFaultAndKeepTheView) {
    Fill({{"1", "-0.5"}, {"1", "0.5"}, {"2", "1"}, {"3", "2"}});
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    ASSERT_EQ(form->State().ViewMode, ViewCurve);
    form->ReportMemo->setPlainText(QStringLiteral("earlier report"));
    QTest::mouseClick(form->ReportButton, Qt::LeftButton);
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Caption, "Tavelo Calc");
    EXPECT_EQ(messages.Messages[0].Text, "Floating point division by zero.");
    EXPECT_EQ(messages.Messages[0].Icon, MessageIcon::Error);
    EXPECT_EQ(messages.Messages[0].Buttons, MessageButtons::Ok);
    EXPECT_EQ(form->State().ViewMode, ViewCurve);
    EXPECT_TRUE(form->CurveImage->isVisible());
    EXPECT_EQ(form->ReportMemo->toPlainText(), QStringLiteral("earlier report"));
}

TEST_F(ReportWindowTest, EqualResponsesFailTheReportAfterTheViewBecameTheReport) {
    // A flat line through three responses of 0.5 (the fit itself refuses such
    // data, so the state is set as a fit would leave it): r² divides 0 by 0.
    AppState& state = form->State();
    state.XData = {0, 1, 2, 3};
    state.YData = {0, 0.5, 0.5, 0.5};
    state.PointCount = 3;
    state.Fit.ModelCode = 0;
    state.Fit.Status = FitStatus::Fitted;
    state.Fit.Params = {0.5, 0, 0, 0, 0};
    state.Fit.ModelOptions = TVector(5, 0.0);
    EnterView(ViewCurve);
    form->ReportMemo->setPlainText(QStringLiteral("earlier report"));
    QTest::mouseClick(form->ReportButton, Qt::LeftButton);
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Caption, "Tavelo Calc");
    EXPECT_EQ(messages.Messages[0].Text, "Invalid floating point operation.");
    EXPECT_EQ(messages.Messages[0].Icon, MessageIcon::Error);
    EXPECT_EQ(form->State().ViewMode, ViewReport);
    EXPECT_FALSE(form->ReportMemo->isVisible()); // the view was not refreshed
    EXPECT_TRUE(form->CurveImage->isVisible());
    EXPECT_EQ(form->ReportMemo->toPlainText(), QStringLiteral("earlier report"));
}

TEST_F(ReportWindowTest, DrawingThatCannotScaleAnAxisLeavesAWhitePictureAndTheError) {
    // A straight line through a single X: the fit's notice, then the drawing
    // fails on the X axis in the curve view.
    Fill({{"2", "1"}, {"2", "2"}, {"2", "3"}});
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    ASSERT_EQ(messages.Messages.size(), 2u);
    EXPECT_EQ(messages.Messages[1].Caption, "错误");
    EXPECT_EQ(form->State().ViewMode, ViewCurve);
    const QImage picture = Picture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(CountColour(picture, qRgb(255, 255, 255)), picture.width() * picture.height());
}

} // namespace
} // namespace tavelo
