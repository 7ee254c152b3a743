#pragma once
// A FreeFrameGL plug-in as an effect: the library in the effects folder (platform/ffgl_host.h)
// with one plug-in instance and one framebuffer per effect user. Each render hands the user's
// parameter values, the clip's time and one input texture to the plug-in, which draws into the
// user's framebuffer; the effect manager then draws that picture into the effect's target.
//
// The plug-in's parameters become sliders 0..1 with the plug-in's defaults (at most 64). A
// plug-in whose instance cannot be made renders nothing: its renders answer false, so the effect
// manager shows black. A plug-in that crashed the program while it loaded is left out by the
// effect manager at later starts. GUI thread only, with the GL context current.

#include "compositing/qel_effectbase.h"
#include "platform/ffgl_host.h"

#include <map>
#include <memory>
#include <string>

class FramebufferObject;
class Renderbuffer;

class qel_fxffgl : public qel_effectbase {
public:
    // Stores the path and finds the plug-in's parameters with an instance of 320 x 240; a plug-in
    // that cannot be instantiated is reported and gets no parameters.
    explicit qel_fxffgl(const std::string& path);
    ~qel_fxffgl() override;

    // Always true: a plug-in has nothing to load ahead.
    bool load() override { return true; }
    bool render(qel_cached_media* media, GLuint input, const qel_ptr<qel_widget>& user, double width,
                double height) override;
    // Drops the user's instance and framebuffer, then what the base keeps.
    void release_user(const qel_ptr<qel_widget>& user) override;
    // A plug-in keeps state of its own.
    bool renders_input_only() const override { return false; }

    // One user's plug-in instance with its render target.
    struct plugin_record {
        plugin_record();
        ~plugin_record();
        void free_framebuffer();

        qel_ptr<qel_widget> user;
        ffgl::instance instance;
        std::unique_ptr<FramebufferObject> framebuffer;
        std::unique_ptr<Renderbuffer> depth;
        GLuint colour = 0;
        // The size the record was last opened at, and whether that worked.
        int width = 0;
        int height = 0;
        bool opened = false;
    };

    // (Re)opens the record at the size: framebuffer, library, instance. Whether the plug-in
    // instance was made. While the plug-in loads, a crash report would name it
    // (platform::set_crash_context with crash_identity).
    bool open_instance(plugin_record& record, int width, int height);
    // The plug-in file as crash reports name it: its size and time with its path, so that a file
    // replaced since counts as another plug-in.
    static std::string crash_identity(const std::string& path);
    // The user's record at that size, made or reopened when needed (a failed open is tried again
    // only at another size). Whether it holds an instance.
    bool ensure_instance(const qel_ptr<qel_widget>& user, int width, int height);

    std::string library_path;
    std::map<const qel_widget*, std::unique_ptr<plugin_record>> instances_by_user;
};
