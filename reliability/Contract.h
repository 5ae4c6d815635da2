// Checks of the postconditions callers rely on. They run in debug, sanitizer and fuzzing builds
// (RELIABILITY_CHECKS, or no NDEBUG) and cost nothing in release builds.
#pragma once

#include <cstdio>
#include <cstdlib>

#if !defined(NDEBUG) || defined(RELIABILITY_CHECKS)
#define REL_ENSURE(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: postcondition failed: %s (%s)\n", __FILE__, __LINE__,     \
                         what, #condition);                                                        \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
#define REL_CHECKS 1
#else
#define REL_ENSURE(condition, what) ((void)0)
#define REL_CHECKS 0
#endif
