// Array types of the numerical units: TVector, TIntVector and TMatrix with 0..Ub
// addressing and zero fill, their allocation, and copies, swaps and extremes over an
// index range. Every routine takes explicit (Lb, Ub) bounds and never resizes an array
// it did not allocate itself.
#pragma once

#include <cstdint>
#include <vector>

namespace tavelo {

using TVector = std::vector<double>;
using TIntVector = std::vector<std::int32_t>;
using TMatrix = std::vector<TVector>;

// V gets indexes 0..Ub, all 0.0; Ub < 0 empties V.
void AllocVector(TVector& V, int Ub);
// V gets indexes 0..Ub, all 0; Ub < 0 empties V.
void AllocIntVector(TIntVector& V, int Ub);
// A gets rows 0..Ub1 with columns 0..Ub2, all 0.0; Ub1 < 0 or Ub2 < 0 empties A.
void AllocMatrix(TMatrix& A, int Ub1, int Ub2);

// Exchanges A[I][j] and A[K][j] for j = Lb..Ub.
void SwapRows(int I, int K, TMatrix& A, int Lb, int Ub);
// Exchanges A[i][J] and A[i][K] for i = Lb..Ub.
void SwapColumns(int J, int K, TMatrix& A, int Lb, int Ub);
// Dest[i] := Src[i] for i = Lb..Ub.
void CopyVector(TVector& Dest, const TVector& Src, int Lb, int Ub);
// Dest[i][j] := Src[i][j] for rows Lb1..Ub1 and columns Lb2..Ub2.
void CopyMatrix(TMatrix& Dest, const TMatrix& Src, int Lb1, int Lb2, int Ub1, int Ub2);
// Smallest / largest of V[Lb..Ub]; requires Lb <= Ub (V[Lb] is read unconditionally).
double MinOfVector(const TVector& V, int Lb, int Ub);
double MaxOfVector(const TVector& V, int Lb, int Ub);

} // namespace tavelo
