#pragma once
// The matrix-server grabber: every frame it grabs its rectangle of the output packed as R, G, B
// and, while connected, sends it to the matrix server configured under "/io/olma"
// ("server_host", default "localhost"; "server_port", default 9321) in the server's protocol
// (qel_olma_grabber_protocol.h): a time stamp, then the pixels. Connecting and writing happen on
// the connection's own thread (qel_olma_sender.h), so a slow or stuck server costs frames of the
// stream, never frames of the show. The server's greeting is logged; a lost connection is
// reported and not retried: "Open settings dialog" (or the dialog) connects again.
//
// Keystone file element "Keystone2Grabber_OLMA": "grabsize_x", "grabsize_y" and a
// "Keystone2Element" child. GUI thread only.

#include "keystone/qel_keystone2grabber.h"
#include "keystone/qel_olma_sender.h"

#include <string>

class qel_keystone2grabber_olma : public qel_keystone2grabber {
public:
    // Kind 8, named "OLMA Grabber", grabbing packed R, G, B; not connected.
    qel_keystone2grabber_olma();
    ~qel_keystone2grabber_olma() override;

    // Grabs; sends the grab while connected; shows what the connection reported.
    void before_draw_and_render() override;
    // The sizes are not used: opens the settings dialog, which sets size and area, and connects.
    void set_grab_size(int width, int height) override;
    // "OLMA Grabber Settings", then connect_to_server.
    void open_settings();
    // Closes an open connection and starts a new one to the configured server.
    void connect_to_server();

    // Index 0 with code 1 ("Open settings dialog") opens the settings dialog.
    void on_command(float index, float value, float parameter, float code) override;
    // A press also selects the grabber and opens its "OLMA" page.
    void on_pointer_event(const qel_pointer_event& event) override;
    void save_xml(TiXmlElement* parent) override;
    // The grab size (no dialog) and the element; then connects.
    void load_xml(const TiXmlElement* element, int64_t base) override;

    std::string server_host;
    int server_port = 9321;
    qel_olma_sender connection;
};
