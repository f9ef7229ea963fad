// tavelo-fit's --plot through the window's own canvas: DrawCurve onto a QImage
// with the window's face, saved as PNG, so the picture is the curve view's.
#pragma once

#include "cli/fitcli.h"

namespace tavelo {

// A plot writer for RunTaveloFit. Needs a QGuiApplication (the offscreen
// platform will do) for the fonts.
CliPlotWriter MakeQtPlotWriter();

} // namespace tavelo
