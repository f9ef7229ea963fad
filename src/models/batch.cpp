#include "models/batch.h"

#include "models/fithill.h"
#include "models/fitiexpo.h"
#include "models/fitlogis.h"
#include "models/logis2.h"
#include "models/logis3.h"
#include "numeric/fmath.h"
#include "numeric/vecmath.h"

#include <cmath>
#include <memory>
#include <vector>

namespace tavelo {

namespace {

// The elementary functions run over whole rows (numeric/vecmath): ExpArray has
// ExpChecked's substitutes, and a power b^y of a positive base given by its logarithm is
// ExpArray of y.ln b, which is PowerReal's general path (y not a whole number, see
// GeneralExponent; ln b = 0 gives y.0 = 0 and so exactly 1, as PowerReal's own rule).

// True when PowerReal takes its general path for the exponent y and y times any finite
// logarithm stays finite.
inline bool GeneralExponent(double y) {
    return std::fabs(y) < 1E300 && std::trunc(y) != y;
}

// Quotients x/c of data and a parameter stay inside [1e-300, 1e300] (no overflow and no
// underflow to 0 in the quotients the scalar routines form).
constexpr double QuotientLimit = 1E300;

// The data of one fit: X and ln X of the positive points, the range of the positive X,
// and scratch rows for the passes of an evaluation. The evaluations run one pass per
// elementary function over all points: loops of one kind of call overlap far better
// than one loop doing all of them point by point.
struct FitData {
    int N = 0;
    TVector X;
    std::vector<double> LnX; // ln X[i] for X[i] > 0, else 0
    double MinPos = 0.0, MaxPos = 0.0;
    std::vector<double> T1, T2, T3, T4;      // scratch, 1..N
    bool ConstTerm = false, General = false; // the logistic's and exponential's options
    bool AllDoses = true; // every X at least ZeroDoseLimit: the sigmoids' formula everywhere

    // Takes the points 1..n of x, keeping the rows' storage.
    void Reset(const TVector& x, int n) {
        N = n;
        X = x;
        const size_t size = static_cast<size_t>(n) + 1;
        for (std::vector<double>* row : {&LnX, &T1, &T2, &T3, &T4})
            row->assign(size, 0.0);
        MinPos = MaxPos = 0.0;
        AllDoses = true;
        for (int i = 1; i <= N; ++i) {
            AllDoses = AllDoses && X[i] >= ZeroDoseLimit;
            if (!(X[i] > 0.0)) continue;
            LnX[static_cast<size_t>(i)] = std::log(X[i]);
            if (MinPos == 0.0 || X[i] < MinPos) MinPos = X[i];
            if (X[i] > MaxPos) MaxPos = X[i];
        }
    }

    // x/c (c > 0) is a normal, finite quotient for every positive point.
    bool QuotientsSafe(double c) const {
        return MaxPos == 0.0 || (c > MaxPos / QuotientLimit && c < MinPos * QuotientLimit);
    }
    // c/x (c > 0) likewise.
    bool InverseQuotientsSafe(double c) const { return QuotientsSafe(c); }
};

using Data = std::shared_ptr<FitData>;

inline size_t Ix(int i) {
    return static_cast<size_t>(i);
}

// e^T[i] for i in 1..N, in place.
void ExpRow(std::vector<double>& T, int N) {
    ExpArray(T.data() + 1, N);
}

// ln T[i] for i in 1..N, in place.
void LnRow(std::vector<double>& T, int N) {
    LnArray(T.data() + 1, N);
}

// T[i] = b[i]^y for the bases b[i] whose logarithms Ln holds: e^(y.Ln[i]).
void PowerOfLogs(const std::vector<double>& Ln, double y, int N, std::vector<double>& T) {
    for (int i = 1; i <= N; ++i)
        T[Ix(i)] = y * Ln[Ix(i)];
    ExpRow(T, N);
}

// T[i] = the exponent of the power (x/scale)^Y (Sign 1) or (scale/x)^Y (Sign -1) at
// every point, Y.Sign.(ln x - ln scale).
void PowerExponents(const FitData& d, double lnScale, double sign, double y,
                    std::vector<double>& T) {
    for (int i = 1; i <= d.N; ++i)
        T[Ix(i)] = y * (sign * (d.LnX[Ix(i)] - lnScale));
}

// T[i] = the power (x/scale)^Y (Sign 1) or (scale/x)^Y (Sign -1) at every point,
// whatever X[i] is (non-positive points get a value that their callers do not use).
void PowerPass(const FitData& d, double lnScale, double sign, double y, std::vector<double>& T) {
    PowerExponents(d, lnScale, sign, y, T);
    ExpRow(T, d.N);
}

// The 4PL's and 5PL's values from their denominators Den (1 + P, (1 + P)^n) at the
// doses: D + (A - D)/Den, the zero-dose asymptote at X near 0, and the model's own
// function (Scalar) at the other points.
void SigmoidValues(const FitData& d, const TVector& B, const std::vector<double>& den, TVector& Y,
                   double (*Scalar)(const TVector&, double)) {
    const double top = B[3], span = B[0] - B[3];
    if (d.AllDoses) { // the loop below without its branches
        double* y = Y.data();
        for (int i = 1; i <= d.N; ++i)
            y[i] = top + span / den[Ix(i)];
        return;
    }
    const double zero = B[1] > 0.0 ? B[0] : B[3];
    for (int i = 1; i <= d.N; ++i) {
        const double x = d.X[i];
        if (std::fabs(x) < ZeroDoseLimit)
            Y[i] = zero;
        else if (x > 0.0)
            Y[i] = top + span / den[Ix(i)];
        else
            Y[i] = Scalar(B, x);
    }
}

TBatchModel Logistic4(const Data& d) {
    TBatchModel m;
    m.Values = [d](const TVector& B, TVector& Y) {
        if (!(B[2] > 0.0) || !d->QuotientsSafe(B[2]) || !GeneralExponent(B[1])) return false;
        std::vector<double>& den = d->T1;
        PowerPass(*d, std::log(B[2]), 1.0, B[1], den); // P = (x/C)^B
        for (int i = 1; i <= d->N; ++i)
            den[Ix(i)] = 1.0 + den[Ix(i)];
        SigmoidValues(*d, B, den, Y, Logis4Func);
        return true;
    };
    m.Derivs = [d](const TVector& B, const TVector&, TMatrix& D) {
        if (!(B[2] > 0.0) || !d->QuotientsSafe(B[2]) || !GeneralExponent(B[1])) return false;
        const double lnC = std::log(B[2]);
        PowerPass(*d, lnC, 1.0, B[1], d->T1);
        const bool rising = B[1] > 0.0;
        for (int i = 1; i <= d->N; ++i) {
            const double x = d->X[i];
            if (x < ZeroDoseLimit) {
                D[0][i] = rising ? 1.0 : 0.0;
                D[1][i] = 0.0;
                D[2][i] = 0.0;
                D[3][i] = rising ? 0.0 : 1.0;
                continue;
            }
            const double lnU = d->LnX[Ix(i)] - lnC;
            const double P = d->T1[Ix(i)];
            const double q = 1.0 / (1.0 + P);
            const double t = q * (B[0] - B[3]) * q;
            D[0][i] = q;
            D[1][i] = lnU * (-t * P);
            D[2][i] = t * B[1] * P / B[2];
            D[3][i] = 1.0 - q;
        }
        return true;
    };
    return m;
}

TBatchModel Logistic5(const Data& d) {
    TBatchModel m;
    m.Values = [d](const TVector& B, TVector& Y) {
        if (!(B[2] > 0.0) || !d->QuotientsSafe(B[2]) || !GeneralExponent(B[1]) ||
            !GeneralExponent(B[4]))
            return false;
        std::vector<double>& t = d->T1;
        // (1 + P)^n, P = (x/C)^B = e^(B.(ln x - ln C)), in one pass over the exponents.
        PowerExponents(*d, std::log(B[2]), 1.0, B[1], t);
        OnePlusExpPowerArray(t.data() + 1, d->N, B[4]);
        SigmoidValues(*d, B, t, Y, Logis5Func);
        return true;
    };
    m.Derivs = [d](const TVector& B, const TVector&, TMatrix& D) {
        const double n = B[4];
        if (!(B[2] > 0.0) || !d->QuotientsSafe(B[2]) || !GeneralExponent(B[1]) ||
            !GeneralExponent(n) || !GeneralExponent(n + 1.0))
            return false;
        const double lnC = std::log(B[2]);
        std::vector<double>&P = d->T1, &lnQ = d->T2, &Qn = d->T3, &Qn1 = d->T4;
        PowerPass(*d, lnC, 1.0, B[1], P);
        for (int i = 1; i <= d->N; ++i) // ln q, q = 1/(1 + P)
            lnQ[Ix(i)] = 1.0 / (1.0 + P[Ix(i)]);
        LnRow(lnQ, d->N);
        PowerOfLogs(lnQ, n, d->N, Qn);        // q^n
        PowerOfLogs(lnQ, n + 1.0, d->N, Qn1); // q^(n+1)
        const bool rising = B[1] > 0.0;
        for (int i = 1; i <= d->N; ++i) {
            const double x = d->X[i];
            if (x < ZeroDoseLimit) {
                D[0][i] = rising ? 1.0 : 0.0;
                D[1][i] = 0.0;
                D[2][i] = 0.0;
                D[3][i] = rising ? 0.0 : 1.0;
                D[4][i] = 0.0;
                continue;
            }
            const double lnU = d->LnX[Ix(i)] - lnC;
            const double Q = Qn[Ix(i)];
            const double t = Qn1[Ix(i)] * ((B[0] - B[3]) * n) * P[Ix(i)];
            D[0][i] = Q;
            D[1][i] = -lnU * t;
            D[2][i] = t * B[1] / B[2];
            D[3][i] = 1.0 - Q;
            D[4][i] = lnQ[Ix(i)] * Q * (B[0] - B[3]);
        }
        return true;
    };
    return m;
}

TBatchModel Hill(const Data& d) {
    TBatchModel m;
    m.Values = [d](const TVector& B, TVector& Y) {
        if (!(B[1] > 0.0) || !d->InverseQuotientsSafe(B[1]) || !GeneralExponent(B[2])) return false;
        PowerPass(*d, std::log(B[1]), -1.0, B[2], d->T1);
        for (int i = 1; i <= d->N; ++i) {
            const double x = d->X[i];
            Y[i] = x > 0.0 ? B[0] / (1.0 + d->T1[Ix(i)]) : HillFunc(B, x);
        }
        return true;
    };
    m.Derivs = [d](const TVector& B, const TVector& Ycalc, TMatrix& D) {
        if (!(B[1] > 0.0) || !d->InverseQuotientsSafe(B[1]) || !GeneralExponent(B[2])) return false;
        const double lnK = std::log(B[1]);
        PowerPass(*d, lnK, -1.0, B[2], d->T1);
        TVector row(3, 0.0);
        for (int i = 1; i <= d->N; ++i) {
            const double x = d->X[i];
            if (x > 0.0) {
                const double lnR = -(d->LnX[Ix(i)] - lnK);
                const double P = d->T1[Ix(i)];
                const double q = 1.0 / (1.0 + P);
                const double t = P * (-Ycalc[i] * q);
                D[0][i] = q;
                D[1][i] = t * B[2] / B[1];
                D[2][i] = lnR * t;
            } else {
                HillDeriv(B, row, x, Ycalc[i]);
                for (int j = 0; j <= 2; ++j)
                    D[j][i] = row[j];
            }
        }
        return true;
    };
    return m;
}

// e^T[i] for i in 1..N with ExpChecked's substitutes, by the C library's exp. The models
// with one exponential per point use it: on a plate's few points the array kernel gains
// nothing there, and the flat valleys of the logistic are sensitive to the last bit of
// each value, where the library's exp (nearly always the nearest double) and the
// kernel (within one unit) differ in one case of ten.
void LibraryExpRow(std::vector<double>& T, int N) {
    for (int i = 1; i <= N; ++i) {
        const double x = T[Ix(i)];
        T[Ix(i)] = x < MinLog ? 0.0 : x > MaxLog ? MaxNum : std::exp(x);
    }
}

// u = e^(-a.x + b) at every point (ExpChecked's substitutes).
void LogisticExpPass(const FitData& d, const TVector& B, std::vector<double>& U) {
    for (int i = 1; i <= d.N; ++i)
        U[Ix(i)] = -B[2] * d.X[i] + B[3];
    LibraryExpRow(U, d.N);
}

TBatchModel Logistic(const Data& d) {
    TBatchModel m;
    m.Values = [d](const TVector& B, TVector& Y) {
        const bool constTerm = d->ConstTerm, general = d->General;
        if (general && !GeneralExponent(B[4])) return false;
        std::vector<double>& den = d->T1;
        LogisticExpPass(*d, B, den);
        const int n = d->N;
        double* t = den.data();
        for (int i = 1; i <= n; ++i)
            t[i] = 1.0 + t[i];
        if (general) {
            LnRow(den, n);
            PowerOfLogs(den, B[4], n, den);
        }
        double* y = Y.data();
        if (constTerm) {
            const double bottom = B[0], span = B[1] - B[0];
            for (int i = 1; i <= n; ++i)
                y[i] = bottom + span / t[i];
        } else {
            const double top = B[1];
            for (int i = 1; i <= n; ++i)
                y[i] = top / t[i];
        }
        return true;
    };
    m.Derivs = [d](const TVector& B, const TVector&, TMatrix& D) {
        const bool general = d->General;
        if (general && !GeneralExponent(B[4])) return false;
        std::vector<double>&U = d->T1, &lnQ = d->T2, &Qn = d->T3;
        LogisticExpPass(*d, B, U);
        if (general) {
            for (int i = 1; i <= d->N; ++i)
                lnQ[Ix(i)] = 1.0 / (1.0 + U[Ix(i)]);
            LnRow(lnQ, d->N);
            PowerOfLogs(lnQ, B[4], d->N, Qn);
        }
        const double delta = B[0] - B[1];
        for (int i = 1; i <= d->N; ++i) {
            const double u = U[Ix(i)];
            const double q = 1.0 / (1.0 + u);
            const double Q = general ? Qn[Ix(i)] : q;
            D[0][i] = 1.0 - Q;
            D[1][i] = Q;
            // As LogisticDeriv: u.q first when delta.u could overflow.
            const bool plainIsFinite =
                std::islessequal(u, 1.0) || std::islessequal(std::fabs(delta), 0.5 * (MaxNum / u));
            double d3 = plainIsFinite ? delta * u * q * Q : delta * (u * q) * Q;
            if (general) d3 *= B[4];
            D[3][i] = d3;
            D[2][i] = -d->X[i] * d3;
            if (general) D[4][i] = -lnQ[Ix(i)] * delta * Q;
        }
        return true;
    };
    return m;
}

TBatchModel IncreasingExponential(const Data& d) {
    TBatchModel m;
    m.Values = [d](const TVector& B, TVector& Y) {
        const bool constTerm = d->ConstTerm;
        std::vector<double>& U = d->T1;
        for (int i = 1; i <= d->N; ++i)
            U[Ix(i)] = -d->X[i] * B[2];
        LibraryExpRow(U, d->N);
        for (int i = 1; i <= d->N; ++i)
            Y[i] = constTerm ? (1.0 - U[Ix(i)]) * B[1] + B[0] : (1.0 - U[Ix(i)]) * B[1];
        return true;
    };
    m.Derivs = [d](const TVector& B, const TVector&, TMatrix& D) {
        std::vector<double>& U = d->T1;
        for (int i = 1; i <= d->N; ++i)
            U[Ix(i)] = -B[2] * d->X[i];
        LibraryExpRow(U, d->N);
        for (int i = 1; i <= d->N; ++i) {
            const double u = U[Ix(i)];
            D[0][i] = 1.0;
            D[1][i] = 1.0 - u;
            D[2][i] = d->X[i] * B[1] * u;
        }
        return true;
    };
    return m;
}

} // namespace

namespace {

// The rows of one fit. One set per thread, taken again by the next fit once no
// batch model of an earlier fit holds it: a fit of a plate's few points would
// otherwise spend a good part of its time allocating them.
Data RowsFor(const ModelSpec& M, const TVector& X, int N) {
    thread_local Data spare;
    Data data = spare && spare.use_count() == 1 ? spare : std::make_shared<FitData>();
    spare = data;
    data->Reset(X, N);
    data->ConstTerm = M.ConstTerm;
    data->General = M.General;
    return data;
}

} // namespace

TBatchModel Logistic4Batch(const ModelSpec& M, const TVector& X, int N) {
    return Logistic4(RowsFor(M, X, N));
}
TBatchModel Logistic5Batch(const ModelSpec& M, const TVector& X, int N) {
    return Logistic5(RowsFor(M, X, N));
}
TBatchModel HillBatch(const ModelSpec& M, const TVector& X, int N) {
    return Hill(RowsFor(M, X, N));
}
TBatchModel LogisticBatch(const ModelSpec& M, const TVector& X, int N) {
    return Logistic(RowsFor(M, X, N));
}
TBatchModel IncreasingExponentialBatch(const ModelSpec& M, const TVector& X, int N) {
    return IncreasingExponential(RowsFor(M, X, N));
}

} // namespace tavelo
