// Fits per second (best of five windows of 0.1 s) of every library model on the curves in a folder,
// fitted through the fit command exactly as the window fits them (starting values from the data,
// tol 0.001, 4000 iterations, bounds +-1e6, margin factors 0.05).
//
// Usage: fit_bench [--engine] DIR MODEL:N...   where DIR/<MODEL>_<N>.tsv holds
// "X<TAB>Y" lines and MODEL is line, quadratic, cubic, logistic, 4pl, 5pl, hill or exp.
// With --engine the timed call is one library fit (FitModel from the data's starting
// values, same settings) instead of the fit command, which fits the 5PL a second time
// from the mirrored starting curve.
// Prints one line per curve: model, n, fits per second, driver code, rss, then the
// starting values and, after a "|", the fitted parameters (all with 17 digits).
#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "models/models.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

using namespace tavelo;

namespace {

bool ReadCurve(const std::string& path, TVector& x, TVector& y) {
    std::ifstream f(path);
    if (!f) return false;
    x.assign(1, 0.0);
    y.assign(1, 0.0);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        double a = 0, b = 0;
        if (s >> a >> b) {
            x.push_back(a);
            y.push_back(b);
        }
    }
    return x.size() > 1;
}

FitResult FitOnce(const ModelChoice& choice, const FitSettings& settings, const TVector& x0,
                  const TVector& y0) {
    TVector x = x0, y = y0; // the logistic sorts its data
    int n = static_cast<int>(x.size()) - 1;
    return RunFitCommand(choice, settings, x, y, n);
}

// One library fit with the fit command's settings; Params receives the result.
int FitEngineOnce(const ModelSpec& model, const FitSettings& settings, const TVector& x0,
                  const TVector& y0, TVector& params) {
    TVector x = x0, y = y0;
    FitProblem problem;
    problem.Model = model;
    problem.X = &x;
    problem.Y = &y;
    problem.N = static_cast<int>(x.size()) - 1;
    FitOptions options;
    options.Tol = settings.Tol;
    options.MaxIter = settings.MaxIter;
    options.ParamBound = settings.ParamBound;
    options.Margins = {settings.UpperMargin, settings.LowerMargin};
    FitSummary fit = FitModel(problem, options);
    params = std::move(fit.B);
    return fit.Code;
}

// Residual sum of squares of the fitted curve.
double Rss(const ModelSpec& model, const FitResult& r, const TVector& x, const TVector& y) {
    double rss = 0.0;
    for (size_t i = 1; i < x.size(); ++i) {
        const double d = y[i] - ModelFunc(model, r.Params, x[i]);
        rss += d * d;
    }
    return rss;
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool engine = argc > 1 && std::string(argv[1]) == "--engine";
    if (engine) ++first;
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: fit_bench [--engine] DIR MODEL:N...\n");
        return 2;
    }
    const std::string dir = argv[first];
    for (int a = first + 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const auto colon = arg.find(':');
        const std::string name = arg.substr(0, colon);
        const std::string n = arg.substr(colon + 1);
        ModelChoice choice;
        choice.Item = ModelItemOfName(name);
        TVector x, y;
        if (choice.Item < 0 || !ReadCurve(dir + "/" + name + "_" + n + ".tsv", x, y)) {
            std::fprintf(stderr, "fit_bench: no curve %s\n", arg.c_str());
            return 1;
        }
        const FitSettings settings; // the window's settings
        FitSettings startOnly = settings;
        startOnly.MaxIter = 0; // starting values only
        const FitResult start = FitOnce(choice, startOnly, x, y);
        // The best of five timing windows of 0.1 s: on a shared machine the fastest window
        // is the one least disturbed by other work.
        FitResult last;
        const ModelSpec model =
            SetModel(ModelRowOfItem(choice.Item).Code, VarianceConstant, BuildModelOptions(choice));
        double best = 0.0;
        for (int window = 0; window < 5; ++window) {
            long fits = 0;
            const auto t0 = std::chrono::steady_clock::now();
            double elapsed = 0.0;
            do {
                if (engine) {
                    last.DriverCode = FitEngineOnce(model, settings, x, y, last.Params);
                } else {
                    last = FitOnce(choice, settings, x, y);
                }
                ++fits;
                elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            } while (elapsed < 0.1);
            best = std::max(best, static_cast<double>(fits) / elapsed);
        }
        std::printf("%s %s %.1f %d %.17g", name.c_str(), n.c_str(), best, last.DriverCode,
                    Rss(model, last, x, y));
        for (double v : start.Params)
            std::printf(" %.17g", v);
        std::printf(" |");
        for (double v : last.Params)
            std::printf(" %.17g", v);
        std::printf("\n");
    }
    return 0;
}
