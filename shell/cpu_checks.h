#pragma once
// Checks of the processor and the compiler made at start-up.

// True when the processor reports SSE2.
bool has_sse2();
// 0 when a local variable declared with 16-byte alignment is so aligned; otherwise prints
// "Compiler did not align stack variables. \n" on the standard output and returns -1.
int check_stack_alignment();
