// Numeric constants, the error code of the mathematical units, and guarded
// elementary functions. Guarded functions never raise: on trouble they set
// MathErrorCode and return a defined substitute value.
#pragma once

#include <bit>
#include <cstdint>

namespace tavelo {

inline constexpr double MachineEpsilon = 2.220446049250313E-16;
// Largest value returned on overflow: bit pattern 7FEFFFFFFFFFFFFB, just below DBL_MAX.
inline constexpr double MaxNum = std::bit_cast<double>(std::uint64_t{0x7FEFFFFFFFFFFFFBull});
inline constexpr double MinLog = -708.3964185322641; // smallest argument exp is computed for
inline constexpr double MaxLog = 709.782712893384;   // largest argument exp is computed for
inline constexpr double MaxGam = 171.624376956302;   // largest argument of GammaFunc
inline constexpr double MaxLgm = 2.556348E+305;      // largest argument of LnGammaAbs
inline constexpr double Sqrt2Pi = 2.5066282746310005;
inline constexpr double LnSqrt2Pi = 0.91893853320467274;
inline constexpr double LnPi = 1.1447298858494002;
inline constexpr double MinReciprocal = 5.562684646268006E-309;         // 1 / MaxNum
inline constexpr double GammaReflectionLimit = 1.7475689218952306E-308; // pi / MaxNum
inline constexpr double SignOfZero = 1.0; // what SignOf returns for 0 (and -0)

// Error codes stored in MathErrorCode.
inline constexpr int FOk = 0;
inline constexpr int FDomain = -1;        // argument outside the domain
inline constexpr int FSingularity = -2;   // function infinite at the argument
inline constexpr int FOverflow = -3;      // result too large
inline constexpr int FUnderflow = -4;     // result too small, 0 returned
inline constexpr int FPrecisionLoss = -6; // continued fraction not converged in 401 steps

// Shared by fmath and fspec; 0 at the start of every thread. One per thread, so that
// fits running side by side do not see each other's codes.
extern constinit thread_local int MathErrorCode;

// Stores Code in MathErrorCode and returns Value.
double SetMathError(int Code, double Value);

int IntMin(int A, int B);
double FloatMin(double A, double B);
double FloatMax(double A, double B);
// 1 if X > 0, SignOfZero if X = 0, -1 otherwise.
double SignOf(double X);
// |B| if A >= 0, -|B| otherwise.
double SignTransfer(double A, double B);
void SwapFloats(double& A, double& B);

// Reset MathErrorCode on entry.
double ExpChecked(double X);          // X < MinLog: FUnderflow, 0; X > MaxLog: FOverflow, MaxNum
double LnChecked(double X);           // X < 0: FDomain, -MaxNum; X = 0: FSingularity, -MaxNum
double Log10Checked(double X);        // as LnChecked
double HypotSafe(double A, double B); // sqrt(A^2 + B^2) without overflow

// Do not reset MathErrorCode; they set it only on error.
double PowerInt(double X, int N);
double PowerReal(double X, double Y);

} // namespace tavelo
