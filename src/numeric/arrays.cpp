// Allocation of the 0..Ub arrays and the copies, swaps and extremes over index ranges.
#include "numeric/arrays.h"

#include <cstddef>

namespace tavelo {

namespace {

// Size of an array with upper bound Ub (0 when Ub < 0).
std::size_t SizeFor(int Ub) {
    return Ub < 0 ? 0 : static_cast<std::size_t>(Ub) + 1;
}

} // namespace

void AllocVector(TVector& V, int Ub) {
    V.assign(SizeFor(Ub), 0.0);
    if (Ub < 0) V.shrink_to_fit();
}

void AllocIntVector(TIntVector& V, int Ub) {
    V.assign(SizeFor(Ub), 0);
    if (Ub < 0) V.shrink_to_fit();
}

void AllocMatrix(TMatrix& A, int Ub1, int Ub2) {
    if (Ub1 < 0 || Ub2 < 0) {
        A.clear();
        A.shrink_to_fit();
        return;
    }
    // Row by row, so that rows already there keep their storage.
    A.resize(SizeFor(Ub1));
    for (TVector& row : A)
        row.assign(SizeFor(Ub2), 0.0);
}

double MinOfVector(const TVector& V, int Lb, int Ub) {
    double result = V[Lb];
    for (int i = Lb + 1; i <= Ub; ++i)
        if (V[i] < result) result = V[i];
    return result;
}

double MaxOfVector(const TVector& V, int Lb, int Ub) {
    double result = V[Lb];
    for (int i = Lb + 1; i <= Ub; ++i)
        if (V[i] > result) result = V[i];
    return result;
}

} // namespace tavelo
