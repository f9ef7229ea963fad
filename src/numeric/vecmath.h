// exp and ln over whole arrays, in double precision, eight elements per step in vector
// code (no calls, no branches per element), in one version per vector width that all
// give the same bits. Both are accurate to within one unit in the last place (measured
// against extended precision in the tests); the C library's functions round correctly
// in nearly every case, so about one result in ten differs from theirs by one unit in
// the last place.
//
// None raises a floating-point flag for an argument the C library function computes
// without raising one: arguments outside the kernels' ranges are handed to the library.
#pragma once

namespace tavelo {

// V[i] = e^V[i] for 0 <= i < N, with ExpChecked's substitutes and without its error code:
// 0 below MinLog, MaxNum above MaxLog, NaN for NaN.
void ExpArray(double* V, int N);

// V[i] = ln V[i] for 0 <= i < N, as std::log for every argument (0, negative, subnormal,
// infinite and NaN arguments are computed by std::log itself).
void LnArray(double* V, int N);

// V[i] = (1 + e^V[i])^Power for 0 <= i < N, computed as e^(Power.ln(1 + e^V[i])) with
// ExpArray's substitutes at both exponentials and LnArray's ln between them, in one
// call: the same bits as those three steps. NaN stays NaN. Power must be finite.
void OnePlusExpPowerArray(double* V, int N, double Power);

} // namespace tavelo
