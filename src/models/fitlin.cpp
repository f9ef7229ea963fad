#include "models/fitlin.h"

namespace tavelo {

double LinFunc(const TVector& B, double X) {
    return B[0] + B[1] * X;
}

} // namespace tavelo
