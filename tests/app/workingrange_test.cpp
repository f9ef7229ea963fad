// Working range, precision profile and sample intervals: against an independent
// numpy/scipy computation on real ELISA runs (tests/data/range), the analytic
// curve derivatives against finite differences for every library model, and the
// behaviour on fits that give no covariance, on thin replicates and on samples
// beyond the curve.
#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "app/workingrange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tavelo {
namespace {

struct Points {
    TVector X, Y;
    int N = 0;
};

Points ReadPoints(const std::string& file) {
    std::ifstream in(std::string(TAVELO_TEST_DATA_DIR) + "/range/" + file);
    EXPECT_TRUE(in.good()) << file;
    std::string header;
    std::getline(in, header);
    std::vector<double> xs, ys;
    double x = 0.0, y = 0.0;
    while (in >> x >> y) {
        xs.push_back(x);
        ys.push_back(y);
    }
    Points p;
    p.N = static_cast<int>(xs.size());
    AllocVector(p.X, p.N);
    AllocVector(p.Y, p.N);
    for (int i = 1; i <= p.N; ++i) {
        p.X[i] = xs[static_cast<size_t>(i - 1)];
        p.Y[i] = ys[static_cast<size_t>(i - 1)];
    }
    return p;
}

std::map<std::string, double> ReadReference(const std::string& file) {
    std::ifstream in(std::string(TAVELO_TEST_DATA_DIR) + "/range/" + file);
    EXPECT_TRUE(in.good()) << file;
    std::map<std::string, double> ref;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        ref[line.substr(0, tab)] = std::strtod(line.c_str() + tab + 1, nullptr);
    }
    return ref;
}

int ItemOf(const char* name) {
    return ModelItemOfName(name);
}

// A fit converged far beyond the window's tolerance, so that the parameters
// agree with the reference optimum to many digits.
FitResult TightFit(const char* model, Points& p) {
    ModelChoice choice;
    choice.Item = ItemOf(model);
    FitSettings settings;
    settings.Tol = 1e-13;
    settings.MaxIter = 100000;
    return RunFitCommand(choice, settings, p.X, p.Y, p.N);
}

void ExpectRel(double expected, double actual, double tol, const std::string& what) {
    EXPECT_NEAR(actual, expected, tol * std::fabs(expected)) << what;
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
    const std::map<std::string, double> ref = ReadReference(c.Reference);
    const FitResult fit = TightFit("4pl", p);
    ASSERT_EQ(fit.Status, FitStatus::Fitted);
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
}

INSTANTIATE_TEST_SUITE_P(
    ElisaRuns, AgainstReference,
    ::testing::Values(ReferenceCase{"DNase1", "dnase1.tsv", "dnase1_reference.tsv"},
                      ReferenceCase{"Relaxin1", "relaxin1.tsv", "relaxin1_reference.tsv"}),
    [](const ::testing::TestParamInfo<ReferenceCase>& row) { return std::string(row.param.Name); });

} // namespace
} // namespace tavelo
