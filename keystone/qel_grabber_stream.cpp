#include "keystone/qel_grabber_stream.h"

#include "keystone/c_rtsp_scheduler_thread.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr int video_bit_rate = 20971520;

using link_pointer = std::shared_ptr<qel_grabber_stream::media_link>;

// Signal data: a reference to the link, given back when the handler goes.
gpointer hold_link(const link_pointer& link)
{
    return new link_pointer(link);
}

void release_link(gpointer data, GClosure*)
{
    delete static_cast<link_pointer*>(data);
}

void on_media_unprepared(GstRTSPMedia* media, gpointer data)
{
    GstElement* bin = gst_rtsp_media_get_element(media);
    GstElement* source = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "src");
    if (source) {
        (*static_cast<link_pointer*>(data))->detach(source);
        gst_object_unref(source);
    }
    gst_object_unref(bin);
}

void on_media_configure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data)
{
    const link_pointer& link = *static_cast<link_pointer*>(data);
    GstElement* bin = gst_rtsp_media_get_element(media);
    GstElement* source = gst_bin_get_by_name_recurse_up(GST_BIN(bin), "src");
    gst_object_unref(bin);
    if (!source) {
        return;
    }
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width", G_TYPE_INT,
                                        link->width, "height", G_TYPE_INT, link->height, "framerate",
                                        GST_TYPE_FRACTION, qel_grabber_stream::frames_per_second, 1, nullptr);
    GstAppSrc* app = GST_APP_SRC(source);
    gst_app_src_set_caps(app, caps);
    gst_caps_unref(caps);
    gst_app_src_set_stream_type(app, GST_APP_STREAM_TYPE_STREAM);
    // Live, stamped when pushed; a stalled pipeline drops the oldest frames, never the pusher.
    g_object_set(source, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE, "block", FALSE, nullptr);
    gst_app_src_set_max_bytes(app, guint64(link->width) * guint64(link->height) * 4 * 3);
    gst_app_src_set_leaky_type(app, GST_APP_LEAKY_TYPE_DOWNSTREAM);
    g_signal_connect_data(media, "unprepared", G_CALLBACK(on_media_unprepared), hold_link(link), release_link,
                          GConnectFlags(0));
    link->attach(source);
    gst_object_unref(source);
}

}  // namespace

int qel_grabber_stream::encoded_scale(int width, int height)
{
    const int smaller = std::max(1, std::min(width, height));
    return (min_encoded_side + smaller - 1) / smaller;
}

void qel_grabber_stream::media_link::attach(GstElement* element)
{
    std::lock_guard<std::mutex> hold(lock);
    if (source) {
        gst_object_unref(source);
    }
    source = GST_ELEMENT(gst_object_ref(element));
}

void qel_grabber_stream::media_link::detach(GstElement* element)
{
    std::lock_guard<std::mutex> hold(lock);
    if (source == element) {
        gst_object_unref(source);
        source = nullptr;
    }
}

qel_grabber_stream::media_link::~media_link()
{
    if (source) {
        gst_object_unref(source);
    }
}

qel_grabber_stream::qel_grabber_stream(c_rtsp_scheduler_thread& server, const std::string& name, int width,
                                       int height, int rtp_port)
    : server(server), stream_name(name), frame_width(width), frame_height(height),
      link(std::make_shared<media_link>())
{
    link->width = width;
    link->height = height;
    latest.assign(size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * 4, 0);
    if (latest.empty() || !server.listening()) {
        return;
    }
    factory = gst_rtsp_media_factory_new();
    // The encoder takes pictures of 16 x 16 pixels and more: smaller grabs are enlarged by a whole
    // factor, each grabbed pixel a block. Every picture an intra picture, so a player can join at
    // any frame; parameter sets in band.
    const int factor = encoded_scale(width, height);
    const std::string launch = "( appsrc name=src ! videoscale method=nearest-neighbour ! video/x-raw,width=" +
                               std::to_string(width * factor) + ",height=" + std::to_string(height * factor) +
                               " ! videoconvert ! video/x-raw,format=I420 ! openh264enc bitrate=" +
                               std::to_string(video_bit_rate) +
                               " gop-size=1 ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 )";
    gst_rtsp_media_factory_set_launch(factory, launch.c_str());
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    GstRTSPAddressPool* pool = gst_rtsp_address_pool_new();
    gst_rtsp_address_pool_add_range(pool, multicast_group, multicast_group, guint16(rtp_port), guint16(rtp_port + 1),
                                    7);
    gst_rtsp_media_factory_set_address_pool(factory, pool);
    g_object_unref(pool);
    g_signal_connect_data(factory, "media-configure", G_CALLBACK(on_media_configure), hold_link(link), release_link,
                          GConnectFlags(0));
    is_published = server.add_stream(name, factory);
    if (!is_published) {
        return;
    }
    address = server.address_of(name);
    worker = std::thread([this] { run(); });
}

qel_grabber_stream::~qel_grabber_stream()
{
    {
        std::lock_guard<std::mutex> hold(stop_lock);
        stopping = true;
    }
    stop_signal.notify_all();
    if (worker.joinable()) {
        worker.join();
    }
    if (is_published) {
        server.remove_stream(stream_name);
    }
    if (factory) {
        g_object_unref(factory);
    }
}

bool qel_grabber_stream::put_frame(const uint8_t* rgba, int width, int height)
{
    if (rgba == nullptr || width != frame_width || height != frame_height || latest.empty()) {
        return false;
    }
    std::unique_lock<std::mutex> hold(frame_lock, std::try_to_lock);
    if (!hold.owns_lock()) {
        return false;
    }
    std::memcpy(latest.data(), rgba, latest.size());
    return true;
}

void qel_grabber_stream::run()
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(1000000 / frames_per_second);
    auto next = clock::now();
    for (;;) {
        next += period;
        {
            std::unique_lock<std::mutex> hold(stop_lock);
            if (stop_signal.wait_until(hold, next, [this] { return stopping; })) {
                return;
            }
        }
        GstElement* target = nullptr;
        {
            std::lock_guard<std::mutex> hold(link->lock);
            if (link->source) {
                target = GST_ELEMENT(gst_object_ref(link->source));
            }
        }
        // Frames before the media plays would be stamped without a clock.
        if (!target || GST_STATE(target) != GST_STATE_PLAYING) {
            if (target) {
                gst_object_unref(target);
            }
            continue;
        }
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, latest.size(), nullptr);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            {
                std::lock_guard<std::mutex> hold(frame_lock);
                std::memcpy(map.data, latest.data(), latest.size());
            }
            gst_buffer_unmap(buffer, &map);
            GST_BUFFER_DURATION(buffer) = GST_SECOND / frames_per_second;
            // Takes the buffer; never blocks (the source drops old frames when full).
            if (gst_app_src_push_buffer(GST_APP_SRC(target), buffer) == GST_FLOW_OK) {
                fed.fetch_add(1, std::memory_order_relaxed);
            }
        } else if (buffer) {
            gst_buffer_unref(buffer);
        }
        gst_object_unref(target);
        // After a long stall start a fresh schedule instead of catching up in a burst.
        if (clock::now() - next > period * 5) {
            next = clock::now();
        }
    }
}
