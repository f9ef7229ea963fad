// Fits side by side: the fit state, the line search, the selected model, the margin
// factors and the error code of the guarded functions belong to the thread that fits,
// so the same fits run on four threads at once give bit for bit what they give one
// after the other. (Built with -DTAVELO_TSAN=ON, this test also runs under
// ThreadSanitizer.)
#include "app/evaluate.h"
#include "app/fitcommand.h"
#include "app/modeltable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tavelo {
namespace {

struct Job {
    std::string name;
    ModelChoice choice;
    FitSettings settings;
    TVector x, y; // points at 1..n
};

// Everything a fit gives, as bytes: status and codes, parameters, covariance, standard
// errors, statistics, logit-log and spline results, messages, and the fitted curve at
// a few doses (read back through the model the thread selected).
std::string Fingerprint(const FitResult& r, const TVector& x) {
    std::string out;
    auto put = [&out](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    auto num = [&put](double v) { put(&v, sizeof v); };
    auto vec = [&num](const TVector& v) {
        for (double e : v)
            num(e);
    };
    const int ints[] = {static_cast<int>(r.Status), r.DriverCode, r.FirstParam, r.LastParam,
                        r.PointCount};
    put(ints, sizeof ints);
    vec(r.Params);
    for (const auto& row : r.Covariance)
        vec(row);
    vec(r.StdErrors);
    num(r.Stats.ResidualVariance);
    num(r.Stats.RSquared);
    num(r.Stats.AdjustedRSquared);
    num(r.Stats.FRatio);
    num(r.Stats.FProbability);
    num(r.OD0);
    for (const auto& k : r.SplineKnots) {
        num(k.X);
        num(k.Y);
        put(&k.Count, sizeof k.Count);
    }
    for (const auto& s : r.SplineCoeffs) {
        num(s.A3);
        num(s.A2);
        num(s.A1);
        num(s.A0);
    }
    for (const auto& m : r.Messages)
        out += m.Caption + "|" + m.Text;
    out += r.FaultText;
    if (CurveAvailable(r.Status)) {
        for (size_t i = 1; i < x.size(); i += 3) {
            double y = 0.0;
            const bool ok = EvaluateModel(r, x[i] * 1.01, y);
            put(&ok, sizeof ok);
            num(ok ? y : 0.0);
        }
    }
    return out;
}

std::string RunJob(const Job& j) {
    TVector x = j.x, y = j.y; // the fit may sort or replace its points
    int n = static_cast<int>(x.size()) - 1;
    const FitResult r = RunFitCommand(j.choice, j.settings, x, y, n);
    return Fingerprint(r, x);
}

bool ReadCurve(const std::string& path, TVector& x, TVector& y) {
    std::ifstream f(path);
    std::string line;
    x.assign(1, 0.0);
    y.assign(1, 0.0);
    while (std::getline(f, line)) {
        std::istringstream s(line);
        double a = 0.0, b = 0.0;
        if (s >> a >> b) {
            x.push_back(a);
            y.push_back(b);
        }
    }
    return x.size() > 1;
}

// Curves like the benchmark's: each model's own shape at 8, 24 and 96 points with a
// deterministic scatter.
void BenchmarkCurve(int kind, int n, TVector& x, TVector& y) {
    std::uint64_t state = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(kind * 131 + n);
    auto scatter = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    };
    x.assign(1, 0.0);
    y.assign(1, 0.0);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / (n - 1);
        double xv = 0.0, yv = 0.0;
        switch (kind) {
        case 0: // rising 4PL on a dilution series
            xv = 0.5 * std::pow(1000.0, t);
            yv = 2.6 + (0.06 - 2.6) / (1.0 + std::pow(xv / 20.0, 1.2));
            break;
        case 1: // 5PL
            xv = 0.5 * std::pow(1000.0, t);
            yv = 3.0 + (0.05 - 3.0) / std::pow(1.0 + std::pow(xv / 40.0, 1.6), 0.5);
            break;
        case 2: // Hill
            xv = 0.5 * std::pow(1000.0, t);
            yv = 2.4 / (1.0 + std::pow(15.0 / xv, 1.3));
            break;
        case 3: // logistic in x
            xv = 0.5 + 9.5 * t;
            yv = 0.1 + 2.1 / (1.0 + std::exp(-0.8 * xv + 4.0));
            break;
        default: // increasing exponential
            xv = 0.5 + 9.5 * t;
            yv = 0.2 + 2.5 * (1.0 - std::exp(-0.35 * xv));
            break;
        }
        x.push_back(xv);
        y.push_back(yv * (1.0 + 0.03 * scatter()) + 0.005 * scatter());
    }
}

// Two hundred fits: every list item (with its option boxes and both margin widths
// where they matter) on the ELISA curves and on benchmark-like curves.
std::vector<Job> MakeJobs() {
    std::vector<std::pair<std::string, std::pair<TVector, TVector>>> curves;
    const std::string dir = std::string(TAVELO_TEST_DATA_DIR) + "/elisa";
    for (const char* name : {"rising_4pl", "falling_4pl", "steep_4pl", "noisy_4pl", "rising_5pl",
                             "falling_5pl", "asym_5pl", "partial_top_5pl"}) {
        TVector x, y;
        if (ReadCurve(dir + "/" + name + ".tsv", x, y)) curves.push_back({name, {x, y}});
    }
    for (int kind = 0; kind < 5; ++kind)
        for (int n : {8, 24, 96}) {
            if (n == 96 && kind != 1 && kind != 4) continue; // twenty curves in all
            TVector x, y;
            BenchmarkCurve(kind, n, x, y);
            curves.push_back({"bench" + std::to_string(kind) + "_" + std::to_string(n), {x, y}});
        }

    std::vector<Job> jobs;
    for (size_t c = 0; c < curves.size(); ++c) {
        for (int item = 0; item < ModelCount; ++item) {
            const ModelRow& row = ModelRowOfItem(item);
            Job j;
            j.name = curves[c].first + " " + row.CliName;
            j.choice.Item = item;
            j.x = curves[c].second.first;
            j.y = curves[c].second.second;
            // Vary the option boxes and the margins with the curve, so that every
            // combination occurs.
            j.choice.General = row.GeneralBox && c % 2 == 1;
            j.choice.Constant = !row.ConstantBox || c % 3 != 2;
            if (c % 4 == 3) j.settings.UpperMargin = WideMarginFactor;
            if (c % 5 == 4) j.settings.LowerMargin = WideMarginFactor;
            jobs.push_back(j);
        }
    }
    return jobs;
}

TEST(FitsSideBySide, FourThreadsGiveBitForBitTheSequentialResults) {
    const std::vector<Job> jobs = MakeJobs();
    ASSERT_EQ(jobs.size(), 200u);

    std::vector<std::string> sequential;
    for (const Job& j : jobs)
        sequential.push_back(RunJob(j));

    // Four threads, each running all two hundred fits from a different starting place,
    // so that different models and curves are in progress at the same time.
    constexpr int Threads = 4;
    std::vector<std::vector<std::string>> results(Threads, std::vector<std::string>(jobs.size()));
    std::atomic<int> ready{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < Threads; ++t) {
        pool.emplace_back([&, t] {
            ++ready;
            while (ready.load() < Threads)
                std::this_thread::yield();
            for (size_t k = 0; k < jobs.size(); ++k) {
                const size_t i = (k + static_cast<size_t>(t) * jobs.size() / Threads) % jobs.size();
                results[static_cast<size_t>(t)][i] = RunJob(jobs[i]);
            }
        });
    }
    for (auto& th : pool)
        th.join();

    for (int t = 0; t < Threads; ++t)
        for (size_t i = 0; i < jobs.size(); ++i)
            EXPECT_EQ(results[static_cast<size_t>(t)][i], sequential[i])
                << "thread " << t << ": " << jobs[i].name;
}

} // namespace
} // namespace tavelo
