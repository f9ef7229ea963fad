#include "app/fitstatus.h"

#include <cstddef>

namespace tavelo {

namespace {

constexpr bool RowsInEnumOrder() {
    for (std::size_t k = 0; k < FitStatusTable.size(); ++k)
        if (static_cast<std::size_t>(FitStatusTable[k].Status) != k) return false;
    return true;
}
static_assert(RowsInEnumOrder(), "FitStatusTable: one row per status, in enumeration order");
static_assert(static_cast<int>(FitStatus::ArithmeticFault) + 1 == FitStatusCount,
              "FitStatusTable: a row for every status");

constexpr FitStatusFacts UnknownStatus{FitStatus::Refused, "unknown", "unknown", false, false,
                                       ExitBadData};

} // namespace

const FitStatusFacts& FactsOfStatus(FitStatus status) {
    const auto k = static_cast<std::size_t>(status);
    return k < FitStatusTable.size() ? FitStatusTable[k] : UnknownStatus;
}

bool CurveAvailable(FitStatus status) {
    return FactsOfStatus(status).Curve;
}

bool NeedsNonConvergenceNotice(FitStatus status) {
    return FactsOfStatus(status).Notice;
}

std::string DescribeFitStatus(FitStatus status) {
    return FactsOfStatus(status).Text;
}

const char* FitStatusToken(FitStatus status) {
    return FactsOfStatus(status).Token;
}

int FitStatusExit(FitStatus status) {
    return FactsOfStatus(status).Exit;
}

} // namespace tavelo
