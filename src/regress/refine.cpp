// Levenberg-Marquardt with its steps solved through the singular value
// decomposition of the scaled Jacobian (by way of its triangular factor): the
// refinement of a least-squares curve along a flat valley, where the normal
// equations lose the step's direction.
#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/fpfault.h"
#include "numeric/svd.h"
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
    TVector& Ycalc; // the fast path's values
    TMatrix& D;     // the fast path's derivatives, D[j][i]
};

// The arrays of a refinement, one set per thread, kept from call to call so
// that a refinement that ends at once costs no allocation.
struct Scratch {
    TVector Ycalc, R, Rtrial, D, Scale, S, G, Z, Trial, QR, V1;
    TMatrix BatchD, J, A, T, V;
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

// The Jacobian of the model values, J[i][j - First + 1]; false when a value is
// not finite or the evaluation raises an arithmetic fault.
bool Jacobian(const Problem& p, const TVector& B, const TVector& R, TMatrix& J, TVector& D) {
    ClearFpFaults();
    bool finite = true;
    bool batch = false;
    if (p.Batch && p.Batch->Derivs) {
        for (int i = FirstPoint; i <= p.N; ++i)
            p.Ycalc[i] = p.Y[i] - R[i];
        batch = p.Batch->Derivs(B, p.Ycalc, p.D);
    }
    for (int i = FirstPoint; i <= p.N; ++i) {
        if (batch)
            for (int j = p.First; j <= p.Last; ++j)
                D[j] = p.D[j][i];
        else
            p.Deriv(p.Func, B, D, p.X[i], p.Y[i] - R[i]);
        for (int j = p.First; j <= p.Last; ++j) {
            const double d = InLog(p, j) ? D[j] * B[j] : D[j];
            J[i][j - p.First + 1] = d;
            finite = finite && std::isfinite(d);
        }
    }
    const bool fault = FpFaultPending();
    ClearFpFaults();
    return finite && !fault;
}

// Householder QR of A[1..N][1..P] in place, the reflections applied to R as
// well: on return the upper triangle of A's first P rows is the factor, and
// the first P entries of R are those of Q^T R. The steps then need the
// decomposition of that P x P factor only, not of the N x P Jacobian.
void Triangularise(TMatrix& A, TVector& R, int N, int P, TVector& v) {
    for (int k = 1; k <= P; ++k) {
        double norm = 0.0;
        for (int i = k; i <= N; ++i)
            norm += A[i][k] * A[i][k];
        norm = std::sqrt(norm);
        if (norm == 0.0) continue;
        const double alpha = A[k][k] > 0.0 ? -norm : norm;
        double vv = 0.0;
        for (int i = k; i <= N; ++i) {
            v[i] = A[i][k] - (i == k ? alpha : 0.0);
            vv += v[i] * v[i];
        }
        if (vv == 0.0) continue;
        for (int j = k + 1; j <= P; ++j) {
            double t = 0.0;
            for (int i = k; i <= N; ++i)
                t += v[i] * A[i][j];
            t *= 2.0 / vv;
            for (int i = k; i <= N; ++i)
                A[i][j] -= t * v[i];
        }
        double t = 0.0;
        for (int i = k; i <= N; ++i)
            t += v[i] * R[i];
        t *= 2.0 / vv;
        for (int i = k; i <= N; ++i)
            R[i] -= t * v[i];
        A[k][k] = alpha;
    }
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
                    B_max,    ws.Ycalc, ws.BatchD};
    if (p.Batch) {
        AllocVector(ws.Ycalc, N);
        AllocMatrix(ws.BatchD, LastPar, N);
    }
    TVector &R = ws.R, &Rtrial = ws.Rtrial, &D = ws.D, &scale = ws.Scale, &S = ws.S, &g = ws.G,
            &z = ws.Z, &trial = ws.Trial;
    TMatrix &J = ws.J, &A = ws.A, &T = ws.T, &V = ws.V;
    TVector& qr = ws.QR;
    trial = B;
    AllocVector(R, N);
    AllocVector(Rtrial, N);
    AllocVector(D, LastPar);
    AllocVector(scale, P);
    AllocVector(S, P);
    AllocVector(g, P);
    AllocVector(z, P);
    AllocMatrix(J, N, P);
    AllocMatrix(V, P, P);
    AllocMatrix(T, P, P);
    AllocVector(ws.V1, N);

    double sum = Residuals(p, B, R);
    ++counts.Evaluations;
    counts.Sum = sum;
    if (!std::isfinite(sum) || sum == 0.0) return counts;

    double mu = -1.0; // set from the first decomposition
    double nu = 2.0;
    while (counts.Iterations < MaxIter) {
        if (!Jacobian(p, B, R, J, D)) break;
        ++counts.Iterations;
        // Columns scaled by the largest norm each has had, so that the
        // damping treats parameters of every magnitude alike.
        for (int j = 1; j <= P; ++j) {
            double norm = 0.0;
            for (int i = FirstPoint; i <= N; ++i)
                norm += J[i][j] * J[i][j];
            scale[j] = std::fmax(scale[j], std::sqrt(norm));
        }
        bool scaled = true;
        for (int j = 1; j <= P; ++j)
            scaled = scaled && scale[j] > 0.0 && std::isfinite(scale[j]);
        if (!scaled) break;
        A = J;
        for (int i = FirstPoint; i <= N; ++i)
            for (int j = 1; j <= P; ++j)
                A[i][j] /= scale[j];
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
                T[j][k] = k >= j ? A[j][k] : 0.0;
        }
        if (!(full >= Worth * sum)) {
            ClearFpFaults();
            break;
        }
        const int svd = DecomposeSvd(T, 1, P, P, S, V);
        const bool svdFault = FpFaultPending();
        ClearFpFaults();
        if (svd != SvdOk || svdFault) break;
        double largest = 0.0;
        for (int k = 1; k <= P; ++k) {
            double gk = 0.0;
            for (int j = 1; j <= P; ++j)
                gk += T[j][k] * qr[j];
            g[k] = gk;
            largest = std::fmax(largest, S[k] * S[k]);
        }
        if (!(largest > 0.0)) break;
        if (mu < 0.0) mu = 1e-3 * largest;

        bool accepted = false, done = false;
        for (int rejected = 0; rejected < MaxRejections && !accepted; ++rejected) {
            if (!(mu <= MaxDamping * largest)) {
                done = true;
                break;
            }
            // The damped step in scaled coordinates and the fall of the sum
            // that the linear model predicts for it.
            double predicted = 0.0, zNorm = 0.0, bNorm = 0.0;
            std::fill(z.begin(), z.end(), 0.0);
            for (int k = 1; k <= P; ++k) {
                const double s2 = S[k] * S[k];
                const double c = mu / (s2 + mu);
                predicted += g[k] * g[k] * (1.0 - c * c);
                const double w = S[k] / (s2 + mu) * g[k];
                for (int j = 1; j <= P; ++j)
                    z[j] += V[j][k] * w;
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
