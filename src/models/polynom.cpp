#include "models/polynom.h"

namespace tavelo {

double Poly(double X, const TVector& Coef, int Deg) {
    if (Deg < 0) return 0.0;
    double p = Coef[Deg];
    for (int i = Deg - 1; i >= 0; --i)
        p = p * X + Coef[i];
    return p;
}

} // namespace tavelo
