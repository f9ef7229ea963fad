#include "numeric/fpfault.h"

#include <cfenv>

namespace tavelo {

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// The x87 status word.
unsigned short X87Status() {
    unsigned short status = 0;
    __asm__ volatile("fnstsw %0" : "=m"(status));
    return status;
}

// The SSE control and status register.
unsigned Mxcsr() {
    unsigned mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    return mxcsr;
}

// Makes the SSE status flags exactly Flags (FE_* bits); the register is written
// only when that changes it (reading is cheap, ldmxcsr is not).
void SetMxcsrFlags(int Flags) {
    const unsigned mxcsr = Mxcsr();
    const unsigned wanted =
        (mxcsr & ~0x3Fu) | (static_cast<unsigned>(Flags) & FE_ALL_EXCEPT & 0x3Fu);
    if (wanted != mxcsr) __asm__ volatile("ldmxcsr %0" : : "m"(wanted));
}

} // namespace
#endif

void ClearFpFaults() {
    SetFpFlags(0);
}

void SetFpFlags(int Flags) {
#if defined(__x86_64__) && defined(__GNUC__)
    // fetestexcept reports the x87 and the SSE flags together, and the FE_* bits are
    // the SSE status bits: the x87 flags are cleared with one fnclex and all of Flags go
    // to the SSE register, which reads back the same. About a quarter of the cost of
    // feclearexcept or fesetexceptflag, which rewrite the whole x87 environment; a fit
    // clears its flags several times. Each register is written only when it differs
    // from what it must become (reading is cheap, fnclex and ldmxcsr are not), which
    // leaves the same flags: fnclex clears the exception, stack-fault, summary and busy
    // bits of the x87 status word, so it is skipped when they are all clear.
    if ((X87Status() & 0x80FFu) != 0) __asm__ volatile("fnclex");
    SetMxcsrFlags(Flags);
#else
    std::feclearexcept(FE_ALL_EXCEPT);
    if (Flags & FE_ALL_EXCEPT) std::feraiseexcept(Flags & FE_ALL_EXCEPT); // traps are off
#endif
}

int AllFpFlags() {
#if defined(__x86_64__) && defined(__GNUC__)
    // What fetestexcept(FE_ALL_EXCEPT) reads, without the call into the math library.
    return static_cast<int>((X87Status() | Mxcsr()) & FE_ALL_EXCEPT);
#else
    return std::fetestexcept(FE_ALL_EXCEPT);
#endif
}

int VectorFpFlags() {
#if defined(__x86_64__) && defined(__GNUC__)
    return static_cast<int>(Mxcsr() & 0x3Fu) & FE_ALL_EXCEPT;
#else
    return std::fetestexcept(FE_ALL_EXCEPT);
#endif
}

void SetVectorFpFlags(int Flags) {
#if defined(__x86_64__) && defined(__GNUC__)
    SetMxcsrFlags(Flags);
#else
    SetFpFlags(Flags);
#endif
}

void ClearSilentFpFlags() {
    std::feclearexcept(FE_UNDERFLOW | FE_INEXACT);
}

bool FpFaultPending() {
    return (AllFpFlags() & (FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW)) != 0;
}

void CheckFpFaults() {
    const int raised = AllFpFlags() & (FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    ClearFpFaults();
    if (raised & FE_DIVBYZERO) throw ArithmeticFault(FaultDivByZeroText);
    if (raised & FE_OVERFLOW) throw ArithmeticFault(FaultOverflowText);
    if (raised & FE_INVALID) throw ArithmeticFault(FaultInvalidText);
}

} // namespace tavelo
