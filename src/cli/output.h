// tavelo-fit's output of one input: the readable summary and the JSON object.
#pragma once

#include "cli/args.h"
#include "cli/fitcli.h"

#include <string>

namespace tavelo {

// One JSON object of an outcome (numbers with 17 significant digits,
// non-finite as null).
std::string FormatFitJson(const CliFitRequest& Request, const CliOutcome& Outcome);
// A readable summary of an outcome (empty when there is no fit).
std::string FormatFitSummary(const CliFitRequest& Request, const CliOutcome& Outcome);

} // namespace tavelo
