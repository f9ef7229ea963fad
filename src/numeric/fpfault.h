// Arithmetic faults. Hardware traps stay off; instead a guarded computation
// clears the IEEE flags where it starts and tests them where it ends. A raised
// invalid-operation, division-by-zero or overflow flag becomes one exception,
// ArithmeticFault, carrying the fault's text. Underflow and inexact stay silent.
#pragma once

#include <cfenv>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace tavelo {

inline constexpr const char* FaultDivByZeroText = "Floating point division by zero";
inline constexpr const char* FaultInvalidText = "Invalid floating point operation";
inline constexpr const char* FaultOverflowText = "Floating point overflow";

class ArithmeticFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Clears every floating-point exception flag.
void ClearFpFaults();
// Makes the raised flags exactly Flags (FE_* bits, as fetestexcept(FE_ALL_EXCEPT)
// returns them), without performing any arithmetic.
void SetFpFlags(int Flags);
// The raised flags (FE_* bits), as fetestexcept(FE_ALL_EXCEPT) returns them.
int AllFpFlags();
// Clears underflow and inexact only; keeps the faults seen so far.
void ClearSilentFpFlags();
// True when invalid, division by zero or overflow is raised.
bool FpFaultPending();
// The flags of the vector unit alone (FE_* bits), and setting them back, leaving
// the x87 flags as they are. Much cheaper than fetestexcept, which reads both
// units; for code whose own arithmetic is in the vector unit, as the array
// evaluations of the fits are. Elsewhere than x86-64 these read and set all flags.
int VectorFpFlags();
void SetVectorFpFlags(int Flags);
// Throws ArithmeticFault when a fault flag is raised (division by zero before
// overflow before invalid, since a fault's inf usually leads to a later NaN);
// clears all flags either way.
void CheckFpFaults();

// Saves every IEEE flag and clears them; puts the saved flags back when it goes
// out of scope. A routine tests its own faults inside such a scope without
// disturbing the flags its caller had raised.
class FpFlagsScope {
public:
    FpFlagsScope() : saved_(AllFpFlags()) { ClearFpFaults(); }
    ~FpFlagsScope() { SetFpFlags(saved_); }
    FpFlagsScope(const FpFlagsScope&) = delete;
    FpFlagsScope& operator=(const FpFlagsScope&) = delete;

private:
    int saved_;
};

// Runs Body with cleared flags and turns a fault raised inside it into
// ArithmeticFault. The flags are clear when this returns or throws.
template <class Body> decltype(auto) GuardedCall(Body&& body) {
    ClearFpFaults();
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            CheckFpFaults();
        } else {
            decltype(auto) result = body();
            CheckFpFaults();
            return result;
        }
    } catch (...) {
        ClearFpFaults();
        throw;
    }
}

} // namespace tavelo
