/*
 * Tests the guarded scalar functions, which return a clamped value (±MaxNum or 0) and record the
 * problem in the global MathErrorCode instead of leaving a fault. A table of ScalarCase rows goes
 * through ExpectScalarCase with a chosen starting code. Further tests pin MaxNum's bit pattern,
 * check that the power functions leave the code alone on success, and compare PowerReal with
 * std::pow over a grid. They also cover the sign, min and max helpers and SetMathError. Tests that
 * set MathErrorCode put it back to FOk, because the global outlives each test.
 */
#include "numeric/fmath.h"
#include "numeric/scalar_cases.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

namespace tavelo {
namespace {

// Operands go through volatiles so that the compiler cannot fold the calls.
volatile double vZero = 0.0;

// The "resets" functions start from a stale code to show it is cleared; the
// power functions start from 0 because they only write it on error.
const ScalarCase scalarCases[] = {
    {"ExpAtMaxLogIsComputed", [] { return ExpChecked(MaxLog); }, 1.7976931348622732e+308, 1e-15,
     FOk},
    {"ExpAboveMaxLogOverflows", [] { return ExpChecked(709.79); }, MaxNum, 0, FOverflow},
    {"ExpBelowMinLogUnderflows", [] { return ExpChecked(-708.40); }, 0.0, 0, FUnderflow},
    {"ExpAtMinLogIsComputed", [] { return ExpChecked(MinLog); }, 2.2250738585072626e-308, 1e-13,
     FOk},
    {"ExpOfOne", [] { return ExpChecked(1.0); }, 2.718281828459045, 0, FOk},
    {"LnOfZeroIsSingular", [] { return LnChecked(vZero); }, -MaxNum, 0, FSingularity},
    {"LnOfNegativeIsDomainError", [] { return LnChecked(-1.0); }, -MaxNum, 0, FDomain},
    {"LnOfE", [] { return LnChecked(2.718281828459045); }, 1.0, 2e-16, FOk},
    {"Log10OfZeroIsSingular", [] { return Log10Checked(vZero); }, -MaxNum, 0, FSingularity},
    {"Log10OfNegativeIsDomainError", [] { return Log10Checked(-5.0); }, -MaxNum, 0, FDomain},
    {"Log10OfThousand", [] { return Log10Checked(1000.0); }, 3.0, 0, FOk},
    {"PowerIntLargeBaseOverflows", [] { return PowerInt(10.0, 400); }, MaxNum, 0, FOverflow},
    {"PowerIntNegativeExponentUnderflowsSilently", [] { return PowerInt(10.0, -400); }, 0.0, 0,
     FOk},
    {"PowerIntOddPowerOfNegativeBaseOverflows", [] { return PowerInt(-10.0, 401); }, -MaxNum, 0,
     FOverflow},
    {"PowerIntSmallBaseNegativeExponentOverflows", [] { return PowerInt(1e-200, -2); }, MaxNum, 0,
     FOverflow},
    {"PowerIntZeroToNegativeIsSingular", [] { return PowerInt(vZero, -3); }, MaxNum, 0,
     FSingularity},
    {"PowerIntSmallBaseIsExact", [] { return PowerInt(0.75, 13); }, 1594323.0 / 67108864.0, 0, FOk},
    {"PowerIntOfReciprocal", [] { return PowerInt(2.0, -10); }, 1.0 / 1024.0, 0, FOk},
    {"PowerIntLargeBaseViaReciprocal", [] { return PowerInt(-3.0, 5); }, -243.0, 4.5e-16, FOk},
    {"PowerIntSmallestInt", [] { return PowerInt(2.0, std::numeric_limits<int>::min()); }, 0.0, 0,
     FOk},
    {"PowerRealZeroToZero", [] { return PowerReal(vZero, 0.0); }, 1.0, 0, FOk},
    {"PowerRealZeroToPositive", [] { return PowerReal(vZero, 2.5); }, 0.0, 0, FOk},
    {"PowerRealZeroToNegativeIsSingular", [] { return PowerReal(vZero, -1.0); }, MaxNum, 0,
     FSingularity},
    {"PowerRealNegativeBaseFractionalExponent", [] { return PowerReal(-8.0, 1.0 / 3.0); }, 0.0, 0,
     FDomain},
    {"PowerRealNegativeBaseIntegralExponent", [] { return PowerReal(-2.0, 3.0); }, -8.0, 0, FOk},
    {"PowerRealSquareRoot", [] { return PowerReal(2.0, 0.5); }, std::sqrt(2.0), 2.3e-16, FOk},
    {"PowerRealOverflow", [] { return PowerReal(10.0, 400.5); }, MaxNum, 0, FOverflow},
    {"PowerRealUnderflow", [] { return PowerReal(10.0, -400.5); }, 0.0, 0, FUnderflow},
    {"PowerRealHugeExponentOverflowsWithoutFault", [] { return PowerReal(10.0, 1e308); }, MaxNum, 0,
     FOverflow},
    // y * ln x rounds to exactly MaxLog / MinLog although the exact product lies just
    // outside: the rounded product decides, so e^L is computed.
    {"PowerRealExponentRoundingOntoMaxLog", [] { return PowerReal(1.5, 1750.5395623438897); },
     1.7976931348622732e308, 1e-15, FOk},
    {"PowerRealExponentRoundingOntoMinLog",
     [] { return PowerReal(2.0550000000000002, -983.50711126886449); }, 2.2250738585072626e-308,
     1e-15, FOk},
    {"PowerRealOneToInfinity",
     [] { return PowerReal(1.0, std::numeric_limits<double>::infinity()); }, 1.0, 0, FOk},
    {"HypotThreeFour", [] { return HypotSafe(3.0, 4.0); }, 5.0, 0, FOk},
    {"HypotZeroZero", [] { return HypotSafe(vZero, vZero); }, 0.0, 0, FOk},
    {"HypotHugeDoesNotOverflow", [] { return HypotSafe(1e200, -1e200); }, 1.4142135623730951e200,
     2.3e-16, FOk},
    {"HypotTinyDoesNotUnderflow", [] { return HypotSafe(3e-200, 4e-200); }, 5e-200, 2.3e-16, FOk},
    {"HypotBeyondTheDoubleRange",
     [] {
         // The exact result, √2 times the largest double, lies beyond the double range, so
         // HypotSafe clamps it to MaxNum and reports FOverflow.
         return HypotSafe(std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
     },
     MaxNum, 0, FOverflow},
};

TEST(GuardedFunctionTest, ResultsErrorCodesAndNoFaultFlags) {
    for (const auto& c : scalarCases) {
        // Rows whose names start with "Power" start from FOk; all others start from the stale
        // FUnderflow. So ExpOfOne, for example, passes only if the call sets the code back to FOk.
        const bool resets = std::string_view(c.name).substr(0, 5) != "Power";
        ExpectScalarCase(c, resets ? FUnderflow : FOk);
    }
}

TEST(GuardedFunctionTest, MaxNumIsTheDocumentedBitPatternBelowTheLargestDouble) {
    // The largest double is 0x7FEFFFFFFFFFFFFF, so MaxNum sits four representable doubles below
    // it.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(MaxNum), 0x7FEFFFFFFFFFFFFBull);
    EXPECT_LT(MaxNum, std::numeric_limits<double>::max());
}

// FDomain is planted first; if it is still there after successful calls, they never wrote the
// code.
TEST(GuardedFunctionTest, PowerFunctionsLeaveTheErrorCodeUntouchedOnSuccess) {
    MathErrorCode = FDomain;
    EXPECT_DOUBLE_EQ(PowerReal(2.0, 0.5), std::sqrt(2.0));
    EXPECT_EQ(MathErrorCode, FDomain);
    EXPECT_EQ(PowerReal(-2.0, 3.0), -8.0);
    EXPECT_EQ(PowerInt(3.0, 4), 81.0);
    EXPECT_EQ(MathErrorCode, FDomain);
    // An exponent of exactly 1 must also come back exact without touching the code.
    EXPECT_EQ(PowerReal(4.0, 1.0), 4.0);
    EXPECT_EQ(MathErrorCode, FDomain);
    // The code is global and shared by every test, so it is restored for the ones that follow.
    MathErrorCode = FOk;
}

TEST(GuardedFunctionTest, PowerRealMatchesTheLibraryPowerOverASpread) {
    const double bases[] = {1e-300, 0.003, 0.5, 0.999, 1.001, 2.0, 17.5, 1e10, 1e300};
    const double exponents[] = {-3.7, -1.5, -0.25, 0.1, 0.5, 2.2, 7.75, 41.3};
    for (double x : bases)
        for (double y : exponents) {
            const double ref = std::pow(x, y);
            // Results near or beyond the clamping limits are skipped, so every remaining call
            // should end with FOk.
            if (!(ref > 1e-300 && ref < 1e300)) continue;
            // Reset per call, so the check below sees only this call's code.
            MathErrorCode = FOk;
            // y * ln x is rounded to a double before the exponential, which
            // costs |y ln x| units of rounding in the result.
            const double tol = (std::fabs(y * std::log(x)) + 2.0) * 2.3e-16 * ref;
            EXPECT_NEAR(PowerReal(x, y), ref, tol) << x << "^" << y;
            EXPECT_EQ(MathErrorCode, FOk);
        }
}

// Zero of either sign counts as positive and NaN as negative. SignTransfer(a, b) gives |b| with
// a's sign, so a = 0 yields +3.
TEST(GuardedFunctionTest, SignAndMinMaxHelpers) {
    EXPECT_EQ(SignOf(-0.5), -1.0);
    EXPECT_EQ(SignOf(2.0), 1.0);
    EXPECT_EQ(SignOf(0.0), 1.0);
    EXPECT_EQ(SignOf(-0.0), 1.0);
    EXPECT_EQ(SignOf(std::numeric_limits<double>::quiet_NaN()), -1.0);
    EXPECT_EQ(SignTransfer(-1.0, 3.0), -3.0);
    EXPECT_EQ(SignTransfer(0.0, -3.0), 3.0);
    EXPECT_EQ(SignTransfer(2.0, -3.0), 3.0);
    EXPECT_EQ(IntMin(4, -2), -2);
    EXPECT_EQ(FloatMin(1.5, -2.5), -2.5);
    EXPECT_EQ(FloatMax(1.5, -2.5), 1.5);
    double a = 1.0, b = 2.0;
    SwapFloats(a, b);
    EXPECT_EQ(a, 2.0);
    EXPECT_EQ(b, 1.0);
}

TEST(GuardedFunctionTest, SetMathErrorStoresTheCodeAndReturnsTheValue) {
    // SetMathError both stores the code and returns its second argument, so a caller can record an
    // error and return a fallback in one expression.
    EXPECT_EQ(SetMathError(FPrecisionLoss, 42.0), 42.0);
    EXPECT_EQ(MathErrorCode, FPrecisionLoss);
    MathErrorCode = FOk;
}

} // namespace
} // namespace tavelo
