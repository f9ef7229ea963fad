// Linear least squares: the closed-form straight line and the general linear fit by
// singular value decomposition, with the polynomial fit built on the latter.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "numeric/fmath.h"
#include "numeric/fpfault.h"
#include "regress/regress.h"

namespace tavelo {

namespace {

int FitLine(const TVector& X, const TVector& Y, const TVector* W, int N, TVector& B, TMatrix& V) {
    double Sw = 0.0, Sx = 0.0, Sy = 0.0, Sxx = 0.0, Sxy = 0.0;
    if (W == nullptr) {
        Sw = static_cast<double>(N - FirstPoint + 1);
        for (int k = FirstPoint; k <= N; ++k) {
            Sx += X[k];
            Sy += Y[k];
            Sxx += X[k] * X[k];
            Sxy += X[k] * Y[k];
        }
    } else {
        const TVector& Wt = *W;
        for (int k = FirstPoint; k <= N; ++k) {
            Sw += Wt[k];
            Sx += Wt[k] * X[k];
            Sy += Wt[k] * Y[k];
            Sxx += Wt[k] * (X[k] * X[k]);
            Sxy += Wt[k] * X[k] * Y[k];
        }
    }

    const double D = Sw * Sxx - Sx * Sx;
    if (!(D > 0.0)) return MatSingular;

    V[0][0] = Sxx / D;
    V[0][1] = -Sx / D;
    V[1][0] = V[0][1];
    V[1][1] = Sw / D;
    B[0] = V[0][0] * Sy + V[0][1] * Sxy;
    B[1] = V[1][0] * Sy + V[1][1] * Sxy;
    return MatOk;
}

using Ext = long double;

// The orthogonal factor Q of a Householder reduction, kept as its reflectors so that Q^T
// can be applied to further right-hand sides (the residuals of a refinement step).
struct HouseholderQ {
    std::vector<std::vector<Ext>> u; // reflector j acts on elements j.. of a column; its
    std::vector<Ext> lead;           // element j is lead[j] (u[j][j] holds R's diagonal)
    std::vector<Ext> beta;           // H_j.x = x + u_j.(u_j^T x) / beta_j; 0: identity

    void ApplyQt(std::vector<Ext>& x) const {
        for (size_t j = 0; j < u.size(); ++j) {
            if (beta[j] == 0.0L) continue;
            const std::vector<Ext>& v = u[j];
            Ext dot = lead[j] * x[j];
            for (size_t i = j + 1; i < v.size(); ++i)
                dot += v[i] * x[i];
            const Ext f = dot / beta[j];
            x[j] += f * lead[j];
            for (size_t i = j + 1; i < v.size(); ++i)
                x[i] += f * v[i];
        }
    }
};

// Householder QR of A[Lb..M][Lb..Nc] (M - Lb >= Nc - Lb): R[Lb..Nc][Lb..Nc] receives the
// triangle R (0 below the diagonal), b[Lb..Nc] the first part of Q^T.b (the rest of b
// is left as it was) and Q the reflectors. The reduction runs in extended precision;
// the rounding of Q^T.b that remains, about 1e-19 of the residuals, is removed by the
// refinement on the normal equations (RefineNormal).
void HouseholderReduce(const TMatrix& A, TVector& b, int Lb, int M, int Nc, TMatrix& R,
                       HouseholderQ& Q) {
    const int rows = M - Lb + 1;
    const int cols = Nc - Lb + 1;
    std::vector<std::vector<Ext>> a(static_cast<size_t>(cols),
                                    std::vector<Ext>(static_cast<size_t>(rows)));
    std::vector<Ext> c(static_cast<size_t>(rows));
    // Column-major working copy: a[j][i] = A[Lb + i][Lb + j].
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i)
            a[static_cast<size_t>(j)][static_cast<size_t>(i)] = A[Lb + i][Lb + j];
    for (int i = 0; i < rows; ++i)
        c[static_cast<size_t>(i)] = b[Lb + i];
    Q.lead.assign(static_cast<size_t>(cols), 0.0L);
    Q.beta.assign(static_cast<size_t>(cols), 0.0L);

    for (size_t j = 0; j < static_cast<size_t>(cols); ++j) {
        std::vector<Ext>& v = a[j];
        Ext scale = 0.0L;
        for (size_t i = j; i < v.size(); ++i)
            scale = std::max(scale, std::fabs(v[i]));
        if (scale == 0.0L) continue; // zero column: nothing to eliminate
        Ext ss = 0.0L;
        for (size_t i = j; i < v.size(); ++i) {
            const Ext t = v[i] / scale;
            ss += t * t;
        }
        const Ext alpha = -std::copysign(scale * std::sqrt(ss), v[j]);
        // Reflector u = a - alpha.e1; H.x = x + u.(u^T x) / beta with beta = -u^T u / 2.
        v[j] -= alpha;
        const Ext beta = alpha * v[j];
        auto reflect = [&](std::vector<Ext>& x) {
            Ext dot = 0.0L;
            for (size_t i = j; i < v.size(); ++i)
                dot += v[i] * x[i];
            const Ext f = dot / beta;
            for (size_t i = j; i < v.size(); ++i)
                x[i] += f * v[i];
        };
        for (size_t k = j + 1; k < static_cast<size_t>(cols); ++k)
            reflect(a[k]);
        reflect(c);
        Q.lead[j] = v[j];
        Q.beta[j] = beta;
        v[j] = alpha;
    }

    for (int i = 0; i < cols; ++i)
        for (int j = 0; j < cols; ++j)
            R[Lb + i][Lb + j] =
                j >= i ? static_cast<double>(a[static_cast<size_t>(j)][static_cast<size_t>(i)])
                       : 0.0;
    for (int i = 0; i < cols; ++i)
        b[Lb + i] = static_cast<double>(c[static_cast<size_t>(i)]);
    Q.u = std::move(a);
}

// Singular value decomposition of a design A[Lb..M][Lb..Nc] for least squares. With more
// points than coefficients the design is first reduced to its triangular factor R
// (A = Q.R, Householder), and R is decomposed instead of A. Both have the same singular
// values and right singular vectors, so the rank decision, the solution and the
// covariance are those of A; but the residual part of the data (Q^T.b beyond the first
// p rows) no longer leaks into the coefficients through rounding in the left singular
// vectors, which costs several digits on ill-conditioned bases.
struct LsqDecomposition {
    TMatrix U;  // left singular vectors (of R when reduced), rows Lb..Last
    TVector S;  // singular values, small ones set to 0
    TMatrix Vs; // right singular vectors
    HouseholderQ Q;
    bool reduced = false;
    int Lb = 0, M = 0, Nc = 0, Last = 0;

    // Decomposes A (copied) and solves A.Coef ~ b with singular values below Tol times the
    // largest set to 0 (minimum-norm solution when that leaves the design rank-
    // deficient). Returns the code of DecomposeSvd.
    int Solve(const TMatrix& A, const TVector& b, int lb, int m, int nc, double Tol,
              TVector& Coef) {
        Lb = lb;
        M = m;
        Nc = nc;
        TVector rhs = b;
        AllocVector(S, Nc);
        AllocMatrix(Vs, Nc, Nc);
        reduced = M - Lb > Nc - Lb;
        Last = M;
        if (reduced) {
            AllocMatrix(U, Nc, Nc);
            HouseholderReduce(A, rhs, Lb, M, Nc, U, Q);
            Last = Nc;
        } else {
            U = A;
        }
        const int Code = DecomposeSvd(U, Lb, Last, Nc, S, Vs);
        if (Code != 0) return Code;
        ZeroSmallSingularValues(S, Lb, Nc, Tol);
        SolveSvd(U, S, Vs, rhs, Lb, Last, Nc, Coef);
        return 0;
    }

    // One step of iterative refinement: the residual b - A.Coef is formed in extended
    // precision and the least-squares correction it calls for is added to Coef.
    void Refine(const TMatrix& A, const TVector& b, TVector& Coef) const {
        std::vector<Ext> r(static_cast<size_t>(M - Lb + 1));
        for (int i = Lb; i <= M; ++i) {
            Ext sum = b[i];
            for (int j = Lb; j <= Nc; ++j)
                sum -= static_cast<Ext>(A[i][j]) * static_cast<Ext>(Coef[j]);
            r[static_cast<size_t>(i - Lb)] = sum;
        }
        if (reduced) Q.ApplyQt(r);
        TVector rhs, delta;
        AllocVector(rhs, Last);
        AllocVector(delta, Nc);
        for (int i = Lb; i <= Last; ++i)
            rhs[i] = static_cast<double>(r[static_cast<size_t>(i - Lb)]);
        SolveSvd(U, S, Vs, rhs, Lb, Last, Nc, delta);
        for (int j = Lb; j <= Nc; ++j)
            Coef[j] += delta[j];
    }
};

// Double-double arithmetic: a value is hi + lo with |lo| at most half an ulp of hi,
// about 106 significant bits. It forms the normal-equation residual of a fit whose
// residuals are many orders larger than the information they carry about the
// coefficients.
struct DD {
    double hi = 0.0, lo = 0.0;
};

DD TwoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

DD Add(DD a, DD b) {
    const DD s = TwoSum(a.hi, b.hi);
    const double lo = s.lo + (a.lo + b.lo);
    const double hi = s.hi + lo;
    return {hi, lo - (hi - s.hi)};
}

DD Neg(DD a) {
    return {-a.hi, -a.lo};
}

// A factor of a double-double product: the value hi + lo, and hi cut into halves h1 + h2
// of at most 26 significant bits each (Dekker's split), whose products are exact in
// double. A value used in several products is split once.
struct Factor {
    double hi, lo, h1, h2;
};

Factor MakeFactor(DD a) {
    const double t = 134217729.0 * a.hi; // 2^27 + 1
    const double h1 = t - (t - a.hi);
    return {a.hi, a.lo, h1, a.hi - h1};
}

// a.b; the rounding error of a.hi.b.hi is recovered exactly from the halves.
DD Mul(const Factor& a, const Factor& b) {
    const double p = a.hi * b.hi;
    const double err = ((a.h1 * b.h1 - p) + a.h1 * b.h2 + a.h2 * b.h1) + a.h2 * b.h2;
    const double e = err + (a.hi * b.lo + a.lo * b.hi);
    const double hi = p + e;
    return {hi, e - (hi - p)};
}

DD Split(long double x) {
    const double hi = static_cast<double>(x);
    return {hi, static_cast<double>(x - static_cast<long double>(hi))};
}

// The fit's data as given, not rounded into a design: regressors X[j][k] (j = 1..Nvar)
// or, for a polynomial, the exact powers of X[1][k]; responses Y[k]; weights W[k].
struct LinearData {
    const TMatrix& X;
    const TVector& Y;
    const TVector* W;
    int N, Nvar;
    bool ConsTerm;
    bool Powers; // regressor j is X[1][k]^j, carried in double-double
};

// Normal residual g = A^T.W.(Y - A.c) of the column-scaled design (column j divided by
// 2^exponent[j], c the scaled coefficients) in double-double, from the data as given:
// accurate to about 1e-30 of |A|.|Y - A.c|, far below what the extended-precision
// reduction leaves, and free of the roundings of sqrt(W) and of the powers of X.
class NormalResidual {
public:
    NormalResidual(const LinearData& d, const std::vector<int>& exponent)
        : d_(d), exponent_(exponent), Lb_(d.ConsTerm ? 0 : 1),
          p_(static_cast<size_t>(d.Nvar - Lb_ + 1)), u_(p_), x_(p_), acc_(p_) {}

    void operator()(const std::vector<DD>& c, std::vector<long double>& g) {
        for (size_t jj = 0; jj < p_; ++jj) {
            const int e = exponent_[jj + static_cast<size_t>(Lb_)];
            u_[jj] = MakeFactor({std::ldexp(c[jj].hi, -e), std::ldexp(c[jj].lo, -e)});
            acc_[jj] = {};
        }
        // Regressors of the point in x_[first..]; the intercept (column 0) is 1.
        const size_t first = d_.ConsTerm ? 1 : 0;
        for (int k = FirstPoint; k <= d_.N; ++k) {
            if (d_.Powers) {
                if (first < p_) x_[first] = MakeFactor({d_.X[1][k], 0.0});
                for (size_t jj = first + 1; jj < p_; ++jj)
                    x_[jj] = MakeFactor(Mul(x_[jj - 1], x_[first]));
            } else {
                for (size_t jj = first; jj < p_; ++jj)
                    x_[jj] = MakeFactor({d_.X[static_cast<int>(jj) + Lb_][k], 0.0});
            }
            DD r{d_.Y[k], 0.0};
            if (d_.ConsTerm) r = Add(r, {-u_[0].hi, -u_[0].lo});
            for (size_t jj = first; jj < p_; ++jj)
                r = Add(r, Neg(Mul(x_[jj], u_[jj])));
            if (d_.W != nullptr) r = Mul(MakeFactor(r), MakeFactor({(*d_.W)[k], 0.0}));
            const Factor rf = MakeFactor(r);
            if (d_.ConsTerm) acc_[0] = Add(acc_[0], r);
            for (size_t jj = first; jj < p_; ++jj)
                acc_[jj] = Add(acc_[jj], Mul(x_[jj], rf));
        }
        g.resize(p_);
        for (size_t jj = 0; jj < p_; ++jj) {
            const int e = exponent_[jj + static_cast<size_t>(Lb_)];
            g[jj] = std::ldexp(static_cast<long double>(acc_[jj].hi) + acc_[jj].lo, -e);
        }
    }

private:
    const LinearData& d_;
    const std::vector<int>& exponent_;
    int Lb_;
    size_t p_;
    std::vector<Factor> u_, x_;
    std::vector<DD> acc_;
};

long double SumOfSquares(const std::vector<long double>& v) {
    long double s = 0.0L;
    for (const long double t : v)
        s += t * t;
    return s;
}

// Refinement on the normal equations: c += (A^T A)^-1 . A^T W (Y - A.c), the inverse from
// the decomposition of the scaled design (V.S^-2.V^T), the normal residual in double-
// double from the data as given, the coefficients carried in double-double between
// steps. The fixed point is the exact least-squares solution of the data, so this
// removes what the rounding of Q^T.(b - A.c) leaves when the residuals are large, and
// the error of the rounded design. At most MaxSteps steps. It stops when a step would
// change no coefficient in double precision (a well-conditioned fit, whose solution is
// already correctly rounded, costs one residual); a step is kept only when it lowers
// the norm of the normal residual; and the whole refinement is dropped when it raises
// an arithmetic fault (an overflow in the products, say), so it never makes a fit worse
// or faulty.
void RefineNormal(const LinearData& d, const std::vector<int>& exponent, const TVector& S,
                  const TMatrix& Vs, TVector& Coef) {
    constexpr int MaxSteps = 3;
    const int Lb = d.ConsTerm ? 0 : 1;
    const size_t p = static_cast<size_t>(d.Nvar - Lb + 1);
    std::vector<DD> c(p), trial(p);
    for (size_t jj = 0; jj < p; ++jj)
        c[jj] = {Coef[static_cast<int>(jj) + Lb], 0.0};
    std::vector<long double> g, gTrial, t(p);
    FpFlagsScope flags;
    NormalResidual residual(d, exponent);
    residual(c, g);
    long double norm = SumOfSquares(g);
    bool moved = false;
    for (int step = 0; step < MaxSteps && norm > 0.0L; ++step) {
        for (int l = Lb; l <= d.Nvar; ++l) {
            long double s = 0.0L;
            for (int j = Lb; j <= d.Nvar; ++j)
                s += static_cast<long double>(Vs[j][l]) * g[static_cast<size_t>(j - Lb)];
            const long double sl = S[l];
            t[static_cast<size_t>(l - Lb)] = s / (sl * sl);
        }
        bool changes = false;
        for (int j = Lb; j <= d.Nvar; ++j) {
            long double delta = 0.0L;
            for (int l = Lb; l <= d.Nvar; ++l)
                delta += static_cast<long double>(Vs[j][l]) * t[static_cast<size_t>(l - Lb)];
            const size_t jj = static_cast<size_t>(j - Lb);
            trial[jj] = Add(c[jj], Split(delta));
            changes = changes || trial[jj].hi + trial[jj].lo != c[jj].hi + c[jj].lo;
        }
        if (!changes) break;
        residual(trial, gTrial);
        const long double normTrial = SumOfSquares(gTrial);
        if (!(normTrial < norm)) break;
        c.swap(trial);
        g.swap(gTrial);
        norm = normTrial;
        moved = true;
    }
    if (!moved || FpFaultPending()) return;
    for (size_t jj = 0; jj < p; ++jj)
        if (!std::isfinite(c[jj].hi + c[jj].lo)) return;
    for (size_t jj = 0; jj < p; ++jj)
        Coef[static_cast<int>(jj) + Lb] = c[jj].hi + c[jj].lo;
}

// Powers: X[j] is X[1]^j (a polynomial), which the refinement evaluates exactly.
int FitLinear(const TMatrix& X, const TVector& Y, const TVector* W, int N, int Nvar, bool ConsTerm,
              bool Powers, TVector& B, TMatrix& V) {
    const int Lb = ConsTerm ? 0 : 1;
    // No coefficient to fit: nothing to decompose.
    if (Lb > Nvar) return 0;
    const int n = N - FirstPoint + 1;
    const int M = ConsTerm ? N - FirstPoint : N - FirstPoint + 1;

    TMatrix A;
    TVector b, T, Coef;
    // At least row 0 so that an empty data range still leaves valid storage.
    AllocMatrix(A, std::max(M, 0), Nvar);
    AllocVector(b, std::max(M, 0));
    AllocVector(T, Nvar);
    AllocVector(Coef, Nvar);

    // The design and the data; weighted, both rows times sqrt(W).
    auto fillDesign = [&] {
        for (int i = Lb; i <= M; ++i) {
            const int k = i - Lb + FirstPoint;
            const double s = (W == nullptr) ? 1.0 : std::sqrt((*W)[k]);
            if (W == nullptr) {
                b[i] = Y[k];
                if (ConsTerm) A[i][0] = 1.0;
                for (int j = 1; j <= Nvar; ++j)
                    A[i][j] = X[j][k];
            } else {
                b[i] = Y[k] * s;
                if (ConsTerm) A[i][0] = s;
                for (int j = 1; j <= Nvar; ++j)
                    A[i][j] = X[j][k] * s;
            }
        }
    };
    fillDesign();

    // The rank is decided on the column-equilibrated design: each column is divided by
    // the power of two nearest above its norm (a zero column is left as it is), so that
    // columns of very different size - raw powers of large or small X - do not make the
    // singular values span more than the rank tolerance allows while the data determine
    // every direction well. Scaling by powers of two is exact, and in exact arithmetic
    // the scaled problem has the same least-squares solution once its coefficients and
    // covariance are unscaled. Only a design that is rank-deficient even when scaled
    // takes the minimum-norm path on the design as it stands. A is scaled in place.
    std::vector<int> exponent(static_cast<size_t>(Nvar) + 1, 0);
    TMatrix& As = A;
    for (int j = Lb; j <= Nvar; ++j) {
        long double ss = 0.0L;
        for (int i = Lb; i <= M; ++i)
            ss += static_cast<long double>(A[i][j]) * static_cast<long double>(A[i][j]);
        const long double norm = std::sqrt(ss);
        if (!(norm > 0.0L) || !std::isfinite(norm)) continue;
        int e = 0;
        (void)std::frexp(norm, &e); // norm = m.2^e with 0.5 <= m < 1
        exponent[static_cast<size_t>(j)] = e;
        // Multiplying by 2^-e rounds exactly as ldexp does wherever 2^-e is a double.
        const double factor = std::ldexp(1.0, -e);
        const bool exact = e >= -1023 && e <= 1074;
        for (int i = Lb; i <= M; ++i)
            As[i][j] = exact ? A[i][j] * factor : std::ldexp(A[i][j], -e);
    }

    const double tol = static_cast<double>(n) * MachineEpsilon;
    LsqDecomposition dec;
    int Code = dec.Solve(As, b, Lb, M, Nvar, tol, Coef);
    if (Code != 0) return Code;
    bool fullRank = true;
    for (int l = Lb; l <= Nvar; ++l)
        fullRank = fullRank && dec.S[l] > 0.0;
    if (fullRank) {
        // The decomposition of the triangle in double leaves errors of the order of the
        // condition number times the rounding unit; one step with the residual formed in
        // extended precision removes most of them (exact data are then reproduced to
        // full precision).
        dec.Refine(As, b, Coef);
        RefineNormal({X, Y, W, N, Nvar, ConsTerm, Powers}, exponent, dec.S, dec.Vs, Coef);
    } else {
        for (int j = Lb; j <= Nvar; ++j)
            exponent[static_cast<size_t>(j)] = 0;
        fillDesign();
        Code = dec.Solve(A, b, Lb, M, Nvar, tol, Coef);
        if (Code != 0) return Code;
    }
    const TVector& S = dec.S;
    const TMatrix& Vs = dec.Vs;

    for (int l = Lb; l <= Nvar; ++l)
        T[l] = S[l] > 0.0 ? 1.0 / (S[l] * S[l]) : 0.0;
    for (int j = Lb; j <= Nvar; ++j) {
        const int ej = exponent[static_cast<size_t>(j)];
        B[j] = std::ldexp(Coef[j], -ej);
        for (int k = Lb; k <= j; ++k) {
            double sum = 0.0;
            for (int l = Lb; l <= Nvar; ++l)
                sum += Vs[j][l] * Vs[k][l] * T[l];
            sum = std::ldexp(sum, -ej - exponent[static_cast<size_t>(k)]);
            V[j][k] = sum;
            V[k][j] = sum;
        }
    }
    return 0;
}

int FitPoly(const TVector& X, const TVector& Y, const TVector* W, int N, int Deg, TVector& B,
            TMatrix& V) {
    TMatrix U;
    AllocMatrix(U, Deg, std::max(N, 0));
    for (int k = FirstPoint; k <= N; ++k) {
        if (Deg >= 1) U[1][k] = X[k];
        for (int j = 2; j <= Deg; ++j)
            U[j][k] = U[j - 1][k] * X[k];
    }
    return FitLinear(U, Y, W, N, Deg, true, true, B, V);
}

} // namespace

int FitStraightLine(const TVector& X, const TVector& Y, int N, TVector& B, TMatrix& V) {
    return FitLine(X, Y, nullptr, N, B, V);
}

int FitStraightLineWeighted(const TVector& X, const TVector& Y, const TVector& W, int N, TVector& B,
                            TMatrix& V) {
    return FitLine(X, Y, &W, N, B, V);
}

int FitLinearModel(const TMatrix& X, const TVector& Y, int N, int Nvar, bool ConsTerm, TVector& B,
                   TMatrix& V) {
    return FitLinear(X, Y, nullptr, N, Nvar, ConsTerm, false, B, V);
}

int FitLinearModelWeighted(const TMatrix& X, const TVector& Y, const TVector& W, int N, int Nvar,
                           bool ConsTerm, TVector& B, TMatrix& V) {
    return FitLinear(X, Y, &W, N, Nvar, ConsTerm, false, B, V);
}

int FitPolynomial(const TVector& X, const TVector& Y, int N, int Deg, TVector& B, TMatrix& V) {
    return FitPoly(X, Y, nullptr, N, Deg, B, V);
}

int FitPolynomialWeighted(const TVector& X, const TVector& Y, const TVector& W, int N, int Deg,
                          TVector& B, TMatrix& V) {
    return FitPoly(X, Y, &W, N, Deg, B, V);
}

} // namespace tavelo
