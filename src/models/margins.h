// Margin factors of the sigmoid models' starting guesses: the fraction of the
// response range (Hill: of the largest response) by which the first guess of an
// asymptote lies beyond the data. The window widens them while Ctrl or Alt is
// held at its fit button; a fit takes them as one of its options.
#pragma once

namespace tavelo {

inline constexpr double NarrowMarginFactor = 0.05; // a plain press of the fit button
inline constexpr double WideMarginFactor = 1.0;    // while Ctrl / Alt is held

struct StartMargins {
    // Guess of the upper asymptote (4PL/5PL A, logistic B, Hill ymax).
    double Upper = NarrowMarginFactor;
    // Guess of the lower asymptote (4PL/5PL D, logistic A).
    double Lower = NarrowMarginFactor;
};

} // namespace tavelo
