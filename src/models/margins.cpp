#include "models/margins.h"

namespace tavelo {

double UpperMarginFactor = NarrowMarginFactor;
double LowerMarginFactor = NarrowMarginFactor;

} // namespace tavelo
