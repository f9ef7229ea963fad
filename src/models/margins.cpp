#include "models/margins.h"

namespace tavelo {

constinit thread_local double UpperMarginFactor = NarrowMarginFactor;
constinit thread_local double LowerMarginFactor = NarrowMarginFactor;

} // namespace tavelo
