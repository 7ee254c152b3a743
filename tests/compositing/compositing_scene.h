#pragma once
// What the compositing tests share: the build folder as the program folder (the mode files lie
// there), media of generated frames, and a scene of the real managers on the test GL context with
// a render size of 320 x 240.

#include <GL/glew.h>

#include "compositing/compositing_seams.h"
#include "tests/support/compositing_test_seams.h"
#include "compositing/qel_clip.h"
#include "compositing/qel_effectbase.h"
#include "compositing/qel_effectmanager.h"
#include "compositing/qel_layer.h"
#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "media/qel_cached_media.h"
#include "media/qel_texturepool.h"
#include "shell/frame_values.h"
#include "shell/program_path.h"
#include "shell/qel_config.h"
#include "widgets/qel_widgetregistry.h"

#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <FreeImage.h>
// The image library defines _WINDOWS_ for itself; toolkit headers read after it would take it for Windows.
#undef _WINDOWS_
#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <unistd.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The program folder is fixed at its first use: make it the build folder, where the build places
// "layer-wipe-track".
inline void use_build_folder_as_program_folder()
{
    static const bool done = [] {
        char previous[4096] = {0};
        if (!getcwd(previous, sizeof previous) || chdir(ORVELLA_TEST_BUILD_DIR) != 0) {
            return false;
        }
        make_program_path("");
        return chdir(previous) == 0;
    }();
    (void)done;
}

// The bytes of a remote message to the address with the arguments a sender adds.
inline std::vector<char> osc_message(const char* address, const std::function<void(osc::OutboundPacketStream&)>& arguments)
{
    std::vector<char> buffer(1024);
    osc::OutboundPacketStream stream(buffer.data(), buffer.size());
    stream << osc::BeginMessage(address);
    arguments(stream);
    stream << osc::EndMessage;
    buffer.resize(stream.Size());
    return buffer;
}

// The editor's clip pool as layers reach it: clips it makes, preload clips by place.
class test_pool : public qel_clip_pool {
public:
    qel_ptr<qel_clip> create_clip(qel_cached_media* media) override
    {
        made.push_back(std::make_unique<qel_clip>());
        made.back()->set_media(media);
        return qel_ptr<qel_clip>(made.back().get());
    }
    qel_ptr<qel_clip> clone_clip(const qel_ptr<qel_clip>& clip) override
    {
        made.push_back(std::make_unique<qel_clip>());
        made.back()->copy_settings_from(*clip.get());
        return qel_ptr<qel_clip>(made.back().get());
    }
    void touch_clip(const qel_ptr<qel_clip>&) override {}
    bool release_clip(const qel_ptr<qel_clip>& clip) override
    {
        released.push_back(clip.get());
        return true;
    }
    qel_ptr<qel_clip> get_preload_clip(int place) override
    {
        return place >= 0 && place < static_cast<int>(preloads.size()) ? qel_ptr<qel_clip>(preloads[place].get())
                                                                        : qel_ptr<qel_clip>();
    }
    std::vector<std::unique_ptr<qel_clip>> preloads;
    std::vector<std::unique_ptr<qel_clip>> made;
    std::vector<qel_clip*> released;
    // The pool tracks and layers reach while it exists.
    qel_seam_filling<qel_clip_pool> in_seam{clip_pool_seam, this};
};

struct rgba8 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
};

// A media of generated frames, each a GL texture of power-of-two size with the picture in its
// lower-left part (as the media engine keeps frames). It records the frames asked for.
class frame_media : public qel_cached_media {
public:
    // paint(frame, x, y) gives the colour of a pixel, y counted from the bottom.
    using painter = std::function<rgba8(int frame, int x, int y)>;

    frame_media(int w, int h, int frames, float frame_ms, painter paint, int type = media_type_avi)
        : paint(std::move(paint))
    {
        type_id = type;
        width = w;
        height = h;
        frame_count = static_cast<uint32_t>(frames);
        ms_per_frame = frame_ms;
        update_derived_sizes();
        textures.assign(static_cast<size_t>(frames), 0);
    }
    ~frame_media() override
    {
        for (GLuint texture : textures) {
            if (texture != 0) {
                glDeleteTextures(1, &texture);
            }
        }
    }

    int get_type_id() override { return type_id; }
    bool open(const std::string&) override { return true; }
    void load_frame(int, int) override {}
    void upload_frame(int& frame_texture, qel_ptr<qel_media_clip>, int) override
    {
        const int frame = std::clamp(frame_texture, 0, static_cast<int>(frame_count) - 1);
        requested.push_back(frame_texture);
        GLuint& texture = textures[static_cast<size_t>(frame)];
        if (texture == 0) {
            std::vector<uint8_t> pixels(static_cast<size_t>(pow2_width) * pow2_height * 4, 0);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const rgba8 c = paint(frame, x, y);
                    uint8_t* p = &pixels[(static_cast<size_t>(y) * pow2_width + x) * 4];
                    p[0] = c.r;
                    p[1] = c.g;
                    p[2] = c.b;
                    p[3] = c.a;
                }
            }
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pow2_width, pow2_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels.data());
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        frame_texture = static_cast<int>(texture);
    }

    painter paint;
    std::vector<GLuint> textures;
    std::vector<int> requested;
};

// The width of a picture once its loader thread has read the file (waits up to 20 s for the
// wanted one; returns what the picture has then).
inline int32_t loaded_picture_width(qel_cached_media* picture, int32_t wanted)
{
    int32_t width = 0;
    int32_t height = 0;
    for (int tries = 0; tries < 2000; ++tries) {
        picture->ui_size(width, height);
        if (width == wanted) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return width;
}

inline frame_media::painter solid(rgba8 colour)
{
    return [colour](int, int, int) { return colour; };
}

// A picture file of one colour, written with the image library.
inline std::string write_picture(const std::string& path, int w, int h, rgba8 c)
{
    FIBITMAP* bitmap = FreeImage_Allocate(w, h, 24);
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < w; ++x) {
            row[x * 3 + FI_RGBA_RED] = c.r;
            row[x * 3 + FI_RGBA_GREEN] = c.g;
            row[x * 3 + FI_RGBA_BLUE] = c.b;
        }
    }
    EXPECT_TRUE(FreeImage_Save(FIF_PNG, bitmap, path.c_str(), 0));
    FreeImage_Unload(bitmap);
    return path;
}

// A widget of the given type under the pointer (4 the deletion area, 5 the layer manager, ...).
class typed_widget : public qel_widget {
public:
    explicit typed_widget(int type) : type(type) {}
    int type_id() const override { return type; }
    int type;
};

// The test GL surface (64 x 64 pixels) cleared to black and showing the canvas area left .. right
// x bottom .. top, identity model-view, no depth test.
inline void begin_surface_drawing(double left, double right, double bottom, double top)
{
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, right, bottom, top, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
}

// An effect whose declarations and source the test gives.
class test_effect : public qel_effectbase {
public:
    test_effect(const std::string& effect_name, const std::string& fragment, bool usable = true) : usable(usable)
    {
        name = effect_name;
        source = fragment;
    }
    bool load() override
    {
        if (usable && !compiled) {
            compiled = true;
            compile_and_link();
        }
        return usable;
    }
    void sampler(const std::string& uniform, int offset, bool frame = true)
    {
        qel_sampler_decl decl;
        decl.uniform = uniform;
        decl.offset = offset;
        sampler_decls.push_back(decl);
        if (frame) {
            frame_samplers.push_back(decl);
        }
    }
    void param(const std::string& uniform, int type, double a, double b, double c, double d = 0.0)
    {
        param_decls.push_back(qel_param_decl{uniform, uniform, type, a, b, c, d});
    }
    bool usable;
    bool compiled = false;
};

// One frame's pixels of a texture region, rows bottom first, RGBA.
struct pixel_image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    rgba8 at(int x, int y) const
    {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return rgba8{p[0], p[1], p[2], p[3]};
    }
    bool lit(int x, int y) const
    {
        const rgba8 c = at(x, y);
        return c.r > 127 || c.g > 127 || c.b > 127;
    }
};

// The scene: registry, effect manager (of an empty effects folder), track manager, a fresh
// configuration, the texture pool's black texture. Clips and media made through the scene end
// before the managers.
class compositing_scene : public gl_test {
protected:
    static constexpr int render_width = 320;
    static constexpr int render_height = 240;

    void SetUp() override
    {
        test_seams();
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        use_build_folder_as_program_folder();
        toolkit = std::make_unique<wxInitializer>();
        folder = std::make_unique<temp_folder>("compositing");
        // The settings live as long as the scene, as they live as long as the program: each
        // reference taken meanwhile shares them instead of reading and saving the file again.
        settings_hold = std::make_unique<singleton_ref<qel_config>>();
        log = std::make_unique<log_capture>();
        delete_all_textures();
        texture_pool().make_black_texture();
        registry = std::make_unique<qel_widgetregistry>();
        // No effect packs: the effects the tests make, and the built-in pass-through.
        effects = std::make_unique<qel_effectmanager>(wxString::FromUTF8(folder->path() + "/effects"));
        tracks = std::make_unique<qel_trackmanager>();
        frame_time = 1000;
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            clips.clear();
            tracks.reset();
            media.clear();
            effects.reset();
            registry.reset();
            delete_all_textures();
            log.reset();
            settings_hold.reset();
            folder.reset();
            toolkit.reset();
        }
        gl_test::TearDown();
    }

    qel_track& track(int i) { return *tracks->get_track(i).get(); }

    // The named system effect packs the build places beside the program, in the scene's effects
    // folder, loaded (movies of YUV frames, for one, are shown through "sys_yuv420bgra").
    void install_system_effects(const std::vector<std::string>& packs)
    {
        const std::string into = folder->path() + "/effects";
        std::filesystem::create_directories(into);
        for (const std::string& pack : packs) {
            std::filesystem::copy_file(std::string(ORVELLA_TEST_BUILD_DIR) + "/effects/" + pack + ".fxpack",
                                       into + "/" + pack + ".fxpack", std::filesystem::copy_options::overwrite_existing);
        }
        effects->load_effects(wxString::FromUTF8(into));
    }

    frame_media& make_media(int w, int h, int frames, frame_media::painter paint, int type = media_type_avi)
    {
        media.push_back(std::make_unique<frame_media>(w, h, frames, 40.0f, std::move(paint), type));
        return *media.back();
    }

    qel_clip& make_clip(qel_cached_media* shown)
    {
        clips.push_back(std::make_unique<qel_clip>());
        clips.back()->set_media(shown);
        return *clips.back();
    }

    // A clip of the media as a layer in the slot of track 0.
    qel_layer& show(qel_cached_media* shown, int slot, int on_track = 0)
    {
        qel_clip& clip = make_clip(shown);
        return *tracks->add_clip_as_layer(on_track, slot, qel_ptr<qel_clip>(&clip)).get();
    }

    // Layers made afterwards list the track manager's layer modes as they are then.
    void select_blend(qel_layer& layer, const std::string& name)
    {
        const auto& names = tracks->layer_mode_names;
        const auto found = std::find(names.begin(), names.end(), name);
        ASSERT_NE(found, names.end()) << name;
        layer.mode_choice.select(static_cast<int>(found - names.begin()));
        tracks->mark_track_changed(layer.get_track());
    }

    // A new frame: the frame textures go back to the pool, the counter and the clock advance.
    void next_frame(int ms = 40)
    {
        release_textures_of_kind(texture_kind_frame);
        ++drawn_frame_count;
        frame_time += ms;
    }

    // The clips prepare, the track mixes, its texture is read back.
    pixel_image mix(int on_track = 0)
    {
        tracks->prepare_layer_clips();
        qel_track& t = track(on_track);
        t.mixing_pass();
        pixel_image image;
        image.width = render_width;
        image.height = render_height;
        image.rgba = read_texture_image(t.mixed_texture, GL_RGBA, render_width, render_height);
        EXPECT_EQ(take_gl_error(), static_cast<GLenum>(GL_NO_ERROR));
        return image;
    }

    std::vector<std::string> errors() const { return log->texts(wxLOG_Error); }

    // The effect joins the effect manager's effects under its name.
    test_effect& add_effect(std::unique_ptr<test_effect> effect)
    {
        test_effect& added = *effect;
        effects->effects_by_name[effect->name] = effect.get();
        effects->effects.push_back(std::move(effect));
        return added;
    }

    bool logged(const std::string& part) const
    {
        for (const log_capture::record& r : log->records()) {
            if (r.text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // renderWithFx as a caller uses it: identity matrices around it, the window's framebuffer after.
    pixel_image render(qel_cached_media* shown, GLuint input, const std::string& name, qel_widget* user, int w, int h)
    {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        const GLuint result = effects->renderWithFx(shown, input, name, qel_ptr<qel_widget>(user), w, h);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        pixel_image image;
        image.width = w;
        image.height = h;
        image.rgba = result == pool_black_texture() ? std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0)
                                                    : read_texture_image(result, GL_RGBA, w, h);
        return image;
    }

    std::unique_ptr<wxInitializer> toolkit;
    std::unique_ptr<temp_folder> folder;
    std::unique_ptr<singleton_ref<qel_config>> settings_hold;
    std::unique_ptr<log_capture> log;
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_effectmanager> effects;
    std::unique_ptr<qel_trackmanager> tracks;
    std::vector<std::unique_ptr<frame_media>> media;
    std::vector<std::unique_ptr<qel_clip>> clips;
};
