/*
 * Plays a Flash movie by drawing it into a pooled texture for the frame in which it is shown. open
 * reads the settings, measures the movie and builds the definition, the instance that holds the
 * playing state, and the painter. upload_frame calls load_frame unless a fitting drawing exists,
 * and load_frame moves the instance on by the elapsed frame_time before the painter draws it
 * through the framebuffer object. on_frame_end forgets the texture and the drawn marks, so it has
 * to run between frames. Pointer events and variables go to the same instance.
 */
#include <GL/glew.h>

#include "media/qel_cached_swf.h"

#include "media/qel_texturepool.h"
#include "media/swf/swf_instance.h"
#include "media/swf/swf_movie.h"
#include "media/swf/swf_renderer.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/framebuffer_object.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <algorithm>
#include <atomic>

namespace {

// Process-wide, so the note appears once however many movies are opened.
std::atomic<bool> control_fallback_logged{false};

}  // namespace

qel_cached_swf::qel_cached_swf()
{
    type_id = media_type_swf;
    framebuffer = std::make_unique<FramebufferObject>();
}

qel_cached_swf::~qel_cached_swf()
{
    // The drawing side deletes GL objects (also when a reload rebuilds the media in place).
    glcontextfence fence;
    // Released by hand because members are destroyed after this body, when the fence has already
    // gone.
    movie_instance.reset();
    movie_definition.reset();
    painter.reset();
    stencil_buffer.reset();
    framebuffer.reset();
}

bool qel_cached_swf::open(const std::string& name)
{
    bool allowed = true;
    int handler = 0;
    {
        singleton_ref<qel_config> config;
        allowed = config->get_bool("/media/swf/", "open", true);
        handler = config->get_int("/media/swf/", "handler", 0);
        // A negative setting wraps to a huge limit: -1 becomes 4294967295, which no frame count
        // exceeds, so no movie is stepped.
        as_limit = static_cast<uint32_t>(config->get_int("/media/swf/", "ASlimit", 10));
    }
    if (!allowed) {
        return false;
    }
    set_media_file(wxString::FromUTF8(name));
    const swf_movie_info info = get_swf_movie_info(media_file.GetFullPath().utf8_string());
    // Version 0 marks a movie whose header could not be read; the reason is in info.error.
    if (info.version == 0) {
        report_error("flash error: can't get info");
        error_text = info.error;
        return false;
    }
    // Frames a second become milliseconds a frame: 25 gives 40.
    check_open(info.width, info.height, info.frame_count, static_cast<float>(1000.0 / info.frame_rate), 0, 0);

    switch (handler) {
    case 0:
        // There is no system Flash player here: the built-in one plays the movie.
        if (!control_fallback_logged.exchange(true)) {
            log_string("Flash movies play with the built-in SWF player (no system Flash player on this system)");
        }
        return open_with_kit();
    case 1:
        return open_with_kit();
    default:
        error_text = "the Flash player setting \"handler\" is neither 0 nor 1";
        return false;
    }
}

bool qel_cached_swf::open_with_kit()
{
    set_swf_verbose_parse(true);
    std::string error;
    movie_definition = load_swf_movie_file(media_file.GetFullPath().utf8_string(), error);
    if (!movie_definition) {
        error_text = error;
        return false;
    }
    // The parsed definition is constant; whatever changes during play is kept in the instance.
    movie_instance = std::make_unique<swf_instance>(movie_definition);
    painter = std::make_unique<swf_renderer>();
    renderer = 0;
    return true;
}

void qel_cached_swf::forget_fallback_note()
{
    control_fallback_logged = false;
}

bool qel_cached_swf::is_stepped() const
{
    // With a limit of 10, a movie of 10 frames plays by itself and one of 11 is stepped. The first
    // test keeps a single frame from being stepped even when the limit is 0.
    return frame_count > 1 && frame_count > as_limit;
}

void qel_cached_swf::attach_stencil(int texture_width, int texture_height)
{
    // The buffer is kept between frames and made anew only when the texture size changes.
    if (!stencil_buffer || stencil_width != texture_width || stencil_height != texture_height) {
        stencil_buffer = std::make_unique<Renderbuffer>(GL_DEPTH24_STENCIL8_EXT, texture_width, texture_height);
        stencil_width = texture_width;
        stencil_height = texture_height;
    }
    // One packed buffer holds 24 bits of depth and 8 of stencil, so it serves both attachment
    // points.
    framebuffer->attach_renderbuffer(stencil_buffer->get_id(), GL_STENCIL_ATTACHMENT_EXT);
    framebuffer->attach_renderbuffer(stencil_buffer->get_id(), GL_DEPTH_ATTACHMENT_EXT);
    if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT) {
        // Without a stencil buffer clip layers are drawn unmasked.
        framebuffer->unbind_attachment(GL_STENCIL_ATTACHMENT_EXT);
        framebuffer->unbind_attachment(GL_DEPTH_ATTACHMENT_EXT);
    }
}

void qel_cached_swf::load_frame(int frame, int mode)
{
    // Returning early leaves frame_texture as it is; while that is 0, upload_frame hands out
    // black.
    if (renderer != 0 || !movie_instance || width <= 0 || height <= 0) {
        return;
    }
    frame_texture = get_texture(width, height, texture_kind_frame, texture_type_plain, GL_RGBA8);
    const qel_texture_record* record = texture_pool().find(frame_texture);
    if (!frame_texture || !record) {
        return;
    }

    gl_buffer_state state;
    push_gl_state(state);
    GLint previous_framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous_framebuffer);
    framebuffer->bind();
    framebuffer->attach_texture(GL_TEXTURE_2D, frame_texture);
    // Takes the texture's recorded size, not the movie's, because EXT framebuffer objects want
    // attachments of equal size.
    attach_stencil(record->width, record->height);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);

    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom 1 and top -1 turn the y axis round, so y = -1 lies on the viewport's upper edge.
    glOrtho(-1.0, 1.0, 1.0, -1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);

    if (is_stepped()) {
        movie_instance->goto_frame(static_cast<uint32_t>(std::max(frame, 0)));
    }
    const int64_t now = frame_time.load();
    // frame_time counts milliseconds and advance takes seconds: going from 5000 to 5040 passes
    // 0.04.
    movie_instance->advance(static_cast<double>(now - last_advance_time) / 1000.0);
    // Tested before drawing, so a movie that has run out shows its beginning in this same frame.
    if (movie_instance->has_looped()) {
        movie_instance->restart();
    }
    painter->set_viewport(0, 0, width, height);
    painter->display(*movie_instance);
    last_advance_time = now;

    // The pool may delete the texture later: the framebuffer must not keep it alive.
    framebuffer->unbind_attachment(GL_COLOR_ATTACHMENT0_EXT);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous_framebuffer));
    pop_gl_state(state);
    frame_drawn = true;
    drawn_frame = frame;
}

void qel_cached_swf::upload_frame(int& frame_texture_inout, qel_ptr<qel_media_clip> clip, int look_ahead)
{
    if (renderer != 0 || !movie_instance) {
        frame_texture_inout = static_cast<int>(pool_black_texture());
        return;
    }
    // The argument comes in as a frame number and goes out as a texture name, so the number is
    // saved first.
    const int frame = frame_texture_inout;
    // A movie that plays by itself is drawn once between frame ends, whoever asks. A stepped one
    // is drawn again when another frame number is wanted.
    if (!frame_drawn || (is_stepped() && frame != drawn_frame)) {
        load_frame(frame, 4);
    }
    frame_texture_inout = static_cast<int>(frame_texture ? frame_texture : pool_black_texture());
}

void qel_cached_swf::on_frame_end()
{
    frame_drawn = false;
    drawn_frame = -1;
    frame_texture = 0;
}

void qel_cached_swf::handle_pointer(double x, double y, int code)
{
    if (renderer != 0 || !movie_instance || code == 3) {
        return;
    }
    // Code 0 alone means a pressed button; the other codes that get here count as released. The
    // movie's y runs downward, so (0.25, 0.75) on a 400 x 200 movie becomes (100, 50).
    const int buttons = code == 0 ? 1 : 0;
    movie_instance->notify_mouse(static_cast<int>(x * width), static_cast<int>((1.0 - y) * height), buttons);
}

void qel_cached_swf::set_flash_variable(const std::string& name, const std::string& value)
{
    // Without an open movie the value is dropped, and get_flash_variable answers with an empty
    // string.
    if (renderer == 0 && movie_instance) {
        movie_instance->set_variable(name, value);
    }
}

std::string qel_cached_swf::get_flash_variable(const std::string& name)
{
    if (renderer == 0 && movie_instance) {
        return movie_instance->get_variable(name);
    }
    return std::string();
}
