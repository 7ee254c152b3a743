/*
 * Three independent start-up steps: one compares the driver's extension strings with a fixed list
 * and returns the gaps as text, one logs displays that do not fit the frame rate, and one copies a
 * configuration file. Both file names of the copy are resolved inside the program's "config"
 * folder.
 */
#include "shell/startup_checks.h"

#include "shell/atomic_file.h"
#include "shell/log.h"
#include "shell/program_path.h"
#include "shell/qel_config.h"
#include "shell/qel_timer.h"

#include <wx/filename.h>

#include <cstdio>
#include <sstream>

namespace {

// Compares whole words, because a plain substring search would find
// "GL_EXT_framebuffer_multisample" inside "GL_EXT_framebuffer_multisample_blit_scaled" and miss
// that the shorter one is absent.
bool has_word(const std::string& list, const std::string& word)
{
    std::istringstream words(list);
    std::string item;
    while (words >> item) {
        if (item == word) {
            return true;
        }
    }
    return false;
}

wxString config_file_path(const wxString& name)
{
    return make_program_path(wxString("config") + wxFileName::GetPathSeparator() + name);
}

}  // namespace

wxString missing_gl_extensions(const std::string& gl_extensions, const std::string& glx_extensions,
                               const std::string& vendor)
{
    static const char* const required[] = {
        "GL_ARB_fragment_shader",      "GL_ARB_vertex_shader",       "GL_ARB_shader_objects",
        "GL_ARB_shading_language_100", "GL_ARB_pixel_buffer_object", "GL_ARB_texture_compression",
        "GL_EXT_framebuffer_blit",     "GL_EXT_framebuffer_object",  "GL_EXT_framebuffer_multisample",
    };
    wxString result;
    for (const char* name : required) {
        if (!has_word(gl_extensions, name)) {
            result += wxString("Driver does not support neccessary OpenGL Extension\n") + name + "\n";
        }
    }
    // The swap-control name is looked up in the GLX list, not the GL one, and its block comes last
    // in the result. The vendor test is case-sensitive.
    if (vendor.find("NVIDIA") != std::string::npos && !has_word(glx_extensions, "GLX_EXT_swap_control")) {
        result += wxString("Driver does not support neccessary OpenGL Extension\n") + "GLX_EXT_swap_control" + "\n";
    }
    return result;
}

void warn_monitor_framerate_mismatch(display_source& source)
{
    int framerate = 25;
    {
        singleton_ref<qel_config> config;
        if (!config->get_bool("/performance/", "warn_monitor_framerate_mismatch", true)) {
            return;
        }
    }
    framerate = read_framerate();
    for (const display_mode& display : source.displays()) {
        // With a frame rate of 25, a 50 Hz display passes (remainder 0) and a 60 Hz one is logged
        // (remainder 10). read_framerate returns at least 1, so the remainder is always defined.
        if (display.refresh_rate != 0 && display.refresh_rate % framerate != 0) {
            log_string("Quality Warning: Display Refresh Rate " + display.name + " (" +
                       wxString::Format("%d", display.refresh_rate) + "Hz) " +
                       "is not a multiple of the video engine framerate " + "(" +
                       wxString::Format("%d", framerate) + "Hz)");
        }
    }
}

void copy_config_file(const wxString& source_name, const wxString& target_name)
{
    // Opened before the write starts, so a missing source leaves an existing target untouched.
    FILE* source = std::fopen(config_file_path(source_name).utf8_str(), "rb");
    if (!source) {
        return;
    }
    write_file_atomically(std::string(config_file_path(target_name).utf8_str()), [source](FILE* target) {
        char buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), source)) > 0) {
            if (std::fwrite(buffer, 1, got, target) != got) {
                return false;
            }
        }
        // fread returns 0 both at the end of the file and on an error; only ferror tells them
        // apart, so a half-read source is reported as a failure instead of a complete copy.
        return !std::ferror(source);
    });
    std::fclose(source);
}
