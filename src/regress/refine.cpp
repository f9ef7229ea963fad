// Levenberg-Marquardt with its steps solved through the orthogonal factorisation
// of the scaled Jacobian, damped by plane rotations: the refinement of a
// least-squares curve along a flat valley, where the normal equations lose the
// step's direction.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "numeric/fpfault.h"
#include "regress/regress.h"

namespace tavelo {

namespace {

// Relative change of the sum below which an accepted step ends the refinement.
constexpr double SumTolerance = 1e-14;
// Relative length of a scaled step below which it ends the refinement.
constexpr double StepTolerance = 1e-13;
// Rejected trial points allowed per Jacobian before the refinement gives up.
constexpr int MaxRejections = 40;
// Damping beyond this multiple of the largest squared singular value leaves no step.
constexpr double MaxDamping = 1e16;

struct Problem {
    const TRegFunc& Func;
    const TDerivProc& Deriv;
    const TBatchModel* Batch; // fast path, or null
    const TVector& X;
    const TVector& Y;
    int N, First, Last;
    const TVector& Bmin;
    const TVector& Bmax;
    TVector& Ycalc;  // the fast path's values
    TMatrix& D;      // the fast path's derivatives, D[j][i]
    TVector& Nudged; // parameters moved by a few units in the last place
};

// An N x P matrix stored by columns, each column's points at 1..N (index 0
// unused, as in the data vectors): the triangularisation runs down columns.
struct Columns {
    std::vector<double> Data;
    int Stride = 0;
    void Resize(int N, int P) {
        Stride = N + 1;
        Data.assign(static_cast<std::size_t>(Stride) * static_cast<std::size_t>(P), 0.0);
    }
    double* Column(int j) { return Data.data() + static_cast<std::size_t>(Stride) * (j - 1); }
    const double* Column(int j) const {
        return Data.data() + static_cast<std::size_t>(Stride) * (j - 1);
    }
};

// The arrays of a refinement, one set per thread, kept from call to call so
// that a refinement that ends at once costs no allocation.
struct Scratch {
    TVector Ycalc, R, Rtrial, D, Scale, Z, Trial, QR, V1, Rhs, Row, Nudged;
    Columns J, A;
    TMatrix BatchD, T, Rd, M, S;
};

Scratch& ThreadScratch() {
    thread_local Scratch scratch;
    return scratch;
}

// Whether parameter j is stepped in its logarithm: one whose lower bound is
// positive. A valley towards a limit of the family runs along a power of such
// a parameter (n B constant as n -> 0, say), a straight line in logarithms.
bool InLog(const Problem& p, int j) {
    return p.Bmin[j] > 0.0;
}

// The residuals Y - Func(B, X) into R and their sum of squares; infinity when a
// parameter lies outside its bounds, a value is not finite or the evaluation
// raises an arithmetic fault (the flags are cleared again).
double Residuals(const Problem& p, const TVector& B, TVector& R) {
    constexpr double Inf = std::numeric_limits<double>::infinity();
    for (int j = p.First; j <= p.Last; ++j)
        if (!(B[j] >= p.Bmin[j] && B[j] <= p.Bmax[j])) return Inf;
    ClearFpFaults();
    double sum = 0.0;
    const bool batch = p.Batch && p.Batch->Values && p.Batch->Values(B, p.Ycalc);
    for (int i = FirstPoint; i <= p.N; ++i) {
        R[i] = p.Y[i] - (batch ? p.Ycalc[i] : p.Func(B, p.X[i]));
        sum += R[i] * R[i];
    }
    const bool fault = FpFaultPending();
    ClearFpFaults();
    return fault || !std::isfinite(sum) ? Inf : sum;
}

// The Jacobian of the model values, column j - First + 1 of J for parameter j;
// false when a value is not finite or the evaluation raises an arithmetic fault.
bool Jacobian(const Problem& p, const TVector& B, const TVector& R, Columns& J, TVector& D) {
    ClearFpFaults();
    bool batch = false;
    if (p.Batch && p.Batch->Derivs) {
        for (int i = FirstPoint; i <= p.N; ++i)
            p.Ycalc[i] = p.Y[i] - R[i];
        batch = p.Batch->Derivs(B, p.Ycalc, p.D);
        if (!batch) {
            // The fast path declines a few exact values on which the scalar
            // routines take another path (a whole-number exponent n or n + 1,
            // as the starting curves have); the Jacobian only steers the
            // step, so it is formed a few units in the last place away,
            // where the fast path takes the parameters, before point by point.
            constexpr double Nudge = 1.0 + 4.0 * std::numeric_limits<double>::epsilon();
            TVector& nudged = p.Nudged;
            nudged = B;
            for (int j = p.First; j <= p.Last; ++j)
                nudged[j] = B[j] * Nudge;
            batch = p.Batch->Derivs(nudged, p.Ycalc, p.D);
        }
    }
    if (batch) {
        for (int j = p.First; j <= p.Last; ++j) {
            double* col = J.Column(j - p.First + 1);
            const double* d = p.D[static_cast<std::size_t>(j)].data();
            if (InLog(p, j)) {
                const double b = B[j];
                for (int i = FirstPoint; i <= p.N; ++i)
                    col[i] = d[i] * b;
            } else {
                for (int i = FirstPoint; i <= p.N; ++i)
                    col[i] = d[i];
            }
        }
    } else {
        for (int i = FirstPoint; i <= p.N; ++i) {
            p.Deriv(p.Func, B, D, p.X[i], p.Y[i] - R[i]);
            for (int j = p.First; j <= p.Last; ++j)
                J.Column(j - p.First + 1)[i] = InLog(p, j) ? D[j] * B[j] : D[j];
        }
    }
    bool finite = true;
    for (int j = 1; j <= p.Last - p.First + 1; ++j) {
        const double* col = J.Column(j);
        for (int i = FirstPoint; i <= p.N; ++i)
            finite = finite && std::isfinite(col[i]);
    }
    const bool fault = FpFaultPending();
    ClearFpFaults();
    return finite && !fault;
}

// The sum of a[i] b[i] for i in from..to, in four interleaved partial sums:
// one running sum would wait on each addition before the next.
double Dot(const double* a, const double* b, int from, int to) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = from;
    for (; i + 3 <= to; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i <= to; ++i)
        s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

// x[from..to] reflected in the plane orthogonal to v[from..to] (vv = |v|^2).
void Reflect(const double* v, double vv, double* x, int from, int to) {
    const double t = 2.0 * Dot(v, x, from, to) / vv;
    for (int i = from; i <= to; ++i)
        x[i] -= t * v[i];
}

// Householder QR of the columns 1..P of A (points 1..N) in place, the
// reflections applied to R as well: on return the entries 1..k of column k are
// the factor's, and the first P entries of R are those of Q^T R. The steps then
// need the P x P factor only, not the N x P Jacobian.
void Triangularise(Columns& A, TVector& R, int N, int P, TVector& v) {
    for (int k = 1; k <= P; ++k) {
        double* a = A.Column(k);
        const double norm = std::sqrt(Dot(a, a, k, N));
        if (norm == 0.0) continue;
        const double alpha = a[k] > 0.0 ? -norm : norm;
        for (int i = k; i <= N; ++i)
            v[i] = a[i];
        v[k] -= alpha;
        const double vv = Dot(v.data(), v.data(), k, N);
        if (vv == 0.0) continue;
        for (int j = k + 1; j <= P; ++j)
            Reflect(v.data(), vv, A.Column(j), k, N);
        Reflect(v.data(), vv, R.data(), k, N);
        a[k] = alpha;
    }
}

// The largest squared singular value of the P x P upper triangular T, the
// largest eigenvalue of M = T^T T: M squared Squarings times (scaled to its
// largest element each time) is M^(2^Squarings), whose widest column points
// along the leading eigenvector (the other directions shrink by (l2/l1)^256);
// the Rayleigh quotient |T v|^2 / |v|^2 of that column is the eigenvalue, to
// rounding where the two largest differ, between them where they nearly
// agree. A fixed count of small products, where a power iteration's count
// depends on the gap. M and S are scratch (P x P), v and u vectors. 0 for a
// zero T; NaN where T is not finite.
double LargestSquaredSingularValue(const TMatrix& T, int P, TMatrix& M, TMatrix& S, TVector& v,
                                   TVector& u) {
    constexpr int Squarings = 8;
    for (int j = 1; j <= P; ++j)
        for (int k = j; k <= P; ++k) {
            double t = 0.0;
            for (int i = 1; i <= std::min(j, k); ++i)
                t += T[i][j] * T[i][k];
            M[j][k] = M[k][j] = t;
        }
    for (int it = 0; it < Squarings; ++it) {
        double big = 0.0;
        for (int j = 1; j <= P; ++j)
            for (int k = 1; k <= P; ++k)
                big = std::fmax(big, std::fabs(M[j][k]));
        if (!(big > 0.0)) break;
        for (int j = 1; j <= P; ++j)
            for (int k = 1; k <= P; ++k)
                M[j][k] /= big;
        for (int j = 1; j <= P; ++j)
            for (int k = j; k <= P; ++k) {
                double t = 0.0;
                for (int i = 1; i <= P; ++i)
                    t += M[j][i] * M[i][k];
                S[j][k] = S[k][j] = t;
            }
        std::swap(M, S);
    }
    int widest = 1;
    double widestNorm = -1.0;
    for (int k = 1; k <= P; ++k) {
        double norm = 0.0;
        for (int j = 1; j <= P; ++j)
            norm += M[j][k] * M[j][k];
        if (!(norm <= widestNorm)) {
            widestNorm = norm;
            widest = k;
        }
    }
    double vv = 0.0, uu = 0.0;
    for (int k = 1; k <= P; ++k) {
        v[k] = M[k][widest];
        vv += v[k] * v[k];
    }
    if (!(vv > 0.0)) return vv;
    for (int j = 1; j <= P; ++j) {
        double t = 0.0;
        for (int k = j; k <= P; ++k)
            t += T[j][k] * v[k];
        u[j] = t;
        uu += t * t;
    }
    return uu / vv;
}

// The damped step z minimising |T z - c|^2 + mu |z|^2 for the P x P upper
// triangular T and c: the rows sqrt(mu) e_k are appended to [T | c] and rotated
// into it one by one (Givens), so that the triangle Rd of the augmented system
// is formed without the normal equations; then back substitution. Rhs and Row
// are scratch. False when a diagonal element of the result is zero.
bool DampedStep(const TMatrix& T, const TVector& c, int P, double mu, TMatrix& Rd, TVector& rhs,
                TVector& row, TVector& z) {
    for (int j = 1; j <= P; ++j) {
        for (int k = 1; k <= P; ++k)
            Rd[j][k] = k >= j ? T[j][k] : 0.0;
        rhs[j] = c[j];
    }
    const double root = std::sqrt(mu);
    for (int k = 1; k <= P; ++k) {
        std::fill(row.begin(), row.end(), 0.0);
        row[k] = root;
        double extra = 0.0; // the appended row's right-hand side
        for (int j = k; j <= P; ++j) {
            if (row[j] == 0.0) continue;
            const double r = std::hypot(Rd[j][j], row[j]);
            const double cs = Rd[j][j] / r, sn = row[j] / r;
            Rd[j][j] = r;
            for (int l = j + 1; l <= P; ++l) {
                const double a = Rd[j][l], b = row[l];
                Rd[j][l] = cs * a + sn * b;
                row[l] = cs * b - sn * a;
            }
            const double a = rhs[j];
            rhs[j] = cs * a + sn * extra;
            extra = cs * extra - sn * a;
        }
    }
    for (int j = P; j >= 1; --j) {
        if (Rd[j][j] == 0.0) return false;
        double t = rhs[j];
        for (int l = j + 1; l <= P; ++l)
            t -= Rd[j][l] * z[l];
        z[j] = t / Rd[j][j];
    }
    return true;
}

} // namespace

RefineCounts RefineLeastSquares(const TRegFunc& Func, const TDerivProc& Deriv, const TVector& X,
                                const TVector& Y, int N, int FirstPar, int LastPar, int MaxIter,
                                TVector& B, const TVector& B_min, const TVector& B_max,
                                const TBatchModel* Batch, double Worth) {
    FpFlagsScope flags;
    RefineCounts counts;
    const int P = LastPar - FirstPar + 1;
    if (P < 1 || N < P) return counts;
    Scratch& ws = ThreadScratch();
    const Problem p{Func,     Deriv,    Batch && Batch->Values ? Batch : nullptr,
                    X,        Y,        N,
                    FirstPar, LastPar,  B_min,
                    B_max,    ws.Ycalc, ws.BatchD,
                    ws.Nudged};
    if (p.Batch) {
        AllocVector(ws.Ycalc, N);
        AllocMatrix(ws.BatchD, LastPar, N);
    }
    TVector &R = ws.R, &Rtrial = ws.Rtrial, &D = ws.D, &scale = ws.Scale, &z = ws.Z,
            &trial = ws.Trial;
    Columns &J = ws.J, &A = ws.A;
    TMatrix& T = ws.T;
    TVector& qr = ws.QR;
    trial = B;
    AllocVector(R, N);
    AllocVector(Rtrial, N);
    AllocVector(D, LastPar);
    AllocVector(scale, P);
    AllocVector(z, P);
    AllocVector(ws.Rhs, P);
    AllocVector(ws.Row, P);
    J.Resize(N, P);
    A.Resize(N, P);
    AllocMatrix(T, P, P);
    AllocMatrix(ws.Rd, P, P);
    AllocMatrix(ws.M, P, P);
    AllocMatrix(ws.S, P, P);
    AllocVector(ws.V1, N);

    double sum = Residuals(p, B, R);
    ++counts.Evaluations;
    counts.Sum = sum;
    if (!std::isfinite(sum) || sum == 0.0) return counts;

    double mu = -1.0; // set from the first Jacobian
    double nu = 2.0;
    while (counts.Iterations < MaxIter) {
        if (!Jacobian(p, B, R, J, D)) break;
        ++counts.Iterations;
        // Columns scaled by the largest norm each has had, so that the
        // damping treats parameters of every magnitude alike.
        for (int j = 1; j <= P; ++j) {
            const double* col = J.Column(j);
            scale[j] = std::fmax(scale[j], std::sqrt(Dot(col, col, FirstPoint, N)));
        }
        bool scaled = true;
        for (int j = 1; j <= P; ++j)
            scaled = scaled && scale[j] > 0.0 && std::isfinite(scale[j]);
        if (!scaled) break;
        for (int j = 1; j <= P; ++j) {
            const double* col = J.Column(j);
            double* a = A.Column(j);
            for (int i = FirstPoint; i <= N; ++i)
                a[i] = col[i] / scale[j];
        }
        ClearFpFaults();
        qr = R;
        Triangularise(A, qr, N, P, ws.V1);
        // The fall the undamped step predicts is at most |Q1^T R|^2 (equal
        // to it where A has full rank): where even that is below the share
        // the caller asks for, no further step is worth taking.
        double full = 0.0;
        for (int j = 1; j <= P; ++j) {
            full += qr[j] * qr[j];
            for (int k = 1; k <= P; ++k)
                T[j][k] = k >= j ? A.Column(k)[j] : 0.0;
        }
        if (!(full >= Worth * sum)) {
            ClearFpFaults();
            break;
        }
        // The damping starts at a thousandth of the largest squared singular
        // value of the scaled Jacobian, and is bounded by a multiple of it.
        // That value lies between the largest squared column norm and P times
        // it: the bound is tested on the column norm first, and the value
        // itself formed only where the damping starts or nears the bound.
        double widest = 0.0;
        for (int k = 1; k <= P; ++k) {
            double norm = 0.0;
            for (int j = 1; j <= k; ++j)
                norm += T[j][k] * T[j][k];
            widest = std::fmax(widest, norm);
        }
        if (!(widest > 0.0)) break;
        double largest = -1.0; // not formed yet
        const auto Largest = [&] {
            if (largest < 0.0)
                largest = LargestSquaredSingularValue(T, P, ws.M, ws.S, ws.Rhs, ws.Row);
            return largest;
        };
        if (mu < 0.0) mu = 1e-3 * Largest();

        bool accepted = false, done = false;
        for (int rejected = 0; rejected < MaxRejections && !accepted; ++rejected) {
            if (!(mu <= MaxDamping * widest) && !(mu <= MaxDamping * Largest())) {
                done = true;
                break;
            }
            // The damped step in scaled coordinates and the fall of the sum
            // that the linear model predicts for it, |c|^2 - |c - T z|^2.
            if (!DampedStep(T, qr, P, mu, ws.Rd, ws.Rhs, ws.Row, z)) {
                done = true;
                break;
            }
            double predicted = 0.0, zNorm = 0.0, bNorm = 0.0;
            for (int j = 1; j <= P; ++j) {
                double tz = 0.0;
                for (int k = j; k <= P; ++k)
                    tz += T[j][k] * z[k];
                predicted += tz * (2.0 * qr[j] - tz);
            }
            for (int j = 1; j <= P; ++j) {
                const int k = FirstPar + j - 1;
                const bool inLog = InLog(p, k);
                zNorm += z[j] * z[j];
                const double b = scale[j] * (inLog ? std::log(B[k]) : B[k]);
                bNorm += b * b;
                trial[k] = inLog ? B[k] * std::exp(z[j] / scale[j]) : B[k] + z[j] / scale[j];
            }
            if (std::sqrt(zNorm) <= StepTolerance * (std::sqrt(bNorm) + StepTolerance) ||
                !(predicted > SumTolerance * sum)) {
                done = true;
                break;
            }
            const double next = Residuals(p, trial, Rtrial);
            ++counts.Evaluations;
            const double rho = (sum - next) / predicted;
            if (next < sum && rho > 0.0) {
                const double fall = sum - next;
                B = trial;
                std::swap(R, Rtrial);
                sum = next;
                const double t = 2.0 * rho - 1.0;
                mu *= std::fmax(1.0 / 3.0, 1.0 - t * t * t);
                nu = 2.0;
                accepted = true;
                done = fall <= SumTolerance * sum;
            } else {
                mu *= nu;
                nu *= 2.0;
            }
        }
        if (done || !accepted) break;
    }
    counts.Sum = sum;
    return counts;
}

} // namespace tavelo
