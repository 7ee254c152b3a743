// The IO programming map with the skin's pages on GL: facet lists read into styles and boxes, the
// page drawn with a mark on every facet that has mapping lines (read back), widgets dropped on
// facets becoming mapping lines with the drop defaults, and facets played with the pointer.
#include "control/qel_programmablemap.h"

#include "control/qel_iodmx.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_linksunten.h"
#include "shell/frame_values.h"
#include "shell/program_path.h"
#include "shell/qel_config.h"
#include "tests/control/fake_midi_ports.h"
#include "tests/control/mapping_lines.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// 680 by 340 pixels over a map of 17 by 8.5 canvas units gives 40 pixels per unit both ways, so a
// facet's fractions of the page times these sizes are its pixels.
constexpr int target_width = 680;
constexpr int target_height = 340;

// The program folder is the build folder, where the skin lies.
void use_build_folder_as_program_folder()
{
    // The static initializer runs once per process, and later calls do nothing. A failure leaves
    // false behind, which is ignored, so the tests still run.
    static const bool done = [] {
        const char* build = std::getenv("ORVELLA_BUILD_DIR");
        char previous[4096] = {0};
        // The current folder is saved before the change, and the short circuit skips the change
        // when saving failed, so there is a way back after the program path is made.
        if (!build || !getcwd(previous, sizeof previous) || chdir(build) != 0) {
            return false;
        }
        make_program_path("");
        return chdir(previous) == 0;
    }();
    (void)done;
}

// The map over the whole target: its box 0..17 x 0..8.5 canvas units.
class whole_target : public qel_io_map_place {
public:
    bool io_page_box(float& x1, float& y1, float& x2, float& y2) override
    {
        // The corners are filled in whatever shown says. The return value alone tells whether the
        // page is on show, and a test turns it off to see the map draw nothing.
        x1 = -0.5f;
        y1 = -0.75f;
        x2 = 18.0f;
        y2 = 22.375f;
        return shown;
    }
    bool io_page_strip(float& x1, float& y1, float& x2, float& y2) override
    {
        x1 = strip[0];
        y1 = strip[1];
        x2 = strip[2];
        y2 = strip[3];
        return with_strip;
    }
    bool shown = true;
    // The free part of the IO page, when the place tells one.
    bool with_strip = false;
    float strip[4] = {2.0f, 1.0f, 10.0f, 2.0f};
};

// Keeps the events in the order they arrive, so a test can compare a whole run of them at once.
// The kind is dropped, and the tuples hold both keys, the value and the code.
class recording_listener : public qel_iolistener {
public:
    void on_io_event(int32_t a, int32_t b, float value, int32_t kind, int32_t code) override
    {
        heard.emplace_back(a, b, value, code);
    }
    std::vector<std::tuple<int32_t, int32_t, float, int32_t>> heard;
};

// Gives each test an offscreen target, a widget registry and the three devices, but no map: a test
// calls make_map itself, once the devices stand. The place fills its seam for the fixture's whole
// life.
class programming_map_test : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        // A skip in the base class returns from its own SetUp alone, so it has to be asked for
        // here before any GL call. TearDown runs after a skip too and asks the same.
        if (IsSkipped()) {
            return;
        }
        use_build_folder_as_program_folder();
        // The first buffer holds colour and the second depth. Without a depth attachment the depth
        // test that draw switches on would let every fragment pass.
        glGenRenderbuffers(2, buffers);
        glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, target_width, target_height);
        glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, target_width, target_height);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
        canvas_width = target_width;
        canvas_height = target_height;
        // A fixed clock lets a test compare the time stamped on a facet exactly.
        frame_time = 100000;
        registry = std::make_unique<qel_widgetregistry>();
        // The pointer is reported outside the target, so the real mouse has no say. Tests set the
        // registry's hovered widget by hand instead.
        registry->pointer_reader = [] { return wxPoint(-100, -100); };
        // The lambda reads the fixture's member at each call, so a test holds shift down by
        // setting shift to true.
        registry->shift_reader = [this] { return shift; };
        keyboard = std::make_unique<qel_iokeyboard>();
        midi = std::make_unique<qel_iomidi>(std::make_unique<fake_midi_ports>(), nullptr);
        dmx = std::make_unique<qel_iodmx>();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // The reverse of the order of creation: the map goes before the devices and the
            // registry it works with, and all of it before the framebuffer and the base class's
            // own teardown.
            map.reset();
            dmx.reset();
            midi.reset();
            keyboard.reset();
            registry.reset();
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &fbo);
            glDeleteRenderbuffers(2, buffers);
        }
        gl_test::TearDown();
    }

    void make_map()
    {
        map = std::make_unique<qel_programmablemap>();
        map->open_choice.set_value(1.0f);
    }

    // One frame of the map alone, read back.
    std::vector<uint8_t> draw()
    {
        glViewport(0, 0, target_width, target_height);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The projection covers exactly the open map's box, so the page fills the target and
        // marked can turn facet fractions straight into pixels.
        glOrtho(0.0, 17.0, 0.0, 8.5, -100.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_DEPTH_TEST);
        map->draw();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        return read_framebuffer_pixels(0, 0, target_width, target_height, GL_RGBA);
    }

    // Dark red on the middle of the facet's lower edge.
    static bool marked(const std::vector<uint8_t>& pixels, const qel_mapfacet& facet)
    {
        // For a facet with x1 0.25, x2 0.35 and y1 0.25 this looks at column 204 and rows 84 to
        // 86. The row on either side of the edge allows for rounding when the line is drawn. Rows
        // count from the bottom, as the facets do.
        const int x = static_cast<int>((facet.x1 + facet.x2) * 0.5f * target_width);
        const int edge = static_cast<int>(std::lround(facet.y1 * target_height));
        for (int y = edge - 1; y <= edge + 1; ++y) {
            const uint8_t* p = &pixels[(static_cast<size_t>(y) * target_width + x) * 4];
            if (p[0] > 120 && p[1] < 40 && p[2] < 40) {
                return true;
            }
        }
        return false;
    }

    // Takes the first facet of the page with this second key, whatever its first key, or null when
    // there is none. The page keeps ownership. Page 0 is the keyboard's and page 1 the MIDI
    // device's.
    qel_mapfacet* facet_of(int page, int32_t key_b)
    {
        for (auto& facet : map->page(page)->facets) {
            if (facet->key_b == key_b) {
                return facet.get();
            }
        }
        return nullptr;
    }

    temp_folder folder{"orvella_programmablemap"};
    singleton_ref<qel_config> config;
    whole_target place;
    // Declared after place, whose address it takes, and therefore destroyed before it.
    qel_seam_filling<qel_io_map_place> filled{io_map_place_seam, &place};
    bool shift = false;
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_iokeyboard> keyboard;
    std::unique_ptr<qel_iomidi> midi;
    std::unique_ptr<qel_iodmx> dmx;
    std::unique_ptr<qel_programmablemap> map;
    GLuint buffers[2] = {0, 0};
    GLuint fbo = 0;
};

TEST_F(programming_map_test, facet_lists_give_styles_and_boxes_and_bad_lists_are_reported)
{
    make_map();
    ASSERT_EQ(map->pages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(map->page(i)->texture, 0u);
        EXPECT_FALSE(map->page(i)->facets.empty());
    }
    t_mappage page;
    // Any texture number but zero will do here, since nothing is drawn. The width and height are
    // what the facet boxes are divided by.
    page.texture = 1;
    page.width = 200;
    page.height = 400;
    const std::string list = folder.path() + "/faces.xml";
    // The temporary stream closes at the end of this statement, so the list is complete on disk
    // before it is read. The root's name is free, but its iotype is needed.
    std::ofstream(list) << "<anything iotype=\"midi\">"
                           "<face x1=\"0\" y1=\"0\" x2=\"20\" y2=\"20\" keyA=\"0\" keyB=\"1\"/>"
                           "<face x1=\"0\" y1=\"0\" x2=\"10\" y2=\"200\" keyA=\"0\" keyB=\"2\"/>"
                           "<face x1=\"0\" y1=\"0\" x2=\"40\" y2=\"100\" keyA=\"0\" keyB=\"3\"/>"
                           "<face x1=\"0\" y1=\"0\" x2=\"40\" y2=\"100\" keyA=\"0\"/>"
                           "<face x1=\"50\" y1=\"100\" x2=\"70\" y2=\"300\" keyA=\"0\" keyB=\"5\" claviature=\"black\" "
                           "comment=\"C#3\"/>"
                           "</anything>";
    read_facets(page, list);
    // Five faces went in, and the one without keyB is left out. The shape decides the style: 20 by
    // 20 is a knob, 10 by 200 a fader, 40 by 100 a key, while the claviature attribute makes the
    // black key.
    ASSERT_EQ(page.facets.size(), 4u);
    EXPECT_EQ(page.facets[0]->style, facet_knob);
    EXPECT_EQ(page.facets[1]->style, facet_fader);
    EXPECT_EQ(page.facets[2]->style, facet_key);
    const qel_mapfacet& black = *page.facets[3];
    EXPECT_EQ(black.style, facet_black_key);
    EXPECT_EQ(black.get_label(), "C#3");
    EXPECT_EQ(page.facets[2]->get_label(), "Drag patch/slider/button here to connect");
    // Picture rows count downward, the page upward.
    EXPECT_FLOAT_EQ(black.x1, 0.25f);
    EXPECT_FLOAT_EQ(black.x2, 0.35f);
    // The lower edge comes from the picture's y2: 1 - 300 / 400 = 0.25. The upper edge comes from
    // its y1: 1 - 100 / 400 = 0.75.
    EXPECT_FLOAT_EQ(black.y1, 0.25f);
    EXPECT_FLOAT_EQ(black.y2, 0.75f);

    log_capture log;
    t_mappage empty;
    // Three refusals in the order of the expected messages: a page without a picture, a list that
    // does not exist, and a list whose iotype names no known map.
    read_facets(empty, list);
    read_facets(page, folder.path() + "/missing.xml");
    std::ofstream(list) << "<anything iotype=\"wii\"/>";
    read_facets(page, list);
    EXPECT_EQ(log.texts(wxLOG_Error), (std::vector<std::string>{"cannot init eventmap w/o bitmap", "no keymap file",
                                                                "please specify type of map"}));
}

TEST_F(programming_map_test, the_page_marks_every_mapped_facet_and_a_drop_maps_a_widget)
{
    TiXmlElement lines("config0");
    // Two letters, escape and space, so that both printing and control codes are matched to their
    // facets.
    for (int code : {int('a'), int('q'), 27, 32}) {
        TiXmlElement line("iomapline");
        line.SetAttribute("keyA", 0);
        line.SetAttribute("keyB", code);
        line.SetAttribute("receiver", "/qel/x");
        lines.InsertEndChild(line);
    }
    keyboard->apply_mappings(lines);
    make_map();
    std::vector<uint8_t> pixels = draw();
    for (auto& facet : map->page(0)->facets) {
        // Unmapped facets are checked as well, which would show a mark drawn on the wrong key.
        const bool mapped = facet->key_b == 'a' || facet->key_b == 'q' || facet->key_b == 27 || facet->key_b == 32;
        EXPECT_EQ(marked(pixels, *facet), mapped) << facet->get_label();
    }

    // A slider dropped on the key z.
    qel_slider slider;
    slider.set_address("/qel/fader");
    qel_mapfacet* z = facet_of(0, 'z');
    ASSERT_NE(z, nullptr);
    io_map_mapping_drop drop;
    // The slider's own release handler reaches the drop through this seam, so it must be filled
    // before the release is sent.
    qel_seam_filling<qel_io_mapping_drop> drop_filled{io_mapping_drop_seam, &drop};
    // Released over the facet, as a drag ends.
    registry->hovered = qel_ptr<qel_widget>(z);
    qel_pointer_event release;
    release.code = qel_code_release;
    // The release goes to the slider being dragged, not to the facet. The slider finds its target
    // through the registry's hovered widget.
    slider.on_pointer_event(release);
    registry->hovered = qel_ptr<qel_widget>();
    const std::vector<qel_iomapline> made = keyboard->lines_of(0, 'z');
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].receiver, "/qel/fader");
    EXPECT_DOUBLE_EQ(made[0].delta, 0.1);
    EXPECT_DOUBLE_EQ(made[0].time, 100.0);
    EXPECT_EQ(made[0].type, 6);
    // Stored in the device's configuration too.
    EXPECT_NE(keyboard->get_mapping_element().FirstChildElement("iomapline"), nullptr);
    // The map was made before this line existed, so the mark shows that drawing asks the device
    // for its present lines.
    EXPECT_TRUE(marked(draw(), *z));

    // On a MIDI knob the slider passes its value.
    qel_mapfacet* knob = facet_of(1, 16);
    ASSERT_NE(knob, nullptr);
    ASSERT_EQ(knob->style, facet_knob);
    // Calls the drop directly, without a release. The same slider that gave type 6 and time 100 on
    // a key gives type 1 and time 0 here, so the facet's style decides the defaults.
    drop.create_mapping_from_drop(qel_ptr<qel_widget>(knob), qel_ptr<qel_widget>(&slider));
    ASSERT_EQ(midi->lines_of(0, 16).size(), 1u);
    EXPECT_EQ(midi->lines_of(0, 16)[0].type, 1);
    EXPECT_DOUBLE_EQ(midi->lines_of(0, 16)[0].time, 0.0);

    // A widget without any address maps nothing.
    widget_probe nameless(3);
    drop.create_mapping_from_drop(qel_ptr<qel_widget>(facet_of(0, 'x')), qel_ptr<qel_widget>(&nameless));
    EXPECT_TRUE(keyboard->lines_of(0, 'x').empty());

    // The drop defaults of patches and toggles.
    EXPECT_EQ(drop_default(map_io_midi, facet_white_key, 8, 4).delta, 4.0);
    EXPECT_EQ(drop_default(map_io_midi, facet_white_key, 8, 4).type, 3);
    EXPECT_EQ(drop_default(map_io_midi, facet_knob, 8, 4).type, 1);
    EXPECT_EQ(drop_default(map_io_dmx, facet_dmx_fader, 8, 2).delta, 2.0);
    EXPECT_EQ(drop_default(map_io_midi, facet_fader, 12, 0).time, 100.0);

    // Nothing of the map while the keystone editor shows another page.
    place.shown = false;
    pixels = draw();
    EXPECT_FALSE(marked(pixels, *z));
}

TEST_F(programming_map_test, closed_the_map_and_its_choices_stay_in_the_free_part_of_the_io_page)
{
    make_map();
    place.with_strip = true;
    // Undoes the opening done by make_map. The map's box is worked out while drawing, so each
    // change here needs a draw before the box is read.
    map->open_choice.set_value(0.0f);
    draw();
    // The strip, with the two choices (a quarter unit high) above it, inside 2..10 x 1..2.
    EXPECT_GE(map->x1, 2.0f);
    EXPECT_LE(map->x2, 10.0f);
    EXPECT_GE(map->y1, 1.0f);
    // A gap of 0.05 and a choice of 0.25 must fit above the strip, so its upper edge may reach 1.7
    // at most.
    EXPECT_LE(map->y2 + 0.05f + 0.25f, 2.0f);
    EXPECT_LT(map->y1, map->y2);
    // Open, it reaches over the editor as wide as its box allows, from the same lower edge.
    map->open_choice.set_value(1.0f);
    draw();
    EXPECT_FLOAT_EQ(map->x2, 17.0f);
    // The strip's lower edge of 1 plus the gap of 0.05. The right and upper edges are those of the
    // whole box, no longer those of the strip.
    EXPECT_FLOAT_EQ(map->y1, 1.05f);
    EXPECT_FLOAT_EQ(map->y2, 8.5f);
}

TEST_F(programming_map_test, facets_play_their_events_and_a_shift_drop_on_the_deletion_area_clears_them)
{
    make_map();
    recording_listener heard;
    midi->listeners.insert(&heard);
    qel_mapfacet* knob = facet_of(1, 16);
    qel_mapfacet* key = facet_of(1, 60);
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->style, facet_white_key);
    qel_pointer_event event;
    // The rectangle runs from y 100 to y 200, so the drag to 133 below gives (133 - 100) / (200 -
    // 100) = 0.33.
    event.target_rect = qel_rect{0.0f, 100.0f, 40.0f, 200.0f};
    event.code = qel_code_press;
    knob->on_pointer_event(event);
    event.code = qel_code_drag;
    event.y = 133;
    knob->on_pointer_event(event);
    event.code = qel_code_press;
    key->on_pointer_event(event);
    event.code = qel_code_release;
    key->on_pointer_event(event);
    using heard_event = std::tuple<int32_t, int32_t, float, int32_t>;
    // The press on the knob sent nothing, and its value came with the drag. The key sends 1 on
    // press and 0 on release, although the event still carries y 133 from the drag.
    EXPECT_EQ(heard.heard, (std::vector<heard_event>{{0, 16, 0.33f, 1}, {0, 60, 1.0f, 1}, {0, 60, 0.0f, 1}}));
    // The device stamped the facet: it flashes for a second.
    EXPECT_EQ(key->last_event_time, frame_time.load());
    EXPECT_FLOAT_EQ(knob->last_event_value, 0.33f);

    midi->apply_mappings(one_line_configuration(0, 60, 1, "/qel/x"));
    ASSERT_TRUE(midi->has_lines(0, 60));
    qel_linksunten deletion_area;
    widget_probe elsewhere;
    shift = true;
    // The deletion area has to come second, because the first round must find the line still
    // there. With shift held, a release over some other widget leaves the line alone.
    for (qel_widget* over : {static_cast<qel_widget*>(&elsewhere), static_cast<qel_widget*>(&deletion_area)}) {
        registry->hovered = qel_ptr<qel_widget>(over);
        event.code = qel_code_release;
        key->on_pointer_event(event);
        EXPECT_EQ(midi->has_lines(0, 60), over == &elsewhere);
    }
    registry->hovered = qel_ptr<qel_widget>();
    // Clearing takes the lines away but leaves the key's mapping entry in place.
    EXPECT_TRUE(midi->has_mapping(0, 60));
    // The two releases with shift held played nothing: the count is still that of the three events
    // above.
    EXPECT_EQ(heard.heard.size(), 3u);
}

}  // namespace
