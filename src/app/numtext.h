// Number texts of the results and the splitting of typed or pasted values.
#pragma once

#include <string>
#include <string_view>

namespace tavelo {

// Fixed-point text of v with exactly `decimals` digits after the point (none
// when 0), right-aligned in a field of at least `width` characters; exponent
// notation from magnitude 1e36; "Nan", "+Inf", "-Inf".
std::string FormatFixed(double v, int width, int decimals);

// FormatFixed(v, 1, 6) with trailing zeros and a trailing point removed, "-0" as "0".
std::string FormatShort(double v);

// Six significant digits (printf's %.6g), "-" for a value that is not finite:
// the working range's summaries and messages.
std::string FormatSignificant(double v);

// 1-based position of the first character with code 32 or below, or -1.
int FirstBlankPos(std::string_view text);

} // namespace tavelo
