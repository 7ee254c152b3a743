#pragma once
// The SDI output: sends the keystone-warped output picture to an SDI video board every frame,
// through the board library beside the program (platform/sdi_board.h). It opens when the program
// starts if "open_on_start" under "/windows/sdi/" is on, with the signal format, data format,
// output area and sync settings stored there; changed settings apply at the next start.
//
// The output only counts as started when every set-up step succeeded; the first step that fails
// is reported, whatever was set up is undone, and nothing is sent. GL thread only; the GL work is
// in send_frame.

#include "platform/sdi_board.h"

#include <GL/glew.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FramebufferObject;

// The stored SDI settings (indexes of the settings page's choices).
struct qel_sdi_settings {
    bool open_on_start = false;
    int signal_format = 0;
    int data_format = 0;
    int sync_source = 0;   // 0: no external sync
    int sync_type = 0;
    int safe_area = 0;

    // From "/windows/sdi/" (defaults written when missing).
    static qel_sdi_settings read();
};

class qel_sdi_output {
public:
    // library_path: the board library; empty means the one beside the program.
    explicit qel_sdi_output(std::string library_path = std::string());
    // Stops the output cleanly.
    ~qel_sdi_output();
    qel_sdi_output(const qel_sdi_output&) = delete;
    qel_sdi_output& operator=(const qel_sdi_output&) = delete;

    // Writes the settings page's values under "/windows/sdi/": "open_on_start" (1 or 0), then
    // "safe_area", "dataformat", "signal_format", "sync_source", "sync_type".
    static void store_settings(const qel_sdi_settings& settings);
    // The frame size sent for a signal format.
    static void frame_size(int signal_format, int& width, int& height);

    // Starts the output when the stored settings ask for it; nothing (no library is loaded) when
    // "open_on_start" is off.
    void start_if_configured();
    // Loads the board library and sets the board up; see the class comment.
    void start(const qel_sdi_settings& settings);
    // Undoes the set-up: stops the board, releases the video, closes the device.
    void stop();
    bool started() const { return running; }

    // GL thread, once per frame. When started and the board runs: binds the output texture and
    // calls draw_pass into a target of the frame size (draw_pass draws the bound texture over the
    // unit square, as the keystone pass does), reads it back and sends it. The caller's
    // framebuffer binding, viewport and matrices are kept. A refused frame is reported.
    void send_frame(GLuint output_texture, const std::function<void()>& draw_pass);

    int frame_width() const { return width; }
    int frame_height() const { return height; }
    // Frames the board reports sent.
    uint64_t frames_sent() const { return sent; }

private:
    bool load_api();
    // Reports "SDI Init Failure: " with the board's message and undoes the set-up.
    void fail(const std::string& step);

    std::string library_path;
    platform::sdi_board_library board;
    bool api_loaded = false;
    bool running = false;
    qel_sdi_board_device* device = nullptr;
    bool video_bound = false;
    bool board_started = false;
    int width = 0;
    int height = 0;
    uint64_t sent = 0;
    std::vector<uint8_t> frame;
    std::unique_ptr<FramebufferObject> target;
    GLuint target_texture = 0;
};
