// The conversion input: a typed or pasted line split into values
// (SplitConversionInput), each value converted in both directions with fitted
// curves of several models (ConvertInput). Checks that the values are exactly
// the runs of characters above code 32 in order, that every result is a number
// text, a list of roots or "------", and that the IEEE flags are left as found.
#include "app/convert.h"
#include "app/fitcommand.h"
#include "app/modeltable.h"
#include "check.h"

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace tavelo;

// Fitted curves of a few models on fixed standards, made once.
const std::vector<FitResult>& Fits() {
    static const std::vector<FitResult> fits = [] {
        std::vector<FitResult> out;
        const double xs[] = {0.5, 1, 2, 5, 10, 20, 50, 100};
        const double ys[] = {0.105, 0.142, 0.236, 0.521, 0.912, 1.380, 1.845, 2.010};
        for (const char* name :
             {"line", "quadratic", "cubic", "4pl", "5pl", "hill", "logistic", "exp", "spline"}) {
            TVector x(9, 0.0), y(9, 0.0);
            for (int i = 1; i <= 8; ++i) {
                x[static_cast<std::size_t>(i)] = xs[i - 1];
                y[static_cast<std::size_t>(i)] = ys[i - 1];
            }
            int n = 8;
            ModelChoice c;
            c.Item = ModelItemOfName(name);
            out.push_back(RunFitCommand(c, FitSettings{}, x, y, n));
        }
        return out;
    }();
    return fits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<std::string> values = SplitConversionInput(text);
    std::vector<std::string> expected;
    std::string run;
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) <= 32) {
            if (!run.empty()) expected.push_back(run);
            run.clear();
        } else {
            run += ch;
        }
    }
    if (!run.empty()) expected.push_back(run);
    Check(values == expected);

    const std::vector<FitResult>& fits = Fits();
    const FitResult& fit = fits[data[0] % fits.size()];
    CollectOptions options;
    options.XTransform = (data[0] / 16) % 6;
    options.YTransform = (data[0] / 3) % 6;
    options.SubtractBackground = (data[0] & 8) != 0;
    options.BackgroundText = "0.05";
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_INEXACT);
    for (std::size_t k = 0; k < values.size() && k < 64; ++k)
        for (int view : {2, 3}) {
            const std::string result = ConvertInput(fit, options, view, values[k]);
            Check(!result.empty());
            Check(result.find_first_not_of("0123456789.-+E, ") == std::string::npos);
        }
    Check(std::fetestexcept(FE_ALL_EXCEPT) == FE_INEXACT);
    return 0;
}
