#pragma once
// The RTSP server the network grabbers publish their streams under, with the thread that runs its
// event loop. The program makes one when the first network grabber takes its port and keeps it to
// the end. Streams are added and removed from any thread.

#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GstRTSPServer GstRTSPServer;
typedef struct _GstRTSPMediaFactory GstRTSPMediaFactory;

class c_rtsp_scheduler_thread {
public:
    // Listens on the TCP port (0: a free port the system picks) of every interface. When that
    // fails the server runs no streams and error() says why.
    explicit c_rtsp_scheduler_thread(int port);
    ~c_rtsp_scheduler_thread();
    c_rtsp_scheduler_thread(const c_rtsp_scheduler_thread&) = delete;
    c_rtsp_scheduler_thread& operator=(const c_rtsp_scheduler_thread&) = delete;

    bool listening() const { return bound_port > 0; }
    // The port it listens on; 0 when it does not.
    int port() const { return bound_port; }
    // "Failed to create RTSP server: ..." when it does not listen; else empty.
    const std::string& error() const { return failure; }

    // Publishes the factory's streams under "/name" (takes one reference of the factory);
    // false when the server does not listen.
    bool add_stream(const std::string& name, GstRTSPMediaFactory* factory);
    // Takes the stream down; players of it are disconnected.
    void remove_stream(const std::string& name);
    // "rtsp://HOST:PORT/name" with this machine's host name.
    std::string address_of(const std::string& name) const;

private:
    int bound_port = 0;
    std::string failure;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GstRTSPServer* server = nullptr;
    unsigned source_id = 0;
    std::thread worker;
};
