// The window's fit command as a user meets it: the model list and its option
// boxes, a fit of typed standards, the conversion of sample responses, a fit
// that fails, the weighting list, and the margin factors of a mouse press with
// Ctrl and Alt.
#include "ui/mainform_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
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
    // Eight standards of a rising 4PL (A = 0.04, B = 1.2, C = 15, D = 2.2),
    // without replicates.
    static double Curve(double x) { return 2.2 + (0.04 - 2.2) / (1 + std::pow(x / 15.0, 1.2)); }
    static std::vector<std::pair<std::string, std::string>> CurveRows() {
        const double doses[] = {0.5, 1.5, 4.5, 13.5, 40.5, 121.5, 364.5, 1093.5};
        std::vector<std::pair<std::string, std::string>> rows;
        for (double x : doses) {
            char y[32];
            std::snprintf(y, sizeof y, "%.6f", Curve(x));
            char xs[32];
            std::snprintf(xs, sizeof xs, "%g", x);
            rows.push_back({xs, y});
        }
        return rows;
    }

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
    const auto curve = Curve;
    Fill(CurveRows());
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

TEST_F(FitWindowTest, WeightListWeighsTheFitAndSaysWhenTheWeightsDoNotApply) {
    struct Case {
        const char* name;
        int model; // model list item: 5 the 4PL, 9 the spline
        int weights;
        const char* zeroResponse; // replaces the first response when set
        Weighting fitted;         // the weights the fit result carries
        bool curve;               // the curve view follows
        const char* box;          // the one message box, or nullptr
        MessageIcon icon;
        const char* reportLine; // the report's weights line, or nullptr (no report)
    };
    const Case cases[] = {
        {"InverseY2", 5, 2, nullptr, Weighting::InverseY2, true, nullptr, MessageIcon::None,
         "权重 (weights) = 1/Y^2"},
        {"InverseY", 5, 1, nullptr, Weighting::InverseY, true, nullptr, MessageIcon::None,
         "权重 (weights) = 1/Y"},
        // Without replicates there is no variance function: unweighted, and said.
        {"VarianceWithoutReplicates", 5, 3, nullptr, Weighting::Variance, true,
         "so the fit is unweighted", MessageIcon::Information,
         "权重 (weights) = 1/variance (constant variance: unweighted)"},
        {"SplineTakesNone", 9, 1, nullptr, Weighting::None, true, "the spline fit takes no weights",
         MessageIcon::Information, nullptr},
        // A refused fit says why in its own box and says nothing about the note.
        {"InverseYRefusesAZeroResponse", 5, 1, "0", Weighting::InverseY, false,
         "1/Y weights need every response above 0 (row 1 is not)", MessageIcon::Error, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form = std::make_unique<TMainForm>(FormServices{messages, clipboard, documents});
        form->show();
        messages.Messages.clear();
        std::vector<std::pair<std::string, std::string>> rows = CurveRows();
        if (c.zeroResponse != nullptr) rows[0].second = c.zeroResponse;
        Fill(rows);
        form->ModelList->setCurrentIndex(c.model);
        form->WeightList->setCurrentIndex(c.weights);
        QTest::mouseClick(form->FitButton, Qt::LeftButton);

        EXPECT_EQ(form->State().Fit.Weights, c.fitted);
        EXPECT_EQ(form->State().ViewMode, c.curve ? ViewCurve : ViewDataEntry);
        if (c.box == nullptr) {
            EXPECT_TRUE(messages.Messages.empty()) << messages.Messages.front().Text;
        } else {
            ASSERT_EQ(messages.Messages.size(), 1u);
            EXPECT_NE(messages.Messages[0].Text.find(c.box), std::string::npos)
                << messages.Messages[0].Text;
            EXPECT_EQ(messages.Messages[0].Icon, c.icon);
        }
        if (c.curve) {
            // Outside the data view the weights cannot change under the fit.
            EXPECT_FALSE(form->WeightList->isEnabled());
        }
        if (c.reportLine != nullptr) {
            QTest::mouseClick(form->ReportButton, Qt::LeftButton);
            const std::string report = form->ReportMemo->toPlainText().toStdString();
            EXPECT_NE(report.find(std::string(c.reportLine) + "\n"), std::string::npos) << report;
        }
    }
}

TEST_F(FitWindowTest, UnweightedReportHasNoWeightsLine) {
    Fill(CurveRows());
    form->ModelList->setCurrentIndex(5);
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    ASSERT_EQ(form->State().ViewMode, ViewCurve);
    EXPECT_EQ(form->State().Fit.Weights, Weighting::None);
    QTest::mouseClick(form->ReportButton, Qt::LeftButton);
    EXPECT_EQ(form->ReportMemo->toPlainText().indexOf(QStringLiteral("weights")), -1);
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
