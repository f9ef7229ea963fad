// The batch tool's calculator: what it says after a fit is what the fit button
// shows, its report is the report button's, its checks of the points before the
// fit (polynomial size, near-zero concentrations), and the samples' background
// and transform.
#include "app/batchfit.h"
#include "app/fitbutton.h"
#include "app/modeltable.h"
#include "app/points.h"
#include "app/recording_services.h"
#include "app/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tavelo {
namespace {

BatchRequest RequestOf(const char* model, const std::vector<double>& xs,
                       const std::vector<double>& ys) {
    const Points p = PointsFromColumns(xs, ys);
    BatchRequest r;
    r.Data = {p.X, p.Y, p.N};
    r.Model.Item = ModelItemOfName(model);
    return r;
}

const std::vector<double> PlateX = {0.5, 1, 2, 5, 10, 20, 50, 100};
const std::vector<double> PlateY = {0.105, 0.142, 0.236, 0.521, 0.912, 1.380, 1.845, 2.010};

// Every cause the window has something to say about: the batch's texts are the
// fit button's boxes in the same order, each followed by its detail.
TEST(RunBatchFit, SaysWhatTheFitButtonShows) {
    struct Case {
        const char* Name;
        const char* Model;
        std::vector<double> X, Y;
        int MaxIter;
        std::vector<std::string> Details; // after each box's text
        int Exit;
    };
    const Case cases[] = {
        {"fitted", "4pl", PlateX, PlateY, 4000, {}, ExitFitDone},
        {"iteration limit",
         "4pl",
         PlateX,
         PlateY,
         1,
         {" (not converged: iteration limit reached)"},
         ExitNotConverged},
        {"no spread in X",
         "line",
         {2, 2},
         {1, 3},
         4000,
         {" (no spread in X: the line cannot be formed)"},
         ExitNotConverged},
        {"flat 4PL", "4pl", {1, 2, 3}, {2, 2, 2}, 4000, {"(calculation error: "}, ExitBadData},
        {"logit-log without a zero standard",
         "logit-log",
         {1, 2, 3},
         {0.5, 0.4, 0.3},
         4000,
         {"", "(calculation error: "},
         ExitBadData},
        {"spline of one knot", "spline", {1, 1}, {1, 2}, 4000, {""}, ExitBadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BatchRequest request = RequestOf(c.Model, c.X, c.Y);
        request.Settings.MaxIter = c.MaxIter;
        const BatchResult batch = RunBatchFit(request);

        AppState state;
        state.XData = request.Data.X;
        state.YData = request.Data.Y;
        state.PointCount = request.Data.N;
        RecordingMessageService window;
        RunFitButton(state, request.Model, request.Settings, window);

        ASSERT_TRUE(batch.HasFit);
        EXPECT_EQ(batch.Fit.Status, state.Fit.Status);
        EXPECT_EQ(batch.Exit, c.Exit);
        ASSERT_EQ(batch.FitMessages.size(), window.Messages.size());
        ASSERT_EQ(c.Details.size(), window.Messages.size());
        for (std::size_t k = 0; k < window.Messages.size(); ++k)
            EXPECT_TRUE(batch.FitMessages[k].starts_with(window.Messages[k].Text + c.Details[k]))
                << batch.FitMessages[k];
        if (batch.Fit.Status == FitStatus::ArithmeticFault) {
            EXPECT_TRUE(batch.FitMessages.back().ends_with(batch.Fit.FaultText + ")"));
        }
        EXPECT_EQ(batch.HasRss, CurveAvailable(batch.Fit.Status));
    }
}

TEST(CheckPolySize, RefusesMoreCoefficientsThanPointsAndOversizedDesigns) {
    struct Case {
        int Degree, Points;
        PolySize Expected;
    };
    const Case cases[] = {
        {4, 5, PolySize::Fits},           {5, 5, PolySize::MoreCoefficientsThanPoints},
        {99, 20000, PolySize::Fits}, // 100 x 20000 cells: MaxPolyCells exactly
        {99, 20001, PolySize::TooLarge},  {100, 20000, PolySize::TooLarge},
        {2, 1000000, PolySize::TooLarge},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckPolySize(c.Degree, c.Points), c.Expected) << c.Degree << " " << c.Points;
    // A refused polynomial is not fitted and is bad data.
    BatchRequest request = RequestOf("quadratic", {1, 2, 3, 4, 5}, {1, 2, 3, 5, 1});
    request.Model.PolyDegree = 5;
    const BatchResult r = RunBatchFit(request);
    EXPECT_FALSE(r.HasFit);
    EXPECT_EQ(r.PolyCheck, PolySize::MoreCoefficientsThanPoints);
    EXPECT_EQ(r.Exit, ExitBadData);
}

TEST(ConcentrationWarnings, CountsNonZeroConcentrationsTheCalculatorTakesForZero) {
    struct Case {
        std::vector<double> X;
        const char* Says; // nullptr: no warning
    };
    const Case cases[] = {
        {{0, 1, 2}, nullptr},
        {{0, 1.1e-7, -1.1e-7}, nullptr},
        {{0, 1e-7, 2}, "warning: 1 concentration is not zero but at most 1e-7"},
        {{-1e-7, 5e-324, 1}, "warning: 2 concentrations are not zero"},
    };
    for (const Case& c : cases) {
        const Points p = PointsFromColumns(c.X, std::vector<double>(c.X.size(), 1.0));
        const auto warnings = ConcentrationWarnings({p.X, p.Y, p.N});
        if (!c.Says) {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
            continue;
        }
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].starts_with(c.Says)) << warnings[0];
    }
}

// The report is the report button's text over the same points; it sorts a
// copy, so the points stay as the fit left them (the curve is drawn from them).
TEST(RunBatchFit, ReportIsTheReportButtonsAndLeavesThePointsUnsorted) {
    BatchRequest request = RequestOf("4pl", {10, 0.5, 100, 2, 5, 1, 50, 20},
                                     {0.912, 0.105, 2.010, 0.236, 0.521, 0.142, 1.845, 1.380});
    request.Report = true;
    const BatchResult batch = RunBatchFit(request);
    ASSERT_TRUE(batch.HasReport) << batch.ReportMessage;
    AppState state;
    state.Fit = batch.Fit;
    state.XData = batch.Data.X;
    state.YData = batch.Data.Y;
    state.PointCount = batch.Data.N;
    const ReportOutcome window = RunReportCommand(state);
    ASSERT_TRUE(window.Ok);
    EXPECT_EQ(batch.Report, window.Text);
    EXPECT_EQ(batch.Data.X[1], 10.0);

    // Responses equal to their mean's sign change: the replicate CV divides by a zero mean.
    BatchRequest faulty = RequestOf("line", {1, 1, 2, 3}, {1, -1, 1, 2});
    faulty.Report = true;
    const BatchResult r = RunBatchFit(faulty);
    EXPECT_FALSE(r.HasReport);
    EXPECT_EQ(r.ReportMessage, "Floating point division by zero.");
    EXPECT_EQ(r.Exit, ExitBadData);
}

// A sample's response equal to a standard's raw response, with background and
// Y transform, back-calculates near that standard; a sample the transform
// cannot take is left out and said so.
TEST(RunBatchFit, SamplesGetTheStandardsBackgroundAndTransform) {
    const std::vector<double> xs = {0.1, 0.1, 0.3, 0.3, 1, 1, 3, 3, 10, 10, 30, 30};
    const std::vector<double> raw = {1.10, 1.12, 1.30, 1.33, 1.80, 1.86,
                                     2.6,  2.7,  3.4,  3.5,  3.9,  3.95};
    std::vector<double> ys;
    for (double y : raw)
        ys.push_back(std::sqrt(y - 1.0));
    BatchRequest request = RequestOf("4pl", xs, ys);
    request.Options.SubtractBackground = true;
    request.Options.BackgroundText = "1.0";
    request.Options.YTransform = TransformSqrt;
    request.Range = true;
    request.Samples = {{1.83}, {0.5}, {1.83, 1.83}};
    const BatchResult r = RunBatchFit(request);
    ASSERT_TRUE(r.HasRange);
    ASSERT_EQ(r.Range.Samples.size(), 3u);
    ASSERT_TRUE(r.Range.Samples[0].HasConcentration);
    EXPECT_NEAR(r.Range.Samples[0].Concentration, 1.0, 0.08);
    EXPECT_TRUE(r.Range.Samples[1].Responses.empty());
    ASSERT_EQ(r.RangeMessages.size(), 1u);
    EXPECT_EQ(r.RangeMessages[0],
              "sample 2: a response cannot be transformed; the sample is left out");
    EXPECT_FALSE(r.HasPrecision); // not asked for
}

} // namespace
} // namespace tavelo
