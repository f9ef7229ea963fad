// Square test matrices written with 1-based data in an array whose row and column 0
// hold a sentinel, so that a solver's access outside Lb..Ub shows up.
#pragma once

#include <vector>

#include "numeric/arrays.h"

namespace tavelo {

inline constexpr double Sentinel = -777.0;

inline TMatrix Embed(const std::vector<std::vector<double>>& rows) {
    const int n = static_cast<int>(rows.size());
    TMatrix a;
    AllocMatrix(a, n, n);
    for (auto& r : a)
        r[0] = Sentinel;
    for (int j = 0; j <= n; ++j)
        a[0][j] = Sentinel;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            a[i][j] = rows[i - 1][j - 1];
    return a;
}

} // namespace tavelo
