// How often the sigmoid fits end at the least-squares optimum, and what that
// costs, on the simulated sets of scripts/simulate_plates.py (bench/sim).
//
// For every set and its model (4PL, 5PL, general logistic with constant term
// on log10 x), three fits of the same points:
//   single   one FitModel from the data's starting values;
//   before   FitModel from both orientations, as the fit command fitted before
//            the further starting curves (the 4PL: the single fit);
//   command  RunFitCommand, as the window and tavelo-fit fit now.
// The optimum is the lowest residual sum of squares of the independent
// minimiser's (optima.tsv) and the fits' own. A fit is at the optimum when its
// sum exceeds it by at most a relative 1e-6, failing when it ends in an
// arithmetic fault or a non-convergence code. Prints one table row per model
// and fit, how often each starting curve won, how many fits lie at a limit of
// their family, and the time of each fit summed over the sets (REPEATS rounds,
// the three fits of a set in turn, so that they see the same load).
//
// Usage: optimum_bench DIR [REPEATS [DETAILS_FILE]]; DETAILS_FILE gets one line
// per set: set, model, optimum, then code and RSS of single, before and
// command, the command's start and limit flag.
#include "app/fitcommand.h"
#include "models/models.h"
#include "numeric/fpfault.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tavelo;

namespace {

struct Set {
    std::string model;
    TVector x{0.0}, y{0.0};
    double optimum = 0.0;
};

std::vector<Set> ReadSets(const std::string& dir) {
    std::map<int, Set> sets;
    std::ifstream points(dir + "/points.tsv");
    std::string line;
    while (std::getline(points, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        int k = 0;
        std::string model;
        double x = 0, y = 0;
        if (!(f >> k >> model >> x >> y)) continue;
        const int key = 3 * k + (model == "5pl" ? 0 : model == "glog" ? 1 : 2);
        sets[key].model = model;
        sets[key].x.push_back(x);
        sets[key].y.push_back(y);
    }
    std::ifstream optima(dir + "/optima.tsv");
    while (std::getline(optima, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        int k = 0;
        std::string model;
        double rss = 0;
        if (!(f >> k >> model >> rss)) continue;
        const int key = 3 * k + (model == "5pl" ? 0 : model == "glog" ? 1 : 2);
        if (sets.count(key)) sets[key].optimum = rss;
    }
    std::vector<Set> out;
    for (auto& [key, s] : sets)
        if (s.optimum > 0.0) out.push_back(std::move(s));
    return out;
}

ModelChoice ChoiceOf(const std::string& model) {
    ModelChoice c;
    c.Item = model == "5pl" ? 6 : model == "glog" ? 4 : 5;
    c.General = model == "glog";
    c.Constant = true;
    return c;
}

ModelSpec SpecOf(const std::string& model) {
    TVector options{model == "glog" ? 1.0 : 0.0, model == "glog" ? 1.0 : 0.0, 0, 0, 0};
    const int code = model == "5pl"    ? ModelLogistic5
                     : model == "glog" ? ModelLogistic
                                       : ModelLogistic4;
    return SetModel(code, VarianceConstant, options);
}

double Rss(const ModelSpec& m, const TVector& b, const TVector& x, const TVector& y) {
    long double s = 0.0L;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const long double d = y[i] - ModelFunc(m, b, x[i]);
        s += d * d;
    }
    ClearFpFaults();
    return static_cast<double>(s);
}

struct Outcome {
    bool failed = false;
    int code = 0;
    double rss = 0.0;
    std::string start = "data";
    bool limit = false;
    TVector params;
};

Outcome FitLibrary(const Set& set, bool both) {
    TVector x = set.x, y = set.y;
    FitProblem problem;
    problem.Model = SpecOf(set.model);
    problem.X = &x;
    problem.Y = &y;
    problem.N = static_cast<int>(x.size()) - 1;
    FitOptions options;
    options.BothOrientations = both;
    const FitSummary fit = FitModel(problem, options);
    Outcome o;
    o.failed =
        fit.Termination == FitTermination::ArithmeticFault ||
        (fit.Code != 0 && (fit.FailedStep == FitModelStep::StartingValues || fit.Code <= -2));
    o.code = fit.Termination == FitTermination::ArithmeticFault ? 1 : fit.Code;
    o.rss = Rss(problem.Model, fit.B, x, y);
    return o;
}

Outcome FitCommand(const Set& set) {
    TVector x = set.x, y = set.y;
    int n = static_cast<int>(x.size()) - 1;
    const FitResult r = RunFitCommand(ChoiceOf(set.model), FitSettings{}, x, y, n);
    Outcome o;
    o.failed = !CurveAvailable(r.Status) || NeedsNonConvergenceNotice(r.Status);
    o.code = r.Status == FitStatus::ArithmeticFault ? 1 : r.DriverCode;
    if (!r.Params.empty()) o.rss = Rss(SpecOf(set.model), r.Params, x, y);
    o.start = r.Start;
    o.limit = r.AtFamilyLimit;
    o.params = r.Params;
    return o;
}

struct Tally {
    int count = 0, optimum = 0, close = 0, above = 0, failed = 0;
    double worst = 1.0;
    void Add(const Outcome& o, double opt) {
        ++count;
        if (o.failed) {
            ++failed;
            return;
        }
        const double gap = (o.rss - opt) / opt;
        if (gap <= 1e-6)
            ++optimum;
        else if (gap <= 0.01)
            ++close;
        else
            ++above;
        worst = std::max(worst, o.rss / opt);
    }
    void Print(const std::string& model, const char* fit) const {
        auto pct = [&](int k) { return 100.0 * k / std::max(count, 1); };
        std::printf("| %s | %s | %d | %.1f %% | %.1f %% | %.1f %% | %.1f %% | %.3g |\n",
                    model.c_str(), fit, count, pct(optimum), pct(close), pct(above), pct(failed),
                    worst);
    }
};

double Since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: optimum_bench DIR [REPEATS [DETAILS_FILE]]\n");
        return 2;
    }
    const std::vector<Set> sets = ReadSets(argv[1]);
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 1;
    std::FILE* details = argc > 3 ? std::fopen(argv[3], "w") : nullptr;
    if (sets.empty()) {
        std::fprintf(stderr, "optimum_bench: no sets in %s\n", argv[1]);
        return 1;
    }
    std::printf("| model | fit | sets | at the optimum | up to 1 %% above | more than 1 %% above | "
                "failing | worst RSS / optimum |\n|---|---|---|---|---|---|---|---|\n");
    for (const char* model : {"4pl", "5pl", "glog"}) {
        Tally single, before, command;
        std::map<std::string, int> wins;
        int limits = 0;
        for (const Set& s : sets) {
            if (s.model != model) continue;
            const Outcome a = FitLibrary(s, false), b = FitLibrary(s, true), c = FitCommand(s);
            double opt = s.optimum;
            for (const Outcome* o : {&a, &b, &c})
                if (!o->failed && o->rss > 0.0) opt = std::min(opt, o->rss);
            single.Add(a, opt);
            before.Add(b, opt);
            command.Add(c, opt);
            ++wins[c.start];
            limits += c.limit ? 1 : 0;
            if (details)
                std::fprintf(details, "%s\t%.17g\t%d\t%.17g\t%d\t%.17g\t%d\t%.17g\t%s\t%d", model,
                             opt, a.code, a.rss, b.code, b.rss, c.code, c.rss, c.start.c_str(),
                             c.limit ? 1 : 0);
            if (details) {
                for (const double v : c.params)
                    std::fprintf(details, "\t%.9g", v);
                std::fprintf(details, "\n");
            }
        }
        single.Print(model, "one fit");
        before.Print(model, "fit command before");
        command.Print(model, "fit command now");
        std::printf("  starts won:");
        for (const auto& [name, k] : wins)
            std::printf(" %s %d", name.c_str(), k);
        std::printf("; at a family limit: %d\n", limits);
    }
    if (details && std::fclose(details) != 0) {
        std::fprintf(stderr, "optimum_bench: the details file was not written\n");
        return 1;
    }

    for (const char* model : {"4pl", "5pl", "glog"}) {
        double tSingle = 0.0, tBefore = 0.0, tCommand = 0.0;
        int fits = 0;
        for (int rep = 0; rep < repeats; ++rep)
            for (const Set& s : sets) {
                if (s.model != model) continue;
                auto t = std::chrono::steady_clock::now();
                FitLibrary(s, false);
                tSingle += Since(t);
                t = std::chrono::steady_clock::now();
                FitLibrary(s, true);
                tBefore += Since(t);
                t = std::chrono::steady_clock::now();
                FitCommand(s);
                tCommand += Since(t);
                ++fits;
            }
        std::printf("%s: one fit %.1f us, fit command before %.1f us, now %.1f us; now / one fit "
                    "%.2f, now / before %.2f\n",
                    model, 1e6 * tSingle / fits, 1e6 * tBefore / fits, 1e6 * tCommand / fits,
                    tCommand / tSingle, tCommand / tBefore);
    }
    return 0;
}
