// Fits per second of every library model on the curves in a folder, fitted as the
// window fits them (starting values from the data, tol 0.001, 4000 iterations,
// bounds +-1e6, margin factors 0.05).
//
// Usage: fit_bench DIR MODEL:N...   where DIR/<MODEL>_<N>.tsv holds "X<TAB>Y" lines
// and MODEL is line, quadratic, cubic, logistic, 4pl, 5pl, hill or exp.
// Prints one line per curve: model, n, fits per second, code, rss, starting values.
#include "models/margins.h"
#include "models/models.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace tavelo;

namespace {

struct Choice {
    const char* name;
    int code;
    TVector options;
};

const Choice Choices[] = {
    {"line", 0, {0, 0, 0, 0, 0}},  {"quadratic", 2, {2, 0, 0, 0, 0}},
    {"cubic", 2, {3, 0, 0, 0, 0}}, {"logistic", 11, {1, 0, 0, 0, 0}},
    {"4pl", 13, {0, 0, 0, 0, 0}},  {"5pl", 14, {0, 0, 0, 0, 0}},
    {"hill", 10, {0, 0, 0, 0, 0}}, {"exp", 5, {1, 0, 0, 0, 0}},
};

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

struct Outcome {
    int code = 0;
    double rss = 0.0;
    TVector b;
};

Outcome FitOnce(const Choice& c, const TVector& x0, const TVector& y0, bool computeFit) {
    TVector x = x0, y = y0; // the logistic sorts its data
    const int n = static_cast<int>(x.size()) - 1;
    SetModel(c.code, 0, c.options);
    FitWorkspace w;
    AllocFitWorkspace(w, n);
    Outcome o;
    o.code = FitModel(x, TMatrix{}, y, n, true, computeFit ? 4000 : 0, 0.001, w.Theta, w.B, w.B_min,
                      w.B_max, w.V, w.Ycalc, w.S, w.Stats);
    for (int i = 1; i <= n; ++i) {
        const double d = y[i] - ModelFunc(w.B, x[i]);
        o.rss += d * d;
    }
    o.b = w.B;
    return o;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fit_bench DIR MODEL:N...\n");
        return 2;
    }
    const std::string dir = argv[1];
    UpperMarginFactor = LowerMarginFactor = NarrowMarginFactor;
    for (int a = 2; a < argc; ++a) {
        const std::string arg = argv[a];
        const auto colon = arg.find(':');
        const std::string name = arg.substr(0, colon);
        const std::string n = arg.substr(colon + 1);
        const Choice* choice = nullptr;
        for (const auto& c : Choices)
            if (name == c.name) choice = &c;
        TVector x, y;
        if (!choice || !ReadCurve(dir + "/" + name + "_" + n + ".tsv", x, y)) {
            std::fprintf(stderr, "fit_bench: no curve %s\n", arg.c_str());
            return 1;
        }
        const Outcome start = FitOnce(*choice, x, y, false);
        Outcome last;
        long fits = 0;
        const auto t0 = std::chrono::steady_clock::now();
        double elapsed = 0.0;
        do {
            last = FitOnce(*choice, x, y, true);
            ++fits;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        } while (elapsed < 0.3);
        std::printf("%s %s %.1f %d %.17g", name.c_str(), n.c_str(),
                    static_cast<double>(fits) / elapsed, last.code, last.rss);
        for (double v : start.b)
            std::printf(" %.17g", v);
        std::printf("\n");
    }
    return 0;
}
