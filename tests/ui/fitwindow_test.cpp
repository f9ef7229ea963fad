// The window's fit command as a user meets it: the model list and its option
// boxes, a fit of typed standards, the conversion of sample responses, a fit
// that fails, and the margin factors of a mouse press with Ctrl and Alt.
#include "ui/mainform_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>

#include <cmath>
#include <string>
#include <vector>

#include "app/modeltable.h"

namespace tavelo {
namespace {

class FitWindowTest : public MainFormTest {
protected:
    std::vector<std::string> ListResults() {
        std::vector<std::string> results;
        for (int i = 0; i < form->ConversionList->topLevelItemCount(); ++i)
            results.push_back(form->ConversionList->topLevelItem(i)->text(1).toStdString());
        return results;
    }
};

TEST_F(FitWindowTest, ModelListShowsTheOptionBoxesOfItsItemAndKeepsTheirState) {
    ASSERT_EQ(form->ModelList->count(), ModelCount);
    for (int item = 0; item < ModelCount; ++item) {
        SCOPED_TRACE(item);
        EXPECT_EQ(form->ModelList->itemText(item).toStdString(), ModelTable[item].ListText);
        form->ModelList->setCurrentIndex(item);
        EXPECT_EQ(form->State().ModelCode, ModelTable[item].Code);
        EXPECT_EQ(form->GeneralFormBox->isVisible(), item == 4);
        EXPECT_EQ(form->ConstantTermBox->isVisible(), item == 4 || item == 8);
    }
    form->ModelList->setCurrentIndex(8);
    form->ConstantTermBox->setChecked(false);
    form->ModelList->setCurrentIndex(5);
    EXPECT_FALSE(form->ConstantTermBox->isVisible());
    form->ModelList->setCurrentIndex(4);
    EXPECT_TRUE(form->ConstantTermBox->isVisible());
    EXPECT_FALSE(form->ConstantTermBox->isChecked());
}

TEST_F(FitWindowTest, FourParameterFitConvertsSampleResponsesToConcentrations) {
    // Eight standards of a rising 4PL (A = 0.04, B = 1.2, C = 15, D = 2.2).
    auto curve = [](double x) { return 2.2 + (0.04 - 2.2) / (1 + std::pow(x / 15.0, 1.2)); };
    const double doses[] = {0.5, 1.5, 4.5, 13.5, 40.5, 121.5, 364.5, 1093.5};
    std::vector<std::pair<std::string, std::string>> rows;
    for (double x : doses) {
        char y[32];
        std::snprintf(y, sizeof y, "%.6f", curve(x));
        char xs[32];
        std::snprintf(xs, sizeof xs, "%g", x);
        rows.push_back({xs, y});
    }
    Fill(rows);
    form->ModelList->setCurrentIndex(5);
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    EXPECT_TRUE(messages.Messages.empty());
    ASSERT_EQ(form->State().ViewMode, ViewCurve);
    EXPECT_EQ(form->State().Fit.Status, FitStatus::Fitted);

    QTest::mouseClick(form->YToXButton, Qt::LeftButton);
    ASSERT_EQ(form->State().ViewMode, ViewYToX);
    const double samples[] = {2.0, 7.0, 60.0};
    std::string typed;
    for (double x : samples) {
        char y[32];
        std::snprintf(y, sizeof y, "%.6f ", curve(x));
        typed += y;
    }
    form->ConversionEdit->setText(QString::fromStdString(typed));
    QTest::mouseClick(form->ConvertButton, Qt::LeftButton);
    const std::vector<std::string> results = ListResults();
    ASSERT_EQ(results.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(std::stod(results[i]), samples[i], samples[i] * 1e-3) << results[i];
    EXPECT_TRUE(form->ConversionEdit->text().isEmpty());

    // The X-to-Y view evaluates the same curve.
    QTest::mouseClick(form->XToYButton, Qt::LeftButton);
    form->ConversionEdit->setText(QStringLiteral("15"));
    QTest::mouseClick(form->ConvertButton, Qt::LeftButton);
    ASSERT_EQ(ListResults().size(), 1u);
    EXPECT_NEAR(std::stod(ListResults()[0]), curve(15.0), 1e-4);
}

TEST_F(FitWindowTest, DataTheModelCannotTakeShowTheCalculationErrorAndStayInTheDataView) {
    Fill({{"1", "0.5"}, {"2", "0.5"}, {"3", "0.5"}, {"4", "0.5"}});
    form->ModelList->setCurrentIndex(5);
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Caption, "错误");
    EXPECT_EQ(messages.Messages[0].Text, "回归计算时出现运算错误, 可能您的数据不适合此回归模型. ");
    EXPECT_EQ(form->State().ViewMode, ViewDataEntry);
    EXPECT_TRUE(form->DataGrid->isVisible());
}

TEST_F(FitWindowTest, LineWithoutSpreadShowsTheNoticeAndTheCurveView) {
    // All X equal: the notice of the fit, then the drawing cannot scale the X
    // axis and the calculation error follows in the curve view.
    Fill({{"2", "1"}, {"2", "2"}, {"2", "3"}});
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    ASSERT_EQ(messages.Messages.size(), 2u);
    EXPECT_EQ(messages.Messages[0].Caption, "Info");
    EXPECT_EQ(messages.Messages[0].Icon, MessageIcon::None);
    EXPECT_EQ(messages.Messages[1].Caption, "错误");
    EXPECT_EQ(form->State().ViewMode, ViewCurve);
}

TEST_F(FitWindowTest, CtrlAndAltOnTheFitButtonWidenTheGuessesForThatPressOnly) {
    Fill({{"1", "0.1"}, {"2", "0.5"}, {"4", "1.0"}, {"8", "1.1"}});
    QTest::mouseClick(form->FitButton, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(form->State().UpperMarginFactor, 1.0);
    EXPECT_EQ(form->State().LowerMarginFactor, 1.0);
    QTest::mouseClick(form->FitButton, Qt::LeftButton); // back to the data view
    EXPECT_EQ(form->State().ViewMode, ViewDataEntry);
    EXPECT_EQ(form->State().UpperMarginFactor, 1.0); // a press outside the data view
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    EXPECT_EQ(form->State().UpperMarginFactor, 0.05);
    EXPECT_EQ(form->State().LowerMarginFactor, 0.05);
}

} // namespace
} // namespace tavelo
