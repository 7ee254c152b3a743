#pragma once
// One network grabber's live stream: H.264 video, intra pictures only, published under a name on
// the RTSP server; players that ask for multicast get it from the group 239.255.42.42 on the
// grabber's port pair. The frame loop hands each grab over by copy (put_frame); the stream's own thread feeds
// the newest one to the encoder 25 times a second, whether or not a new grab came, so a player
// sees a steady stream. The frame size is fixed when the stream is made.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class c_rtsp_scheduler_thread;
typedef struct _GstElement GstElement;
typedef struct _GstRTSPMediaFactory GstRTSPMediaFactory;

class qel_grabber_stream {
public:
    static constexpr int frames_per_second = 25;
    static constexpr const char* multicast_group = "239.255.42.42";
    // The smallest side the encoder takes.
    static constexpr int min_encoded_side = 16;

    // The whole factor a grab of the size is enlarged by in the stream (1 for sides of 16 and more).
    static int encoded_scale(int width, int height);

    // Publishes "/name" on the server for frames of width x height RGBA pixels, with RTP on
    // rtp_port and RTCP on rtp_port + 1 for multicast players.
    qel_grabber_stream(c_rtsp_scheduler_thread& server, const std::string& name, int width, int height,
                       int rtp_port);
    // Takes the stream off the server and ends its thread.
    ~qel_grabber_stream();
    qel_grabber_stream(const qel_grabber_stream&) = delete;
    qel_grabber_stream& operator=(const qel_grabber_stream&) = delete;

    // Copies one grab (width x height x 4 bytes, R, G, B, A, rows in grab order) for the stream.
    // Never waits: while the stream thread is reading the last frame, this one is skipped. A grab
    // of another size than the stream's is refused.
    bool put_frame(const uint8_t* rgba, int width, int height);

    bool published() const { return is_published; }
    const std::string& name() const { return stream_name; }
    int width() const { return frame_width; }
    int height() const { return frame_height; }
    // The stream's RTSP address; empty when the server does not listen.
    const std::string& rtsp_address() const { return address; }

    // Frames handed to the encoder so far (while a player watches).
    uint64_t frames_fed() const { return fed.load(std::memory_order_relaxed); }

    // Where the server's thread leaves the source of the stream's current media. It lives as long
    // as the stream or any media the server still holds, whichever ends last.
    struct media_link {
        int width = 0;
        int height = 0;
        std::mutex lock;
        GstElement* source = nullptr;
        void attach(GstElement* element);
        void detach(GstElement* element);
        ~media_link();
    };
    // Expires when neither the stream nor any media of it holds the link any more.
    std::weak_ptr<media_link> media_link_handle() const { return link; }

private:
    void run();

    c_rtsp_scheduler_thread& server;
    const std::string stream_name;
    const int frame_width;
    const int frame_height;
    std::string address;
    bool is_published = false;
    GstRTSPMediaFactory* factory = nullptr;

    // The newest grab.
    std::mutex frame_lock;
    std::vector<uint8_t> latest;

    std::shared_ptr<media_link> link;

    std::mutex stop_lock;
    std::condition_variable stop_signal;
    bool stopping = false;
    std::atomic<uint64_t> fed{0};
    std::thread worker;
};
