// What scripts see of the program: the object qel with its numbers and device, widget, grabber and
// OSC functions, the classes widget, media and grabber, print_console, and how wrong calls end.
// Snippets run as lines of the script console, whose text shows their values and errors; the
// devices are the real DMX and MIDI devices with their output recorded, the widgets probes.
#include "control/qel_script_engine.h"

#include "compositing/qel_clip.h"
#include "compositing/qel_render.h"
#include "control/qel_iodmx.h"
#include "control/qel_iomidi.h"
#include "control/qel_osc.h"
#include "control/script_grabbers.h"
#include "dialogs/program_dialogs.h"
#include "dialogs/qel_jsconsole.h"
#include "media/qel_cached_media.h"
#include "shell/frame_values.h"
#include "shell/outside_cause.h"
#include "shell/qel_config.h"
#include "tests/control/osc_bytes.h"
#include "tests/control/udp_capture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace osc_bytes;

// The devices' output, as the scripts' send functions hand it over.
template <class Device>
class recording_device : public Device {
public:
    bool send_value(int32_t key_a, int32_t key_b, float value) override
    {
        sent.emplace_back(key_a, key_b, value);
        return true;
    }
    std::vector<std::tuple<int32_t, int32_t, float>> sent;
};

// A keystone editor of one element, named "edge", that grabs 2 x 1 pixels.
class fake_grabbers : public qel_script_grabbers {
public:
    qel_ptr<qel_widget> find_element(const std::string& name) override
    {
        return name == "edge" && element ? qel_ptr<qel_widget>(element.get()) : qel_ptr<qel_widget>();
    }
    void grab_size(qel_widget&, int& width, int& height) override
    {
        width = 2;
        height = 1;
    }
    void copy_grab(qel_widget&, uint8_t* destination) override
    {
        for (int i = 0; i < 8; ++i) {
            destination[i] = static_cast<uint8_t>(10 * i);
        }
    }
    std::unique_ptr<widget_probe> element;
};

class script_interface_test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static jsconsole_printer printer;
        script_console_seam.fill(&printer);
        start_wx_gui("script_interface_test");
        folder = new temp_folder("orvella_script_interface");
        registry = new qel_widgetregistry;
        // The devices keep the script runtime for the whole program.
        dmx = new recording_device<qel_iodmx>;
        midi = new recording_device<qel_iomidi>;
    }
    static void TearDownTestSuite()
    {
        delete midi;
        delete dmx;
        delete registry;
        delete folder;
        script_console_seam.fill(nullptr);
    }

    void SetUp() override
    {
        fader = std::make_unique<widget_probe>(3);
        fader->set_address("/qel/test/fader");
        dmx->sent.clear();
        midi->sent.clear();
        if (qel_jsconsole* console = qel_jsconsole::existing_instance()) {
            console->Destroy();
            settle_wx_gui(20);
        }
    }

    // Runs the line in the console and answers what it printed.
    std::string run(const std::string& line)
    {
        const std::string before = console_text();
        qel_script_engine::get()->run_console_line(line);
        std::string after = console_text();
        return after.substr(std::min(before.size(), after.size()));
    }

    std::string console_text() const
    {
        if (qel_jsconsole* console = qel_jsconsole::existing_instance()) {
            return console->contents().utf8_string();
        }
        std::string text;
        for (const auto& record : log.records()) {
            const std::string prefix = "qel_jsconsole::print - ";
            if (record.text.rfind(prefix, 0) == 0) {
                text += record.text.substr(prefix.size()) + "\n";
            }
        }
        return text;
    }

    static temp_folder* folder;
    static qel_widgetregistry* registry;
    static recording_device<qel_iodmx>* dmx;
    static recording_device<qel_iomidi>* midi;
    log_capture log;
    std::unique_ptr<widget_probe> fader;
};

temp_folder* script_interface_test::folder = nullptr;
qel_widgetregistry* script_interface_test::registry = nullptr;
recording_device<qel_iodmx>* script_interface_test::dmx = nullptr;
recording_device<qel_iomidi>* script_interface_test::midi = nullptr;

struct snippet {
    const char* line;
    const char* printed;
};

TEST_F(script_interface_test, objects_and_functions_answer_as_scripts_expect)
{
    frame_time = 4321;
    drawn_frame_count = 77;
    canvas_width = 640;
    canvas_height = 360;
    fader->value = 0.75;
    dmx->enter_event(0, 3, 0.5f, 1, 4);
    dmx->tick();

    const snippet snippets[] = {
        // The live numbers, the same however often read in a frame.
        {"[qel.millis, qel.millis, qel.framecounter, qel.width, qel.height].join()", "4321,4321,77,640,360\n"},
        {"Object.keys(Object.getPrototypeOf(qel)).join()", "width,height,outwidth,outheight,millis,framecounter\n"},
        // Devices: the last value of a pair, 0 before any value and for an absent device.
        {"[qel.dmx(3), qel.dmx(4), qel.dmx(3.9), qel.midi(0, 7), qel.keyboard(1, 97), qel.wii(0, 1)].join()",
         "0.5,0,0.5,0,0,0\n"},
        {"[qel.send_dmx(4, 0.25), qel.send_midi(1, 7, 0.5)].join()", "true,true\n"},
        // Widgets by path.
        {"var w = new widget('/qel/test/fader'); [w.isvalid(), w.getValue()].join()", "1,0.75\n"},
        {"w.setValue(0.25); qel.widget('/qel/test/fader').getValue()", "0.25\n"},
        {"var n = new widget('/qel/no/such'); n.setValue(0.5); [n.isvalid(), n.getValue()].join()",
         "could not resolve /qel/no/such\n0,-33\n"},
        {"[qel.widget(), qel.grabber(1, 2)].join('|')", "|\n"},
        // A clip's media; a widget that is no clip has none.
        {"String(w.media().getMediaName()) + ' ' + String(w.media().getVariable('x'))", "undefined undefined\n"},
        // Grabbers by name.
        {"var g = new grabber('edge'); [g.getGrabSizeX(), g.getGrabSizeY(), g.getData().join(' ')].join()",
         "2,1,0 10 20 30 40 50 60 70\n"},
        {"var none = qel.grabber('nothing'); [none.getGrabSizeX(), none.getData()].join()", ",\n"},
        // Wrong objects and constructors without new throw what a script can catch.
        {"try { widget('/qel/test/fader') } catch (e) { e.message }", "not yet implemented\n"},
        {"try { media(1) } catch (e) { e.message }", "not yet implemented\n"},
        {"try { grabber.prototype.getData() } catch (e) { e instanceof Error && e.message }", "no valid qel object\n"},
        {"try { widget.prototype.getValue() } catch (e) { e.message }", "no valid qel object\n"},
        {"try { media.prototype.getMediaName.call(w) } catch (e) { e.message }", "no valid qel object\n"},
        {"String(new media(1).getMediaName())", "undefined\n"},
        {"print_console('hello'); 7", "hello\n7\n"},
    };
    fake_grabbers grabbers;
    grabbers.element = std::make_unique<widget_probe>(33);
    qel_seam_filling<qel_script_grabbers> filled(script_grabbers_seam, &grabbers);
    for (const snippet& s : snippets) {
        EXPECT_EQ(run(s.line), s.printed) << s.line;
    }
    EXPECT_EQ(fader->value, 0.25);
    ASSERT_EQ(dmx->sent.size(), 1u);
    EXPECT_EQ(dmx->sent[0], std::make_tuple(0, 4, 0.25f));
    ASSERT_EQ(midi->sent.size(), 1u);
    EXPECT_EQ(midi->sent[0], std::make_tuple(0, 7, 0.5f)) << "scripts count MIDI channels from 1";

    // A handle kept after its widget went turns harmless, as does a grabber after its element.
    fader.reset();
    grabbers.element.reset();
    EXPECT_EQ(run("w.setValue(1); [w.isvalid(), w.getValue(), String(g.getGrabSizeX()), String(g.getData())].join()"),
              "0,-33,undefined,undefined\n");
}

TEST_F(script_interface_test, wrong_argument_counts_stop_the_script_with_a_report_naming_the_line)
{
    EXPECT_EQ(run("var before = 1;\nqel.dmx(); before = 2"),
              "\n\n    -------------------------------------------------------    \n\n"
              "A Javascript error occurred in Script (JS console), line 2:\nqel.dmx takes 1 number, not 0\n");
    EXPECT_EQ(run("before"), "1\n") << "nothing after the failed call ran, not even a catch";
    EXPECT_NE(run("try { new widget() } catch (e) { 'caught' }").find("new widget takes 1 path, not 0 arguments"),
              std::string::npos);
    EXPECT_NE(run("var w = new widget('/qel/test/fader'); w.animate(1, 2)").find("animate takes 5 numbers, not 2"), std::string::npos);
    EXPECT_NE(run("print_console()").find("print_console takes 1 argument, not 0"), std::string::npos);
    // An exception names the script's line and its message.
    EXPECT_NE(run("\n\nthrow new Error('boom')").find("in Script (JS console), line 3:\nError: boom\n"),
              std::string::npos);
    if (qel_jsconsole* console = qel_jsconsole::existing_instance()) {
        EXPECT_TRUE(console->IsShown()) << "an error shows the console";
    }
}

// A media source that is only a file name.
class named_media : public qel_cached_media {
public:
    explicit named_media(const char* file) { set_media_file(file); }
    int get_type_id() override { return media_type_picture; }
    bool open(const std::string&) override { return true; }
    void load_frame(int, int) override {}
    void upload_frame(int&, qel_ptr<qel_media_clip>, int) override {}
};

TEST_F(script_interface_test, a_clips_media_is_reached_only_while_the_clip_plays_it)
{
    named_media opening("/shows/opening.png");
    named_media next("/shows/next.png");
    auto clip = std::make_unique<qel_clip>();
    clip->set_address("/qel/test/clip");
    clip->set_media(&opening);
    EXPECT_EQ(run("var m = new widget('/qel/test/clip').media(); [m.getMediaName(), String(m.getVariable('x'))].join()"),
              "/shows/opening.png,undefined\n");
    // The clip plays something else: the script's media object no longer reaches the first.
    clip->set_media(&next);
    EXPECT_EQ(run("String(m.getMediaName())"), "undefined\n");
    clip->set_media(&opening);
    clip.reset();
    EXPECT_EQ(run("String(m.getMediaName())"), "undefined\n");
}

TEST_F(script_interface_test, makescreenshot_asks_the_renderer_for_the_next_frame)
{
    qel_render render;
    const snippet cases[] = {
        {"qel.makescreenshot('cue 1')", "cue 1"},
        {"qel.makescreenshot()", "_vantorell_screenshot"},
        {"qel.makescreenshot('a', 'b')", "_vantorell_screenshot"},
    };
    for (const snippet& s : cases) {
        render.outputs.screenshot = qel_screenshot();
        EXPECT_EQ(run(s.line), "") << s.line;
        EXPECT_TRUE(render.outputs.screenshot.requested());
        EXPECT_EQ(render.outputs.screenshot.requested_name(), s.printed) << s.line;
    }

    // A mapping line's script (it runs for what comes from outside) gets one a second of frame
    // clock; the console's lines above are the operator's own.
    outside_cause script("script");
    for (const int64_t t : {500000, 500040, 501040}) {
        frame_time = t;
        render.outputs.screenshot = qel_screenshot();
        run("qel.makescreenshot('cue')");
        EXPECT_EQ(render.outputs.screenshot.requested(), t != 500040) << t;
    }
}

TEST_F(script_interface_test, send_osc_sends_one_bundle_or_answers_why_not)
{
    singleton_ref<qel_config> config;
    qel_osc hub;
    udp_capture peer;
    const std::string target = "'127.0.0.1', " + std::to_string(peer.port) + ", '/cue/go', ";

    EXPECT_EQ(run("qel.send_osc(" + target + "'idc', 7, 0.5, 'hi')"), "127.0.0.1\n");
    EXPECT_EQ(peer.receive(), bundle({str("/cue/go") + str(",ifs") + be32(7) + float32(0.5f) + str("hi")}));
    // Blob bytes are held to 0..255; a value that is no Array adds nothing.
    EXPECT_EQ(run("qel.send_osc(" + target + "'bb', [0, 300, -5], 3)"), "127.0.0.1\n");
    EXPECT_EQ(peer.receive(), bundle({str("/cue/go") + str(",b") + blob({0, static_cast<char>(255), 0})}));

    const snippet refusals[] = {
        {"qel.send_osc('127.0.0.1', 1, '/x')",
         "send_osc error: not enough arguments (host/port/adresspattern/typetags + values)\n"},
        {"qel.send_osc(PORT, '/x', 'ii', 1)",
         "send_osc error: not enough arguments (host/port/adresspattern/typetags + values)\n"},
        {"qel.send_osc(PORT, '/x', 'ix', 1, 2)",
         "send_osc error:  unknown type tag ( not 'i' or 'd' or 'c' or 'b'\n"},
        {"qel.send_osc(PORT, '/x', 'd', Symbol())", "send_osc error: cannot read argument value\n"},
        {"qel.send_osc('127.0.0.1', Symbol(), '/x', '')", "send_osc error: cannot read port number\n"},
        {"qel.send_osc(PORT, '/x', 'c', 'y'.repeat(9000))", "send_osc error: the packet does not fit in 8192 bytes\n"},
    };
    for (const snippet& s : refusals) {
        std::string line = s.line;
        const size_t at = line.find("PORT, ");
        if (at != std::string::npos) {
            line.replace(at, 6, "'127.0.0.1', " + std::to_string(peer.port) + ", ");
        }
        EXPECT_EQ(run(line), s.printed) << line;
    }
    EXPECT_TRUE(peer.receive(std::chrono::milliseconds(100)).empty()) << "refused packets are not sent";
}

}  // namespace
