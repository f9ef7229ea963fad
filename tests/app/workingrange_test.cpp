// Working range, precision profile and sample intervals: against an independent
// numpy/scipy computation on real ELISA runs (tests/data/range), the analytic
// curve derivatives against finite differences for every library model, and the
// behaviour on fits that give no covariance, on thin replicates and on samples
// beyond the curve.
#include "app/evaluate.h"
#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "app/points.h"
#include "app/workingrange.h"
#include "models/models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tavelo {
namespace {

int ItemOf(const char* name) {
    return ModelItemOfName(name);
}

// The largest relative difference seen by ExpectRel, printed by the reference test.
double LargestRelativeDifference = 0.0;

void ExpectRel(double expected, double actual, double tol, const std::string& what) {
    EXPECT_NEAR(actual, expected, tol * std::fabs(expected)) << what;
    if (expected != 0.0)
        LargestRelativeDifference =
            std::max(LargestRelativeDifference, std::fabs(actual - expected) / std::fabs(expected));
}

std::vector<double> SplitWells(const std::string& key) {
    std::vector<double> wells;
    std::stringstream ss(key);
    std::string field;
    while (std::getline(ss, field, ','))
        wells.push_back(std::strtod(field.c_str(), nullptr));
    return wells;
}

struct ReferenceCase {
    const char* Name;
    const char* Data;
    const char* Reference;
};

class AgainstReference : public ::testing::TestWithParam<ReferenceCase> {};

// Variance function, covariance, CV profile, LLOQ/ULOQ, concentrations and
// intervals all agree with the independent computation to 1e-6 relative.
TEST_P(AgainstReference, EveryQuantityAgrees) {
    const ReferenceCase& c = GetParam();
    Points p = ReadPoints(c.Data);
    const std::map<std::string, double> ref = ReadReference("range/" + std::string(c.Reference));
    const FitResult fit = TightFit("4pl", p);
    ASSERT_EQ(fit.Status, FitStatus::Fitted);
    LargestRelativeDifference = 0.0;
    constexpr double tol = 1e-6;
    // The same curve has two parameter vectors, (A, B, C, D) and (D, -B, C, A);
    // the reference's is mapped onto the fit's: index j of the fit is index
    // from[j] of the reference, with the sign sign[j].
    const bool mirrored = (ref.at("param1") < 0.0) != (fit.Params[1] < 0.0);
    const int from[4] = {mirrored ? 3 : 0, 1, 2, mirrored ? 0 : 3};
    const double sign[4] = {1.0, mirrored ? -1.0 : 1.0, 1.0, 1.0};
    for (int j = 0; j <= 3; ++j)
        ExpectRel(sign[j] * ref.at("param" + std::to_string(from[j])), fit.Params[j], tol, "param");

    RangeSettings settings;
    settings.CvLimit = ref.at("cv_limit");
    PrecisionModel model;
    std::string error;
    ASSERT_TRUE(BuildPrecisionModel(fit, p.X, p.Y, p.N, settings.Confidence, model, error))
        << error;
    EXPECT_TRUE(model.Variance.Power);
    ExpectRel(ref.at("theta"), model.Variance.Theta, tol, "theta");
    ExpectRel(ref.at("theta_se"), model.Variance.ThetaSe, tol, "theta_se");
    ExpectRel(ref.at("mu_lo"), model.Variance.MuLow, tol, "mu_lo");
    ExpectRel(ref.at("mu_hi"), model.Variance.MuHigh, tol, "mu_hi");
    ExpectRel(ref.at("sigma2"), model.Variance.Sigma2, tol, "sigma2");
    ExpectRel(ref.at("t"), model.T, 1e-9, "t");
    for (int j = 0; j <= 3; ++j)
        for (int k = 0; k <= 3; ++k)
            ExpectRel(sign[j] * sign[k] *
                          ref.at("cov" + std::to_string(from[j]) + std::to_string(from[k])),
                      model.ParamCov[j][k], tol, "cov" + std::to_string(j) + std::to_string(k));

    int profilePoints = 0, samples = 0;
    std::vector<std::vector<double>> wells;
    for (const auto& [key, value] : ref) {
        if (key.rfind("cv@", 0) == 0) {
            double cv = 0.0;
            ASSERT_TRUE(ConcentrationCv(model, std::strtod(key.c_str() + 3, nullptr), 1, cv));
            ExpectRel(value, cv, tol, key);
            ++profilePoints;
        } else if (key.rfind("conc@", 0) == 0) {
            wells.push_back(SplitWells(key.substr(5)));
        }
    }
    EXPECT_GE(profilePoints, 5);

    const RangeReport rep = AnalyseWorkingRange(fit, p.X, p.Y, p.N, wells, settings);
    ASSERT_TRUE(rep.Available) << rep.Message;
    ASSERT_TRUE(rep.Range.Found);
    ExpectRel(ref.at("lloq"), rep.Range.Lloq, tol, "lloq");
    ExpectRel(ref.at("uloq"), rep.Range.Uloq, tol, "uloq");
    for (const SampleResult& s : rep.Samples) {
        // The reference's keys are Python's float texts of the wells.
        std::ostringstream os;
        for (size_t w = 0; w < s.Responses.size(); ++w) {
            std::ostringstream one;
            one << s.Responses[w];
            if (w) os << ',';
            os << one.str();
            if (one.str().find('.') == std::string::npos) os << ".0";
        }
        const std::string key = os.str();
        ASSERT_TRUE(ref.count("conc@" + key)) << key;
        ASSERT_TRUE(s.HasConcentration) << key;
        ExpectRel(ref.at("conc@" + key), s.Concentration, tol, "conc@" + key);
        ExpectRel(ref.at("cv_sample@" + key), s.Cv, tol, "cv_sample@" + key);
        ASSERT_NE(s.Interval.Method, IntervalMethod::None) << key;
        const double lower = ref.at("lower@" + key), upper = ref.at("upper@" + key);
        EXPECT_EQ(s.Interval.LowerOpen, std::isnan(lower)) << key;
        EXPECT_EQ(s.Interval.UpperOpen, std::isnan(upper)) << key;
        if (!std::isnan(lower)) ExpectRel(lower, s.Interval.Lower, tol, "lower@" + key);
        if (!std::isnan(upper)) ExpectRel(upper, s.Interval.Upper, tol, "upper@" + key);
        EXPECT_LE(s.Interval.LowerOpen ? 0.0 : s.Interval.Lower, s.Concentration);
        EXPECT_GE(s.Interval.UpperOpen ? INFINITY : s.Interval.Upper, s.Concentration);
        ++samples;
    }
    EXPECT_GE(samples, 5);
    std::printf("%s: %d profile points, %d samples; largest relative difference %.2g\n", c.Name,
                profilePoints, samples, LargestRelativeDifference);
}

INSTANTIATE_TEST_SUITE_P(
    ElisaRuns, AgainstReference,
    ::testing::Values(ReferenceCase{"DNase1", "dnase1.tsv", "dnase1_reference.tsv"},
                      ReferenceCase{"Relaxin1", "relaxin1.tsv", "relaxin1_reference.tsv"}),
    [](const ::testing::TestParamInfo<ReferenceCase>& row) { return std::string(row.param.Name); });

// ---- The curve's derivatives ------------------------------------------------------

struct CurveCase {
    const char* Name;
    int Code;
    int First;
    int Last;
    std::vector<double> Params;
    std::vector<double> Options; // ModelOptions[0..]
};

// Every library model: the value is the library's own, the slope and the
// parameter derivatives match central differences.
TEST(CurvePoint, ValueIsTheLibrarysAndDerivativesMatchDifferences) {
    const CurveCase cases[] = {
        {"line", ModelLinear, 0, 1, {0.3, 1.7}, {}},
        {"quadratic", ModelPolynomial, 0, 2, {0.1, 0.8, -0.05}, {2}},
        {"cubic", ModelPolynomial, 0, 3, {0.1, 0.8, -0.05, 0.002}, {3}},
        {"exp", ModelIncreasingExponential, 0, 2, {0.05, 2.0, 0.3}, {1}},
        {"exp without constant", ModelIncreasingExponential, 1, 2, {0.0, 2.0, 0.3}, {0}},
        {"hill", ModelHill, 0, 2, {2.5, 3.0, 1.3}, {}},
        {"logistic", ModelLogistic, 1, 3, {0.0, 2.2, 0.9, 2.0}, {0, 0}},
        {"logistic with constant", ModelLogistic, 0, 3, {0.1, 2.2, 0.9, 2.0}, {1, 0}},
        {"logistic general", ModelLogistic, 1, 4, {0.0, 2.2, 0.9, 2.0, 0.7}, {0, 1}},
        {"logistic general with constant", ModelLogistic, 0, 4, {0.1, 2.2, 0.9, 2.0, 0.7}, {1, 1}},
        {"4pl", ModelLogistic4, 0, 3, {0.02, 1.1, 4.0, 2.4}, {}},
        {"4pl falling", ModelLogistic4, 0, 3, {2.4, -1.1, 4.0, 0.02}, {}},
        {"5pl", ModelLogistic5, 0, 4, {0.02, 1.1, 4.0, 2.4, 0.6}, {}},
    };
    for (const CurveCase& c : cases) {
        FitResult fit;
        fit.ModelCode = c.Code;
        fit.FirstParam = c.First;
        fit.LastParam = c.Last;
        AllocVector(fit.Params, c.Last);
        for (size_t j = 0; j < c.Params.size(); ++j)
            fit.Params[static_cast<int>(j)] = c.Params[j];
        AllocVector(fit.ModelOptions, 4);
        for (size_t j = 0; j < c.Options.size(); ++j)
            fit.ModelOptions[static_cast<int>(j)] = c.Options[j];
        const ModelSpec model = SetModel(c.Code, VarianceConstant, fit.ModelOptions);
        for (double x : {0.07, 0.9, 3.3, 11.0}) {
            double y = 0.0, slope = 0.0;
            TVector grad;
            ASSERT_TRUE(CurvePoint(fit, x, y, slope, grad)) << c.Name << " x=" << x;
            EXPECT_NEAR(y, ModelFunc(model, fit.Params, x), 1e-12 * (1 + std::fabs(y))) << c.Name;
            double evaluated = 0.0;
            ASSERT_TRUE(EvaluateModel(fit, x, evaluated)) << c.Name;
            EXPECT_NEAR(y, evaluated, 1e-12 * (1 + std::fabs(y))) << c.Name;
            const double h = 1e-6 * x;
            double yp = 0.0, ym = 0.0, sp = 0.0;
            TVector g2;
            ASSERT_TRUE(CurvePoint(fit, x + h, yp, sp, g2));
            ASSERT_TRUE(CurvePoint(fit, x - h, ym, sp, g2));
            EXPECT_NEAR(slope, (yp - ym) / (2 * h), 1e-6 * (1 + std::fabs(slope)))
                << c.Name << " slope at " << x;
            for (int j = c.First; j <= c.Last; ++j) {
                FitResult moved = fit;
                const double hb = 1e-6 * (1 + std::fabs(fit.Params[j]));
                moved.Params[j] = fit.Params[j] + hb;
                ASSERT_TRUE(CurvePoint(moved, x, yp, sp, g2));
                moved.Params[j] = fit.Params[j] - hb;
                ASSERT_TRUE(CurvePoint(moved, x, ym, sp, g2));
                EXPECT_NEAR(grad[j], (yp - ym) / (2 * hb), 1e-6 * (1 + std::fabs(grad[j])))
                    << c.Name << " d/dB" << j << " at " << x;
            }
        }
    }
}

// Polynomials: the root inside the standards' range is taken; a quartic, which
// the conversion views do not invert, is solved by the search of the curve.
TEST(BackCalculate, TakesThePolynomialRootInsideTheStandards) {
    struct Row {
        const char* Name;
        std::vector<double> Params; // b0, b1, ...
        double X;                   // the concentration whose response is looked up
    };
    const Row rows[] = {
        {"quadratic with a second root at 20", {25.0, -21.0, 1.0}, 1.0},
        {"cubic", {0.1, 1.0, -0.05, 0.002}, 3.0},
        {"quartic", {0.5, 0.3, 0.0, 0.0, 0.01}, 2.0},
    };
    for (const Row& r : rows) {
        PrecisionModel m;
        m.Fit.ModelCode = ModelPolynomial;
        m.Fit.FirstParam = 0;
        m.Fit.LastParam = static_cast<int>(r.Params.size()) - 1;
        AllocVector(m.Fit.Params, m.Fit.LastParam);
        AllocVector(m.Fit.ModelOptions, 4);
        m.Fit.ModelOptions[0] = m.Fit.LastParam;
        for (size_t j = 0; j < r.Params.size(); ++j)
            m.Fit.Params[static_cast<int>(j)] = r.Params[j];
        m.LowestStandard = 0.1;
        m.HighestStandard = 10.0;
        double y = 0.0, slope = 0.0, x = 0.0;
        TVector grad;
        ASSERT_TRUE(CurvePoint(m.Fit, r.X, y, slope, grad)) << r.Name;
        ASSERT_TRUE(BackCalculate(m, y, x)) << r.Name;
        // The conversion views' cubic root finder stops at a bracket of 1e-8.
        EXPECT_NEAR(x, r.X, 1e-8 * r.X) << r.Name;
    }
}

// ---- Variance function and covariance ---------------------------------------------

// Keeps one response of every level but the first two: two replicated levels
// are too few for a power law.
Points ThinReplicates(const Points& full) {
    std::vector<double> xs, ys;
    for (int i = 1; i <= full.N; ++i) {
        const bool repeat = i > 1 && full.X[i] == full.X[i - 1];
        if (repeat && full.X[i] > 0.2) continue;
        xs.push_back(full.X[i]);
        ys.push_back(full.Y[i]);
    }
    return PointsFromColumns(xs, ys);
}

// Below three replicated levels the variance is constant, the analysis says so,
// sigma^2 is the fit's residual variance and the covariance is the fit's own.
TEST(VarianceFunction, FewReplicatedLevelsFallBackToConstantAndTheFitsCovariance) {
    Points p = ThinReplicates(ReadPoints("dnase1.tsv"));
    ASSERT_EQ(p.N, 10);
    const FitResult fit = TightFit("4pl", p);
    ASSERT_EQ(fit.Status, FitStatus::Fitted);
    PrecisionModel model;
    std::string error;
    ASSERT_TRUE(BuildPrecisionModel(fit, p.X, p.Y, p.N, 0.95, model, error)) << error;
    EXPECT_FALSE(model.Variance.Power);
    EXPECT_EQ(model.Variance.Levels, 2);
    EXPECT_NE(model.Variance.Note.find("constant variance"), std::string::npos);
    EXPECT_NEAR(model.Variance.Sigma2, fit.Stats.ResidualVariance,
                1e-9 * fit.Stats.ResidualVariance);
    for (int j = 0; j <= 3; ++j)
        for (int k = 0; k <= 3; ++k)
            EXPECT_NEAR(model.ParamCov[j][k], fit.Covariance[j][k],
                        1e-5 * std::sqrt(fit.Covariance[j][j] * fit.Covariance[k][k]))
                << j << k;
}

TEST(VarianceFunction, PowerOfTheMeanIsRecoveredFromExactReplicates) {
    // Levels whose SD is exactly 0.1 * mean^0.75: theta = 0.75 whatever the weights.
    Points p;
    const double means[] = {0.5, 1.0, 2.0, 4.0};
    p.N = 8;
    AllocVector(p.X, p.N);
    AllocVector(p.Y, p.N);
    for (int k = 0; k < 4; ++k) {
        const double sd = 0.1 * std::pow(means[k], 0.75);
        // Two responses mean +- sd/sqrt(2) have the sample SD sd.
        p.X[2 * k + 1] = p.X[2 * k + 2] = k + 1.0;
        p.Y[2 * k + 1] = means[k] - sd / std::sqrt(2.0);
        p.Y[2 * k + 2] = means[k] + sd / std::sqrt(2.0);
    }
    const VarianceFunction vf = EstimateVarianceFunction(p.X, p.Y, p.N);
    ASSERT_TRUE(vf.Power);
    EXPECT_NEAR(vf.Theta, 0.75, 1e-12);
    EXPECT_NEAR(std::exp(vf.LogSdIntercept), 0.1, 1e-12);
    EXPECT_EQ(vf.MuLow, 0.5);
    EXPECT_EQ(vf.MuHigh, 4.0);
    double v = 0.0;
    ASSERT_TRUE(VarianceShape(vf, -3.0, v)); // held at the lowest level's value
    EXPECT_NEAR(v, std::pow(0.5, 1.5), 1e-15);
}

// ---- No covariance: a message, not numbers ----------------------------------------

TEST(AnalyseWorkingRange, FitsWithoutCovarianceGiveAMessageAndNoNumbers) {
    Points p = ReadPoints("dnase1.tsv");
    const std::vector<std::vector<double>> samples = {{0.5}, {0.9, 0.95}};

    FitResult spline;
    spline.Item = ItemOf("spline");
    spline.ModelCode = ModelCodeSpline;
    spline.Status = FitStatus::Fitted;

    ModelChoice choice;
    choice.Item = ItemOf("4pl");
    FitSettings settings;
    settings.MaxIter = 1;
    Points q = p;
    const FitResult stopped = RunFitCommand(choice, settings, q.X, q.Y, q.N);
    ASSERT_EQ(stopped.Status, FitStatus::IterationLimit);

    struct Row {
        const char* Name;
        const FitResult* Fit;
        const char* Says;
    };
    for (const Row& r : {Row{"spline", &spline, "no parameter covariance"},
                         Row{"not converged", &stopped, "did not converge"}}) {
        const RangeReport rep = AnalyseWorkingRange(*r.Fit, p.X, p.Y, p.N, samples, {});
        EXPECT_FALSE(rep.Available) << r.Name;
        EXPECT_NE(rep.Message.find(r.Says), std::string::npos) << r.Name << ": " << rep.Message;
        ASSERT_EQ(rep.Samples.size(), 2u);
        for (const SampleResult& s : rep.Samples) {
            EXPECT_FALSE(s.HasConcentration) << r.Name;
            EXPECT_FALSE(s.HasCv) << r.Name;
            EXPECT_EQ(s.Interval.Method, IntervalMethod::None) << r.Name;
        }
    }
}

// The spline and the logit-log line: a concentration and a flag against the
// standards, as the conversion views compute it, and no CV or interval. The
// spline does not extrapolate: beyond its ends a flag without a concentration.
TEST(AnalyseWorkingRange, SplineAndLogitLogFlagAgainstTheStandards) {
    struct Row {
        const char* Model;
        std::vector<double> X, Y;
        std::vector<std::vector<double>> Samples;
        std::vector<SampleFlag> Flags;
        std::vector<bool> HasConcentration;
    };
    const Row rows[] = {
        {"spline",
         {0.1, 0.1, 1, 1, 10, 10},
         {0.1, 0.12, 0.6, 0.62, 1.8, 1.82},
         {{0.05}, {0.6, 0.62}, {1.9}},
         {SampleFlag::BelowStandards, SampleFlag::WithinStandards, SampleFlag::AboveStandards},
         {false, true, false}},
        {"logit-log",
         {0, 0, 0.1, 1, 10, 100},
         {2.0, 2.0, 1.6, 1.0, 0.3, 0.1},
         {{1.8}, {1.0}, {0.05}, {2.5}},
         {SampleFlag::BelowStandards, SampleFlag::WithinStandards, SampleFlag::AboveStandards,
          SampleFlag::NotComputable},
         {true, true, true, false}},
    };
    for (const Row& r : rows) {
        Points p;
        p.N = static_cast<int>(r.X.size());
        AllocVector(p.X, p.N);
        AllocVector(p.Y, p.N);
        for (int i = 1; i <= p.N; ++i) {
            p.X[i] = r.X[static_cast<size_t>(i - 1)];
            p.Y[i] = r.Y[static_cast<size_t>(i - 1)];
        }
        const Points standards = p; // the fit replaces the logit-log's points
        ModelChoice choice;
        choice.Item = ItemOf(r.Model);
        const FitResult fit = RunFitCommand(choice, FitSettings{}, p.X, p.Y, p.N);
        ASSERT_EQ(fit.Status, FitStatus::Fitted) << r.Model;
        const RangeReport rep =
            AnalyseWorkingRange(fit, standards.X, standards.Y, standards.N, r.Samples, {});
        EXPECT_FALSE(rep.Available) << r.Model;
        EXPECT_NE(rep.Message.find("not available"), std::string::npos) << rep.Message;
        ASSERT_EQ(rep.Samples.size(), r.Flags.size());
        for (size_t k = 0; k < r.Flags.size(); ++k) {
            const SampleResult& s = rep.Samples[k];
            EXPECT_EQ(s.Flag, r.Flags[k]) << r.Model << " sample " << k;
            EXPECT_EQ(s.HasConcentration, r.HasConcentration[k]) << r.Model << " sample " << k;
            EXPECT_FALSE(s.HasCv);
            EXPECT_EQ(s.Interval.Method, IntervalMethod::None);
        }
    }
}

// ---- Flags --------------------------------------------------------------------------

TEST(AnalyseWorkingRange, FlagsEverySampleAndTheStandards) {
    Points p = ReadPoints("dnase1.tsv");
    const FitResult fit = TightFit("4pl", p);
    ASSERT_EQ(fit.Status, FitStatus::Fitted);
    struct Row {
        std::vector<double> Wells;
        SampleFlag Flag;
        bool ReplicateHigh;
    };
    // The curve runs from about -0.008 (zero dose) to 2.377; LLOQ 0.0715, ULOQ 12.5.
    const Row rows[] = {
        {{0.5}, SampleFlag::InRange, false},
        {{0.48, 0.52}, SampleFlag::InRange, false},
        {{0.4, 0.7}, SampleFlag::InRange, true},
        {{0.02}, SampleFlag::BelowLloq, false},
        {{1.95}, SampleFlag::AboveUloq, false},
        {{2.5}, SampleFlag::NotComputable, false},       // above the upper asymptote
        {{-0.05}, SampleFlag::NotComputable, false},     // below the zero-dose response
        {{1.0, 1e308}, SampleFlag::NotComputable, true}, // wells beyond a double's range
    };
    std::vector<std::vector<double>> samples;
    for (const Row& r : rows)
        samples.push_back(r.Wells);
    const RangeReport rep = AnalyseWorkingRange(fit, p.X, p.Y, p.N, samples, {});
    ASSERT_TRUE(rep.Available) << rep.Message;
    ASSERT_EQ(rep.Samples.size(), std::size(rows));
    for (size_t k = 0; k < std::size(rows); ++k) {
        const SampleResult& s = rep.Samples[k];
        EXPECT_EQ(s.Flag, rows[k].Flag) << "sample " << k << ": " << SampleFlagText(s.Flag);
        EXPECT_EQ(s.ReplicateCvHigh, rows[k].ReplicateHigh) << "sample " << k;
        EXPECT_EQ(s.HasConcentration, rows[k].Flag != SampleFlag::NotComputable) << k;
    }
    // Duplicates narrow the interval of the same mean response.
    const ConcentrationInterval& one = rep.Samples[0].Interval;
    const ConcentrationInterval& two = rep.Samples[1].Interval;
    EXPECT_LT(two.Upper - two.Lower, one.Upper - one.Lower);

    // Standards: every non-zero level once; DNase's recover within tolerance
    // except where the curve misses the level.
    ASSERT_EQ(rep.Standards.size(), 8u);
    for (const StandardRecovery& s : rep.Standards) {
        ASSERT_TRUE(s.HasBackCalc);
        EXPECT_EQ(s.Flagged, std::fabs(s.RecoveryPct - 100.0) > s.TolerancePct);
    }
    EXPECT_EQ(rep.Standards.front().TolerancePct, 25.0); // below the LLOQ
    EXPECT_EQ(rep.Standards[1].TolerancePct, 25.0);      // the lowest level inside
    EXPECT_EQ(rep.Standards[3].TolerancePct, 20.0);
    EXPECT_EQ(rep.Standards.back().TolerancePct, 25.0); // at the ULOQ
}

TEST(AnalyseWorkingRange, NoWorkingRangeWhenTheCvNeverReachesTheLimit) {
    Points p = ReadPoints("relaxin1.tsv");
    const FitResult fit = TightFit("4pl", p);
    const RangeReport rep = AnalyseWorkingRange(fit, p.X, p.Y, p.N, {{20.0}}, {});
    ASSERT_TRUE(rep.Available);
    EXPECT_FALSE(rep.Range.Found);
    EXPECT_NEAR(rep.Range.MinCv, 0.23337, 0.0005); // the reference's smallest CV
    EXPECT_EQ(rep.Samples[0].Flag, SampleFlag::NoWorkingRange);
    EXPECT_TRUE(rep.Samples[0].HasCv);
}

// ---- Edges: what the analysis refuses, and what it must not report ------------------

Points Standards(const std::vector<double>& xs, const std::vector<double>& ys) {
    return PointsFromColumns(xs, ys);
}

// Every case where the numbers would not hold: no covariance with fewer
// distinct concentrations than parameters; no power law from an implausible or
// poorly determined exponent; a warning on a curve through the standards to
// rounding; every level at 25 % without a range.
TEST(AnalyseWorkingRange, RefusesWhatTheDataCannotCarry) {
    struct Row {
        const char* Name;
        const char* Model;
        std::vector<double> X, Y;
        bool Available;
        const char* MessageHas; // in Message when not available, else in the variance note
        bool Power;             // the variance function
        const char* WarningHas; // "" for no warning
    };
    const Row rows[] = {
        {"cubic on three levels",
         "cubic",
         {1, 1, 2, 2, 4, 4},
         {0.1, 0.12, 0.3, 0.33, 0.8, 0.85},
         false,
         "only 3 distinct concentrations for 4 parameters",
         false,
         ""},
        {"quadratic on the same three levels",
         "quadratic",
         {1, 1, 2, 2, 4, 4},
         {0.1, 0.12, 0.3, 0.33, 0.8, 0.85},
         true,
         "",
         true,
         ""},
        // Means spanning a factor of 1.7 with SDs that fall as they rise: theta
        // far below any response's.
        {"implausible exponent",
         "line",
         {1, 1, 2, 2, 3, 3, 4, 4},
         {1.0, 1.2, 1.25, 1.35, 1.5, 1.56, 1.7, 1.72},
         true,
         "outside the plausible exponents -0.5 to 2.5",
         false,
         ""},
        // A plausible exponent that the scatter of the levels does not determine.
        {"poorly determined exponent",
         "line",
         {1, 1, 2, 2, 3, 3, 4, 4},
         {1.0, 1.02, 2.0, 2.6, 3.0, 3.01, 4.0, 4.8},
         true,
         "not determined to 0.5",
         false,
         ""},
        {"exact line",
         "line",
         {1, 2, 3, 4, 5},
         {0.1, 0.2, 0.3, 0.4, 0.5},
         true,
         "",
         false,
         "passes through the standards to rounding"},
    };
    for (const Row& r : rows) {
        Points p = Standards(r.X, r.Y);
        const Points standards = p;
        ModelChoice choice;
        choice.Item = ItemOf(r.Model);
        const FitResult fit = RunFitCommand(choice, FitSettings{}, p.X, p.Y, p.N);
        ASSERT_EQ(fit.Status, FitStatus::Fitted) << r.Name;
        const RangeReport rep =
            AnalyseWorkingRange(fit, standards.X, standards.Y, standards.N, {{0.3}}, {});
        EXPECT_EQ(rep.Available, r.Available) << r.Name << ": " << rep.Message;
        const std::string& text = r.Available ? rep.Variance.Note : rep.Message;
        EXPECT_NE(text.find(r.MessageHas), std::string::npos) << r.Name << ": " << text;
        if (!r.Available) {
            EXPECT_FALSE(rep.Samples[0].HasConcentration) << r.Name;
            continue;
        }
        EXPECT_EQ(rep.Variance.Power, r.Power) << r.Name << ": " << rep.Variance.Note;
        if (!r.Power) {
            EXPECT_EQ(rep.Variance.Theta, 0.0) << r.Name;
        }
        const std::string warnings = rep.Warnings.empty() ? "" : rep.Warnings.front();
        EXPECT_EQ(rep.Warnings.size(), *r.WarningHas ? 1u : 0u) << r.Name;
        EXPECT_NE(warnings.find(r.WarningHas), std::string::npos) << r.Name << ": " << warnings;
        if (rep.Range.Found) {
            EXPECT_LT(rep.Range.Lloq, rep.Range.Uloq) << r.Name;
        }
    }
}

// The power law's exponent carries a standard error from the levels' scatter
// about the line of log SD on log mean.
TEST(VarianceFunction, ExponentHasTheRegressionsStandardError) {
    Points p = ReadPoints("dnase1.tsv");
    const VarianceFunction vf = EstimateVarianceFunction(p.X, p.Y, p.N);
    ASSERT_TRUE(vf.Power);
    // numpy: weighted line of ln SD on ln mean over DNase run 1's 8 duplicate levels.
    EXPECT_NEAR(vf.Theta, 0.680902458371046, 1e-12);
    EXPECT_NEAR(vf.ThetaSe, 0.1445971325611631, 1e-12);
}

// Without a standard inside the working range (Relaxin run 1 has none at 20 %),
// every level is outside it and is allowed 25 %.
TEST(AnalyseWorkingRange, EveryLevelGets25PercentWithoutARange) {
    Points p = ReadPoints("relaxin1.tsv");
    const FitResult fit = TightFit("4pl", p);
    for (double limit : {0.20, 0.2335}) { // none, and a sliver around the CV minimum
        RangeSettings settings;
        settings.CvLimit = limit;
        const RangeReport rep = AnalyseWorkingRange(fit, p.X, p.Y, p.N, {}, settings);
        ASSERT_TRUE(rep.Available);
        ASSERT_FALSE(rep.Standards.empty());
        int inside = 0;
        for (const StandardRecovery& s : rep.Standards)
            inside += rep.Range.Found && s.X >= rep.Range.Lloq && s.X <= rep.Range.Uloq;
        ASSERT_EQ(inside, 0) << limit;
        for (const StandardRecovery& s : rep.Standards)
            EXPECT_EQ(s.TolerancePct, 25.0) << "limit " << limit << ", level " << s.X;
    }
}

// A response at the curve's asymptote has no concentration, as in the
// conversion views, even where the rounded curve takes that value far out.
TEST(AnalyseWorkingRange, ResponseAtAnAsymptoteIsNotComputable) {
    Points p = Standards({1, 1, 2, 2, 4, 4, 8, 8, 16, 16},
                         {0.40, 0.42, 0.64, 0.66, 0.86, 0.88, 0.97, 0.99, 1.00, 1.02});
    ModelChoice choice;
    choice.Item = ItemOf("exp");
    choice.Constant = false;
    const Points standards = p;
    const FitResult fit = RunFitCommand(choice, FitSettings{}, p.X, p.Y, p.N);
    ASSERT_EQ(fit.Status, FitStatus::Fitted);
    const double plateau = fit.Params[1]; // y = A (1 - exp(-k x)) tends to A
    InverseRoots roots;
    EXPECT_FALSE(SolveModelInverse(fit, plateau, roots));
    const RangeReport rep =
        AnalyseWorkingRange(fit, standards.X, standards.Y, standards.N, {{plateau}, {0.9}}, {});
    ASSERT_TRUE(rep.Available) << rep.Message;
    EXPECT_FALSE(rep.Samples[0].HasConcentration);
    EXPECT_EQ(rep.Samples[0].Flag, SampleFlag::NotComputable);
    EXPECT_TRUE(rep.Samples[1].HasConcentration);
}

// Replicate wells: mean and SD without overflow, an undefined CV flagged, no
// mean where there are no wells.
TEST(AnalyseWorkingRange, ReplicateWellsAtTheirEdges) {
    Points p = ReadPoints("dnase1.tsv");
    const FitResult fit = TightFit("4pl", p);
    struct Row {
        const char* Name;
        std::vector<double> Wells;
        bool HasMean;
        double Mean;
        bool HasCv;
        double Cv;
        bool High;
    };
    const double big = 1e308;
    const Row rows[] = {
        {"mean 0, wells apart", {0.5, -0.5}, true, 0.0, false, 0.0, true},
        {"mean 0, wells equal", {0.0, 0.0}, true, 0.0, false, 0.0, false},
        {"two wells near the largest double", {big, big}, true, big, true, 0.0, false},
        {"wells of opposite sign near the largest double",
         {big, -big, big},
         true,
         big / 3,
         true,
         std::sqrt(4.0 / 3.0) * 3,
         true},
        {"negative mean: SD over |mean|",
         {-1.0, -3.0},
         true,
         -2.0,
         true,
         std::sqrt(2.0) / 2.0,
         true},
        {"no wells", {}, false, 0.0, false, 0.0, false},
    };
    std::vector<std::vector<double>> samples;
    for (const Row& r : rows)
        samples.push_back(r.Wells);
    const RangeReport rep = AnalyseWorkingRange(fit, p.X, p.Y, p.N, samples, {});
    ASSERT_EQ(rep.Samples.size(), std::size(rows));
    for (size_t k = 0; k < std::size(rows); ++k) {
        const Row& r = rows[k];
        const SampleResult& s = rep.Samples[k];
        EXPECT_EQ(s.HasMean, r.HasMean) << r.Name;
        EXPECT_EQ(s.HasReplicateCv, r.HasCv) << r.Name;
        EXPECT_EQ(s.ReplicateCvHigh, r.High) << r.Name;
        if (r.HasMean) {
            EXPECT_NEAR(s.Mean, r.Mean, 1e-15 * std::fabs(r.Mean)) << r.Name;
        } else {
            EXPECT_EQ(s.Flag, SampleFlag::NotComputable) << r.Name;
        }
        if (r.HasCv) {
            EXPECT_NEAR(s.ReplicateCv, r.Cv, 1e-14 * std::max(1.0, r.Cv)) << r.Name;
        }
    }
}

// An interval end beyond the doubles is open, not a closed 0 or infinity. With
// a vast variance of k in y = 1 - exp(k x), the prediction variance leaves the
// doubles a few units out, the inversion stops there and the delta interval of
// a CV near 1e150 is given instead: its ends underflow and overflow.
TEST(InvertPredictionBand, EndsBeyondTheDoublesAreOpen) {
    PrecisionModel m;
    m.Fit.ModelCode = ModelIncreasingExponential;
    m.Fit.FirstParam = 1;
    m.Fit.LastParam = 2;
    AllocVector(m.Fit.Params, 2);
    AllocVector(m.Fit.ModelOptions, 4); // no constant term
    m.Fit.Params[1] = 1.0;
    m.Fit.Params[2] = -1.0;
    AllocMatrix(m.ParamCov, 2, 2);
    m.ParamCov[2][2] = 1e300;
    m.Variance.Sigma2 = 1.0;
    m.T = 2.0;
    m.Df = 5;
    m.LowestStandard = 0.1;
    m.HighestStandard = 10.0;
    double y = 0.0, slope = 0.0;
    TVector grad;
    ASSERT_TRUE(CurvePoint(m.Fit, 1.0, y, slope, grad));
    const ConcentrationInterval ci = InvertPredictionBand(m, y, 1.0, 1);
    ASSERT_EQ(ci.Method, IntervalMethod::LogDelta);
    EXPECT_TRUE(ci.LowerOpen);
    EXPECT_TRUE(ci.UpperOpen);
}

// The calibrators' rule: the longest run of levels within 20 % and the CV
// limit, widened by a neighbour within 25 %; a range spans two levels at least.
TEST(FindCalibratorRange, LongestQualifyingRunWidenedByItsNeighbours) {
    struct Level {
        double Recovery; // percent; 0 for not computable
        double Cv;       // fraction
    };
    struct Row {
        const char* Name;
        std::vector<Level> Levels; // at concentrations 1, 2, 4, 8, ...
        bool Found;
        double Lloq, Uloq;
    };
    const Row rows[] = {
        {"all within 20 %", {{100, 0.1}, {105, 0.1}, {95, 0.1}, {110, 0.1}}, true, 1, 8},
        {"ends within 25 %", {{124, 0.1}, {105, 0.1}, {95, 0.1}, {76, 0.1}}, true, 1, 8},
        {"ends beyond 25 %", {{126, 0.1}, {105, 0.1}, {95, 0.1}, {74, 0.1}}, true, 2, 4},
        {"end CV above the limit", {{100, 0.3}, {105, 0.1}, {95, 0.1}, {100, 0.1}}, true, 2, 8},
        {"only the next level joins at 25 %",
         {{110, 0.1}, {122, 0.1}, {100, 0.1}, {100, 0.1}},
         true,
         2,
         8},
        {"the longer of two runs",
         {{100, 0.1}, {100, 0.1}, {150, 0.1}, {100, 0.1}, {100, 0.1}, {100, 0.1}},
         true,
         8,
         32},
        {"not computable level breaks the run",
         {{100, 0.1}, {0, 0.1}, {100, 0.1}, {100, 0.1}},
         true,
         4,
         8},
        {"one level only", {{150, 0.1}, {100, 0.1}, {150, 0.1}}, false, 0, 0},
        {"none", {{150, 0.1}, {130, 0.1}}, false, 0, 0},
    };
    for (const Row& r : rows) {
        std::vector<StandardRecovery> levels;
        double x = 1.0;
        for (const Level& l : r.Levels) {
            StandardRecovery s;
            s.X = x;
            s.HasBackCalc = l.Recovery > 0;
            s.RecoveryPct = l.Recovery;
            s.BackCalc = x * l.Recovery / 100;
            s.HasCv = true;
            s.Cv = l.Cv;
            levels.push_back(s);
            x *= 2;
        }
        const WorkingRange wr = FindCalibratorRange(levels, 0.2);
        EXPECT_EQ(wr.Found, r.Found) << r.Name;
        if (!r.Found) continue;
        EXPECT_EQ(wr.Lloq, r.Lloq) << r.Name;
        EXPECT_EQ(wr.Uloq, r.Uloq) << r.Name;
        EXPECT_EQ(wr.LloqAtStandard, r.Lloq == 1) << r.Name;
    }
}

// With the calibrators' rule the range runs between standards, and the
// standards' tolerances follow it: 25 % at its ends and outside.
TEST(AnalyseWorkingRange, CalibratorsRuleOnDnase) {
    Points p = ReadPoints("dnase1.tsv");
    const FitResult fit = TightFit("4pl", p);
    RangeSettings settings;
    settings.Rule = RangeRule::Calibrators;
    const RangeReport rep = AnalyseWorkingRange(fit, p.X, p.Y, p.N, {{0.05}, {0.5}}, settings);
    ASSERT_TRUE(rep.Available);
    ASSERT_TRUE(rep.Range.Found);
    // The lowest level's CV (33 %) is above the limit: the range starts at the second.
    EXPECT_EQ(rep.Range.Lloq, 0.1953125);
    EXPECT_EQ(rep.Range.Uloq, 12.5);
    EXPECT_EQ(rep.Standards[0].TolerancePct, 25.0);
    EXPECT_EQ(rep.Standards[1].TolerancePct, 25.0);
    EXPECT_EQ(rep.Standards[2].TolerancePct, 20.0);
    EXPECT_EQ(rep.Samples[0].Flag, SampleFlag::BelowLloq);
    EXPECT_EQ(rep.Samples[1].Flag, SampleFlag::InRange);
}

// The exponent pooled over plates: a common slope with one intercept per
// plate, against numpy's weighted least squares on DNase run 1 and Relaxin run
// 1 as two plates; one plate alone gives that plate's own estimate.
TEST(PoolTheta, CommonSlopeWithAnInterceptPerPlate) {
    Points dnase = ReadPoints("dnase1.tsv"), relaxin = ReadPoints("relaxin1.tsv");
    GivenTheta pooled;
    std::string error;
    ASSERT_TRUE(PoolTheta({{&dnase.X, &dnase.Y, dnase.N}, {&relaxin.X, &relaxin.Y, relaxin.N}},
                          pooled, error))
        << error;
    EXPECT_NEAR(pooled.Theta, 0.7824468735602439, 1e-12);
    EXPECT_NEAR(pooled.Se, 0.08762195895061563, 1e-12);
    EXPECT_EQ(pooled.Plates, 2);
    EXPECT_EQ(pooled.Levels, 15);

    GivenTheta one;
    ASSERT_TRUE(PoolTheta({{&dnase.X, &dnase.Y, dnase.N}}, one, error)) << error;
    const VarianceFunction own = EstimateVarianceFunction(dnase.X, dnase.Y, dnase.N);
    EXPECT_NEAR(one.Theta, own.Theta, 1e-13);
    EXPECT_NEAR(one.Se, own.ThetaSe, 1e-13);

    // Used on a plate: the plate's own sigma^2 and span, the pooled exponent.
    const FitResult fit = TightFit("4pl", dnase);
    RangeSettings settings;
    settings.Theta = pooled;
    const RangeReport rep = AnalyseWorkingRange(fit, dnase.X, dnase.Y, dnase.N, {{0.5}}, settings);
    ASSERT_TRUE(rep.Available) << rep.Message;
    EXPECT_TRUE(rep.Variance.ThetaGiven);
    EXPECT_EQ(rep.Variance.Theta, pooled.Theta);
    EXPECT_EQ(rep.Variance.MuLow, 0.0175);
    EXPECT_EQ(rep.Variance.MuHigh, 1.72);

    // Too little to pool: one replicated level per plate.
    Points thin = PointsFromColumns({1, 1, 2, 4}, {0.1, 0.12, 0.3, 0.8});
    GivenTheta none;
    EXPECT_FALSE(PoolTheta({{&thin.X, &thin.Y, thin.N}, {&thin.X, &thin.Y, thin.N}}, none, error));
    EXPECT_NE(error.find("too few replicated levels"), std::string::npos) << error;
}

// ---- Samples text -------------------------------------------------------------------

// A concentration back-calculated at an end of the range is inside it: the
// printed 12.5 of a sample at 12.500000000000005 is not "above ULOQ 12.5".
// Inside, "in range" needs an interval closed on both sides.
TEST(FlagAgainstRange, EndsCountAsInsideUpToRoundingAndTheIntervalMustClose) {
    WorkingRange range;
    range.Found = true;
    range.Lloq = 0.101;
    range.Uloq = 12.5;
    const ConcentrationInterval closed{IntervalMethod::Inversion, 1.0, 2.0, false, false};
    const ConcentrationInterval openBelow{IntervalMethod::Inversion, 0.049, 2.0, true, false};
    const ConcentrationInterval openAbove{IntervalMethod::LogDelta, 1.0, 12.5, false, true};
    const ConcentrationInterval openBoth{IntervalMethod::Inversion, 0.049, 12.5, true, true};
    const ConcentrationInterval none{};
    const struct {
        double Concentration;
        const ConcentrationInterval& Interval;
        SampleFlag Flag;
    } rows[] = {
        {12.500000000000005, closed, SampleFlag::InRange},
        {12.5, closed, SampleFlag::InRange},
        {12.5 * (1 + 1e-7), closed, SampleFlag::AboveUloq},
        {12.51, openAbove, SampleFlag::AboveUloq},
        {0.101 * (1 - 1e-15), closed, SampleFlag::InRange},
        {0.101 * (1 - 1e-7), closed, SampleFlag::BelowLloq},
        {0.05, openBelow, SampleFlag::BelowLloq},
        {3.0, closed, SampleFlag::InRange},
        {0.112, openBelow, SampleFlag::IntervalOpenBelow},
        {7.18, openAbove, SampleFlag::IntervalOpenAbove},
        {3.0, openBoth, SampleFlag::IntervalOpenBoth},
        {3.0, none, SampleFlag::IntervalOpenBoth},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FlagAgainstRange(r.Concentration, range, r.Interval), r.Flag) << r.Concentration;
}

TEST(ParseSampleText, ReadsOneSamplePerLineWithItsWells) {
    struct Row {
        const char* Name;
        const char* Text;
        bool Ok;
        std::vector<std::vector<double>> Samples;
        const char* ErrorHas;
    };
    const Row rows[] = {
        {"single", "0.5\n", true, {{0.5}}, ""},
        {"wells, comments, CR LF",
         "# plate 1\r\n0.5\t0.6  0.7\r\n\r\n1e-2\n+3",
         true,
         {{0.5, 0.6, 0.7}, {0.01}, {3.0}},
         ""},
        {"empty", "", true, {}, ""},
        {"text field", "0.5\n0.4 abc\n", false, {}, "line 2"},
        {"not finite", "inf\n", false, {}, "line 1"},
        {"comma decimal", "0,5\n", false, {}, "line 1"},
        // The standards' number reader: a byte-order mark is skipped, a doubled
        // sign is not a number, a value below the smallest double reads as 0.
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "0.5\n",
         true,
         {{0.5}},
         ""},
        {"plus minus", "+-1\n", false, {}, "line 1"},
        {"minus plus", "-+1\n", false, {}, "line 1"},
        {"underflow", "1e-400 2\n", true, {{0.0, 2.0}}, ""},
        {"beyond the double range", "1e400\n", false, {}, "line 1"},
    };
    std::string tooMany;
    for (int k = 0; k <= MaxSamples; ++k)
        tooMany += "0.5\n";
    std::vector<std::vector<double>> none;
    std::string tooManyError;
    EXPECT_FALSE(ParseSampleText(tooMany, none, tooManyError));
    EXPECT_NE(tooManyError.find("more than"), std::string::npos) << tooManyError;
    EXPECT_TRUE(none.empty());
    for (const Row& r : rows) {
        std::vector<std::vector<double>> samples;
        std::string error;
        EXPECT_EQ(ParseSampleText(r.Text, samples, error), r.Ok) << r.Name;
        EXPECT_EQ(samples, r.Samples) << r.Name;
        EXPECT_NE(error.find(r.ErrorHas), std::string::npos) << r.Name << ": " << error;
    }
}

} // namespace
} // namespace tavelo
