// Placeholder until the spline lands: every spline fit is refused.
#include "app/spline.h"

namespace tavelo {

void FitSpline(const TVector&, const TVector&, int, FitResult& result) {
    result.Status = FitStatus::Refused;
    result.Messages.push_back({"错误", "三次样条插值尚未实现", MessageIcon::Error});
}
double EvaluateSpline(const FitResult&, double) {
    return 0.0;
}
bool InvertSpline(const FitResult&, double, double&) {
    return false;
}

} // namespace tavelo
