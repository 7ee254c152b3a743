// The "Clip" and "Layer" document elements: written into a file, listed by an independent reader
// (element_reader.py), read back into a new clip and layer of another load; and the reading rules
// for elements other programs or older saves wrote.
#include "tests/compositing/compositing_scene.h"

#include "compositing/qel_clip.h"
#include "compositing/qel_layer.h"
#include "media/qel_mediamanager.h"
#include "shell/atomic_file.h"
#include "shell/xml_numbers.h"
#include "tests/support/fake_video_capture.h"
#include "tests/support/test_movies.h"
#include "widgets/qel_widget_xml.h"

#include <tinyxml.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

// Splits on newlines. A final newline adds no empty last entry and empty text gives an empty
// vector, so a reader script that printed nothing is caught by the check that the list is not
// empty.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The tags of the children of the element at path, in order, as the reader lists them.
std::vector<std::string> children_of(const std::vector<std::string>& lines, const std::string& path)
{
    std::vector<std::string> tags;
    // The trailing slash keeps the element itself out, and also siblings whose tag merely starts
    // with the same letters.
    const std::string prefix = path + "/";
    for (const std::string& line : lines) {
        // Only the part before the first space is the path; cutting there keeps slashes in
        // attribute values, such as movie=../media/card.png, out of the depth test below.
        const std::string element = line.substr(0, line.find(' '));
        // Accepts exactly one level down. For "Patch/Clip", the line "Patch/Clip/media" gives
        // "media", while "Patch/Clip/slider_begin/Slider" has a further slash and is passed over.
        // Siblings with the same tag share a path, so their children come back in one list.
        if (element.compare(0, prefix.size(), prefix) == 0 && element.find('/', prefix.size()) == std::string::npos) {
            tags.push_back(element.substr(prefix.size()));
        }
    }
    return tags;
}

// The reader's line of the first element at path.
std::string line_of(const std::vector<std::string>& lines, const std::string& path)
{
    for (const std::string& line : lines) {
        // An element without attributes is the bare path; otherwise a space must follow it, so
        // that "Patch/Clip" does not match "Patch/Clip/media".
        if (line == path || line.compare(0, path.size() + 1, path + " ") == 0) {
            return line;
        }
    }
    // This text equals no expected line, so a missing element fails the comparison and the failure
    // output names the path.
    return "(no " + path + ")";
}

// Fixture that adds a media manager, a generated picture and a current folder to the compositing
// scene. The current folder belongs to the whole process, so TearDown has to put it back for later
// tests.
class elements : public compositing_scene {
protected:
    void SetUp() override
    {
        compositing_scene::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before anything more is built.
        if (IsSkipped()) {
            return;
        }
        // The fake without devices is in place before the media manager is built and goes only
        // after it in TearDown, so the manager lives entirely within the fake's scope.
        capture = std::make_unique<scoped_video_capture>(no_devices);
        media_manager = std::make_unique<qel_mediamanager>();
        // The show's folder and, beside it, the media folder with a small picture.
        show_folder = folder->path() + "/show";
        const std::string media_folder = folder->path() + "/media";
        ASSERT_EQ(std::system(("mkdir -p " + show_folder + " " + media_folder).c_str()), 0);
        picture = media_folder + "/card.png";
        // Needs the ffmpeg program. It makes one red frame of 32 x 24, the size that the second
        // test expects in the layer's size fields.
        ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=red:s=32x24 -frames:v 1 " + picture).c_str()), 0);
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        // Kept before the folder changes. TearDown also runs after a failed assertion in SetUp,
        // and an empty string then tells it that there is no folder to go back to.
        previous_folder = here;
        ASSERT_EQ(chdir(show_folder.c_str()), 0);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            if (!previous_folder.empty()) {
                EXPECT_EQ(chdir(previous_folder.c_str()), 0);
            }
            // Clips and tracks go first, while the media manager through which their media was
            // opened still exists; the base class tears down its own parts last.
            clips.clear();
            tracks.reset();
            media_manager.reset();
            capture.reset();
        }
        compositing_scene::TearDown();
    }

    // An effect with one slider parameter, in the effect manager's list.
    void add_tint_effect()
    {
        // Chains and parameter lookups use the name "Tint", so tests call this before they put it
        // in a clip's chain or ask for its widget.
        test_effect& effect = add_effect(std::make_unique<test_effect>(
            "Tint", "uniform float amount;\nvoid main() { gl_FragColor = vec4(amount); }\n"));
        effect.param("amount", param_widget_slider, 0.0, 10.0, 0.5);
    }

    // Declared before capture, so it is also destroyed after it.
    fake_video_capture no_devices;
    std::unique_ptr<scoped_video_capture> capture;
    std::unique_ptr<qel_mediamanager> media_manager;
    std::string show_folder;
    std::string picture;
    std::string previous_folder;
};

TEST_F(elements, clip_and_layer_round_trip_through_a_file_an_independent_reader_sees)
{
    add_tint_effect();
    qel_layer& layer = show(media_manager->open_media(picture), 2);
    qel_clip& clip = *layer.get_clip().get();
    ASSERT_NE(clip.get_media(), nullptr);
    // These values are exact in binary and short in decimal, so the file's text can be compared
    // with plain literals further down.
    clip.keyin.set_value(0.125f);
    clip.keyout.set_value(0.75f);
    clip.speed.set_value(0.375f);
    clip.mode.set_value(0.5f);
    clip.scale = 0.5f;
    clip.trans_x = 1.5f;
    clip.trans_y = -2.0f;
    clip.effect_names = {"Tint", qel_effectmanager::passthrough_name};
    // The widget is looked up by effect name, parameter index and clip, so the original and the
    // reloaded copy can each be asked for their own value.
    effects->get_param_widget("Tint", 0, qel_ptr<qel_widget>(&clip))->set_value(0.25f);
    clip.set_audio_volume(0.625);
    clip.set_audio_channel(3);
    clip.cascading_fade.set_value(0.0f);

    layer.chain_choice.set_value(1.0f);
    layer.scale_mode_choice.select(2);
    layer.repeat_mode_choice.select(3);
    // In the order x, y, width, height. The size differs from the picture's 32 x 24 and is not 0,
    // so reading back 20 and 12 shows that the stored fields were used and not the media's size.
    const int fields[4] = {4, 6, 20, 12};
    for (int i = 0; i < 4; ++i) {
        layer.position_fields[static_cast<size_t>(i)]->set_int(fields[i]);
    }
    const float transforms[6] = {0.875f, 0.3f, 0.7f, 0.25f, 0.125f, 0.9f};
    // The order has to match layer_holders and copied below, since all three are walked with the
    // same index; scale_xy is the one saved under slider_scaleratio.
    qel_slider_ext* sliders[6] = {&layer.opacity, &layer.scale, &layer.scale_xy, &layer.rotation, &layer.translation_x, &layer.translation_y};
    for (int i = 0; i < 6; ++i) {
        sliders[i]->set_value(transforms[i]);
    }
    layer.mode_choice.select(1);

    TiXmlDocument document;
    document.InsertEndChild(TiXmlElement("Patch"));
    // Only the layer is asked to save; the Clip element checked below is written by the same call.
    layer.save_xml(document.RootElement());
    const std::string file = folder->path() + "/patch.xml";
    ASSERT_TRUE(save_document_atomically(document, file));

    // The independent reader: one line per element in document order, its path of tags from the
    // root and its attributes as written.
    {
        // The inner scope closes the stream, so the script is completely on disk before python3
        // runs it.
        std::ofstream script(folder->path() + "/read.py");
        script << "import sys, xml.etree.ElementTree as ET\n"
                  "def walk(e, path):\n"
                  "    here = path + '/' + e.tag if path else e.tag\n"
                  "    print(' '.join([here] + ['%s=%s' % kv for kv in e.attrib.items()]))\n"
                  "    for child in e:\n"
                  "        walk(child, here)\n"
                  "walk(ET.parse(sys.argv[1]).getroot(), '')\n";
    }
    const std::vector<std::string> lines = lines_of(command_output("python3 " + folder->path() + "/read.py " + file));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(children_of(lines, "Patch"), (std::vector<std::string>{"Clip", "Layer"})) << "the clip comes first";
    // The picture lies in a sibling of the current folder: a relative path with forward slashes.
    EXPECT_EQ(line_of(lines, "Patch/Clip"), "Patch/Clip movie=../media/card.png currentFrame=" +
                                                xml_format_double(clip.current_frame) +
                                                " scale=0.5 transX=1.5 transY=-2 clip_audio_fade=0.625 "
                                                "asio_index_channel=3 use_cascading_fade=0");
    EXPECT_EQ(children_of(lines, "Patch/Clip"),
              (std::vector<std::string>{"media", "slider_begin", "slider_end", "slider_pos", "slider_speed",
                                        "slider_mode", "fxbatch", "InnerWidget"}));
    // slider_pos is left out because this test gives the position no value of its own.
    const std::pair<const char*, const char*> clip_sliders[] = {
        {"slider_begin", "0.125"}, {"slider_end", "0.75"}, {"slider_speed", "0.375"}, {"slider_mode", "0.5"}};
    for (const auto& [holder, value] : clip_sliders) {
        const std::string line = line_of(lines, std::string("Patch/Clip/") + holder + "/Slider");
        // Cuts the line at the first space after the value, so other attributes that a Slider
        // carries behind it do not matter.
        EXPECT_EQ(line.substr(0, line.find(' ', line.find("value="))),
                  std::string("Patch/Clip/") + holder + "/Slider value=" + value);
    }
    EXPECT_EQ(children_of(lines, "Patch/Clip/fxbatch"), (std::vector<std::string>{"fx", "fx"}));
    EXPECT_EQ(line_of(lines, "Patch/Clip/fxbatch/fx"), "Patch/Clip/fxbatch/fx name=Tint");
    // line_of returns only the first fx, so the second is searched for by how its line begins.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("Patch/Clip/fxbatch/fx name=0-No-Effect", 0) == 0; }),
              lines.end());
    // Both fx elements have the same path, so this is the list of their children taken together.
    EXPECT_EQ(children_of(lines, "Patch/Clip/fxbatch/fx"), (std::vector<std::string>{"Slider"}))
        << "the effect's one parameter, under the first fx only";
    // The file holds the number given to set_value, not one scaled to the effect's range of 0 to
    // 10; the second test reads a stored 0.75 back as 7.5.
    EXPECT_NE(line_of(lines, "Patch/Clip/fxbatch/fx/Slider").find("value=0.25"), std::string::npos);

    // The clip's InnerWidget and the layer's clipid carry the same text, which is the link that
    // lets a loaded layer find its clip.
    const std::string clip_id = format_saved_id(clip.id);
    EXPECT_NE(line_of(lines, "Patch/Clip/InnerWidget").find("id=" + clip_id), std::string::npos);
    EXPECT_EQ(line_of(lines, "Patch/Layer"), "Patch/Layer clipid=" + clip_id +
                                                 " positioninstack=2 transformsetmember=1 enumerate_scalemode=2 "
                                                 "enumerate_repeatmode=3 media_posx=4 media_posy=6 media_sizex=20 "
                                                 "media_sizey=12");
    EXPECT_EQ(children_of(lines, "Patch/Layer"),
              (std::vector<std::string>{"slider_opacity", "slider_scale", "slider_scaleratio", "slider_rotation",
                                        "slider_translationX", "slider_translationY", "listbox_mode", "InnerWidget"}));
    const char* layer_holders[6] = {"slider_opacity",  "slider_scale",        "slider_scaleratio",
                                    "slider_rotation", "slider_translationX", "slider_translationY"};
    for (int i = 0; i < 6; ++i) {
        const std::string line = line_of(lines, std::string("Patch/Layer/") + layer_holders[i] + "/Slider");
        EXPECT_NE(line.find("value=" + xml_format_double(transforms[i])), std::string::npos) << line;
    }
    EXPECT_EQ(children_of(lines, "Patch/Layer/listbox_mode").size(), 1u);

    // Read back in another load: a new clip, and a layer of another track that finds it by id.
    TiXmlDocument loaded_document;
    ASSERT_TRUE(loaded_document.LoadFile(file.c_str()));
    // The original clip is still alive under the same saved id. Giving one fresh base to both
    // loads makes the layer find the copy and not the original.
    const int64_t base = registry->new_load_base();
    qel_clip& copy = make_clip(nullptr);
    // The clip is loaded before the layer, because the layer looks up its clipid among clips
    // already loaded.
    copy.load_xml(loaded_document.RootElement()->FirstChildElement("Clip"), base);
    // Starts with no clip, so the clip found after loading can only have come from the clipid.
    qel_layer& copy_layer = *tracks->add_clip_as_layer(1, 0, qel_ptr<qel_clip>()).get();
    copy_layer.load_xml(loaded_document.RootElement()->FirstChildElement("Layer"), base);

    ASSERT_NE(copy.get_media(), nullptr);
    EXPECT_EQ(copy.get_media()->get_filename().GetFullPath(), clip.get_media()->get_filename().GetFullPath());
    EXPECT_TRUE(copy.is_same_movie(loaded_document.RootElement()->FirstChildElement("Clip")));
    EXPECT_FLOAT_EQ(copy.keyin.get_value(), 0.125f);
    EXPECT_FLOAT_EQ(copy.keyout.get_value(), 0.75f);
    EXPECT_FLOAT_EQ(copy.speed.get_value(), 0.375f);
    EXPECT_FLOAT_EQ(copy.mode.get_value(), 0.5f);
    EXPECT_FLOAT_EQ(copy.position.get_value(), 0.125f) << "a loaded clip starts at its in-point";
    EXPECT_EQ(copy.scale, 0.5f);
    EXPECT_EQ(copy.trans_x, 1.5f);
    EXPECT_EQ(copy.trans_y, -2.0f);
    // Loading sets the live value together with the stored one.
    EXPECT_EQ(copy.live_trans_y, -2.0f);
    EXPECT_EQ(copy.effect_names, clip.effect_names);
    // Compares the two clips' own widgets through get_value, so the scaling to the effect's range
    // is covered as well.
    EXPECT_FLOAT_EQ(effects->get_param_widget("Tint", 0, qel_ptr<qel_widget>(&copy))->get_value(),
                    effects->get_param_widget("Tint", 0, qel_ptr<qel_widget>(&clip))->get_value());
    EXPECT_DOUBLE_EQ(copy.audio_volume, 0.625);
    EXPECT_EQ(copy.audio_channel, 3);
    EXPECT_FALSE(copy.is_cascading_fade());

    EXPECT_EQ(copy_layer.get_clip().get(), &copy);
    EXPECT_EQ(copy.layers.count(&copy_layer), 1u) << "the clip knows the layer shows it";
    EXPECT_EQ(copy_layer.slot_index, 2);
    EXPECT_GT(copy_layer.chain_choice.get_value(), 0.5f);
    EXPECT_EQ(copy_layer.scale_mode_choice.selected, 2);
    EXPECT_EQ(copy_layer.repeat_mode_choice.selected, 3);
    EXPECT_EQ(copy_layer.mode_choice.selected, 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(copy_layer.position_fields[static_cast<size_t>(i)]->get_int(), fields[i]) << i;
    }
    qel_slider_ext* copied[6] = {&copy_layer.opacity, &copy_layer.scale, &copy_layer.scale_xy,
                                 &copy_layer.rotation, &copy_layer.translation_x, &copy_layer.translation_y};
    for (int i = 0; i < 6; ++i) {
        // 0.3, 0.7 and 0.9 have no exact binary form and pass through decimal text, hence the
        // tolerance.
        EXPECT_NEAR(copied[i]->get_value(), transforms[i], 1e-6) << layer_holders[i];
    }
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(elements, reading_rules_for_missing_and_foreign_values)
{
    {
        singleton_ref<qel_config> config;
        // Switched on before any clip is made, so that an off state after loading can only come
        // from the element.
        config->set_bool("/audiomanager/clips/", "use_cascading_fade", true);
    }
    add_tint_effect();

    // A clip without media writes neither "movie" nor "media", and reads back without media.
    qel_clip& empty = make_clip(nullptr);
    TiXmlElement parent("Patch");
    empty.save_xml(&parent);
    // The element belongs to parent, which has to outlive each use of this pointer.
    const TiXmlElement* written = parent.FirstChildElement("Clip");
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->Attribute("movie"), nullptr);
    EXPECT_EQ(written->FirstChildElement("media"), nullptr);
    qel_clip& reloaded = make_clip(nullptr);
    reloaded.load_xml(written, registry->new_load_base());
    EXPECT_EQ(reloaded.get_media(), nullptr);
    // No movie on either side does not count as the same movie.
    EXPECT_FALSE(reloaded.is_same_movie(written));

    // A stored "0" turns Cascading Fade off though the setting is on; a missing channel reads 0;
    // two fx children give the chain in their order; a movie that cannot be opened leaves no media
    // and the rest is read.
    TiXmlDocument foreign;
    foreign.Parse("<Clip movie=\"../media/missing.mov\" use_cascading_fade=\"0\" clip_audio_fade=\"0.5\">"
                  "<slider_begin><Slider value=\"0.25\"/></slider_begin>"
                  "<fxbatch><fx name=\"Tint\"><Slider value=\"0.75\"/></fx><fx name=\"0-No-Effect\"/></fxbatch></Clip>");
    qel_clip& other = make_clip(nullptr);
    // A channel other than 0 beforehand shows that a missing attribute resets it, unlike a missing
    // slider_scale, which leaves the layer's scale alone.
    other.set_audio_channel(5);
    EXPECT_TRUE(other.is_cascading_fade()) << "from the setting";
    // Here the Clip is the root itself, so it is passed directly and not looked up under a Patch.
    other.load_xml(foreign.RootElement(), registry->new_load_base());
    EXPECT_EQ(other.get_media(), nullptr);
    EXPECT_FALSE(other.is_cascading_fade());
    EXPECT_EQ(other.audio_channel, 0);
    EXPECT_DOUBLE_EQ(other.audio_volume, 0.5);
    EXPECT_FLOAT_EQ(other.keyin.get_value(), 0.25f);
    EXPECT_FLOAT_EQ(other.position.get_value(), 0.25f);
    EXPECT_EQ(other.effect_names, (std::vector<std::string>{"Tint", qel_effectmanager::passthrough_name}));
    EXPECT_FLOAT_EQ(effects->get_param_widget("Tint", 0, qel_ptr<qel_widget>(&other))->get_value(), 7.5f)
        << "0.75 of the declared range 0..10";

    // A "Layer" without "slider_scale" keeps the Scale; sizes of 0 take the fields from the media;
    // an empty slot reads as none.
    qel_cached_media* card = media_manager->open_media(picture);
    ASSERT_NE(card, nullptr);
    // The size fields below are filled from the media, so a picture that did not load stops the
    // test here with a clear message.
    ASSERT_EQ(loaded_picture_width(card, 32), 32) << "the picture did not load";
    qel_layer& layer = show(card, 0);
    // A value set by hand, so that finding 0.4 after the load shows the slider was left untouched.
    layer.scale.set_value(0.4f);
    TiXmlDocument partial;
    partial.Parse("<Layer clipid=\"999999\" positioninstack=\"\" media_sizex=\"0\" media_sizey=\"0\">"
                  "<slider_opacity><Slider value=\"0.5\"/></slider_opacity></Layer>");
    qel_clip* before = layer.get_clip().get();
    layer.load_xml(partial.RootElement(), registry->new_load_base());
    EXPECT_EQ(layer.get_clip().get(), before) << "an id naming no loaded clip keeps the clip";
    EXPECT_FLOAT_EQ(layer.scale.get_value(), 0.4f);
    EXPECT_FLOAT_EQ(layer.opacity.get_value(), 0.5f);
    // The layer was shown in slot 0, so the empty attribute has replaced the slot with -33, the
    // value for none, and not kept the old one.
    EXPECT_EQ(layer.slot_index, -33);
    EXPECT_EQ(layer.size_x.get_int(), 32);
    EXPECT_EQ(layer.size_y.get_int(), 24);

    // Nothing is written for a layer without a clip.
    qel_layer& bare = *tracks->add_clip_as_layer(1, 0, qel_ptr<qel_clip>()).get();
    TiXmlElement nothing("Patch");
    bare.save_xml(&nothing);
    // Checks for a child of whatever kind, so neither a Layer nor a Clip may have been added.
    EXPECT_EQ(nothing.FirstChild(), nullptr);
}

}  // namespace
