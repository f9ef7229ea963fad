// Accuracy and cost of the fit from both orientations on simulated plates
// (tests/data/plates, made by tests/data/tools/make_plates.py with their
// least-squares optima from scipy).
//
// For every plate and each of two models, the five-parameter logistic on
// (x, y) and the general logistic with constant term on (log10 x, y):
//   single  one FitModel from the data's starting values, as every fit was
//           before the fit from both orientations;
//   both    FitModel from both orientations (the first fit, then the mirrored one);
//   command RunFitCommand, as the window fits;
//   mirrored the fit from the mirrored starting curve alone (DETAILS_FILE only).
// Prints, per model and fit, how many plates end at the optimum (relative excess
// of the residual sum of squares at most 1e-6), up to 1 % above, more than 1 %
// above, and failing (an arithmetic fault or a non-convergence code), then the
// time of the command's fit against the single fit over all plates.
//
// With --curves FILE... (X<TAB>Y lines) it then times the 5PL on each curve
// alone, the fit command against one fit, 300 rounds.
//
// Usage: plates_bench DIR [REPEATS [DETAILS_FILE]] [--curves FILE...]; DETAILS_FILE gets one line
// per plate and model: model, plate, optimum RSS, then the code (1 for an
// arithmetic fault) and RSS of single, both, command and mirrored, and the
// microseconds of single and both.
#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "models/models.h"
#include "numeric/fpfault.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tavelo;

namespace {

struct Plate {
    TVector x{0.0}, y{0.0};
    double rss5 = 0.0, rssLogistic = 0.0;
};

std::map<int, Plate> ReadPlates(const std::string& dir) {
    std::map<int, Plate> plates;
    std::ifstream points(dir + "/plates.tsv");
    std::string line;
    while (std::getline(points, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        int k = 0;
        double x = 0, y = 0;
        if (f >> k >> x >> y) {
            plates[k].x.push_back(x);
            plates[k].y.push_back(y);
        }
    }
    std::ifstream optima(dir + "/optima.tsv");
    while (std::getline(optima, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        int k = 0;
        std::string direction;
        double v[17];
        f >> k >> direction;
        for (double& e : v)
            f >> e;
        if (!f) continue;
        plates[k].rss5 = v[6];
        plates[k].rssLogistic = v[12];
    }
    for (auto it = plates.begin(); it != plates.end();)
        it = it->second.rss5 > 0.0 ? std::next(it) : plates.erase(it);
    return plates;
}

struct Outcome {
    bool failed = false;
    int code = 0; // the driver's code; 1 for an arithmetic fault
    double rss = 0.0;
    TVector b;
};

ModelSpec Select(bool logistic) {
    TVector options{logistic ? 1.0 : 0.0, logistic ? 1.0 : 0.0, 0, 0, 0};
    return SetModel(logistic ? ModelLogistic : ModelLogistic5, VarianceConstant, options);
}

double Rss(bool logistic, const TVector& b, const TVector& x, const TVector& y) {
    const ModelSpec model = Select(logistic);
    long double s = 0.0L;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const long double d = y[i] - ModelFunc(model, b, x[i]);
        s += d * d;
    }
    const double r = static_cast<double>(s);
    ClearFpFaults();
    return r;
}

// mode 0 single, 1 both orientations, 2 the mirrored fit alone.
Outcome FitLibrary(bool logistic, int mode, const TVector& x0, const TVector& y0) {
    TVector x = x0, y = y0;
    FitProblem problem;
    problem.Model = Select(logistic);
    problem.X = &x;
    problem.Y = &y;
    problem.N = static_cast<int>(x.size()) - 1;
    FitOptions options;
    options.BothOrientations = mode == 1;
    Outcome o;
    if (mode == 2) {
        TVector noWeights(x.size(), 0.0),
            start(static_cast<std::size_t>(LastParam(problem.Model)) + 1, 0.0);
        TMatrix scratch(start.size(), TVector(start.size(), 0.0));
        int code = 0;
        try {
            code = GuardedCall([&] {
                return InitialEstimates(problem.Model, options.Margins, 0, x, y, noWeights,
                                        problem.N, start, scratch);
            });
        } catch (const ArithmeticFault&) {
            code = 1;
        }
        if (code != 0) {
            o.failed = true;
            o.code = code == 1 ? 1 : -1;
            return o;
        }
        MirrorStartingCurve(problem.Model, start);
        options.ComputeStart = false;
        options.Start = start;
    }
    const FitSummary fit = FitModel(problem, options);
    if (fit.Termination == FitTermination::ArithmeticFault) {
        o.failed = true;
        o.code = 1;
    } else {
        o.failed =
            fit.Code != 0 && (fit.FailedStep == FitModelStep::StartingValues || fit.Code <= -2);
        o.code = fit.Code;
    }
    o.b = fit.B;
    o.rss = Rss(logistic, fit.B, x, y);
    return o;
}

Outcome FitCommand(bool logistic, const TVector& x0, const TVector& y0) {
    TVector x = x0, y = y0;
    int n = static_cast<int>(x.size()) - 1;
    ModelChoice choice;
    choice.Item = logistic ? 4 : 6;
    choice.General = logistic;
    choice.Constant = true;
    const FitResult r = RunFitCommand(choice, FitSettings{}, x, y, n);
    Outcome o;
    o.failed = !CurveAvailable(r.Status) || NeedsNonConvergenceNotice(r.Status);
    o.code = r.Status == FitStatus::ArithmeticFault ? 1 : r.DriverCode;
    o.b = r.Params;
    if (!o.b.empty()) o.rss = Rss(logistic, o.b, x, y);
    return o;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Tally {
    int optimum = 0, close = 0, above = 0, failed = 0, below = 0;
    double worst = 0.0;
    void Add(const Outcome& o, double opt) {
        if (o.failed) {
            ++failed;
            return;
        }
        const double gap = (o.rss - opt) / opt;
        if (gap < -1e-6) ++below;
        if (gap <= 1e-6)
            ++optimum;
        else if (gap <= 0.01)
            ++close;
        else
            ++above;
        worst = std::max(worst, o.rss / opt);
    }
    void Print(const char* model, const char* fit, int count) const {
        auto pct = [&](int k) { return 100.0 * k / count; };
        std::printf("| %s | %s | %d | %.1f %% | %.1f %% | %.1f %% | %.1f %% | %.2f |\n", model, fit,
                    count, pct(optimum), pct(close), pct(above), pct(failed), worst);
        if (below) std::printf("  (%d plates below the independent optimum)\n", below);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: plates_bench DIR [REPEATS [DETAILS_FILE]]\n");
        return 2;
    }
    int argEnd = argc;
    for (int a = 2; a < argc; ++a)
        if (std::string(argv[a]) == "--curves") argEnd = a;
    const auto plates = ReadPlates(argv[1]);
    const int repeats = argEnd > 2 ? std::atoi(argv[2]) : 3;
    std::FILE* details = argEnd > 3 ? std::fopen(argv[3], "w") : nullptr;
    const int count = static_cast<int>(plates.size());
    if (count == 0 && argEnd == argc) {
        std::fprintf(stderr, "plates_bench: no plates in %s\n", argv[1]);
        return 1;
    }

    std::printf(
        "| model | fit | plates | at the optimum | up to 1 %% above | more than 1 %% above | "
        "failing | worst RSS / optimum |\n|---|---|---|---|---|---|---|---|\n");
    for (bool logistic : {false, true}) {
        if (count == 0) break;
        const char* model = logistic ? "logistic, general, log10 x" : "5pl";
        Tally single, both, command;
        for (const auto& [k, p] : plates) {
            TVector x = p.x;
            if (logistic)
                for (std::size_t i = 1; i < x.size(); ++i)
                    x[i] = std::log10(x[i]);
            const double opt = logistic ? p.rssLogistic : p.rss5;
            const auto start = std::chrono::steady_clock::now();
            const Outcome s = FitLibrary(logistic, 0, x, p.y);
            const double t0 = Seconds(start);
            const Outcome b = FitLibrary(logistic, 1, x, p.y);
            const double t1 = Seconds(start);
            const Outcome c = FitCommand(logistic, x, p.y);
            const Outcome m = FitLibrary(logistic, 2, x, p.y);
            single.Add(s, opt);
            both.Add(b, opt);
            command.Add(c, opt);
            if (details)
                std::fprintf(
                    details,
                    "%s\t%d\t%.17g\t%d\t%.17g\t%d\t%.17g\t%d\t%.17g\t%d\t%.17g\t%.1f\t%.1f\n",
                    model, k, opt, s.code, s.rss, b.code, b.rss, c.code, c.rss, m.code, m.rss,
                    1e6 * t0, 1e6 * (t1 - t0));
        }
        single.Print(model, "single (before)", count);
        both.Print(model, "both orientations", count);
        command.Print(model, "fit command", count);
    }
    if (details) std::fclose(details);

    // Cost: the fit command against one fit from the data's starting values,
    // plate by plate in turn so that both see the same load of the machine.
    for (bool logistic : {false, true}) {
        if (count == 0) break;
        double tSingle = 0.0, tCommand = 0.0;
        for (int rep = 0; rep < repeats; ++rep)
            for (const auto& [k, p] : plates) {
                TVector x = p.x;
                if (logistic)
                    for (std::size_t i = 1; i < x.size(); ++i)
                        x[i] = std::log10(x[i]);
                auto t0 = std::chrono::steady_clock::now();
                FitLibrary(logistic, 0, x, p.y);
                auto t1 = std::chrono::steady_clock::now();
                FitCommand(logistic, x, p.y);
                auto t2 = std::chrono::steady_clock::now();
                tSingle += std::chrono::duration<double>(t1 - t0).count();
                tCommand += std::chrono::duration<double>(t2 - t1).count();
            }
        const double fits = static_cast<double>(repeats) * count;
        std::printf("%s: single fit %.1f us, fit command %.1f us, ratio %.2f\n",
                    logistic ? "logistic, general, log10 x" : "5pl", 1e6 * tSingle / fits,
                    1e6 * tCommand / fits, tCommand / tSingle);
    }

    for (int a = argEnd + 1; a < argc; ++a) {
        Plate curve;
        std::ifstream f(argv[a]);
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream s(line);
            double x = 0, y = 0;
            if (s >> x >> y) {
                curve.x.push_back(x);
                curve.y.push_back(y);
            }
        }
        double tSingle = 0.0, tCommand = 0.0;
        constexpr int rounds = 300;
        for (int rep = 0; rep < rounds; ++rep) {
            const auto t0 = std::chrono::steady_clock::now();
            FitLibrary(false, 0, curve.x, curve.y);
            const double t1 = Seconds(t0);
            FitCommand(false, curve.x, curve.y);
            tSingle += t1;
            tCommand += Seconds(t0) - t1;
        }
        std::printf("%s: single fit %.1f us, fit command %.1f us, ratio %.2f\n", argv[a],
                    1e6 * tSingle / rounds, 1e6 * tCommand / rounds, tCommand / tSingle);
    }
    return 0;
}
