// Reading the options vector handed to SetModel.
#pragma once

#include "numeric/matrices.h"

#include <cstddef>

namespace tavelo {

// Options[I], or 0 when the vector is shorter (an absent option is off).
inline double OptionAt(const TVector& Options, std::size_t I) {
    return I < Options.size() ? Options[I] : 0.0;
}

// An option flag is on only for a value of exactly 1.
inline bool OptionFlag(const TVector& Options, std::size_t I) {
    return OptionAt(Options, I) == 1.0;
}

} // namespace tavelo
