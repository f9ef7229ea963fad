// Coverage simulation of the working-range analysis. Plates of a known
// four-parameter logistic (DNase-like: 8 standard levels in duplicate, SD
// proportional to mean^0.7) are drawn with a fixed seed; each plate is fitted
// with the window's settings and its samples of known concentration are
// back-calculated. Measured: how often the 95 % intervals contain the true
// concentration, the spread of back-calculated concentrations across plates
// (the true CV) against the profile's CV, and whether the working ranges found
// lie where the true CV is within the limit.
#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "app/workingrange.h"
#include "numeric/one_based.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace tavelo {
namespace {

constexpr double TrueParams[4] = {0.02, 1.1, 4.0, 2.4}; // A (zero dose), B, C, D
constexpr double TrueSigma = 0.05;
constexpr double TrueTheta = 0.7;
constexpr double Levels[8] = {0.048828125, 0.1953125, 0.390625, 0.78125, 1.5625, 3.125, 6.25, 12.5};
constexpr int Plates = 1000;

double TrueCurve(double x) {
    const double P = std::pow(x / TrueParams[2], TrueParams[1]);
    return TrueParams[3] + (TrueParams[0] - TrueParams[3]) / (1.0 + P);
}

// Normal deviates by Box-Muller from a fixed 64-bit generator, so that every
// standard library draws the same plates.
class Normal {
public:
    explicit Normal(std::uint64_t seed) : gen_(seed) {}
    double operator()() {
        const double u1 = (static_cast<double>(gen_() >> 11) + 0.5) * 0x1.0p-53;
        const double u2 = static_cast<double>(gen_() >> 11) * 0x1.0p-53;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

private:
    std::mt19937_64 gen_;
};

double Response(double x, Normal& z) {
    const double mu = TrueCurve(x);
    return mu + TrueSigma * std::pow(mu, TrueTheta) * z();
}

// The profile at the true curve: the true variance function and the sandwich
// covariance the plate design has at the true parameters.
PrecisionModel TrueModel() {
    PrecisionModel m;
    m.Fit.ModelCode = 13;
    m.Fit.FirstParam = 0;
    m.Fit.LastParam = 3;
    AllocVector(m.Fit.Params, 3);
    for (int j = 0; j < 4; ++j)
        m.Fit.Params[j] = TrueParams[j];
    m.Variance.Power = true;
    m.Variance.Theta = TrueTheta;
    m.Variance.Sigma2 = TrueSigma * TrueSigma;
    m.Variance.MuLow = 0.0;
    m.Variance.MuHigh = 1e300;
    m.LowestStandard = Levels[0];
    m.HighestStandard = Levels[7];
    double A[4][4] = {}, M[4][4] = {};
    for (double x : Levels) {
        double y = 0.0, slope = 0.0, v = 0.0;
        TVector g;
        EXPECT_TRUE(CurvePoint(m.Fit, x, y, slope, g));
        VarianceShape(m.Variance, y, v);
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) {
                A[j][k] += 2 * g[j] * g[k]; // duplicates
                M[j][k] += 2 * m.Variance.Sigma2 * v * g[j] * g[k];
            }
    }
    TMatrix Am, Ainv;
    AllocMatrix(Am, 3, 3);
    AllocMatrix(Ainv, 3, 3);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            Am[j][k] = A[j][k];
    TVector b, s;
    AllocVector(b, 3);
    AllocVector(s, 3);
    double det = 0.0;
    EXPECT_EQ(SolveGaussJordan(Am, b, 0, 3, Ainv, s, det), MatOk);
    AllocMatrix(m.ParamCov, 3, 3);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < 4; ++l)
                for (int q = 0; q < 4; ++q)
                    m.ParamCov[j][k] += Ainv[j][l] * M[l][q] * Ainv[q][k];
    return m;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

TEST(WorkingRangeSimulation, IntervalsCoverAndTheRangeHoldsItsLimit) {
    struct Sample {
        double X;
        int Wells;
    };
    const Sample samples[] = {{0.1, 1}, {0.3, 1}, {1.0, 1}, {1.0, 2}, {3.0, 1}, {8.0, 1}};
    const double profileXs[] = {0.06, 0.08, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 12.5};
    constexpr size_t P = std::size(profileXs);

    Normal z(20261212);
    const int item = ModelItemOfName("4pl");
    const RangeSettings settings;
    int fitted = 0, intervals = 0, covered = 0, open = 0, missed = 0;
    std::vector<int> coveredBySample(std::size(samples)), openBySample(std::size(samples));
    std::vector<double> lloqs, uloqs;
    std::vector<std::vector<double>> backCalc(P);
    std::vector<std::vector<double>> predictedCv(P);
    for (int plate = 0; plate < Plates; ++plate) {
        TVector X, Y;
        int N = 16;
        AllocVector(X, N);
        AllocVector(Y, N);
        for (int k = 0; k < 8; ++k)
            for (int r = 0; r < 2; ++r) {
                X[2 * k + r + 1] = Levels[k];
                Y[2 * k + r + 1] = Response(Levels[k], z);
            }
        std::vector<std::vector<double>> wells;
        for (const Sample& s : samples) {
            std::vector<double> w;
            for (int r = 0; r < s.Wells; ++r)
                w.push_back(Response(s.X, z));
            wells.push_back(w);
        }
        std::vector<double> profileY;
        for (double x : profileXs)
            profileY.push_back(Response(x, z));

        ModelChoice choice;
        choice.Item = item;
        const FitResult fit = RunFitCommand(choice, FitSettings{}, X, Y, N);
        PrecisionModel model;
        std::string error;
        if (!BuildPrecisionModel(fit, X, Y, N, settings.Confidence, model, error)) continue;
        ++fitted;
        const RangeReport rep = AnalyseWorkingRange(fit, X, Y, N, wells, settings);
        if (rep.Range.Found) {
            lloqs.push_back(rep.Range.Lloq);
            uloqs.push_back(rep.Range.Uloq);
        }
        for (size_t k = 0; k < std::size(samples); ++k) {
            const SampleResult& s = rep.Samples[k];
            ++intervals;
            if (s.Interval.Method == IntervalMethod::None) {
                ++missed;
                continue;
            }
            if (s.Interval.LowerOpen || s.Interval.UpperOpen) {
                ++open;
                ++openBySample[k];
            }
            const bool above = s.Interval.LowerOpen || s.Interval.Lower <= samples[k].X;
            const bool below = s.Interval.UpperOpen || s.Interval.Upper >= samples[k].X;
            if (above && below) {
                ++covered;
                ++coveredBySample[k];
            }
        }
        for (size_t k = 0; k < P; ++k) {
            double x = 0.0, cv = 0.0;
            if (BackCalculate(model, profileY[k], x)) backCalc[k].push_back(x);
            if (ConcentrationCv(model, profileXs[k], 1, cv)) predictedCv[k].push_back(cv);
        }
    }

    ASSERT_GE(fitted, Plates * 95 / 100);
    const double coverage = static_cast<double>(covered) / intervals;
    std::printf("plates %d, fitted %d, intervals %d, covered %d (%.2f %%), open %d, none %d\n",
                Plates, fitted, intervals, covered, 100.0 * coverage, open, missed);
    for (size_t k = 0; k < std::size(samples); ++k)
        std::printf("  x = %g, %d well(s): covered %.1f %%, open %d\n", samples[k].X,
                    samples[k].Wells, 100.0 * coveredBySample[k] / fitted, openBySample[k]);
    EXPECT_GE(coverage, 0.93);
    EXPECT_LE(coverage, 0.97);

    // The true CV of a single-well concentration: the spread across plates.
    const PrecisionModel truth = TrueModel();
    std::printf("%8s %12s %12s %12s %12s\n", "x", "CV across", "SD of ln", "CV at truth",
                "median CV");
    for (size_t k = 0; k < P; ++k) {
        const std::vector<double>& v = backCalc[k];
        double mean = 0.0, ss = 0.0, lmean = 0.0, lss = 0.0;
        for (double x : v) {
            mean += x;
            lmean += std::log(x);
        }
        mean /= static_cast<double>(v.size());
        lmean /= static_cast<double>(v.size());
        for (double x : v) {
            ss += (x - mean) * (x - mean);
            lss += (std::log(x) - lmean) * (std::log(x) - lmean);
        }
        const double empirical = std::sqrt(ss / static_cast<double>(v.size() - 1)) / profileXs[k];
        const double logSpread = std::sqrt(lss / static_cast<double>(v.size() - 1));
        double atTruth = 0.0;
        ASSERT_TRUE(ConcentrationCv(truth, profileXs[k], 1, atTruth));
        std::printf("%8.3g %11.2f%% %11.2f%% %11.2f%% %11.2f%%  (%zu of %d back-calculated)\n",
                    profileXs[k], 100 * empirical, 100 * logSpread, 100 * atTruth,
                    100 * Median(predictedCv[k]), v.size(), fitted);
        // Where the concentration is well determined the delta profile is the
        // spread actually seen; near the upper asymptote the back-calculated
        // concentrations are skewed and their SD exceeds the first-order CV.
        if (atTruth < 0.25 && profileXs[k] <= 5.0) {
            EXPECT_NEAR(empirical, atTruth, 0.15 * atTruth) << profileXs[k];
        }
    }

    // The working range at the true curve, and the ranges found on the plates.
    const WorkingRange trueRange = FindWorkingRange(truth, settings.CvLimit, 1);
    ASSERT_TRUE(trueRange.Found);
    const double lloq = Median(lloqs), uloq = Median(uloqs);
    std::vector<double> sortedL = lloqs;
    std::sort(sortedL.begin(), sortedL.end());
    double cvAtLloq = 0.0, cvAtUloq = 0.0;
    ASSERT_TRUE(ConcentrationCv(truth, lloq, 1, cvAtLloq));
    ASSERT_TRUE(ConcentrationCv(truth, uloq, 1, cvAtUloq));
    int lloqInside = 0, uloqInside = 0;
    std::vector<double> cvLloq, cvUloq; // the true CV at each plate's limits
    for (size_t k = 0; k < lloqs.size(); ++k) {
        double cv = 0.0;
        if (ConcentrationCv(truth, lloqs[k], 1, cv) && cv <= settings.CvLimit) ++lloqInside;
        cvLloq.push_back(cv);
        if (ConcentrationCv(truth, uloqs[k], 1, cv) && cv <= settings.CvLimit) ++uloqInside;
        cvUloq.push_back(cv);
    }
    std::sort(cvLloq.begin(), cvLloq.end());
    std::sort(cvUloq.begin(), cvUloq.end());
    const double cvLloq90 = cvLloq[cvLloq.size() * 9 / 10],
                 cvUloq90 = cvUloq[cvUloq.size() * 9 / 10];
    std::printf("true CV at the found LLOQ: 90th percentile %.1f %%; at the found ULOQ: %.1f %% "
                "(true CV at the highest standard %.1f %%)\n",
                100 * cvLloq90, 100 * cvUloq90, 100 * cvUloq.back());
    std::printf(
        "true range %.4g..%.4g; found on %zu plates: median LLOQ %.4g (true CV %.1f %%), "
        "10-90 %% %.4g..%.4g, LLOQ where the true CV <= limit on %d plates; "
        "median ULOQ %.4g (true CV %.1f %%), ULOQ where the true CV <= limit on %d plates\n",
        trueRange.Lloq, trueRange.Uloq, lloqs.size(), lloq, 100 * cvAtLloq,
        sortedL[sortedL.size() / 10], sortedL[sortedL.size() * 9 / 10], lloqInside, uloq,
        100 * cvAtUloq, uloqInside);
    EXPECT_GE(lloqs.size(), static_cast<size_t>(fitted) * 9 / 10);
    // The typical range found lies where the true CV is within the limit, and
    // is not much narrower than the true range.
    EXPECT_LE(cvAtLloq, settings.CvLimit);
    EXPECT_LE(cvAtUloq, settings.CvLimit);
    EXPECT_LT(lloq, 1.5 * trueRange.Lloq);
    EXPECT_GT(uloq, trueRange.Uloq / 1.5);
    // On most plates the limits found are where the true CV is within the limit;
    // the true ULOQ lies just below the highest standard, so the ULOQs clamped
    // there are marginally beyond it.
    EXPECT_GE(lloqInside, static_cast<int>(lloqs.size()) * 6 / 10);
    EXPECT_GE(uloqInside, static_cast<int>(uloqs.size()) * 5 / 10);
    EXPECT_LE(cvLloq90, 1.5 * settings.CvLimit);
    EXPECT_LE(cvUloq90, 1.1 * settings.CvLimit);
}

// Coverage of the 95 % intervals per design and concentration, counted
// honestly: a sample without an interval (not computable) is a miss, and an
// open side contains the truth only when the truth lies on that side of the
// closed end. Two designs: DNase's (8 levels in duplicate, SD 0.05 mean^0.7,
// falling towards zero dose) and a Relaxin-like one (7 levels in triplicate,
// SD 0.2 mean^0.9, a rising curve), single-well samples across the standards.
struct Design {
    const char* Name;
    double Params[4]; // A (zero dose), B, C, D of the true four-parameter logistic
    double Sigma, Theta;
    std::vector<double> Levels;
    int Replicates;
    std::vector<double> Samples;
};

double DesignCurve(const Design& d, double x) {
    return d.Params[3] +
           (d.Params[0] - d.Params[3]) / (1.0 + std::pow(x / d.Params[2], d.Params[1]));
}

double DesignResponse(const Design& d, double x, Normal& z) {
    const double mu = DesignCurve(d, x);
    return mu + d.Sigma * std::pow(mu, d.Theta) * z();
}

TEST(WorkingRangeSimulation, CoverageByDesignAndConcentration) {
    const Design designs[] = {
        {"8 levels in duplicate, theta 0.7",
         {0.02, 1.1, 4.0, 2.4},
         0.05,
         0.7,
         {0.048828125, 0.1953125, 0.390625, 0.78125, 1.5625, 3.125, 6.25, 12.5},
         2,
         {0.1, 0.3, 1.0, 3.0, 8.0}},
        {"7 levels in triplicate, theta 0.9",
         {0.45, 1.3, 5.17, 133.0},
         0.2,
         0.9,
         {0.34, 0.69, 1.38, 2.75, 5.5, 11.0, 22.0},
         3,
         {0.5, 1.0, 3.0, 8.0, 18.0}},
    };
    constexpr int DesignPlates = 1000;
    for (const Design& d : designs) {
        Normal z(20261213);
        const size_t S = d.Samples.size();
        std::vector<int> covered(S), missed(S);
        int plates = 0;
        for (int plate = 0; plate < DesignPlates; ++plate) {
            std::vector<double> xs, ys;
            for (double x : d.Levels)
                for (int r = 0; r < d.Replicates; ++r) {
                    xs.push_back(x);
                    ys.push_back(DesignResponse(d, x, z));
                }
            std::vector<std::vector<double>> wells;
            for (double x : d.Samples)
                wells.push_back({DesignResponse(d, x, z)});
            TVector X = OneBased(xs), Y = OneBased(ys);
            const TVector X0 = X, Y0 = Y;
            int N = static_cast<int>(xs.size());
            ModelChoice choice;
            choice.Item = ModelItemOfName("4pl");
            const FitResult fit = RunFitCommand(choice, FitSettings{}, X, Y, N);
            const RangeReport rep = AnalyseWorkingRange(fit, X0, Y0, N, wells, RangeSettings{});
            ++plates; // a plate that cannot be analysed misses every sample
            for (size_t k = 0; k < S; ++k) {
                const ConcentrationInterval& ci = rep.Samples[k].Interval;
                const double truth = d.Samples[k];
                if (!rep.Available || ci.Method == IntervalMethod::None) {
                    ++missed[k];
                    continue;
                }
                // An open end stands for everything beyond the standard it is held
                // at: below the lowest, or above the highest.
                const bool lowerOk = !ci.LowerOpen                    ? ci.Lower <= truth
                                     : ci.Lower <= rep.LowestStandard ? true
                                                                      : truth >= ci.Lower;
                const bool upperOk = !ci.UpperOpen                     ? truth <= ci.Upper
                                     : ci.Upper >= rep.HighestStandard ? true
                                                                       : truth <= ci.Upper;
                if (lowerOk && upperOk) ++covered[k];
            }
        }
        int all = 0, miss = 0;
        std::printf("%s: %d plates\n", d.Name, plates);
        double lowest = 1.0;
        for (size_t k = 0; k < S; ++k) {
            const double c = static_cast<double>(covered[k]) / plates;
            lowest = std::min(lowest, c);
            all += covered[k];
            miss += missed[k];
            std::printf("  x = %-6g covered %5.1f %%  (not computable %d)\n", d.Samples[k],
                        100.0 * c, missed[k]);
        }
        const double overall = static_cast<double>(all) / (plates * static_cast<double>(S));
        std::printf("  overall %.1f %%, lowest %.1f %%, not computable %d\n", 100.0 * overall,
                    100.0 * lowest, miss);
        EXPECT_GE(overall, 0.93) << d.Name;
        EXPECT_LE(overall, 0.98) << d.Name;
        EXPECT_GE(lowest, 0.90) << d.Name;
    }
}

} // namespace
} // namespace tavelo
