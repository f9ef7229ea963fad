// The array types and the dense linear solvers in one include: the 0..Ub arrays
// (arrays.h), Gauss-Jordan elimination with full pivoting (gaussjordan.h) and the
// Golub-Reinsch singular value decomposition with its solver (svd.h).
#pragma once

#include "numeric/arrays.h"
#include "numeric/gaussjordan.h"
#include "numeric/svd.h"
