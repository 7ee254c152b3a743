#pragma once
// A clip for tests that ask a media for frames the way a clip does, and the bar code of the
// texture the media hands back (GL context current).

#include "media/qel_cached_media.h"
#include "media/qel_media_clip.h"
#include "tests/support/bar_code.h"
#include "tests/support/gl_test_context.h"

#include <vector>

// The least clip a media can serve: nothing to reset, nothing to read ahead.
struct test_media_clip : qel_media_clip {
    int type_id() const override { return 55; }
    void reset() override {}
    bool read_ahead(std::vector<int32_t>&, int) override { return false; }
};

// A clip of the given class, owned for the test's length.
template <class clip_class>
struct owned_test_clip {
    clip_class clip;
    qel_strong_ptr<qel_widget> owner{&clip};
    qel_ptr<qel_media_clip> ptr() { return qel_ptr<qel_media_clip>(&clip); }
};

// The bar code the texture shows that the media gives the clip for a frame (frame-cached media
// keep rows bottom first, as textures do).
template <class clip_class>
int shown_code(qel_cached_media* media, owned_test_clip<clip_class>& clip, int frame)
{
    int texture = frame;
    media->upload_frame(texture, clip.ptr(), 0);
    const std::vector<uint8_t> pixels =
        read_texture_image(static_cast<GLuint>(texture), GL_BGRA, media->pow2_width, media->pow2_height);
    return read_bar_code(pixels.data(), media->width, media->height, media->pow2_width * 4, 4, true);
}
