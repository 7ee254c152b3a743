#pragma once
// The host side of the FreeFrameGL plug-in standard, over dlopen: the standard's numbers and
// structures (64-bit form, entry point "plugMain"), a plug-in library loaded once per file and
// shared by its instances, and the instances effects render through.
//
// Only files whose names end exactly in ".so", given with their folder, are ever loaded. Every
// answer of a plug-in is checked before it is used (null pointers, failures), and a C++ exception
// thrown out of the plug-in is taken as a failure. A plug-in that fails to instantiate stays an
// instance that is not instantiated: processing through it fails, nothing else happens.
//
// GUI thread only, with the GL context current for the GL operations (instantiate,
// de-instantiate, process); the library table is guarded for any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ffgl {

// Results.
constexpr uint32_t success = 0;
constexpr uint32_t fail = 0xFFFFFFFFu;
constexpr uint32_t supported = 1;

// Function codes.
enum function_code : uint32_t {
    get_info = 0,
    initialise = 1,
    deinitialise = 2,
    process_frame = 3,
    get_num_parameters = 4,
    get_parameter_name = 5,
    get_parameter_default = 6,
    get_parameter_display = 7,
    set_parameter = 8,
    get_parameter = 9,
    get_plugin_caps = 10,
    instantiate = 11,
    deinstantiate = 12,
    get_extended_info = 13,
    process_frame_copy = 14,
    get_parameter_type = 15,
    get_input_status = 16,
    process_opengl = 17,
    instantiate_gl = 18,
    deinstantiate_gl = 19,
    set_time = 20,
};

// Capabilities asked with get_plugin_caps.
enum capability : uint32_t {
    cap_16bit_video = 0,
    cap_24bit_video = 1,
    cap_32bit_video = 2,
    cap_process_frame_copy = 3,
    cap_process_opengl = 4,
    cap_set_time = 5,
    cap_min_input_frames = 10,
    cap_max_input_frames = 11,
};

// Parameter types.
enum parameter_type : uint32_t {
    type_boolean = 0,
    type_event = 1,
    type_red = 2,
    type_green = 3,
    type_blue = 4,
    type_xpos = 5,
    type_ypos = 6,
    type_standard = 10,
    type_text = 100,
};

// Plug-in types of the info structure.
enum plugin_type : uint32_t {
    type_effect = 0,
    type_source = 1,
};

// A 32-bit number, a float's bits or a pointer.
union mixed {
    uint32_t uint_value;
    void* pointer_value;
};
static_assert(sizeof(mixed) == sizeof(void*), "mixed is one pointer wide");

using instance_id = void*;
using entry_point = mixed (*)(uint32_t function_code, mixed input, instance_id instance);

struct plugin_info {
    uint32_t api_major_version;
    uint32_t api_minor_version;
    char unique_id[4];
    char name[16];  // not necessarily terminated
    uint32_t type;
};
static_assert(sizeof(plugin_info) == 32, "info structure layout");

struct viewport_struct {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};
static_assert(sizeof(viewport_struct) == 16, "viewport layout");

struct texture_struct {
    uint32_t width;
    uint32_t height;
    uint32_t hardware_width;
    uint32_t hardware_height;
    uint32_t handle;
};
static_assert(sizeof(texture_struct) == 20, "texture structure layout");

struct process_opengl_struct {
    uint32_t input_count;
    texture_struct** inputs;
    uint32_t host_fbo;
};
static_assert(sizeof(process_opengl_struct) == 3 * sizeof(void*), "ProcessOpenGL structure layout");

struct set_parameter_struct {
    uint32_t index;
    mixed value;
};
static_assert(sizeof(set_parameter_struct) == 2 * sizeof(void*), "SetParameter structure layout");

// Most parameters a host keeps of one plug-in.
constexpr int max_parameters = 64;

struct parameter {
    std::string name;
    float default_value = 0.0f;
    uint32_t type = type_standard;
};

// One plug-in file, loaded and initialised once however many instances use it; de-initialised
// and unloaded with its last user.
class library {
public:
    // The library of that file: the one already loaded, or a new one. Null with the reason when
    // the path does not end in ".so" or has no folder, cannot be loaded, has no "plugMain", fails
    // to initialise, gives no info, or cannot process in OpenGL.
    static std::shared_ptr<library> open(const std::string& path, std::string& reason);
    ~library();
    library(const library&) = delete;
    library& operator=(const library&) = delete;

    // Calls the entry point; fail when the plug-in throws.
    mixed call(uint32_t code, mixed input, instance_id instance) const;

    const std::string& path() const { return file; }
    // The name of the info structure (at most 16 characters) and the plug-in type.
    const std::string& name() const { return plugin_name; }
    uint32_t type() const { return kind; }
    // Names, defaults and types of the parameters, in the plug-in's order: the names up to the
    // first empty or missing one, at most max_parameters.
    const std::vector<parameter>& parameters() const { return parameter_table; }

private:
    library() = default;
    bool start(std::string& reason);

    std::string file;
    void* handle = nullptr;
    entry_point entry = nullptr;
    bool initialised = false;
    std::string plugin_name;
    uint32_t kind = type_effect;
    std::vector<parameter> parameter_table;
};

// A plug-in instance as a host keeps one: the library it was loaded from and, once instantiated
// for OpenGL, the plug-in's instance.
class instance {
public:
    instance() = default;
    ~instance();
    instance(const instance&) = delete;
    instance& operator=(const instance&) = delete;

    // Loads the library (shared with other instances of the file): success, or fail with the
    // reason in error_text().
    uint32_t load(const std::string& path);
    // De-instantiates and lets go of the library.
    void unload();
    // Instantiates for OpenGL with the viewport: success, or fail (also when not loaded). An
    // instance instantiated before is de-instantiated first.
    uint32_t instantiate_gl(const viewport_struct& viewport);
    // Harmless when not instantiated.
    void deinstantiate_gl();
    bool is_instantiated() const { return id != nullptr; }

    // The loaded library's parameter table; empty when not loaded.
    int parameter_count() const;
    std::string parameter_name(int index) const;
    float parameter_default(int index) const;

    // The time in seconds, handed to an instantiated plug-in.
    void set_time(double seconds);
    // Sends the value when the index is a parameter of the plug-in, the instance is instantiated
    // and the parameter is not of text type.
    void set_float_parameter(int index, float value);
    // Lets the plug-in draw the input into the framebuffer bound now; host_fbo is the framebuffer
    // the plug-in restores. fail when not instantiated or when the plug-in fails.
    uint32_t process_opengl(const texture_struct& input, uint32_t host_fbo);

    const std::string& error_text() const { return error; }

private:
    std::shared_ptr<library> plugin;
    instance_id id = nullptr;
    std::string error;
};

}  // namespace ffgl
