// The OSC hub's receive side: the queue, the per-frame drain and the dispatch table.

#include "control/qel_osc.h"

#include "compositing/qel_trackmanager.h"
#include "control/io_commands.h"
#include "control/osc_frame_clock.h"
#include "control/osc_master_policy.h"
#include "control/osc_packet_walker.h"
#include "control/osc_track_blob.h"
#include "control/osc_udp_receiver.h"
#include "control/qel_iomidi.h"
#include "control/qel_iotuio.h"
#include "control/qel_osc_rs232_thread.h"
#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/outside_cause.h"
#include "shell/qel_config.h"
#include "show/qel_editor.h"
#include "widgets/qel_pathresolver.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_widget.h"

#include <oscpack/ip/UdpSocket.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstring>
#include <vector>

namespace {

// Matches the text anywhere in the address, so "/tuio/2Dcur" counts as "/tuio". Where
// dispatch_message uses this, longer addresses are let in as well.
bool contains(const char* address, const char* text)
{
    return std::strstr(address, text) != nullptr;
}

bool equals(const char* address, const char* text)
{
    return std::strcmp(address, text) == 0;
}

// "MSGID" followed by a whole unsigned decimal number.
bool is_message_id(const char* text)
{
    // A bare "MSGID" is refused here, and "MSGID4x" in the loop below, while "MSGID42" passes. The
    // sixth character is read only once the first five have matched, so a shorter text is not read
    // past its end.
    if (std::strncmp(text, "MSGID", 5) != 0 || text[5] == '\0') {
        return false;
    }
    for (const char* c = text + 5; *c; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
    }
    return true;
}

bool has_four_data_bytes(char tag)
{
    // Types such as true, false and nil have no data bytes in an OSC packet, so reading a word for
    // them would take bytes that belong to something else. Strings and symbols are padded to a
    // multiple of four bytes, and a blob starts with its four-byte size, so these pass.
    switch (tag) {
    case osc::INT32_TYPE_TAG:
    case osc::FLOAT_TYPE_TAG:
    case osc::CHAR_TYPE_TAG:
    case osc::RGBA_COLOR_TYPE_TAG:
    case osc::MIDI_MESSAGE_TYPE_TAG:
    case osc::INT64_TYPE_TAG:
    case osc::TIME_TAG_TYPE_TAG:
    case osc::DOUBLE_TYPE_TAG:
    case osc::STRING_TYPE_TAG:
    case osc::SYMBOL_TYPE_TAG:
    case osc::BLOB_TYPE_TAG:
        return true;
    default:
        return false;
    }
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string dotted(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace

qel_osc::qel_osc()
{
    build_ecue_keys();
    const receiver_settings wanted = read_receiver_settings();
    bool rs232 = false;
    {
        singleton_ref<qel_config> config;
        rs232 = config->get_bool("/osc/rs232/", "receive_osc_rs232", false);
    }
    // Packets can arrive as soon as the receiver is open, but they only wait in the queue until
    // update dispatches them, so the settings read further down still come in time.
    open_receiver(wanted.receive, wanted.port, wanted.address);
    if (rs232) {
        rs232_thread = std::make_unique<qel_osc_rs232_thread>(*this);
    }
    get_filter_rules();
    read_frame_settings();
}

void qel_osc::open_receiver(bool receive, int port, int address)
{
    // The old receiver has to go before the new one is made: both may want the same port, and its
    // callback must not run while the fields below change.
    receiver.reset();
    receiver_port = port;
    receiver_address = address;
    // The receive socket's address is the one this machine answers to when asked whom it is.
    local_address_probe = [address](uint32_t remote, uint32_t& local) {
        return local_address_from(address, remote, local);
    };
    if (receive) {
        receiver = std::make_unique<osc_udp_receiver>(
            address, port, [this](const osc_sender& sender, const char* data, size_t size) {
                // Runs on the receiving side, not in the frame. The time is stamped before
                // queueing, so that it does not include the wait for the next dispatch.
                osc_sender stamped = sender;
                stamped.arrived_ms = osc_receive_clock_ms();
                enqueue_packet(stamped, data, size);
            });
        // A receiver that could not open stays in place without running. receive_port then gives
        // 0, and the next reopen_receiver tries again.
        if (!receiver->running()) {
            report_error("OSC init error: " + wxString::FromUTF8(receiver->error()) + " (Port already in use?)");
        }
    }
}

qel_osc::receiver_settings qel_osc::read_receiver_settings()
{
    receiver_settings wanted;
    singleton_ref<qel_config> config;
    wanted.receive = config->get_bool("/osc/", "receive", false);
    // With receiving off, port and address keep the defaults of the struct; reopen_receiver does
    // not compare them in that case.
    if (wanted.receive) {
        wanted.port = config->get_int("/osc/receiving/", "port", 7000);
        wanted.address = config->get_int("/osc/receiving/", "address", -1);
    }
    return wanted;
}

void qel_osc::reopen_receiver()
{
    const receiver_settings wanted = read_receiver_settings();
    const bool receive = wanted.receive;
    const int port = wanted.port;
    const int address = wanted.address;
    const bool open = receiver != nullptr;
    // Nothing is done when receiving is off and closed, or on with the same port and address and a
    // running receiver. A change from port 7000 to 7001 reopens; switching off finds a receiver
    // where none is wanted and closes it. A receiver that failed to start is tried again even with
    // unchanged settings.
    if (receive == open && (!receive || (port == receiver_port && address == receiver_address && receiver->running()))) {
        return;
    }
    open_receiver(receive, port, address);
    if (receive) {
        log_printf("qel_osc::reopen_receiver - listening on port %d", receive_port());
    } else {
        log_printf("qel_osc::reopen_receiver - not receiving");
    }
}

qel_osc::~qel_osc()
{
    // The receiving threads end first, so nothing is queued any more.
    receiver.reset();
    rs232_thread.reset();
}

int qel_osc::receive_port() const
{
    // The port really bound, or 0 while nothing is being received.
    return receiver && receiver->running() ? receiver->bound_port() : 0;
}

qel_osc::statistics qel_osc::counters() const
{
    // The figures are read one after another while packets may still be arriving, so they need not
    // belong to exactly the same moment.
    statistics result;
    result.packets_received = queue.accepted();
    result.packets_dropped = queue.dropped();
    result.packets_malformed = malformed.load();
    result.messages_dispatched = dispatched.load();
    return result;
}

bool qel_osc::enqueue_packet(const osc_sender& sender, const char* data, size_t size)
{
    return queue.push(sender, data, size);
}

void qel_osc::read_frame_settings()
{
    // Read again in each update, so a change takes effect in the next frame. The two receive
    // switches only decide here whether dispatch_message lets messages through; opening or closing
    // the socket is left to reopen_receiver.
    singleton_ref<qel_config> config;
    settings.receive = config->get_bool("/osc/", "receive", false);
    settings.rs232 = config->get_bool("/osc/rs232/", "receive_osc_rs232", false);
    settings.dump_received = config->get_bool("/osc/", "dump_received", false);
    settings.send_state = config->get_bool("/osc/", "send", false);
    settings.timesync = config->get_bool("/osc/broadcast/", "timesync", false);
    distributing = config->get_bool("/osc/broadcast/", "distribute_io_events", false);
}

void qel_osc::update()
{
    // The settings come first because dispatching depends on them. The clock is looked at only
    // after the dispatch, so that whatever this frame's messages did to it already counts.
    read_frame_settings();
    dispatch_queued();
    report_drops();
    send_livesign();
    osc_frame_clock* clock = osc_frame_clock_seam.get();
    const bool holding = clock && clock->hold_count() > 0;
    // Following ends once the clock holds nothing any more, or when there is no clock at all.
    if (following && !holding) {
        note_following(false, followed_sender);
    }
    // A server that follows another clock does not send its own.
    if (settings.timesync && clock && !holding) {
        send_time_signal();
    }
}

void qel_osc::dispatch_queued()
{
    // Everything queued so far is taken at once, but only once the last batch is done: the receive
    // thread goes on queueing meanwhile (its bounds count what it has to drop), and what it queues
    // now waits until the batch before it has been dispatched, in order.
    if (batch_next >= batch.count()) {
        batch_next = 0;
        queue.take(batch);
    }
    if (batch_next >= batch.count()) {
        return;
    }
    // Nothing that arrives may wait for a person; and a flood may take only its share of a frame.
    // At least one packet goes each frame, so that a slow one cannot hold the rest for good.
    outside_cause from_outside("OSC");
    const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + dispatch_budget;
    // The time is checked after each packet, so one slow packet can overrun the budget. With ten
    // packets and the time used up after four, batch_next stands at 4, and the next update goes on
    // with the fifth before it takes anything new from the queue.
    do {
        const osc_packet_batch::packet packet = batch.at(batch_next++);
        dispatch_packet(packet.data, packet.size, packet.sender);
    } while (batch_next < batch.count() && std::chrono::steady_clock::now() < deadline);
    if (batch_next >= batch.count()) {
        batch.clear();
        batch_next = 0;
    }
}

size_t qel_osc::packets_waiting() const
{
    // Counts only what is left of the batch already taken; packets still in the queue are not
    // included.
    return batch.count() - batch_next;
}

void qel_osc::end_frame()
{
    // Goes by the setting as update last read it.
    if (settings.send_state) {
        send_state();
    }
}

void qel_osc::report_drops()
{
    const auto now = std::chrono::steady_clock::now();
    // At most one report a second. The time is set only when there is something to report, so the
    // first loss after a quiet spell is logged without delay.
    if (now - last_report < std::chrono::seconds(1)) {
        return;
    }
    // Both counts are copied first, because they may rise meanwhile: the number logged and the
    // number remembered must be the same, or losses would go unreported. If 100 were reported and
    // 130 are dropped now, the log says 30 since the last report and 130 in all.
    const uint64_t dropped = queue.dropped();
    const uint64_t bad = malformed.load();
    if (dropped == reported_dropped && bad == reported_malformed) {
        return;
    }
    last_report = now;
    if (dropped != reported_dropped) {
        log_printf("OSC receive queue full: %" PRIu64 " packets dropped since the last report, %" PRIu64 " in all",
                   dropped - reported_dropped, dropped);
        reported_dropped = dropped;
    }
    if (bad != reported_malformed) {
        log_printf("OSC: %" PRIu64 " malformed packets dropped since the last report, %" PRIu64 " in all",
                   bad - reported_malformed, bad);
        reported_malformed = bad;
    }
}

void qel_osc::dispatch_packet(const char* data, size_t size, const osc_sender& sender)
{
    // The bounds of the packet are kept for the length of the walk, so that resolve_to_widget can
    // check a blob against them. They are null again afterwards, as the data is the caller's.
    packet_begin = data;
    packet_end = data + size;
    const osc_packet_walker::result walked = osc_packet_walker::walk(
        data, size, [this, &sender](const osc::ReceivedMessage& message) { dispatch_guarded(message, sender); });
    packet_begin = packet_end = nullptr;
    dispatched += walked.messages;
    if (walked.malformed) {
        ++malformed;
    }
}

void qel_osc::dispatch_guarded(const osc::ReceivedMessage& message, const osc_sender& sender)
{
    // A message whose handling fails is dropped; the other messages of its bundle still go.
    try {
        dispatch_message(message, sender);
    } catch (...) {
    }
}

// Sorts a message by its address; the first branch that matches takes it, and what none takes goes
// to the widgets. As several branches look for a text anywhere in the address, a widget whose path
// contains one of these texts cannot be reached from here.
void qel_osc::dispatch_message(const osc::ReceivedMessage& message, const osc_sender& sender)
{
    if (shutting_down.load()) {
        return;
    }
    // One of the two sources being on is enough, whichever the message came from. Packets still
    // waiting when both are switched off end here.
    if (!settings.receive && !settings.rs232) {
        return;
    }
    const char* address = message.AddressPattern();
    const osc::ReceivedMessageArgumentIterator end = message.ArgumentsEnd();
    osc::ReceivedMessageArgumentIterator current = message.ArgumentsBegin();
    std::string id_text;
    // A leading message ID is taken off, so that current stands on the first real argument:
    // "MSGID7", 0.5 leaves 0.5. Handlers that get only the message still see the ID among its
    // arguments.
    if (current != end && current->IsString() && is_message_id(current->AsStringUnchecked())) {
        id_text = current->AsStringUnchecked();
        ++current;
    }
    const bool current_is_string = current != end && current->IsString();

    if (settings.dump_received) {
        std::string line = wxString::Format("%8lu:%s", static_cast<unsigned long>(frame_time.load()), address).utf8_string();
        // The dump shows just the first argument, and only when it is a float or a string;
        // otherwise the line has the time and address alone.
        if (current != end && current->IsFloat()) {
            line += wxString::Format(" %f", current->AsFloatUnchecked()).utf8_string();
        } else if (current_is_string) {
            line += std::string(" ") + current->AsStringUnchecked();
        }
        log_string(wxString::FromUTF8(line));
    }

    if (contains(address, "/tuio")) {
        if (qel_iotuio* tuio = qel_iotuio::instance()) {
            tuio->receive_message(message);
        }
    } else if (contains(address, "/qel/log")) {
        if (current_is_string) {
            log_to_logwindow(wxString::FromUTF8(current->AsStringUnchecked()));
        }
    } else if (contains(address, "/qel/io/simulate")) {
        // An order of 0 means that sender and receiver have the same address. When sender_order
        // cannot tell, the command is dropped as well, since it might be this machine's own.
        int order = 0;
        // A message this machine sent itself (its own distributed events) is ignored.
        if (current_is_string && sender_order(sender, order) && order != 0) {
            const char* text = current->AsStringUnchecked();
            if (text[0] == '/') {
                translate_text_command(text);
            } else {
                run_io_commands(text);
            }
        }
    } else if (equals(address, "/qel/broadcast")) {
        receive_broadcast(current, end, sender);
    } else if (equals(address, "/qel/midi")) {
        receive_midi(message);
    } else if (equals(address, "/qel/sync")) {
        receive_sync(message, current, id_text);
    } else if (contains(address, "/qel/master")) {
        receive_master(message, current, sender);
    } else if (equals(address, "/qel/ecue/dmxarray")) {
        receive_ecue_dmxarray(message);
    } else if (equals(address, "/qel/ecue/challenge")) {
        receive_ecue_challenge(message, sender);
    } else {
        resolve_to_widget(message, current, id_text, sender);
    }
}

void qel_osc::receive_midi(const osc::ReceivedMessage& message)
{
    // Four arguments over the whole message (a message ID counts), each read as one big-endian
    // word whatever its type: so each must carry at least four bytes of data.
    if (message.ArgumentCount() != 4) {
        return;
    }
    uint32_t words[4] = {0, 0, 0, 0};
    int i = 0;
    for (auto argument = message.ArgumentsBegin(); argument != message.ArgumentsEnd(); ++argument, ++i) {
        if (!has_four_data_bytes(argument->TypeTag())) {
            return;
        }
        // Takes the first four data bytes without looking at the type, which is why the tag is
        // checked just before: a float 1.0 arrives as 0x3F800000. One unsuitable argument drops
        // the whole message before the MIDI device sees any of it.
        words[i] = static_cast<uint32_t>(argument->AsInt32Unchecked());
    }
    if (qel_iomidi* midi = qel_iomidi::instance()) {
        midi->receive_packed_mtc(words);
    }
}

void qel_osc::receive_master(const osc::ReceivedMessage& message, const osc::ReceivedMessageArgumentIterator& current,
                             const osc_sender& sender)
{
    const std::string address = message.AddressPattern();
    const size_t slash = address.rfind('/');
    // Only the part after the last slash counts, in any case: "/qel/master/Load_Showfile" gives
    // "load_showfile".
    const std::string command = lowered(slash == std::string::npos ? address : address.substr(slash + 1));
    if (current == message.ArgumentsEnd() || !current->IsString()) {
        return;
    }
    const bool showfile = command == "load_showfile";
    if (!showfile && command != "load_keystonefile") {
        return;
    }
    // From here on only the path that the policy gave back is used, not the text that was sent. An
    // empty one means refused, and allowed_file has reported that already.
    const std::string allowed = allowed_file(current->AsStringUnchecked(), sender, "OSC master command");
    if (allowed.empty()) {
        return;
    }
    if (qel_remote_loaders* loaders = remote_loaders_seam.get()) {
        if (showfile) {
            loaders->load_showfile(allowed);
        } else {
            loaders->load_keystonefile(allowed);
        }
    }
}

std::string qel_osc::allowed_file(const std::string& file, const osc_sender& sender, const char* command)
{
    // The policy is made from the settings for each command, so a change applies to the next one.
    // The sender is checked first; for one that is not allowed the file is not even looked up.
    const osc_master_policy policy = osc_master_policy::from_settings();
    if (!policy.sender_allowed(sender.address)) {
        report_error(wxString::Format("%s refused: %s is not an allowed sender", command,
                                      wxString::FromUTF8(dotted(sender.address))));
        return std::string();
    }
    const std::string allowed = policy.file_in_show_folders(file);
    if (allowed.empty()) {
        report_error(wxString::Format("%s refused: %s is not a file inside a show folder", command,
                                      wxString::FromUTF8(file)));
    }
    return allowed;
}

void qel_osc::resolve_to_widget(const osc::ReceivedMessage& message,
                                const osc::ReceivedMessageArgumentIterator& current, const std::string& id_text,
                                const osc_sender& sender)
{
    const char* address = message.AddressPattern();
    singleton_ref<qel_pathresolver> resolver;
    const qel_ptr<qel_widget> target = resolve_widget_path(address);
    qel_widget* widget = target.get();
    if (!widget) {
        report_error("could not resolve " + wxString::FromUTF8(address));
        return;
    }
    // A keystone file named over the network ("loadkeystone" and the file) loads only from an
    // allowed sender and out of a show folder, as the master commands; the editor leaves it to us.
    if (auto* editor = dynamic_cast<qel_editor*>(widget); editor && current != message.ArgumentsEnd() &&
                                                          current->IsString() &&
                                                          std::strcmp(current->AsStringUnchecked(), "loadkeystone") == 0) {
        // Works on a copy of the iterator to reach the argument after the command word. The branch
        // returns even when the file is missing or refused, so that "loadkeystone" never gets to
        // the editor's receive_remote_value, which would bypass the check.
        osc::ReceivedMessageArgumentIterator file = current;
        ++file;
        if (file != message.ArgumentsEnd() && file->IsString()) {
            const std::string allowed = allowed_file(file->AsStringUnchecked(), sender, "OSC master command");
            if (!allowed.empty()) {
                editor->load_keystone_file(allowed);
            }
        }
        return;
    }
    // The widget has the first say. Of what it declines, a message without arguments is passed
    // over silently, a blob is tried as a track, and anything else is reported.
    if (widget->receive_remote_value(message, id_text)) {
        return;
    }
    if (current == message.ArgumentsEnd()) {
        return;
    }
    if (current->IsBlob()) {
        const void* data = nullptr;
        osc::osc_bundle_element_size_t size = 0;
        current->AsBlobUnchecked(data, size);
        // The walker checked the blob; what is read of it stays inside the packet all the same.
        const char* begin = static_cast<const char*>(data);
        // The order of the tests matters: a negative size would become a huge one in the cast, and
        // the distance to the end makes sense only once the start is known to lie in the packet.
        // With 40 bytes left a blob of 40 passes and one of 41 does not.
        if (size >= 0 && begin >= packet_begin && begin <= packet_end &&
            static_cast<size_t>(size) <= static_cast<size_t>(packet_end - begin)) {
            load_track_blob(data, static_cast<size_t>(size));
        }
        return;
    }
    report_error("could not handle unknown command to " + wxString::FromUTF8(address));
}

void qel_osc::load_track_blob(const void* data, size_t size)
{
    // Each step needs the one before it: the text out of the blob, the XML, the expected root, its
    // first "Track". A failure at any of them drops the blob without a message.
    std::string text;
    if (!read_track_blob(data, size, text)) {
        return;
    }
    TiXmlDocument document;
    document.Parse(text.c_str());
    const TiXmlElement* root = document.RootElement();
    if (document.Error() || !root || std::strcmp(root->Value(), "VantorellPatch_V2_0") != 0) {
        return;
    }
    const TiXmlElement* track = root->FirstChildElement("Track");
    if (!track) {
        return;
    }
    if (qel_remote_loaders* loaders = remote_loaders_seam.get()) {
        // The track element belongs to the local document and is gone when this method returns, so
        // a loader must not hold on to it.
        loaders->load_track(*track);
    }
}

bool qel_osc::sender_order(const osc_sender& sender, int& order)
{
    // Without a running UDP receiver there is no address of our own to compare with, and the order
    // stays unset.
    if (!receiver || !receiver->running()) {
        return false;
    }
    auto known = local_endpoints.find(sender.address);
    if (known == local_endpoints.end()) {
        uint32_t local = 0;
        // A found address is kept per sender, so later messages from it need no new probe. A
        // failed probe is not kept and is tried again with the next message.
        if (!local_address_probe || !local_address_probe(sender.address, local)) {
            return false;
        }
        known = local_endpoints.emplace(sender.address, local).first;
    }
    const int32_t difference = static_cast<int32_t>(known->second - sender.address);
    order = difference > 0 ? 1 : (difference < 0 ? -1 : 0);
    return true;
}
