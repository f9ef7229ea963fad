// tavelo-fit's input: reading a file or standard input within the input
// limits, collecting the copied table text through the app's collection, and
// reading the samples file of --samples.
#pragma once

#include "cli/args.h"

#include "app/batchfit.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tavelo {

// Input limits: a larger input is refused with a message instead of being read
// until memory runs out.
inline constexpr std::size_t MaxInputBytes = std::size_t{64} << 20;
inline constexpr int MaxDataLines = 100000;

// The name of standard input in messages and output.
inline constexpr const char* StdinName = "standard input";

// Reads a whole file or stream, at most MaxInputBytes. A directory, a file that
// cannot be opened or a read error: "cannot read"; too large: says so.
bool ReadInputFile(const std::string& Path, std::string& Text, std::string& Error);
bool ReadInputStream(std::istream& In, std::string& Text, std::string& Error);

// Points 1..N of X and Y (index 0 unused), as the window collects them.
using CliData = BatchPoints;

// Collects the window's copy text: a UTF-8 byte-order mark is skipped; lines
// end in LF or CR LF; blank lines and lines starting with '#' are skipped; the
// first other line may be the header "x<TAB>y"; every further line is one data
// row (row numbers from 1) of an X and a Y field separated by tabs or blanks.
// Rows in Request.Exclude are left out unread, as the window's "×" marker does;
// every other row goes through the app's collection (number reading,
// background, transforms) with its messages. More than MaxDataLines data rows
// or more than two fields on a line are refused. On failure Error holds the
// message (the window's text, after "line L: " where a line is at fault).
// UsageError, when given, is set when the error is the call's rather than the
// data's (a row to leave out that the input does not have).
bool CollectFitText(std::string_view Text, const CliFitRequest& Request, CliData& Data,
                    std::string& Error, bool* UsageError = nullptr);

// Reads and parses Request.SamplesFile into Request.Samples (nothing to do
// without --samples); false with Error naming the file and line at fault.
bool LoadSamples(CliFitRequest& Request, std::string& Error);

} // namespace tavelo
