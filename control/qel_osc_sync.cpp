// The OSC hub's part in running several servers in step: the time signal and following it,
// "/qel/sync", and sending the show's state to the sending endpoint.

#include "control/qel_osc.h"
#include "shell/qel_timer.h"

#include "compositing/qel_trackmanager.h"
#include "control/osc_frame_clock.h"
#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <liblzf/lzf.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Every packet is built in a buffer of this size.
constexpr size_t sync_packet_size = 8192;
// The value walk stops adding messages once a packet holds this many bytes.
constexpr size_t value_packet_limit = 1400;

std::string dotted_address(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace

void qel_osc::send_time_signal()
{
    const int64_t next_frame = frame_time.load() + 1000 / std::max(1, read_framerate());
    char buffer[sync_packet_size];
    try {
        osc::OutboundPacketStream packet(buffer, sizeof buffer);
        packet << osc::BeginBundleImmediate << osc::BeginMessage("/qel/broadcast") << "time_signal"
               << static_cast<osc::int64>(next_frame) << osc::EndMessage << osc::EndBundle;
        send_to_broadcast_endpoint(packet);
    } catch (const osc::Exception&) {
    }
}

bool qel_osc::receive_broadcast(osc::ReceivedMessageArgumentIterator current,
                                const osc::ReceivedMessageArgumentIterator& end, const osc_sender& sender)
{
    bool force = false;
    {
        singleton_ref<qel_config> config;
        if (!config->get_bool("/osc/broadcast/", "timesync", false)) {
            return false;
        }
        force = config->get_bool("/osc/broadcast/", "force_listen_timesync_regardless_ip", false);
    }
    if (current == end || !current->IsString() || std::strcmp(current->AsStringUnchecked(), "time_signal") != 0) {
        return true;
    }
    ++current;
    if (current == end || !current->IsInt64()) {
        return true;
    }
    const int64_t t = current->AsInt64Unchecked();
    int order = 0;
    if (!sender_order(sender, order)) {
        return true;
    }
    // The lower address leads; a server never follows itself.
    const bool accepted = order > 0 || (force && order != 0);
    osc_frame_clock* clock = osc_frame_clock_seam.get();
    if (accepted && clock) {
        // The time was the leader's next frame when the packet arrived; it is dispatched a frame
        // or more later, by which the time has moved on as much.
        const int64_t waited = sender.arrived_ms > 0 ? std::max<int64_t>(0, osc_receive_clock_ms() - sender.arrived_ms) : 0;
        clock->follow_time(std::max<int64_t>(t, 0) + waited);
        note_following(true, sender.address);
    }
    return true;
}

void qel_osc::note_following(bool accepted, uint32_t sender)
{
    if (accepted) {
        if (!following || followed_sender != sender) {
            log_printf("Following the time signal of %s", dotted_address(sender).c_str());
        }
        following = true;
        followed_sender = sender;
        return;
    }
    if (following) {
        log_printf("The time signal of %s stopped: playing on with this server's own clock",
                   dotted_address(sender).c_str());
    }
    following = false;
}

bool qel_osc::receive_sync(const osc::ReceivedMessage& message, const osc::ReceivedMessageArgumentIterator& current,
                           const std::string& id_text)
{
    int64_t v = 0;
    if (current != message.ArgumentsEnd()) {
        if (current->IsFloat()) {
            const float f = current->AsFloatUnchecked();
            // Truncated toward zero; what no 32-bit time holds counts as none.
            v = (f >= static_cast<float>(INT32_MIN) && f <= static_cast<float>(INT32_MAX)) ? static_cast<int64_t>(f) : 0;
        } else if (current->IsInt32()) {
            v = current->AsInt32Unchecked();
        }
    }
    osc_frame_clock* clock = osc_frame_clock_seam.get();
    const int64_t s = clock ? clock->stopwatch_ms() : 0;
    const int64_t t = std::max<int64_t>(v, 0);
    livesign_time = t;
    if (clock) {
        clock->follow_time(t);
    }
    char buffer[sync_packet_size];
    try {
        osc::OutboundPacketStream packet(buffer, sizeof buffer);
        packet << osc::BeginBundleImmediate << osc::BeginMessage("/qel/reply");
        if (!id_text.empty()) {
            packet << id_text.c_str();
        }
        const int64_t offset = std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, s - t));
        packet << message.AddressPattern() << osc::TimeTag(1) << static_cast<osc::int32>(offset) << osc::EndMessage
               << osc::EndBundle;
        send_reply(packet);
    } catch (const osc::Exception&) {
    }
    return true;
}

void qel_osc::send_state()
{
    qel_trackmanager* tracks = qel_trackmanager::instance();
    if (!tracks) {
        return;
    }
    // A failure (a track too large for a packet, an error of the track code) ends this frame's
    // state sending; what was recorded as sent stays so.
    try {
        // While the filter keeps the track manager back the change stays pending.
        if (state_change_pending() && passes_filter(filter_rules, "/qel/trackmanager")) {
            take_state_changed();
            TiXmlDocument document;
            TiXmlElement root("VantorellPatch_V2_0");
            TiXmlElement track("Track");
            tracks->save_active_track_layers_xml(&track);
            root.InsertEndChild(track);
            document.InsertEndChild(root);
            TiXmlPrinter printer;
            document.Accept(&printer);
            const std::string text = printer.CStr();
            std::vector<char> compressed(std::max<size_t>(text.size() * 2, 64));
            const unsigned int size = lzf_compress(text.data(), static_cast<unsigned int>(text.size()),
                                                   compressed.data(), static_cast<unsigned int>(compressed.size()));
            if (size > 0) {
                char buffer[sync_packet_size];
                osc::OutboundPacketStream packet(buffer, sizeof buffer);
                packet << osc::BeginBundleImmediate << osc::BeginMessage("/qel/trackmanager")
                       << osc::Blob(compressed.data(), static_cast<osc::osc_bundle_element_size_t>(size))
                       << osc::EndMessage << osc::EndBundle;
                send_to_sending_endpoint(packet);
            }
        }

        std::map<std::string, float> values;
        tracks->collect_values(values, "/qel/");
        char buffer[sync_packet_size];
        osc::OutboundPacketStream packet(buffer, sizeof buffer);
        packet << osc::BeginBundleImmediate;
        int count = 0;
        for (const auto& value : values) {
            if (packet.Size() >= value_packet_limit) {
                break;
            }
            const auto sent = last_sent_values.find(value.first);
            if (sent != last_sent_values.end() && sent->second == value.second) {
                continue;
            }
            last_sent_values[value.first] = value.second;
            if (passes_filter(filter_rules, value.first)) {
                packet << osc::BeginMessage(value.first.c_str()) << value.second << osc::EndMessage;
                ++count;
            }
        }
        packet << osc::EndBundle;
        if (count > 0) {
            send_to_sending_endpoint(packet);
        }
    } catch (...) {
    }
}
