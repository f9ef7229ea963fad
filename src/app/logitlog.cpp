// Logit-log line: OD0 is the mean response of the zero-concentration points;
// every other point becomes x = lg X, y = ln(p/(1-p)) with p = Y/OD0, and the
// line y = a + b x is fitted by least squares from the sums of x, y, x^2, xy.
#include "app/logitlog.h"
#include "app/modeltable.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "numeric/fmath.h"
#include "numeric/fpfault.h"

#include <limits>

namespace tavelo {

void FitLogitLog(TVector& X, TVector& Y, int& N, FitResult& result) {
    FpFlagsScope flags;
    AllocVector(result.Params, 3);
    result.FirstParam = 0;
    result.LastParam = 1; // P0 = a and P1 = b are fitted; P2, P3 stay 0
    result.OD0 = 0.0;

    // Zero points add to OD0; the others are kept, in order, for the line.
    int zeroCount = 0;
    std::vector<double> wx, wy;
    for (int i = 1; i <= N; ++i) {
        if (std::fabs(X[i]) <= ZeroConcentrationLimit) {
            ++zeroCount;
            result.OD0 += Y[i];
        } else {
            wx.push_back(X[i]);
            wy.push_back(Y[i]);
        }
    }

    // Without zero points the mean is 0/0: the message, then the fault.
    if (zeroCount == 0) {
        result.Messages.push_back({"错误", LogitLogNoZeroText, MessageIcon::Error});
        throw ArithmeticFault(FaultInvalidText);
    }
    result.OD0 /= zeroCount;
    // Every ratio p = Y/OD0 divides by zero: the message, then the fault.
    if (result.OD0 == 0.0) {
        result.Messages.push_back({"错误", LogitLogZeroOD0Text, MessageIcon::Error});
        throw ArithmeticFault(FaultDivByZeroText);
    }

    // The non-zero points replace the data. A ratio outside (0, 1) faults in
    // the logit (logarithm of a non-positive number, or division by zero at
    // p = 1); a negative X gives lg X = -MaxNum, whose square overflows.
    const int m = static_cast<int>(wx.size());
    N = m;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (int j = 1; j <= m; ++j) {
        const double x = Log10Checked(wx[static_cast<std::size_t>(j - 1)]);
        const double p = wy[static_cast<std::size_t>(j - 1)] / result.OD0;
        const double y = std::log(p / (1.0 - p));
        X[j] = x;
        Y[j] = y;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    CheckFpFaults();

    // Fewer than two points, or all at one X, leave the slope 0/0. Rounding in
    // the sums could hide that behind a tiny denominator, so it is tested on
    // the points themselves.
    bool spread = false;
    for (int j = 2; j <= m; ++j)
        if (X[j] != X[1]) spread = true;
    if (!spread) throw ArithmeticFault(FaultInvalidText);

    const double b = (sx * sy / m - sxy) / (sx * sx / m - sxx);
    const double a = (sy - b * sx) / m;
    CheckFpFaults();
    result.Params[0] = a;
    result.Params[1] = b;
    result.PointCount = m;
    result.Status = FitStatus::Fitted;
}

namespace {

// Parameter i of the line, NaN when the fit has none there (the result is then
// not finite and the evaluation fails).
double LineParam(const FitResult& fit, std::size_t i) {
    return i < fit.Params.size() ? fit.Params[i] : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

// The line in the transformed coordinates; the conversions transform around it.
const OwnFit LogitLogOwnFit = {
    .Fit = FitLogitLog,
    .Value = [](const FitResult& fit,
                double x) { return LineParam(fit, 0) + LineParam(fit, 1) * x; },
    .Inverse =
        [](const FitResult& fit, double y, double& x) {
            x = (y - LineParam(fit, 0)) / LineParam(fit, 1);
            return true;
        },
};

} // namespace tavelo
