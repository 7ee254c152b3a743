#pragma once
// Reporting GLSL programs that fail to link: the driver's log and the source lines it names.

#include <GL/glew.h>

#include <string>
#include <vector>

// The source line numbers (1-based) that the error lines of a GLSL log name, in log order. Two log
// forms are understood: "ERROR: 0:12: ..." (the number after the second colon) and Mesa's
// "0:12(7): error: ..." (the number between the first colon and the bracket).
std::vector<int> glsl_error_lines(const std::string& log);

// The operator's message for a failed program: "Shader Load Error:", the log, the shader's name,
// then every source line the log names as "(n)\t\t" + the line.
std::string shader_error_message(const std::string& log, const std::string& name, const std::string& source);

// True when the program linked. Otherwise reads the shader's log and source, reports
// shader_error_message through the error reporter and returns false. GL thread only.
bool check_shader_program(GLuint program, GLuint shader, const std::string& name);

// The same message without reporting it (empty when the program linked).
std::string shader_program_failure(GLuint program, GLuint shader, const std::string& name);
