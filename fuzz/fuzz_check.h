/*
 * Gives the fuzz targets an assertion that does not depend on NDEBUG and aborts, which a fuzzer
 * reports as a crash.
 */
#pragma once
// A failed fuzz property names its line before stopping.
#include <cstdio>
#include <cstdlib>

// The do/while wrapper makes it one statement, usable in an unbraced if.
#define check(ok)                                                           \
    do {                                                                    \
        if (!(ok)) {                                                        \
            std::fprintf(stderr, "property failed at line %d\n", __LINE__); \
            std::abort();                                                   \
        }                                                                   \
    } while (0)
