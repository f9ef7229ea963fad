// Number reading (TryReadNumber): any bytes with any of three decimal
// separators. Checks that reading never crashes or reads out of bounds, that an
// accepted number is finite and is what strtod reads from the same text (for
// the point separator and a non-zero value), and that the IEEE flags are left
// as they were found.
#include "app/collect.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const separators[] = {".", ",", "\xD9\xAB"}; // U+066B, two bytes
    const char* separator = separators[data[0] % 3];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_INEXACT); // a caller's flag that must survive
    double value = 0.0;
    const bool ok = tavelo::TryReadNumber(text, value, separator);
    if (std::fetestexcept(FE_ALL_EXCEPT) != FE_INEXACT) std::abort();
    if (!ok) return 0;
    if (!std::isfinite(value)) std::abort();
    if (data[0] % 3 == 0 && value != 0.0) {
        const std::string trimmed(tavelo::TrimBlanks(text));
        if (trimmed.find_first_not_of("0123456789+-.eE") == std::string::npos) {
            const double expected = std::strtod(trimmed.c_str(), nullptr);
            if (expected != value) std::abort();
        }
    }
    return 0;
}
