// FreeFrameGL plug-ins as effects, with the test plug-ins of tests/support/ffgl_test_plugin.c on
// the test GL context: the inverting plug-in in a clip's effect chain and its parameter, a
// plug-in that cannot instantiate, a plug-in's parameters as sliders, one instance per user, and
// the renderer as user.

#include "tests/compositing/compositing_scene.h"

#include "compositing/qel_fxffgl.h"
#include "shell/framebuffer_object.h"

#include <cstdlib>
#include <filesystem>

#include <dlfcn.h>

namespace {

namespace fs = std::filesystem;

// Runs small plug-in libraries through the effect manager and checks both the pixels they draw and
// the values they recorded about their host. A test first installs library files, which copies
// them and has the manager scan the folder, then draws either through a clip's effect chain or by
// calling render with an effect name and a user. Afterwards it reads variables straight out of the
// library the host has loaded, so those reads need the library to be in memory still. Instances
// belong to a user, here a clip or a stand-alone widget, and last until that user is released or
// its size changes.
class plugin_effects : public compositing_scene {
protected:
    // Copies test plug-ins (form -> file name) into a folder and scans it.
    void install(const std::vector<std::pair<std::string, std::string>>& plugins)
    {
        // Without the variable the libraries are looked for below the current directory. A library
        // that is not there makes copy_file throw, which fails the test.
        const char* build = std::getenv("ORVELLA_BUILD_DIR");
        fs::create_directories(plugin_folder());
        for (const auto& [form, file] : plugins) {
            // The form picks the library and the second name is free, so one library can be
            // installed under several file names.
            fs::copy_file(std::string(build ? build : ".") + "/test_plugins/ffgl_" + form + ".so",
                          plugin_folder() + "/" + file, fs::copy_options::overwrite_existing);
        }
        effects->load_effects(wxString::FromUTF8(plugin_folder()));
    }

    std::string plugin_folder() const { return folder->path() + "/plugins"; }

    // A variable the loaded plug-in file exports (what the host handed it).
    template <typename T>
    T plugin_value(const std::string& file, const char* variable, size_t index = 0)
    {
        // RTLD_NOLOAD gives a handle only if the host has the library loaded already. A plain
        // dlopen could load a fresh copy, whose variables would hold their initial values instead
        // of what the host sent.
        void* handle = dlopen((plugin_folder() + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) {
            ADD_FAILURE() << file << " is not loaded";
            return T();
        }
        const T* value = static_cast<const T*>(dlsym(handle, variable));
        // The value is copied before dlclose, as the pointer is good only while the library stays
        // loaded. A variable that is not exported reads as T(), so an expected zero does not prove
        // that the name exists.
        const T result = value ? value[index] : T();
        dlclose(handle);
        return result;
    }

    // The clip's picture of the next frame.
    pixel_image prepared(qel_clip& clip)
    {
        next_frame();
        clip.prepare_frame();
        pixel_image image;
        // The size comes from the media, so a clip made with make_clip(nullptr) cannot be drawn
        // this way.
        image.width = clip.media->width;
        image.height = clip.media->height;
        image.rgba = read_texture_image(clip.output_texture, GL_RGBA, image.width, image.height);
        return image;
    }

    // Each channel changes differently with x and y, so a mirrored picture or swapped channels
    // would show. At 8 x 6 the largest values are 210, 200 and 200; from x = 9 on, red would wrap
    // past 255.
    static rgba8 shade(int x, int y) { return rgba8{uint8_t(x * 30), uint8_t(y * 40), uint8_t(200 - x * 10), 255}; }
};

}  // namespace

TEST_F(plugin_effects, the_plug_in_inverts_a_clip_s_picture_by_its_parameter_and_hears_the_clip_s_time)
{
    // Only names ending exactly in ".so" are loaded.
    install({{"invert", "invert.so"}, {"invert", "invert.dll"}, {"invert", "old.so.1"}, {"invert", "LOUD.SO"}});
    // The ending must match in case and stand last, so of the four copies only "invert.so" becomes
    // an effect.
    ASSERT_EQ(effects->effects.size(), 1u);
    ASSERT_NE(dynamic_cast<qel_fxffgl*>(effects->effects_by_name["invert"]), nullptr);
    // Plug-ins are usable by name but not offered.
    EXPECT_EQ(effects->user_effect_names, std::vector<std::string>{"0-No-Effect"});

    frame_media& picture = make_media(8, 6, 100, [](int, int x, int y) { return shade(x, y); });
    qel_clip& clip = make_clip(&picture);
    clip.effect_names = {"invert"};
    struct step {
        float amount;
        uint8_t (*expected)(uint8_t);
    };
    // A negative amount leaves the parameter untouched, which tests the default. At 0.5 a value
    // and its inverse weigh the same: (v + 255 - v) / 2 is 127.5 for every input, within the
    // tolerance of 128.
    const step steps[] = {
        {-1.0f, [](uint8_t v) { return uint8_t(255 - v); }},  // the plug-in's default, 1
        {0.0f, [](uint8_t v) { return v; }},
        {0.5f, [](uint8_t) { return uint8_t(128); }},
    };
    for (const step& s : steps) {
        if (s.amount >= 0.0f) {
            qel_ptr<qel_widget> amount = clip.get_effect_param_widget(0, 0);
            ASSERT_TRUE(amount.get());
            amount->set_value(s.amount);
        }
        const pixel_image drawn = prepared(clip);
        for (int y = 0; y < drawn.height; ++y) {
            for (int x = 0; x < drawn.width; ++x) {
                const rgba8 got = drawn.at(x, y);
                const rgba8 in = shade(x, y);
                EXPECT_NEAR(got.r, s.expected(in.r), 1) << "amount " << s.amount << " at " << x << "," << y;
                EXPECT_NEAR(got.g, s.expected(in.g), 1) << "amount " << s.amount << " at " << x << "," << y;
                EXPECT_NEAR(got.b, s.expected(in.b), 1) << "amount " << s.amount << " at " << x << "," << y;
            }
        }
    }
    EXPECT_FLOAT_EQ(plugin_value<float>("invert.so", "ffgl_test_values"), 0.5f);
    // The plug-in drew the clip's picture: its size in the input, the effect manager's framebuffer as host.
    EXPECT_EQ(plugin_value<uint32_t>("invert.so", "ffgl_test_last_input", 0), 8u);
    EXPECT_EQ(plugin_value<uint32_t>("invert.so", "ffgl_test_last_input", 2), 8u);
    EXPECT_EQ(plugin_value<uint32_t>("invert.so", "ffgl_test_last_host_fbo"), effects->fbo->get_id());
    // Its clock: the clip's position in its media (a quarter of 100 frames of 40 ms), in seconds.
    clip.position.set_value(0.25f);
    int input = 0;
    picture.upload_frame(input, qel_ptr<qel_media_clip>(), 0);
    // Drawing through render skips next_frame and prepare_frame, so the clip stays at the position
    // just set: 0.25 * 100 * 0.04 s = 1 s.
    render(nullptr, static_cast<GLuint>(input), "invert", &clip, 8, 6);
    EXPECT_NEAR(plugin_value<double>("invert.so", "ffgl_test_time"), 1.0, 1e-6);
    EXPECT_TRUE(errors().empty());
}

TEST_F(plugin_effects, a_plug_in_that_cannot_instantiate_leaves_black_and_the_program_running)
{
    install({{"failing", "failing.so"}});
    // The error is there straight after the scan, before any clip uses the effect, because
    // counting the parameters already takes an instance.
    EXPECT_EQ(errors(), std::vector<std::string>{"Cannot create FFGL plugin instance " + plugin_folder() + "/failing.so"});
    EXPECT_TRUE(effects->has_effect("failing"));
    EXPECT_EQ(effects->get_param_count("failing"), 0);

    frame_media& picture = make_media(8, 6, 1, solid(rgba8{200, 150, 100, 255}));
    qel_clip& clip = make_clip(&picture);
    clip.effect_names = {"failing"};
    for (int frame = 0; frame < 3; ++frame) {
        const pixel_image drawn = prepared(clip);
        // Alpha must be 0 as well, so this is transparent black. The input is opaque and coloured,
        // so a picture passed through unchanged would fail here.
        EXPECT_EQ(drawn.rgba, std::vector<uint8_t>(drawn.rgba.size(), 0)) << "frame " << frame;
    }
    EXPECT_EQ(plugin_value<int>("failing.so", "ffgl_test_processed"), 0);
    // The clip without it shows its picture again.
    clip.effect_names = {"0-No-Effect"};
    EXPECT_EQ(prepared(clip).at(3, 3).r, 200);
}

TEST_F(plugin_effects, parameters_become_sliders_and_text_parameters_are_never_sent)
{
    install({{"many", "many.so"}});
    ASSERT_EQ(effects->get_param_count("many"), 64);
    qel_clip& clip = make_clip(nullptr);
    const qel_ptr<qel_widget> user(&clip);
    struct slider_case {
        int index;
        std::string label;
        float value;
    };
    for (const slider_case& c : {slider_case{0, "P0", 1.0f}, slider_case{1, "P1", 0.25f}, slider_case{63, "P63", 0.25f}}) {
        qel_ptr<qel_widget> slider = effects->get_param_widget("many", c.index, user);
        ASSERT_TRUE(slider.get()) << c.label;
        EXPECT_EQ(slider->type_id(), 3);
        EXPECT_EQ(slider->get_label(), c.label);
        EXPECT_FLOAT_EQ(slider->get_value(), c.value) << c.label;
    }
    frame_media& picture = make_media(8, 6, 1, solid(rgba8{10, 20, 30, 255}));
    int input = 0;
    picture.upload_frame(input, qel_ptr<qel_media_clip>(), 0);
    render(nullptr, static_cast<GLuint>(input), "many", &clip, 8, 6);
    std::vector<int> sent;
    // Reads six entries past the 64 parameters; they must stay 0, which shows that nothing was
    // sent beyond the count.
    for (size_t i = 0; i < 70; ++i) {
        sent.push_back(plugin_value<int>("many.so", "ffgl_test_value_sets", i));
    }
    std::vector<int> expected(70, 0);
    std::fill(expected.begin(), expected.begin() + 64, 1);
    // Parameter 1 is the text one: it has a slider like the others, yet its value is not sent.
    expected[1] = 0;
    EXPECT_EQ(sent, expected);
}

TEST_F(plugin_effects, each_user_has_its_own_instance_reopened_only_when_its_size_changes)
{
    install({{"invert", "invert.so"}});
    // The parameter probe's instance is gone again, and with it the library.
    EXPECT_EQ(dlopen((plugin_folder() + "/invert.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    frame_media& picture = make_media(80, 60, 1, solid(rgba8{200, 100, 0, 255}));
    int input = 0;
    picture.upload_frame(input, qel_ptr<qel_media_clip>(), 0);
    qel_clip& first = make_clip(nullptr);
    qel_clip& second = make_clip(nullptr);
    // Only the first user's amount becomes 0. The second keeps the default of 1, so red 200 stays
    // 200 for one and turns into 255 - 200 = 55 for the other.
    effects->get_param_widget("invert", 0, qel_ptr<qel_widget>(&first))->set_value(0.0f);
    struct step {
        qel_clip* user;
        int w;
        int h;
        int instances;
        int instantiations;
        uint8_t red;
    };
    // Instances counts those alive, instantiations all made so far. The first user's change to 80
    // x 60 replaces its instance, so 2 stay alive while the total goes from 2 to 3. Its red stays
    // 200, so the new instance was given the amount again.
    const step steps[] = {
        {&first, 64, 48, 1, 1, 200},   {&first, 64, 48, 1, 1, 200}, {&second, 64, 48, 2, 2, 55},
        {&first, 80, 60, 2, 3, 200},   {&first, 80, 60, 2, 3, 200}, {&second, 64, 48, 2, 3, 55},
    };
    for (const step& s : steps) {
        const pixel_image drawn = render(nullptr, static_cast<GLuint>(input), "invert", s.user, s.w, s.h);
        EXPECT_NEAR(drawn.at(s.w / 2, s.h / 2).r, s.red, 1) << s.w;
        EXPECT_EQ(plugin_value<int>("invert.so", "ffgl_test_instances"), s.instances);
        EXPECT_EQ(plugin_value<int>("invert.so", "ffgl_test_instantiations"), s.instantiations);
    }
    effects->release_user(qel_ptr<qel_widget>(&first));
    // The second user's instance is still alive and keeps the library loaded, without which this
    // read would fail.
    EXPECT_EQ(plugin_value<int>("invert.so", "ffgl_test_instances"), 1);
}

TEST_F(plugin_effects, for_the_renderer_a_plug_in_inverts_the_whole_output_at_time_zero)
{
    // The renderer's final effect reaches effects as a user of type 7.
    struct renderer_like : qel_widget {
        int type_id() const override { return 7; }
    };
    install({{"invert", "invert.so"}});
    frame_media& picture = make_media(render_width, render_height, 100, solid(rgba8{30, 60, 90, 255}));
    qel_clip& clip = make_clip(&picture);
    clip.position.set_value(0.25f);
    int input = 0;
    picture.upload_frame(input, qel_ptr<qel_media_clip>(), 0);
    render(nullptr, static_cast<GLuint>(input), "invert", &clip, 16, 12);
    // The clock must stand at 1 first; otherwise the 0 expected below could be just a value that
    // was never set.
    ASSERT_NEAR(plugin_value<double>("invert.so", "ffgl_test_time"), 1.0, 1e-6);

    // As the final effect: the renderer's output, inverted corner to corner, at time 0.
    renderer_like renderer;
    const pixel_image drawn = render(nullptr, static_cast<GLuint>(input), "invert", &renderer, render_width, render_height);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{render_width - 1, render_height - 1}}) {
        EXPECT_NEAR(drawn.at(x, y).r, 225, 1) << x << "," << y;
        EXPECT_NEAR(drawn.at(x, y).g, 195, 1) << x << "," << y;
        EXPECT_NEAR(drawn.at(x, y).b, 165, 1) << x << "," << y;
    }
    // The clip's drawing was 16 wide, so the full render width shows that the input size was sent
    // anew for this user.
    EXPECT_EQ(plugin_value<uint32_t>("invert.so", "ffgl_test_last_input", 0), static_cast<uint32_t>(render_width));
    EXPECT_DOUBLE_EQ(plugin_value<double>("invert.so", "ffgl_test_time"), 0.0);
    // The renderer is a local object, so its instance is released before the object goes out of
    // scope.
    effects->release_user(qel_ptr<qel_widget>(&renderer));
    EXPECT_TRUE(errors().empty());
}
