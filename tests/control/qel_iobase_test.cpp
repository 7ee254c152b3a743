// The IO device base: the mapping table, its configuration in the settings store and in mapping
// files, and the per-frame application of events to listeners and mapped widgets. The devices are
// the real DMX and MIDI devices; the receivers are probe widgets with addresses.
#include "control/qel_iobase.h"

#include "control/qel_iodmx.h"
#include "control/qel_iomidi.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Records every event it hears, in order.
class recording_listener : public qel_iolistener {
public:
    // Stores the arguments untouched, so a test can compare the whole event, and the order of
    // events, with exact tuples.
    void on_io_event(int32_t a, int32_t b, float value, int32_t kind, int32_t code) override
    {
        heard.emplace_back(a, b, value, kind, code);
    }
    std::vector<std::tuple<int32_t, int32_t, float, int32_t, int32_t>> heard;
};

// A widget and a facet in one object: the test hands it to the device as a qel_widget pointer, and
// the device reaches it through its qel_iofacet side to stamp it.
class stamped_facet : public widget_probe, public qel_iofacet {
public:
    void stamp_trigger(int64_t time, float value) override
    {
        stamps.emplace_back(time, value);
    }
    std::vector<std::pair<int64_t, float>> stamps;
};

// Returns a copy of the root with its children, since the document that owns the original dies
// here. Text without a root element throws, which fails the test at the bad fixture instead of
// somewhere later.
TiXmlElement parse_element(const std::string& text)
{
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (!document.RootElement()) {
        throw "bad fixture";
    }
    return *document.RootElement();
}

// The lines as "keyA keyB receiver type delta time" texts, in order.
std::vector<std::string> describe(const TiXmlElement& container)
{
    std::vector<std::string> result;
    // Takes child elements of any name, because the device treats them all as lines.
    for (const TiXmlElement* line = container.FirstChildElement(); line; line = line->NextSiblingElement()) {
        const char* receiver = line->Attribute("receiver");
        // A text has three parts, keyA, keyB and receiver, with "-" for a missing receiver; type,
        // delta and time have to be checked on their own. Both keys must be present, as a
        // std::string cannot be made from a null attribute.
        result.push_back(std::string(line->Attribute("keyA")) + " " + line->Attribute("keyB") + " " +
                         (receiver ? receiver : "-"));
    }
    return result;
}

// Holds one DMX device with a listener and a set of probe widgets, all driven by a frame time the
// tests set themselves. A typical test stores lines with apply(), enters events, runs frame() and
// then looks at the listener, the widgets or the settings store.
class iobase_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame_time = 1000;
        registry = std::make_unique<qel_widgetregistry>();
        dmx = std::make_unique<qel_iodmx>();
        // The device keeps a plain pointer to the listener, so the listener has to outlive it;
        // TearDown drops the device while the fixture's members still exist.
        dmx->listeners.insert(&listener);
    }
    void TearDown() override
    {
        // The device goes first and the registry last, so neither the device nor a widget is left
        // without the registry while it is being destroyed.
        dmx.reset();
        widgets.clear();
        registry.reset();
    }

    widget_probe& add_widget(const std::string& address)
    {
        widgets.push_back(std::make_unique<widget_probe>(3));
        widgets.back()->set_address(address);
        // The reference stays good when the vector grows, because the widget itself lives behind a
        // unique_ptr. It ends with widgets.clear().
        return *widgets.back();
    }

    // Stores the configuration and makes it live, as the IO settings dialog does.
    void apply(const std::string& lines)
    {
        // The lines replace the former ones, they are not added to them; apply("") therefore
        // empties the mapping.
        dmx->apply_mappings(parse_element("<config0>" + lines + "</config0>"));
    }

    // Runs one frame of the device and of the probe widgets' animations at the given frame time.
    void frame(int64_t time)
    {
        // The time has to be set before the ticks that use it. The device ticks ahead of the
        // widgets, so an action started by an event belongs to this same frame of the widget.
        frame_time = time;
        dmx->tick();
        for (auto& widget : widgets) {
            widget->tick();
        }
    }

    temp_folder folder{"orvella_iobase"};
    singleton_ref<qel_config> config;
    std::unique_ptr<qel_widgetregistry> registry;
    std::vector<std::unique_ptr<widget_probe>> widgets;
    recording_listener listener;
    std::unique_ptr<qel_iodmx> dmx;
};

TEST_F(iobase_test, apply_mappings_keeps_the_last_of_repeated_lines_and_stores_the_survivors)
{
    apply("<iomapline keyA=\"0\" keyB=\"5\" type=\"3\" delta=\"0.5\" time=\"200\" receiver=\"/qel/a\"/>"
          "<iomapline keyA=\"0\" keyB=\"5\" type=\"1\" delta=\"0.7\" time=\"300\" receiver=\"/qel/b\"/>"
          // Same keys and receiver as the first: this one wins, in its own place.
          "<iomapline keyA=\"0\" keyB=\"5\" type=\"4\" delta=\"0.25\" time=\"100\" receiver=\"/qel/a\"/>"
          // Any element after the first line is a line too.
          "<other keyA=\"0\" keyB=\"6\" type=\"2\" delta=\"0.9\" time=\"50\" receiver=\"/qel/c\"/>");

    // A line is identified by its keys and its receiver together. Of the three lines for (0, 5)
    // the first is dropped in favour of the third, which leaves /qel/b ahead of /qel/a.
    const std::vector<qel_iomapline> lines = dmx->lines_of(0, 5);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].receiver, "/qel/b");
    EXPECT_EQ(lines[0].type, 1);
    // Types 1 and 2 carry neither delta nor time.
    EXPECT_EQ(lines[0].delta, 0.0);
    EXPECT_EQ(lines[0].time, 0.0);
    EXPECT_EQ(lines[1].receiver, "/qel/a");
    EXPECT_EQ(lines[1].type, 4);
    EXPECT_DOUBLE_EQ(lines[1].delta, 0.25);
    EXPECT_DOUBLE_EQ(lines[1].time, 100.0);
    const std::vector<qel_iomapline> other = dmx->lines_of(0, 6);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].type, 2);
    EXPECT_EQ(other[0].delta, 0.0);

    // Stored unchanged (attributes as written) under the current configuration.
    EXPECT_EQ(dmx->mapping_config_path(), "/dmxmappings/config0/");
    // The default of -1 tells a stored 0 from a number that is not there.
    EXPECT_EQ(config->get_int("/dmxmappings/", "currentconfig", -1), 0);
    const TiXmlElement stored = config->get_element("/dmxmappings/config0/");
    EXPECT_EQ(describe(stored), (std::vector<std::string>{"0 5 /qel/b", "0 5 /qel/a", "0 6 /qel/c"}));
    // The first stored line is that of /qel/b. Its delta is still 0.7 here although the live line
    // has 0: the type decides what the live line takes over, not what is stored.
    EXPECT_STREQ(stored.FirstChildElement()->Attribute("delta"), "0.7");

    // A device made later reads the stored lines.
    dmx.reset();
    // The old device is reset beforehand because a plain assignment would build the new one while
    // the old one still lives.
    dmx = std::make_unique<qel_iodmx>();
    EXPECT_EQ(dmx->lines_of(0, 5).size(), 2u);
}

TEST_F(iobase_test, the_current_configuration_number_chooses_the_settings_path)
{
    apply("<iomapline keyA=\"0\" keyB=\"1\" receiver=\"/qel/zero\"/>");
    // Changing the number alone moves the path at once, but the live lines stay as they are until
    // the next apply.
    config->set_int("/dmxmappings/", "currentconfig", 2);
    EXPECT_EQ(dmx->mapping_config_path(), "/dmxmappings/config2/");
    apply("<iomapline keyA=\"0\" keyB=\"2\" receiver=\"/qel/two\"/>");
    EXPECT_EQ(describe(config->get_element("/dmxmappings/config2/")), (std::vector<std::string>{"0 2 /qel/two"}));
    EXPECT_EQ(describe(config->get_element("/dmxmappings/config0/")), (std::vector<std::string>{"0 1 /qel/zero"}));
    // The live table holds the lines of one configuration at a time, while those of config0 remain
    // in the store.
    EXPECT_FALSE(dmx->has_lines(0, 1));
    EXPECT_TRUE(dmx->has_lines(0, 2));
}

TEST_F(iobase_test, mapping_files_save_and_load_the_lines_whatever_the_root_is_called)
{
    // The script contains quotes, which would end the XML attribute early if it were written as it
    // is; the packed form goes into the attribute instead.
    const std::string script = "function on_trigger(v) { qel.log(\"x\"); }";
    apply("<iomapline keyA=\"0\" keyB=\"5\" type=\"3\" delta=\"0.5\" time=\"200\" receiver=\"/qel/a\" script=\"" +
          pack_text_lzf_base64(script) + "\"/>"
          "<iomapline keyA=\"0\" keyB=\"9\" type=\"1\" receiver=\"/qel/b\"/>");
    const std::string file = folder.path() + "/show.dmxmappings";
    ASSERT_TRUE(dmx->write_document(file));
    {
        TiXmlDocument written;
        ASSERT_TRUE(written.LoadFile(file.c_str()));
        EXPECT_STREQ(written.RootElement()->Value(), "config0");
        EXPECT_EQ(describe(*written.RootElement()), (std::vector<std::string>{"0 5 /qel/a", "0 9 /qel/b"}));
    }

    // Empties the live table and the stored lines, so whatever is found afterwards must have come
    // from the file.
    apply("");
    EXPECT_FALSE(dmx->has_lines(0, 5));
    ASSERT_TRUE(dmx->load_file(file));
    std::vector<qel_iomapline> lines = dmx->lines_of(0, 5);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].receiver, "/qel/a");
    EXPECT_DOUBLE_EQ(lines[0].delta, 0.5);
    // The live line holds the script unpacked, while the file and the fixture carry it packed.
    EXPECT_EQ(lines[0].script, script);
    EXPECT_TRUE(dmx->has_lines(0, 9));

    // Another root name reads the same; the root's name is not stored.
    const std::string renamed = folder.path() + "/other.dmxmappings";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before it is loaded.
    std::ofstream(renamed) << "<?xml version=\"1.0\" ?><whatever><iomapline keyA=\"0\" keyB=\"3\" receiver=\"/qel/c\"/>"
                              "</whatever>";
    ASSERT_TRUE(dmx->load_file(renamed));
    EXPECT_EQ(describe(config->get_element("/dmxmappings/config0/")), (std::vector<std::string>{"0 3 /qel/c"}));
    EXPECT_TRUE(dmx->has_lines(0, 3));
    // Loading replaces the whole mapping; lines of the file loaded before do not linger.
    EXPECT_FALSE(dmx->has_lines(0, 5));
}

TEST_F(iobase_test, a_broken_mapping_file_is_reported_and_changes_nothing)
{
    apply("<iomapline keyA=\"0\" keyB=\"5\" receiver=\"/qel/a\"/>");
    // Captures from here on, so the count at the end covers the three broken files only.
    log_capture log;
    // A file cut off inside a tag, an empty one, and one that parses as far as it goes but has no
    // root element.
    for (const std::string& content : {std::string("<config0><iomapline keyA=\"0\""), std::string(""),
                                       std::string("<?xml version=\"1.0\" ?>")}) {
        const std::string file = folder.path() + "/broken.dmxmappings";
        std::ofstream(file) << content;
        EXPECT_FALSE(dmx->read_document(file)) << content;
        // The file has to be judged before the old lines are dropped, in the live table as well as
        // in the store.
        EXPECT_TRUE(dmx->has_lines(0, 5)) << content;
        EXPECT_EQ(describe(config->get_element("/dmxmappings/config0/")), (std::vector<std::string>{"0 5 /qel/a"}));
    }
    // One error for each file, not several for the same one.
    EXPECT_EQ(log.texts(wxLOG_Error).size(), 3u);
}

TEST_F(iobase_test, queries_removal_and_reassignment)
{
    apply("<iomapline keyA=\"0\" keyB=\"5\" receiver=\"/qel/Track/One\"/>"
          "<iomapline keyA=\"0\" keyB=\"6\" receiver=\"/qel/b\"/>"
          "<iomapline keyA=\"0\" keyB=\"7\" receiver=\"/qel/c\"/>");
    // Never mapped, never applied.
    EXPECT_EQ(dmx->last_value(1, 1), -33.0f);
    // last_value() answers -33 for a pair it does not know. The helper turns that into 0 and also
    // accepts a null device; a mapped pair without an event gives 0 in both.
    EXPECT_EQ(last_value_or_zero(dmx.get(), 1, 1), 0.0f);
    EXPECT_EQ(last_value_or_zero(nullptr, 0, 5), 0.0f);
    EXPECT_EQ(dmx->last_value(0, 5), 0.0f);
    // Receivers are indexed in lower case.
    int32_t a = 0;
    int32_t b = 0;
    // The search text is compared as it is given, so a caller has to put it into lower case first.
    EXPECT_FALSE(dmx->find_receiver("/qel/Track/One", a, b));
    EXPECT_TRUE(dmx->find_receiver("/qel/track/one", a, b));
    EXPECT_EQ(std::make_pair(a, b), std::make_pair(0, 5));

    dmx->remove_event(0, 5);
    // Removing takes the pair's lines away, live and stored, but its entry stays: has_mapping()
    // remains true while has_lines() turns false.
    EXPECT_TRUE(dmx->has_mapping(0, 5));
    EXPECT_FALSE(dmx->has_lines(0, 5));
    EXPECT_EQ(describe(config->get_element("/dmxmappings/config0/")),
              (std::vector<std::string>{"0 6 /qel/b", "0 7 /qel/c"}));

    // The lines of (0, 6) move to (0, 7); what (0, 7) had becomes unassigned.
    dmx->reassign_event(0, 6, 0, 7);
    // The displaced line is kept, with -33 for both keys, so its receiver and settings are not
    // lost when another line takes its place.
    EXPECT_EQ(describe(config->get_element("/dmxmappings/config0/")),
              (std::vector<std::string>{"0 7 /qel/b", "-33 -33 /qel/c"}));
    ASSERT_EQ(dmx->lines_of(0, 7).size(), 1u);
    EXPECT_EQ(dmx->lines_of(0, 7)[0].receiver, "/qel/b");
    EXPECT_FALSE(dmx->has_lines(0, 6));
}

TEST_F(iobase_test, events_are_applied_once_per_pair_per_frame_in_key_order)
{
    widget_probe& five = add_widget("/qel/five");
    apply("<iomapline keyA=\"1\" keyB=\"5\" type=\"1\" receiver=\"/qel/five\"/>");
    // The second event for (1, 5) replaces the first, so 0.2 is not heard. (0, 9) is entered in
    // between and still comes first, because the order follows the keys and not the time of entry.
    dmx->enter_event(1, 5, 0.2f, 1, 4);
    dmx->enter_event(0, 9, 0.7f, 1, 4);
    dmx->enter_event(1, 5, 0.4f, 1, 4);
    EXPECT_EQ(five.get_value(), 0.0f);  // nothing happens before the tick
    frame(1040);

    ASSERT_EQ(listener.heard.size(), 2u);
    EXPECT_EQ(listener.heard[0], std::make_tuple(0, 9, 0.7f, 1, 4));
    EXPECT_EQ(listener.heard[1], std::make_tuple(1, 5, 0.4f, 1, 4));
    EXPECT_FLOAT_EQ(five.get_value(), 0.4f);
    EXPECT_FLOAT_EQ(dmx->last_value(1, 5), 0.4f);
    // An unmapped pair still reaches the listeners and records its value.
    EXPECT_TRUE(dmx->has_mapping(0, 9));
    EXPECT_FLOAT_EQ(dmx->last_value(0, 9), 0.7f);
    EXPECT_FLOAT_EQ(static_cast<float>(dmx->get_value(0, 9)), 0.7f);

    // A frame without new events: the queue was emptied by the first tick, so nothing is heard
    // again.
    frame(1080);
    EXPECT_EQ(listener.heard.size(), 2u);
}

TEST_F(iobase_test, line_types_drive_the_receiver_value)
{
    // Type 3 ignores the event's value and moves to delta: from 0.2 to 0.8, halfway 0.2 + 0.6 / 2
    // = 0.5. Type 4 moves by delta: from 0.5 by 0.1, halfway 0.55, and with kind 3 downwards to
    // 0.45 and 0.4. Type 2 gives 1 - 0.9 = 0.1.
    struct line_case {
        int type;
        double delta;
        double time;
        float start;
        float event_value;
        int kind;
        float halfway;
        float at_end;
    };
    // Halfway is 50 ms into a 100 ms action.
    const line_case cases[] = {
        {1, 0.0, 0.0, 0.2f, 0.9f, 1, 0.9f, 0.9f},      // pass value: at once
        {2, 0.0, 0.0, 0.2f, 0.9f, 1, 0.1f, 0.1f},      // pass opposite value
        {3, 0.8, 100.0, 0.2f, 0.5f, 1, 0.5f, 0.8f},    // go to delta
        {4, 0.1, 100.0, 0.5f, 1.0f, 1, 0.55f, 0.6f},   // go for and stop
        {4, 0.1, 100.0, 0.5f, 1.0f, 3, 0.45f, 0.4f},   // the same, decrement: the other way
        {0, 0.5, 100.0, 0.3f, 1.0f, 1, 0.3f, 0.3f},    // do nothing
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " kind " + std::to_string(c.kind));
        // A fresh widget for each case: the time jumps back from 2150 to 2000 between cases, and a
        // new widget has no action left running from the former one.
        widgets.clear();
        widget_probe& target = add_widget("/qel/target");
        target.set_value(c.start);
        apply("<iomapline keyA=\"0\" keyB=\"1\" type=\"" + std::to_string(c.type) + "\" delta=\"" +
              std::to_string(c.delta) + "\" time=\"" + std::to_string(c.time) + "\" receiver=\"/qel/target\"/>");
        dmx->enter_event(0, 1, c.event_value, c.kind, 4);
        // The action starts in this frame, so 2050 is 50 ms into it and 2100 its end. The frame at
        // 2150 shows that the value stays there.
        frame(2000);
        frame(2050);
        EXPECT_NEAR(target.get_value(), c.halfway, 1e-4);
        frame(2100);
        frame(2150);
        EXPECT_NEAR(target.get_value(), c.at_end, 1e-4);
    }
}

TEST_F(iobase_test, facets_are_stamped_and_unresolved_receivers_do_nothing)
{
    apply("<iomapline keyA=\"0\" keyB=\"3\" type=\"1\" receiver=\"/qel/nowhere\"/>");
    widgets.push_back(std::make_unique<stamped_facet>());
    auto* facet = static_cast<stamped_facet*>(widgets.back().get());
    dmx->add_event_facet(0, 3, qel_ptr<qel_widget>(facet));
    // Added twice on purpose of the check below: one event must give one stamp, so a repeated
    // facet counts once.
    dmx->add_event_facet(0, 3, qel_ptr<qel_widget>(facet));
    dmx->enter_event(0, 3, 0.6f, 1, 4);
    frame(5000);
    ASSERT_EQ(facet->stamps.size(), 1u);
    EXPECT_EQ(facet->stamps[0], std::make_pair(int64_t{5000}, 0.6f));
    EXPECT_EQ(dmx->event_receivers(0, 3).size(), 1u);
    // The line has a receiver path but no widget answers to it. It still takes up an entry, a null
    // one, so users of the list have to test each pointer.
    EXPECT_EQ(dmx->event_receivers(0, 3)[0].get(), nullptr);

    dmx->clear_event_facets(0, 3);
    dmx->enter_event(0, 3, 0.1f, 1, 4);
    // The event is applied as before; only the stamping has ended.
    frame(5040);
    EXPECT_EQ(facet->stamps.size(), 1u);
}

TEST(packed_text, scripts_pack_without_line_breaks_and_unpack_unchanged)
{
    std::string long_script;
    // About 20 KB with line breaks of its own, long enough that an encoder which wraps its output
    // would be noticed.
    for (int i = 0; i < 400; ++i) {
        long_script += "function on_trigger(v) { widget.set_value(" + std::to_string(i) + "); }\r\n";
    }
    // A single character leaves nothing to compress, so packing has to work where the data does
    // not get smaller. The third text has characters of two and three bytes in UTF-8.
    for (const std::string& text : {std::string("x"), std::string("function on_always() {}"),
                                    std::string("gr\xc3\xbc\xc3\x9f \xe2\x82\xac"), long_script}) {
        const std::string packed = pack_text_lzf_base64(text);
        EXPECT_FALSE(packed.empty());
        EXPECT_EQ(packed.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(unpack_text_lzf_base64(packed), text);
    }
    EXPECT_EQ(pack_text_lzf_base64(""), "");
    EXPECT_EQ(unpack_text_lzf_base64(""), "");
    // Not Base64, and Base64 of bytes that are no LZF data.
    EXPECT_EQ(unpack_text_lzf_base64("not base64!"), "");
    // Unreadable input gives an empty text, the same as an empty script, so a caller cannot tell
    // the two apart by the result.
    EXPECT_EQ(unpack_text_lzf_base64("/////////w=="), "");
}

// Takes the place of real MIDI output: values are recorded at send_value(), and the true it
// returns is what send_to_midi_device() passes on below.
class recording_midi : public qel_iomidi {
public:
    bool send_value(int32_t a, int32_t b, float value) override
    {
        sent.emplace_back(a, b, value);
        return true;
    }
    std::vector<std::tuple<int32_t, int32_t, float>> sent;
};

TEST(midi_feedback, widgets_driven_by_a_midi_line_send_their_value_back_to_its_controller)
{
    temp_folder folder{"orvella_midi_feedback"};
    recording_midi midi;
    // The line says /qel/Fader and the feedback /qel/fader: they meet because receivers are
    // indexed in lower case. /qel/other has no line, so nothing is sent for it.
    midi.apply_mappings(parse_element("<config0><iomapline keyA=\"3\" keyB=\"64\" receiver=\"/qel/Fader\"/></config0>"));
    io_midi_feedback feedback;
    feedback.send_midi_feedback("/qel/fader", 0.5f);
    feedback.send_midi_feedback("/qel/other", 0.5f);
    // The keys arrive as doubles and are cut, not rounded: 2.9 becomes 2. The DMX call returns
    // false because this test has no DMX device.
    EXPECT_TRUE(send_to_midi_device(2.9, 7.0, 0.25));
    EXPECT_FALSE(send_to_dmx_device(1.0, 1.0));
    EXPECT_EQ(midi.sent, (std::vector<std::tuple<int32_t, int32_t, float>>{{3, 64, 0.5f}, {2, 7, 0.25f}}));
}

TEST(io_event_names, dmx_and_midi_names_read_back)
{
    temp_folder folder{"orvella_io_names"};
    qel_iodmx dmx;
    qel_iomidi midi;
    EXPECT_EQ(dmx.event_name(0, 12), "12");
    // A DMX name shows the second key only, so reading one back has to supply 0 for the first. -33
    // is the unassigned key and has a name of its own.
    EXPECT_EQ(dmx.event_name(0, -33), "---");
    EXPECT_EQ(dmx.parse_event_name("12"), std::make_pair(0, 12));
    // The whole text must be a number; a leading space or trailing letter is refused and gives the
    // unassigned pair.
    for (const char* bad : {"12x", "", " 12", "x"}) {
        EXPECT_EQ(dmx.parse_event_name(bad), std::make_pair(-33, -33)) << bad;
    }
    EXPECT_EQ(midi.event_name(3, 64), "3/64");
    EXPECT_EQ(midi.event_name(-33, -33), "--/--");
    EXPECT_EQ(midi.parse_event_name("3/64"), std::make_pair(3, 64));
    // Empty parts between slashes are skipped, but exactly two numbers must remain: "3/" has one
    // too few and "3/64/1" one too many.
    EXPECT_EQ(midi.parse_event_name("/3//64/"), std::make_pair(3, 64));
    for (const char* bad : {"3/", "x/64", "3/64/1", ""}) {
        EXPECT_EQ(midi.parse_event_name(bad), std::make_pair(-33, -33)) << bad;
    }
}

}  // namespace
