// Array types of the numerical units: TVector, TIntVector and TMatrix with 0..Ub
// addressing and zero fill, their allocation, and copies, swaps and extremes over an
// index range. Every routine takes explicit (Lb, Ub) bounds and never resizes an array
// it did not allocate itself.
#pragma once

#include <cstdint>
#include <utility>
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

// The swaps and copies are inline: the solvers call them in their inner loops.
// Exchanges A[I][j] and A[K][j] for j = Lb..Ub.
inline void SwapRows(int I, int K, TMatrix& A, int Lb, int Ub) {
    for (int j = Lb; j <= Ub; ++j)
        std::swap(A[I][j], A[K][j]);
}
// Exchanges A[i][J] and A[i][K] for i = Lb..Ub.
inline void SwapColumns(int J, int K, TMatrix& A, int Lb, int Ub) {
    for (int i = Lb; i <= Ub; ++i)
        std::swap(A[i][J], A[i][K]);
}
// Dest[i] := Src[i] for i = Lb..Ub.
inline void CopyVector(TVector& Dest, const TVector& Src, int Lb, int Ub) {
    for (int i = Lb; i <= Ub; ++i)
        Dest[i] = Src[i];
}
// Dest[i][j] := Src[i][j] for rows Lb1..Ub1 and columns Lb2..Ub2.
inline void CopyMatrix(TMatrix& Dest, const TMatrix& Src, int Lb1, int Lb2, int Ub1, int Ub2) {
    for (int i = Lb1; i <= Ub1; ++i)
        for (int j = Lb2; j <= Ub2; ++j)
            Dest[i][j] = Src[i][j];
}
// Smallest / largest of V[Lb..Ub]; requires Lb <= Ub (V[Lb] is read unconditionally).
double MinOfVector(const TVector& V, int Lb, int Ub);
double MaxOfVector(const TVector& V, int Lb, int Ub);

} // namespace tavelo
