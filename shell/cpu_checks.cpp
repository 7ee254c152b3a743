#include "shell/cpu_checks.h"

#include <cstdint>
#include <cstdio>

bool has_sse2()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

int check_stack_alignment()
{
    alignas(16) volatile float probe[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (reinterpret_cast<uintptr_t>(&probe[0]) % 16 == 0) {
        return 0;
    }
    std::printf("Compiler did not align stack variables. \n");
    std::fflush(stdout);
    return -1;
}
