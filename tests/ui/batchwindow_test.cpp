// tavelo-fit and the window on the same table, model and options: the batch
// tool's parameters, report and conversion texts are the window's, character
// for character, and its --plot picture is the curve view's, pixel for pixel. The window is driven
// through its widgets (offscreen); the batch tool through its own reading of the copied table text.
#include "ui/mainform_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app/modeltable.h"
#include "cli/fitcli.h"
#include "cli/qt/plotimage.h"

namespace tavelo {
namespace {

struct SameCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rows;
    std::vector<int> excluded; // data rows marked with "×"
    const char* model;         // --model name
    bool general = false;
    bool constant = true;
    int xTransform = TransformNone;
    int yTransform = TransformNone;
    const char* background = nullptr; // checked box and this text
    std::string yToX;                 // typed into the conversion edit
    std::string xToY;
};

const std::vector<std::pair<std::string, std::string>> Rising = {
    {"0", "0.059"},    {"0", "0.065"},   {"1.5625", "0.1745"}, {"1.5625", "0.1737"},
    {"3.125", "0.31"}, {"6.25", "0.52"}, {"12.5", "0.98"},     {"25", "1.52"},
    {"50", "2.01"},    {"100", "2.31"},  {"100", "2.28"},      {"200", "2.42"}};

// A falling curve with its highest responses at concentration 0 (logit-log).
const std::vector<std::pair<std::string, std::string>> Falling = {
    {"0", "1.82"},    {"0", "1.79"},    {"1.5625", "1.60"}, {"3.125", "1.41"},
    {"6.25", "1.12"}, {"12.5", "0.83"}, {"25", "0.52"},     {"25", "0.55"},
    {"50", "0.30"},   {"100", "0.17"},  {"200", "0.10"},    {"200", "0.11"}};

// The rows of a standard curve file of the test data.
std::vector<std::pair<std::string, std::string>> ElisaRows(const std::string& name) {
    std::ifstream f(std::string(TAVELO_TEST_DATA_DIR) + "/elisa/" + name + ".tsv");
    std::vector<std::pair<std::string, std::string>> rows;
    std::string x, y;
    f >> x >> y; // header
    while (f >> x >> y)
        rows.push_back({x, y});
    return rows;
}

class BatchWindowTest : public MainFormTest {
protected:
    std::vector<std::string> Convert(QPushButton* viewButton, const std::string& typed) {
        QTest::mouseClick(viewButton, Qt::LeftButton);
        form->ConversionEdit->setText(QString::fromStdString(typed));
        QTest::mouseClick(form->ConvertButton, Qt::LeftButton);
        std::vector<std::string> results;
        for (int i = 0; i < form->ConversionList->topLevelItemCount(); ++i)
            results.push_back(form->ConversionList->topLevelItem(i)->text(1).toStdString());
        return results;
    }

    // Fits the case in a fresh window; returns the window's fit, its curve
    // picture, its report text (empty for the spline) and its conversions.
    void RunWindow(const SameCase& c, FitResult& fit, QImage& picture, std::string& report,
                   std::vector<std::string>& yToX, std::vector<std::string>& xToY) {
        form = std::make_unique<TMainForm>(FormServices{messages, clipboard, documents});
        form->show();
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            form->Table().SetCell(1, static_cast<int>(r) + 1, c.rows[r].first);
            form->Table().SetCell(2, static_cast<int>(r) + 1, c.rows[r].second);
        }
        for (int r : c.excluded)
            form->Table().ToggleRowMarker(r);
        form->XTransformList->setCurrentIndex(c.xTransform);
        form->YTransformList->setCurrentIndex(c.yTransform);
        form->BackgroundBox->setChecked(c.background != nullptr);
        if (c.background) form->BackgroundEdit->setText(QString::fromUtf8(c.background));
        form->ModelList->setCurrentIndex(ModelItemOfName(c.model));
        form->GeneralFormBox->setChecked(c.general);
        form->ConstantTermBox->setChecked(c.constant);
        QTest::mouseClick(form->FitButton, Qt::LeftButton);
        fit = form->State().Fit;
        picture = form->CurveImage->pixmap().toImage();
        if (std::string(c.model) != "spline") {
            QTest::mouseClick(form->ReportButton, Qt::LeftButton);
            report = form->ReportMemo->toPlainText().toStdString();
        }
        if (!c.yToX.empty()) yToX = Convert(form->YToXButton, c.yToX);
        if (!c.xToY.empty()) xToY = Convert(form->XToYButton, c.xToY);
    }
};

std::vector<std::string> Args(const SameCase& c) {
    static const char* const kinds[] = {"none", "log2", "log10", "square", "sqrt", "exp"};
    std::vector<std::string> args = {"--model", c.model};
    if (c.general) args.push_back("--general");
    if (!c.constant) args.push_back("--no-constant");
    args.insert(args.end(),
                {"--x-transform", kinds[c.xTransform], "--y-transform", kinds[c.yTransform]});
    if (c.background) args.insert(args.end(), {"--background", c.background});
    if (!c.excluded.empty()) {
        std::string rows;
        for (int r : c.excluded) {
            if (!rows.empty()) rows += ',';
            rows += std::to_string(r);
        }
        args.insert(args.end(), {"--exclude", rows});
    }
    if (!c.yToX.empty()) args.insert(args.end(), {"--y-to-x", c.yToX});
    if (!c.xToY.empty()) args.insert(args.end(), {"--x-to-y", c.xToY});
    return args;
}

std::vector<std::string> Results(const std::vector<CliConversion>& list) {
    std::vector<std::string> out;
    for (const CliConversion& c : list)
        out.push_back(c.Result);
    return out;
}

TEST_F(BatchWindowTest, BatchToolGivesTheWindowsNumbersAndTexts) {
    const SameCase cases[] = {
        {"FourPl", Rising, {}, "4pl", false, true, 0, 0, nullptr, "0.5 1.2 3.5 abc", "10 0 -1"},
        {"LogitLogBackgroundExcluded",
         Falling,
         {4, 9},
         "logit-log",
         false,
         true,
         0,
         0,
         "0.02",
         "0.5 1.0 2.6",
         "3 30 0"},
        {"QuadraticLog10X",
         Rising,
         {1, 2},
         "quadratic",
         false,
         true,
         TransformLog10,
         0,
         nullptr,
         "0.5 1.5 5",
         "1 10 100"},
        {"CubicSqrtY", Rising, {}, "cubic", false, true, 0, TransformSqrt, nullptr, "0.5 1", "7"},
        {"SplineWithoutZero",
         Rising,
         {1, 2},
         "spline",
         false,
         true,
         0,
         0,
         nullptr,
         "0.3 1 2.4 9",
         "2 30 500"},
        {"LogisticGeneral",
         ElisaRows("rising_4pl"),
         {},
         "logistic",
         true,
         true,
         0,
         0,
         nullptr,
         "1",
         "20"},
        {"ExpNoConstant", Rising, {}, "exp", false, false, 0, TransformLog2, "0.01", "1 2", "5"},
        {"Hill", Rising, {1, 2}, "hill", false, true, 0, 0, nullptr, "1.1", "20"},
        {"FivePl", Rising, {}, "5pl", false, true, 0, 0, nullptr, "0.2 2.2", "12.5"},
        {"Line", Rising, {}, "line", false, true, TransformSquare, 0, "0.1", "1", "4"},
    };
    for (const SameCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "x\ty\r\n";
        for (const auto& [x, y] : c.rows)
            text += x + "\t" + y + "\r\n";
        FitResult windowFit;
        QImage windowPicture;
        std::string windowReport;
        std::vector<std::string> windowYToX, windowXToY;
        RunWindow(c, windowFit, windowPicture, windowReport, windowYToX, windowXToY);
        if (!CurveAvailable(windowFit.Status)) {
            ADD_FAILURE() << "no curve: " << DescribeFitStatus(windowFit.Status);
            continue;
        }

        std::vector<std::string> args = Args(c);
        const std::string png = QDir::temp().filePath("tavelo_batchwindow.png").toStdString();
        args.insert(args.end(), {"--plot", png});
        if (std::string(c.model) != "spline") args.push_back("--report");
        CliFitRequest request;
        std::string error;
        ASSERT_TRUE(ParseFitArgs(args, request, error)) << error;
        const CliOutcome batch = FitInputText(request, "t", text, MakeQtPlotWriter());
        ASSERT_TRUE(batch.HasFit) << batch.Error;
        EXPECT_EQ(batch.Fit.Status, windowFit.Status);
        EXPECT_EQ(batch.Fit.Params, windowFit.Params);
        EXPECT_EQ(batch.Fit.OD0, windowFit.OD0);
        EXPECT_EQ(batch.Fit.PointCount, windowFit.PointCount);
        // The report is the memo's text (which shows CR LF as line breaks).
        if (std::string(c.model) != "spline") {
            ASSERT_TRUE(batch.HasReport);
            EXPECT_EQ(QString::fromStdString(batch.Report)
                          .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                          .toStdString(),
                      windowReport);
            EXPECT_NE(windowReport.find("=========="), std::string::npos);
        }
        // The picture, pixel for pixel, at the window's size.
        ASSERT_EQ(batch.PlotWritten, png);
        const QImage batchPicture(QString::fromStdString(png));
        EXPECT_EQ(windowPicture.size(), QSize(request.PlotWidth, request.PlotHeight));
        EXPECT_EQ(batchPicture.size(), windowPicture.size());
        EXPECT_TRUE(batchPicture.convertToFormat(QImage::Format_RGB32) ==
                    windowPicture.convertToFormat(QImage::Format_RGB32));
        QFile::remove(QString::fromStdString(png));
        EXPECT_EQ(Results(batch.YToX), windowYToX);
        EXPECT_EQ(Results(batch.XToY), windowXToY);
        // The cases convert real values, not only failures.
        EXPECT_NE(std::count(windowYToX.begin(), windowYToX.end(), "------"),
                  static_cast<long>(windowYToX.size()));
    }
}

} // namespace
} // namespace tavelo
