// Logit-log line: OD0 from the zero points, the replaced data, the line's
// parameters, and the messages and faults of data it cannot take, both
// directly and through the fit command.
#include "app/logitlog.h"
#include "app/points.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "app/fitbutton.h"
#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "app/recording_services.h"
#include "numeric/fpfault.h"

namespace tavelo {
namespace {

constexpr int LogitLogItem = 3;

double Logit(double od, double od0) {
    const double p = od / od0;
    return std::log(p / (1.0 - p));
}

bool FaultFlagRaised() {
    return std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW) != 0;
}

const std::vector<double> StandardsX = {0, 0, 1, 10, 100};
const std::vector<double> StandardsY = {2.0, 2.2, 1.6, 1.1, 0.4};

TEST(FitLogitLog, StandardsBecomeLogitsOfTheNonZeroPointsAndTheirLine) {
    Points p = PointsFromColumns(StandardsX, StandardsY);
    FitResult r;
    FitLogitLog(p.X, p.Y, p.N, r);

    EXPECT_DOUBLE_EQ(r.OD0, 2.1);
    ASSERT_EQ(p.N, 3);
    EXPECT_EQ(r.PointCount, 3);
    const double x[] = {0.0, 1.0, 2.0};
    const double y[] = {Logit(1.6, 2.1), Logit(1.1, 2.1), Logit(0.4, 2.1)};
    for (int j = 1; j <= 3; ++j) {
        EXPECT_NEAR(p.X[j], x[j - 1], 1e-15) << j;
        EXPECT_NEAR(p.Y[j], y[j - 1], 1e-14) << j;
    }
    EXPECT_EQ(p.X[1], 0.0);
    EXPECT_DOUBLE_EQ(p.Y[1], std::log((1.6 / 2.1) / (1.0 - 1.6 / 2.1)));

    // Three equally spaced x: the slope is the end-to-end slope and the line
    // passes through the centroid.
    const double b = (y[2] - y[0]) / 2.0;
    const double a = (y[0] + y[1] + y[2]) / 3.0 - b * 1.0;
    ASSERT_EQ(r.Params.size(), 4u);
    EXPECT_NEAR(r.Params[0], a, 1e-13);
    EXPECT_NEAR(r.Params[1], b, 1e-13);
    EXPECT_EQ(r.Params[2], 0.0);
    EXPECT_EQ(r.Params[3], 0.0);
    EXPECT_EQ(r.FirstParam, 0);
    EXPECT_EQ(r.LastParam, 1);
    EXPECT_TRUE(r.Messages.empty());
    EXPECT_EQ(r.Status, FitStatus::Fitted);
}

TEST(FitLogitLog, ThroughTheFitCommand) {
    Points p = PointsFromColumns(StandardsX, StandardsY);
    const FitResult r = RunFitCommand({LogitLogItem}, FitSettings{}, p.X, p.Y, p.N);
    EXPECT_EQ(r.Status, FitStatus::Fitted);
    EXPECT_EQ(r.ModelCode, ModelCodeLogitLog);
    EXPECT_TRUE(CurveAvailable(r.Status));
    EXPECT_DOUBLE_EQ(r.OD0, 2.1);
    EXPECT_EQ(p.N, 3);
    EXPECT_EQ(r.PointCount, 3);
    EXPECT_NEAR(p.X[3], 2.0, 1e-15);
    EXPECT_NEAR(r.Params[1], (Logit(0.4, 2.1) - Logit(1.6, 2.1)) / 2.0, 1e-13);
    EXPECT_TRUE(r.Messages.empty());
    EXPECT_FALSE(FaultFlagRaised());
}

TEST(FitLogitLog, ZeroConcentrationThreshold) {
    struct Case {
        const char* name;
        double x0;
        bool zero;
    };
    const Case cases[] = {
        {"fiveE-8", 5e-8, true},
        {"minusFiveE-8", -5e-8, true},
        {"limitItself", ZeroConcentrationLimit, true},
        {"twoE-7", 2e-7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Points p = PointsFromColumns({0, c.x0, 1, 10, 100}, {2.2, 2.0, 1.6, 1.1, 0.4});
        FitResult r;
        FitLogitLog(p.X, p.Y, p.N, r);
        if (c.zero) {
            EXPECT_DOUBLE_EQ(r.OD0, 2.1);
            EXPECT_EQ(p.N, 3);
            EXPECT_EQ(p.X[1], 0.0);
        } else {
            EXPECT_DOUBLE_EQ(r.OD0, 2.2);
            EXPECT_EQ(p.N, 4);
            EXPECT_NEAR(p.X[1], std::log10(2e-7), 1e-14);
            EXPECT_NEAR(p.Y[1], Logit(2.0, 2.2), 1e-14);
        }
    }
}

TEST(FitLogitLog, DataTheLineCannotTakeEndInTheCalculationError) {
    struct Case {
        const char* name;
        std::vector<double> xs, ys;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"noZeroPoint", {1, 10, 100}, {1.6, 1.1, 0.4}, {LogitLogNoZeroText}},
        {"zeroOD0", {0, 0, 1, 10}, {0.0, 0.0, 0.5, 0.3}, {LogitLogZeroOD0Text}},
        {"zeroPointsCancel", {0, 0, 1, 10}, {1.0, -1.0, 0.5, 0.3}, {LogitLogZeroOD0Text}},
        {"responseEqualsOD0", {0, 1, 10}, {2.0, 2.0, 1.0}, {}},
        {"responseAboveOD0", {0, 1, 10}, {2.0, 2.5, 1.0}, {}},
        {"zeroResponse", {0, 1, 10}, {2.0, 1.0, 0.0}, {}},
        {"negativeResponse", {0, 1, 10}, {2.0, 1.0, -0.1}, {}},
        {"negativeX", {0, -1, 10}, {2.0, 1.5, 1.0}, {}},
        {"oneNonZeroPoint", {0, 0, 10}, {2.0, 2.2, 1.0}, {}},
        {"onlyZeroPoints", {0, 0}, {2.0, 2.2}, {}},
        {"allAtOneX", {0, 3, 3, 3}, {2.0, 1.0, 1.2, 0.7}, {}},
        // The sums' rounding leaves a denominator of about 1e-16 here.
        {"threeAtThirteen", {0, 13, 13, 13}, {2.0, 1.0, 1.2, 0.7}, {}},
        {"fiveAtSeven", {0, 7, 7, 7, 7, 7}, {2.0, 1.0, 1.2, 0.7, 0.9, 1.1}, {}},
        {"sevenAtEleven",
         {0, 11, 11, 11, 11, 11, 11, 11},
         {2.0, 1.0, 1.2, 0.7, 0.9, 1.1, 1.0, 1.3},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Points p = PointsFromColumns(c.xs, c.ys);
        const FitResult r = RunFitCommand({LogitLogItem}, FitSettings{}, p.X, p.Y, p.N);
        EXPECT_EQ(r.Status, FitStatus::ArithmeticFault);
        EXPECT_FALSE(CurveAvailable(r.Status));
        ASSERT_EQ(r.Messages.size(), c.messages.size());
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_EQ(r.Messages[i].Caption, "错误");
            EXPECT_EQ(r.Messages[i].Text, c.messages[i]);
            EXPECT_EQ(r.Messages[i].Icon, MessageIcon::Error);
        }
        EXPECT_FALSE(FaultFlagRaised());
    }
}

// What the user sees from the fit button: the fit's own message first, then
// the calculation error, and the data view stays.
TEST(FitLogitLog, FitButtonShowsTheMessageThenTheCalculationError) {
    struct Case {
        const char* name;
        std::vector<double> xs, ys;
        const char* first;
    };
    const Case cases[] = {
        {"noZeroPoint", {1, 10, 100}, {1.6, 1.1, 0.4}, LogitLogNoZeroText},
        {"zeroOD0", {0, 1, 10}, {0.0, 0.5, 0.3}, LogitLogZeroOD0Text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppState state;
        Points p = PointsFromColumns(c.xs, c.ys);
        state.XData = p.X;
        state.YData = p.Y;
        state.PointCount = p.N;
        RecordingMessageService messages;
        const FitOutcome outcome = RunFitButton(state, {LogitLogItem}, FitSettings{}, messages);
        EXPECT_FALSE(outcome.ShowCurve);
        ASSERT_EQ(messages.Messages.size(), 2u);
        EXPECT_EQ(messages.Messages[0].Caption, "错误");
        EXPECT_EQ(messages.Messages[0].Text, c.first);
        EXPECT_EQ(messages.Messages[0].Icon, MessageIcon::Error);
        EXPECT_EQ(messages.Messages[1].Text, CalculationErrorText);
    }
}

TEST(FitLogitLog, DirectCallThrowsAfterItsMessageAndKeepsTheCallersFlags) {
    Points p = PointsFromColumns({1, 10, 100}, {1.6, 1.1, 0.4});
    FitResult r;
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_UNDERFLOW);
    EXPECT_THROW(FitLogitLog(p.X, p.Y, p.N, r), ArithmeticFault);
    ASSERT_EQ(r.Messages.size(), 1u);
    EXPECT_EQ(r.Messages[0].Text, LogitLogNoZeroText);
    EXPECT_TRUE(std::fetestexcept(FE_UNDERFLOW));
    EXPECT_FALSE(FaultFlagRaised());

    Points q = PointsFromColumns({0, 1, 10}, {2.0, 2.0, 1.0});
    FitResult s;
    EXPECT_THROW(FitLogitLog(q.X, q.Y, q.N, s), ArithmeticFault);
    EXPECT_TRUE(s.Messages.empty());
    EXPECT_TRUE(std::fetestexcept(FE_UNDERFLOW));
    EXPECT_FALSE(FaultFlagRaised());
    std::feclearexcept(FE_ALL_EXCEPT);
}

} // namespace
} // namespace tavelo
