#pragma once
// The OSC hub: the single entry point of remote control over the network, and the single way out
// for OSC packets. One instance is made by the GL initialisation and lives until shutdown.
//
// Receiving: when "receive" under "/osc/" is on, a thread listens on the UDP port "port" under
// "/osc/receiving/" (default 7000; "address" there binds one local IPv4 address, -1 all) and
// queues every datagram (control/osc_packet_queue.h). Once per frame the GUI thread takes the
// queue whole and dispatches it (update) within a time budget (dispatch_budget): what a flood
// leaves over is dispatched first in the next frames, in order, while the queue takes new packets
// up to its bounds. Every packet is checked as it is taken apart (control/osc_packet_walker.h);
// malformed packets and packets the full queue had to drop are counted and reported at most once a
// second. Each message goes by its address to the hub's own handlers or to the widget it names
// (remote addresses, widgets/qel_remote_address.h), whose receive_remote_value takes the value.
// Dispatch runs for something from outside (shell/outside_cause.h): what it makes go wrong is
// logged, and nothing it sets off asks the operator.
//
// Sending (qel_osc_send.cpp): sendCore keeps one connected UDP socket per destination; replies and
// the livesign go to the reply endpoint, IO events to the broadcast endpoint, state to the sending
// endpoint. Every packet is one bundle with the time tag 1 (immediately).
//
// Servers in step (qel_osc_sync.cpp): a server that follows no other clock broadcasts the time of
// its next frame every frame; the others follow the lowest address among them. "/qel/sync" sets
// the clock, "/qel/master" loads show and keystone files, and with "send" under "/osc/" the
// values of the tracks and the content of the active track go to the sending endpoint. Nothing of
// this ever answers to the address a packet came from: every packet goes to an endpoint the
// settings name.
//
// The serial bridge (qel_osc_rs232_thread.h, qel_osc_text.cpp) turns text lines of a serial line
// into messages queued as if received.
//
// Dispatch runs on the GUI thread; sendCore and distribute_io_event may run on any thread.

#include "control/ecue_cipher.h"
#include "control/osc_host_resolver.h"
#include "control/osc_packet_queue.h"
#include "control/osc_track_blob.h"
#include "compositing/compositing_seams.h"
#include "shell/process_wide.h"
#include "shell/qel_seam.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class TiXmlElement;
class UdpSocket;
class osc_udp_receiver;
class qel_osc_rs232_thread;
namespace osc {
class OutboundPacketStream;
class ReceivedMessage;
class ReceivedMessageArgumentIterator;
}  // namespace osc

// What the hub hands on to the documents above it. While the seam is empty the hub reports once
// that the feature is not available. GUI thread.
class qel_remote_loaders {
public:
    virtual ~qel_remote_loaders() = default;
    // A "Track" element received as a compressed track blob, for the active track.
    virtual void load_track(const TiXmlElement& track) = 0;
    // Master commands "load_showfile" and "load_keystonefile" with an allowed file.
    virtual void load_showfile(const std::string& file) = 0;
    virtual void load_keystonefile(const std::string& file) = 0;
};
extern qel_seam<qel_remote_loaders> remote_loaders_seam;

class qel_osc : public process_wide<qel_osc> {
public:
    // Counters since construction.
    struct statistics {
        uint64_t packets_received = 0;    // taken into the queue
        uint64_t packets_dropped = 0;     // refused by the full queue
        uint64_t packets_malformed = 0;   // dropped, wholly or in part, as malformed
        uint64_t messages_dispatched = 0; // well-formed messages handed to dispatch
    };

    // Reads the settings, starts the receive thread when receiving is on (a socket that cannot be
    // bound is reported, and the program goes on without reception) and loads the send filter.
    qel_osc();
    // Stops the receive thread, frees the queue and the send sockets.
    ~qel_osc();
    qel_osc(const qel_osc&) = delete;
    qel_osc& operator=(const qel_osc&) = delete;

    // Once per frame on the GUI thread: dispatches what was queued, for at most dispatch_budget
    // (at least one packet), reports drops, sends the livesign and, unless this server follows
    // another clock, the time signal.
    void update();
    // The time a frame gives to dispatch.
    std::chrono::microseconds dispatch_budget{std::chrono::milliseconds(8)};
    // Packets taken from the queue and not dispatched yet.
    size_t packets_waiting() const;
    // Once per frame on the GUI thread, after the frame is drawn: with "send" under "/osc/" on, the
    // state, so that what this frame changed (a cue recalled, a fader moved) leaves at once.
    void end_frame();

    // Any thread: queues a copy of a packet; false when the queue is full (the packet is counted
    // as dropped).
    bool enqueue_packet(const osc_sender& sender, const char* data, size_t size);
    // GUI thread: takes one packet apart and dispatches its messages.
    void dispatch_packet(const char* data, size_t size, const osc_sender& sender);
    // GUI thread: the dispatch table for one message; handlers' exceptions pass through.
    void dispatch_message(const osc::ReceivedMessage& message, const osc_sender& sender);
    // -1, 0 or +1: this machine's address (the one that reaches the sender) minus the sender's
    // address, as a signed 32-bit difference; 0 means the message came from this machine. False
    // when it cannot be told (no receive socket, or no route to the sender).
    bool sender_order(const osc_sender& sender, int& order);

    // Sending. sendCore sends the bytes as one datagram to the IPv4 address (host byte order) and
    // port; errors are swallowed and nothing is sent to address 0 or during shutdown.
    void sendCore(const char* data, size_t size, int port, uint32_t address);
    // The IPv4 address (host byte order) of a host text as the endpoints use it: a dotted address
    // at once, a name once its lookup (on the resolver's thread) has answered; 0 until then and
    // when there is none.
    uint32_t host_address(const std::string& host) { return hosts.address_of(host); }
    // To the reply endpoint ("/osc/sendingreply/"), only while "sendingreply" under "/osc/" is on.
    void send_reply(const osc::OutboundPacketStream& packet);
    void send_reply_bytes(const char* data, size_t size);
    // To the sending endpoint ("/osc/sending/"), unconditionally.
    void send_to_sending_endpoint(const osc::OutboundPacketStream& packet);
    // To the broadcast endpoint ("address" under "/osc/broadcast/", the receive port),
    // unconditionally.
    void send_to_broadcast_endpoint(const osc::OutboundPacketStream& packet);
    // Whether the send filter rules let the address be sent (control/osc_send_filter.h).
    static bool passes_filter(const std::string& rules, const std::string& address);
    // Reads "filter_out" under "/osc/sending/" into the hub's rules and returns them.
    std::string get_filter_rules();
    // Stores the rules in the settings and in the hub.
    void set_filter_rules(const std::string& rules);
    // Once a second of frame clock: "/qel/reply" "livesign" with the frame clock, the frame count,
    // the frame memory, the CPU load, the processor count and the render size.
    void send_livesign();
    // Whether IO events are to be distributed ("distribute_io_events" under "/osc/broadcast/", as
    // read at the last frame); any thread.
    bool distributes_io_events() const { return distributing.load(std::memory_order_relaxed); }
    // Any thread: "/qel/io/simulate" with "<type> <event> <value> <kind>" to the broadcast
    // endpoint, when distribution is on.
    void distribute_io_event(const std::string& type_name, const std::string& event_name, float value, int32_t kind);

    // Time signal, sync, master commands and state (qel_osc_sync.cpp).
    // "/qel/broadcast" "time_signal" with the time of the next frame, to the broadcast endpoint.
    void send_time_signal();
    // Takes another server's time signal when "timesync" under "/osc/broadcast/" is on and the
    // sender leads (a lower address; with "force_listen_timesync_regardless_ip" any other server).
    bool receive_broadcast(osc::ReceivedMessageArgumentIterator current,
                           const osc::ReceivedMessageArgumentIterator& end, const osc_sender& sender);
    // Sets the frame clock to the time the message carries (0 when none or negative) and answers
    // the clock's offset to the reply endpoint.
    bool receive_sync(const osc::ReceivedMessage& message, const osc::ReceivedMessageArgumentIterator& current,
                      const std::string& id_text);
    // The active track when its content changed, then the values that changed since they were last
    // sent (at most about 1400 bytes a frame), to the sending endpoint; both through the send filter.
    void send_state();

    // A text command ("/address arg arg ...") queued as a received message from this machine
    // (qel_osc_text.cpp). Any thread.
    void translate_text_command(const std::string& text);
    // The packet of a text command: a bundle (time tag 1) with one message whose address is the
    // first token and whose arguments are the further tokens, numbers as float32 (with
    // translate_int, divided by 65535 unless the address contains "set"), any other token as a
    // string. False when there is no token or the packet does not fit the buffer.
    static bool build_text_command(const std::string& text, bool translate_int, osc::OutboundPacketStream& packet);
    // The serial bridge, or null when it is switched off.
    qel_osc_rs232_thread* rs232() const { return rs232_thread.get(); }

    // Reads "receive", "port" and "address" under "/osc/" and "/osc/receiving/" again and, when they
    // differ from the socket's, closes it and opens the one they name (the IO settings' OK). GUI
    // thread.
    void reopen_receiver();
    // The port the receive socket is bound to; 0 when not receiving.
    int receive_port() const;
    statistics counters() const;

    // The state-changed flag: raised when a track changed, so that the active track goes out with
    // the next state sending; taking it lowers it. GUI thread.
    void raise_state_changed() { state_changed = true; }
    bool take_state_changed() { return std::exchange(state_changed, false); }
    bool state_change_pending() const { return state_changed; }
    // How sender_order asks for the local address that reaches a sender (osc_host_resolver.h).
    std::function<bool(uint32_t remote, uint32_t& local)> local_address_probe = local_address_for;

    // The largest track text a blob may carry once decompressed.
    static constexpr size_t max_track_text = osc_max_track_text;

private:
    // The switches dispatch reads, taken once per frame.
    struct frame_settings {
        bool receive = false;
        bool rs232 = false;
        bool dump_received = false;
        bool timesync = false;
        bool send_state = false;
    };

    void read_frame_settings();
    // "receive", its port and address as the settings hold them (port 7000 and any address when
    // the switch is off).
    struct receiver_settings {
        bool receive = false;
        int port = 7000;
        int address = -1;
    };
    static receiver_settings read_receiver_settings();
    // Closes the receive socket and, when receiving, opens one on the port and address.
    void open_receiver(bool receive, int port, int address);
    void dispatch_queued();
    void dispatch_guarded(const osc::ReceivedMessage& message, const osc_sender& sender);
    void receive_midi(const osc::ReceivedMessage& message);
    // The e:cue messages (qel_osc_ecue.cpp): an encrypted DMX universe for the DMX device, and a
    // challenge answered, encrypted, to the sender at the port it names.
    void build_ecue_keys();
    void receive_ecue_dmxarray(const osc::ReceivedMessage& message);
    void receive_ecue_challenge(const osc::ReceivedMessage& message, const osc_sender& sender);
    void receive_master(const osc::ReceivedMessage& message, const osc::ReceivedMessageArgumentIterator& current,
                        const osc_sender& sender);
    // The file's full path when the sender may have this server load it (osc_master_policy.h);
    // else empty, and the refusal of the command is reported.
    std::string allowed_file(const std::string& file, const osc_sender& sender, const char* command);
    void resolve_to_widget(const osc::ReceivedMessage& message, const osc::ReceivedMessageArgumentIterator& current,
                           const std::string& id_text, const osc_sender& sender);
    // Says once when this server starts and stops following another one's time signal.
    void note_following(bool accepted, uint32_t sender);
    void load_track_blob(const void* data, size_t size);
    void report_drops();
    // Reads the port and host of an endpoint and sends there.
    void send_to_endpoint(const osc::OutboundPacketStream& packet, const char* port_path, int default_port,
                          const char* host_path, const char* default_host);
    void send_to_endpoint(const char* data, size_t size, const char* port_path, int default_port,
                          const char* host_path, const char* default_host);

    std::string filter_rules;
    ecue_keys ecue;
    std::unique_ptr<osc_udp_receiver> receiver;
    // What the receive socket was opened with.
    int receiver_port = 0;
    int receiver_address = -1;
    osc_packet_queue queue;
    osc_packet_batch batch;
    // The next packet of the batch to dispatch.
    size_t batch_next = 0;
    frame_settings settings;
    std::atomic<bool> distributing{false};
    bool state_changed = false;

    std::mutex send_lock;
    std::map<int, std::map<uint32_t, std::unique_ptr<UdpSocket>>> send_sockets;
    osc_host_resolver hosts;

    std::map<uint32_t, uint32_t> local_endpoints;
    int64_t livesign_time = 0;

    std::unique_ptr<qel_osc_rs232_thread> rs232_thread;
    std::map<std::string, float> last_sent_values;
    // This server follows another one's time signal (the one at followed_sender).
    bool following = false;
    uint32_t followed_sender = 0;

    std::atomic<uint64_t> malformed{0};
    std::atomic<uint64_t> dispatched{0};
    uint64_t reported_dropped = 0;
    uint64_t reported_malformed = 0;
    // The first drops are reported at once, later ones at most once a second.
    std::chrono::steady_clock::time_point last_report{};
    // The packet being dispatched.
    const char* packet_begin = nullptr;
    const char* packet_end = nullptr;
};

// Text of an event kind: 1 "fix", 2 "increment", 3 "decrement", any other "none".
std::string io_kind_name(int32_t kind);

// The hub as tracks, layers and clips reach it: replies go to the reply endpoint and changes raise
// the state-changed flag; nothing while there is no hub.
class osc_remote_link final : public qel_remote_link {
public:
    void send_reply(const char* packet, size_t size) override;
    void remote_state_changed() override;
};
