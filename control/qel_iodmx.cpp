/*
 * Turns incoming DMX levels into events of qel_iobase and sends output levels and queued Art-Net
 * universes to the devices. Input arrives on device threads, is compared with the levels last
 * entered, and each changed channel becomes an event that tick applies on the next frame. Output
 * changes raise output_generation, by which service, run by the device thread, sees what it still
 * has to send. channels_lock guards the levels and thread_lock the queues and the stop flag; the
 * two are not held together. Events are entered with channels_lock held, so the base class's lock
 * is taken inside it.
 */
#include "control/qel_iodmx.h"

#include "control/artnet_dmxreceiverthread.h"
#include "control/artnet_node.h"
#include "control/dmx_dedmx.h"
#include "control/dmx_soundlight.h"
#include "control/enttec_pro_widget.h"
#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// Counted from construction, not from the moment the device thread is ready.
constexpr auto start_delay = std::chrono::milliseconds(1000);
constexpr auto send_period = std::chrono::milliseconds(20);
// An Art-Net output universe is sent again this often when it does not change, so receivers that
// start later, or lost a packet, get it.
constexpr auto artnet_refresh = std::chrono::milliseconds(1000);
// Most bytes one queued item may carry: every universe numbered from its first once.
constexpr int max_queued_length = 256 * dmx_channel_count;
// Most items waiting for the device's thread.
constexpr size_t max_waiting_items = 4096;

std::string text_setting(qel_config& config, const char* path, const char* key, const char* fallback)
{
    return config.get_string(path, key, wxString::FromUTF8(fallback)).utf8_string();
}

// USB-serial devices that name an Enttec DMX USB Pro.
std::vector<std::string> find_enttec_devices()
{
    std::vector<std::string> found;
    const char* folder = "/dev/serial/by-id";
    DIR* listing = opendir(folder);
    // The folder is missing when no such device is plugged in, so this means none found and is not
    // reported.
    if (!listing) {
        return found;
    }
    while (const dirent* entry = readdir(listing)) {
        std::string name = entry->d_name;
        std::string upper = name;
        // The unsigned char matters: toupper is undefined for negative values, which bytes above
        // 127 would give as plain char.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        if (upper.find("DMX_USB_PRO") != std::string::npos || upper.find("ENTTEC") != std::string::npos) {
            found.push_back(std::string(folder) + "/" + name);
        }
    }
    closedir(listing);
    // readdir promises no order. Sorting makes run, which takes the first path, choose the same
    // widget each time the same ones are plugged in.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

// Merges one block of levels into out in place. With in 200 and out 120, copy and higher give 200,
// lower and zero give 120. An unknown mode leaves out untouched and returns false.
bool merge_dmx_input(int mode, const uint8_t* in, uint8_t* out)
{
    switch (mode) {
    case dmx_merge_copy:
        std::memcpy(out, in, dmx_channel_count);
        return true;
    case dmx_merge_zero:
        // The input acts as a mask: a channel at 0 forces the output to 0, and other levels leave
        // it as it is.
        for (int i = 0; i < dmx_channel_count; ++i) {
            if (in[i] == 0) {
                out[i] = 0;
            }
        }
        return true;
    case dmx_merge_lower:
        for (int i = 0; i < dmx_channel_count; ++i) {
            out[i] = std::min(out[i], in[i]);
        }
        return true;
    case dmx_merge_higher:
        for (int i = 0; i < dmx_channel_count; ++i) {
            out[i] = std::max(out[i], in[i]);
        }
        return true;
    default:
        return false;
    }
}

qel_iodmx::qel_iodmx() : qel_iobase("dmxmappings"), started(std::chrono::steady_clock::now())
{
    bool open_node = false;
    {
        singleton_ref<qel_config> config;
        merge_mode = config->get_int("/io/dmx/", "dmx_merge_mode", 0);
        prefer_soundlight = config->get_bool("/io/dmx/", "preferSOUNDLIGHT", false);
        prefer_dedmx = config->get_bool("/io/dmx/", "preferDEDMX", false);
        connect_enttec_on_start = config->get_bool("/io/dmx/", "connectonstart", false);
        enttec_device = text_setting(*config, "/io/dmx/enttec/", "device", "");
        if (enttec_device.empty()) {
            // An empty text reads as missing; keep it empty (look for the widget) whatever was written.
            config->set_string("/io/dmx/enttec/", "device", "");
        }
        open_node = config->get_bool("/io/dmx/artnet/", "open_artnet", false);
    }
    if (open_node) {
        open_artnet();
    }
    // Without an Art-Net receiver or a wanted USB device there is nothing to serve, and no thread
    // is started. It starts last, so it finds the settings and the Art-Net node already in place.
    if (artnet_receiver || prefer_soundlight || prefer_dedmx || connect_enttec_on_start) {
        device_thread = std::thread([this] { run(); });
    }
}

// The device thread is joined before the interfaces go, because run and service use them without a
// lock.
qel_iodmx::~qel_iodmx()
{
    {
        std::lock_guard<std::mutex> guard(thread_lock);
        // Set under the lock, so run either sees it when it tests its condition or is already
        // waiting and gets the notify below.
        stopping = true;
        // A widget that does not answer keeps its connection waiting for seconds.
        if (enttec) {
            enttec->cancel();
        }
    }
    thread_wake.notify_all();
    if (device_thread.joinable()) {
        device_thread.join();
    }
    dedmx.reset();
    soundlight.reset();
    close_artnet();
    enttec.reset();
}

// The inverse of parse_event_name for channels: (0, 17) becomes "17", and "17" becomes (0, 17)
// again.
std::string qel_iodmx::event_name(int32_t key_a, int32_t key_b) const
{
    return key_b == io_no_key ? "---" : std::to_string(key_b);
}

std::pair<int32_t, int32_t> qel_iodmx::parse_event_name(const std::string& name) const
{
    int32_t channel = 0;
    if (!parse_io_number(name, channel)) {
        return {io_no_key, io_no_key};
    }
    return {0, channel};
}

// Art-Net.

void qel_iodmx::open_artnet()
{
    std::string interface_text, destination_text;
    artnet_node_settings settings;
    int subnet = 0, port = 0, udp_port = artnet_udp_port;
    {
        singleton_ref<qel_config> config;
        interface_text = text_setting(*config, "/io/dmx/artnet/", "networkinterface", "2.0.0.2");
        settings.short_name = text_setting(*config, "/io/dmx/artnet/", "shortname", "Vantorell1");
        settings.long_name = text_setting(*config, "/io/dmx/artnet/", "longname",
                                          "Vantorell Mediaserver Number One ( The one behind the stage at the left side )");
        subnet = config->get_int("/io/dmx/artnet/", "subnet", 0);
        port = config->get_int("/io/dmx/artnet/", "port", 0);
        destination_text = text_setting(*config, "/io/dmx/artnet/", "destination", "");
        if (destination_text.empty()) {
            config->set_string("/io/dmx/artnet/", "destination", "");
        }
        artnet_output_universe = config->get_int("/io/dmx/artnet/", "output_universe", -1);
        udp_port = config->get_int("/io/dmx/artnet/", "udp_port", artnet_udp_port);
    }
    artnet_interface where;
    std::string error;
    int error_number = 0;
    uint32_t destination = 0;
    // From here the checks run in a chain: once ok is false the later ones are skipped, so the
    // first error is the one reported.
    bool ok = find_artnet_interface(interface_text, where, error);
    if (ok && !destination_text.empty() && !parse_ipv4(destination_text, destination)) {
        error = "the destination \"" + destination_text + "\" is no IPv4 address";
        ok = false;
    }
    if (ok && (udp_port < 1 || udp_port > 65535)) {
        error = "the UDP port " + std::to_string(udp_port) + " is none";
        ok = false;
    }
    // Held locally until everything has worked. After a failure artnet_receiver stays empty, which
    // tells the constructor and tick that Art-Net is off.
    auto receiver = std::make_unique<artnet_dmxreceiverthread>();
    if (ok && !receiver->open(where, static_cast<uint16_t>(udp_port), error_number, error)) {
        ok = false;
    }
    if (!ok) {
        report_error(wxString::Format("Unable to open artnet interface: (errno) %d (ArtNet) %s", error_number,
                                      wxString::FromUTF8(error)));
        return;
    }
    settings.interface_address = where.address;
    settings.udp_port = static_cast<uint16_t>(udp_port);
    // Without a configured destination the node sends to the interface's broadcast address.
    settings.destination = destination_text.empty() ? where.broadcast : destination;
    // The subnet fills the upper four bits and the port the lower four: subnet 1 and port 2 give
    // 0x12, universe 18. Higher bits of either setting are cut off.
    settings.port_address = static_cast<uint16_t>(((subnet & 0x0F) << 4) | (port & 0x0F));
    settings.mac = where.mac;
    // Only the upper end needs a check, since a negative universe already means that the output is
    // not sent.
    if (artnet_output_universe > artnet_max_port_address) {
        report_error(wxString::Format("Art-Net: the output universe %d is none (0..32767); the output is not sent",
                                      artnet_output_universe));
        artnet_output_universe = -1;
    }
    // The node must exist before start, which hands it to the receiver. Its callback feeds
    // take_input.
    artnet = std::make_unique<artnet_node>(settings, *receiver, [this](const uint8_t* levels) { take_input(levels); });
    receiver->start(*artnet);
    artnet_receiver = std::move(receiver);
    log_printf("Art-Net node on %s (%s), taking universe %d%s", interface_text.c_str(), where.name.c_str(),
               settings.port_address,
               artnet_output_universe >= 0 ? (", sending the output as universe " + std::to_string(artnet_output_universe)).c_str()
                                           : "");
}

void qel_iodmx::close_artnet()
{
    if (artnet_receiver) {
        artnet_receiver->stop();
    }
    std::lock_guard<std::mutex> guard(thread_lock);
    send_queue.clear();
}

// Copies the bytes, so the caller may reuse its buffer at once. frame_queue and spare_blocks are
// touched without a lock, so this must be called on the thread that runs tick. It returns true
// even when there was nothing to queue.
bool qel_iodmx::queue_artnet_send(int length, int universe, const uint8_t* data)
{
    if (length <= 0 || !data) {
        return true;
    }
    // The limit is 256 * 512 = 131072 bytes; whatever lies beyond is dropped.
    length = std::min(length, max_queued_length);
    queued_universes item;
    item.universe = universe;
    if (!spare_blocks.empty()) {
        // A used block keeps its capacity, so the assign below often needs no new memory.
        item.data = std::move(spare_blocks.back());
        spare_blocks.pop_back();
    }
    item.data.assign(data, data + length);
    frame_queue.push_back(std::move(item));
    return true;
}

void qel_iodmx::tick()
{
    // Input that arrived while the program started (and has not changed since) is entered now.
    enter_input_changes();
    // Runs between the two halves on purpose: it applies the input entered just above, and
    // universes queued by its actions still go out with this frame.
    qel_iobase::tick();
    std::lock_guard<std::mutex> guard(thread_lock);
    for (std::vector<uint8_t>& block : returned_blocks) {
        spare_blocks.push_back(std::move(block));
    }
    returned_blocks.clear();
    if (frame_queue.empty()) {
        return;
    }
    // Nobody would empty send_queue, so the items are dropped here and their blocks kept for
    // reuse.
    if (!artnet_receiver || !device_thread.joinable()) {
        for (queued_universes& item : frame_queue) {
            spare_blocks.push_back(std::move(item.data));
        }
        frame_queue.clear();
        return;
    }
    for (queued_universes& item : frame_queue) {
        send_queue.push_back(std::move(item));
    }
    frame_queue.clear();
    // A thread that cannot keep up (or has not started sending yet) loses the oldest universes.
    while (send_queue.size() > max_waiting_items) {
        // With 4100 items waiting, the 4 oldest go and 4096 stay.
        spare_blocks.push_back(std::move(send_queue.front().data));
        send_queue.pop_front();
    }
    thread_wake.notify_all();
}

uint64_t qel_iodmx::artnet_items_sent() const
{
    std::lock_guard<std::mutex> guard(thread_lock);
    return items_sent;
}

// Channels.

bool qel_iodmx::send_value(int32_t key_a, int32_t key_b, float value)
{
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    if (!(value >= 0.0f && value <= 1.0f)) {
        report_error("Send DMX: value out of range [ 0..1 ]");
        return false;
    }
    // The cast cuts off the fraction: 0.5 gives 127, and only 1.0 gives 255.
    return set_output_channel(key_a, key_b, static_cast<int>(value * 255.0f));
}

bool qel_iodmx::set_output_channel(int32_t key_a, int32_t index, int level)
{
    // The reasons are gathered first, so one message names everything that is wrong with the call.
    std::vector<const char*> reasons;
    if (key_a != 0) {
        reasons.push_back("first index must be zero");
    }
    if (index < 0 || index >= dmx_channel_count) {
        reasons.push_back("second index out of range [ 1..512 ]");
    }
    // A Soundlight interface alone does not count, since service only reads from it.
    if (!enttec_running() && !dedmx_open.load() && !artnet_output_on()) {
        reasons.push_back("only enttec devices supported, but no device/not running");
    }
    if (!reasons.empty()) {
        wxString message = "Send DMX: ";
        for (size_t i = 0; i < reasons.size(); ++i) {
            message += (i ? ", " : "") + wxString(reasons[i]);
        }
        report_error(message);
        return false;
    }
    const uint8_t byte = static_cast<uint8_t>(std::clamp(level, 0, 255));
    std::lock_guard<std::mutex> guard(channels_lock);
    // The generation rises only on a real change; otherwise service would send the same levels
    // again.
    if (output[static_cast<size_t>(index)] != byte) {
        output[static_cast<size_t>(index)] = byte;
        ++output_generation;
    }
    return true;
}

// The callback for Art-Net and Enttec input. Besides entering events it merges the block into the
// output, as merge_mode says.
void qel_iodmx::take_input(const uint8_t* block)
{
    std::lock_guard<std::mutex> guard(channels_lock);
    std::memcpy(input.data(), block, dmx_channel_count);
    // Kept to tell whether the merge changed a channel, because merge_dmx_input returns true even
    // when the levels stay the same.
    const std::array<uint8_t, dmx_channel_count> before = output;
    if (merge_dmx_input(merge_mode, input.data(), output.data()) && before != output) {
        ++output_generation;
    }
    enter_input_changes_locked();
}

bool qel_iodmx::enter_input_changes()
{
    std::lock_guard<std::mutex> guard(channels_lock);
    return enter_input_changes_locked();
}

// The caller must hold channels_lock.
bool qel_iodmx::enter_input_changes_locked()
{
    // previous_input is left alone during startup, so the differences remain and a later call from
    // tick enters them.
    if (starting_up.load()) {
        return false;
    }
    bool changed = false;
    for (int i = 0; i < dmx_channel_count; ++i) {
        if (input[static_cast<size_t>(i)] != previous_input[static_cast<size_t>(i)]) {
            previous_input[static_cast<size_t>(i)] = input[static_cast<size_t>(i)];
            // Channels are numbered from 1 in events. Dividing by 256 makes 128 exactly 0.5 and
            // 255 about 0.996, so an input event does not reach 1.0.
            enter_event(0, i + 1, static_cast<float>(input[static_cast<size_t>(i)]) / 256.0f, io_kind_set, io_device_dmx);
            changed = true;
        }
    }
    return changed;
}

std::array<uint8_t, dmx_channel_count> qel_iodmx::output_levels() const
{
    std::lock_guard<std::mutex> guard(channels_lock);
    return output;
}

std::array<uint8_t, dmx_channel_count> qel_iodmx::input_levels() const
{
    std::lock_guard<std::mutex> guard(channels_lock);
    return input;
}

bool qel_iodmx::enttec_running() const
{
    // Null until run has connected the widget and started its reading. The acquire pairs with the
    // release there, so other threads see a finished object.
    const enttec_pro_widget* widget = enttec_widget.load(std::memory_order_acquire);
    return widget && widget->running();
}

// The device's thread.

void qel_iodmx::run()
{
    // The USB family, at most one: Soundlight, Digital Enlightenment, then the Enttec widget.
    bool opened = false;
    if (prefer_soundlight) {
        auto interface = std::make_unique<dmx_soundlight>();
        // If open fails, the local object is destroyed and the next family gets its turn.
        if (interface->open()) {
            soundlight = std::move(interface);
            opened = true;
        }
    }
    if (!opened && prefer_dedmx) {
        auto interface = std::make_unique<dmx_dedmx>([this](const uint8_t* levels) {
            // Unlike take_input, this only enters events; the output is not merged.
            std::lock_guard<std::mutex> guard(channels_lock);
            std::memcpy(input.data(), levels, dmx_channel_count);
            enter_input_changes_locked();
        });
        if (interface->open()) {
            dedmx = std::move(interface);
            // An atomic flag for set_output_channel, which runs on other threads and must not look
            // at the dedmx pointer while it is being set.
            dedmx_open.store(true);
            opened = true;
        }
    }
    if (!opened && connect_enttec_on_start) {
        std::vector<std::string> paths;
        if (enttec_device.empty()) {
            log_printf("Enttec Pro Search - looking for USB-serial devices of Enttec DMX USB Pro widgets");
            paths = find_enttec_devices();
        } else {
            paths.push_back(enttec_device);
        }
        log_printf("Looking for Devices  - %d Found", static_cast<int>(paths.size()));
        if (!paths.empty()) {
            {
                std::lock_guard<std::mutex> guard(thread_lock);
                // Made under the lock the destructor uses: either the destructor finds the widget
                // and cancels it, or stopping is already set and none is made.
                if (!stopping) {
                    enttec = std::make_unique<enttec_pro_widget>([this](const uint8_t* levels) { take_input(levels); });
                }
            }
            // Connecting can take long, so thread_lock is not held here; the destructor needs it
            // to call cancel.
            if (enttec && enttec->connect(paths.front(), enttec_reply_timeout_ms)) {
                enttec->start_reading();
                enttec_widget.store(enttec.get(), std::memory_order_release);
            }
        }
    }

    std::unique_lock<std::mutex> guard(thread_lock);
    // True means the program is closing before anything was sent. If opening a device took longer
    // than the delay, the wait ends at once.
    if (thread_wake.wait_until(guard, started + start_delay, [this] { return stopping; })) {
        return;
    }
    auto next = std::chrono::steady_clock::now();
    while (!stopping) {
        // service takes thread_lock itself, and tick should not have to wait while a device is
        // written to.
        guard.unlock();
        service(std::chrono::steady_clock::now());
        guard.lock();
        next += send_period;
        const auto now = std::chrono::steady_clock::now();
        // After a late round the schedule starts afresh. If the next round was due at 120 ms and
        // it is now 135, it becomes 135, so missed rounds are not made up in a burst.
        if (next < now) {
            next = now;
        }
        thread_wake.wait_until(guard, next, [this] { return stopping || !send_queue.empty(); });
    }
}

// One round of the device thread: poll the Soundlight input, send the output where it changed,
// then send the queued universes.
void qel_iodmx::service(std::chrono::steady_clock::time_point now)
{
    if (soundlight) {
        std::array<uint8_t, dmx_channel_count> levels{};
        if (soundlight->read_input(levels.data())) {
            std::lock_guard<std::mutex> guard(channels_lock);
            input = levels;
            enter_input_changes_locked();
        }
    }

    std::array<uint8_t, dmx_channel_count> levels;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(channels_lock);
        // Levels and generation are copied under one lock, so they belong together, and the slow
        // sending below does not block input or set_output_channel.
        levels = output;
        generation = output_generation;
    }
    if (enttec && enttec->running() && generation != enttec_sent_generation) {
        // Marked as sent only on success, so a failed send is tried again in the next round.
        if (enttec->send_dmx(levels.data())) {
            enttec_sent_generation = generation;
        }
    }
    if (dedmx && generation != dedmx_sent_generation) {
        dedmx->set_output(levels.data());
        dedmx_sent_generation = generation;
    }
    // A changed output goes out at once, an unchanged one again after artnet_refresh.
    if (artnet && artnet_output_universe >= 0 &&
        (generation != artnet_sent_generation || now - artnet_sent_time >= artnet_refresh)) {
        artnet->send_dmx(static_cast<uint16_t>(artnet_output_universe), levels.data(), levels.size());
        artnet_sent_generation = generation;
        artnet_sent_time = now;
    }

    std::deque<queued_universes> items;
    {
        std::lock_guard<std::mutex> guard(thread_lock);
        items.swap(send_queue);
    }
    if (items.empty()) {
        return;
    }
    for (queued_universes& item : items) {
        const size_t size = item.data.size();
        // Splits an item into universes of 512 channels: 1100 bytes from universe 3 go out as 512,
        // 512 and 76 bytes to universes 3, 4 and 5.
        for (size_t offset = 0, part = 0; offset < size; offset += dmx_channel_count, ++part) {
            // The number wraps at 256, so the part after universe 255 goes to universe 0.
            const uint16_t universe = static_cast<uint16_t>((item.universe + static_cast<int>(part)) & 0xFF);
            if (artnet) {
                artnet->send_dmx(universe, item.data.data() + offset, std::min<size_t>(dmx_channel_count, size - offset));
            }
        }
    }
    std::lock_guard<std::mutex> guard(thread_lock);
    // Counts queued items, not packets: the 1100 bytes above count as one.
    items_sent += items.size();
    for (queued_universes& item : items) {
        // The blocks go back to tick, which puts them into spare_blocks; spare_blocks itself is
        // not touched on this thread.
        returned_blocks.push_back(std::move(item.data));
    }
}
