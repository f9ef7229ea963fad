// A table row for the guarded scalar functions: the call, its expected result
// and the MathErrorCode it leaves, and the check every row goes through.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "numeric/fmath.h"

namespace tavelo {

inline constexpr int FaultFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

struct ScalarCase {
    const char* name;
    double (*call)();
    double expected;
    double relTol; // 0: exact
    int code;      // MathErrorCode after the call
};

// Runs one row with MathErrorCode preset to `staleCode` (to show a reset) and the
// IEEE flags cleared; checks the result, the code and that no fault flag is left.
inline void ExpectScalarCase(const ScalarCase& c, int staleCode) {
    SCOPED_TRACE(c.name);
    MathErrorCode = staleCode;
    std::feclearexcept(FE_ALL_EXCEPT);
    const double got = c.call();
    EXPECT_EQ(std::fetestexcept(FaultFlags), 0) << "fault flag left raised";
    EXPECT_EQ(MathErrorCode, c.code);
    if (c.relTol == 0)
        EXPECT_EQ(got, c.expected);
    else
        EXPECT_NEAR(got, c.expected, c.relTol * std::fabs(c.expected));
}

} // namespace tavelo
