/*
 * The first two functions pass the calling thread's set-up and release for crash reports straight
 * to the platform layer. The third is independent of them and keeps no state: it looks a code up
 * in a constant table.
 */
#include "shell/se_translator.h"

#include "platform/crash_handler.h"

void install_se_translator()
{
    platform::prepare_thread_for_crash_reports();
}

void remove_se_translator()
{
    platform::release_thread_crash_stack();
}

// The result is never null and points to a string literal, so it stays valid for the whole run and
// the caller must not free it.
const char* se_exception_name(uint32_t code)
{
    struct entry {
        uint32_t code;
        const char* name;
    };
    static const entry names[] = {
        {0x80000001u, "GUARD_PAGE"},
        {0x80000002u, "DATATYPE_MISALIGNMENT"},
        {0x80000003u, "BREAKPOINT"},
        {0x80000004u, "SINGLE_STEP"},
        {0xC0000005u, "ACCESS_VIOLATION"},
        {0xC0000006u, "IN_PAGE_ERROR"},
        {0xC0000008u, "INVALID_HANDLE"},
        {0xC000001Du, "ILLEGAL_INSTRUCTION"},
        {0xC0000025u, "NONCONTINUABLE_EXCEPTION"},
        {0xC0000026u, "INVALID_DISPOSITION"},
        {0xC000008Cu, "ARRAY_BOUNDS_EXCEEDED"},
        {0xC000008Du, "FLT_DENORMAL_OPERAND"},
        {0xC000008Eu, "FLT_DIVIDE_BY_ZERO"},
        {0xC000008Fu, "FLT_INEXACT_RESULT"},
        {0xC0000090u, "FLT_INVALID_OPERATION"},
        {0xC0000091u, "FLT_OVERFLOW"},
        {0xC0000092u, "FLT_STACK_CHECK"},
        {0xC0000093u, "FLT_UNDERFLOW"},
        {0xC0000094u, "INT_DIVIDE_BY_ZERO"},
        {0xC0000095u, "INT_OVERFLOW"},
        {0xC0000096u, "PRIV_INSTRUCTION"},
        {0xC00000FDu, "STACK_OVERFLOW"},
    };
    // All 32 bits must match: 0xC0000094 gives "INT_DIVIDE_BY_ZERO", while 0xC0000007 has no entry
    // and falls through to the text for unknown codes.
    for (const entry& e : names) {
        if (e.code == code) {
            return e.name;
        }
    }
    return "Unknown OS Exception";
}
