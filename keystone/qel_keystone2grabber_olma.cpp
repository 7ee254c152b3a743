/*
 * Packs the grabbed rectangle into a protocol frame and hands it to the connection object. Buffers
 * go round: before_draw_and_render takes a spare one, fills it between begin_frame and end_frame
 * and gives it away with submit. Connecting is started by open_settings or by a successful load,
 * not by drawing.
 */
#include "keystone/qel_keystone2grabber_olma.h"

#include "dialogs/qel_dialog_olmagrabber.h"
#include "keystone/grabber_area_placement.h"
#include "keystone/qel_keystone2.h"
#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "shell/qel_config.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace {

std::string olma_text(const char* text)
{
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

}  // namespace

qel_keystone2grabber_olma::qel_keystone2grabber_olma() : qel_keystone2grabber(keystone_kind_grabber_olma)
{
    set_element_name(olma_text("OLMA Grabber"));
    // Three bytes a pixel, the packing in which the frame is sent.
    grabber.rgba_mode = false;
    singleton_ref<qel_config> config;
    // Read once for each grabber: a later change of the configuration does not reach one that
    // exists, and connect_to_server uses these stored values.
    server_port = config->get_int("/io/olma", "server_port", 9321);
    server_host = config->get_string("/io/olma", "server_host", "localhost").utf8_string();
}

qel_keystone2grabber_olma::~qel_keystone2grabber_olma() = default;

void qel_keystone2grabber_olma::before_draw_and_render()
{
    grab_output();
    // Messages are taken before the test for a connection; otherwise the report of a lost
    // connection would stay unseen, as the method returns early from then on.
    for (const qel_olma_sender::message& message : connection.take_messages()) {
        if (message.error) {
            report_error(wxString::FromUTF8(message.text));
        } else {
            log_printf("%s", message.text.c_str());
        }
    }
    if (!connection.connected()) {
        return;
    }
    int width = 0;
    int height = 0;
    get_grab_size(width, height);
    std::vector<uint8_t> frame = connection.take_spare();
    // The result is where the pixels go inside the buffer, so the vector must not be resized until
    // they are copied. On null nothing is submitted for this frame.
    uint8_t* pixels = qel_olma_grabber_protocol::begin_frame(frame, uint32_t(frame_time.load()), width, height);
    if (pixels == nullptr) {
        return;
    }
    copy_grabbed_pixels(pixels);
    qel_olma_grabber_protocol::end_frame(frame, width, height);
    connection.submit(std::move(frame));
}

void qel_keystone2grabber_olma::set_grab_size(int, int)
{
    // Code that must set a size without a dialog has to go another way, as load_xml does.
    open_settings();
}

void qel_keystone2grabber_olma::open_settings()
{
    {
        // The inner block destroys the dialog before connecting starts. Connecting follows
        // whatever the dialog returned.
        qel_dialog_olmagrabber dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, _("OLMA Grabber Settings"));
        place_grabber_area(*this, dialog.run(current_grabber_area(*this)));
    }
    connect_to_server();
}

void qel_keystone2grabber_olma::connect_to_server()
{
    connection.connect_to(server_host, server_port);
}

void qel_keystone2grabber_olma::on_command(float index, float value, float parameter, float code)
{
    qel_keystone2element::on_command(index, value, parameter, code);
    if (int(index) == 0 && int(code) == 1) {
        open_settings();
    }
}

void qel_keystone2grabber_olma::on_pointer_event(const qel_pointer_event& event)
{
    open_page_on_press(event, &qel_keystone2::open_olma_grabber_page);
}

void qel_keystone2grabber_olma::save_xml(TiXmlElement* parent)
{
    save_sized_grabber_xml(parent, "Keystone2Grabber_OLMA");
}

void qel_keystone2grabber_olma::load_xml(const TiXmlElement* element, int64_t base)
{
    // An element that fails to load leaves the connection as it was.
    if (load_sized_grabber_xml(element, base)) {
        connect_to_server();
    }
}
