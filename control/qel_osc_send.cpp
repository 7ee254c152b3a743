// The OSC hub's sending side: one socket per destination, the three endpoints, the send filter,
// the livesign and the distribution of IO events.

#include "control/qel_osc.h"

#include "control/osc_send_filter.h"
#include "control/qel_iomapline.h"
#include "control/qel_osc_rs232_thread.h"
#include "media/qel_frameslot.h"
#include "shell/frame_values.h"
#include "shell/output_size.h"
#include "shell/qel_config.h"
#include "widgets/qel_widgetregistry.h"

#include <oscpack/ip/UdpSocket.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <exception>
#include <thread>

namespace {

// Every packet is built in a buffer of this size.
constexpr size_t packet_buffer_size = 8192;

// Holds a 64-bit counter at the ends of the int32 range, where a plain cast would wrap: 3000000000
// becomes 2147483647, not a negative number. A millisecond clock gets there after about 24.8 days.
int32_t clamp_to_int32(int64_t value)
{
    return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, value)));
}

}  // namespace

std::string io_kind_name(int32_t kind)
{
    switch (kind) {
    case io_kind_set:
        return "fix";
    case io_kind_increment:
        return "increment";
    case io_kind_decrement:
        return "decrement";
    // Unknown kinds end here too, so the text of an IO event always closes with a kind word.
    default:
        return "none";
    }
}

void qel_osc::sendCore(const char* data, size_t size, int port, uint32_t address)
{
    // Address 0 is what an unresolvable host gives; the system would send it to this machine.
    if (shutting_down.load() || address == 0) {
        return;
    }
    // Held over both the lookup and the send, since callers on different threads share the map and
    // its sockets.
    std::lock_guard<std::mutex> guard(send_lock);
    try {
        // The lookup leaves an empty entry for a new destination. It is filled only after Connect
        // has succeeded, so when making the socket throws, the entry stays empty and the next
        // packet tries again.
        std::unique_ptr<UdpSocket>& socket = send_sockets[port][address];
        if (!socket) {
            auto made = std::make_unique<UdpSocket>();
            // Broadcast endpoints are typically subnet broadcast addresses.
            made->SetEnableBroadcast(true);
            made->Connect(IpEndpointName(address, port));
            socket = std::move(made);
        }
        socket->Send(data, size);
    } catch (...) {
        // A failed send is dropped silently; the socket stays for the next packet.
    }
}

void qel_osc::send_to_endpoint(const osc::OutboundPacketStream& packet, const char* port_path, int default_port,
                               const char* host_path, const char* default_host)
{
    send_to_endpoint(packet.Data(), packet.Size(), port_path, default_port, host_path, default_host);
}

// Port and host are read for every packet, so a changed setting applies from the next one without
// a restart. They come from separate paths because the broadcast endpoint takes its port from the
// receiving settings. While the host has no address yet, sendCore gets 0 and the packet is
// dropped, not kept for later.
void qel_osc::send_to_endpoint(const char* data, size_t size, const char* port_path, int default_port,
                               const char* host_path, const char* default_host)
{
    int port = default_port;
    std::string host;
    {
        singleton_ref<qel_config> config;
        port = config->get_int(port_path, "port", default_port);
        host = config->get_string(host_path, "address", default_host).utf8_string();
    }
    sendCore(data, size, port, hosts.address_of(host));
}

void qel_osc::send_reply(const osc::OutboundPacketStream& packet)
{
    send_reply_bytes(packet.Data(), packet.Size());
}

// The switch is tested here, so replies built by the hub and ready-made bytes from osc_remote_link
// pass the same gate. It is off unless the settings turn it on.
void qel_osc::send_reply_bytes(const char* data, size_t size)
{
    {
        singleton_ref<qel_config> config;
        if (!config->get_bool("/osc/", "sendingreply", false)) {
            return;
        }
    }
    send_to_endpoint(data, size, "/osc/sendingreply/", 7003, "/osc/sendingreply/", "10.0.0.2");
}

void qel_osc::send_to_sending_endpoint(const osc::OutboundPacketStream& packet)
{
    send_to_endpoint(packet, "/osc/sending/", 7001, "/osc/sending/", "10.0.0.2");
}

void qel_osc::send_to_broadcast_endpoint(const osc::OutboundPacketStream& packet)
{
    // Servers broadcast to the port they listen on.
    send_to_endpoint(packet, "/osc/receiving/", 7000, "/osc/broadcast/", "10.0.0.2");
}

// Builds the filter from the rule text on each call and needs no hub, so rules can be tried out
// before they are stored.
bool qel_osc::passes_filter(const std::string& rules, const std::string& address)
{
    return osc_send_filter(rules).passes(address);
}

// Also refreshes the hub's own copy, so rules changed in the settings by other means take effect
// through this call.
std::string qel_osc::get_filter_rules()
{
    singleton_ref<qel_config> config;
    filter_rules = config->get_string("/osc/sending/", "filter_out", "").utf8_string();
    return filter_rules;
}

void qel_osc::set_filter_rules(const std::string& rules)
{
    {
        singleton_ref<qel_config> config;
        config->set_string("/osc/sending/", "filter_out", wxString::FromUTF8(rules));
    }
    filter_rules = rules;
}

void qel_osc::send_livesign()
{
    const int64_t now = frame_time.load();
    // A clock that went back (a new master's time, a sync) starts the second anew: waiting until
    // it passes the last livesign's time would leave a live server silent for that long.
    const int64_t since = now - livesign_time;
    // With the last livesign at 5000, a clock of 5999 waits and 6000 sends; a clock set back to
    // 2000 gives -3000 and sends at once.
    if (since >= 0 && since < 1000) {
        return;
    }
    // Stamped before the switches are read, so with both outputs off the settings are still looked
    // at only once a second.
    livesign_time = now;
    bool reply = false;
    bool serial = false;
    {
        singleton_ref<qel_config> config;
        reply = config->get_bool("/osc/", "sendingreply", false);
        serial = config->get_bool("/osc/rs232/", "receive_osc_rs232_send_reply", false);
    }
    // The serial livesign has its own switch and goes out even when network replies are off. The
    // pointer is null while the bridge is switched off.
    if (serial && rs232_thread) {
        rs232_thread->write_text("/qel/reply " + std::to_string(now));
    }
    if (!reply) {
        return;
    }
    float cpu = 0.0f;
    // Without a registry the load is reported as 0, which keeps the number and order of the
    // arguments the same.
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        cpu = registry->average_cpu_load();
    }
    int width = 0;
    int height = 0;
    get_render_size(width, height);
    char buffer[packet_buffer_size];
    try {
        osc::OutboundPacketStream packet(buffer, sizeof buffer);
        // Receivers tell the values apart by position: after "livesign" come clock, frame count,
        // memory, load, processors, width and height. The load is the one float32; the others are
        // int32.
        packet << osc::BeginBundleImmediate << osc::BeginMessage("/qel/reply") << "livesign"
               << static_cast<osc::int32>(clamp_to_int32(now))
               << static_cast<osc::int32>(clamp_to_int32(drawn_frame_count.load()))
               << static_cast<osc::int32>(clamp_to_int32(frame_memory_total.load())) << cpu
               << static_cast<osc::int32>(std::thread::hardware_concurrency()) << static_cast<osc::int32>(width)
               << static_cast<osc::int32>(height) << osc::EndMessage << osc::EndBundle;
        send_reply(packet);
    } catch (const osc::Exception&) {
    }
}

// Packs the whole event into one string argument of four parts separated by spaces. Since this may
// run on any thread, it uses only locals, the settings and the sending path that sendCore locks.
void qel_osc::distribute_io_event(const std::string& type_name, const std::string& event_name, float value,
                                  int32_t kind)
{
    {
        singleton_ref<qel_config> config;
        if (!config->get_bool("/osc/broadcast/", "distribute_io_events", false)) {
            return;
        }
    }
    // "%f" in the C locale, which is how the receiving servers read it.
    char number[64];
    // Six decimals whatever the locale, so 0.5 becomes "0.500000" and never "0,500000". The
    // largest float has 39 digits before the point, so 64 characters are enough. to_chars writes
    // no terminating zero; written.ptr marks the end.
    const std::to_chars_result written =
        std::to_chars(number, number + sizeof number, static_cast<double>(value), std::chars_format::fixed, 6);
    const std::string text = type_name + " " + event_name + " " + std::string(number, written.ptr) + " " +
                             io_kind_name(kind);
    char buffer[packet_buffer_size];
    // The stream throws when the text does not fit the buffer; that event is then dropped and the
    // caller carries on.
    try {
        osc::OutboundPacketStream packet(buffer, sizeof buffer);
        packet << osc::BeginBundleImmediate << osc::BeginMessage("/qel/io/simulate") << text.c_str()
               << osc::EndMessage << osc::EndBundle;
        send_to_broadcast_endpoint(packet);
    } catch (const osc::Exception&) {
    }
}

qel_seam<qel_remote_loaders> remote_loaders_seam("remote loaders");

void osc_remote_link::send_reply(const char* packet, size_t size)
{
    // Looked up on each call and not kept, because tracks and layers may exist before the hub is
    // made or after it is gone.
    qel_osc* osc = qel_osc::instance();
    if (!osc) {
        return;
    }
    osc->send_reply_bytes(packet, size);
}

void osc_remote_link::remote_state_changed()
{
    if (qel_osc* osc = qel_osc::instance()) {
        // Only raises a flag, so many changes within one frame lead to one sending of the track.
        osc->raise_state_changed();
    }
}
