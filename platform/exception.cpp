/*
 * Builds the exception's message from a printf-style text plus, for a nonzero result, the code in
 * hexadecimal and its description; callers can then prepend context.
 */
#include "platform/exception.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cstdarg>
#include <cstdio>
#include <cstring>

std::string result_code_text(int32_t code)
{
    // Negative codes are looked up as FFmpeg errors, the rest as errno values.
    if (code < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof(text));
        return text;
    }
    char buffer[256] = {};
    // The GNU form returns the text, which need not be the buffer.
    return strerror_r(code, buffer, sizeof(buffer));
}

// A result of 0 is stored as unexpected_failure, but the message then gets no code line. Text
// beyond 1023 characters is cut.
Exception::Exception(int32_t result, const char* format, ...) : code(result == 0 ? unexpected_failure : result)
{
    try {
        char text[1024] = {};
        va_list arguments;
        va_start(arguments, format);
        const int written = format ? std::vsnprintf(text, sizeof(text), format, arguments) : -1;
        va_end(arguments);
        if (written < 0) {
            message = "Failed in Exception::Exception()";
            return;
        }
        message = text;
        if (result != 0) {
            char line[64];
            std::snprintf(line, sizeof(line), "\nError code : %X\n", static_cast<uint32_t>(result));
            message += line;
            message += result_code_text(result);
        }
    } catch (...) {
        message = "Failed in Exception::Exception()";
    }
}

void Exception::add_context(const char* context)
{
    // Each call goes in front, so the context added last is the first line.
    message = std::string("In ") + context + "()\n" + message;
}
