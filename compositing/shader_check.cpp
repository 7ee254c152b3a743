/*
 * Turns a failed GLSL link into a message for the operator. check_shader_program asks
 * shader_program_failure for the text; that one reads the log and the source back from the shader
 * object and hands them to shader_error_message, which uses glsl_error_lines to pick the source
 * lines to quote. An empty string means "linked" all the way up, which works because a failure
 * message starts with a fixed heading. The parsing functions touch no GL, while the two taking a
 * program need the context current.
 */
#include "compositing/shader_check.h"

#include "shell/log.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    // getline yields no last empty part when the text ends with the separator, so it is added
    // here: "a:" gives "a" and "", while an empty text gives no part at all.
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

// The decimal number at the start of the text (blanks skipped); false when there is none.
bool leading_number(const std::string& text, int& number)
{
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    // The cast matters because isdigit is undefined for negative char values. A sign is no digit,
    // so "-3" counts as no number.
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) {
        return false;
    }
    number = std::atoi(text.c_str() + at);
    return true;
}

}  // namespace

std::vector<int> glsl_error_lines(const std::string& log)
{
    std::vector<int> lines;
    for (const std::string& line : split(log, '\n')) {
        const std::vector<std::string> fields = split(line, ':');
        int number = 0;
        if (line.find("ERROR") != std::string::npos) {
            // "ERROR: 0:12: text" splits into "ERROR", " 0", "12" and " text", so field 2 holds
            // the line number.
            if (fields.size() > 2 && leading_number(fields[2], number)) {
                lines.push_back(number);
            }
        } else if (line.find("error") != std::string::npos) {
            // "0:12(7): error: text" has "12(7)" as field 1, and atoi stops at the bracket, giving
            // 12. Requiring the bracket keeps out lines that mention an error without a position.
            if (fields.size() > 1 && fields[1].find('(') != std::string::npos && leading_number(fields[1], number)) {
                lines.push_back(number);
            }
        }
    }
    return lines;
}

std::string shader_error_message(const std::string& log, const std::string& name, const std::string& source)
{
    std::string message = "Shader Load Error:\n\n" + log + "\n\nin shader " + name + ".fxpack\n\n---------------------\n\n";
    const std::vector<int> numbers = glsl_error_lines(log);
    if (numbers.empty()) {
        return message;
    }
    const std::vector<std::string> source_lines = split(source, '\n');
    // Walking the source instead of the numbers puts the lines in source order and quotes each
    // once: a log naming 12, 5 and 12 gives 5, then 12. Numbers past the end of the source match
    // nothing.
    for (size_t i = 0; i < source_lines.size(); ++i) {
        const int n = static_cast<int>(i + 1);
        for (int wanted : numbers) {
            if (wanted == n) {
                message += "(" + std::to_string(n) + ")\t\t" + source_lines[i] + "\n";
                break;
            }
        }
    }
    return message;
}

std::string shader_program_failure(GLuint program, GLuint shader, const std::string& name)
{
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) {
        return std::string();
    }
    std::string log;
    // When the name is no shader object, log and source stay empty and the message still has its
    // heading and the shader's name.
    if (glIsShader(shader)) {
        char text[1024] = {0};
        GLsizei length = 0;
        // GL writes at most 1023 characters and a terminating null here, so a longer log is cut.
        glGetShaderInfoLog(shader, sizeof text, &length, text);
        log.assign(text, static_cast<size_t>(std::max<GLsizei>(length, 0)));
    }
    std::string source;
    if (glIsShader(shader)) {
        GLint source_length = 0;
        glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &source_length);
        const GLint limit = 1 << 20;
        // At least 1 keeps the buffer addressable when there is no source; at most 1 MiB bounds
        // the allocation. The queried length counts the terminating null, the returned one does
        // not.
        const GLint size = std::min(std::max(source_length, 1), limit);
        std::string buffer(static_cast<size_t>(size), '\0');
        GLsizei length = 0;
        glGetShaderSource(shader, size, &length, &buffer[0]);
        source.assign(buffer.data(), static_cast<size_t>(std::max<GLsizei>(length, 0)));
    }
    return shader_error_message(log, name, source);
}

bool check_shader_program(GLuint program, GLuint shader, const std::string& name)
{
    const std::string failure = shader_program_failure(program, shader, name);
    if (failure.empty()) {
        return true;
    }
    report_error(wxString::FromUTF8(failure));
    return false;
}
