// The weighted straight line through linearised points from which the Hill and
// logistic models take their starting values.
#pragma once

#include "numeric/matrices.h"
#include "regress/regress.h"

namespace tavelo {

struct StartLine {
    TVector X, Y, W; // linearised points and their weights at 1..M

    explicit StartLine(int N) {
        AllocVector(X, N);
        AllocVector(Y, N);
        AllocVector(W, N);
    }

    // Fits Y = Intercept + Slope * X over points 1..M by weighted least squares;
    // returns the straight-line fit's code (Intercept and Slope are set on 0 only).
    int Fit(int M, double& Intercept, double& Slope) const {
        TVector coef;
        TMatrix v;
        AllocVector(coef, 1);
        AllocMatrix(v, 1, 1);
        const int code = FitStraightLineWeighted(X, Y, W, M, coef, v);
        if (code == 0) {
            Intercept = coef[0];
            Slope = coef[1];
        }
        return code;
    }
};

} // namespace tavelo
