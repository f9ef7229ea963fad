// Golub-Reinsch singular value decomposition: Householder reduction to upper bidiagonal
// form, accumulation of the transformations, then implicitly shifted QR sweeps on the
// bidiagonal form; with the minimum-norm least-squares solver over the decomposition.
#pragma once

#include "numeric/arrays.h"

namespace tavelo {

// Result of DecomposeSvd when every singular value converged; a non-convergence is
// reported as -k, k being the index of the singular value that did not converge.
inline constexpr int SvdOk = 0;
// QR sweeps allowed per singular value before DecomposeSvd gives up with -k.
inline constexpr int SvdMaxIterations = 30;

// A[Lb..Ub1][Lb..Ub2] = U.diag(S).V^T; A is overwritten by U, S[Lb..Ub2] and
// V[Lb..Ub2][Lb..Ub2] are caller-allocated. The singular values are made non-negative
// but not sorted. Returns SvdOk, or -k when the k-th singular value did not converge
// within SvdMaxIterations QR sweeps (a NaN in A ends so). The value at k = Lb has no
// superdiagonal element above it and so always converges: a failure is never -0,
// also with Lb = 0. M < N allowed; Lb > Ub2 returns SvdOk without touching anything.
int DecomposeSvd(TMatrix& A, int Lb, int Ub1, int Ub2, TVector& S, TMatrix& V);
// Sets to 0 every S[i] < Tol * MaxOfVector(S, Lb, Ub).
void ZeroSmallSingularValues(TVector& S, int Lb, int Ub, double Tol);
// Minimum-norm least-squares solution X[Lb..Ub2] of A.X ~ B[Lb..Ub1] from the decomposition:
// X = V.diag(1/S).U^T.B, the terms of zero singular values left out.
void SolveSvd(const TMatrix& U, const TVector& S, const TMatrix& V, const TVector& B, int Lb,
              int Ub1, int Ub2, TVector& X);

} // namespace tavelo
