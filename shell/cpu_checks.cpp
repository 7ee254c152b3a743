/*
 * Asks the processor for SSE2 through CPUID, and tests whether a 16-byte alignment request is
 * honoured on the stack.
 */
#include "shell/cpu_checks.h"

#include <cstdio>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

bool sse2_in_feature_bits(uint32_t edx)
{
    return (edx & (1u << 26)) != 0;
}

bool has_sse2()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    // __get_cpuid returns 0 when leaf 1 is unavailable, and edx is then not consulted.
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && sse2_in_feature_bits(edx);
#else
    return false;
#endif
}

int check_alignment_of(const volatile void* address)
{
    // An address ending in hexadecimal 8 leaves remainder 8 and fails.
    if (reinterpret_cast<uintptr_t>(address) % 16 == 0) {
        return 0;
    }
    std::printf("Compiler did not align stack variables. \n");
    std::fflush(stdout);
    return -1;
}

int check_stack_alignment()
{
    alignas(16) volatile float probe[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    return check_alignment_of(&probe[0]);
}
