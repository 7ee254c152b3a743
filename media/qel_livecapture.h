#pragma once
// A live video input (a camera, a capture card, a frame grabber, or the synthetic test pattern)
// as a media source. It opens the device through a capture graph, ends the chain in
// DSMemoryRenderer, which hands every picture to a ring of streamed textures, and shows the newest
// picture. The graph runs only while at least one clip uses the media, and pauses at speed 0.
//
// A device is named by its friendly name, optionally followed by "|" and a number n that picks
// the n-th device of that name (0-based). Every device text keeps its settings under
// "/media/live/" + its configuration key: "friendly_name", "use_ocr", "use_deinterlace" (the
// pictures are deinterlaced before they are shown), "fps",
// "size_w" and "size_h" (the last three are asked of the device and written back with what it
// gave), and "opening_state", which becomes "known" once the device has opened.
//
// The program's own virtual camera "Vantorell_01" delivers nothing while "pure_internal" under
// "/media/virtual/" is on: the media then shows the program's output texture instead. With it
// off the camera opens as the capture filter it is, and shows the output as capture programs
// get it; where the filter cannot be made (its library is not registered) the media shows the
// output texture too, so the own camera never fails to open. A "Vantorell_01" the program did not
// enter itself is another instance's camera and opens as any registered capture filter.
//
// Threads: every operation runs on the GUI thread with the GL context current; DSMemoryRenderer
// runs on the graph's streaming thread.

#include "media/qel_pooledmedia.h"
#include "platform/video_capture.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CGraph;
class qel_ringstreamtexture;

// Every alpha byte of a BGRA picture becomes 255 when any of its first four pixels is not opaque
// (devices that leave alpha at 0); a picture whose first four pixels are opaque stays as it is.
void make_picture_opaque(uint8_t* pixels, size_t bytes);

// The end of a capture chain: takes each picture on the streaming thread and hands it to the
// target ring texture.
class DSMemoryRenderer {
public:
    DSMemoryRenderer() = default;
    DSMemoryRenderer(const DSMemoryRenderer&) = delete;
    DSMemoryRenderer& operator=(const DSMemoryRenderer&) = delete;

    // The size of the pictures the chain delivers (a negative height counts as its absolute value).
    void SetMediaType(int32_t width, int32_t height);
    // Null stops the hand-over.
    void SetTarget(qel_ringstreamtexture* ring);
    // Streaming thread: makes the picture opaque when needed and hands it to the target, under the
    // renderer's count of frames drawn. A picture of another size than announced is dropped.
    // `timestamp` is the source's, in 100-ns units.
    void DrawSample(uint8_t* pixels, int32_t picture_width, int32_t picture_height, int64_t timestamp);

    // Pictures drawn, and the source's time stamp of the last one, read together.
    void get_samples(int64_t& count, int64_t& last_time) const;

private:
    mutable std::mutex lock;
    qel_ringstreamtexture* target = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // (width x 4 + 4) rounded down to a multiple of 8; kept for the record.
    int32_t stride = 0;
    int64_t samples = 0;
    int64_t sample_time = 0;
};

class qel_livecapture : public qel_pooledmedia {
public:
    qel_livecapture();
    // Stops the graph, waiting up to 10 s; a graph that does not stop is left alive with its
    // ring texture rather than pulled from under its streaming thread.
    ~qel_livecapture() override;

    int get_type_id() override { return media_type_livecapture; }
    // Opens the device text; on failure error_text says why.
    bool open(const std::string& name) override;
    void load_frame(int frame, int mode) override {}
    // The newest picture (the program's output for its own camera).
    void upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead) override;
    // At least one user runs the graph; none stops it.
    void on_user_count_changed(int users) override;
    void on_frame_end() override {}
    // Speed 0 pauses the graph, any other speed runs it.
    void set_speed(qel_ptr<qel_media_clip> clip, double speed) override;
    // A double click (code 2) opens the device's settings over the main window.
    void handle_pointer(double x, double y, int code) override;

    // The friendly names of the video input devices, in enumeration order.
    static std::vector<std::string> list_devices();
    // The device a device text names ("name" or "name|n"), from the devices present now.
    static bool find_device(const std::string& text, platform::video_capture_device_info& found);
    // The program's own capture device while it shows the output texture in place of captures.
    bool is_own_virtual_camera();
    // Enters (true) or removes (false) the program's own capture device among the video inputs;
    // removes only an entry this program made.
    static void register_own_virtual_camera(bool enter);

    // "/media/live/" + the configuration key of the device text.
    std::string settings_path;
    std::unique_ptr<DSMemoryRenderer> renderer;
    std::unique_ptr<CGraph> graph;
    // The device's friendly name: the device text before "|".
    std::string device_name;
    std::unique_ptr<qel_ringstreamtexture> ring;

private:
    // The own camera whose filter did not open: it shows the output texture whatever
    // "pure_internal" says.
    bool output_in_place_of_camera = false;
    // Runs, pauses or stops the graph, ignoring a graph that is not built.
    void change_state(int state);
};
