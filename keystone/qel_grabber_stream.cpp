/*
 * Encodes the newest grabbed picture as MPEG-2 at a fixed rate for a multicast group and offers
 * the same encoded pictures to RTSP players. put_frame copies pixels into latest under frame_lock;
 * the worker thread copies them on into the sender pipeline, drains its appsink and pushes the
 * pictures to the source of the current RTSP media. That source passes from the server's callbacks
 * to the worker through a shared media_link with its own lock. The constructor returns early when
 * a step fails, so the destructor checks each part before taking it down.
 */
#include "keystone/qel_grabber_stream.h"

#include "keystone/c_rtsp_scheduler_thread.h"

#include "shell/log.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// This is 20480 * 1024. The encoder setting and the b=AS line of the description both divide it by
// 1024, so they agree on 20480.
constexpr int video_bit_rate = 20971520;

using link_pointer = std::shared_ptr<qel_grabber_stream::media_link>;

// Signal data: a reference to the link, given back when the handler goes.
gpointer hold_link(const link_pointer& link)
{
    // Signal data is a plain pointer, so each handler gets its own shared_ptr on the heap. The
    // link can therefore outlive the stream object while a factory or media still has a handler
    // connected.
    return new link_pointer(link);
}

void release_link(gpointer data, GClosure*)
{
    delete static_cast<link_pointer*>(data);
}

// Finds the media's appsrc by name and asks the link to forget it. detach compares the element
// first, so the late teardown of an old media does not clear a newer one.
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
    // The lookup returned a reference of its own, so source stays valid after the bin is given
    // back.
    gst_object_unref(bin);
    if (!source) {
        return;
    }
    // The sender's encoded pictures.
    GstCaps* caps = gst_caps_new_simple("video/mpeg", "mpegversion", G_TYPE_INT, 2, "systemstream", G_TYPE_BOOLEAN,
                                        FALSE, "width", G_TYPE_INT, link->width, "height", G_TYPE_INT, link->height,
                                        "framerate", GST_TYPE_FRACTION, qel_grabber_stream::frames_per_second, 1, nullptr);
    GstAppSrc* app = GST_APP_SRC(source);
    gst_app_src_set_caps(app, caps);
    gst_caps_unref(caps);
    gst_app_src_set_stream_type(app, GST_APP_STREAM_TYPE_STREAM);
    // Live, stamped when pushed; a stalled pipeline drops the oldest pictures, never the pusher.
    g_object_set(source, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE, "block", FALSE, nullptr);
    // Room for three pictures at uncompressed RGBA size: 720 x 576 gives 4976640 bytes. The sides
    // are widened before multiplying so that large sizes do not overflow int.
    gst_app_src_set_max_bytes(app, guint64(link->width) * guint64(link->height) * 4 * 3);
    gst_app_src_set_leaky_type(app, GST_APP_LEAKY_TYPE_DOWNSTREAM);
    g_signal_connect_data(media, "unprepared", G_CALLBACK(on_media_unprepared), hold_link(link), release_link,
                          GConnectFlags(0));
    // Comes last: the worker may push as soon as it sees the source, so the caps, the limits and
    // the teardown handler must already be in place.
    link->attach(source, media);
    gst_object_unref(source);
}

// The session description of the multicast stream.
std::string multicast_sdp(const std::string& name, int port)
{
    const std::string host = g_get_host_name();
    const std::string session = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count());
    const char* const end = "\r\n";
    std::string text;
    text += std::string("v=0") + end;
    text += "o=- " + session + " 1 IN IP4 " + host + end;
    text += "s=" + name + end;
    text += "i=" + name + " from the network grabber" + end;
    text += std::string("t=0 0") + end;
    text += std::string("a=tool:orvella") + end;
    text += std::string("a=type:broadcast") + end;
    text += std::string("a=control:*") + end;
    text += std::string("a=range:npt=0-") + end;
    // Payload type 32 must match the pt=32 of the payloader in the sender pipeline. The port is
    // the RTP one; port 5004 here means RTCP goes to 5005.
    text += "m=video " + std::to_string(port) + " RTP/AVP 32" + end;
    text += std::string("c=IN IP4 ") + qel_grabber_stream::multicast_group + "/" +
            std::to_string(qel_grabber_stream::multicast_ttl) + end;
    text += "b=AS:" + std::to_string(video_bit_rate / 1024) + end;
    text += std::string("a=rtpmap:32 MPV/90000") + end;
    text += std::string("a=control:track1") + end;
    return text;
}

}  // namespace

// Rounds 16 / smaller side up. A smaller side of 5 gives (16 + 4) / 5 = 4, so 20 encoded pixels; a
// side of 16 gives 31 / 16 = 1. Sides below 1 count as 1, which keeps the division valid.
int qel_grabber_stream::encoded_scale(int width, int height)
{
    const int smaller = std::max(1, std::min(width, height));
    return (min_encoded_side + smaller - 1) / smaller;
}

// Takes its own references to both objects and drops those of the media held before, which may not
// have been unprepared yet. The caller keeps its references.
void qel_grabber_stream::media_link::attach(GstElement* element, GstRTSPMedia* owner)
{
    std::lock_guard<std::mutex> hold(lock);
    if (source) {
        gst_object_unref(source);
    }
    if (media) {
        g_object_unref(media);
    }
    source = GST_ELEMENT(gst_object_ref(element));
    media = GST_RTSP_MEDIA(g_object_ref(owner));
}

void qel_grabber_stream::media_link::detach(GstElement* element)
{
    std::lock_guard<std::mutex> hold(lock);
    if (source == element) {
        gst_object_unref(source);
        source = nullptr;
        // The media can be gone while the source is still set, once take_media has handed it over.
        if (media) {
            g_object_unref(media);
            media = nullptr;
        }
    }
}

// Moves the link's reference out and lets go of the lock before the caller unprepares the media.
// Unpreparing leads to on_media_unprepared and detach, which takes this same lock.
GstRTSPMedia* qel_grabber_stream::media_link::take_media()
{
    std::lock_guard<std::mutex> hold(lock);
    GstRTSPMedia* taken = media;
    media = nullptr;
    return taken;
}

// Needs no lock: the last shared_ptr is gone, so no other thread can reach the link.
qel_grabber_stream::media_link::~media_link()
{
    if (source) {
        gst_object_unref(source);
    }
    if (media) {
        g_object_unref(media);
    }
}

qel_grabber_stream::qel_grabber_stream(c_rtsp_scheduler_thread& server, const std::string& name, int width,
                                       int height, int rtp_port)
    : server(server), stream_name(name), frame_width(width), frame_height(height), rtp_port(rtp_port),
      link(std::make_shared<media_link>())
{
    // A side of zero or less gives an empty buffer, and the stream then stays idle: no pipeline,
    // no thread, and put_frame refuses all grabs. Otherwise zeroed pixels are sent until the first
    // grab comes.
    latest.assign(size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * 4, 0);
    if (latest.empty()) {
        return;
    }
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        log_printf("qel_grabber_stream - no stream %s: %s", name.c_str(), error ? error->message : "no GStreamer");
        g_clear_error(&error);
        return;
    }
    // The encoder takes pictures of 16 x 16 pixels and more, of even sides: smaller grabs are
    // enlarged by a whole factor, each grabbed pixel a block. Every picture an intra picture, so a
    // player can join at any picture, each with the sequence header. The encoder's level checks
    // are off: they allow 15 Mbit/s at most.
    const int factor = encoded_scale(width, height);
    // Rounds up to even sides. A 17 x 17 grab has factor 1 and becomes 18 x 18; a 5 x 40 grab has
    // factor 4 and becomes 20 x 160.
    const int encoded_width = (width * factor + 1) / 2 * 2;
    const int encoded_height = (height * factor + 1) / 2 * 2;
    // Set before the factory is published, because on_media_configure reads both sizes without the
    // lock.
    link->width = encoded_width;
    link->height = encoded_height;
    const std::string group = multicast_group;
    const std::string udp = " ttl-mc=" + std::to_string(multicast_ttl) + " sync=false async=false";
    // Each branch of the tee has its own leaky queue, so a slow branch loses its own pictures
    // instead of stalling the encoder and the other branch. The sinks do not wait for the clock,
    // and async=false lets the pipeline start without a first packet at each udpsink. The names
    // src and encoded are looked up below.
    const std::string launch =
        "appsrc name=src ! videoscale method=nearest-neighbour ! video/x-raw,width=" + std::to_string(encoded_width) +
        ",height=" + std::to_string(encoded_height) + " ! videoconvert ! video/x-raw,format=I420 ! " +
        "mpeg2enc format=3 bitrate=" + std::to_string(video_bit_rate / 1024) +
        " constraints=false bufsize=1024 min-gop-size=1 max-gop-size=1 b-per-refframe=0"
        " sequence-header-every-gop=true ! mpegvideoparse ! tee name=t " +
        "t. ! queue leaky=downstream max-size-buffers=8 ! rtpmpvpay pt=32 ! rtpbin.send_rtp_sink_0 " +
        "rtpbin name=rtpbin rtpbin.send_rtp_src_0 ! udpsink host=" + group + " port=" + std::to_string(rtp_port) + udp +
        " rtpbin.send_rtcp_src_0 ! udpsink host=" + group + " port=" + std::to_string(rtp_port + 1) + udp +
        " t. ! queue leaky=downstream max-size-buffers=8 ! appsink name=encoded max-buffers=8 drop=true sync=false";
    sender = gst_parse_launch(launch.c_str(), &error);
    // The parser can return a partly built pipeline together with an error, so either sign counts
    // as failure and the partial pipeline is released.
    if (error || !sender) {
        log_printf("qel_grabber_stream - no stream %s: %s", name.c_str(), error ? error->message : "no pipeline");
        g_clear_error(&error);
        if (sender) {
            gst_object_unref(sender);
            sender = nullptr;
        }
        return;
    }
    sender_source = gst_bin_get_by_name(GST_BIN(sender), "src");
    encoded_sink = gst_bin_get_by_name(GST_BIN(sender), "encoded");
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", "width", G_TYPE_INT, width,
                                        "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION,
                                        frames_per_second, 1, nullptr);
    gst_app_src_set_caps(GST_APP_SRC(sender_source), caps);
    gst_caps_unref(caps);
    g_object_set(sender_source, "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE, "block", FALSE,
                 nullptr);
    gst_app_src_set_max_bytes(GST_APP_SRC(sender_source), guint64(latest.size()) * 3);
    gst_app_src_set_leaky_type(GST_APP_SRC(sender_source), GST_APP_LEAKY_TYPE_DOWNSTREAM);
    // Nobody reads the sender's messages (a group without a route warns at every picture).
    GstBus* bus = gst_element_get_bus(sender);
    gst_bus_set_flushing(bus, TRUE);
    gst_object_unref(bus);
    if (gst_element_set_state(sender, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        log_printf("qel_grabber_stream - no stream %s: the sender does not start", name.c_str());
        // A pipeline must be back in the NULL state before its last reference goes.
        gst_element_set_state(sender, GST_STATE_NULL);
        gst_object_unref(sender_source);
        gst_object_unref(encoded_sink);
        gst_object_unref(sender);
        // Null pointers make sending() report false and let the destructor skip the pipeline.
        sender = sender_source = encoded_sink = nullptr;
        return;
    }
    sdp = multicast_sdp(name, rtp_port);
    if (server.listening()) {
        factory = gst_rtsp_media_factory_new();
        // The pictures arrive already encoded, so players cost no second encoder. The RTSP server
        // finds the payloader by the name pay0, and on_media_configure finds the source by the
        // name src.
        gst_rtsp_media_factory_set_launch(factory, "( appsrc name=src ! mpegvideoparse ! rtpmpvpay name=pay0 pt=32 )");
        // All players share one media, which is why a link with a single source is enough.
        gst_rtsp_media_factory_set_shared(factory, TRUE);
        // The group carries the sender's stream: players of the server get theirs over TCP or to
        // their own address.
        gst_rtsp_media_factory_set_protocols(factory, GstRTSPLowerTrans(GST_RTSP_LOWER_TRANS_TCP | GST_RTSP_LOWER_TRANS_UDP));
        g_signal_connect_data(factory, "media-configure", G_CALLBACK(on_media_configure), hold_link(link), release_link,
                              GConnectFlags(0));
        is_published = server.add_stream(name, factory);
        if (is_published) {
            address = server.address_of(name);
        }
    }
    // Started last, since run() uses the pipeline and the link set up above.
    worker = std::thread([this] { run(); });
}

// The order matters: the worker ends first because it uses the pipeline and the link, then the
// name leaves the server, then the remaining media, the factory and the pipeline go.
qel_grabber_stream::~qel_grabber_stream()
{
    {
        std::lock_guard<std::mutex> hold(stop_lock);
        // Changed under stop_lock so that the worker cannot miss it between testing the flag and
        // starting to wait.
        stopping = true;
    }
    stop_signal.notify_all();
    if (worker.joinable()) {
        worker.join();
    }
    if (is_published) {
        server.remove_stream(stream_name);
    }
    // A player that only asked for the description has no session to end: its media is taken down
    // here, so that nothing of the stream stays.
    if (GstRTSPMedia* media = link->take_media()) {
        gst_rtsp_media_unprepare(media);
        g_object_unref(media);
    }
    if (factory) {
        g_object_unref(factory);
    }
    if (sender) {
        gst_element_set_state(sender, GST_STATE_NULL);
        gst_object_unref(sender_source);
        gst_object_unref(encoded_sink);
        gst_object_unref(sender);
    }
}

// False covers both a refused grab and a skipped one. The size test guarantees that the copy of
// latest.size() bytes stays within width x height x 4 of the caller's pixels.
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
    // 40000 microseconds. Deadlines advance by this fixed step, so the time spent in send_frame
    // does not add up as drift.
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
        send_frame();
        // After a long stall start a fresh schedule instead of catching up in a burst.
        if (clock::now() - next > period * 5) {
            // The limit is five periods, 200 ms. A delay of 120 ms is made up by three frames sent
            // back to back; after 300 ms the missed frames are left out.
            next = clock::now();
        }
    }
}

void qel_grabber_stream::send_frame()
{
    // A new buffer each time, because the pipeline keeps the pushed one. It is allocated before
    // frame_lock is taken, so the lock covers just the copy.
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
        gst_app_src_push_buffer(GST_APP_SRC(sender_source), buffer);
    } else if (buffer) {
        gst_buffer_unref(buffer);
    }
    // A reference taken under the link's lock keeps the source alive even if detach runs
    // meanwhile, and the pushes below then need no lock.
    GstElement* target = nullptr;
    {
        std::lock_guard<std::mutex> hold(link->lock);
        if (link->source) {
            target = GST_ELEMENT(gst_object_ref(link->source));
        }
    }
    // The pictures encoded so far: sent to the group already; to the RTSP player's media from its
    // preroll on (it learns the stream's form from the first picture), stamped when they arrive.
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(encoded_sink), 0)) {
        sent.fetch_add(1, std::memory_order_relaxed);
        GstBuffer* picture = gst_sample_get_buffer(sample);
        if (picture && target && GST_STATE(target) >= GST_STATE_PAUSED) {
            // The sample owns its picture. Times are cleared on a copy, so that the target's
            // appsrc stamps it in its own pipeline's time, which is separate from the sender's.
            GstBuffer* copy = gst_buffer_copy(picture);
            GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
            GST_BUFFER_DURATION(copy) = GST_SECOND / frames_per_second;
            // Read before the push, so pictures that only serve the preroll are not counted in
            // fed.
            const bool playing = GST_STATE(target) == GST_STATE_PLAYING;
            if (gst_app_src_push_buffer(GST_APP_SRC(target), copy) == GST_FLOW_OK && playing) {
                fed.fetch_add(1, std::memory_order_relaxed);
            }
        }
        gst_sample_unref(sample);
    }
    if (target) {
        gst_object_unref(target);
    }
}
