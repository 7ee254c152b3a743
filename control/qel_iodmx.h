#pragma once
// The DMX device: 512 channels of input that become IO events (key A 0, key B the channel
// 1..512, value level / 256) and 512 channels of output that scripts, fixtures and merges fill.
// Input comes from an Enttec DMX USB Pro widget, a Soundlight or Digital Enlightenment interface
// (through their makers' libraries), the Art-Net node or the e:cue array message; the merge mode
// decides how it reaches the output. The output goes to the Enttec widget and, when so set, as an
// Art-Net universe; the Art-Net send queue takes whole universes from the grabbers.
//
// Threads: the interfaces' readers (Enttec, Art-Net, the Digital Enlightenment driver) enter input
// on their own threads; the device's own thread opens the USB interface, waits a second and then
// every 20 ms reads Soundlight input and sends what changed in the output and what the frame
// queued for Art-Net. The GUI thread (tick, scripts, fixtures) never waits on an interface.
//
// Settings (read once, at construction) are listed in control/README.md.

#include "control/qel_iobase.h"
#include "shell/process_wide.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class artnet_node;
class artnet_dmxreceiverthread;
class enttec_pro_widget;
class dmx_soundlight;
class dmx_dedmx;

constexpr int dmx_channel_count = 512;

// Merge modes ("dmx_merge_mode" under "/io/dmx/"): how each input block reaches the output.
enum dmx_merge_mode {
    dmx_merge_none = 0,     // output unchanged
    dmx_merge_copy = 1,     // output = input
    dmx_merge_zero = 2,     // output = 0 where the input is 0
    dmx_merge_lower = 3,    // output = input where the input is lower
    dmx_merge_higher = 4,   // output = input where the input is higher
};
// Applies the mode to one block; true when the mode touches the output at all (1..4).
bool merge_dmx_input(int mode, const uint8_t* input, uint8_t* output);

class qel_iodmx : public qel_iobase, public process_wide<qel_iodmx> {
public:
    // Opens Art-Net when "open_artnet" is on, then at most one USB family: Soundlight when
    // preferred and found, else Digital Enlightenment when preferred and found, else the Enttec
    // widget when "connectonstart" is on. Interfaces that are not there leave the device without
    // them. Starts the device's thread when any interface is open.
    qel_iodmx();
    ~qel_iodmx() override;

    std::string type_name() const override { return "DMX"; }
    std::string event_name(int32_t key_a, int32_t key_b) const override;
    std::pair<int32_t, int32_t> parse_event_name(const std::string& name) const override;

    // Enters input still waiting from the start, applies the frame's events, then hands what the
    // frame queued for Art-Net to the device's thread (or drops it when no node runs).
    void tick() override;
    // key B is the 0-based channel index; the value 0..1 becomes its level (whole part of
    // value x 255). Refused with a report when the value is outside 0..1.
    bool send_value(int32_t key_a, int32_t key_b, float value) override;

    // Sets one output level: key A must be 0, the index 0..511, and an output (the Enttec widget,
    // a Digital Enlightenment interface or the Art-Net output universe) must run; otherwise
    // reported ("Send DMX: ...") and false.
    bool set_output_channel(int32_t key_a, int32_t index, int level);
    // Any thread: a received universe of 512 levels becomes the input, is merged into the output
    // by the merge mode and enters an event for every channel that changed.
    void take_input(const uint8_t* block);
    // Enters an event for every input channel that differs from what was entered before; nothing
    // while the program starts. True when a channel changed.
    bool enter_input_changes();

    // GUI thread: copies length bytes to be sent as Art-Net from universe on (512 a universe,
    // universe numbers modulo 256), in this frame's tick. Accepted whether or not a node runs.
    bool queue_artnet_send(int length, int universe, const uint8_t* data);

    // What the device holds, for the tests and the IO dialog.
    std::array<uint8_t, dmx_channel_count> output_levels() const;
    std::array<uint8_t, dmx_channel_count> input_levels() const;
    bool enttec_running() const;
    bool dedmx_running() const { return dedmx_open.load(); }
    bool artnet_running() const { return artnet_receiver != nullptr; }
    bool artnet_output_on() const { return artnet_receiver != nullptr && artnet_output_universe >= 0; }
    const artnet_node* node() const { return artnet.get(); }
    // Art-Net universes the device's thread has sent from the queue.
    uint64_t artnet_items_sent() const;

private:
    struct queued_universes {
        int universe = 0;
        std::vector<uint8_t> data;
    };

    void open_artnet();
    void close_artnet();
    void run();
    // Device thread: one pass of reading and sending.
    void service(std::chrono::steady_clock::time_point now);
    bool enter_input_changes_locked();

    mutable std::mutex channels_lock;
    std::array<uint8_t, dmx_channel_count> output{};
    std::array<uint8_t, dmx_channel_count> input{};
    std::array<uint8_t, dmx_channel_count> previous_input{};
    uint64_t output_generation = 0;  // raised by every change of the output
    int merge_mode = dmx_merge_none;

    // Art-Net.
    std::unique_ptr<artnet_node> artnet;
    std::unique_ptr<artnet_dmxreceiverthread> artnet_receiver;
    int artnet_output_universe = -1;
    std::vector<queued_universes> frame_queue;  // GUI thread only
    std::vector<std::vector<uint8_t>> spare_blocks;  // GUI thread only: blocks to reuse

    // USB interfaces, opened on the device's thread.
    bool prefer_soundlight = false;
    bool prefer_dedmx = false;
    bool connect_enttec_on_start = false;
    std::string enttec_device;
    int enttec_reply_timeout_ms = 5000;
    std::unique_ptr<enttec_pro_widget> enttec;
    std::atomic<const enttec_pro_widget*> enttec_widget{nullptr};  // enttec, once it runs
    std::unique_ptr<dmx_soundlight> soundlight;
    std::unique_ptr<dmx_dedmx> dedmx;
    std::atomic<bool> dedmx_open{false};

    // The device's thread and what the GUI thread hands it.
    mutable std::mutex thread_lock;
    std::condition_variable thread_wake;
    bool stopping = false;
    std::deque<queued_universes> send_queue;
    std::vector<std::vector<uint8_t>> returned_blocks;
    uint64_t items_sent = 0;
    // Device thread only: what went out last.
    uint64_t enttec_sent_generation = 0;
    uint64_t dedmx_sent_generation = 0;
    uint64_t artnet_sent_generation = 0;
    std::chrono::steady_clock::time_point artnet_sent_time{};
    std::chrono::steady_clock::time_point started;
    std::thread device_thread;
};
