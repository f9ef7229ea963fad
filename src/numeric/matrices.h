// Array types of the numerical units and the dense linear solvers.
// Arrays use 0..Ub addressing with zero fill; every routine takes explicit
// (Lb, Ub) bounds and never resizes an array it did not allocate itself.
// Solvers: Gauss-Jordan elimination with full pivoting; Golub-Reinsch singular
// value decomposition (Householder bidiagonalisation, implicitly shifted QR).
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

// Result codes of the solvers.
inline constexpr int MatOk = 0;        // success
inline constexpr int MatSingular = -1; // a Gauss-Jordan pivot had |p| < MachineEpsilon

// Inverse, solution of A.X = B and determinant of the square block A[Lb..Ub][Lb..Ub].
// A and B are not modified; Ainv and X are caller-allocated. On MatSingular the
// outputs hold partly transformed values. Lb > Ub returns MatOk with Det = 1.
int SolveGaussJordan(const TMatrix& A, const TVector& B, int Lb, int Ub, TMatrix& Ainv, TVector& X,
                     double& Det);

// A[Lb..Ub1][Lb..Ub2] = U.diag(S).V^T; A is overwritten by U. Returns 0, or -k when
// the k-th singular value did not converge within 30 QR iterations. M < N allowed.
int DecomposeSvd(TMatrix& A, int Lb, int Ub1, int Ub2, TVector& S, TMatrix& V);
// Sets to 0 every S[i] < Tol * MaxOfVector(S, Lb, Ub).
void ZeroSmallSingularValues(TVector& S, int Lb, int Ub, double Tol);
// Minimum-norm least-squares solution X[Lb..Ub2] of A.X ~ B[Lb..Ub1] from the decomposition.
void SolveSvd(const TMatrix& U, const TVector& S, const TMatrix& V, const TVector& B, int Lb,
              int Ub1, int Ub2, TVector& X);

} // namespace tavelo
