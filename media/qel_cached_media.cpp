/*
 * Holds the state that clips share when they show one media: its file, its cache folder, its
 * geometry and one slot per frame. An open calls set_media_file first, which fixes the file time
 * and the cache folder, and check_open later, which stores the geometry and what is derived from
 * it. Slots are made from the stored frame count on the first request, so frames can only be asked
 * for after check_open has succeeded. The set of clip users is guarded by media_lock, while the
 * size queries take slot_lock.
 */
#include "media/qel_cached_media.h"

#include <sys/stat.h>

#include "media/dxt_compressor.h"
#include "media/qel_cache_chunk.h"
#include "media/qel_media_clip.h"
#include "media/qel_texturepool.h"
#include "shell/log.h"
#include "shell/media_warnings.h"
#include "shell/program_path.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "widgets/modal_dialogs.h"

#include <wx/log.h>
#include <wx/thread.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

namespace {

// The operator's folder; empty when the question was cancelled.
wxString choose_cache_folder(const wxString& message)
{
    folder_dialog_request request;
    request.message = message;
    const folder_dialog_answer answer = modal_dialogs::current().choose_folder(request);
    return answer.confirmed ? answer.path : wxString();
}

const wxString separator = wxFileName::GetPathSeparator();

// Safe to apply twice: "/a/cache" becomes "/a/cache/", and "/a/cache/" stays as it is. An empty
// path stays empty, because a lone separator would name the root folder.
wxString with_separator(const wxString& path)
{
    if (path.empty() || path.EndsWith(separator)) {
        return path;
    }
    return path + separator;
}

}  // namespace

// Doubles from 1 until the value is reached, so 720 gives 1024 and 1024 gives itself. Zero and
// negative values give 0, which update_derived_sizes tests for before it divides.
int32_t next_power_of_two(int32_t value)
{
    if (value <= 0) {
        return 0;
    }
    int64_t result = 1;
    while (result < value) {
        result <<= 1;
    }
    return static_cast<int32_t>(result);
}

qel_cached_media::qel_cached_media()
{
    // Slots own heap-manager blocks: keep the manager (and its record of those blocks) alive for
    // as long as the media lives.
    qel_heapmanager::get_instance();
}

qel_cached_media::~qel_cached_media()
{
    for (auto it = frame_slots.rbegin(); it != frame_slots.rend(); ++it) {
        // A decoded frame leaves the frame-memory total with its slot.
        (*it)->release_frame();
        delete *it;
    }
    frame_slots.clear();
    // Comes last, since the slots deleted above own blocks of the heap manager; it pairs with
    // get_instance in the constructor.
    qel_heapmanager::release_instance();
}

// Clips are keyed by address, so adding one twice still counts it once and removing an unknown one
// changes nothing; on_user_count_changed is called in these cases too. The mutex is recursive, so
// that override may call get_user_count on the same thread.
void qel_cached_media::set_clip_user(bool add, qel_ptr<qel_media_clip> clip)
{
    std::lock_guard<std::recursive_mutex> guard(media_lock);
    if (add) {
        clip_users[clip.get()] = clip;
    } else {
        clip_users.erase(clip.get());
    }
    on_user_count_changed(static_cast<int>(clip_users.size()));
}

qel_frameslot* qel_cached_media::get_frame_slot(uint32_t frame)
{
    return frame_slot_unlocked(frame);
}

// Needs at least one frame: with frame_count 0 the vector stays empty and at throws
// std::out_of_range.
qel_frameslot* qel_cached_media::frame_slot_unlocked(uint32_t frame)
{
    // The slots are made once, so a frame count changed afterwards does not resize the vector.
    if (frame_slots.empty()) {
        frame_slots.reserve(frame_count);
        for (uint32_t k = 0; k < frame_count; ++k) {
            frame_slots.push_back(new qel_frameslot(this, static_cast<int32_t>(k)));
        }
    }
    // A frame of -1 arrives here as 4294967295, so with 100 frames it ends at slot 99.
    if (frame > frame_count - 1) {
        frame = frame_count - 1;
    }
    return frame_slots.at(frame);
}

std::string qel_cached_media::get_display_name()
{
    return get_full_name();
}

std::string qel_cached_media::get_full_name() const
{
    return media_file.GetFullName().utf8_string();
}

bool qel_cached_media::check_open(int32_t new_width, int32_t new_height, uint32_t new_frame_count,
                                  float new_ms_per_frame, uint8_t new_alpha, uint8_t new_format4)
{
    // Tested before anything is stored, so a refused call leaves the earlier geometry in place.
    if (new_frame_count == 0) {
        return false;
    }
    width = new_width;
    height = new_height;
    frame_count = new_frame_count;
    ms_per_frame = new_ms_per_frame;
    alpha = new_alpha != 0;
    format4 = new_format4 != 0;
    // Must follow the assignments above: it reads width and height, and alpha decides between the
    // DXT5 and DXT1 size.
    update_derived_sizes();
    if (frame_count > 1) {
        warn_media_framerate_mismatch(ms_per_frame, media_file.GetFullPath());
    }
    return true;
}

void qel_cached_media::set_media_file(const wxString& name)
{
    media_file = wxFileName(name);
    const int type = get_type_id();
    if (type < 3) {
        // The file is only looked at, never opened: a file that cannot be examined gets a file time
        // that no chunk can match.
        struct stat status {};
        if (::stat(media_file.GetFullPath().fn_str(), &status) != 0) {
            file_time = wxDateTime::Now();
            file_time.SetYear(1970);
        } else {
            file_time = wxDateTime(static_cast<time_t>(status.st_mtime));
        }
    }
    cache_base = cache_folder(media_file, type);
    wxLogNull quiet;  // a folder that cannot be made only means the frame cache stays empty
    wxFileName::Mkdir(cache_base.GetPath(), 0777, wxPATH_MKDIR_FULL);
    if (type < 3) {
        // A writer that died before finishing its chunk left its temporary file here.
        remove_abandoned_chunk_files(std::string(cache_base.GetPath().fn_str()));
    }
}

// With mode 1, relpath "cache" and the movie "/clips/intro.avi", the root is "/clips/cache/" and
// the result "/clips/cache/introavi/". Picture folders use mode 1 whatever the setting says.
wxFileName qel_cached_media::cache_folder(const wxFileName& file, int type_id)
{
    int usecache = 0;
    {
        // The inner scope gives the config reference back at once, so this function holds none
        // while the folder dialog is open.
        singleton_ref<qel_config> config;
        usecache = config->get_int("/filecache/", "usecache", 2);
    }
    const int mode = type_id == media_type_picturefolder ? 1 : usecache;

    wxString root;
    if (mode == 0 || mode == 2) {
        const wxString default_root = with_separator(make_program_path("cache"));
        {
            singleton_ref<qel_config> config;
            root = config->get_string("/filecache/", "abspath", default_root);
        }
        root = with_separator(root);
        if (!wxFileName::DirExists(root)) {
            wxLogNull quiet;  // the failure is handled below
            wxFileName::Mkdir(root, 0777, wxPATH_MKDIR_FULL);
        }
        if (!wxFileName::DirExists(root)) {
            const wxString text = wxString::Format("The previous cachepath '%s' does not exist anymore.", root);
            // The dialog is shown only on the main thread. Another thread reports the problem and
            // uses the default root for this call, leaving the setting unchanged.
            if (wxThread::IsMain()) {
                const wxString chosen = choose_cache_folder(text + " Please Choose another one.");
                // After a cancelled dialog the root still names the missing folder and the setting
                // is untouched.
                if (!chosen.empty()) {
                    singleton_ref<qel_config> config;
                    config->set_string("/filecache/", "abspath", chosen + separator);
                    root = with_separator(config->get_string("/filecache/", "abspath", default_root));
                }
            } else {
                report_error(text + " / cannot handle under remote control. serve default path. performance warning");
                root = default_root;
            }
        }
    } else if (mode == 1) {
        wxString relpath;
        {
            singleton_ref<qel_config> config;
            relpath = config->get_string("/filecache/", "relpath", "cache");
        }
        root = file.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR) + relpath + separator;
    }

    wxString folder = root;
    if (type_id < 3) {
        // The extension is part of the folder name, so intro.avi and intro.mov beside each other
        // do not share chunks.
        folder += file.GetName() + file.GetExt();
    }
    folder += separator;
    // The trailing separator makes wxFileName take the whole text as a folder with an empty name,
    // so GetPath on the result returns the full cache folder.
    return wxFileName(folder);
}

void qel_cached_media::register_clip(bool add, qel_ptr<qel_media_clip> clip)
{
    if (add) {
        registered_clips[clip.get()] = clip;
    } else {
        registered_clips.erase(clip.get());
    }
}

int qel_cached_media::get_user_count()
{
    std::lock_guard<std::recursive_mutex> guard(media_lock);
    return static_cast<int>(clip_users.size());
}

int64_t qel_cached_media::frame_bytes_rgba()
{
    std::lock_guard<std::recursive_mutex> guard(slot_lock);
    // Widened before multiplying: 32768 x 32768 x 4 is 4294967296, which no longer fits in 32
    // bits.
    return int64_t{width} * height * 4;
}

int64_t qel_cached_media::frame_bytes_rgb()
{
    std::lock_guard<std::recursive_mutex> guard(slot_lock);
    return int64_t{width} * height * 3;
}

int qel_cached_media::wrap_frame_index(float frame) const
{
    // Infinity and NaN have no remainder that could be converted to an int, so they give frame 0.
    if (frame_count == 0 || !std::isfinite(frame)) {
        return 0;
    }
    // A signed remainder, so that frames before the first count back from the last.
    double index = std::fmod(std::floor(static_cast<double>(frame)), static_cast<double>(frame_count));
    if (index < 0) {
        index += frame_count;
    }
    const int result = static_cast<int>(index);
    return result >= static_cast<int>(frame_count) ? 0 : result;
}

void qel_cached_media::update_derived_sizes()
{
    pow2_width = next_power_of_two(width);
    pow2_height = next_power_of_two(height);
    // The share of a power-of-two texture that the picture covers: a width of 720 in 1024 gives
    // 0.703125. A size of 0 gives 0 instead of a division by zero.
    u_extent = pow2_width > 0 ? static_cast<float>(width) / static_cast<float>(pow2_width) : 0.0f;
    v_extent = pow2_height > 0 ? static_cast<float>(height) / static_cast<float>(pow2_height) : 0.0f;
    dxt_size = static_cast<int32_t>(dxt_image_size(width, height, alpha ? frame_format_dxt5 : frame_format_dxt1));
}

void qel_cached_media::upload_ui_frame(int& frame_texture)
{
    upload_frame(frame_texture, qel_ptr<qel_media_clip>(), 0);
}

uint32_t qel_cached_media::ui_black_texture()
{
    return pool_black_texture();
}

void qel_cached_media::ui_size(int32_t& width_out, int32_t& height_out)
{
    std::lock_guard<std::recursive_mutex> guard(slot_lock);
    width_out = width;
    height_out = height;
}

// Read without slot_lock, unlike ui_size; both values are 0 until update_derived_sizes has run.
void qel_cached_media::ui_extents(float& u_out, float& v_out)
{
    u_out = u_extent;
    v_out = v_extent;
}
