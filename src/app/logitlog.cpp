// Placeholder until the logit-log line lands: every fit is refused.
#include "app/logitlog.h"

namespace tavelo {

void FitLogitLog(TVector&, TVector&, int&, FitResult& result) {
    result.Status = FitStatus::Refused;
    result.Messages.push_back({"错误", "Logit-log直线回归尚未实现", MessageIcon::Error});
}

} // namespace tavelo
