// The precision profile as a picture: the CV of a back-calculated concentration
// against the concentration on a log axis, the CV limit as a line, the working
// range shaded and the standards marked on the profile. Drawn onto the plot's
// Canvas with the curve picture's frame, grid and label conventions.
#pragma once

#include "app/plot.h"
#include "app/workingrange.h"

#include <string>

namespace tavelo {

struct ProfilePlotInput {
    const PrecisionModel* Model = nullptr;
    WorkingRange Range;
    double CvLimit = 0.20;
    int Wells = 1;
    std::string XTitle = "concentration (log scale)";
    std::string YTitle = "CV %";
};

// Clears the canvas and draws the profile over the decades spanning the
// standards. The Y axis runs from 0 to the largest CV shown, at most three times
// the limit (the profile leaves the frame at the top beyond that). Not drawn,
// with the fault's text, when the axis cannot be scaled, as the curve picture.
// Never throws an arithmetic fault; leaves the IEEE flags as it found them.
[[nodiscard]] DrawResult DrawPrecisionProfile(Canvas& canvas, const ProfilePlotInput& input);

} // namespace tavelo
