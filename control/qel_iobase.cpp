// The mapping table of an IO device, its persistence in the settings store and in mapping files,
// and the questions other parts ask about an event.

#include "control/qel_iobase.h"

#include "control/qel_iodmx.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_iowii.h"
#include "control/qel_script_engine.h"
#include "shell/base64.h"
#include "shell/log.h"
#include "shell/outside_cause.h"
#include "shell/qel_config.h"
#include "widgets/qel_pathresolver.h"
#include "widgets/qel_remote_address.h"
#include "widgets/route_devices.h"

#include <liblzf/lzf.h>
#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// Construction order; GUI thread only.
std::vector<qel_iobase*>& devices()
{
    // Created on first use, inside the first device's constructor, so it exists before any device
    // joins it and outlives devices that are themselves static objects.
    static std::vector<qel_iobase*> list;
    return list;
}

}  // namespace

// Asks the device through its virtual get_value, so a device class can answer differently from the
// table's last value. A device that has not been created gives route_device_absent.
double io_route_devices::read(route_device device, int key_a, int key_b)
{
    qel_iobase* found = nullptr;
    switch (device) {
    case route_device::midi:
        found = qel_iomidi::instance();
        break;
    case route_device::keyboard:
        found = qel_iokeyboard::instance();
        break;
    case route_device::wii:
        found = qel_iowii::instance();
        break;
    case route_device::dmx:
        found = qel_iodmx::instance();
        break;
    }
    return found ? found->get_value(key_a, key_b) : route_device_absent;
}

namespace {

// An integer attribute as "%d" reads it: leading blanks, a sign and digits; anything else keeps
// the value as it was.
void read_int_attribute(const TiXmlElement& element, const char* name, int32_t& value)
{
    const char* text = element.Attribute(name);
    if (!text) {
        return;
    }
    int parsed = 0;
    // Text after the digits is ignored: "12abc" gives 12, while "abc" and an empty text leave the
    // value alone.
    if (std::sscanf(text, "%d", &parsed) == 1) {
        value = parsed;
    }
}

// A double attribute as "%lf" reads it, in the "C" locale whatever the process locale is.
void read_double_attribute(const TiXmlElement& element, const char* name, double& value)
{
    const char* text = element.Attribute(name);
    if (!text) {
        return;
    }
    const char* start = text;
    while (std::isspace(static_cast<unsigned char>(*start))) {
        ++start;
    }
    // Made once and kept for the life of the process. Without it, a process locale with a decimal
    // comma would stop at the point and read "0.5" as 0.
    static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    const double parsed = strtod_l(start, &end, c_locale);
    if (end != start) {
        value = parsed;
    }
}

std::string lower_case(const std::string& text)
{
    std::string result = text;
    // The lambda takes an unsigned char because tolower is undefined for negative values, which
    // bytes of non-ASCII text can be where char is signed.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// The lines of a configuration element: the first "iomapline" child and every element after it,
// whatever its name.
template <class Visit>
void walk_line_elements(const TiXmlElement& container, Visit visit)
{
    for (const TiXmlElement* line = container.FirstChildElement("iomapline"); line; line = line->NextSiblingElement()) {
        visit(*line);
    }
}

// Attributes that are missing or unreadable keep the defaults of a fresh qel_iomapline. The script
// is only unpacked here; prepare_script evaluates it later.
qel_iomapline line_from_element(const TiXmlElement& element)
{
    qel_iomapline line;
    read_int_attribute(element, "keyA", line.key_a);
    read_int_attribute(element, "keyB", line.key_b);
    read_int_attribute(element, "type", line.type);
    read_double_attribute(element, "delta", line.delta);
    read_double_attribute(element, "time", line.time);
    // These two action types carry no delta or time of their own, so whatever the element stored
    // for them is dropped. The type must therefore be read before this test.
    if (line.type == io_action_pass_value || line.type == io_action_pass_opposite) {
        line.delta = 0.0;
        line.time = 0.0;
    }
    const char* receiver = element.Attribute("receiver");
    line.receiver = receiver ? receiver : "";
    if (const char* script = element.Attribute("script")) {
        line.script = unpack_text_lzf_base64(script);
    }
    return line;
}

bool has_keys(const TiXmlElement& element, int32_t key_a, int32_t key_b)
{
    // A missing key attribute counts as io_no_key, so an element without keys matches the
    // unassigned pair.
    int32_t a = io_no_key;
    int32_t b = io_no_key;
    read_int_attribute(element, "keyA", a);
    read_int_attribute(element, "keyB", b);
    return a == key_a && b == key_b;
}

// What makes two lines the same line: their keys and their receiver text.
struct line_identity {
    int32_t key_a = io_no_key;
    int32_t key_b = io_no_key;
    std::string receiver;

    explicit line_identity(const TiXmlElement& element)
    {
        read_int_attribute(element, "keyA", key_a);
        read_int_attribute(element, "keyB", key_b);
        const char* text = element.Attribute("receiver");
        receiver = text ? text : "";
    }
    bool operator==(const line_identity& other) const
    {
        // Receivers are compared with their case, unlike in receiver_index. Lines for "/a" and
        // "/A" on the same keys are thus two different lines here.
        return key_a == other.key_a && key_b == other.key_b && receiver == other.receiver;
    }
};

}  // namespace

qel_iobase::qel_iobase(const std::string& block)
    : qel_filesaveable("settings_" + block, "*." + block, "Please Select a Filename"), block_name(block)
{
    // Within the constructor this virtual call reaches the base version, not an override in the
    // derived device. It reads the stored lines without writing anything back, and the device
    // joins the list only once its table is filled.
    read_mappings(get_mapping_element());
    devices().push_back(this);
}

qel_iobase::~qel_iobase()
{
    // The scripts have to be closed while the engine still exists, so this comes before the finish
    // call below.
    clear_lines();
    auto& list = devices();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // The script runtime goes with the last device.
    if (list.empty()) {
        qel_script_engine::finish();
    }
}

std::string qel_iobase::mapping_config_path() const
{
    int n = 0;
    {
        singleton_ref<qel_config> config;
        // With no "currentconfig" stored this gives 0, so the block "midimappings" uses
        // "/midimappings/config0/".
        n = config->get_int("/" + wxString::FromUTF8(block_name) + "/", "currentconfig", 0);
    }
    return "/" + block_name + "/config" + std::to_string(n) + "/";
}

TiXmlElement qel_iobase::get_mapping_element() const
{
    // The path is built first, so the config reference taken inside mapping_config_path has ended
    // before this function takes its own.
    const std::string path = mapping_config_path();
    singleton_ref<qel_config> config;
    return config->get_element(wxString::FromUTF8(path));
}

void qel_iobase::set_mapping_element(const TiXmlElement& element)
{
    const std::string path = mapping_config_path();
    singleton_ref<qel_config> config;
    config->set_children(wxString::FromUTF8(path), element);
}

// Looks up without creating anything, unlike entry, whose operator[] inserts an empty record for
// an unknown pair. Queries must use this one, or merely asking would make has_mapping true.
const qel_ioevent_entry* qel_iobase::find_entry(int32_t key_a, int32_t key_b) const
{
    const auto row = table.find(key_a);
    if (row == table.end()) {
        return nullptr;
    }
    const auto found = row->second.find(key_b);
    return found == row->second.end() ? nullptr : &found->second;
}

qel_ioevent_entry& qel_iobase::entry(int32_t key_a, int32_t key_b)
{
    return table[key_a][key_b];
}

void qel_iobase::clear_lines()
{
    for (auto& row : table) {
        for (auto& item : row.second) {
            for (qel_iomapline& line : item.second.lines) {
                // The handle lives in the line, so the script has to be closed before the line is
                // destroyed; afterwards nothing could name it.
                clear_script(line);
            }
            item.second.lines.clear();
        }
    }
}

// Stores the new script's handle in the line. A script that opened but did not evaluate keeps its
// handle, so clear_script can still close it, but gets no script_states record and therefore
// counts as having no functions.
void qel_iobase::prepare_script(qel_iomapline& line)
{
    clear_script(line);
    if (line.script.empty()) {
        return;
    }
    qel_script_engine* engine = qel_script_engine::get();
    if (!engine) {
        return;
    }
    // Named after the device and the line's event, so a report says which line's script it was.
    const std::string name =
        "(JS for " + block_name + ", keys " + std::to_string(line.key_a) + " " + std::to_string(line.key_b) + ")";
    qel_script_engine::script_functions found;
    line.script_handle = engine->open_script(name, line.script, found);
    if (line.script_handle > 0 && found.evaluated) {
        script_state state;
        state.has_on_trigger = found.on_trigger;
        state.has_on_repeat = found.on_repeat;
        state.has_on_always = found.on_always;
        script_states[line.script_handle] = state;
    }
}

void qel_iobase::clear_script(qel_iomapline& line)
{
    if (line.script_handle <= 0) {
        return;
    }
    if (qel_script_engine* engine = qel_script_engine::existing()) {
        engine->close_script(line.script_handle);
    }
    script_states.erase(line.script_handle);
    // Zero marks the line as having no script, so clearing it a second time does nothing.
    line.script_handle = 0;
}

const qel_iobase::script_state* qel_iobase::script_state_of(const qel_iomapline& line) const
{
    // Only positive handles are ever stored as keys, so a line without a script finds nothing and
    // gives null.
    const auto found = script_states.find(line.script_handle);
    return found == script_states.end() ? nullptr : &found->second;
}

// Replaces all live lines, closing their scripts and evaluating the new ones, so script state such
// as an active repeat starts afresh. Records of pairs that no longer have lines stay in the table
// with their last values.
void qel_iobase::read_mappings(const TiXmlElement& element)
{
    clear_lines();
    receiver_index.clear();
    walk_line_elements(element, [this](const TiXmlElement& line_element) {
        qel_iomapline line = line_from_element(line_element);
        prepare_script(line);
        // Must come before the line is moved into the table, since the move may empty its
        // receiver. The index holds one pair per receiver: if "/x" is read for (1, 7) and then for
        // (1, 9), it ends up at (1, 9).
        receiver_index[lower_case(line.receiver)] = key_pair(line.key_a, line.key_b);
        entry(line.key_a, line.key_b).lines.push_back(std::move(line));
    });
}

void qel_iobase::apply_mappings(const TiXmlElement& element)
{
    learn_display.clear();
    std::vector<const TiXmlElement*> lines;
    std::vector<line_identity> identities;
    walk_line_elements(element, [&](const TiXmlElement& line) {
        // These pointers go into the caller's element, which must stay unchanged until the copies
        // are made below.
        lines.push_back(&line);
        identities.emplace_back(line);
    });
    // Of lines that repeat one pair and receiver the last one wins; the survivors keep their order.
    TiXmlElement copies("copycontainer");
    // Each line is looked for among those after it and dropped if found. With A (1, 7, "/x"), B
    // (1, 8, "/y") and C (1, 7, "/x"), A meets its repeat C and goes, leaving B and C in that
    // order.
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool repeated =
            std::find(identities.begin() + static_cast<std::ptrdiff_t>(i) + 1, identities.end(), identities[i]) !=
            identities.end();
        if (!repeated) {
            copies.InsertEndChild(*lines[i]);
        }
    }
    read_mappings(copies);
    set_mapping_element(copies);
}

bool qel_iobase::write_document(const std::string& file_name)
{
    TiXmlDocument document;
    document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", "no"));
    document.InsertEndChild(get_mapping_element());
    return save_document_atomically(document, file_name);
}

bool qel_iobase::read_document(const std::string& file_name)
{
    TiXmlDocument document;
    if (!document.LoadFile(file_name.c_str())) {
        report_error(wxString::Format("Could not read the mapping file %s: %s", wxString::FromUTF8(file_name),
                                      document.ErrorDesc()));
        return false;
    }
    const TiXmlElement* root = document.RootElement();
    if (!root) {
        report_error(wxString::Format("The mapping file %s holds no mappings", wxString::FromUTF8(file_name)));
        return false;
    }
    // Only the root's children are stored, so the root's own name does not matter. They are read
    // back and passed to apply_mappings, which drops repeated lines and stores the result again.
    set_mapping_element(*root);
    apply_mappings(get_mapping_element());
    return true;
}

bool qel_iobase::has_lines(int32_t key_a, int32_t key_b) const
{
    const qel_ioevent_entry* found = find_entry(key_a, key_b);
    return found && !found->lines.empty();
}

float qel_iobase::last_value(int32_t key_a, int32_t key_b) const
{
    const qel_ioevent_entry* found = find_entry(key_a, key_b);
    // A pair whose line was read but which has had no event yet gives 0, the initial value of its
    // record; only a pair without a record gives the absent value.
    return found ? found->last_value : static_cast<float>(route_device_absent);
}

bool qel_iobase::find_receiver(const std::string& receiver, int32_t& key_a, int32_t& key_b) const
{
    // When the receiver is unknown, key_a and key_b are left as the caller set them.
    const auto found = receiver_index.find(receiver);
    if (found == receiver_index.end()) {
        return false;
    }
    key_a = found->second.first;
    key_b = found->second.second;
    return true;
}

// Adding the same widget twice has no effect. The pair gets a record if it had none, so
// has_mapping is true for it from then on even without lines.
void qel_iobase::add_event_facet(int32_t key_a, int32_t key_b, const qel_ptr<qel_widget>& facet)
{
    std::vector<qel_ptr<qel_widget>>& facets = entry(key_a, key_b).facets;
    for (const qel_ptr<qel_widget>& known : facets) {
        if (known.get() == facet.get()) {
            return;
        }
    }
    facets.push_back(facet);
}

void qel_iobase::clear_event_facets(int32_t key_a, int32_t key_b)
{
    // Tested first because entry would otherwise create a record just to empty it.
    if (has_mapping(key_a, key_b)) {
        entry(key_a, key_b).facets.clear();
    }
}

std::vector<qel_ptr<qel_widget>> qel_iobase::event_receivers(int32_t key_a, int32_t key_b)
{
    std::vector<qel_ptr<qel_widget>> result;
    const qel_ioevent_entry* found = find_entry(key_a, key_b);
    if (!found) {
        return result;
    }
    singleton_ref<qel_pathresolver> resolver;
    for (const qel_iomapline& line : found->lines) {
        // Unresolved paths are kept as empty pointers, so position i in the result always belongs
        // to line i of the pair.
        result.push_back(resolve_widget_path(line.receiver));
    }
    return result;
}

std::vector<qel_iomapline> qel_iobase::lines_of(int32_t key_a, int32_t key_b) const
{
    const qel_ioevent_entry* found = find_entry(key_a, key_b);
    // The caller gets copies, but the script handles in them still belong to the table's lines and
    // go stale once those are cleared or read again.
    return found ? found->lines : std::vector<qel_iomapline>();
}

void qel_iobase::remove_event(int32_t key_a, int32_t key_b)
{
    if (has_mapping(key_a, key_b)) {
        for (qel_iomapline& line : entry(key_a, key_b).lines) {
            clear_script(line);
        }
        entry(key_a, key_b).lines.clear();
    }
    const TiXmlElement stored = get_mapping_element();
    TiXmlElement copies("copycontainer");
    walk_line_elements(stored, [&](const TiXmlElement& line) {
        if (!has_keys(line, key_a, key_b)) {
            copies.InsertEndChild(line);
        }
    });
    // Rebuilds the whole table from what is left, so the scripts of other pairs are evaluated
    // again too. Unlike apply_mappings, this keeps repeated lines and the learn display.
    read_mappings(copies);
    set_mapping_element(copies);
}

void qel_iobase::reassign_event(int32_t from_a, int32_t from_b, int32_t to_a, int32_t to_b)
{
    const TiXmlElement stored = get_mapping_element();
    TiXmlElement unassigned("copycontainer");
    // The target pair is emptied before anything moves into it. Moving (1, 5) to (1, 7) first
    // turns the old (1, 7) lines into unassigned ones and then gives the (1, 5) lines the keys (1,
    // 7); in the opposite order the moved lines would be unassigned as well.
    walk_line_elements(stored, [&](const TiXmlElement& line) {
        TiXmlElement copy(line);
        if (has_keys(line, to_a, to_b)) {
            copy.SetAttribute("keyA", io_no_key);
            copy.SetAttribute("keyB", io_no_key);
        }
        unassigned.InsertEndChild(copy);
    });
    TiXmlElement moved("copycontainer");
    walk_line_elements(unassigned, [&](const TiXmlElement& line) {
        TiXmlElement copy(line);
        if (has_keys(line, from_a, from_b)) {
            copy.SetAttribute("keyA", to_a);
            copy.SetAttribute("keyB", to_b);
        }
        moved.InsertEndChild(copy);
    });
    read_mappings(moved);
    set_mapping_element(moved);
}

void tick_io_devices()
{
    // A copy, so a device created during a tick cannot disturb the loop and is first ticked in the
    // next frame.
    const std::vector<qel_iobase*> snapshot = devices();
    for (qel_iobase* device : snapshot) {
        // A device's events, its timers and its scripts come from outside: nothing they set off
        // waits for a person.
        const std::string source = device->type_name();
        outside_cause from_outside(source.c_str());
        device->tick();
    }
}

float last_value_or_zero(const qel_iobase* device, int32_t key_a, int32_t key_b)
{
    if (!device) {
        return 0.0f;
    }
    const float value = device->last_value(key_a, key_b);
    // The exact comparison works because last_value returns this same converted constant when
    // there is no record. An event whose value equals it also reads as 0.
    return value == static_cast<float>(route_device_absent) ? 0.0f : value;
}

void io_midi_feedback::send_midi_feedback(const std::string& receiver, float value)
{
    qel_iomidi* midi = qel_iomidi::instance();
    int32_t key_a = io_no_key;
    int32_t key_b = io_no_key;
    // Addresses name widgets in letters of either case, and the index keeps them in lower case:
    // a layer sends "/qel/track/active/layer/active/Opacity" for a line written in lower case.
    if (midi && midi->find_receiver(lower_case(receiver), key_a, key_b)) {
        // Only the pair of the last line read for this receiver is sent the value, even if several
        // controls drive the same widget.
        midi->send_value(key_a, key_b, value);
    }
}

namespace {

// A script number as an int, held within the int range (NaN gives 0).
int32_t to_key(double number)
{
    // NaN is the only value that differs from itself. It needs its own test because it fails both
    // range comparisons below and would reach the cast.
    if (!(number == number)) {
        return 0;
    }
    if (number >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (number <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    // Converting a double outside the int range is undefined, hence the limits above. The cast
    // cuts towards zero: 3.9 gives 3 and -3.9 gives -3.
    return static_cast<int32_t>(number);
}

}  // namespace

bool send_to_midi_device(double key_a, double key_b, double value)
{
    qel_iomidi* midi = qel_iomidi::instance();
    // False means either that there is no MIDI device or that its send_value answered false.
    return midi && midi->send_value(to_key(key_a), to_key(key_b), static_cast<float>(value));
}

bool send_to_dmx_device(double channel, double value)
{
    qel_iodmx* dmx = qel_iodmx::instance();
    // DMX output uses 0 as key A and the channel as key B.
    return dmx && dmx->send_value(0, to_key(channel), static_cast<float>(value));
}

bool parse_io_number(const std::string& text, int32_t& number)
{
    // strtol would skip leading blanks by itself, so they are refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // The end test rejects "12a", where parsing stops after two characters. The range test matters
    // where long is wider than int; errno catches numbers too large even for long. A refused text
    // leaves number untouched.
    if (errno != 0 || end != text.c_str() + text.size() || parsed < INT_MIN || parsed > INT_MAX) {
        return false;
    }
    number = static_cast<int32_t>(parsed);
    return true;
}

std::string pack_text_lzf_base64(const std::string& text)
{
    // The size limit keeps the doubled buffer size below within an unsigned int, which is what
    // lzf_compress takes.
    if (text.empty() || text.size() > UINT_MAX / 4) {
        return std::string();
    }
    // Twice the text's length, and never less than LZF's worst case for short texts.
    std::vector<unsigned char> packed(std::max(text.size() * 2, text.size() + text.size() / 16 + 64));
    const unsigned int size = lzf_compress(text.data(), static_cast<unsigned int>(text.size()), packed.data(),
                                           static_cast<unsigned int>(packed.size()));
    // LZF answers 0 when its output does not fit the buffer.
    if (size == 0) {
        return std::string();
    }
    std::string encoded = base64_encode(packed.data(), size);
    // The encoder writes one line; a line break would not survive an XML attribute anyway.
    encoded.erase(std::remove(encoded.begin(), encoded.end(), '\r'), encoded.end());
    encoded.erase(std::remove(encoded.begin(), encoded.end(), '\n'), encoded.end());
    return encoded;
}

std::string unpack_text_lzf_base64(const std::string& packed)
{
    std::string compressed;
    if (!base64_decode(packed, compressed) || compressed.empty() || compressed.size() > UINT_MAX / 4) {
        return std::string();
    }
    // LZF expands at most about 90 times; a buffer that still does not fit holds no LZF data.
    const size_t limit = std::min<size_t>(compressed.size() * 128 + 64, 64u << 20);
    // The unpacked size is not stored, so the buffer doubles until the text fits. For 100
    // compressed bytes the limit is 12864, giving attempts at 400, 800, 1600, 3200, 6400 and
    // 12800. The limit never exceeds 64 MiB, so data above 16 MiB gets no attempt and gives an
    // empty text.
    for (size_t capacity = compressed.size() * 4; capacity <= limit; capacity *= 2) {
        std::vector<char> text(capacity, '\0');
        errno = 0;
        const unsigned int size = lzf_decompress(compressed.data(), static_cast<unsigned int>(compressed.size()),
                                                 text.data(), static_cast<unsigned int>(capacity));
        if (size > 0) {
            // The text ends at the first zero byte, so a terminator packed along with the script
            // does not become part of it.
            const auto end = std::find(text.begin(), text.begin() + size, '\0');
            return std::string(text.begin(), end);
        }
        // Only E2BIG means the buffer was too small. Other errors mean the data is damaged, and a
        // larger buffer would not help.
        if (errno != E2BIG) {
            break;
        }
    }
    return std::string();
}
