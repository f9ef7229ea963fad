// The whole batch pipeline on a random table: the first bytes choose the
// transforms, background, excluded rows and margins; the rest up to a zero byte
// is the table text. It is collected and fitted with every model of the window
// (and a polynomial of a random degree), the text after the zero byte is
// converted in both directions with every fit, and every result is formatted. Checks
// that nothing crashes or reads out of bounds, that the IEEE fault flags are
// never left set, and that the outcome is consistent with its exit status.
#include "app/modeltable.h"
#include "cli/fitcli.h"

#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr int FaultFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

void Check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavelo;
    if (size < 4) return 0;
    CliFitRequest request;
    request.XTransform = data[0] % 6;
    request.YTransform = (data[0] / 6) % 6;
    request.WideUpper = (data[1] & 1) != 0;
    request.WideLower = (data[1] & 2) != 0;
    request.General = (data[1] & 4) != 0;
    request.Constant = (data[1] & 8) == 0;
    if (data[1] & 16) {
        request.SubtractBackground = true;
        request.BackgroundText = std::to_string((data[1] >> 5) * 0.25 - 0.5);
    }
    for (int row = 1; row <= 8; ++row)
        if (data[2] & (1 << (row - 1))) request.Exclude.push_back(row);
    const int degree = 2 + data[3] % 9;

    std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
    const std::size_t zero = rest.find('\0');
    const std::string_view table = rest.substr(0, zero);
    if (zero != std::string_view::npos) {
        const std::string conversions(rest.substr(zero + 1));
        request.YToX.push_back(conversions);
        request.XToY.push_back(conversions);
    }

    for (int item = 0; item <= ModelCount; ++item) {
        CliFitRequest r = request;
        if (item == ModelCount) {
            // Conversions take the window's models, whose polynomials end at the cubic.
            if (degree > 3) {
                r.YToX.clear();
                r.XToY.clear();
            }
            r.Poly = true;
            r.Item = ModelItemOfName("quadratic");
            r.Degree = degree;
        } else {
            r.Item = item;
        }
        std::feclearexcept(FE_ALL_EXCEPT);
        const CliOutcome o = FitInputText(r, "fuzz", table);
        Check(std::fetestexcept(FaultFlags) == 0);
        Check(o.Exit == ExitFitDone || o.Exit == ExitBadData || o.Exit == ExitNotConverged);
        if (!o.HasFit) {
            Check(o.Exit == ExitBadData && !o.Error.empty());
        } else {
            Check(o.Fit.Status != FitStatus::Fitted || o.Exit == ExitFitDone);
            Check(o.Data.N >= 0 && o.Data.N <= static_cast<int>(o.Data.X.size()) - 1);
            for (const CliConversion& c : o.YToX)
                Check(!c.Result.empty());
        }
        const std::string json = FormatFitJson(r, o);
        Check(json.front() == '{' && json.back() == '}');
        (void)FormatFitSummary(r, o);
        Check(std::fetestexcept(FaultFlags) == 0);
    }
    return 0;
}
