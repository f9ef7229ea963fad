// Weighted fits of the fit command: 1/Y, 1/Y^2 and variance weights against
// scipy's curve_fit with sigma (tests/data/weights), what the fit refuses or
// leaves unweighted, and the working range's covariance of a weighted curve.
#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "app/points.h"
#include "app/report.h"
#include "app/workingrange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>

namespace tavelo {
namespace {

FitResult Fit(const char* model, Weighting weights, Points& p, double tol = 1e-12) {
    ModelChoice choice;
    choice.Item = ModelItemOfName(model);
    FitSettings settings;
    settings.Tol = tol;
    settings.MaxIter = 100000;
    settings.Weights = weights;
    return RunFitCommand(choice, settings, p.X, p.Y, p.N);
}

// Every weighting of the four-parameter logistic and the straight line on
// DNase run 1 reaches curve_fit's parameters with the same weights.
TEST(WeightedFit, AgreesWithCurveFitsSigma) {
    const std::map<std::string, double> ref = ReadReference("weights/weighted_reference.tsv");
    const struct {
        const char* Model;
        int Params;
    } models[] = {{"4pl", 4}, {"line", 2}};
    int compared = 0;
    for (const auto& m : models)
        for (Weighting w : {Weighting::InverseY, Weighting::InverseY2, Weighting::Variance}) {
            Points p = ReadPoints("dnase1.tsv");
            const FitResult fit = Fit(m.Model, w, p);
            ASSERT_EQ(fit.Status, FitStatus::Fitted) << m.Model << " " << WeightingName(w);
            EXPECT_EQ(fit.Weights, w);
            for (int j = 0; j < m.Params; ++j) {
                const std::string key =
                    std::string(m.Model) + " " + WeightingName(w) + " " + std::to_string(j);
                ASSERT_TRUE(ref.count(key)) << key;
                EXPECT_NEAR(fit.Params[j], ref.at(key), 1e-6 * std::fabs(ref.at(key))) << key;
                ++compared;
            }
        }
    EXPECT_EQ(compared, 18);
}

// The report says which weights a fit used; an unweighted report has no such line.
TEST(WeightedFit, ReportNamesTheWeights) {
    const struct {
        Weighting Weights;
        const char* Line;
    } rows[] = {{Weighting::None, ""},
                {Weighting::InverseY, "权重 (weights) = 1/Y\r\n"},
                {Weighting::InverseY2, "权重 (weights) = 1/Y^2\r\n"},
                {Weighting::Variance, "权重 (weights) = 1/variance, SD ~ mean^0.680902\r\n"}};
    for (const auto& r : rows) {
        Points p = ReadPoints("dnase1.tsv");
        const FitResult fit = Fit("4pl", r.Weights, p, 0.001);
        const std::string report = BuildReport(fit, p.X, p.Y, p.N);
        if (*r.Line)
            EXPECT_NE(report.find(r.Line), std::string::npos) << report;
        else
            EXPECT_EQ(report.find("weights"), std::string::npos) << report;
    }
}

// What weights cannot do: 1/Y with a response at or below 0 is refused with a
// message naming the row; the spline takes none and says so; replicates that
// give no power law leave the variance-weighted fit unweighted, with a note.
TEST(WeightedFit, RefusesOrSaysWhenWeightsDoNotApply) {
    struct Row {
        const char* Name;
        const char* Model;
        Weighting Weights;
        std::vector<double> X, Y;
        FitStatus Status;
        const char* MessageHas; // in the fit's message box, or its weight note
    };
    const Row rows[] = {
        {"1/y with a negative response",
         "line",
         Weighting::InverseY,
         {0, 1, 2, 3},
         {-0.1, 1, 2, 3},
         FitStatus::Refused,
         "row 1 is not"},
        {"1/y2 with a zero response",
         "4pl",
         Weighting::InverseY2,
         {0.1, 1, 2, 3, 4},
         {0.1, 1, 0, 3, 3.5},
         FitStatus::Refused,
         "row 3 is not"},
        {"spline",
         "spline",
         Weighting::InverseY2,
         {1, 2, 3},
         {1, 2, 4},
         FitStatus::Fitted,
         "takes no weights"},
        {"variance weights without replicates",
         "line",
         Weighting::Variance,
         {1, 2, 3, 4},
         {1.1, 1.9, 3.2, 3.9},
         FitStatus::Fitted,
         "so the fit is unweighted"},
    };
    for (const Row& r : rows) {
        Points p = PointsFromColumns(r.X, r.Y);
        const FitResult fit = Fit(r.Model, r.Weights, p, 0.001);
        EXPECT_EQ(fit.Status, r.Status) << r.Name;
        const std::string said = fit.Messages.empty() ? fit.WeightNote : fit.Messages[0].Text;
        EXPECT_NE(said.find(r.MessageHas), std::string::npos) << r.Name << ": " << said;
    }
    // Unweighted after all: the plain fit's numbers.
    Points a = PointsFromColumns({1, 2, 3, 4}, {1.1, 1.9, 3.2, 3.9});
    Points b = a;
    const FitResult plain = Fit("line", Weighting::None, a, 0.001);
    const FitResult variance = Fit("line", Weighting::Variance, b, 0.001);
    EXPECT_EQ(plain.Params[0], variance.Params[0]);
    EXPECT_EQ(plain.Params[1], variance.Params[1]);
}

// With variance weights the working range takes the weighted fit's own
// covariance: the sandwich collapses to sigma^2 (J^T W J)^-1, which is what the
// library reports for the weighted fit (up to the last round's change of the
// curve, from which the library's weights were taken: 1e-5 relative here).
TEST(WeightedFit, WorkingRangeUsesTheWeightedFitsCovariance) {
    Points p = ReadPoints("dnase1.tsv");
    const Points standards = p;
    const FitResult fit = Fit("4pl", Weighting::Variance, p);
    ASSERT_EQ(fit.Status, FitStatus::Fitted);
    PrecisionModel model;
    std::string error;
    ASSERT_TRUE(BuildPrecisionModel(fit, standards.X, standards.Y, standards.N, 0.95, model, error))
        << error;
    ASSERT_TRUE(model.Variance.Power);
    EXPECT_EQ(model.Variance.Theta, fit.WeightTheta);
    for (int j = 0; j <= 3; ++j)
        for (int k = 0; k <= 3; ++k)
            EXPECT_NEAR(model.ParamCov[j][k], fit.Covariance[j][k],
                        1e-4 * std::sqrt(fit.Covariance[j][j] * fit.Covariance[k][k]))
                << j << k;
}

} // namespace
} // namespace tavelo
