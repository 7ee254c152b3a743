#pragma once
// The program's general exception: a message and a 32-bit result code. The capture graph throws
// it, and every layer that passes one on puts "In <its name>()" in front of the message, so the
// text reads from the outermost caller down to the call that failed.

#include <cstdint>
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    // The code stored for a failure that brings no code of its own.
    static constexpr int32_t unexpected_failure = static_cast<int32_t>(0x8000FFFFu);

    // The message is the format filled in printf style, cut to 1023 characters. A code other than 0
    // appends "\nError code : <code in hex>\n" and the system's text for the code; code 0 is
    // stored as unexpected_failure and adds nothing.
    Exception(int32_t code, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;

    const char* what() const noexcept override { return message.c_str(); }

    // Puts the line "In " + context + "()" in front of the message; the code stays.
    void add_context(const char* context);

    std::string message;
    int32_t code;
};

// The system's text for a result code: a negative code is one of the media library's error
// numbers, a positive one a system error number.
std::string result_code_text(int32_t code);
