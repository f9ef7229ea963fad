#include "models/margins.h"

namespace tavelo {

thread_local constinit double UpperMarginFactor = NarrowMarginFactor;
thread_local constinit double LowerMarginFactor = NarrowMarginFactor;

} // namespace tavelo
