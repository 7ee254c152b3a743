/*
 * Streams a grabbed rectangle of the output and replaces the stream object whenever the grab size
 * differs from the one it was built with. The grabbers share two statics: the set of those that
 * exist, used for numbering, and one server that the first call of next_rtp_port creates. The
 * constructor takes its port, while the stream waits for the first before_draw_and_render that
 * finds a non-zero size. The SDP text comes from whatever stream exists when it is asked for.
 */
#include "keystone/qel_keystone2grabber_ipsink.h"

#include "dialogs/qel_dialog_ipgrabber.h"
#include "keystone/c_rtsp_scheduler_thread.h"
#include "keystone/grabber_area_placement.h"
#include "keystone/qel_keystone2.h"
#include "shell/atomic_file.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "shell/qel_config.h"
#include "widgets/modal_dialogs.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>

namespace {

// Without a translations object the text is returned as passed.
std::string ipsink_text(const char* text)
{
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

// The network grabbers that exist; their count numbers new streams.
std::set<const qel_keystone2grabber_ipsink*>& network_grabbers()
{
    // A local static is built on first use, so it does not depend on the order in which global
    // objects are set up.
    static std::set<const qel_keystone2grabber_ipsink*> grabbers;
    return grabbers;
}

// The one RTSP server, from the first network grabber to the end of the program.
std::unique_ptr<c_rtsp_scheduler_thread>& rtsp_server()
{
    // Null until next_rtp_port fills it, which is why before_draw_and_render tests the pointer.
    static std::unique_ptr<c_rtsp_scheduler_thread> server;
    return server;
}

}  // namespace

int qel_keystone2grabber_ipsink::next_rtp_port()
{
    // 0 means that no port was handed out yet. With the default base the results are 8888, 8890,
    // 8892 and so on; the step of 2 leaves the odd port above each one free, by custom the RTCP
    // port. Ports of destroyed grabbers are not handed out again.
    static int last_port = 0;
    if (last_port != 0) {
        last_port += 2;
        return last_port;
    }
    {
        singleton_ref<qel_config> config;
        last_port = config->get_int("/io/rtp", "base_port", 8888);
    }
    rtsp_server() = std::make_unique<c_rtsp_scheduler_thread>(rtsp_port);
    // A server that cannot listen is logged but kept, so streams are still built on it.
    if (!rtsp_server()->listening()) {
        log_printf("%s", rtsp_server()->error().c_str());
    }
    return last_port;
}

qel_keystone2grabber_ipsink::qel_keystone2grabber_ipsink()
    : qel_keystone2grabber(keystone_kind_grabber_ip), rtp_port(next_rtp_port())
{
    set_element_name(ipsink_text("Net Grabber"));
    // Four bytes a pixel, which the buffer size in before_draw_and_render relies on.
    grabber.rgba_mode = true;
    network_grabbers().insert(this);
}

qel_keystone2grabber_ipsink::~qel_keystone2grabber_ipsink()
{
    live_stream.reset();
    network_grabbers().erase(this);
}

void qel_keystone2grabber_ipsink::before_draw_and_render()
{
    grab_output();
    int width = 0;
    int height = 0;
    get_grab_size(width, height);
    if (width <= 0 || height <= 0) {
        return;
    }
    if (!live_stream || live_stream->width() != width || live_stream->height() != height) {
        // A running stream cannot change its size: players of the old one reconnect.
        live_stream.reset();
        // Chosen once and kept, so a stream rebuilt at another size has the same name. The count
        // includes this grabber: with three in existence it gives "qelstream_3".
        if (stream_name.empty()) {
            stream_name = "qelstream_" + std::to_string(network_grabbers().size());
        }
        if (c_rtsp_scheduler_thread* server = rtsp_server().get()) {
            live_stream = std::make_unique<qel_grabber_stream>(*server, stream_name, width, height, rtp_port);
            set_label(live_stream->rtsp_address());
        }
    }
    if (!live_stream || !live_stream->sending()) {
        return;
    }
    // Widening before the multiplication keeps large sizes from overflowing int; 1920 x 1080 needs
    // 8,294,400 bytes. The vector is a member so that its memory is reused from frame to frame.
    frame.resize(size_t(width) * size_t(height) * 4);
    copy_grabbed_pixels(frame.data());
    live_stream->put_frame(frame.data(), width, height);
}

void qel_keystone2grabber_ipsink::edit_grabber_settings()
{
    qel_dialog_ipgrabber dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, _("Network Grabber Settings"));
    // The dialog starts from the present area. A new size reaches the stream at the next
    // before_draw_and_render, which compares sizes.
    place_grabber_area(*this, dialog.run(current_grabber_area(*this)));
}

void qel_keystone2grabber_ipsink::on_command(float index, float value, float parameter, float code)
{
    qel_keystone2element::on_command(index, value, parameter, code);
    if (int(code) == 1 && int(index) == 0) {
        save_sdp_file();
    } else if (int(code) == 1 && int(index) == 1) {
        edit_grabber_settings();
    }
}

void qel_keystone2grabber_ipsink::save_sdp_file()
{
    file_dialog_request request;
    request.open = false;
    request.message = _("Save Session SDP File");
    request.default_file = wxString::FromUTF8(stream_name + ".sdp");
    request.wildcard = "*.sdp";
    const file_dialog_answer answer = modal_dialogs::current().choose_file(request);
    if (!answer.confirmed) {
        return;
    }
    // Empty before the stream is set up.
    const std::string text = sdp_text();
    const std::string path = answer.path.utf8_string();
    // The write counts as done only when fwrite took every byte. An empty text passes too (0 == 0)
    // and gives an empty file.
    if (!write_file_atomically(path, [&text](FILE* file) { return std::fwrite(text.data(), 1, text.size(), file) == text.size(); })) {
        report_error(wxString::FromUTF8("Could not write the SDP file " + path));
    }
}

std::string qel_keystone2grabber_ipsink::sdp_text() const
{
    return live_stream ? live_stream->sdp_text() : std::string();
}

void qel_keystone2grabber_ipsink::on_pointer_event(const qel_pointer_event& event)
{
    open_page_on_press(event, &qel_keystone2::open_network_grabber_page);
}

void qel_keystone2grabber_ipsink::save_xml(TiXmlElement* parent)
{
    save_sized_grabber_xml(parent, "Keystone2Grabber_IPSink");
}

void qel_keystone2grabber_ipsink::load_xml(const TiXmlElement* element, int64_t base)
{
    // The result is not needed here: drawing, not loading, sets up the stream.
    load_sized_grabber_xml(element, base);
}
