#pragma once
// The outputs the renderer feeds at the end of every frame, and the commands that steer them:
// the virtual camera with the AVI recorder and the screenshots behind it (the virtual output
// step), and the SDI board. The renderer owns one object and calls render_virtual_output and
// send_sdi_frame from its per-frame drawing; the capture menu's commands come here too.
//
// Settings: "open" under "/media/virtual/" (the virtual output step runs; read by the renderer),
// "pure_internal" (on: the frame stays inside the program, nothing is published or recorded),
// "ipc_timeout" (milliseconds to wait for the block's mutex), "framerate" under "/performance/"
// (the recordings' frame rate). GUI thread only.

#include "compositing/qel_render_avirecorder.h"
#include "compositing/qel_screenshot.h"
#include "compositing/qel_sdi_output.h"
#include "compositing/qel_virtual_camera_output.h"
#include "shell/qel_seam.h"

#include <GL/glew.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The e:cue video output (LED installations driven from the output picture), which belongs to the
// control devices above this folder. The renderer opens it when made, hands it every frame of the
// virtual output step and closes it when it goes. GUI thread, GL context current.
class qel_ecue_frame_output {
public:
    virtual void open() = 0;
    virtual void send_frame(GLuint output_texture, double max_u, double max_v) = 0;
    virtual void close() = 0;

protected:
    ~qel_ecue_frame_output() = default;
};
extern qel_seam<qel_ecue_frame_output> ecue_output_seam;

// One frame's pictures, as the renderer leaves them.
struct qel_output_frame {
    GLuint output_texture = 0;    // after the final effect, before the keystone pass
    GLuint keystone_texture = 0;  // after the keystone pass (0: none, the output texture serves)
    double max_u = 1.0;           // used part of both textures
    double max_v = 1.0;
    int render_width = 1;
    int render_height = 1;
    int64_t frame_counter = 0;
    // Changes whenever either picture may have changed; 0: not known (every step draws).
    uint64_t picture_changes = 0;
};

class qel_render_outputs {
public:
    // sdi_library: the SDI board library; empty means the one beside the program.
    explicit qel_render_outputs(std::string sdi_library = std::string());
    // Ends a running recording.
    ~qel_render_outputs();
    qel_render_outputs(const qel_render_outputs&) = delete;
    qel_render_outputs& operator=(const qel_render_outputs&) = delete;

    // Opens the virtual-camera block and starts the SDI output when so configured (the renderer's
    // construction, with the GL context current).
    void open(const char* block_name);

    // The virtual output step: draws the chosen picture at the camera's size, publishes it and
    // hands it to the recorder unless "pure_internal" is on, and saves a requested screenshot.
    // While nothing is recorded, a frame whose picture is that of the step before leaves the
    // camera picture and the block as they are (but for a refresh frame).
    void render_virtual_output(const qel_output_frame& frame);
    // Sends the frame to the SDI board: the output after the keystone pass, or without a pass the
    // output as it is.
    void send_sdi_frame(const qel_output_frame& frame);

    // "&Begin Capturing": refuses while "pure_internal" is on; else asks for the file (the save
    // dialog, which asks before replacing a file) and starts recording.
    void begin_capture();
    // "&End Capturing": ends a running recording; nothing otherwise.
    void end_capture();
    bool is_capturing() const { return capturing; }
    int get_capture_count() const { return capture_count; }

    // A screenshot at the next virtual output step; an empty name gives the default name.
    void request_screenshot(const std::string& name) { screenshot.request(name); }
    void set_screenshot_folder(const std::string& folder) { screenshot.set_folder(folder); }
    const std::string& get_screenshot_folder() const { return screenshot.get_folder(); }

    qel_virtual_camera_output camera;
    qel_render_avirecorder recorder;
    qel_screenshot screenshot;
    qel_sdi_output sdi;

private:
    // With the camera picture bound for reading: keeps the capture menu up to date and posts the
    // picture while recording.
    void record_frame(int width, int height);

    bool capturing = false;
    bool ecue_opened = false;
    uint64_t camera_picture = 0;  // what the camera picture shows (0: draw the next step)
    int capture_count = 0;
    std::vector<uint8_t> record_buffer;
};
