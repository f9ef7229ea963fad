// The window's trust additions against the batch tool and the original views:
// the sample results view shows tavelo-fit --samples' numbers, conversions
// beyond the standards or the working range are marked without a change to
// their text or copy, and the log dose axis is tavelo-fit --plot --log-x's
// picture while the linear picture stays as it was. Driven through the widgets
// (offscreen); the tool through its whole program on the same files.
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
#include <QTabWidget>
#include <QTreeWidget>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/clipboard.h"
#include "app/modeltable.h"
#include "cli/fitcli.h"
#include "cli/qt/plotimage.h"

namespace tavelo {
namespace {

std::string RangeFile(const std::string& name) {
    return std::string(TAVELO_TEST_DATA_DIR) + "/range/" + name;
}

// Reads in binary mode so the file's line endings reach the sample edit byte for byte, and the
// window and the batch tool see the same sample text from the same path.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
}

// Splits the file into whitespace-separated x and y words and drops the first pair as the column
// names, so "x y\n0 2.4\n1.5 2.0\n" gives {"0","2.4"} and {"1.5","2.0"}. Values stay as text so
// Fill types them exactly as the tool reads them, and reading stops at the first pair that cannot
// be read.
std::vector<std::pair<std::string, std::string>> TableRows(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::pair<std::string, std::string>> rows;
    std::string x, y;
    f >> x >> y; // header
    while (f >> x >> y)
        rows.push_back({x, y});
    return rows;
}

// The tool's text of a sample row, split into the window's columns.
struct ToolSample {
    // Each field holds the tool's printed text, so the rows are compared as text, not as parsed
    // numbers.
    std::string Mean, Conc, Cv, Lower, Upper, Flag;
};

// The samples table of the tool's summary: "#", wells, mean, conc, CV%, the
// interval "lo .. hi" (optionally "(delta)") or "-", and the flag text.
std::vector<ToolSample> ToolSamples(const std::string& out) {
    std::vector<ToolSample> samples;
    // Ten is the length of "\nSamples:\n", so the stream starts on the line after the marker.
    std::istringstream lines(out.substr(out.find("\nSamples:\n") + 10));
    std::string line;
    std::getline(lines, line); // column header
    // The first empty line ends the table, and so does the end of the output.
    while (std::getline(lines, line) && !line.empty()) {
        std::istringstream fields(line);
        ToolSample s;
        std::string index, wells, dots;
        // The index and the well count are read only to move past them.
        fields >> index >> wells >> s.Mean >> s.Conc >> s.Cv >> s.Lower;
        // A row without an interval prints a single "-", so both ends become "-"; otherwise the
        // ".." word between the ends goes into dots and is dropped.
        if (s.Lower == "-") {
            s.Upper = "-";
        } else {
            fields >> dots >> s.Upper;
        }
        // The flag is the rest of the line after leading blanks, so flags with several words stay
        // whole.
        std::getline(fields >> std::ws, s.Flag);
        // A leading "(delta) " is eight characters; it becomes a trailing "; delta", so "(delta)
        // in range" turns into "in range; delta", the form WindowFlag expects.
        if (s.Flag.rfind("(delta)", 0) == 0) s.Flag = s.Flag.substr(8) + "; delta";
        samples.push_back(s);
    }
    return samples;
}

// The window's flag caption of the tool's flag text.
std::string WindowFlag(std::string flag) {
    // at() on this map throws for any flag text it does not hold, so a flag the tool prints that
    // has no caption here fails the test.
    static const std::map<std::string, std::string> captions = {
        {"in range", "在工作范围内"},
        {"interval open below", "区间下端超出标准品"},
        {"interval open above", "区间上端超出标准品"},
        {"interval open on both sides", "区间两端超出标准品"},
        {"below LLOQ", "低于定量下限"},
        {"above ULOQ", "高于定量上限"},
        {"no working range", "无工作范围"},
        {"not computable", "无法计算"},
        {"below lowest standard", "低于最低标准品"},
        {"above highest standard", "高于最高标准品"},
        {"within standards", "在标准品范围内"}};
    // Seven is the length of "; delta", and the suffix is cut off before the caption is looked up.
    const bool delta = flag.size() > 7 && flag.substr(flag.size() - 7) == "; delta";
    if (delta) flag.resize(flag.size() - 7);
    // The replicate note is cut off at its 15-character lead-in, and the words after it are added
    // to the caption unchanged. The CV note comes before the delta note, matching the order
    // ToolSamples leaves them in.
    const std::size_t note = flag.find("; replicate CV ");
    std::string caption = captions.at(flag.substr(0, note));
    if (note != std::string::npos) caption += "；复孔CV " + flag.substr(note + 15);
    if (delta) caption += "；区间为对数delta近似";
    return caption;
}

// The weighting list's item of `weights`.
int WeightItemOf(Weighting weights) {
    // Linear search over WeightItems; -1 when no item matches, which clears the combo box's
    // selection.
    for (std::size_t i = 0; i < std::size(WeightItems); ++i)
        if (WeightItems[i].Weights == weights) return static_cast<int>(i);
    return -1;
}

// Row and column are zero-based top-level positions; callers assert the row count before they
// read.
std::string Cell(const QTreeWidget* table, int row, int col) {
    return table->topLevelItem(row)->text(col).toStdString();
}

class SampleWindowTest : public MainFormTest {
protected:
    // The assert only ends this helper, so callers go on after a fit that did not reach the curve
    // view; the fatal failure is still recorded.
    void FitFile(const std::string& data, const char* model) {
        Fill(TableRows(data));
        form->ModelList->setCurrentIndex(ModelItemOfName(model));
        QTest::mouseClick(form->FitButton, Qt::LeftButton);
        ASSERT_EQ(form->State().ViewMode, ViewCurve);
    }

    void RunSamples(const std::string& text, const char* cv, const char* level) {
        // The sample view is opened first, and its inputs are filled in there. The sample text is
        // passed as UTF-8 and the two limits as Latin-1.
        QTest::mouseClick(form->SampleButton, Qt::LeftButton);
        form->SampleEdit->setPlainText(QString::fromUtf8(text));
        form->SampleCvEdit->setText(QString::fromLatin1(cv));
        form->SampleLevelEdit->setText(QString::fromLatin1(level));
        QTest::mouseClick(form->SampleRunButton, Qt::LeftButton);
    }

    // Converts the typed values in a conversion view; its rows.
    std::vector<QTreeWidgetItem*> Convert(QPushButton* viewButton, const char* typed) {
        // The view button chooses the direction (Y to X or X to Y). The returned pointers belong
        // to ConversionList and are read right after the conversion.
        QTest::mouseClick(viewButton, Qt::LeftButton);
        form->ConversionEdit->setText(QString::fromLatin1(typed));
        QTest::mouseClick(form->ConvertButton, Qt::LeftButton);
        std::vector<QTreeWidgetItem*> rows;
        for (int i = 0; i < form->ConversionList->topLevelItemCount(); ++i)
            rows.push_back(form->ConversionList->topLevelItem(i));
        return rows;
    }
};

// For each model, weighting and pair of limits, the window's sample table must match, cell by
// cell, the samples table of the tool run on the same files with the same options.
TEST_F(SampleWindowTest, SampleViewShowsTheBatchToolsNumbers) {
    struct Case {
        const char* name;
        const char* data;
        const char* model;
        const char* cv;
        const char* level;
        Weighting weights;
    };
    const Case cases[] = {
        {"Dnase4plDefaultLevels", "dnase1.tsv", "4pl", "20", "95", Weighting::None},
        {"Dnase5plOtherLevels", "dnase1.tsv", "5pl", "15", "90", Weighting::None},
        {"RelaxinHill", "relaxin1.tsv", "hill", "25", "99", Weighting::None},
        {"DnaseSplineAgainstStandards", "dnase1.tsv", "spline", "20", "95", Weighting::None},
        // The sample view fits with the window's weights, as --weights does.
        {"Dnase4plVarianceWeights", "dnase1.tsv", "4pl", "20", "95", Weighting::Variance},
        {"Relaxin5plInverseY2", "relaxin1.tsv", "5pl", "30", "95", Weighting::InverseY2},
    };
    const std::string samples = RangeFile("dnase1_samples.tsv");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh form per case keeps no fit, weights or sample text from the case before; the
        // message log is shared, so any message fails the case.
        form = std::make_unique<TMainForm>(FormServices{messages, clipboard, documents});
        form->show();
        // The weights are chosen before the fit because the fit records them, as the next assert
        // checks.
        form->WeightList->setCurrentIndex(WeightItemOf(c.weights));
        FitFile(RangeFile(c.data), c.model);
        ASSERT_EQ(form->State().Fit.Weights, c.weights);
        RunSamples(ReadAll(samples), c.cv, c.level);
        // gtest evaluates the streamed text only on failure, when the list holds at least one
        // message.
        ASSERT_TRUE(messages.Messages.empty()) << messages.Messages.back().Text;

        std::istringstream in;
        std::ostringstream out, err;
        // Runs the tool's whole program with string streams in place of the console; exit code 0
        // is required and the error text is shown otherwise.
        ASSERT_EQ(
            RunTaveloFit({"--model", c.model, "--weights", WeightingName(c.weights), "--samples",
                          samples, "--cv-limit", c.cv, "--confidence", c.level, RangeFile(c.data)},
                         in, out, err),
            0)
            << err.str();
        const std::vector<ToolSample> tool = ToolSamples(out.str());
        // The samples file holds eight samples, so both sides must give eight rows.
        ASSERT_EQ(tool.size(), 8u);
        ASSERT_EQ(form->SampleTable->topLevelItemCount(), 8);
        // Columns 2 to 7 are compared; the sample number and the well count are skipped, as
        // ToolSamples skips them.
        for (int r = 0; r < 8; ++r) {
            SCOPED_TRACE(r + 1);
            const ToolSample& t = tool[static_cast<std::size_t>(r)];
            EXPECT_EQ(Cell(form->SampleTable, r, 2), t.Mean);
            EXPECT_EQ(Cell(form->SampleTable, r, 3), t.Conc);
            EXPECT_EQ(Cell(form->SampleTable, r, 4), t.Cv);
            EXPECT_EQ(Cell(form->SampleTable, r, 5), t.Lower);
            EXPECT_EQ(Cell(form->SampleTable, r, 6), t.Upper);
            EXPECT_EQ(Cell(form->SampleTable, r, 7), WindowFlag(t.Flag));
        }
        // The working range's ends as the tool writes them.
        const std::string summary = form->SampleSummary->text().toStdString();
        const std::size_t lloq = out.str().find("LLOQ ");
        // The spline has no working range: the tool prints no "LLOQ " and the summary must carry
        // the text for a range that is not available.
        if (std::string(c.model) == "spline") {
            EXPECT_EQ(lloq, std::string::npos);
            EXPECT_NE(summary.find("不可用"), std::string::npos);
        } else {
            ASSERT_NE(lloq, std::string::npos);
            // The tool's range text runs from "LLOQ " to the next ';'.
            const std::string ends = out.str().substr(lloq, out.str().find(';', lloq) - lloq);
            // The search starts after the five characters of "LLOQ ", so "LLOQ 0.0715 (..." gives
            // "LLOQ 0.0715", which the summary must contain verbatim.
            const std::string lloqText = ends.substr(0, ends.find_first_of(" ,(", 5));
            EXPECT_NE(summary.find(lloqText), std::string::npos) << lloqText << "\n" << summary;
            EXPECT_GT(form->StandardTable->topLevelItemCount(), 0);
            EXPECT_FALSE(form->ProfileImage->pixmap().isNull());
        }
    }
}

TEST_F(SampleWindowTest, SampleViewIsReachedFromTheResultsAndCopiesItsTable) {
    // The sample view button is hidden until a fit exists.
    EXPECT_FALSE(form->SampleButton->isVisible());
    FitFile(RangeFile("dnase1.tsv"), "4pl");
    EXPECT_TRUE(form->SampleButton->isVisible() && form->SampleButton->isEnabled());
    EXPECT_FALSE(form->SampleTabs->isVisible());

    // Paste in the sample view puts the samples into its text.
    clipboard.Text = "0.3\r\n1.2\t1.25\r\n";
    QTest::mouseClick(form->SampleButton, Qt::LeftButton);
    EXPECT_EQ(form->State().ViewMode, ViewSamples);
    EXPECT_TRUE(form->SampleTabs->isVisible());
    EXPECT_FALSE(form->SampleButton->isEnabled());
    EXPECT_TRUE(form->PasteButton->isEnabled());
    QTest::mouseClick(form->PasteButton, Qt::LeftButton);
    // The pasted text lands in the edit with plain LF breaks.
    EXPECT_EQ(form->SampleEdit->toPlainText(), QStringLiteral("0.3\n1.2\t1.25\n"));
    QTest::mouseClick(form->SampleRunButton, Qt::LeftButton);
    EXPECT_EQ(form->SampleTabs->currentIndex(), TMainForm::SampleResultTab);
    ASSERT_EQ(form->SampleTable->topLevelItemCount(), 2);

    QTest::mouseClick(form->CopyButton, Qt::LeftButton);
    std::string expected;
    // Row -1 stands for the header item, so the expected text is the header line, then each row,
    // with cells tab-separated and lines ending in CR LF.
    for (int r = -1; r < form->SampleTable->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item =
            r < 0 ? form->SampleTable->headerItem() : form->SampleTable->topLevelItem(r);
        for (int k = 0; k < item->columnCount(); ++k) {
            if (k > 0) expected += '\t';
            expected += item->text(k).toStdString();
        }
        expected += "\r\n";
    }
    EXPECT_EQ(clipboard.Text.value_or(""), expected);
    EXPECT_EQ(expected.rfind("样品\t孔数\t均值\t浓度\tCV%\t下限\t上限\t标志\r\n", 0), 0u);
    // Second sample: two wells, mean (1.2 + 1.25) / 2 = 1.225.
    EXPECT_NE(expected.find("\r\n2\t2\t1.225\t"), std::string::npos);

    // The fit button leads back to the curve, as from the other result views.
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    EXPECT_EQ(form->State().ViewMode, ViewCurve);
    EXPECT_FALSE(form->SampleTabs->isVisible());
}

TEST_F(SampleWindowTest, BadSamplesOrLevelsAreToldAndChangeNothing) {
    FitFile(RangeFile("dnase1.tsv"), "4pl");
    struct Case {
        const char* name;
        const char* samples;
        const char* cv;
        const char* level;
        const char* said; // part of the message
    };
    const Case cases[] = {
        {"NoSamples", "\n# only a comment\n", "20", "95", "请输入样品"},
        {"NotANumber", "0.3\n0.4 abc\n", "20", "95", "line 2"},
        {"CvLimitOfHundred", "0.3", "100", "95", "CV限"},
        {"ConfidenceBelowFifty", "0.3", "20", "40", "置信度"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, so each case must produce exactly one message of its own.
        messages.Messages.clear();
        RunSamples(c.samples, c.cv, c.level);
        ASSERT_EQ(messages.Messages.size(), 1u);
        EXPECT_EQ(messages.Messages[0].Caption, "错误");
        EXPECT_NE(messages.Messages[0].Text.find(c.said), std::string::npos)
            << messages.Messages[0].Text;
        // No earlier run filled the table in this test, so an empty table shows that the failing
        // run added no rows.
        EXPECT_EQ(form->SampleTable->topLevelItemCount(), 0);
    }
}

TEST_F(SampleWindowTest, ConversionsBeyondTheStandardsOrTheRangeAreMarkedNotChanged) {
    FitFile(RangeFile("dnase1.tsv"), "4pl");
    // Lowest standard 0.0488, highest 12.5, LLOQ 0.0715: 0.01 converts below the
    // lowest standard, 0.035 to 0.064 between it and the LLOQ, 0.9 inside, 1.9
    // above the top standard, 2.43 beyond the asymptote (no value).
    const std::vector<QTreeWidgetItem*> rows = Convert(form->YToXButton, "0.01 0.035 0.9 1.9 2.43");
    ASSERT_EQ(rows.size(), 5u);
    // One expected reason per typed value; nullptr marks a row that must carry no tooltip and no
    // background.
    const char* const reasons[] = {"最低非零标准品", "定量下限", nullptr, "最高标准品", nullptr};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(r);
        const std::string tip = rows[r]->toolTip(1).toStdString();
        if (reasons[r] == nullptr) {
            EXPECT_TRUE(tip.empty()) << tip;
            // Unmarked rows are checked on column 1, marked rows on column 0; a marked row is
            // coloured and carries a tooltip.
            EXPECT_EQ(rows[r]->background(1).style(), Qt::NoBrush);
        } else {
            EXPECT_NE(tip.find(reasons[r]), std::string::npos) << tip;
            EXPECT_NE(rows[r]->background(0).style(), Qt::NoBrush);
        }
    }
    // 2.43 lies beyond the asymptote, so it gets the no-value text and still no mark.
    EXPECT_EQ(rows[4]->text(1), QStringLiteral("------"));
    // The copy is the list's text as before: no trace of the marks.
    QTest::mouseClick(form->CopyButton, Qt::LeftButton);
    // The expected copy is built from the items' text alone, so any mark that leaked into the copy
    // would make it differ.
    std::vector<ConversionRow> plain;
    for (const QTreeWidgetItem* item : rows)
        plain.push_back({item->text(0).toStdString(), item->text(1).toStdString()});
    EXPECT_EQ(clipboard.Text.value_or(""), ConversionListCopyText("Y值", "X值", plain));

    // A concentration typed beyond the standards is marked in the other direction.
    const std::vector<QTreeWidgetItem*> xToY = Convert(form->XToYButton, "1 40");
    ASSERT_EQ(xToY.size(), 2u);
    EXPECT_TRUE(xToY[0]->toolTip(1).isEmpty());
    EXPECT_FALSE(xToY[1]->toolTip(1).isEmpty());
    // The marks survive the rebuild of the list when the view is shown again.
    QTest::mouseClick(form->YToXButton, Qt::LeftButton);
    // Row 3 is 1.9, above the highest standard; the mark is checked on the list as rebuilt when
    // the view is shown again.
    EXPECT_FALSE(form->ConversionList->topLevelItem(3)->toolTip(0).isEmpty());
    EXPECT_TRUE(form->MarkLegend->isVisible());
}

TEST_F(SampleWindowTest, LogAxisIsTheToolsLogPlotAndLeavesTheLinearPictureAsItWas) {
    // DNase-like standards with zero doses.
    std::vector<std::pair<std::string, std::string>> rows = {{"0", "0.005"}, {"0", "0.007"}};
    for (const auto& row : TableRows(RangeFile("dnase1.tsv")))
        rows.push_back(row);
    // The same rows in the same order, with a header line, form the tool's input text.
    std::string text = "x\ty\r\n";
    for (const auto& [x, y] : rows)
        text += x + "\t" + y + "\r\n";
    Fill(rows);
    form->ModelList->setCurrentIndex(ModelItemOfName("4pl"));
    QTest::mouseClick(form->FitButton, Qt::LeftButton);
    // The linear picture taken before the log box is ticked; it is the reference for the final
    // check.
    const QImage linear = form->CurveImage->pixmap().toImage();

    QTest::mouseClick(form->LogAxisBox, Qt::LeftButton);
    ASSERT_TRUE(form->LogAxisBox->isChecked());
    const QImage logPicture = form->CurveImage->pixmap().toImage();
    EXPECT_FALSE(logPicture == linear);
    const std::string png = QDir::temp().filePath("tavelo_samplewindow.png").toStdString();
    CliFitRequest request;
    std::string error;
    ASSERT_TRUE(ParseFitArgs({"--model", "4pl", "--plot", png, "--log-x"}, request, error))
        << error;
    // The tool reads the text under the name "t" and writes its plot through the Qt plot writer to
    // the temporary PNG.
    const CliOutcome tool = FitInputText(request, "t", text, MakeQtPlotWriter());
    ASSERT_EQ(tool.PlotWritten, png);
    // Both images are converted to RGB32 so a difference in storage format between the loaded PNG
    // and the pixmap does not count, only the pixels.
    EXPECT_TRUE(QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32) ==
                logPicture.convertToFormat(QImage::Format_RGB32));
    QFile::remove(QString::fromStdString(png));

    // Unticking the box must bring back the linear picture pixel for pixel.
    QTest::mouseClick(form->LogAxisBox, Qt::LeftButton);
    EXPECT_TRUE(form->CurveImage->pixmap().toImage() == linear);
    EXPECT_TRUE(messages.Messages.empty());
}

} // namespace
} // namespace tavelo
