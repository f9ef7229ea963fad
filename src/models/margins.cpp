#include "models/margins.h"

namespace tavelo {

thread_local double UpperMarginFactor = NarrowMarginFactor;
thread_local double LowerMarginFactor = NarrowMarginFactor;

} // namespace tavelo
