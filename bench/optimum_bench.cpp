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
// their family, the command's rows again for the sets whose optimum lies inside
// the family and for those whose optimum lies at a limit of it (where no finite
// curve attains the infimum: the independent minimiser's value there is wherever
// its tolerances stopped it), and the time of each fit summed over the sets
// (REPEATS rounds, the three fits of a set in turn, so that they see the same
// load).
//
// Usage: optimum_bench DIR [REPEATS [DETAILS_FILE]]; DETAILS_FILE gets one line
// per set: model, optimum, then code and RSS of single, before and command, the
// command's start and limit flag, whether the optimum lies at a limit, and the
// command's parameters.
#include "app/fitcommand.h"
#include "models/family.h"
#include "models/models.h"
#include "numeric/fpfault.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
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
    TVector params; // the independent minimiser's parameters at its optimum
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
        if (!sets.count(key)) continue;
        sets[key].optimum = rss;
        for (double v = 0; f >> v;)
            sets[key].params.push_back(v);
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

// The residual sum of the best step through the points: one mean below it, one
// above, and at most one level in between at its own mean (held between the
// two), over every place.
double BestStepSum(const Set& set) {
    std::vector<std::pair<double, double>> xy;
    for (std::size_t i = 1; i < set.x.size(); ++i)
        xy.emplace_back(set.x[i], set.y[i]);
    std::sort(xy.begin(), xy.end());
    std::vector<std::vector<double>> levels;
    for (std::size_t i = 0; i < xy.size(); ++i) {
        if (i == 0 || xy[i].first != xy[i - 1].first) levels.emplace_back();
        levels.back().push_back(xy[i].second);
    }
    auto join = [&](std::size_t from, std::size_t to) {
        std::vector<double> v;
        for (std::size_t k = from; k < to; ++k)
            v.insert(v.end(), levels[k].begin(), levels[k].end());
        return v;
    };
    auto mean = [](const std::vector<double>& v) {
        long double t = 0.0L;
        for (const double y : v)
            t += y;
        return static_cast<double>(t / static_cast<long double>(v.size()));
    };
    auto about = [](const std::vector<double>& v, double m) {
        long double t = 0.0L;
        for (const double y : v)
            t += (y - m) * (y - m);
        return static_cast<double>(t);
    };
    double best = std::numeric_limits<double>::infinity();
    const std::size_t L = levels.size();
    for (std::size_t k = 1; k < L; ++k) {
        const std::vector<double> lo = join(0, k), hi = join(k, L);
        best = std::min(best, about(lo, mean(lo)) + about(hi, mean(hi)));
        if (k + 1 >= L) continue;
        const std::vector<double> above = join(k + 1, L);
        const double a = mean(lo), b = mean(above);
        const double v = std::clamp(mean(levels[k]), std::min(a, b), std::max(a, b));
        best = std::min(best, about(lo, a) + about(above, b) + about(levels[k], v));
    }
    return best;
}

// Whether the independent optimum lies at a limit of the family, by the rule
// the fit command's notice applies to its own curve: the best step fits as well
// (within 1e-6), the exponent is outside 1e-2..1e2, the rise from 10 % to 90 %
// is narrower than a third of the smallest dose step, or a parameter sits at
// the calculator's box (|value| = 1e6).
bool OptimumAtLimit(const Set& set, const ModelSpec& m) {
    if (std::fabs(set.optimum - BestStepSum(set)) <= 1e-6 * set.optimum) return true;
    for (const double v : set.params)
        if (std::fabs(v) >= 0.999e6) return true;
    const ModelFamily* f = FamilyOf(m.Code);
    TVector b{0.0};
    b.assign(set.params.begin(), set.params.end());
    SigmoidShape shape;
    if (!f || !f->Shape || !f->Shape(m, b, shape)) return false;
    std::vector<double> t;
    for (std::size_t i = 1; i < set.x.size(); ++i)
        t.push_back(f->LogAbscissa ? std::log(set.x[i]) : set.x[i]);
    std::sort(t.begin(), t.end());
    double step = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < t.size(); ++i)
        if (t[i] > t[i - 1]) step = std::min(step, t[i] - t[i - 1]);
    const double rise = 2.0 * std::log(9.0) / shape.K;
    return shape.N > 1e2 || shape.N < 1e-2 || rise < step / 3.0;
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
        Tally interior, atLimit; // the command's fits, by where the optimum lies
        std::map<std::string, int> wins;
        int limits = 0, told = 0, falseNotices = 0;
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
            const bool optimumAtLimit = OptimumAtLimit(s, SpecOf(model));
            if (optimumAtLimit) {
                atLimit.Add(c, opt);
                told += c.limit ? 1 : 0;
            } else {
                interior.Add(c, opt);
                falseNotices += c.limit ? 1 : 0;
            }
            if (details)
                std::fprintf(details, "%s\t%.17g\t%d\t%.17g\t%d\t%.17g\t%d\t%.17g\t%s\t%d\t%d",
                             model, opt, a.code, a.rss, b.code, b.rss, c.code, c.rss,
                             c.start.c_str(), c.limit ? 1 : 0, optimumAtLimit ? 1 : 0);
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
        interior.Print(model, "fit command now, optimum inside the family");
        atLimit.Print(model, "fit command now, optimum at a limit of the family");
        std::printf("  limit notices: %d of %d sets with the optimum at a limit, %d of %d others\n",
                    told, atLimit.count, falseNotices, interior.count);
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
