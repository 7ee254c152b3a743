/*
 * Opens media files, live devices and picture bridges by name, owns the opened objects through one
 * map, and gives their memory back while the program runs. A file request goes through open_media,
 * which normalises the name, looks it up, judges the type, makes and opens an object of the
 * fitting class, and enters it in the map and, unless it is internal, in the sorted name lists.
 * Live devices and jitter bridges reach the same map by their own routes at start. media_lock
 * guards the map and range_lock the loaded chunk ranges. The frame-cache threads also walk the
 * map, so they are paused before an object is rebuilt in place and stopped before the destructor
 * deletes any media.
 */
#include "media/qel_mediamanager.h"

#include "media/dxt_worker_pool.h"
#include "media/gui_thread_tasks.h"
#include "media/movie_open_ahead.h"
#include "media/movie_reader.h"
#include "media/qel_cached_avi.h"
#include "media/qel_cached_media.h"
#include "media/qel_cachedpicturefolder.h"
#include "media/qel_cachedquicktime.h"
#include "media/qel_cachedtext.h"
#include "media/qel_compressthread.h"
#include "media/qel_ffmpegmedia.h"
#include "media/qel_livecapture.h"
#include "media/qel_loadedchunk.h"
#include "media/qel_media_clip.h"
#include "media/qel_mediaclassjitter.h"
#include "media/media_seams.h"
#include "media/qel_cached_pic.h"
#include "media/qel_pooledmedia.h"
#include "media/qel_queueingcacheloader.h"
#include "media/qel_cached_swf.h"
#include "media/qel_texturepool.h"
#include "media/qel_videobridge.h"
#include "media/swf/swf_movie.h"
#include "platform/process.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "shell/qel_heapmanager.h"
#include "shell/qel_streamtexture.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_widgetregistry.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/thread.h>

// After the toolkit: the image library's header poses as the system's window header.
#include <FreeImage.h>
#undef _WINDOWS_

#include <algorithm>
#include <deque>
#include <new>
#include <thread>

namespace {

// Picture files that belong to a numbered sequence open as picture folders.
bool picture_sequence_accepts_file(const std::string& path)
{
    return qel_cachedpicturefolder::accepts_file(path);
}

// Movie files that the FFmpeg media claims: every file it can open, unless the codec choice for
// the file says otherwise.
bool ffmpeg_claims_file(const std::string& path)
{
    return qel_ffmpegmedia::use_ffmpeg_for_file(path);
}

// Both the list entry and the test in open_media come from here. They match only while the
// translation stays the one that was in force when the entry was added.
wxString new_text_entry()
{
    return wxGetTranslation("New ..");
}

// Sorts the whole list again after appending, so names that open_live_device and
// open_jitter_bridges appended without sorting fall into order too. The sort is stable: names with
// equal keys stay in the order they came.
void insert_sorted(std::vector<std::string>& list, const std::string& name)
{
    list.push_back(name);
    std::stable_sort(list.begin(), list.end(), media_name_less);
}

}  // namespace

// Compares bare file names in lower case, without folder or extension. "b/Sky.avi" and "a/sky.mov"
// both give the key "sky", so neither is less than the other; do not use this order to tell two
// files apart.
bool media_name_less(const std::string& a, const std::string& b)
{
    const std::string key_a = wxFileName(wxString::FromUTF8(a)).GetName().Lower().utf8_string();
    const std::string key_b = wxFileName(wxString::FromUTF8(b)).GetName().Lower().utf8_string();
    return key_a < key_b;
}

qel_mediamanager::qel_mediamanager()
{
    physical_memory = physical_memory_bytes();
    // DXT workers for the whole run, one per processor the program may run on: encoding a picture
    // costs no thread start.
    dxt_worker_pool::start_shared(platform::usable_processor_count());

    // Textures are set up before the threads start and before any medium is opened, so stream
    // textures made from here on already come from the pool.
    delete_all_textures();
    texture_pool().make_black_texture();
    use_texture_pool_for_stream_textures();
    use_texture_pool_for_skin();

    compressor = std::make_unique<qel_compressthread>();
    // A failed start is only logged and the program goes on; the object stays in place, so a set
    // pointer does not prove that the thread runs.
    if (!compressor->start(10)) {
        log_printf("qel_mediamanager::qel_mediamanager - cannot start the compress thread");
    }
    loader = std::make_unique<qel_queueingcacheloader>();
    if (!loader->start(20)) {
        log_printf("qel_mediamanager::qel_mediamanager - cannot start the cache loader");
    }

    text_names.push_back(new_text_entry().utf8_string());
    update_all_choice2_rows();

    // The SWF engine reports into the program log.
    set_swf_log_callback([](const std::string& text) { log_string("gameswf: " + wxString::FromUTF8(text)); });

    int jitter_bridges = 0;
    bool offer_virtual_camera = true;
    bool open_live = true;
    {
        singleton_ref<qel_config> config;
        // Without a config entry no jitter bridge is opened, while the virtual camera and the live
        // devices are on.
        jitter_bridges = config->get_int("/media/jitter_bridges/", "open", 0);
        offer_virtual_camera = config->get_bool("/media/virtual/", "open", true);
        open_live = config->get_bool("/media/live/", "open", true);
    }
    open_jitter_bridges(jitter_bridges);
    quicktime_used = false;
    if (offer_virtual_camera) {
        qel_livecapture::register_own_virtual_camera(true);
    }
    if (open_live) {
        open_live_devices_at_start();
    }
}

// Takes things down in dependency order: first whatever still works on media in the background,
// then the tasks those threads left behind, then the media, and last the textures and the DXT
// workers that the media may still use while they close.
qel_mediamanager::~qel_mediamanager()
{
    opener.reset();
    if (compressor) {
        compressor->stop();
        compressor.reset();
    }
    if (loader) {
        loader->stop();
        loader.reset();
    }

    // What the threads left for the GUI thread still finds its media.
    run_gui_thread_tasks();
    clear_loaded_chunks();
    qel_pooledmedia::free_upload_buffer();
    {
        std::lock_guard<std::mutex> guard(range_lock);
        // The ranges are keyed by raw media pointers, so they go before the objects they point at.
        chunk_ranges.clear();
    }

    for (;;) {
        // Takes one medium out of the map at a time and deletes it after the lock is released.
        // media_lock is not recursive, so a destructor that asked the manager for a medium while
        // the lock was held would block for good.
        qel_cached_media* first = nullptr;
        {
            std::lock_guard<std::mutex> guard(media_lock);
            if (media.empty()) {
                break;
            }
            first = media.begin()->second;
            media.erase(media.begin());
        }
        delete first;
    }
    // Movie pipelines end on their own threads; their textures go before the pool's.
    qel_ffmpegmedia::wait_for_pipelines();

    set_swf_log_callback(nullptr);
    qel_livecapture::register_own_virtual_camera(false);
    delete_all_textures();
    // Undoes use_texture_pool_for_stream_textures from the constructor, so that no stream texture
    // made later asks the pool.
    set_stream_texture_source(default_stream_texture_source());
    dxt_worker_pool::stop_shared();
}

// Gives the absolute path that serves as map key, so that different spellings of one file meet in
// one entry. With the working folder "/show", "a/../b.avi" becomes "/show/b.avi". The file need
// not exist.
std::string qel_mediamanager::normalised_path(const std::string& name)
{
    wxFileName file(wxString::FromUTF8(name));
    file.Normalize(wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
                   wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT);
    return file.GetFullPath().utf8_string();
}

movie_open_ahead& qel_mediamanager::open_ahead()
{
    // Made at the first request only; a run that never opens movies ahead leaves it null, which
    // the destructor's reset accepts.
    if (!opener) {
        opener = std::make_unique<movie_open_ahead>(1, qel_ffmpegmedia::new_reader);
    }
    return *opener;
}

void qel_mediamanager::open_movies_ahead(const std::vector<std::string>& names)
{
    std::deque<std::string> paths;
    for (const std::string& name : names) {
        // Names of media open already, and names the media manager gives no movie for, are left out.
        std::string path = normalised_path(name);
        // Looks up both spellings, as open_media does. The type is judged by name alone because
        // media_type_of may have to open the file, which is the very work to be moved out of the
        // way here.
        if (!find_media(name) && !find_media(path) &&
            media_type_by_name(wxString::FromUTF8(path)) == media_type_movie_candidate) {
            paths.push_back(std::move(path));
        }
    }
    if (!paths.empty()) {
        open_ahead().want(paths);
    }
}

// Settles the type in order of cost: first by name, then by asking the FFmpeg media, then by
// extension, and only at the end by opening the file. "clip.mov" is an FFmpeg medium if FFmpeg
// claims it and a QuickTime medium otherwise; an unclaimed "clip.mkv" is an AVI medium if the
// reader can open it, else unknown.
int qel_mediamanager::media_type_of(const wxString& file_name)
{
    const wxString full_path = wxFileName(file_name).GetFullPath();
    const int by_name = media_type_by_name(file_name);
    if (by_name != media_type_movie_candidate) {
        return by_name;
    }
    if (ffmpeg_claims_file(full_path.utf8_string())) {
        return media_type_ffmpeg;
    }
    const wxString extension = wxFileName(file_name).GetExt().Lower();
    if (extension == "avi" || extension == "mpg" || extension == "mpeg") {
        return media_type_avi;
    }
    if (extension == "mov") {
        return media_type_quicktime;
    }
    // Any other movie the reader decodes, set to the internal codec, goes the AVI way.
    movie_reader probe(full_path.utf8_string());
    if (probe.open() == movie_ok) {
        return media_type_avi;
    }
    return media_type_unknown;
}

// Judges by the name alone and never opens the file. Whatever is not recognised comes back as a
// movie candidate, even a text file or a name without extension, so that result means "not decided
// yet" and not "is a movie".
int qel_mediamanager::media_type_by_name(const wxString& file_name)
{
    const wxFileName file(file_name);
    const wxString full_path = file.GetFullPath();
    if (full_path.empty()) {
        return media_type_unknown;
    }
    const wxScopedCharBuffer native = full_path.fn_str();
    // The image library looks only at the extension here. This test comes first, so an extension
    // it knows wins over the checks below.
    if (native.data() && FreeImage_GetFIFFromFilename(native.data()) != FIF_UNKNOWN) {
        return media_type_picture;
    }
    const wxString extension = file.GetExt().Lower();
    if (extension == "qelbridge") {
        return media_type_videobridge;
    }
    if (extension == "qeltext" || file.GetName().StartsWith("(qel_text)")) {
        return media_type_text;
    }
    if (extension == "swf") {
        return media_type_swf;
    }
    return media_type_movie_candidate;
}

void qel_mediamanager::report_open_failure(const std::string& path, const std::string& error_text)
{
    wxString text = wxString::Format("not opening %s ", wxString::FromUTF8(path));
    if (!error_text.empty()) {
        text += "\n" + wxString::FromUTF8(error_text);
    }
    report_error(text);
}

// Returns the medium for a name, opening it if needed. The pointer stays owned by the manager.
// Null comes back for the name "null" in any letter case, for an unknown type, for a failed open,
// and for in_place when nothing is open under the name.
qel_cached_media* qel_mediamanager::open_media(const std::string& name, bool internal, bool in_place)
{
    if (wxString::FromUTF8(name).IsSameAs("null", false)) {
        return nullptr;
    }
    std::string path = normalised_path(name);

    qel_cached_media* existing = nullptr;
    {
        std::lock_guard<std::mutex> guard(media_lock);
        // The name as given is tried first because some keys are not normalised paths: text media
        // and live devices are kept under names of their own.
        auto it = media.find(name);
        if (it == media.end()) {
            it = media.find(path);
        }
        if (it != media.end()) {
            existing = it->second;
            // From here on path is the key found in the map, which reopen_in_place needs to put
            // the new object in the same entry.
            path = it->first;
        }
    }
    if (in_place) {
        return existing ? reopen_in_place(path, existing) : nullptr;
    }
    if (existing) {
        return existing;
    }

    const int type = media_type_of(wxString::FromUTF8(path));
    std::unique_ptr<qel_cached_media> made;
    // What open is given: the path, but for text media the name part (or the typed text).
    std::string open_name = path;
    try {
        // The image library cannot tell a single picture from a numbered sequence by name, so the
        // folder class is asked. Both cases share the picture type here and part only in the class
        // that is made.
        if (type == media_type_picture && !picture_sequence_accepts_file(path)) {
            made = std::make_unique<qel_cached_pic>();
        } else if (type == media_type_picture) {
            made = std::make_unique<qel_cachedpicturefolder>();
        } else if (type == media_type_avi) {
            made = std::make_unique<qel_cached_avi>();
        } else if (type == media_type_quicktime) {
            made = std::make_unique<qel_cachedquicktime>();
        } else if (type == media_type_ffmpeg) {
            made = std::make_unique<qel_ffmpegmedia>();
        } else if (type == media_type_swf) {
            // The constructor makes a framebuffer object.
            glcontextfence fence;
            made = std::make_unique<qel_cached_swf>();
        } else if (type == media_type_text) {
            made = std::make_unique<qel_cachedtext>();
            open_name = wxFileName(wxString::FromUTF8(path)).GetFullName().utf8_string();
        } else if (type == media_type_videobridge) {
            // The order of the tests matters for the next branch: the entry for a new text is
            // recognised only once no file type has fitted. It is compared with name, since
            // normalising has already turned path into a file path.
            made = std::make_unique<qel_videobridge>();
        } else if (wxString::FromUTF8(name) == new_text_entry()) {
            auto text = std::make_unique<qel_cachedtext>();
            // The operator types the text; it names the media.
            path = text->edit_text(name);
            open_name = path;
            made = std::move(text);
        } else {
            // Only the GUI thread reports an unknown type; a call from another thread just gets
            // null.
            if (wxThread::IsMain()) {
                report_error("Cannot open this media type: " + wxString::FromUTF8(path));
            }
            return nullptr;
        }

        // Both flags are set before open runs, so code called from inside open already sees them.
        made->internal = internal;
        made->opening = true;
        if (!made->open(open_name)) {
            report_open_failure(path, made->error_text);
            if (compressor) {
                // The compress thread may hold queued jobs that point at this object. They must go
                // before the return, where the unique_ptr deletes it.
                compressor->remove_media_jobs(made.get());
            }
            return nullptr;
        }
        made->opening = false;
    } catch (...) {
        report_error(wxString::Format("Error opening %s\nNo media handler", wxString::FromUTF8(path)));
        return nullptr;
    }
    // Every text medium is a new one: it is kept under its own numbered name, so two texts never
    // take each other's place.
    if (made->get_type_id() == media_type_text) {
        path = made->get_full_name();
    }

    // Read now, because made no longer holds the object once the map has taken it.
    const int made_type = made->get_type_id();
    qel_cached_media* result = nullptr;
    {
        // The lock is taken only after the slow open, so other threads can use the map meanwhile.
        // If the key was filled in that time, emplace inserts nothing, the older object is
        // returned, and the new one is deleted at the end of this function.
        std::lock_guard<std::mutex> guard(media_lock);
        auto inserted = media.emplace(path, made.get());
        if (inserted.second) {
            made.release();
        }
        result = inserted.first->second;
    }
    if (!internal) {
        add_to_name_lists(path, made_type);
    }
    return result;
}

// Destroys the object and builds a new one in the same memory, so pointers that clips hold stay
// usable. Call it only with the frame-cache threads paused, as reload_media does. Other types come
// back untouched.
qel_cached_media* qel_mediamanager::reopen_in_place(const std::string& key, qel_cached_media* existing)
{
    // Only classes that can be rebuilt at the same address are re-opened; the new object is of
    // the same class as the old one, so it fits its memory.
    const int type = existing->get_type_id();
    if (type != media_type_picture && type != media_type_swf) {
        return existing;
    }
    // Type, internal flag and address are all read before the destructor call, since the old
    // object may not be asked anything afterwards. The cast to void* gives the start of the
    // complete object, which can differ from the address of its base part.
    const bool was_internal = existing->internal;
    void* memory = dynamic_cast<void*>(existing);
    // Waits for the old picture's loader thread.
    existing->~qel_cached_media();

    qel_cached_media* made = nullptr;
    try {
        if (type == media_type_swf) {
            glcontextfence fence;
            made = new (memory) qel_cached_swf();
        } else {
            made = new (memory) qel_cached_pic();
        }
    } catch (...) {
        // No object at that address any more: it leaves the map, and its memory is kept, not
        // freed, since clips may still point at it.
        {
            std::lock_guard<std::mutex> guard(media_lock);
            media.erase(key);
        }
        report_error(wxString::Format("Error opening %s\nNo media handler", wxString::FromUTF8(key)));
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(media_lock);
        media[key] = made;
    }

    // From here on the object at that address stays, opened or not: a failed open leaves a closed
    // placeholder that shows nothing, never freed memory under the clips' pointers.
    made->internal = was_internal;
    made->opening = true;
    bool opened = false;
    try {
        opened = made->open(key);
    } catch (...) {
        made->opening = false;
        report_error(wxString::Format("Error opening %s\nNo media handler", wxString::FromUTF8(key)));
        return nullptr;
    }
    made->opening = false;
    if (!opened) {
        report_open_failure(key, made->error_text);
        if (compressor) {
            compressor->remove_media_jobs(made);
        }
        return nullptr;
    }
    return made;
}

// Takes the exact map key; the first lookup does not normalise. Off the GUI thread, or for media
// that cannot be reloaded, it returns the medium as it stands. After a failed open it returns the
// closed placeholder, so a non-null result does not prove that the reload worked.
qel_cached_media* qel_mediamanager::reload_media(const char* name)
{
    if (!name) {
        return nullptr;
    }
    qel_cached_media* found = find_media(name);
    if (!found) {
        return nullptr;
    }
    if (wxThread::IsMain() && found->is_reloadable()) {
        // The frame-cache threads walk the media map and call into its media: none of them may
        // run while an object is rebuilt, whatever its kind.
        pause_cache_threads();
        open_media(name, false, true);
        resume_cache_threads();
    }
    return find_media(name);
}

ui_picture* qel_mediamanager::open_ui_picture(const std::string& name, bool internal)
{
    return open_media(name, internal, false);
}

// Returns once both threads stand still. Do not hold media_lock when calling: a cache thread
// waiting for that lock could not reach its pause, and the wait below would not end. Each call
// needs a matching resume_cache_threads.
void qel_mediamanager::pause_cache_threads()
{
    qel_cachethread* threads[2] = {compressor.get(), loader.get()};
    // Both requests go out before the first wait, so the threads wind down side by side and not
    // one after the other.
    for (qel_cachethread* thread : threads) {
        if (thread) {
            thread->request_pause();
        }
    }
    for (qel_cachethread* thread : threads) {
        while (thread && !thread->is_paused()) {
            std::this_thread::yield();
        }
    }
}

void qel_mediamanager::resume_cache_threads()
{
    for (qel_cachethread* thread : {static_cast<qel_cachethread*>(compressor.get()),
                                    static_cast<qel_cachethread*>(loader.get())}) {
        if (thread) {
            thread->resume();
        }
    }
}

// Types without a list of their own, such as text or a video bridge, appear in all_names only. The
// choice rows are refreshed after every call.
void qel_mediamanager::add_to_name_lists(const std::string& path, int type_id)
{
    insert_sorted(all_names, path);
    switch (type_id) {
    case media_type_avi:
    case media_type_quicktime:
    case media_type_picturefolder:
    case media_type_ffmpeg:
        insert_sorted(movie_names, path);
        break;
    case media_type_picture:
        insert_sorted(picture_names, path);
        break;
    case media_type_swf:
        insert_sorted(flash_names, path);
        break;
    case media_type_livecapture:
        insert_sorted(live_names, path);
        break;
    default:
        break;
    }
    update_all_choice2_rows();
}

// Offers each opened file to the first widget found at the given point and makes a new clip if
// that widget does not take it. A file that fails to open is skipped and the rest go on. An empty
// list makes one clip without media.
void qel_mediamanager::open_files(const std::vector<std::string>& files, int x, int y)
{
    qel_media_clip_maker* clips = media_clip_maker_seam.get();
    if (files.empty()) {
        if (clips) {
            clips->create_clip(nullptr);
        }
        return;
    }
    // Stays alive until the function returns, so it covers every open in the loop.
    qel_ffmpegmedia::operator_opening by_hand;
    for (const std::string& name : files) {
        qel_cached_media* opened = open_media(name, false, false);
        if (!opened) {
            continue;
        }
        bool taken = false;
        if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
            const std::vector<uint32_t> ids = registry->pick_widgets_at(static_cast<float>(x), static_cast<float>(y));
            if (!ids.empty()) {
                qel_ptr<qel_widget> widget = registry->widget_by_id(ids.front());
                taken = widget->drop_file(name);
            }
        }
        if (!taken && clips) {
            clips->create_clip(opened);
        }
    }
}

void qel_mediamanager::open_media_dialog(bool ask)
{
    std::vector<std::string> chosen;
    if (ask) {
        chosen = choose_media_files();
        // A cancelled dialog must return here: passing the empty list on would make an empty clip.
        // When the default clip is missing in the other branch, that empty clip is the result.
        if (chosen.empty()) {
            return;
        }
    } else {
        wxString clip;
        {
            singleton_ref<qel_config> config;
            clip = config->get_string("/windows/misc/", "defaultclip",
                                      wxString("footage") + wxFileName::GetPathSeparator() + "WalkingMan_Outline_Loop_.avi");
        }
        if (wxFileName::FileExists(clip)) {
            chosen.push_back(clip.utf8_string());
        }
    }
    open_files(chosen, -1, -1);
}

void qel_mediamanager::open_live_devices_at_start()
{
    try {
        const std::vector<std::string> names = qel_livecapture::list_devices();
        std::map<std::string, int> counts;
        for (const std::string& device : names) {
            std::string entry = device;
            // A name already in the list gets a running suffix, so equal devices can be told
            // apart: three closed devices called "cam" are listed as "cam", "cam|1" and "cam|2".
            if (std::find(live_devices.begin(), live_devices.end(), device) != live_devices.end()) {
                entry += "|" + std::to_string(++counts[device]);
            } else {
                counts[device] = 0;
            }
            // An opened device is listed under its cleaned key, a device left closed under its
            // plain entry.
            if (should_open_live_device(entry) && open_live_device(entry)) {
                entry = live_device_key(entry);
            }
            live_devices.push_back(entry);
        }
    } catch (...) {
        report_error("Serious problems opening live devices");
    }
}

// Returns true when the device is open afterwards, including when it was open before. Failures are
// reported here, so the caller need not report them again.
bool qel_mediamanager::open_live_device(const std::string& name)
{
    if (find_media(name)) {
        return true;
    }
    try {
        glcontextfence fence;
        auto capture = std::make_unique<qel_livecapture>();
        if (!capture->open(name)) {
            wxString text = wxString::Format("not opening %s ", wxString::FromUTF8(name));
            if (!capture->error_text.empty()) {
                text += " / " + wxString::FromUTF8(capture->error_text);
            }
            report_error(text);
            return false;
        }
        const std::string key = capture->get_filename().GetFullPath().utf8_string();
        {
            std::lock_guard<std::mutex> guard(media_lock);
            // If the key is taken, the medium already in the map stays and the new capture is
            // deleted on return. Only after a successful insert may capture give up ownership.
            if (!media.emplace(key, capture.get()).second) {
                return true;
            }
        }
        capture.release();
        all_names.push_back(key);
        insert_sorted(live_names, key);
        update_all_choice2_rows();
        return true;
    } catch (...) {
        report_error("Serious problems opening live device " + wxString::FromUTF8(name));
        return false;
    }
}

void qel_mediamanager::open_jitter_bridges(int count)
{
    // Tries the indices from 0 up to count - 1; zero or a negative count opens nothing. A bridge
    // that fails is passed over, so with count 3 and bridge 1 missing, bridges 0 and 2 are still
    // opened.
    for (int index = 0; index < count; ++index) {
        auto bridge = std::make_unique<qel_mediaclassjitter>();
        if (!bridge->open_bridge(index)) {
            continue;
        }
        const std::string key = bridge->get_filename().GetFullPath().utf8_string();
        {
            std::lock_guard<std::mutex> guard(media_lock);
            if (!media.emplace(key, bridge.get()).second) {
                continue;
            }
        }
        bridge.release();
        all_names.push_back(key);
        live_names.push_back(key);
    }
}

bool qel_mediamanager::live_device_is_known(const std::string& name)
{
    // This device counts as known without a config entry. Any other needs the stored state
    // "known"; a missing entry reads as "unknown" and gives false.
    if (name == "Vantorell_01") {
        return true;
    }
    singleton_ref<qel_config> config;
    const wxString path = "/media/live/" + make_config_key(wxString::FromUTF8(name));
    return config->get_string(path, "opening_state", "unknown") == "known";
}

// With ignoreunknown on, which is the default, only known devices are opened; with it off, every
// listed device is.
bool qel_mediamanager::should_open_live_device(const std::string& name)
{
    bool ignore_unknown = true;
    {
        singleton_ref<qel_config> config;
        ignore_unknown = config->get_bool("/media/live/", "ignoreunknown", true);
    }
    return ignore_unknown ? live_device_is_known(name) : true;
}

// Keeps ASCII letters and digits and turns each other character into one underscore: "USB Cam|1"
// becomes "USB_Cam_1". Different names can give the same key, so it cannot be turned back into the
// device name.
std::string qel_mediamanager::live_device_key(const std::string& name)
{
    wxString key;
    for (wxUniChar c : wxString::FromUTF8(name)) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        key += kept ? c : wxUniChar('_');
    }
    return key.utf8_string();
}

qel_memory_level qel_mediamanager::compute_memory_level()
{
    // The leading :: picks the free function; without it the member of the same name would hide
    // it. The physical memory was measured once, in the constructor.
    return ::compute_memory_level(physical_memory);
}

void qel_mediamanager::recycle_frame_textures()
{
    if (compute_memory_level().level > 1) {
        purge_free_textures();
    }
    release_textures_of_kind(texture_kind_frame);
    // What the frame-cache threads handed over for the GUI thread (media becoming served from
    // the frame cache).
    run_gui_thread_tasks();
    // Works on a copy of the map, so on_frame_end runs without media_lock and may itself look up
    // media.
    for (const auto& entry : media_snapshot()) {
        entry.second->on_frame_end();
    }
    qel_ffmpegmedia::clear_orphaned_decoders();
}

// Frees memory in steps, from what costs least to lose to chunks of media in use. Across the chunk
// steps range_lock is held only to read or change the lists, never during an unload or while a
// clip is asked.
void qel_mediamanager::unload_over_budget()
{
    qel_texturepool& pool = texture_pool();
    // Textures pushed out of video memory are dealt with at once, ahead of the interval check, and
    // end the pass for this call.
    if (wxThread::IsMain() && pool.non_resident()) {
        release_textures_of_kind(texture_kind_released);
        recycle_frame_textures();
        purge_free_textures();
        pool.clear_non_resident();
        return;
    }
    const int64_t now = frame_time.load();
    // Lets a full check through only when frame_time has moved on by at least 1000: after a check
    // at 5000, a call at 5999 returns and one at 6000 goes on.
    if (now - last_unload_check < 1000) {
        return;
    }
    last_unload_check = now;

    singleton_ref<qel_heapmanager> heap;
    heap->purge_unused(3000);

    const qel_memory_level level = compute_memory_level();
    if (level.level == 0) {
        return;
    }
    free_decoded_frames_over_budget(static_cast<int64_t>(level.budget));

    // Media without clip users lose every loaded chunk; the others are worked on below.
    std::vector<qel_cached_media*> work;
    for (const auto& entry : media_snapshot()) {
        qel_cached_media* item = entry.second;
        if (item->get_type_id() > 3) {
            continue;
        }
        const int users = item->get_user_count();
        std::vector<qel_loaded_chunk_range> unload;
        {
            std::lock_guard<std::mutex> guard(range_lock);
            auto it = chunk_ranges.find(item);
            if (it == chunk_ranges.end()) {
                continue;
            }
            if (users == 0) {
                // The swap empties the list under the lock, so the chunks can be unloaded below
                // with the lock free. The medium keeps an empty entry.
                unload.swap(it->second);
            } else {
                work.push_back(item);
            }
        }
        for (const qel_loaded_chunk_range& range : unload) {
            unload_loaded_chunk(item, range.first_frame);
        }
    }

    // While over budget, media with clip users keep only the chunks their clips need next.
    int64_t over = level.used - static_cast<int64_t>(level.budget);
    for (qel_cached_media* item : work) {
        if (over <= 0) {
            break;
        }
        {
            std::lock_guard<std::mutex> guard(range_lock);
            if (chunk_ranges.find(item) == chunk_ranges.end()) {
                continue;
            }
        }
        std::vector<int32_t> needed;
        {
            std::lock_guard<std::recursive_mutex> guard(item->media_lock);
            for (const auto& user : item->clip_users) {
                // A clip may be gone while its entry is still listed, so the pointer is tested.
                // The needed frames of all clips are gathered in one list, so a chunk wanted by
                // any of them can be kept.
                if (qel_media_clip* clip = user.second.get()) {
                    clip->read_ahead(needed, 8);
                }
            }
        }
        std::vector<qel_loaded_chunk_range> ranges;
        {
            std::lock_guard<std::mutex> guard(range_lock);
            // Takes the ranges out so they can be split without the lock.
            ranges.swap(chunk_ranges[item]);
        }
        std::vector<qel_loaded_chunk_range> unload;
        split_needed_ranges(ranges, needed, unload, over);
        {
            std::lock_guard<std::mutex> guard(range_lock);
            std::vector<qel_loaded_chunk_range>& list = chunk_ranges[item];
            // Appends and does not assign, because register_loaded_chunk may have added a range
            // while the lock was free, and an assignment would lose it.
            list.insert(list.end(), ranges.begin(), ranges.end());
        }
        for (const qel_loaded_chunk_range& range : unload) {
            unload_loaded_chunk(item, range.first_frame);
        }
    }
}

// A range is identified by its medium and first frame. Registering frame 0 with 100 bytes and then
// again with 120 leaves one range of 120, not two with 220 together.
void qel_mediamanager::register_loaded_chunk(qel_cached_media* item, int32_t first_frame, int32_t last_frame,
                                             int64_t bytes)
{
    qel_loaded_chunk_range range;
    range.media = item;
    range.first_frame = first_frame;
    range.last_frame = last_frame;
    range.bytes = bytes;
    std::lock_guard<std::mutex> guard(range_lock);
    // A chunk loaded again (a rebuilt or re-read file) replaces its older range: the budget pass
    // must count its bytes once.
    std::vector<qel_loaded_chunk_range>& list = chunk_ranges[item];
    for (qel_loaded_chunk_range& known : list) {
        if (known.first_frame == first_frame) {
            known = range;
            return;
        }
    }
    list.push_back(range);
}

std::vector<qel_loaded_chunk_range> qel_mediamanager::loaded_chunk_ranges(qel_cached_media* item)
{
    std::lock_guard<std::mutex> guard(range_lock);
    // Uses find and not the index operator, so asking about a medium without chunks adds no empty
    // entry. The caller gets a copy.
    auto it = chunk_ranges.find(item);
    return it == chunk_ranges.end() ? std::vector<qel_loaded_chunk_range>() : it->second;
}

// Copies names and pointers, so a caller can walk the media without the lock. The copy owns
// nothing: a pointer is good only as long as the manager keeps its object.
std::vector<std::pair<std::string, qel_cached_media*>> qel_mediamanager::media_snapshot() const
{
    std::lock_guard<std::mutex> guard(media_lock);
    return std::vector<std::pair<std::string, qel_cached_media*>>(media.begin(), media.end());
}

// Looks for the exact key without normalising it. A caller with a raw file name should try
// normalised_path as well, as open_movies_ahead does.
qel_cached_media* qel_mediamanager::find_media(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(media_lock);
    auto it = media.find(name);
    return it == media.end() ? nullptr : it->second;
}
