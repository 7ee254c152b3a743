#pragma once
// The writer side of the virtual camera: every frame the output picture is drawn at the virtual
// camera's size into a picture of its own, and (unless the frame stays inside the program) copied
// into the shared block the capture filter reads: width x height pixels of blue, green, red,
// alpha, the bottom row first, rows packed, from offset 0, under the block's mutex. The size is
// read once from the shared virtual-camera settings and kept for the run; each side is kept
// within 1 .. 2048 so a frame always fits the block.
//
// GL thread only; the GL work is done in render, everything else is plain state.

#include "shell/framebuffer_object.h"
#include "shell/interprocess_memory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class qel_virtual_camera_output {
public:
    qel_virtual_camera_output();
    // Gives the camera picture back to the texture pool.
    ~qel_virtual_camera_output();
    qel_virtual_camera_output(const qel_virtual_camera_output&) = delete;
    qel_virtual_camera_output& operator=(const qel_virtual_camera_output&) = delete;

    // Opens (or creates) the shared block; reports "cannot create inter process memory" when that
    // fails, and the output then goes on without a block.
    bool open_block(const char* block_name, uint32_t timeout_ms);

    // The size and rate: read from the shared settings on first use (defaults recorded), unless
    // set_size came first. The same for the rest of the run.
    void read_size_once();
    void set_size(int width, int height, int fps);
    int width() const { return camera_width; }
    int height() const { return camera_height; }
    int fps() const { return camera_fps; }

    // GL thread. Draws the source (a texture whose used part reaches max_u, max_v) scaled to the
    // camera size into the camera picture. When publish is set, copies the picture into the block
    // (a mutex not obtained in time, or a block without view, is reported with "Cannot open
    // capture driver. - Please re-open capturing applications." and the frame is skipped). Then,
    // while the camera picture is still the framebuffer read from, calls while_bound with its size
    // when given. The caller's framebuffer binding, viewport and matrices are kept.
    void render(GLuint source, double max_u, double max_v, bool publish,
                const std::function<void(int width, int height)>& while_bound = nullptr);

    // The camera picture: a pool texture of at least the camera size (powers of two), the picture
    // in its lower-left width x height part; 0 before the first render.
    GLuint texture() const { return camera_texture; }

    interprocess_memory block;

private:
    void clamp_size();

    int camera_width = 0;
    int camera_height = 0;
    int camera_fps = 0;
    uint32_t camera_texture = 0;
    std::unique_ptr<FramebufferObject> framebuffer;
};

// GL thread: reads width x height pixels of the framebuffer bound for reading from its origin into
// frame (resized to fit) as a 24-bit bottom-up picture (rows of blue, green, red padded to 4
// bytes), the recorder's frames.
void read_dib_frame(int width, int height, std::vector<uint8_t>& frame);
