/*
 * Turns messages from the chosen MIDI inputs into IO events, time code and clock ticks, and sends
 * values to the chosen outputs as control changes. Construction reads the settings, opens the
 * ports and, if there is an input, starts a reader thread; that thread polls the inputs and hands
 * each message to dispatch, which sorts it by its status byte. Quarter frames from all inputs
 * collect in one list until eight make a time code, whose text is shared with other threads under
 * timecode_lock. The reader uses the ports and settings without a lock, so they have to be in
 * place before it starts and stay until it has been joined.
 */
#include "control/qel_iomidi.h"

#include "control/qel_linksunten.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "show/qel_editor.h"
#include "show/qel_playlist_timecode.h"
#include "widgets/qel_remote_address.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

// The clock that quarter frames advance; while none is set, quarter_frame skips that step.
qel_seam<qel_midi_clock_target> midi_clock_seam("MIDI time code clock");

namespace {

// Indexed by the two-bit rate code of MIDI time code, so the order of the entries is fixed.
const midi_timecode_rate timecode_rates[] = {
    {"24 fps", 1000.0 / 24.0},
    {"25 fps", 40.0},
    {"30 fps (Drop-Frame)", 1001.0 / 30.0},
    {"30 fps (Non-Drop)", 1000.0 / 30.0},
};

// Data bytes of short messages are 0..127; one step of them as a value 0..1.
constexpr float midi_data_step = 0.00787401f;

// Null when there is no editor, no playlist, or a playlist of another type; users of the target
// check for that.
qel_playlist_timecode* editor_playlist()
{
    qel_editor* editor = qel_editor::instance();
    return editor ? dynamic_cast<qel_playlist_timecode*>(editor->get_playlist().get()) : nullptr;
}

}  // namespace

// The mask keeps the index inside the four entries whatever code is given.
const midi_timecode_rate& midi_rate(int rate_code)
{
    return timecode_rates[rate_code & 3];
}

// A quarter frame's data byte holds the piece number in bits 4 to 6 and four bits of the time in
// bits 0 to 3. Data bytes 04 10 23 30 42 50 61 72 (hex) give 01:02:03:04; their hour byte is 0x21,
// whose bits 5 and 6 hold rate code 1, 25 fps. On false the caller's code is left untouched.
bool decode_quarter_frames(const std::vector<uint32_t>& messages, midi_timecode& code)
{
    int nibbles[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    unsigned sum = 0;
    for (uint32_t message : messages) {
        const int data = static_cast<int>((message >> 8) & 0xFF);
        const int piece = (data >> 4) & 7;
        nibbles[piece] = data & 0x0F;
        // Eight powers of two add up to 255 only when each piece came once, in whatever order.
        // With piece 0 twice and piece 1 missing the sum is 254.
        sum += 1u << piece;
    }
    // Each piece once; a repeated piece adds up to something else.
    if (messages.size() != 8 || sum != 255) {
        return false;
    }
    code.frames = nibbles[1] * 16 + nibbles[0];
    code.seconds = nibbles[3] * 16 + nibbles[2];
    code.minutes = nibbles[5] * 16 + nibbles[4];
    const int hour_byte = nibbles[7] * 16 + nibbles[6];
    code.rate_code = (hour_byte >> 5) & 3;
    code.hours = hour_byte & ~0x60;
    return true;
}

std::string timecode_text(const midi_timecode& code)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%02i:%02i:%02i:%02i", code.hours, code.minutes, code.seconds, code.frames);
    return text;
}

qel_iomidi::qel_iomidi(std::unique_ptr<midi_ports> given, qel_playlist_timecode* timecode)
    : qel_iobase("midimappings"), ports(std::move(given)), timecode_target(timecode)
{
    if (!ports) {
        ports = make_portmidi_ports();
    }
    // Set before the reader starts, because dispatch uses the target on that thread.
    if (!timecode_target) {
        timecode_target = editor_playlist();
    }
    open_devices();
    if (!inputs.empty()) {
        reader = std::thread([this] { run_inputs(); });
    }
}

qel_iomidi::~qel_iomidi()
{
    // The reader walks the inputs and calls into the ports, so it is stopped and joined before a
    // port goes away. The ports are then closed, last opened first, and only after that is the
    // library terminated, and only if it was initialized.
    stop_requested = true;
    if (reader.joinable()) {
        reader.join();
    }
    while (!inputs.empty()) {
        inputs.pop_back();
    }
    while (!outputs.empty()) {
        outputs.pop_back();
    }
    if (ports_ready) {
        ports->terminate();
    }
}

void qel_iomidi::open_devices()
{
    std::vector<wxString> chosen;
    int buffer_size = 4096;
    {
        singleton_ref<qel_config> config;
        chosen = config->get_string_array("/io/midi/devices/", "active_midi_devices");
        translate_note_on_off = config->get_bool("/io/midi/", "translate_note_on_off", false);
        time_sync_to_mtc = config->get_bool("/io/midi/", "timesynctomtc", true);
        timecode_to_playlist = config->get_bool("/io/midi/", "sendtimecodetoplaylist", true);
    }
    // On failure both port lists stay empty: no reader starts, send_value returns false and the
    // destructor skips terminate.
    if (!ports->initialize()) {
        return;
    }
    ports_ready = true;
    const std::vector<midi_port_info> devices = ports->devices();
    // The position in the full device list is the number the ports are opened by, so skipped
    // devices still count.
    for (size_t i = 0; i < devices.size(); ++i) {
        const midi_port_info& device = devices[i];
        if (!device.known) {
            log_printf("qel_iomidi::qel_iomidi warning: device with no info");
            continue;
        }
        const wxString name = wxString::FromUTF8(device.name);
        // A name chosen with " (output)" selects an input of the same name too.
        const bool selected = std::find(chosen.begin(), chosen.end(), name) != chosen.end() ||
                              std::find(chosen.begin(), chosen.end(), name + " (output)") != chosen.end();
        if (!selected) {
            log_printf("qel_iomidi::qel_iomidi: not selected: %s", device.name.c_str());
            continue;
        }
        log_printf("qel_iomidi::qel_iomidi: try open %s", device.name.c_str());
        if (device.output) {
            std::unique_ptr<midi_output_port> output = ports->open_output(static_cast<int>(i));
            if (!output) {
                log_printf("qel_iomidi::qel_iomidi: cannot open midi out device %s", device.name.c_str());
            } else {
                // Added to the list first, since send_value writes to the outputs in it. The 0.5
                // goes out as 64, and outputs opened earlier get the message again.
                outputs.push_back(std::move(output));
                // Motor faders of a fresh output go to the middle.
                send_value(0, 85, 0.5f);
                log_printf("qel_iomidi::qel_iomidi: opened midi out device %s", device.name.c_str());
            }
        }
        if (device.input) {
            {
                singleton_ref<qel_config> config;
                buffer_size = config->get_int("/io/midi/devices/", "inputbuffersize", 4096);
            }
            // The configured size is held to 1..1048576, so zero or a negative setting asks for a
            // buffer of 1.
            std::unique_ptr<midi_input_port> input =
                ports->open_input(static_cast<int>(i), std::clamp(buffer_size, 1, 1 << 20));
            if (!input) {
                log_printf("qel_iomidi::qel_iomidi: cannot open midi input device %s", device.name.c_str());
            } else {
                inputs.push_back(std::move(input));
                log_printf("qel_iomidi::qel_iomidi: opened midi in device %s", device.name.c_str());
            }
        }
    }
}

// Outputs carry the suffix " (output)", the form open_devices also accepts among the chosen names.
std::vector<std::string> qel_iomidi::list_devices(midi_ports& listed)
{
    std::vector<std::string> names;
    for (const midi_port_info& device : listed.devices()) {
        if (device.known) {
            names.push_back(device.output ? device.name + " (output)" : device.name);
        }
    }
    return names;
}

std::vector<std::string> qel_iomidi::list_devices()
{
    // A running device lends its own ports, so the library is not initialized a second time beside
    // it. Without one, a temporary set is initialized, listed and terminated again.
    if (qel_iomidi* midi = instance()) {
        if (midi->ports_ready) {
            return list_devices(*midi->ports);
        }
        return {};
    }
    std::unique_ptr<midi_ports> own = make_portmidi_ports();
    if (!own->initialize()) {
        return {};
    }
    std::vector<std::string> names = list_devices(*own);
    own->terminate();
    return names;
}

// Body of the reader thread. The starting pause is 20 steps of 10 ms, so a stop during it is
// noticed within about one step.
void qel_iomidi::run_inputs()
{
    // The inputs are all open before the thread starts; the pause lets the program finish
    // starting before events come in.
    for (int i = 0; i < 20 && !stop_requested.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    while (!stop_requested.load()) {
        for (const std::unique_ptr<midi_input_port>& input : inputs) {
            // Empties one input before turning to the next. A failed read does not end the loop; a
            // read that yields nothing does.
            while (input->poll() > 0) {
                midi_event event;
                const int result = input->read(event);
                if (result < 0) {
                    read_failed();
                } else if (result > 0) {
                    dispatch(event);
                } else {
                    break;
                }
            }
        }
        // Keeps the thread from spinning while no input has anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// An error can mean lost messages. Quarter frames gathered before it could then be joined with
// those of a later time code, so the set starts over.
void qel_iomidi::read_failed()
{
    report_error("io warning: midi error ( overflow? )");
    quarter_frames.clear();
}

// The message packs the status in its lowest byte, then the two data bytes. Status 0xB1 with data
// 7 and 64 enters event (1, 7) with the value 64 x 0.00787401, about 0.504; data 127 comes to just
// under 1.
void qel_iomidi::dispatch(const midi_event& event)
{
    const uint32_t status = event.message & 0xFF;
    const int32_t data1 = static_cast<int32_t>((event.message >> 8) & 0xFF);
    const int32_t data2 = static_cast<int32_t>((event.message >> 16) & 0xFF);
    const int32_t channel = static_cast<int32_t>(status & 0x0F);
    if (status < 0x80) {
        // A later word of a system-exclusive message: data, not a message of its own.
        return;
    }
    // System-exclusive messages end here; all but the full-frame one are ignored.
    if (status == 0xF0) {
        // F0 7F dd 01 ...: an MTC full-frame message, sent when a time code source locates.
        if (((event.message >> 24) & 0xFF) == 0x01 && timecode_to_playlist && timecode_target) {
            timecode_target->request_goto_start();
        }
        return;
    }
    if (status == 0xF1) {
        quarter_frame(event);
        return;
    }
    if (status == 0xF8) {
        if (qel_linksunten* panel = qel_linksunten::instance()) {
            panel->add_midi_clock(static_cast<float>(event.timestamp));
        }
        return;
    }
    const uint32_t kind = status & 0xF0;
    // With the setting on, the value tells the kind of note message, 1 for 0x90 and 0 for 0x80.
    // This test comes first so that notes 96 and 97 are not taken for increment and decrement.
    if (translate_note_on_off && (kind == 0x80 || kind == 0x90)) {
        enter_event(channel, data1, kind == 0x90 ? 1.0f : 0.0f, io_kind_set, io_device_midi);
    } else if (data1 == 96 || data1 == 97) {
        // Data increment and decrement: the line's delta says by how much.
        enter_event(channel, data2, 0.0f, data1 == 96 ? io_kind_increment : io_kind_decrement, io_device_midi);
    } else {
        enter_event(channel, data1, static_cast<float>(data2) * midi_data_step, io_kind_set, io_device_midi);
    }
}

void qel_iomidi::quarter_frame(const midi_event& event)
{
    quarter_frames.push_back(event);
    if (quarter_frames.size() == 8) {
        std::vector<uint32_t> messages;
        for (const midi_event& frame : quarter_frames) {
            messages.push_back(frame.message);
        }
        // Emptied whether or not the eight decode, so the next message begins a new set.
        quarter_frames.clear();
        midi_timecode code;
        if (decode_quarter_frames(messages, code)) {
            current_rate = code.rate_code;
            show_timecode(code);
        }
    }
    // Runs for each quarter frame, without waiting for a full set. The step is a quarter of a
    // frame at the rate decoded last: at 25 fps, 40 ms x 0.25 = 10 ms.
    if (time_sync_to_mtc) {
        if (qel_midi_clock_target* clock = midi_clock_seam.get()) {
            clock->advance_clock(static_cast<int64_t>(midi_rate(current_rate.load()).ms_per_frame * 0.25));
        }
    }
}

void qel_iomidi::show_timecode(const midi_timecode& code)
{
    const std::string text = timecode_text(code);
    {
        // Held just for the assignment, so the playlist is called without the lock.
        std::lock_guard<std::mutex> guard(timecode_lock);
        shown_timecode = text;
    }
    if (timecode_to_playlist && timecode_target) {
        timecode_target->set_timecode_text(text);
    }
}

std::string qel_iomidi::last_timecode() const
{
    std::lock_guard<std::mutex> guard(timecode_lock);
    return shown_timecode;
}

// Takes a whole time code in four words: frames, seconds, minutes, hours. Each has the low four
// bits of its number in bits 8 to 11 and the high bits from bit 24 up; the hours word adds the
// rate code in bits 25 and 26. Seconds word 0x02000300 gives 2 x 16 + 3 = 35. Unlike quarter
// frames, this does not advance the clock.
void qel_iomidi::receive_packed_mtc(const uint32_t words[4])
{
    midi_timecode code;
    code.frames = static_cast<int>(((words[0] >> 24) & 1) * 16 + ((words[0] >> 8) & 0x0F));
    code.seconds = static_cast<int>(((words[1] >> 24) & 3) * 16 + ((words[1] >> 8) & 0x0F));
    code.minutes = static_cast<int>(((words[2] >> 24) & 3) * 16 + ((words[2] >> 8) & 0x0F));
    code.hours = static_cast<int>(((words[3] >> 24) & 1) * 16 + ((words[3] >> 8) & 0x0F));
    code.rate_code = static_cast<int>((words[3] >> 25) & 3);
    current_rate = code.rate_code;
    show_timecode(code);
}

// Builds a control change with key A as channel (low four bits) and key B as controller (low seven
// bits). (0, 85, 0.5) becomes 0x4055B0: status B0, controller 0x55, data 0x40.
bool qel_iomidi::send_value(int32_t key_a, int32_t key_b, float value)
{
    if (outputs.empty()) {
        return false;
    }
    // value x 128 truncated, held to 0..127 (NaN gives 0).
    const float scaled = value * 128.0f;
    // The range is checked before the cast, because converting a float that does not fit an int is
    // undefined.
    const int data = scaled >= 127.0f ? 127 : scaled > 0.0f ? static_cast<int>(scaled) : 0;
    const uint32_t message = (0xB0u + (static_cast<uint32_t>(key_a) & 0x0F)) |
                             ((static_cast<uint32_t>(key_b) & 0x7F) << 8) | (static_cast<uint32_t>(data) << 16);
    bool sent = false;
    for (const std::unique_ptr<midi_output_port>& output : outputs) {
        sent = output->write_short(message);
    }
    return sent;
}

std::string qel_iomidi::event_name(int32_t key_a, int32_t key_b) const
{
    if (key_a == io_no_key && key_b == io_no_key) {
        return "--/--";
    }
    return std::to_string(key_a) + "/" + std::to_string(key_b);
}

std::pair<int32_t, int32_t> qel_iomidi::parse_event_name(const std::string& name) const
{
    // Split at '/', empty pieces skipped, as addresses are.
    qel_address_tokens pieces(name);
    int32_t channel = 0;
    int32_t number = 0;
    // Evaluated left to right: the count first, then the channel piece, then the number piece.
    // "0/85" gives (0, 85); one bad piece voids both keys, so a half-read name addresses nothing.
    if (pieces.count() != 2 || !parse_io_number(pieces.next(), channel) || !parse_io_number(pieces.next(), number)) {
        return {io_no_key, io_no_key};
    }
    return {channel, number};
}
