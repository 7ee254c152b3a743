// Text media: the placement and picture rules alone, then texts drawn with the toolkit, placed in
// the shared texture and read back, their commands, saved form and names.
#include <GL/glew.h>

#include "media/qel_cachedtext.h"

#include "media/qel_mediamanager.h"
#include "media/text_layout.h"
#include "shell/qel_config.h"
#include "tests/support/fake_video_capture.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(text_layout, places_by_alignment_and_anchors)
{
    const struct {
        text_alignment alignment;
        int32_t width, height;
        int32_t x, y;
    } cases[] = {
        // Centre, 20 pixels above the bottom: a 200 x 30 text on a 1280 x 720 output.
        {{1, 1, 0, 20}, 200, 30, 540, 20},
        {{0, 1, 15, 20}, 200, 30, 15, 20},
        {{2, 1, -10, 5}, 200, 30, 1070, 5},
        {{1, 0, 0, 20}, 200, 30, 540, 670},
        // Wider than the output and aligned right, or taller than it from the top: 0.
        {{2, 1, 0, 20}, 1500, 30, 0, 20},
        {{1, 0, 0, 20}, 200, 900, 540, 0},
        // Unknown alignments leave the last place.
        {{7, 9, 0, 20}, 200, 30, 111, 222},
    };
    for (const auto& c : cases) {
        int32_t x = 111;
        int32_t y = 222;
        place_text(c.alignment, c.width, c.height, 720, 1280, x, y);
        EXPECT_EQ(x, c.x) << c.alignment.horizontal << "/" << c.alignment.vertical << " " << c.width;
        EXPECT_EQ(y, c.y) << c.alignment.horizontal << "/" << c.alignment.vertical << " " << c.width;
    }

    const text_rect wide = clip_text_rect(0, 20, 1500, 30, 1280, 720);
    EXPECT_EQ(wide.width, 1280);
    EXPECT_EQ(wide.height, 30);
    const text_rect high = clip_text_rect(100, 700, 50, 40, 1280, 720);
    EXPECT_EQ(high.height, 20);
    EXPECT_EQ(clip_text_rect(1300, 0, 50, 40, 1280, 720).width, 0);
}

TEST(text_layout, texts_are_prepared_and_pictures_flipped_with_the_alpha_rule)
{
    EXPECT_EQ(text_for_drawing(""), " ");
    EXPECT_EQ(text_for_drawing("one;two;"), "one\ntwo\n");
    EXPECT_EQ(text_for_drawing(std::string(5000, 'x')), std::string(max_text_characters, 'x'));
    // Cut by characters, never inside one.
    std::string accents;
    for (int k = 0; k < 1100; ++k) {
        accents += "\xc3\xa9";
    }
    EXPECT_EQ(text_for_drawing(accents), accents.substr(0, 2 * max_text_characters));

    // Top row first in, bottom row first out; only the exact text colour is opaque.
    const uint8_t rgb[] = {255, 255, 255, 10, 10, 10,   // top row
                           0, 0, 0, 254, 255, 255};     // bottom row
    const std::vector<uint8_t> picture = text_picture_rgba(rgb, 2, 2, {255, 255, 255}, 40);
    EXPECT_EQ(picture, (std::vector<uint8_t>{0, 0, 0, 40, 254, 255, 255, 40, 255, 255, 255, 255, 10, 10, 10, 40}));
}

// Answers the text dialog in place of the operator.
class typing : public modal_dialogs {
public:
    text_entry_answer enter_text(const text_entry_request& request) override
    {
        requests.push_back(request);
        text_entry_answer answer;
        answer.confirmed = confirm;
        answer.text = wxString::FromUTF8(typed);
        return answer;
    }
    std::vector<text_entry_request> requests;
    std::string typed;
    bool confirm = true;
};

// A picture of the shared texture (render size 320 x 240), RGBA, bottom row first.
struct texture_image {
    std::vector<uint8_t> pixels;
    const uint8_t* at(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * 320 + x) * 4; }
    // Pixels inside the rectangle for which the test holds.
    int count(const text_rect& rect, const std::function<bool(const uint8_t*)>& test) const
    {
        int found = 0;
        for (int y = rect.y; y < rect.y + rect.height; ++y) {
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                found += test(at(x, y)) ? 1 : 0;
            }
        }
        return found;
    }
};

bool is_colour(const uint8_t* pixel, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return pixel[0] == r && pixel[1] == g && pixel[2] == b && pixel[3] == a;
}

class text_media : public gl_test {
protected:
    static void SetUpTestSuite() { gui = start_wx_gui("qel_cachedtext_test"); }

    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!gui) {
            GTEST_SKIP() << "no display";
        }
        folder = std::make_unique<temp_folder>("text_media");
        log = std::make_unique<log_capture>();
        setting_string("font_string", "DejaVu Sans 12");
        registry = std::make_unique<qel_widgetregistry>();
        capture = std::make_unique<scoped_video_capture>(no_devices);
        dialogs = std::make_unique<qel_seam_filling<modal_dialogs>>(modal_dialogs_seam, &answers);
        manager = std::make_unique<qel_mediamanager>();
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            manager.reset();
            dialogs.reset();
            capture.reset();
            registry.reset();
            log.reset();
            folder.reset();
        }
        gl_test::TearDown();
    }

    static void setting_int(const char* key, int value)
    {
        singleton_ref<qel_config> config;
        config->set_int("/media/text/", key, value);
    }
    static void setting_string(const char* key, const char* value)
    {
        singleton_ref<qel_config> config;
        config->set_string("/media/text/", key, value);
    }

    qel_cachedtext* new_text(const std::string& typed)
    {
        answers.typed = typed;
        return dynamic_cast<qel_cachedtext*>(manager->open_media("New .."));
    }

    // One frame of the given media, in order, and the shared texture afterwards.
    static texture_image frame(const std::vector<qel_cachedtext*>& media)
    {
        for (qel_cachedtext* text : media) {
            int texture = 0;
            text->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
            EXPECT_EQ(static_cast<uint32_t>(texture), qel_cachedtext::shared_texture());
        }
        return {read_texture_image(qel_cachedtext::shared_texture(), GL_RGBA, 320, 240)};
    }

    static text_rect rect_of(const qel_cachedtext* text)
    {
        return {text->text_x, text->text_y, text->text_width, text->text_height};
    }

    static bool gui;
    std::unique_ptr<temp_folder> folder;
    std::unique_ptr<log_capture> log;
    std::unique_ptr<qel_widgetregistry> registry;
    fake_video_capture no_devices;
    std::unique_ptr<scoped_video_capture> capture;
    typing answers;
    std::unique_ptr<qel_seam_filling<modal_dialogs>> dialogs;
    std::unique_ptr<qel_mediamanager> manager;
};

bool text_media::gui = false;

TEST_F(text_media, new_text_is_typed_drawn_and_placed_in_the_shared_texture)
{
    qel_cachedtext* text = new_text("Hello");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->get_type_id(), media_type_text);
    ASSERT_EQ(answers.requests.size(), 1u);
    EXPECT_EQ(answers.requests[0].caption, "New text");
    EXPECT_TRUE(answers.requests[0].style & wxTE_MULTILINE);
    EXPECT_EQ(text->get_display_name(), "Hello");
    EXPECT_EQ(text->get_full_name().rfind("(qel_text)Hello", 0), 0u) << text->get_full_name();
    EXPECT_EQ(manager->find_media(text->get_full_name()), text);
    EXPECT_EQ(manager->all_names, std::vector<std::string>{text->get_full_name()});
    EXPECT_EQ(qel_cachedtext::shared_texture_width(), 320);
    EXPECT_EQ(text->width, 320);

    // The first frame places the text: white on opaque black, centred, 20 pixels above the bottom.
    const texture_image image = frame({text});
    const text_rect place = rect_of(text);
    EXPECT_EQ(place.x, 160 - text->text_width / 2);
    EXPECT_EQ(place.y, 20);
    EXPECT_GT(text->text_width, 20);
    EXPECT_GT(text->text_height, 8);
    const int white = image.count(place, [](const uint8_t* p) { return is_colour(p, 255, 255, 255, 255); });
    EXPECT_GT(white, 10);
    const text_rect whole{0, 0, 320, 240};
    EXPECT_EQ(image.count(whole, [](const uint8_t* p) { return p[3] != 255 || (p[0] && (p[0] != p[1])); }), 0);
    EXPECT_EQ(image.count(whole, [](const uint8_t* p) { return p[0] != 0; }),
              image.count(place, [](const uint8_t* p) { return p[0] != 0; }));
    // Every later frame shows the same picture.
    EXPECT_EQ(frame({text}).pixels, image.pixels);
    EXPECT_EQ(qel_cachedtext::last_erased_rect().y, 20);
}

TEST_F(text_media, settings_change_colours_alpha_font_and_place)
{
    qel_cachedtext* text = new_text("Hello");
    ASSERT_NE(text, nullptr);
    frame({text});
    const int32_t small_height = text->text_height;

    qel_cachedtext::set_foreground_colour(wxColour(255, 0, 0));
    setting_int("text_bg_alpha", 0);
    setting_int("text_Halignment", 0);
    setting_int("text_anchorH", 5);
    // Alone, a new vertical alignment does not move a placed text: only a text drawn again moves.
    setting_int("text_Valignment", 0);
    setting_int("text_anchorV", 10);
    frame({text});
    EXPECT_EQ(text->text_y, 20);

    setting_string("font_string", "DejaVu Sans 24");
    text->set_text("Hello");
    frame({text});
    const texture_image image = frame({text});
    const text_rect place = rect_of(text);
    EXPECT_GT(text->text_height, small_height * 3 / 2);
    EXPECT_EQ(place.x, 5);
    EXPECT_EQ(place.y, 240 - text->text_height - 10);
    // Red text; every other pixel of the picture fully transparent; outside it the erase colour
    // made with the texture (opaque black) stays.
    const int red = image.count(place, [](const uint8_t* p) { return is_colour(p, 255, 0, 0, 255); });
    EXPECT_GT(red, 10);
    EXPECT_EQ(image.count(place, [](const uint8_t* p) { return p[3] == 255; }), red);
    EXPECT_EQ(image.count({0, 0, 320, 20}, [](const uint8_t* p) { return is_colour(p, 0, 0, 0, 255); }), 320 * 20);
    EXPECT_EQ(qel_cachedtext::get_foreground_colour(), wxColour(255, 0, 0));
}

TEST_F(text_media, lines_are_aligned_inside_the_text)
{
    setting_string("font_string", "DejaVu Sans 20");
    qel_cachedtext* text = new_text("i;WWWWWWWW");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->get_display_name(), "i\nWWWWWWWW");
    // The columns of the short first line (the top half of the picture), per alignment.
    for (int alignment : {0, 2, 1}) {
        setting_int("text_Halignment", alignment);
        text->set_text(text->text);
        frame({text});
        const texture_image image = frame({text});
        const text_rect place = rect_of(text);
        int left = place.x + place.width;
        int right = place.x;
        for (int y = place.y + place.height / 2 + 1; y < place.y + place.height; ++y) {
            for (int x = place.x; x < place.x + place.width; ++x) {
                if (is_colour(image.at(x, y), 255, 255, 255, 255)) {
                    left = std::min(left, x - place.x);
                    right = std::max(right, x - place.x);
                }
            }
        }
        ASSERT_LE(left, right) << alignment;
        const int middle = (left + right) / 2;
        if (alignment == 0) {
            EXPECT_LT(middle, place.width / 4);
        } else if (alignment == 2) {
            EXPECT_GT(middle, place.width * 3 / 4);
        } else {
            EXPECT_NEAR(middle, place.width / 2, place.width / 8);
        }
    }
}

TEST_F(text_media, two_texts_in_one_frame_and_texts_larger_than_the_output)
{
    // The first text placed at the bottom, the second at the top.
    qel_cachedtext* first = new_text("First");
    ASSERT_NE(first, nullptr);
    frame({first});
    setting_int("text_Valignment", 0);
    qel_cachedtext* second = new_text("Second");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    frame({first, second});
    ASSERT_GT(second->text_y, first->text_y + first->text_height);
    // Each upload erases the rectangle recorded last: the later text wipes out the earlier one.
    const texture_image image = frame({first, second});
    const auto lit = [](const uint8_t* p) { return p[0] != 0; };
    EXPECT_EQ(image.count(rect_of(first), lit), 0);
    EXPECT_GT(image.count(rect_of(second), lit), 10);
    EXPECT_EQ(qel_cachedtext::last_erased_rect().y, second->text_y);

    // A text wider and taller than the output is cut to it; longer texts are cut as well.
    setting_string("font_string", "DejaVu Sans 30");
    std::string huge;
    for (int line = 0; line < 30; ++line) {
        huge += std::string(40, 'W') + ";";
    }
    first->set_text(huge);
    EXPECT_LE(first->text_width, 320);
    EXPECT_LE(first->text_height, 240);
    frame({first});
    frame({first});
    EXPECT_EQ(first->text_x, 0);
    EXPECT_LE(first->placed.y + first->placed.height, 240);
    first->set_text(std::string(3000, 'x'));
    EXPECT_EQ(first->text.size(), max_text_characters);
}

TEST_F(text_media, commands_saved_form_names_and_the_text_dialog)
{
    qel_cachedtext* text = new_text("Start");
    ASSERT_NE(text, nullptr);
    const auto command = [text](const std::vector<std::string>& words, bool with_number, const std::string& name) {
        char buffer[512];
        osc::OutboundPacketStream out(buffer, sizeof(buffer));
        out << osc::BeginMessage("/qel/clip");
        for (const std::string& word : words) {
            out << word.c_str();
        }
        if (with_number) {
            out << 5;
        }
        out << osc::EndMessage;
        const osc::ReceivedMessage message(osc::ReceivedPacket(out.Data(), out.Size()));
        osc::ReceivedMessageArgumentStream arguments = message.ArgumentStream();
        return text->handle_command(arguments, name);
    };
    const struct {
        std::vector<std::string> words;
        bool with_number;
        std::string command;
        bool handled;
        std::string text;
    } cases[] = {
        {{"media", "settext", "Hello"}, false, "media", true, "Hello"},
        {{"settext", "Bye"}, false, "", true, "Bye"},
        {{}, false, "media", true, "Bye"},
        {{"media", "other", "x"}, false, "media", false, "Bye"},
        {{"media", "settext"}, true, "media", false, "Bye"},
        {{"media", "settext"}, false, "media", false, "Bye"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(command(c.words, c.with_number, c.command), c.handled) << testing::PrintToString(c.words);
        EXPECT_EQ(text->text, c.text) << testing::PrintToString(c.words);
    }

    // Saved as "MediaText" with the text; loading takes it back, and an element without it changes nothing.
    TiXmlElement saved("Media");
    text->save_settings_xml(&saved);
    ASSERT_NE(saved.FirstChildElement("MediaText"), nullptr);
    EXPECT_STREQ(saved.FirstChildElement("MediaText")->Attribute("Text"), "Bye");
    text->set_text("Other");
    text->load_settings_xml(&saved, 0);
    EXPECT_EQ(text->text, "Bye");
    TiXmlElement empty("Media");
    text->load_settings_xml(&empty, 0);
    EXPECT_EQ(text->text, "Bye");

    // Names: "(qel_text)" + name + a running number; a show's text name opens a new medium each time.
    qel_cachedtext plain;
    ASSERT_TRUE(plain.open("Hello"));
    qel_cachedtext next;
    ASSERT_TRUE(next.open("Hello"));
    const std::string first_name = plain.get_full_name();
    ASSERT_EQ(first_name.rfind("(qel_text)Hello", 0), 0u);
    const int number = std::stoi(first_name.substr(15));
    EXPECT_EQ(next.get_full_name(), "(qel_text)Hello" + std::to_string(number + 1));
    qel_cached_media* from_show = manager->open_media("(qel_text)Hello0");
    qel_cached_media* again = manager->open_media("(qel_text)Hello0");
    ASSERT_NE(from_show, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(from_show, again);
    EXPECT_EQ(from_show->get_type_id(), media_type_text);
    EXPECT_EQ(from_show->get_full_name().rfind("(qel_text)Hello0", 0), 0u) << from_show->get_full_name();

    // A double click opens the dialog with the current text; OK on an empty field leaves one blank.
    answers.requests.clear();
    answers.typed = "";
    text->handle_pointer(0.5, 0.5, 1);
    EXPECT_TRUE(answers.requests.empty());
    text->handle_pointer(0.5, 0.5, 2);
    ASSERT_EQ(answers.requests.size(), 1u);
    EXPECT_EQ(answers.requests[0].default_text, "Bye");
    EXPECT_EQ(text->text, " ");
    // Cancel keeps the text.
    answers.confirm = false;
    answers.typed = "never";
    text->handle_pointer(0.5, 0.5, 2);
    EXPECT_EQ(text->text, " ");
    EXPECT_TRUE(log->texts(wxLOG_Error).empty());
}

}  // namespace
