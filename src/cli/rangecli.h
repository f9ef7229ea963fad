// tavelo-fit's working-range options: --samples, --cv-limit, --confidence and
// --profile. Reading the samples, the analysis of each fitted input
// (app/workingrange.h) and the precision profile picture (app/profileplot.h).
#pragma once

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
// Reads and parses Request.SamplesFile into Request.Samples.
bool LoadSamples(CliFitRequest& Request, std::string& Error);
// For an input whose curve exists: the working range of its standards and its
// samples (background and Y transform applied to them as to the standards),
// into Outcome.Range; the profile picture when asked for. Problems go to
// Outcome.Messages.
void AnalyseRange(const CliFitRequest& Request, CliOutcome& Outcome);

} // namespace tavelo
