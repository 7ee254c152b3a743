#pragma once
// A frame-cached movie for frame-cache tests whose frames are made on the spot: smooth colour
// ramps that move with the frame number, or noise that LZF cannot shrink. Its cache folder is
// "cache" inside the given folder.

#include "media/qel_loadedchunk.h"
#include "media/qel_pooledmedia.h"

#include <GL/gl.h>

#include <wx/filename.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

class generated_movie : public qel_pooledmedia {
public:
    generated_movie(const std::string& folder, int32_t w, int32_t h, uint32_t frames, bool lossless = false,
                    bool noise = false, bool with_alpha = false) :
        noise_frames(noise)
    {
        type_id = media_type_avi;
        media_file = wxFileName(wxString::FromUTF8(folder), "generated.avi");
        cache_base = wxFileName::DirName(wxString::FromUTF8(folder + "/cache"));
        wxFileName::Mkdir(cache_base.GetPath(), 0777, wxPATH_MKDIR_FULL);
        check_open(w, h, frames, 40.0f, with_alpha ? 1 : 0, lossless ? 1 : 0);
    }

    // Chunks read for the movie leave memory with it.
    ~generated_movie() override { clear_loaded_chunks(); }

    int get_type_id() override { return type_id; }
    bool open(const std::string&) override { return true; }
    void load_frame(int frame, int) override
    {
        if (frame >= throw_from) {
            throw std::runtime_error("decoder broke");
        }
        qel_frameslot* slot = get_frame_slot(static_cast<uint32_t>(frame));
        std::lock_guard<std::recursive_mutex> guard(slot->lock);
        if (slot->format == 0) {
            const std::vector<uint8_t> pixels = picture(frame);
            slot->store_frame(static_cast<int32_t>(pixels.size()), pixels.data(), GL_BGRA);
        }
    }
    void upload_frame(int&, qel_ptr<qel_media_clip>, int) override {}

    // The BGRA bytes of a frame, rows bottom first.
    std::vector<uint8_t> picture(int frame) const
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        std::mt19937 random(static_cast<uint32_t>(frame) + 1u);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
                if (noise_frames) {
                    for (int c = 0; c < 4; ++c) {
                        p[c] = static_cast<uint8_t>(random());
                    }
                } else {
                    p[0] = static_cast<uint8_t>(x * 4 + frame);
                    p[1] = static_cast<uint8_t>(y * 4);
                    p[2] = static_cast<uint8_t>(128 + frame * 2);
                    p[3] = alpha ? static_cast<uint8_t>(x * 255 / (width - 1)) : 255;
                }
            }
        }
        return pixels;
    }

    bool noise_frames;
    int throw_from = 1 << 30;
};
