#pragma once

// Functions marked with KIVO_VECTOR_CLONES are also built for wider vector units on x86 Linux; the
// variant is picked at load time. Without fused multiply-adds every variant computes the same
// numbers. The thread sanitizer cannot run the load-time selection (it happens before its runtime
// starts), so sanitized builds keep the one portable variant.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__) \
    && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
 #define KIVO_HAS_VECTOR_CLONES 1
 #define KIVO_VECTOR_CLONES __attribute__ ((target_clones ("avx512f", "avx2", "default")))
#else
 #define KIVO_HAS_VECTOR_CLONES 0
 #define KIVO_VECTOR_CLONES
#endif

// A helper that must be inlined wherever it is used: a vector helper, so that no vector crosses a
// call boundary, or a per-sample step, so that it shares its loop's registers.
#if defined(__GNUC__) || defined(__clang__)
 #define KIVO_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
 #define KIVO_ALWAYS_INLINE inline
#endif

namespace kivo
{
// How many doubles the running variant's vector registers hold, so that a function can size its
// vectors to the unit: a comparison of vectors wider than the unit is split lane by lane. Each
// variant compiles every branch on it and only ever takes its own.
#if KIVO_HAS_VECTOR_CLONES
inline const int vectorDoubles = (__builtin_cpu_init(), __builtin_cpu_supports ("avx512f") ? 8
                                                        : __builtin_cpu_supports ("avx2")  ? 4
                                                                                           : 2);
#else
inline constexpr int vectorDoubles = 2;
#endif

#if defined(__GNUC__) || defined(__clang__)
// The vector types of each width, spelled out (a vector size that depends on a template parameter
// is not taken as one): `lanes` doubles, as many 64-bit patterns (comparison results), and as many
// floats.
template <int lanes>
struct VectorTypes;

template <>
struct VectorTypes<2>
{
    using Doubles = double __attribute__ ((vector_size (16)));
    using Bits = long long __attribute__ ((vector_size (16)));
    using Floats = float __attribute__ ((vector_size (8)));
};

template <>
struct VectorTypes<4>
{
    using Doubles = double __attribute__ ((vector_size (32)));
    using Bits = long long __attribute__ ((vector_size (32)));
    using Floats = float __attribute__ ((vector_size (16)));
};

template <>
struct VectorTypes<8>
{
    using Doubles = double __attribute__ ((vector_size (64)));
    using Bits = long long __attribute__ ((vector_size (64)));
    using Floats = float __attribute__ ((vector_size (32)));
};
#endif
} // namespace kivo
