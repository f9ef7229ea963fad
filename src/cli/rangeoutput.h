// tavelo-fit's output of the working range (--samples, --profile): the
// readable summary and the members of the input's JSON object.
#pragma once

#include "app/workingrange.h"

#include <string>

namespace tavelo {

// A readable summary (variance function, working range, standards, samples
// table) and the JSON members of a report for the batch tool's object, on one
// line without braces: "range_available", "range_message" or
// "variance_function", "confidence", "t", "degrees_of_freedom",
// "working_range", "standards", and "samples" (numbers with 17 digits,
// null where there is none).
std::string FormatRangeSummary(const RangeReport& report);
std::string FormatRangeJsonMembers(const RangeReport& report);

} // namespace tavelo
