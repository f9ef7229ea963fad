// Margin factors of the sigmoid models' starting guesses: the fraction of the
// response range (Hill: of the largest response) by which the first guess of an
// asymptote lies beyond the data. The window sets them at each press of its fit
// button; the starting-value routines only read them. One pair per thread, 0.05 at the
// start of every thread: fits running side by side each use their own.
#pragma once

namespace tavelo {

inline constexpr double NarrowMarginFactor = 0.05; // value at start and after a plain press
inline constexpr double WideMarginFactor = 1.0;    // value while Ctrl / Alt is held

// Guess of the upper asymptote (4PL/5PL A, logistic B, Hill ymax); 0.05 at start.
extern thread_local constinit double UpperMarginFactor;
// Guess of the lower asymptote (4PL/5PL D, logistic A); 0.05 at start.
extern thread_local constinit double LowerMarginFactor;

} // namespace tavelo
