#pragma once
// The e:cue video output: the output picture drives LED installations through the e:cue device
// driver, a library loaded at run time by the name in "driver_library" under "/io/dmx/ecue/". The
// driver takes a patch file ("patchelorfile") that maps pixels of a picture to DMX channels of
// e:cue devices; every frame the output picture is scaled to the size of the patch's first
// section on the GPU, read back and handed to the driver. Runs while "startRENDER2BUTLER" is on
// (read at opening and every frame); a failure at opening leaves it off for the run.
//
// GUI thread only, inside the renderer's frame, with the GL context current.

#include "compositing/qel_render_outputs.h"
#include "platform/shared_library.h"

#include <GL/glew.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FramebufferObject;

extern "C" {
// The frame handed to the driver: blue, green, red, alpha bytes, rows from the bottom up.
struct qel_ecue_frame {
    uint32_t size;          // sizeof(qel_ecue_frame)
    uint32_t pixel_format;  // 2
    uint32_t width;
    uint32_t height;
    const void* pixels;
};
static_assert(sizeof(qel_ecue_frame) == 24, "e:cue frame record layout");

// The driver's exports by these names; functions answering int give non-zero on success.
typedef int (*qel_ecue_init_function)(uint32_t program_code, const void* parameters, uint32_t length, uint32_t flags);
typedef int (*qel_ecue_load_patch_function)(const char* file);
typedef int (*qel_ecue_section_count_function)(void);
typedef int (*qel_ecue_section_size_function)(int section, int* width, int* height);
typedef int (*qel_ecue_frame_function)(const qel_ecue_frame* frame, uint32_t flags);
typedef int (*qel_ecue_service_function)(void);
typedef int (*qel_ecue_error_code_function)(void);
typedef void (*qel_ecue_error_message_function)(int code, char* text, int size);
typedef void (*qel_ecue_void_function)(void);
}

class qel_ecue_output : public qel_ecue_frame_output {
public:
    qel_ecue_output();
    ~qel_ecue_output();

    // When "startRENDER2BUTLER" is on: loads the driver, initialises it and loads the patch.
    void open() override;
    // One frame, while running and switched on.
    void send_frame(GLuint output_texture, double max_u, double max_v) override;
    // Frees the GL objects, removes the driver's devices and closes it.
    void close() override;

    bool running() const { return is_running; }
    int section_width() const { return width; }
    int section_height() const { return height; }

    // The fixed value the program hands the driver first.
    static constexpr uint32_t program_code = 0x51454C31;

private:
    bool load_patch();
    void report_driver_error();

    platform::shared_library driver;
    qel_ecue_init_function init = nullptr;
    qel_ecue_load_patch_function load_patch_file = nullptr;
    qel_ecue_section_count_function section_count = nullptr;
    qel_ecue_section_size_function section_size = nullptr;
    qel_ecue_frame_function on_frame = nullptr;
    qel_ecue_service_function main_service = nullptr;
    qel_ecue_error_code_function error_code = nullptr;
    qel_ecue_error_message_function error_message = nullptr;
    qel_ecue_void_function remove_devices = nullptr;
    qel_ecue_void_function close_driver = nullptr;

    bool initialised = false;
    bool is_running = false;
    int width = 0;
    int height = 0;
    std::unique_ptr<FramebufferObject> framebuffer;
    GLuint texture = 0;
    std::vector<uint8_t> pixels;
};
