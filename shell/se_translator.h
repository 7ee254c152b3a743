#pragma once
// Faults of the processor and the operating system (access violations, divisions by zero ...).
// On this platform a fault cannot be turned into an exception safely; instead every thread that
// installs the translator has its faults caught by the crash reporter, which writes a report
// naming the fault (see platform/crash_handler.h) and may restart the program.

#include <cstdint>

// Prepares the calling thread: its faults reach the crash reporter on the thread's own
// alternate signal stack.
void install_se_translator();
// Undoes it; worker threads call it last, before they end.
void remove_se_translator();

// The name of an operating-system exception code ("ACCESS_VIOLATION" for 0xC0000005 ...);
// "Unknown OS Exception" for any other code.
const char* se_exception_name(uint32_t code);
