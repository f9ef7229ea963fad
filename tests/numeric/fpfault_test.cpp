/*
 * Tests the floating-point fault guard. GuardedCall runs a function and turns a pending invalid,
 * divide-by-zero or overflow flag into a single ArithmeticFault carrying a fixed text. Underflow
 * and inexact do not throw, and the flags end up cleared even when another exception leaves the
 * call. FpFlagsScope clears the flags on entry and, on exit, puts back exactly the set it found.
 * Each test clears or checks the flags at the end, because they are process state shared with
 * later tests.
 */
#include "numeric/fpfault.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <limits>

namespace tavelo {
namespace {

// Volatile operands force each division and product to happen at run time, where it raises its
// flag.
volatile double zero = 0.0;
volatile double one = 1.0;
volatile double big = std::numeric_limits<double>::max();
// The smallest normal double: squaring it underflows to 0, which must not throw.
volatile double tiny = std::numeric_limits<double>::min();

struct FaultCase {
    const char* name;
    double (*body)();
    const char* text; // nullptr: no fault expected
};

const FaultCase faultCases[] = {
    {"ZeroOverZero", [] { return zero / zero; }, FaultInvalidText},
    {"OneOverZero", [] { return one / zero; }, FaultDivByZeroText},
    {"Overflow", [] { return big * 2.0; }, FaultOverflowText},
    {"Underflow", [] { return tiny * tiny; }, nullptr},
    {"Inexact", [] { return one / 3.0; }, nullptr},
};

TEST(ArithmeticFaultTest, GuardedCallTurnsFaultsIntoOneExceptionWithTheirText) {
    for (const auto& c : faultCases) {
        SCOPED_TRACE(c.name);
        if (c.text) {
            try {
                GuardedCall(c.body);
                // Reached only if GuardedCall returned normally.
                ADD_FAILURE() << "no fault raised";
            } catch (const ArithmeticFault& e) {
                EXPECT_STREQ(e.what(), c.text);
            }
        } else {
            EXPECT_NO_THROW(GuardedCall(c.body));
        }
        // Both paths, including the silent underflow and inexact rows, must leave every flag
        // cleared.
        EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0) << "flags left set";
    }
}

TEST(ArithmeticFaultTest, FlagsRaisedBeforeTheGuardDoNotLeakIntoIt) {
    // A divide-by-zero flag is already pending before the guard; the guarded body itself is clean,
    // so a throw could only come from that stale flag.
    volatile double r = one / zero;
    (void)r;
    EXPECT_NO_THROW(GuardedCall([] { return one + one; }));
}

TEST(ArithmeticFaultTest, ExceptionsThrownInsideTheGuardPassThroughAndClearFlags) {
    // The body raises invalid and then throws a logic_error. The guard must let that exception out
    // unchanged, not turn it into an ArithmeticFault, and still clear the flag.
    EXPECT_THROW(GuardedCall([]() -> double {
                     volatile double r = zero / zero;
                     (void)r;
                     throw std::logic_error("other");
                 }),
                 std::logic_error);
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

TEST(ArithmeticFaultTest, FlagsScopeHidesTheCallersFlagsInsideAndRestoresThemAfter) {
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile double r = one / zero; // the caller's fault
    (void)r;
    {
        // Inside the scope the caller's divide-by-zero is hidden, so FpFaultPending reports only
        // faults raised within.
        FpFlagsScope scope;
        EXPECT_FALSE(FpFaultPending());
        volatile double q = big * 2.0; // a fault of the scope's own
        (void)q;
        EXPECT_TRUE(FpFaultPending());
    }
    // After the scope the caller's flag is back and the scope's own overflow is gone.
    EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW));
    std::feclearexcept(FE_ALL_EXCEPT);
}

// The scope gives back exactly the flags it found, silent ones included, also when
// they were raised by extended-precision arithmetic, and whatever was raised inside.
TEST(ArithmeticFaultTest, FlagsScopeRestoresExactlyTheFlagsItFound) {
    // The sets run from none, through silent flags alone and mixed groups, to all five flags.
    const int sets[] = {0,
                        FE_INEXACT,
                        FE_INVALID | FE_INEXACT,
                        FE_DIVBYZERO | FE_UNDERFLOW,
                        FE_OVERFLOW | FE_INEXACT | FE_UNDERFLOW,
                        FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT};
    for (int flags : sets) {
        for (bool x87 : {false, true}) {
            std::feclearexcept(FE_ALL_EXCEPT);
            // SetFpFlags raises exactly the given set; the ASSERT confirms it before the scope is
            // exercised.
            SetFpFlags(flags);
            ASSERT_EQ(std::fetestexcept(FE_ALL_EXCEPT), flags);
            // before is read after this block, so any flag raised by the long double division is
            // part of what must come back.
            if (x87) { // an inexact extended-precision quotient: the x87 unit's own flag
                volatile long double third = 1.0L;
                third = third / 3.0L;
            }
            const int before = std::fetestexcept(FE_ALL_EXCEPT);
            {
                FpFlagsScope scope;
                EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
                // An invalid raised inside the scope must be discarded when the scope ends.
                volatile double q = zero / zero;
                (void)q;
            }
            EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), before) << flags << " " << x87;
        }
    }
    // Leaves no flags for the tests that follow.
    std::feclearexcept(FE_ALL_EXCEPT);
}

} // namespace
} // namespace tavelo
