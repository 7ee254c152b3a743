#pragma once
// Flash movies (".swf") as media, drawn by our own SWF engine (media/swf) straight into a pooled
// texture through a framebuffer object. Nothing is cached: each frame the movie is drawn anew.
//
// Movies with few frames ("ASlimit" under "/media/swf/") are left to play by themselves in real
// time; longer ones are stepped to the frame the clip asks for. ActionScript is not run; the
// movie variables set through the script interface are kept and read back.
//
// Settings under "/media/swf/": "open" (false refuses every Flash movie), "handler" (1 the
// built-in player; 0, the system Flash player elsewhere, falls back to the built-in one with a
// log line; anything else refuses the movie) and "ASlimit".
//
// GUI thread only, GL context current (construction makes the framebuffer object).

#include "media/qel_cached_media.h"

#include <cstdint>
#include <memory>
#include <string>

class FramebufferObject;
class Renderbuffer;
class swf_instance;
class swf_movie_definition;
class swf_renderer;

class qel_cached_swf : public qel_cached_media {
public:
    qel_cached_swf();
    ~qel_cached_swf() override;

    int get_type_id() override { return media_type_swf; }
    bool open(const std::string& name) override;
    // Draws the frame into a texture of the current frame (frame_texture); the mode is not used.
    // The framebuffer bound before is bound again afterwards.
    void load_frame(int frame, int mode) override;
    // Hands out the texture of the frame, drawing it first unless this frame already drew it.
    void upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead) override;
    // x, y from 0 to 1 (y upward) over the picture; code 0 press, 3 an action for another widget.
    void handle_pointer(double x, double y, int code) override;
    bool is_reloadable() override { return true; }
    // The pool has taken this frame's texture back.
    void on_frame_end() override;

    void set_flash_variable(const std::string& name, const std::string& value);
    std::string get_flash_variable(const std::string& name);

    // Movies with more frames than this (and more than one) are stepped to the clip's frame.
    bool is_stepped() const;
    // Tests: the next movie opened with "handler" 0 logs the fallback note again.
    static void forget_fallback_note();

    // frame_time of the last drawn frame (ms); 0 before.
    int64_t last_advance_time = 0;
    // Texture the last frame was drawn into; 0 once the frame has ended.
    uint32_t frame_texture = 0;
    std::unique_ptr<FramebufferObject> framebuffer;
    // 0: the built-in player draws the movie.
    int32_t renderer = 0;
    std::shared_ptr<const swf_movie_definition> movie_definition;
    std::unique_ptr<swf_instance> movie_instance;
    // "ASlimit" as read at open.
    uint32_t as_limit = 10;

private:
    bool open_with_kit();
    // Gives the framebuffer a stencil buffer of the texture's size (clip layers need one).
    void attach_stencil(int texture_width, int texture_height);

    std::unique_ptr<swf_renderer> painter;
    std::unique_ptr<Renderbuffer> stencil_buffer;
    int stencil_width = 0;
    int stencil_height = 0;
    // A frame was drawn since the last frame end, and which.
    bool frame_drawn = false;
    int drawn_frame = -1;
};
