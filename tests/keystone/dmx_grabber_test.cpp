// The DMX grabber's processing without the frame loop: the colour matrix's curves and damping,
// the DMX patch (reading, layout, RGBW conversion, fallbacks) and the grabber's keystone-file
// element, loaded back as the editor loads a file.
#include "keystone/dmx_patch.h"
#include "keystone/qel_colormatrix_control.h"
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2grabber_dmx.h"
#include "shell/frame_values.h"
#include "shell/output_size.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/temp_folder.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

class dmx_grabber : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to check for
        // it before it builds anything on the GL context.
        if (IsSkipped()) {
            return;
        }
        folder = std::make_unique<temp_folder>("dmx_grabber_test");
        registry = std::make_unique<qel_widgetregistry>();
        // Both readers give fixed answers, so the real keyboard and mouse cannot influence a test.
        registry->control_reader = [] { return false; };
        registry->pointer_reader = [] { return wxPoint(0, 0); };
        // Every test starts from the same clock value; frame() then advances it.
        frame_time = 100000;
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // The registry goes before the base class ends its part of the set-up, the reverse of
            // the order in SetUp.
            registry.reset();
            folder.reset();
        }
        gl_test::TearDown();
    }

    // Runs the matrix for a frame 40 ms after the last and gives what it writes back.
    static std::vector<uint8_t> frame(qel_colormatrix_control& matrix, const std::vector<uint8_t>& input)
    {
        // The clock has to move before apply, because damping depends on the time passed since the
        // last frame: with a rise time of 1000 ms, 40 ms allows 255 * 40 / 1000 = 10.2 levels.
        frame_time += 40;
        matrix.apply(input.data());
        std::vector<uint8_t> out(input.size());
        matrix.write_back(out.data());
        return out;
    }

    static void set_flat(qel_splinecontrol& curve, double gain)
    {
        // Three points at the same height make the curve constant. A height of 0.5 leaves values
        // as they are and 1.0 doubles them, so the gain is twice the height.
        curve.set_points(qel_splinecontrol::point_list{{0.0, gain}, {0.5, gain}, {0.95, gain}}, 0);
    }

    std::unique_ptr<temp_folder> folder;
    std::unique_ptr<qel_widgetregistry> registry;
};

std::unique_ptr<TiXmlElement> parse(const std::string& text)
{
    TiXmlDocument document;
    document.Parse(text.c_str());
    const TiXmlElement* root = document.RootElement();
    // The document owns its nodes and is destroyed on return, so the caller gets a clone of the
    // root. Text without a root element gives a null pointer.
    return std::unique_ptr<TiXmlElement>(root ? static_cast<TiXmlElement*>(root->Clone()) : nullptr);
}

// A patch for a 4 x 2 grab. Pixel 1 starts at input byte 1 * 4 = 4 and fills channels 10 to 13, so
// the universe needs 14 channels. The second entry has no Y; if it were entered, its offset of 40
// would stretch the universe to 44.
const char* const good_patch =
    "<Vantorell_DMXPatch><Section SizeX=\"4\" SizeY=\"2\" InFormat=\"RGBA\" OutFormat=\"RGBW\">"
    "<Pixel X=\"1\" Y=\"0\" InputOffset=\"4\" OutputOffset=\"10\" />"
    "<Pixel X=\"2\" InputOffset=\"8\" OutputOffset=\"40\" />"
    "</Section></Vantorell_DMXPatch>";

}  // namespace

TEST(rgba_to_rgbw, white_is_taken_out_of_the_colours)
{
    struct conversion_case {
        std::vector<uint8_t> in;
        int in_size;
        std::vector<uint8_t> out;
        int written;
    };
    // White is the smallest of the three colours and is subtracted from each: (200, 120, 40) has
    // white 40 and leaves (160, 80, 0). Alpha plays no part, as the values 77 and 0 show. An input
    // of 3 bytes is too short for a pixel, so nothing is written and the fill value 9 remains.
    const conversion_case cases[] = {
        {{200, 120, 40, 255}, 4, {160, 80, 0, 40}, 4},
        {{0, 0, 0, 77}, 4, {0, 0, 0, 0}, 4},
        {{90, 90, 90, 0}, 4, {0, 0, 0, 90}, 4},
        {{200, 120, 40, 255}, 3, {9, 9, 9, 9}, 0},
    };
    for (const conversion_case& c : cases) {
        std::vector<uint8_t> out(4, 9);
        int in_size = c.in_size;
        int out_size = 0;
        EXPECT_EQ(RGBA2RGBW(c.in.data(), out.data(), in_size, out_size), c.written);
        // The output size is reported as 4 even when the short input makes the call write nothing.
        EXPECT_EQ(out_size, 4);
        EXPECT_EQ(out, c.out);
    }
    int in_size = 4;
    int out_size = 0;
    EXPECT_EQ(RGBA2RGBW(nullptr, nullptr, in_size, out_size), 0);
}

TEST(dmx_patch_reading, a_patch_lays_pixels_out_as_rgbw_and_falls_back_to_plain_rgb)
{
    // Two rows of four pixels: the lower row first, R, G, B, A.
    std::vector<uint8_t> pixels;
    // Each pixel gets its own values, so a byte taken from the wrong place shows up. Pixel 1, for
    // example, is (15, 101, 199, 255).
    for (int i = 0; i < 8; ++i) {
        pixels.insert(pixels.end(), {uint8_t(10 * i + 5), uint8_t(100 + i), uint8_t(200 - i), 255});
    }
    dmx_patch patch;
    std::vector<uint8_t> universe;
    std::string error;
    patch.make_universe(pixels.data(), 4, 2, universe, error);
    // Without a patch each of the 8 pixels gives three bytes, R, G and B, and alpha is dropped: 8
    // * 3 = 24.
    ASSERT_EQ(universe.size(), 24u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ((std::vector<uint8_t>(universe.begin() + 3 * i, universe.begin() + 3 * i + 3)),
                  (std::vector<uint8_t>{pixels[size_t(4 * i)], pixels[size_t(4 * i + 1)], pixels[size_t(4 * i + 2)]}));
    }

    // The second pixel element lacks its Y: logged, not entered.
    std::vector<std::string> incomplete;
    auto element = parse(good_patch);
    // An empty string means the patch was accepted. An entry that lacks a value does not make the
    // read fail; it is reported through the separate list.
    EXPECT_EQ(patch.read(element.get(), 4, 2, incomplete), "");
    EXPECT_EQ(incomplete, std::vector<std::string>{"pixel 2missing y value"});
    EXPECT_EQ(patch.channel_count, 14);
    ASSERT_EQ(patch.table.size(), 1u);
    patch.make_universe(pixels.data(), 4, 2, universe, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(universe.size(), 14u);
    // Pixel 1 is (15, 101, 199): white 15.
    EXPECT_EQ(std::vector<uint8_t>(universe.begin() + 10, universe.end()), (std::vector<uint8_t>{0, 86, 184, 15}));
    // Channels that no pixel writes to are sent as 0, here the ten before the first offset.
    EXPECT_EQ(std::vector<uint8_t>(universe.begin(), universe.begin() + 10), std::vector<uint8_t>(10, 0));

    // A second patch replaces the first whole.
    auto second = parse("<Vantorell_DMXPatch><Section SizeX=\"4\" SizeY=\"2\" InFormat=\"RGBA\" OutFormat=\"RGBW\">"
                        "<Pixel X=\"3\" Y=\"1\" InputOffset=\"28\" OutputOffset=\"0\" /></Section></Vantorell_DMXPatch>");
    incomplete.clear();
    EXPECT_EQ(patch.read(second.get(), 4, 2, incomplete), "");
    EXPECT_EQ(patch.channel_count, 4);
    ASSERT_EQ(patch.table.size(), 1u);
    // The table is keyed by pixel index, row times width plus column: 1 * 4 + 3 = 7. That agrees
    // with the input offset of 7 * 4 = 28.
    EXPECT_EQ(patch.table.begin()->first, 7);

    // A grab too small for the patch's offsets goes out as plain RGB from then on.
    patch.make_universe(pixels.data(), 2, 1, universe, error);
    EXPECT_TRUE(patch.empty());
    // With the patch gone, the second call uses the plain layout: 2 pixels of 3 bytes make 6.
    patch.make_universe(pixels.data(), 2, 1, universe, error);
    EXPECT_EQ(universe.size(), 6u);
    EXPECT_EQ(error, "");
}

TEST(dmx_patch_reading, problems_are_named_and_leave_no_patch)
{
    struct problem_case {
        const char* text;
        const char* reason;
    };
    // In the size messages, the required number is the grab's and the current one is the
    // section's. The cases with a wrong size or format have no pixels either, yet the header is
    // what gets named, so it is checked before the entries.
    const problem_case cases[] = {
        {"<Vantorell_DMXPatch />", "no section found"},
        {"<Vantorell_DMXPatch><Section SizeX=\"4\" SizeY=\"3\" InFormat=\"RGBA\" OutFormat=\"RGBW\" /></Vantorell_DMXPatch>",
         "pixel height must be 2 / current size is 3"},
        {"<Vantorell_DMXPatch><Section SizeX=\"5\" SizeY=\"2\" InFormat=\"RGBA\" OutFormat=\"RGBW\" /></Vantorell_DMXPatch>",
         "pixel width must be 4 / current size is 5"},
        {"<Vantorell_DMXPatch><Section SizeX=\"4\" SizeY=\"2\" InFormat=\"RGB\" OutFormat=\"RGBW\" /></Vantorell_DMXPatch>",
         "input format must be RGBA"},
        {"<Vantorell_DMXPatch><Section SizeX=\"4\" SizeY=\"2\" InFormat=\"RGBA\" OutFormat=\"RGB\" /></Vantorell_DMXPatch>",
         "output format must be RGBW"},
        {"<Vantorell_DMXPatch><Section SizeX=\"4\" SizeY=\"2\" InFormat=\"RGBA\" OutFormat=\"RGBW\" /></Vantorell_DMXPatch>",
         "no pixel entries found"},
    };
    dmx_patch patch;
    std::vector<std::string> incomplete;
    EXPECT_EQ(patch.read(nullptr, 4, 2, incomplete), "no patch_as_xml_element pointer");
    for (const problem_case& c : cases) {
        auto good = parse(good_patch);
        // A good patch is loaded before every bad one. Without it, the check for an empty patch
        // below would pass even if a failed read left the old table in place.
        ASSERT_EQ(patch.read(good.get(), 4, 2, incomplete), "");
        auto element = parse(c.text);
        EXPECT_EQ(patch.read(element.get(), 4, 2, incomplete), c.reason);
        EXPECT_TRUE(patch.empty()) << c.reason;
    }
}

TEST_F(dmx_grabber, the_colour_matrix_shapes_and_damps_every_value)
{
    qel_colormatrix_control matrix;
    matrix.resize(2, 1);
    // The state holds four values per pixel, so 2 x 1 pixels make 8.
    EXPECT_EQ(matrix.get_state(), std::vector<double>(8, 0.0));
    const std::vector<uint8_t> input{255, 128, 100, 200, 200, 0, 0, 255};
    // Damp up 1000 ms: 0 to 255 takes 25 frames 40 ms apart.
    std::vector<uint8_t> out;
    for (int i = 0; i < 24; ++i) {
        out = frame(matrix, input);
    }
    // At 10.2 levels a frame, 24 frames reach 244.8, still short of the target.
    EXPECT_LT(out[0], 250);
    out = frame(matrix, input);
    EXPECT_EQ(out, input) << "the default curves pass values through once settled";

    // Red doubled: 100 settles at 200, 200 at 255; green, blue and alpha stay.
    set_flat(matrix.red_curve, 1.0);
    matrix.on_command(0.0f, 0.0f, 0.0f, float(qel_code_release));
    const std::vector<uint8_t> red_input{100, 128, 100, 200, 200, 0, 0, 255};
    // The first red has to fall from 255 to 200 and the second to rise from 200 to 255; 25 frames
    // are enough for both to settle.
    for (int i = 0; i < 25; ++i) {
        out = frame(matrix, red_input);
    }
    // Doubling the second red gives 400, which is limited to 255.
    EXPECT_EQ(out, (std::vector<uint8_t>{200, 128, 100, 200, 255, 0, 0, 255}));

    // Damp down 10 ms: everything falls to 0 within one frame; the alpha too.
    matrix.damp_down.set_int(10);
    out = frame(matrix, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(out, std::vector<uint8_t>(8, 0));

    // A new size starts from black.
    frame(matrix, input);
    matrix.resize(8, 1);
    EXPECT_EQ(matrix.get_state(), std::vector<double>(32, 0.0));

    // The file element: damping clamped (a missing one to 10), curves kept.
    TiXmlElement holder("holder");
    matrix.damp_up.set_int(300);
    matrix.save_xml(&holder);
    qel_colormatrix_control loaded;
    // The saved damp-down time is the 10 set earlier, and only the red curve was changed, so green
    // should come back at its default height of 0.5.
    loaded.load_xml(holder.FirstChildElement("ColorMatrixControl"), 0);
    EXPECT_EQ(loaded.damp_up.get_int(), 300);
    EXPECT_EQ(loaded.damp_down.get_int(), 10);
    EXPECT_NEAR(loaded.red_curve.evaluate(0.3), 1.0, 1e-6);
    EXPECT_NEAR(loaded.green_curve.evaluate(0.3), 0.5, 1e-6);
    auto odd = parse("<ColorMatrixControl damp_down=\"999999\" />");
    // This loads over an object whose damp-up time is 300, so reading 10 afterwards shows that a
    // missing attribute replaces the old value. The 999999 is cut to the upper limit of 50000.
    loaded.load_xml(odd.get(), 0);
    EXPECT_EQ(loaded.damp_up.get_int(), 10);
    EXPECT_EQ(loaded.damp_down.get_int(), 50000);
}

TEST_F(dmx_grabber, grabbers_are_saved_and_loaded_after_the_warp_elements)
{
    int render_width = 0;
    int render_height = 0;
    // The last check needs the real render size, since that is the limit for a loaded grab size.
    get_render_size(render_width, render_height);
    {
        qel_keystone2grabber_dmx fresh;
        int w = 0;
        int h = 0;
        fresh.get_grab_size(w, h);
        EXPECT_EQ(w, 1);
        EXPECT_EQ(h, 1);
        EXPECT_EQ(fresh.kind, 9);
        EXPECT_EQ(fresh.get_element_name(), "DMX Grabber");
    }

    qel_keystone2 keystone;
    // The element count and the indices checked after loading rely on the list starting empty.
    keystone.clear_elements();
    {
        qel_ptr<qel_keystone2element> made = keystone.new_grabber(keystone_kind_grabber_dmx);
        qel_keystone2element* grabber = made.get();
        ASSERT_TRUE(grabber);
        // A kind that is not a grabber's gives an empty pointer.
        EXPECT_FALSE(keystone.new_grabber(keystone_kind_plain).get());
        // The raw pointer was taken beforehand because the element is deleted by hand once the
        // smart pointer has let go of it.
        made.release();
        delete grabber;
    }
    auto* artnet = new qel_keystone2grabber_dmx();
    artnet->send_type = qel_keystone2grabber_dmx::send_artnet;
    artnet->start_value = 5;
    // The size has to be set before the patch is read: the patch is made for 4 x 2, and a section
    // of another size is refused.
    artnet->set_grab_size(4, 2);
    artnet->colour_matrix.damp_up.set_int(77);
    const std::string patch_file = folder->path() + "/one.qeldmxpatch";
    // The temporary stream closes the file at the end of this statement, so the text is on disk
    // before it is read back.
    std::ofstream(patch_file) << good_patch;
    artnet->patch_readfile(patch_file);
    EXPECT_EQ(artnet->patch.channel_count, 14);
    auto* dmx = new qel_keystone2grabber_dmx();
    dmx->start_value = 12;
    // This grabber never gets a grab size of its own. The 3 x 1 expected after loading comes from
    // the fixture's matrix.
    dmx->fixture.matrix_width = 3;
    dmx->fixture.matrix_height = 1;
    dmx->fixture.subfixtures.resize(3);
    dmx->fixture.subfixtures[1].channels.resize(2);
    // A value set deep in the nested lists makes the comparison of fixtures below cover channels
    // as well as sizes.
    dmx->fixture.subfixtures[1].channels[1].value_type = 2;
    // The list holds a grabber before an element; a reload puts the elements first.
    keystone.elements.push_back(qel_ptr<qel_keystone2element>(artnet));
    keystone.elements.push_back(keystone.new_default_element());
    keystone.elements.push_back(qel_ptr<qel_keystone2element>(dmx));
    const std::string file = folder->path() + "/grabbers.qelkeystone2";
    ASSERT_TRUE(keystone.save(file));

    qel_keystone2 loaded;
    ASSERT_TRUE(loaded.load(file));
    ASSERT_EQ(loaded.elements.size(), 3u);
    // The plain element now comes first, and the two grabbers follow in the order they had to each
    // other.
    EXPECT_EQ(loaded.elements[0]->kind, 0);
    auto* artnet_back = dynamic_cast<qel_keystone2grabber_dmx*>(loaded.elements[1].get());
    auto* dmx_back = dynamic_cast<qel_keystone2grabber_dmx*>(loaded.elements[2].get());
    ASSERT_TRUE(artnet_back && dmx_back);
    EXPECT_EQ(artnet_back->send_type, 1);
    EXPECT_EQ(artnet_back->start_value, 5);
    int w = 0;
    int h = 0;
    artnet_back->get_grab_size(w, h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    // Loading also brings the colour matrix to the grab's width.
    EXPECT_EQ(artnet_back->colour_matrix.get_width(), 4);
    EXPECT_EQ(artnet_back->colour_matrix.damp_up.get_int(), 77);
    EXPECT_EQ(artnet_back->patch.channel_count, 14);
    ASSERT_TRUE(artnet_back->stored_patch);
    EXPECT_EQ(dmx_back->send_type, 0);
    EXPECT_EQ(dmx_back->start_value, 12);
    EXPECT_EQ(dmx_back->fixture, dmx->fixture);
    dmx_back->get_grab_size(w, h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(dmx_back->kind, 9);

    // Sizes beyond the output are cut to it.
    auto big = parse("<Keystone2Grabber_DMX dmx_sendtype=\"1\" size_x=\"100000\" size_y=\"3\" />");
    // The width is cut to the output while the height of 3 stays, so each side is limited
    // separately.
    artnet_back->load_xml(big.get(), 0);
    artnet_back->get_grab_size(w, h);
    EXPECT_EQ(w, render_width);
    EXPECT_EQ(h, 3);
}

TEST_F(dmx_grabber, the_grabber_pages_work_on_the_grabbers_shown)
{
    qel_keystone2 keystone;
    keystone.clear_elements();
    auto* first = new qel_keystone2grabber_dmx();
    auto* second = new qel_keystone2grabber_dmx();
    const qel_ptr<qel_keystone2element> a(first);
    const qel_ptr<qel_keystone2element> b(second);
    keystone.elements.push_back(a);
    keystone.elements.push_back(b);
    first->send_type = qel_keystone2grabber_dmx::send_artnet;
    first->set_grab_size(4, 2);
    const std::string patch_file = folder->path() + "/page.qeldmxpatch";
    std::ofstream(patch_file) << good_patch;

    // Two grabbers: neither button does anything.
    qel_keystone2grabbercontrol_dmx& dmx_page = keystone.dmx_grabber_control;
    dmx_page.show_elements({a, b});
    EXPECT_EQ(dmx_page.get_single_dmx_grabber(), nullptr);
    dmx_page.patch_button.set_text(patch_file);
    // The file named on the button would suit the first grabber, so its patch stays empty only
    // because two grabbers are shown.
    dmx_page.on_command(float(qel_keystone2grabbercontrol_dmx::patch_index), 0.0f, 0.0f, 9.0f);
    EXPECT_TRUE(first->patch.empty());
    // One: the chosen patch file is read.
    dmx_page.show_elements({a});
    EXPECT_EQ(dmx_page.get_single_dmx_grabber(), first);
    // The button still carries the path from before, so the same command now reads the file.
    dmx_page.on_command(float(qel_keystone2grabbercontrol_dmx::patch_index), 0.0f, 0.0f, 9.0f);
    EXPECT_EQ(first->patch.channel_count, 14);

    // The network and matrix-server pages hand their buttons to the first element shown, until
    // they are shown others.
    keystone.network_grabber_control.show_elements({b, a});
    EXPECT_EQ(keystone.network_grabber_control.sdp_button.listener.get(), static_cast<qel_widget*>(second));
    EXPECT_EQ(keystone.network_grabber_control.settings_button.listener_index, 1);
    keystone.olma_grabber_control.show_elements({a});
    EXPECT_EQ(keystone.olma_grabber_control.settings_button.listener.get(), static_cast<qel_widget*>(first));
    // An empty list clears the listener, so the button no longer points to an element that is not
    // shown.
    keystone.olma_grabber_control.show_elements({});
    EXPECT_EQ(keystone.olma_grabber_control.settings_button.listener.get(), nullptr);
}

namespace {

// Answers the transfer-type question with the given choice (or cancels).
struct transfer_answers : modal_dialogs {
    choice_answer choose_item(const choice_request& request) override
    {
        // Keeps the caption and the first two items, so a test can check what was asked; at()
        // throws if fewer than two are offered.
        asked.push_back(request.caption.utf8_string() + ": " + request.items.at(0).utf8_string() + ", " +
                        request.items.at(1).utf8_string());
        choice_answer answer;
        // A negative selection stands for Cancel.
        answer.confirmed = selection >= 0;
        answer.selection = selection;
        return answer;
    }
    int selection = 0;
    std::vector<std::string> asked;
};

}  // namespace

TEST_F(dmx_grabber, the_editor_creates_a_dmx_grabber_of_the_transfer_type_chosen)
{
    transfer_answers answers;
    // The answers are declared before the filling and so outlive it, as they must while the seam
    // points to them.
    qel_seam_filling<modal_dialogs> filling(modal_dialogs_seam, &answers);
    qel_keystone2 keystone;
    keystone.clear_elements();
    // The first pass picks DMX and the second cancels. Cancelling does not stop the creation: both
    // passes add a grabber with send type 0.
    for (int choice : {0, -1}) {
        answers.selection = choice;
        keystone.create_element("DMX Grabber");
    }
    EXPECT_EQ(answers.asked, (std::vector<std::string>(2, "Choose DMX transfer type: DMX, Artnet")));
    ASSERT_EQ(keystone.elements.size(), 2u);
    for (const qel_ptr<qel_keystone2element>& element : keystone.elements) {
        auto* grabber = dynamic_cast<qel_keystone2grabber_dmx*>(element.get());
        ASSERT_TRUE(grabber);
        EXPECT_EQ(grabber->send_type, 0);
        EXPECT_EQ(grabber->start_value, 0);
        EXPECT_FLOAT_EQ(grabber->x, 0.4f);
        EXPECT_FLOAT_EQ(grabber->y, 0.4f);
    }
    // Names of no kind add nothing.
    keystone.create_element("Laser Grabber");
    EXPECT_EQ(keystone.elements.size(), 2u);
}
