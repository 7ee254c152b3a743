#pragma once
// One network grabber's live stream: MPEG-2 video, intra pictures only (the encoder of the media
// library, 20971520 bit/s, 25 pictures a second). The stream's own thread feeds the newest grab to
// the encoder 25 times a second, whether or not a new grab came, and sends every picture as RTP
// (payload type 32) to the multicast group 239.255.42.42 on the grabber's port, with RTCP on the
// port above it, time to live 7, whether or not a player listens. The same pictures are published
// under a name on the RTSP server for players that connect there (over TCP or unicast UDP).
// sdp_text() describes the multicast stream for players that open it from a file. The frame loop
// hands each grab over by copy (put_frame). The frame size is fixed when the stream is made.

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
typedef struct _GstRTSPMedia GstRTSPMedia;

class qel_grabber_stream {
public:
    static constexpr int frames_per_second = 25;
    static constexpr const char* multicast_group = "239.255.42.42";
    static constexpr int multicast_ttl = 7;
    // The smallest side the encoder takes.
    static constexpr int min_encoded_side = 16;

    // The whole factor a grab of the size is enlarged by in the stream (1 for sides of 16 and more).
    static int encoded_scale(int width, int height);

    // Starts sending frames of width x height RGBA pixels to the multicast group on rtp_port (RTCP
    // on rtp_port + 1) and publishes "/name" on the server.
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
    // Whether the multicast sender runs.
    bool sending() const { return sender != nullptr; }
    const std::string& name() const { return stream_name; }
    int width() const { return frame_width; }
    int height() const { return frame_height; }
    // The stream's RTSP address; empty when the server does not listen.
    const std::string& rtsp_address() const { return address; }

    // The session description of the multicast stream ("v=0" ... "a=rtpmap:32 MPV/90000").
    const std::string& sdp_text() const { return sdp; }

    // Pictures encoded and sent to the multicast group so far.
    uint64_t frames_sent() const { return sent.load(std::memory_order_relaxed); }
    // Pictures handed to RTSP players so far (while their media plays).
    uint64_t frames_fed() const { return fed.load(std::memory_order_relaxed); }

    // Where the server's thread leaves the source of the stream's current media. It lives as long
    // as the stream or any media the server still holds, whichever ends last.
    struct media_link {
        int width = 0;
        int height = 0;
        std::mutex lock;
        GstElement* source = nullptr;
        // The media the source belongs to, until it is unprepared.
        GstRTSPMedia* media = nullptr;
        void attach(GstElement* element, GstRTSPMedia* owner);
        void detach(GstElement* element);
        // The media, handed over to the caller (who unrefs it); null when there is none.
        GstRTSPMedia* take_media();
        ~media_link();
    };
    // Expires when neither the stream nor any media of it holds the link any more.
    std::weak_ptr<media_link> media_link_handle() const { return link; }

private:
    void run();
    // Pushes the newest grab into the sender; hands the pictures it encoded to the RTSP player.
    void send_frame();


    c_rtsp_scheduler_thread& server;
    const std::string stream_name;
    const int frame_width;
    const int frame_height;
    const int rtp_port;
    std::string address;
    std::string sdp;
    bool is_published = false;
    GstRTSPMediaFactory* factory = nullptr;
    // appsrc ! scale ! convert ! MPEG-2 encoder ! tee: RTP to the group, and an appsink whose
    // pictures go to the RTSP players.
    GstElement* sender = nullptr;
    GstElement* sender_source = nullptr;
    GstElement* encoded_sink = nullptr;

    // The newest grab.
    std::mutex frame_lock;
    std::vector<uint8_t> latest;

    std::shared_ptr<media_link> link;

    std::mutex stop_lock;
    std::condition_variable stop_signal;
    bool stopping = false;
    std::atomic<uint64_t> fed{0};
    std::atomic<uint64_t> sent{0};
    std::thread worker;
};
