// Gauss-Jordan elimination with full pivoting: inverse, solution and determinant of a
// square block in one pass, the inverse built up in the storage of the copied matrix.
#pragma once

#include "numeric/arrays.h"

namespace tavelo {

// Result codes of SolveGaussJordan.
inline constexpr int MatOk = 0;        // success
inline constexpr int MatSingular = -1; // a Gauss-Jordan pivot had |p| < MachineEpsilon

// Inverse, solution of A.X = B and determinant of the square block A[Lb..Ub][Lb..Ub].
// A and B are not modified; Ainv and X are caller-allocated. On MatSingular the
// outputs hold partly transformed values. Lb > Ub returns MatOk with Det = 1.
int SolveGaussJordan(const TMatrix& A, const TVector& B, int Lb, int Ub, TMatrix& Ainv, TVector& X,
                     double& Det);

} // namespace tavelo
