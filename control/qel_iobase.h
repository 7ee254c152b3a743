#pragma once
// Base of every control device of the IO system (DMX, MIDI, keyboard, Wii remote, key panel,
// timer, TUIO). It owns the device's mapping lines: when event (key A, key B) of this device
// arrives, act on the widget at the line's remote address and run the line's script. The device's current set of lines (its
// mapping configuration) lives in the settings store under "/<block>/config<n>/", where n is the
// setting "currentconfig" under "/<block>/"; the device saves and loads it as a mapping file
// "*.<block>" (a document of one element, a copy of the stored configuration).
//
// Events come in on any thread through enter_event and wait, coalesced per key pair, until the
// device's next tick on the GUI thread applies them: listeners first, then the mapping lines in
// the order they were read, each calling its script's on_trigger with the widget's new value.
// Then the scripts' on_repeat (while the last call asked for more) and on_always run, once a
// frame. A script that throws is switched off as far as it failed: on_trigger for good, the
// repeating functions together; one that runs away (time budget, heap) is dropped whole. Script
// errors are reported and never stop the device. Everything else is GUI thread only.
//
// Where the operations live: qel_iobase.cpp (the table, its persistence and queries),
// qel_iobase_events.cpp (entering, the tick and the actions).

#include "control/qel_iolistener.h"
#include "control/qel_iomapline.h"
#include "compositing/compositing_seams.h"
#include "widgets/route_devices.h"
#include "shell/qel_ptr.h"
#include "widgets/qel_filesaveable.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TiXmlElement;
class qel_widget;

// A programming-map facet shows the last event of the pairs it is registered for; the device stamps
// it with the frame time and the value of every applied event of such a pair.
class qel_iofacet {
public:
    virtual void stamp_trigger(int64_t frame_time_ms, float value) = 0;

protected:
    ~qel_iofacet() = default;
};

// A picture of an event's target with its part of the texture.
struct qel_iopreview {
    unsigned int texture = 0;
    float u_extent = 1.0f;
    float v_extent = 1.0f;
};

// The mapping table's record of one key pair. Created the first time a line for the pair is read
// or an event of it is applied, and never removed.
struct qel_ioevent_entry {
    std::vector<qel_iomapline> lines;
    // Widgets that are qel_iofacets; dead ones are skipped.
    std::vector<qel_ptr<qel_widget>> facets;
    float last_value = 0.0f;
};

class qel_iobase : public qel_filesaveable {
public:
    // block: "dmxmappings", "midimappings", "keyboardmappings", "wiimappings", "optimusmappings",
    // "timermappings" or "tuiomappings". Reads the current configuration into the table
    // (duplicates are kept at this point) and joins the device list that tick_io_devices walks.
    // Also puts the devices' reader for route formulas in place (widgets/route_devices.h).
    explicit qel_iobase(const std::string& block);
    ~qel_iobase() override;
    qel_iobase(const qel_iobase&) = delete;
    qel_iobase& operator=(const qel_iobase&) = delete;

    // The document: a mapping file written from / read into the current configuration.
    bool save(const std::string& file_name) override { return write_document(file_name); }
    bool load(const std::string& file_name) override { return read_document(file_name); }
    using qel_filesaveable::save;

    // Writes the current configuration as a mapping file (atomically).
    virtual bool write_document(const std::string& file_name);
    // Reads a mapping file and applies it. A file that does not parse or holds no element is
    // reported and leaves the configuration as it was.
    virtual bool read_document(const std::string& file_name);
    // Names offered by choosers; none in the base.
    virtual std::vector<std::string> list_event_names() { return {}; }
    // Output to the device; the base sends nothing and answers false.
    virtual bool send_value(int32_t key_a, int32_t key_b, float value) { return false; }
    // Once per frame on the GUI thread: applies the pending events. Overriders call it.
    virtual void tick();
    virtual std::string type_name() const = 0;
    // Display name of an event; "---" when there is none.
    virtual std::string event_name(int32_t key_a, int32_t key_b) const = 0;
    // Inverse of event_name; (-33, -33) when the text names no event.
    virtual std::pair<int32_t, int32_t> parse_event_name(const std::string& name) const = 0;
    // Rebuilds the live lines from the "iomapline" child of the element and every element sibling
    // after it; the stored configuration is not touched.
    virtual void read_mappings(const TiXmlElement& element);
    // The one path by which a configuration becomes live: drops lines repeated later with the same
    // keys and receiver, reads the rest and stores them as the current configuration.
    virtual void apply_mappings(const TiXmlElement& element);

    // The device's last value for the pair as route formulas read it; -33 when it has none.
    virtual double get_value(int key_a, int key_b) { return last_value(key_a, key_b); }

    // Any thread: stores the event as the pair's pending event (a newer one of the pair replaces
    // it) and hands it to the OSC hub for distribution to other servers.
    void enter_event(int32_t key_a, int32_t key_b, float value, int32_t kind, int32_t device_code);
    // The same for an event that did not come from the device itself (a simulated command): it is
    // applied like any other but never distributed, so two servers cannot echo events forever.
    void enter_simulated_event(int32_t key_a, int32_t key_b, float value, int32_t kind, int32_t device_code);

    // The settings path of the current configuration, "/<block>/config<n>/".
    std::string mapping_config_path() const;
    // A copy of the stored configuration element (created empty when missing).
    TiXmlElement get_mapping_element() const;
    // Replaces the stored configuration's children by copies of the element's children.
    void set_mapping_element(const TiXmlElement& element);

    bool has_mapping(int32_t key_a, int32_t key_b) const { return find_entry(key_a, key_b) != nullptr; }
    bool has_lines(int32_t key_a, int32_t key_b) const;
    // The pair's last applied value; -33 when the pair has no entry.
    float last_value(int32_t key_a, int32_t key_b) const;
    // The pair of the last line read with that receiver; the receiver is looked up as given, the
    // index holds receivers in lower case.
    bool find_receiver(const std::string& receiver, int32_t& key_a, int32_t& key_b) const;
    void add_event_facet(int32_t key_a, int32_t key_b, const qel_ptr<qel_widget>& facet);
    void clear_event_facets(int32_t key_a, int32_t key_b);
    // Each line's receiver resolved to its widget (empty for unresolved paths), in line order.
    std::vector<qel_ptr<qel_widget>> event_receivers(int32_t key_a, int32_t key_b);
    // Removes the pair's lines from the table and from the stored configuration; the entry stays.
    void remove_event(int32_t key_a, int32_t key_b);
    // Moves the lines of one pair to another; lines that had the target pair become unassigned.
    void reassign_event(int32_t from_a, int32_t from_b, int32_t to_a, int32_t to_b);

    // Applies an event at once, as the programming map's facets play their keys; GUI thread.
    void play_event(int32_t key_a, int32_t key_b, float value, int32_t kind, int32_t device_code)
    {
        apply_io_event(key_a, key_b, value, kind, device_code);
    }
    // The pictures of the pair's targets, in line order: the clip preview of a preload place a
    // line drives ("preload" in its receiver), or the preview of the set's patch whose number is
    // the line's delta ("set" in its receiver, the set as its target). Empty without an entry.
    std::vector<qel_iopreview> event_previews(int32_t key_a, int32_t key_b);

    // The live lines of a pair, in the order they were read (empty when the pair has none).
    std::vector<qel_iomapline> lines_of(int32_t key_a, int32_t key_b) const;

    // Objects told about every applied event before the lines run.
    std::set<qel_iolistener*> listeners;
    // Ids of controls of the IO settings dialog that show the name of the next applied event; every
    // applied event and every apply_mappings empties the list.
    std::vector<long> learn_display;

    const std::string block_name;

    // What the device knows of the script of a live line: which of its functions it defines and
    // whether its on_repeat is to run each frame.
    struct script_state {
        bool repeat_active = false;
        bool has_on_trigger = false;
        bool has_on_repeat = false;
        bool has_on_always = false;
    };
    // The state of the line's script; null when the line has no script that evaluated.
    const script_state* script_state_of(const qel_iomapline& line) const;

protected:
    using key_pair = std::pair<int32_t, int32_t>;

    const qel_ioevent_entry* find_entry(int32_t key_a, int32_t key_b) const;
    qel_ioevent_entry& entry(int32_t key_a, int32_t key_b);
    // Empties every entry's lines, releasing their scripts; entries, last values and facets stay.
    void clear_lines();
    // Evaluates the line's script in a global of its own and records which functions it defines.
    void prepare_script(qel_iomapline& line);
    // Releases the line's script; a line without one is left as it is.
    void clear_script(qel_iomapline& line);
    // The script functions of the frame: on_repeat of the scripts whose repeat is on, then
    // on_always of every script that has it.
    void run_repeating_scripts();
    // Calls the script's on_trigger with the value, when it has one that is still on.
    void run_trigger_script(int32_t handle, double widget_value);
    // One event on the GUI thread: listeners, learn display, last value, lines, facets.
    void apply_io_event(int32_t key_a, int32_t key_b, float value, int32_t kind, int32_t device_code);
    // Shows the event's name in the controls of the learn display and empties it.
    void show_in_learn_display(int32_t key_a, int32_t key_b);

private:
    void store_event(int32_t key_a, int32_t key_b, float value, int32_t kind, int32_t device_code);

    struct pending_event {
        float value;
        int32_t kind;
        int32_t device_code;
    };

    std::map<int32_t, std::map<int32_t, qel_ioevent_entry>> table;
    std::map<std::string, key_pair> receiver_index;
    // Written by any thread under lock; the tick takes the whole map.
    std::map<int32_t, std::map<int32_t, pending_event>> pending;
    std::mutex lock;
    // By script handle; handles grow, so this is the order the lines were read in.
    std::map<int32_t, script_state> script_states;
};

// Ticks every IO device in construction order; once per frame on the GUI thread, after the OSC
// queue has been drained and before the widget tree is drawn. Each tick runs for something from
// outside (shell/outside_cause.h), named by the device's type.
void tick_io_devices();

// 0 when the device is absent or has no value for the pair, else the pair's last value.
float last_value_or_zero(const qel_iobase* device, int32_t key_a, int32_t key_b);

// Tells the MIDI device the value of a widget its mapping lines drive, so motor faders follow it:
// when the MIDI device knows a line with that receiver, its send_value gets the line's pair.
// Nothing while there is no MIDI device.
class io_midi_feedback final : public qel_midi_feedback {
public:
    void send_midi_feedback(const std::string& receiver, float value) override;
};

// What route formulas read of the devices: each device's get_value, absent while it does not exist.
class io_route_devices final : public qel_route_devices {
public:
    double read(route_device device, int key_a, int key_b) override;
};
// Output from scripts: the MIDI device's send_value (a, b, value) and the DMX device's (0, channel,
// value); false when the device does not exist.
bool send_to_midi_device(double key_a, double key_b, double value);
bool send_to_dmx_device(double channel, double value);

// A whole base-10 integer in int range (an optional sign, digits, nothing else), as event names
// hold them.
bool parse_io_number(const std::string& text, int32_t& number);

// The script of a mapping line packed for the "script" attribute: LZF-compressed, then Base64
// without line breaks. An empty text packs to an empty text.
std::string pack_text_lzf_base64(const std::string& text);
// The inverse; a text that does not unpack gives an empty text.
std::string unpack_text_lzf_base64(const std::string& packed);
