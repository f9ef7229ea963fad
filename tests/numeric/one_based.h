// Data vectors of the tests as the library holds them: the values at indexes 1..n and
// index 0 unused.
#pragma once

#include <vector>

#include "numeric/arrays.h"

namespace tavelo {

// TVector with Values at 1..n and Unused at index 0. A NaN there shows that no routine
// reads index 0: it would turn the routine's results into NaN.
inline TVector OneBased(std::vector<double> Values, double Unused = 0.0) {
    Values.insert(Values.begin(), Unused);
    return Values;
}

} // namespace tavelo
