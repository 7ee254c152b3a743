#include "keystone/qel_framebuffer_grabber.h"

#include "compositing/shader_check.h"

GLuint qel_framebuffer_grabber::make_gl_program_with_fragment_shader(const std::string& source)
{
    const GLuint program = glCreateProgram();
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glLinkProgram(program);
    check_shader_program(program, shader, "make_gl_program_with_fragment_shader:");
    // The program keeps the shader while attached; it goes with the program.
    glDeleteShader(shader);
    return program;
}
