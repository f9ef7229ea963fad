#include "models/fitpoly.h"

#include "models/options.h"
#include "models/polynom.h"

#include <cmath>

namespace tavelo {

constinit thread_local int PolyDegree = 2;

void SetPolyOptions(const TVector& Options) {
    // nearbyint rounds in the current mode, which is to-nearest-even; a NaN or an
    // out-of-range value fails the quiet comparisons below and keeps the degree.
    const double d = std::nearbyint(OptionAt(Options, 0));
    if (std::isgreater(d, 1.0) && std::islessequal(d, static_cast<double>(MaxPolyDegree)))
        PolyDegree = static_cast<int>(d);
}

double PolyFunc(const TVector& B, double X) {
    return Poly(X, B, PolyDegree);
}

} // namespace tavelo
