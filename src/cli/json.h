// The one JSON writer of tavelo-fit: strings and numbers as every JSON output
// of the tool (the fit, the conversions, the working range) writes them.
#pragma once

#include <string>
#include <string_view>

namespace tavelo {

// Text in double quotes with JSON escapes; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(std::string_view Text);
// A number as printf's "%.<Digits>g" writes it (Digits from 1 to 17).
std::string GeneralNumber(double Value, int Digits);
// A number with 17 significant digits (the double exactly); null when not finite.
std::string JsonNumber(double Value);
// true or false.
const char* JsonBool(bool Value);

} // namespace tavelo
