#pragma once
// Random numbers of 15 bits, 0..32767, for the places whose arithmetic relies on that range (the
// value animator's random curves, number pools). Each thread has its own sequence, starting from
// seed 1 until qel_srand seeds it.

#include <cstdint>

constexpr int qel_rand_max = 32767;

// The next number of this thread's sequence, 0..qel_rand_max.
int qel_rand();
// Restarts this thread's sequence.
void qel_srand(uint32_t seed);
