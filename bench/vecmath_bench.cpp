// Nanoseconds per element of the array exp and ln against the C library's exp and log
// called element by element (the peer), on rows of a plate's sizes, in one run. Each
// figure is the best of five timing windows of 0.1 s.
//
// Usage: vecmath_bench
#include "numeric/vecmath.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace tavelo;

namespace {

// Best nanoseconds per element of `step`, which fills and transforms one row of n.
template <class Step> double NsPerElement(int n, Step step) {
    double best = 1e300;
    for (int window = 0; window < 5; ++window) {
        long rows = 0;
        const auto t0 = std::chrono::steady_clock::now();
        double elapsed = 0.0;
        do {
            for (int k = 0; k < 64; ++k)
                step();
            rows += 64;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        } while (elapsed < 0.1);
        best = std::min(best, elapsed * 1e9 / static_cast<double>(rows * n));
    }
    return best;
}

} // namespace

int main() {
    std::printf("| n | ExpArray ns | std::exp ns | ratio | LnArray ns | std::log ns | ratio |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    double sink = 0.0;
    for (int n : {8, 24, 96, 127}) {
        std::vector<double> args(static_cast<size_t>(n)), row(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            args[static_cast<size_t>(i)] = -4.0 + 8.0 * i / n; // exp: [-4, 4); ln: [1, 9)
        const auto fill = [&](double shift) {
            for (int i = 0; i < n; ++i)
                row[static_cast<size_t>(i)] = args[static_cast<size_t>(i)] + shift;
        };
        const double expArray = NsPerElement(n, [&] {
            fill(0.0);
            ExpArray(row.data(), n);
            sink += row[0];
        });
        const double expLib = NsPerElement(n, [&] {
            fill(0.0);
            for (double& v : row)
                v = std::exp(v);
            sink += row[0];
        });
        const double lnArray = NsPerElement(n, [&] {
            fill(5.0);
            LnArray(row.data(), n);
            sink += row[0];
        });
        const double lnLib = NsPerElement(n, [&] {
            fill(5.0);
            for (double& v : row)
                v = std::log(v);
            sink += row[0];
        });
        std::printf("| %d | %.2f | %.2f | %.1f | %.2f | %.2f | %.1f |\n", n, expArray, expLib,
                    expLib / expArray, lnArray, lnLib, lnLib / lnArray);
    }
    std::fprintf(stderr, "(checksum %g)\n", sink);
    return 0;
}
