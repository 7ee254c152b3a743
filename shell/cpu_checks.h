#pragma once
// Checks of the processor and the compiler made at start-up.

#include <cstdint>

// True when the processor reports SSE2.
bool has_sse2();
// Whether the feature bits of CPUID leaf 1 (register EDX) report SSE2 (bit 26).
bool sse2_in_feature_bits(uint32_t edx);

// 0 when a local variable declared with 16-byte alignment is so aligned; otherwise prints
// "Compiler did not align stack variables. \n" on the standard output and returns -1.
int check_stack_alignment();
// The check itself, on the address of such a variable.
int check_alignment_of(const volatile void* address);
