// The fuzz targets' own assertion: a failed check names itself and aborts, which
// libFuzzer reports as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

#define Check(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #condition);           \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
