#pragma once
// The pictures the program's own interface draws (skin pictures, picture buttons) are media of the
// media manager. The media folder sits above the toolkit: the toolkit sees a media only as a
// ui_picture, which every media is, and opens one through the ui_picture_opener in the seam, which
// reaches the media manager while one exists. GUI thread only.

#include "shell/qel_seam.h"

#include <cstdint>
#include <string>

class ui_picture {
public:
    // The media's upload with no clip and no look-ahead: in, the frame number; out, the GL texture
    // that now shows it.
    virtual void upload_ui_frame(int& frame_texture) = 0;
    // The texture pool's black texture, which stands for a picture that has no texture yet.
    virtual uint32_t ui_black_texture() = 0;
    // Size in pixels as known so far (a picture whose loader is still reading it measures 1 x 1).
    virtual void ui_size(int32_t& width, int32_t& height) = 0;
    // The picture's part of its power-of-two texture.
    virtual void ui_extents(float& u_extent, float& v_extent) = 0;

protected:
    ~ui_picture() = default;
};

class ui_picture_opener {
public:
    // The named file as a shared media; null when it cannot be opened (the opener reports why).
    // Internal pictures belong to the program's own interface and stay out of the media lists.
    virtual ui_picture* open_ui_picture(const std::string& name, bool internal) = 0;

    virtual ~ui_picture_opener() = default;
};
extern qel_seam<ui_picture_opener> ui_picture_opener_seam;
