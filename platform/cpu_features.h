#pragma once

// Whether the processor we run on has the AVX2 instructions. The vector forms of the media
// converters and encoders ask it once and keep the answer.
inline bool cpu_supports_avx2()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
