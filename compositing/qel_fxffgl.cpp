/*
 * Runs a plug-in library as an effect, giving each user its own instance and off-screen target so
 * that their states do not mix. The constructor opens a throw-away instance to learn the
 * parameters. Each render then finds or reopens the user's record, passes it time and parameter
 * values and lets the plug-in draw into the record's texture. That texture is left bound on unit 0
 * with its size in image_sizes, ready for the quad that qel_effectmanager::renderWithFx draws.
 * Records own GL objects, so they must be destroyed with the context current.
 */
#include "compositing/qel_fxffgl.h"

#include "compositing/qel_clip.h"
#include "compositing/qel_effectmanager.h"
#include "media/qel_cached_media.h"
#include "media/qel_texturepool.h"
#include "platform/crash_handler.h"
#include "shell/framebuffer_object.h"
#include "shell/log.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widgetregistry.h"

#include <sys/stat.h>

namespace {

// Preload clips (14) and clips (55) keep a position in their media.
qel_clip* clip_user(const qel_ptr<qel_widget>& user)
{
    // Users of other types, such as the renderer, give null, which render takes to mean that there
    // is no media position.
    qel_widget* widget = user.get();
    if (!widget || (widget->type_id() != clip_type && widget->type_id() != preload_clip_type)) {
        return nullptr;
    }
    return dynamic_cast<qel_clip*>(widget);
}

// Asks GL itself, since the caller's framebuffer is not passed in; 0 is the window's own.
GLuint bound_framebuffer()
{
    GLint binding = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
    return static_cast<GLuint>(binding);
}

}  // namespace

qel_fxffgl::plugin_record::plugin_record() = default;

// The plug-in goes first, while the textures it was drawing into still exist.
qel_fxffgl::plugin_record::~plugin_record()
{
    instance.unload();
    free_framebuffer();
}

// The framebuffer goes before the depth buffer and texture attached to it. The texture is a bare
// GL name, so it is deleted by hand and set to 0, which makes a second call harmless.
void qel_fxffgl::plugin_record::free_framebuffer()
{
    framebuffer.reset();
    depth.reset();
    if (colour != 0) {
        glDeleteTextures(1, &colour);
        colour = 0;
    }
}

qel_fxffgl::qel_fxffgl(const std::string& path) : library_path(path)
{
    // Lives only for this constructor; its destructor unloads the plug-in and frees the target
    // again.
    plugin_record probe;
    if (open_instance(probe, 320, 240)) {
        // The first empty name ends the list. No index is skipped, so a position in param_decls is
        // also the plug-in's own parameter number, which render relies on.
        for (int i = 0; i < ffgl::max_parameters && !probe.instance.parameter_name(i).empty(); ++i) {
            const std::string parameter = probe.instance.parameter_name(i);
            param_decls.push_back(qel_param_decl{parameter, parameter, param_widget_slider, 0.0, 1.0,
                                                 probe.instance.parameter_default(i), 0.0});
        }
    } else {
        report_error(wxString::FromUTF8("Cannot create FFGL plugin instance " + library_path));
    }
}

qel_fxffgl::~qel_fxffgl()
{
    instances_by_user.clear();
}

bool qel_fxffgl::open_instance(plugin_record& record, int width, int height)
{
    const GLuint host = bound_framebuffer();
    record.free_framebuffer();
    record.instance.deinstantiate_gl();
    // The size is noted before anything can fail, and opened stays false until the end.
    // ensure_instance can then tell a failed size from a new one.
    record.width = width;
    record.height = height;
    record.opened = false;
    // Sizes the depth buffer can't have are refused before any GL object is made.
    if (width < 1 || height < 1 || width > Renderbuffer::get_max_size() || height > Renderbuffer::get_max_size()) {
        return false;
    }
    // set_effect_texcoords divides by the next power of two, so the texture's sides must agree
    // with that. A 320 x 240 picture in 512 x 256 is read up to 0.625 and 0.9375.
    const int texture_width = effect_power_of_two(width);
    const int texture_height = effect_power_of_two(height);
    glGenTextures(1, &record.colour);
    glBindTexture(GL_TEXTURE_2D, record.colour);
    // The default minifying filter expects mipmaps, and without them the texture would count as
    // incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture_width, texture_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Given the same size as the colour texture, because the framebuffer extension demands equal
    // sizes of all attachments.
    record.depth = std::make_unique<Renderbuffer>(GL_DEPTH_COMPONENT24, texture_width, texture_height);
    record.framebuffer = std::make_unique<FramebufferObject>();
    record.framebuffer->attach_texture(GL_TEXTURE_2D, record.colour);
    record.framebuffer->attach_renderbuffer(record.depth->get_id(), GL_DEPTH_ATTACHMENT_EXT);

    // Should the plug-in crash the program while it loads, the crash report names it and the next
    // start leaves it out.
    platform::set_crash_context(crash_identity(library_path));
    if (record.instance.load(library_path) != ffgl::success) {
        platform::set_crash_context("");
        report_error(wxString::FromUTF8("Cannot open FFGL plugin .dll " + library_path));
        log_printf("qel_fxffgl::open_instance - %s", record.instance.error_text().c_str());
        return false;
    }
    // Instantiation runs plug-in code too, so the crash context is cleared only after it. The
    // viewport is the picture's size, not that of the larger texture.
    record.opened =
        record.instance.instantiate_gl({0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)}) == ffgl::success;
    platform::set_crash_context("");
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, host);
    return record.opened;
}

// The scan compares this text with what an earlier run recorded, so a change of format would make
// old entries stop matching. A file of 52000 bytes with time 1000 reads "plug-in 52000 1000
// /fx/a.so"; if the file can't be examined, the path stands alone.
std::string qel_fxffgl::crash_identity(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return "plug-in " + path;
    }
    return "plug-in " + std::to_string(static_cast<long long>(info.st_size)) + " " +
           std::to_string(static_cast<long long>(info.st_mtime)) + " " + path;
}

bool qel_fxffgl::ensure_instance(const qel_ptr<qel_widget>& user, int width, int height)
{
    if (!user.get()) {
        return false;
    }
    auto found = instances_by_user.find(user.get());
    // The key is a bare address that a new widget can take over, and the record's own pointer to
    // its user tells the two apart.
    if (found != instances_by_user.end() && found->second->user.get() != user.get()) {
        // A user of the same address that died without letting go of its instance.
        instances_by_user.erase(found);
        found = instances_by_user.end();
    }
    if (found == instances_by_user.end()) {
        auto record = std::make_unique<plugin_record>();
        record->user = user;
        // The reference outlives the move below, which hands over ownership but leaves the record
        // where it is.
        plugin_record& made = *record;
        // Stored before opening, so a failure is remembered. After a failure at 640 x 480, further
        // calls at that size return false without loading the library again, and 800 x 600 makes a
        // new attempt.
        instances_by_user[user.get()] = std::move(record);
        if (!open_instance(made, width, height)) {
            report_error(wxString::FromUTF8("Cannot create FFGL plugin instance " + library_path));
        }
        return made.opened;
    }
    plugin_record& record = *found->second;
    if (record.width != width || record.height != height) {
        if (!open_instance(record, width, height)) {
            report_error(wxString::FromUTF8("Cannot create FFGL plugin instance " + library_path));
        }
    }
    return record.opened;
}

bool qel_fxffgl::render(qel_cached_media* media, GLuint input, const qel_ptr<qel_widget>& user, double width,
                        double height)
{
    // Cleared before any early return, so sizes of a previous render do not linger after a
    // failure.
    image_sizes.clear();
    if (!user.get()) {
        return false;
    }
    int w = 0;
    int h = 0;
    // The same arguments give the same size as in renderWithFx, so the plug-in's picture and the
    // effect's target agree.
    qel_effectmanager::effect_render_size(user, width, height, w, h);
    if (!ensure_instance(user, w, h)) {
        return false;
    }
    plugin_record& record = *instances_by_user[user.get()];
    qel_clip* clip = clip_user(user);

    // The plug-in's clock is the clip's position in its media (Position x frames x frame time),
    // in seconds as the standard counts; 0 for the renderer and for clips without media.
    double position_ms = 0.0;
    if (clip && clip->get_media()) {
        const qel_cached_media* shown = clip->get_media();
        // Position 0.5 in 200 frames of 40 ms gives 4000 ms, which the plug-in receives as 4.0
        // seconds.
        position_ms = static_cast<double>(clip->get_position()) * shown->frame_count * shown->ms_per_frame;
    }
    record.instance.set_time(position_ms / 1000.0);
    // Sent before every drawing, so slider changes show in the next picture.
    for (size_t i = 0; i < param_decls.size(); ++i) {
        if (qel_widget* widget = get_widget(user, static_cast<int>(i)).get()) {
            record.instance.set_float_parameter(static_cast<int>(i), widget->get_value());
        }
    }

    GLuint picture = input;
    int picture_width = static_cast<int>(width);
    int picture_height = static_cast<int>(height);
    if (media) {
        // The clip's position chooses the frame, so media without a clip can't be rendered.
        if (!clip) {
            return false;
        }
        // The variable goes in as a frame number and is read back after upload_frame as the name
        // of the texture holding that frame.
        int texture = media->wrap_frame_index(clip->get_current_frame());
        media->upload_frame(texture, qel_ptr<qel_media_clip>(clip), 0);
        picture = static_cast<GLuint>(texture);
        picture_width = media->width;
        picture_height = media->height;
    }
    // This is the size of the plug-in's result, not of the input picture, because the manager's
    // quad samples the result.
    image_sizes.push_back(w);
    image_sizes.push_back(h);

    const GLuint host = bound_framebuffer();
    record.framebuffer->bind();
    if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, host);
        report_error("FBO Bind As Render Target Failed");
        return false;
    }
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // Matrices are not covered by glPushAttrib, so each stack is saved by hand and the plug-in
    // starts from identity.
    for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
        glMatrixMode(mode);
        glPushMatrix();
        glLoadIdentity();
    }
    // The program in use is not covered by glPushAttrib either. One left by another effect would
    // otherwise act on the plug-in's drawing.
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Carries both the picture's size and that of the texture around it, so the plug-in can work
    // out which part to sample.
    const ffgl::texture_struct frame{static_cast<uint32_t>(picture_width), static_cast<uint32_t>(picture_height),
                                     static_cast<uint32_t>(effect_power_of_two(picture_width)),
                                     static_cast<uint32_t>(effect_power_of_two(picture_height)), picture};
    const bool drawn = record.instance.process_opengl(frame, host) == ffgl::success;
    // The plug-in's state goes, whatever it left behind.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, host);
    glUseProgram(0);
    for (GLenum mode : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
        glMatrixMode(mode);
        glPopMatrix();
    }
    glPopAttrib();
    if (!drawn) {
        report_error("FFGL: ProcessOpenGL failed");
    }
    // What the plug-in drew, or the cleared target when it failed.
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, record.colour);
    return true;
}

void qel_fxffgl::release_user(const qel_ptr<qel_widget>& user)
{
    // Erasing destroys the record and with it the instance and target; a user that never rendered
    // here has no entry, and nothing happens.
    instances_by_user.erase(user.get());
    qel_effectbase::release_user(user);
}
