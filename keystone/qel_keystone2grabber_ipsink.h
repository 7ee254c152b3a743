#pragma once
// The network grabber: publishes its rectangle of the output as a live MPEG-2 stream, sent to the
// multicast group 239.255.42.42 on its RTP port whether or not a player listens, and announced as
// "rtsp://HOST:9000/qelstream_N" (N the number of network grabbers when its stream was set up).
// Every frame it grabs its rectangle (R, G, B, A) and hands a copy to its stream
// (qel_grabber_stream.h), whose own thread encodes the newest grab 25 times a second. The stream
// is set up when the grab size first becomes non-zero and made anew at the new size when the size
// changes. The grabber's label shows the stream's RTSP address.
//
// The RTSP server (c_rtsp_scheduler_thread.h) starts with the first network grabber and runs
// until the program ends; each grabber takes the next RTP port pair from "/io/rtp" "base_port"
// (default 8888, read once) for its multicast stream. "Make SDP file" saves the multicast
// stream's session description for players that open it from a file.
//
// Keystone file element "Keystone2Grabber_IPSink": "grabsize_x", "grabsize_y" and a
// "Keystone2Element" child. GUI thread only.

#include "keystone/qel_grabber_stream.h"
#include "keystone/qel_keystone2grabber.h"

#include <memory>
#include <string>
#include <vector>

class qel_keystone2grabber_ipsink : public qel_keystone2grabber {
public:
    static constexpr int rtsp_port = 9000;

    // Kind 10, named "Net Grabber", grabbing R, G, B, A; takes its RTP port (starting the RTSP
    // server with the first grabber).
    qel_keystone2grabber_ipsink();
    // Ends the stream.
    ~qel_keystone2grabber_ipsink() override;

    // Grabs and hands the grab to the stream (setting the stream up first when needed).
    void before_draw_and_render() override;
    // "Network Grabber Settings": size and area.
    void edit_grabber_settings() override;
    // With code 1, index 0 ("Make SDP file") saves the SDP file, index 1 ("Open settings dialog")
    // opens the settings dialog.
    void on_command(float index, float value, float parameter, float code) override;
    // A press also selects the grabber and opens its "Network" page.
    void on_pointer_event(const qel_pointer_event& event) override;
    void save_xml(TiXmlElement* parent) override;
    // The grab size and the element.
    void load_xml(const TiXmlElement* element, int64_t base) override;

    // The RTP port for a new stream: "/io/rtp" "base_port" the first time, which also starts the
    // RTSP server, then 2 more each time.
    static int next_rtp_port();
    // "Save Session SDP File": the stream's session description into the chosen file (empty
    // before the stream is set up).
    void save_sdp_file();
    std::string sdp_text() const;
    // Null until a stream was set up.
    const qel_grabber_stream* stream() const { return live_stream.get(); }

    const int rtp_port;

private:
    std::string stream_name;
    std::unique_ptr<qel_grabber_stream> live_stream;
    std::vector<uint8_t> frame;
};
