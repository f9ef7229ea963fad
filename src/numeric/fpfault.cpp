#include "numeric/fpfault.h"

#include <cfenv>

namespace tavelo {

void ClearFpFaults() {
    std::feclearexcept(FE_ALL_EXCEPT);
}

void ClearSilentFpFlags() {
    std::feclearexcept(FE_UNDERFLOW | FE_INEXACT);
}

bool FpFaultPending() {
    return std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0;
}

void CheckFpFaults() {
    const int raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    std::feclearexcept(FE_ALL_EXCEPT);
    if (raised & FE_DIVBYZERO) throw ArithmeticFault(FaultDivByZeroText);
    if (raised & FE_OVERFLOW) throw ArithmeticFault(FaultOverflowText);
    if (raised & FE_INVALID) throw ArithmeticFault(FaultInvalidText);
}

} // namespace tavelo
