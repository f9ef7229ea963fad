// The fit command and the fit button's command: the options each list item
// hands to the library, what each cause of a failed fit shows, the margin
// factors, and the state a fit leaves for the views.
#include "app/fitbutton.h"
#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "app/recording_services.h"
#include "models/margins.h"
#include "models/models.h"
#include "numeric/one_based.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tavelo {
namespace {

// Eight ELISA-like standards on a rising four-parameter curve.
struct Plate {
    TVector x = OneBased({0.1, 0.3, 1, 3, 10, 30, 100, 300});
    TVector y;
    int n = 8;
    Plate() {
        y = x;
        for (int i = 1; i <= n; ++i)
            y[i] = 0.05 + (2.1 - 0.05) / (1 + std::pow(x[i] / 12.0, -1.1));
    }
};

class FitCommandTest : public ::testing::Test {};

TEST_F(FitCommandTest, ModelTableRowsMatchTheListAndTheLibrary) {
    const int codes[] = {0, 2, 2, ModelCodeLogitLog, 11, 13, 14, 10, 5, ModelCodeSpline};
    for (int item = 0; item < ModelCount; ++item) {
        SCOPED_TRACE(item);
        EXPECT_EQ(ModelRowOfItem(item).Code, codes[item]);
        EXPECT_EQ(ModelItemOfName(ModelRowOfItem(item).CliName), item);
    }
    EXPECT_EQ(ModelItemOfName("nonsense"), -1);
    EXPECT_THROW(ModelRowOfItem(ModelCount), std::out_of_range);
}

TEST_F(FitCommandTest, EachItemHandsItsOptionsToTheLibrary) {
    struct Case {
        int item;
        bool general, constant;
        std::vector<double> options; // elements 0..4
    } cases[] = {
        {0, false, true, {0, 0, 0, 0, 0}}, {1, false, true, {2, 0, 0, 0, 0}},
        {2, false, true, {3, 0, 0, 0, 0}}, {4, true, false, {0, 1, 0, 0, 0}},
        {4, false, true, {1, 0, 0, 0, 0}}, {4, true, true, {1, 1, 0, 0, 0}},
        {5, true, false, {0, 0, 0, 0, 0}}, {8, false, true, {1, 0, 0, 0, 0}},
        {8, true, false, {0, 0, 0, 0, 0}}, {7, true, true, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const ModelChoice choice{c.item, c.general, c.constant, 0};
        EXPECT_EQ(BuildModelOptions(choice), TVector(c.options));
        Plate p;
        const FitResult r = RunFitCommand(choice, FitSettings{}, p.x, p.y, p.n);
        EXPECT_EQ(r.ModelOptions, TVector(c.options));
        EXPECT_EQ(r.ModelCode, ModelRowOfItem(c.item).Code);
    }
}

TEST_F(FitCommandTest, FourParameterFitRecoversTheCurveWithStatistics) {
    Plate p;
    const FitResult r = RunFitCommand({5, false, true, 0}, FitSettings{}, p.x, p.y, p.n);
    ASSERT_EQ(r.Status, FitStatus::Fitted);
    ASSERT_TRUE(r.HasStatistics);
    // Rising data: the fit may write the curve either way round; its value must match.
    const ModelSpec fourPl = SetModel(ModelLogistic4, VarianceConstant, TVector{});
    for (int i = 1; i <= p.n; ++i)
        EXPECT_NEAR(ModelFunc(fourPl, r.Params, p.x[i]), p.y[i], 1e-4);
    EXPECT_GT(r.Stats.RSquared, 0.9999);
    EXPECT_EQ(r.Covariance.size(), 4u);
    EXPECT_EQ(r.StdErrors.size(), 4u);
    EXPECT_EQ(r.PointCount, 8);
}

// The fit command's sigmoid fits carry the starting curve kept and whether the
// curve is a limit of its family; the window adds the limit notice after a
// fitted step and says nothing more after an ordinary curve.
TEST_F(FitCommandTest, StepCurveGetsTheFamilyLimitNotice) {
    Plate ordinary;
    const FitResult plain =
        RunFitCommand({5, false, true, 0}, FitSettings{}, ordinary.x, ordinary.y, ordinary.n);
    ASSERT_EQ(plain.Status, FitStatus::Fitted);
    // Exact data: the fit stopped by the tolerance is continued to the exact curve.
    EXPECT_EQ(plain.Start, "continued");
    EXPECT_LT(plain.Stats.ResidualVariance, 1e-16);
    EXPECT_FALSE(plain.AtFamilyLimit);
    EXPECT_TRUE(FitNotices(plain).empty());

    // Flat, a jump between 3 and 9, flat again: the best 4PL is a step.
    TVector x = OneBased({1, 1, 3, 3, 9, 9, 27, 27, 81, 81});
    TVector y = OneBased({0.10, 0.11, 0.09, 0.10, 2.11, 2.09, 2.10, 2.12, 2.08, 2.10});
    int n = 10;
    const FitResult step = RunFitCommand({5, false, true, 0}, FitSettings{}, x, y, n);
    ASSERT_TRUE(CurveAvailable(step.Status));
    EXPECT_TRUE(step.AtFamilyLimit);
    const std::vector<FitNotice> notices = FitNotices(step);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().Kind, FitNoticeKind::FamilyLimit);
    EXPECT_EQ(notices.back().Box.Text, FamilyLimitText);

    // The window's own fits have no starting curve of the library.
    Plate own;
    const FitResult spline = RunFitCommand({ModelItemOfName("spline"), false, true, 0},
                                           FitSettings{}, own.x, own.y, own.n);
    EXPECT_EQ(spline.Start, "data");
    EXPECT_FALSE(spline.AtFamilyLimit);
}

TEST_F(FitCommandTest, EachCauseOfAFailedFitIsNamedAndShownAsTheWindowShowsIt) {
    struct Case {
        const char* name;
        int item;
        bool constant;
        std::vector<double> x, y;
        int maxIter;
        FitStatus status;
        bool notice, curve;
    };
    const std::vector<double> rising = {0.1, 0.3, 1, 3, 10, 30, 100, 300};
    const std::vector<double> risingY = {0.06, 0.09, 0.2, 0.5, 1.1, 1.7, 2.0, 2.08};
    const Case cases[] = {
        {"line without spread in X",
         0,
         true,
         {2, 2, 2},
         {1, 2, 3},
         4000,
         FitStatus::NoSpreadInX,
         true,
         true},
        // A falling curve without a constant term: the starting line needs
        // ln(B/y - 1) of every response, which the guess of B makes undefined.
        {"logistic starting line",
         4,
         false,
         {1, 2, 3, 4, 5},
         {5, 4, 3, 2, 1},
         4000,
         FitStatus::StartLineFailed,
         true,
         true},
        {"iteration limit", 5, true, rising, risingY, 3, FitStatus::IterationLimit, true, true},
        {"flat 4PL data",
         5,
         true,
         {1, 2, 3, 4},
         {0.5, 0.5, 0.5, 0.5},
         4000,
         FitStatus::ArithmeticFault,
         false,
         false},
        {"fitted", 5, true, rising, risingY, 4000, FitStatus::Fitted, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState state;
        state.XData = OneBased(c.x);
        state.YData = OneBased(c.y);
        state.PointCount = static_cast<int>(c.x.size());
        FitSettings settings;
        settings.MaxIter = c.maxIter;
        RecordingMessageService messages;
        const FitOutcome outcome =
            RunFitButton(state, {c.item, false, c.constant, 0}, settings, messages);
        EXPECT_EQ(state.Fit.Status, c.status) << DescribeFitStatus(state.Fit.Status);
        EXPECT_EQ(outcome.ShowCurve, c.curve);
        if (c.notice) {
            ASSERT_EQ(messages.Messages.size(), 1u);
            EXPECT_EQ(messages.Messages[0].Caption, "Info");
            EXPECT_EQ(messages.Messages[0].Text, "程序计算时没有敛到预定的范围");
            EXPECT_EQ(messages.Messages[0].Icon, MessageIcon::None);
        } else if (c.status == FitStatus::ArithmeticFault) {
            ASSERT_EQ(messages.Messages.size(), 1u);
            EXPECT_EQ(messages.Messages[0].Caption, "错误");
            EXPECT_EQ(messages.Messages[0].Text,
                      "回归计算时出现运算错误, 可能您的数据不适合此回归模型. ");
            EXPECT_EQ(messages.Messages[0].Icon, MessageIcon::Error);
            EXPECT_FALSE(state.Fit.FaultText.empty());
        } else {
            EXPECT_TRUE(messages.Messages.empty());
        }
    }
}

TEST_F(FitCommandTest, StatusTableOfTheNotice) {
    struct Case {
        FitStatus status;
        bool notice, curve;
    } cases[] = {
        {FitStatus::Fitted, false, true},
        {FitStatus::SingularStep, false, true},
        {FitStatus::NoSpreadInX, true, true},
        {FitStatus::StartLineFailed, true, true},
        {FitStatus::DampingTooLarge, true, true},
        {FitStatus::IterationLimit, true, true},
        {FitStatus::DecompositionFailed, true, true},
        {FitStatus::Refused, false, false},
        {FitStatus::ArithmeticFault, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DescribeFitStatus(c.status));
        EXPECT_EQ(NeedsNonConvergenceNotice(c.status), c.notice);
        EXPECT_EQ(CurveAvailable(c.status), c.curve);
    }
}

TEST_F(FitCommandTest, MarginFactorsReachTheStartingValues) {
    // With no iterations the 4PL's parameters are its starting values, whose
    // asymptotes lie the margin factor times the response range beyond the data.
    const std::vector<double> xs = {1, 2, 4, 8};
    const std::vector<double> ys = {0.1, 0.5, 1.0, 1.1};
    struct Case {
        double upper, lower;
    } cases[] = {{NarrowMarginFactor, NarrowMarginFactor},
                 {WideMarginFactor, WideMarginFactor},
                 {WideMarginFactor, NarrowMarginFactor}};
    for (const Case& c : cases) {
        TVector x = OneBased(xs), y = OneBased(ys);
        int n = 4;
        FitSettings settings;
        settings.MaxIter = 0;
        settings.UpperMargin = c.upper;
        settings.LowerMargin = c.lower;
        const FitResult r = RunFitCommand({5, false, true, 0}, settings, x, y, n);
        EXPECT_NEAR(r.Params[0], 1.1 + c.upper * 1.0, 1e-12);
        EXPECT_NEAR(r.Params[3], 0.1 - c.lower * 1.0, 1e-12);
    }
}

TEST_F(FitCommandTest, MouseDownSetsBothFactorsAfreshOnlyInTheDataView) {
    AppState state;
    SetMarginFactors(state, true, true);
    EXPECT_EQ(state.UpperMarginFactor, 1.0);
    EXPECT_EQ(state.LowerMarginFactor, 1.0);
    SetMarginFactors(state, false, false);
    EXPECT_EQ(state.UpperMarginFactor, 0.05);
    EXPECT_EQ(state.LowerMarginFactor, 0.05);
    SetMarginFactors(state, true, false);
    EXPECT_EQ(state.UpperMarginFactor, 1.0);
    EXPECT_EQ(state.LowerMarginFactor, 0.05);
    state.ViewMode = ViewReport;
    SetMarginFactors(state, false, true);
    EXPECT_EQ(state.UpperMarginFactor, 1.0);
    EXPECT_EQ(state.LowerMarginFactor, 0.05);
}

} // namespace
} // namespace tavelo
