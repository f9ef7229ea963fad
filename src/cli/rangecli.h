// tavelo-fit's working-range options: --samples, --cv-limit, --confidence and
// --profile, and the precision profile picture (app/profileplot.h). The
// samples file is read with the other input (cli/input.h), the analysis is the
// batch fit's (app/batchfit.h), its text and JSON are cli/rangeoutput.h's.
#pragma once

#include "cli/args.h"
#include "cli/fitcli.h"

#include <string>

namespace tavelo {

// True for the four options; they all take a value.
bool IsRangeOption(const std::string& Option);
// Stores the option's value in Request: --samples FILE, --cv-limit PCT and
// --confidence PCT (percent, above 0 and below 100), --profile FILE.png.
bool ParseRangeOption(const std::string& Option, const std::string& Value, CliFitRequest& Request,
                      std::string& Error);
// Checks after all options: the limit and level need --samples or --profile;
// samples need untransformed concentrations (no --x-transform); --profile
// takes one input.
bool CheckRangeOptions(const CliFitRequest& Request, std::string& Error);
// --profile: draws the precision profile of an outcome whose working range was
// analysed into Request.ProfileFile. Why there is no picture, or why it could
// not be written, goes to Outcome.Messages.
void WriteProfile(const CliFitRequest& Request, CliOutcome& Outcome);

} // namespace tavelo
