/*
 * A linear congruential generator for each thread; seed 1 yields 41 first.
 */
#include "widgets/qel_random.h"

namespace {
thread_local uint32_t state = 1;
}

int qel_rand()
{
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7fffu);
}

void qel_srand(uint32_t seed)
{
    state = seed;
}
