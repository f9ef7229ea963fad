// One conversion of the two conversion views: a response to concentration(s)
// (view 2) or a concentration to a response (view 3) with the fitted curve,
// applying the background and the column transforms around the curve.
#pragma once

#include <string>
#include <vector>

#include "app/collect.h"
#include "app/fitresult.h"

namespace tavelo {

// The result text of converting `text` in view `viewMode` ("------" when there
// is no value; roots joined by ",  "; "" in views other than 2 and 3).
std::string ConvertInput(const FitResult& fit, const CollectOptions& options, int viewMode,
                         const std::string& text);

// A conversion with its numbers: the result text of ConvertInput, and the
// concentrations it is about in the units typed (before the X transform): in
// view 2 every root shown as a number, in view 3 the concentration read.
struct ConversionValues {
    std::string Text;
    std::vector<double> Concentrations;
};
ConversionValues ConvertInputValues(const FitResult& fit, const CollectOptions& options,
                                    int viewMode, const std::string& text);

// The values of a conversion input line, split at characters with code 32 or
// below, empty values skipped.
std::vector<std::string> SplitConversionInput(const std::string& text);

} // namespace tavelo
