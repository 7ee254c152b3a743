/*
 * Decodes one still picture on a thread of its own and turns the result into a GL texture on the
 * GUI thread. After its checks, open starts the thread, whose body is run_loader, and load_picture
 * there produces either plain BGRA rows or a DXT5 image. The data cross to the GUI side through
 * pending, while load_state tells success from a failure that is still to be reported. Size and
 * pending_dxt have to be written before pending is stored, because upload_frame reads them right
 * after loading that pointer. Plain pixels are used up by one upload; compressed ones stay for
 * later frames.
 */
#include <GL/glew.h>

#include "media/qel_cached_pic.h"

#include "media/qel_dxtthread.h"
#include "media/qel_texturepool.h"
#include "shell/log.h"
#include "shell/pixel_helpers.h"
#include "shell/qel_config.h"

#include <wx/thread.h>

// After the toolkit.
#include "media/freeimage_bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

// The loader thread of one picture: joinable, so the picture can wait for it.
class qel_picture_loader : public wxThread {
public:
    explicit qel_picture_loader(qel_cached_pic* picture) : wxThread(wxTHREAD_JOINABLE), picture(picture) {}

protected:
    ExitCode Entry() override
    {
        picture->run_loader();
        return 0;
    }

private:
    // Not owned. The picture's destructor waits for this thread before it frees anything, so the
    // pointer stays valid while Entry runs.
    qel_cached_pic* picture;
};

namespace {

// Zero stands for "not read yet".
std::atomic<int64_t> held_static_texture_limit{0};

// Workers of one DXT encoding when this loader runs alone: as many as the processors allow, of
// the counts the encoder takes (1, 2 or 4).
}  // namespace

std::atomic<int32_t> qel_cached_pic::active_picture_loaders{0};

// Rounds down to whole 4 x 4 blocks. DXT5 takes 16 bytes a block, which is one byte a pixel, so
// 1023 x 770 gives 1020 x 768 and 783360 bytes. A side below 4 becomes 0 while bytes stays at 16,
// which is why load_picture tests both sides before it compresses.
qel_picture_dxt_geometry picture_dxt_geometry(int32_t width, int32_t height)
{
    qel_picture_dxt_geometry geometry;
    geometry.width = std::max(width, 0) / 4 * 4;
    geometry.height = std::max(height, 0) / 4 * 4;
    geometry.bytes = std::max<int64_t>(int64_t{geometry.width} * geometry.height, 16);
    return geometry;
}

qel_cached_pic::qel_cached_pic()
{
    type_id = media_type_picture;
}

qel_cached_pic::~qel_cached_pic()
{
    // The loader writes into this object, so it has to end before any member is freed.
    wait_for_loader();
    uint8_t* data = pending.exchange(nullptr);
    delete[] data;
    // A plain picture's texture is long-lived and its own; a compressed picture's texture belongs
    // to the frame it was shown in and went back to the pool at that frame's end.
    if (!pending_dxt && texture != 0) {
        release_texture(texture);
    }
}

int64_t qel_cached_pic::static_texture_limit()
{
    // Several loader threads can find 0 here at once. Each then reads the setting and stores it,
    // which costs no more than a repeated lookup.
    int64_t limit = held_static_texture_limit.load();
    if (limit == 0) {
        singleton_ref<qel_config> config;
        limit = config->get_int("/media/images/", "image_maxbytes_for_static_texture", 67108864);
        held_static_texture_limit = limit;
    }
    return limit;
}

void qel_cached_pic::forget_static_texture_limit()
{
    held_static_texture_limit = 0;
}

int32_t qel_cached_pic::max_texture_size()
{
    // Needs the GL context, so open asks on the GUI thread and leaves the answer in max_edge for
    // the loader. The 0 stays if GL gives no answer, and load_picture takes 0 as no known limit.
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

bool qel_cached_pic::open(const std::string& name)
{
    bool allowed = true;
    {
        singleton_ref<qel_config> config;
        allowed = config->get_bool("/media/images/", "open", true);
    }
    if (!allowed) {
        error_text = "do not open pics by prefs";
        return false;
    }
    set_media_file(wxString::FromUTF8(name));
    if (!media_file.FileExists()) {
        error_text = "file does not exist";
        return false;
    }
    max_edge = max_texture_size();
    check_open(1, 1, 1, 1000.0f, 0, 0);

    // Set before the thread runs: a quick loader can store its final state before Run returns, and
    // a later store here would overwrite it.
    load_state = state_loading;
    loader = std::make_unique<qel_picture_loader>(this);
    bool started = loader->Create() == wxTHREAD_NO_ERROR;
    if (started) {
        // wxThread priorities go from 0 to 100 with 50 as the default, so 10 ranks decoding well
        // below ordinary threads.
        loader->SetPriority(10);
        started = loader->Run() == wxTHREAD_NO_ERROR;
    }
    if (!started) {
        // Drops the thread object that never ran, so wait_for_loader has nothing to wait for. The
        // caller learns of the failure from the return value, and the idle state keeps
        // report_failed_load quiet.
        loader.reset();
        load_state = state_idle;
        error_text = "cannot start the picture loader";
        return false;
    }
    return true;
}

void qel_cached_pic::wait_for_loader()
{
    if (loader) {
        loader->Wait();
        loader.reset();
    }
}

bool qel_cached_pic::load_finished() const
{
    // Pairs with the release stores in run_loader: whoever sees the end of the load also sees what
    // the loader wrote before it.
    return load_state.load(std::memory_order_acquire) != state_loading;
}

void qel_cached_pic::run_loader()
{
    // The count includes this loader itself, so load_picture compares it with 1, not 0, to learn
    // whether others are decoding.
    ++active_picture_loaders;
    uint8_t* data = load_picture();
    --active_picture_loaders;
    if (data) {
        // Versions count across every picture of the process, so a clip never takes a new
        // picture for one it kept.
        static std::atomic<uint64_t> last_version{0};
        // The order matters: pixels, then version, then state. A reader that sees state_loaded
        // therefore finds the matching version, and upload_frame needs no more than pending
        // itself.
        pending.store(data, std::memory_order_release);
        picture_version.store(++last_version, std::memory_order_relaxed);
        load_state.store(state_loaded, std::memory_order_release);
    } else {
        load_state.store(state_failed, std::memory_order_release);
    }
}

bool qel_cached_pic::should_compress()
{
    const int64_t limit = static_texture_limit();
    if (internal) {
        return false;
    }
    // The limit itself still counts as small enough. At four bytes a pixel, 4096 x 4096 makes
    // 67108864 bytes, exactly the default, and stays uncompressed.
    return frame_bytes_rgba() > limit;
}

uint8_t* qel_cached_pic::load_picture()
{
    const wxString full_path = media_file.GetFullPath();
    // The buffer may refer to the string's own storage, so full_path is a named variable that
    // lives as long as path.
    const wxScopedCharBuffer path = full_path.fn_str();
    if (!path.data()) {
        error_text = "unknown image format ";
        return nullptr;
    }
    try {
        // The file's content decides first; its name is asked only when the content is not
        // recognised.
        FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.data(), 0);
        if (format == FIF_UNKNOWN) {
            format = FreeImage_GetFIFFromFilename(path.data());
        }
        if (format == FIF_UNKNOWN) {
            error_text = "unknown image format ";
            return nullptr;
        }
        bitmap_holder loaded;
        // An unsupported format or a failed load leaves the holder empty. The steps below skip an
        // empty holder, and the test on converted turns it into one error.
        if (FreeImage_FIFSupportsReading(format)) {
            loaded.reset(FreeImage_Load(format, path.data(), 0));
        }

        int shrink = 0;
        int configured_edge = 1024;
        {
            singleton_ref<qel_config> config;
            shrink = config->get_int("/media/images/", "shrink", 0);
            configured_edge = config->get_int("/media/images/", "maxedge", 1024);
        }
        if (shrink == 1) {
            // The smaller limit wins: a driver limit of 16384 and a setting of 1024 give 1024.
            // With the driver's limit unknown the setting stands alone.
            max_edge = max_edge > 0 ? std::min(max_edge, configured_edge) : configured_edge;
        }
        if (loaded.bitmap && !internal && max_edge > 0) {
            const unsigned longer = std::max(FreeImage_GetWidth(loaded.bitmap), FreeImage_GetHeight(loaded.bitmap));
            if (longer > static_cast<unsigned>(max_edge)) {
                // A square of the largest edge, whatever the picture's aspect ratio.
                loaded.reset(FreeImage_Rescale(loaded.bitmap, max_edge, max_edge, FILTER_BILINEAR));
            }
        }

        bitmap_holder converted;
        if (loaded.bitmap) {
            // One pixel format for whatever was loaded, so the copies below can count four bytes a
            // pixel.
            converted.reset(FreeImage_ConvertTo32Bits(loaded.bitmap));
        }
        if (!converted.bitmap || !FreeImage_HasPixels(converted.bitmap) || FreeImage_GetWidth(converted.bitmap) == 0 ||
            FreeImage_GetHeight(converted.bitmap) == 0) {
            error_text = "cannot open image format ";
            return nullptr;
        }
        const int32_t picture_width = static_cast<int32_t>(FreeImage_GetWidth(converted.bitmap));
        const int32_t picture_height = static_cast<int32_t>(FreeImage_GetHeight(converted.bitmap));
        {
            std::lock_guard<std::recursive_mutex> guard(slot_lock);
            check_open(picture_width, picture_height, 1, 1000.0f, 0, 0);
        }

        // Asked after check_open has recorded the real size; until then the media measures 1 x 1.
        const int64_t rgba_bytes = frame_bytes_rgba();
        // Sized for plain pixels, which is ample for DXT5 at a quarter of that.
        std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(rgba_bytes)]);
        if (!data) {
            error_text = "not enough memory for the picture";
            return nullptr;
        }

        const qel_picture_dxt_geometry dxt = picture_dxt_geometry(picture_width, picture_height);
        if (should_compress() && dxt.width > 0 && dxt.height > 0) {
            if (dxt.width != picture_width || dxt.height != picture_height) {
                // The media keeps its unrounded size. upload_frame gets the rounded one again from
                // picture_dxt_geometry, so both sides must use that function.
                converted.reset(FreeImage_Rescale(converted.bitmap, dxt.width, dxt.height, FILTER_BILINEAR));
                if (!converted.bitmap) {
                    error_text = "cannot open image format ";
                    return nullptr;
                }
            }
            // The encoder takes rows of exactly width x 4 bytes in red, green, blue, alpha order.
            const size_t row_bytes = size_t(dxt.width) * 4;
            std::unique_ptr<uint8_t[]> rows;
            uint8_t* pixels = FreeImage_GetBits(converted.bitmap);
            // Rows without padding are encoded in place; the extra copy is made only when the
            // pitch differs.
            if (FreeImage_GetPitch(converted.bitmap) != row_bytes) {
                rows.reset(new (std::nothrow) uint8_t[row_bytes * size_t(dxt.height)]);
                if (!rows) {
                    error_text = "not enough memory for the picture";
                    return nullptr;
                }
                for (int32_t y = 0; y < dxt.height; ++y) {
                    std::memcpy(rows.get() + row_bytes * size_t(y), FreeImage_GetScanLine(converted.bitmap, y), row_bytes);
                }
                pixels = rows.get();
            }
            // Swaps in place, which is harmless because the pixels belong to converted or rows and
            // both end with this call.
            swap_red_blue_rgba(pixels, row_bytes * size_t(dxt.height));
            const int workers = active_picture_loaders.load() > 1 ? 1 : dxt_all_workers;
            compress_dxt_threaded(dxt.width, dxt.height, pixels, data.get(), 2, workers);
            pending_dxt_bytes = dxt.bytes;
            pending_dxt = true;
        } else {
            const size_t row_bytes = size_t(picture_width) * 4;
            for (int32_t y = 0; y < picture_height; ++y) {
                std::memcpy(data.get() + row_bytes * size_t(y), FreeImage_GetScanLine(converted.bitmap, y), row_bytes);
            }
            pending_dxt = false;
        }
        // Ownership goes to run_loader and on into pending; upload_frame or the destructor deletes
        // the array.
        return data.release();
    } catch (const std::bad_alloc&) {
        error_text = "not enough memory for the picture";
    } catch (...) {
        error_text = "cannot open image format ";
    }
    return nullptr;
}

void qel_cached_pic::report_failed_load()
{
    // On another thread the state stays state_failed, so a later call on the main thread still
    // reports it.
    if (!wxThread::IsMain()) {
        return;
    }
    int expected = state_failed;
    // Both upload_frame and on_frame_end come here again and again; the exchange lets just one
    // call move the state on and show the message.
    if (load_state.compare_exchange_strong(expected, state_failure_reported, std::memory_order_acq_rel)) {
        wxString text = wxString::Format("not opening %s ", media_file.GetFullPath());
        if (!error_text.empty()) {
            text += "\n" + wxString::FromUTF8(error_text);
        }
        report_error(text);
    }
}

void qel_cached_pic::on_frame_end()
{
    report_failed_load();
}

uint64_t qel_cached_pic::still_picture_version()
{
    return load_state.load(std::memory_order_acquire) == state_loaded ? picture_version.load(std::memory_order_relaxed) : 0;
}

void qel_cached_pic::upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead)
{
    clip.release();
    report_failed_load();

    // A name kept from an earlier upload counts only while GL still knows it as a texture.
    uint32_t out = (texture != 0 && glIsTexture(texture)) ? texture : pool_black_texture();
    uint8_t* data = pending.load(std::memory_order_acquire);
    if (data) {
        GLint unpack_buffer = 0;
        if (glBindBuffer) {
            glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
            // With an unpack buffer bound, GL would take the data pointer as an offset into that
            // buffer. It is unbound for the upload and bound again below.
            if (unpack_buffer != 0) {
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            }
        }
        if (pending_dxt) {
            const qel_picture_dxt_geometry dxt = picture_dxt_geometry(width, height);
            texture = get_texture(width, height, texture_kind_frame, texture_type_dxt5, GL_RGBA8);
            glBindTexture(GL_TEXTURE_2D, texture);
            // pending stays set on this path, so the next call uploads the same image again into a
            // texture of its own frame.
            glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, dxt.width, dxt.height, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
                                      static_cast<GLsizei>(pending_dxt_bytes), data);
            // This frame's texture is the one that shows the picture: the texture of an earlier
            // frame went back to the pool at that frame's end.
            out = texture;
        } else {
            // out is not changed here: this call still hands out the earlier texture or black, and
            // the new one appears from the next call on.
            texture = get_texture(width, height, texture_kind_long_lived, texture_type_plain, GL_RGBA8);
            glBindTexture(GL_TEXTURE_2D, texture);
            // GL reorders BGRA itself, so this path needs no channel swap. Rows are multiples of 4
            // bytes and fit GL's default unpack alignment.
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, data);
            // GL has taken its copy when the upload call returns, so the pixels can go at once.
            pending.store(nullptr, std::memory_order_relaxed);
            delete[] data;
        }
        if (unpack_buffer != 0) {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack_buffer));
        }
    }
    frame_texture = static_cast<int>(out);
}
