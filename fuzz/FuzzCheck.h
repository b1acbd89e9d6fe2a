#pragma once

#include <cstdio>
#include <cstdlib>

// A property every input must keep. A broken one ends the run like a crash, so that libFuzzer keeps
// the input that broke it.
#define KIVO_FUZZ_CHECK(condition, ...)                                    \
    do                                                                     \
    {                                                                      \
        if (! (condition))                                                 \
        {                                                                  \
            std::fprintf (stderr, "fuzz check failed: %s: ", #condition);  \
            std::fprintf (stderr, __VA_ARGS__);                            \
            std::fprintf (stderr, "\n");                                   \
            std::abort();                                                  \
        }                                                                  \
    } while (false)
