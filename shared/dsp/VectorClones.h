#pragma once

// Functions marked with KIVO_VECTOR_CLONES are also built for wider vector units on x86 Linux; the
// variant is picked at load time. Without fused multiply-adds every variant computes the same
// numbers. The thread sanitizer cannot run the load-time selection (it happens before its runtime
// starts), so sanitized builds keep the one portable variant.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__) \
    && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
 #define KIVO_VECTOR_CLONES __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#else
 #define KIVO_VECTOR_CLONES
#endif
