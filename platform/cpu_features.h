#pragma once

// Whether the processor we run on (and the system, which keeps its wider registers) has the vector
// instructions: AVX2; AVX-512's foundation with its byte and word operations. The vector forms of
// the media converters and encoders ask once and keep the answer.
inline bool cpu_supports_avx2()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

inline bool cpu_supports_avx512bw()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}
