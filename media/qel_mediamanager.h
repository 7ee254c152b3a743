#pragma once
// The media manager: the single owner of every open media source. Whoever needs a media (a clip,
// a preload place, a skin picture, a dropped file) asks it by name; it picks the media class from
// the file name, opens the file once and hands every later caller the same object. It keeps
// sorted name lists of the open media by kind for the media choosers, opens files dropped on the
// window or chosen in the "Open Media" dialog, re-opens pictures and Flash movies in place (same
// address, so the plain pointers held by clips stay valid), owns the two frame-cache threads, and
// runs the texture pool's per-frame steps and the memory budget.
//
// One object, created by the GL initialisation and deleted at shutdown (instance()). Every
// operation runs on the GUI thread unless noted; the media map is guarded by the media-map lock
// for the threads that read it (media_snapshot, find_media).
//

#include "media/qel_memorybudget.h"
#include "shell/process_wide.h"
#include "widgets/ui_picture.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class movie_open_ahead;
class qel_cached_media;
class qel_compressthread;
class qel_queueingcacheloader;

// The program's picture opener (ui_picture_opener_seam) reaches the manager while it exists.
class qel_mediamanager : public process_wide<qel_mediamanager>, public ui_picture_opener {
public:
    // GUI thread, GL context current: makes the pool's black texture, starts the frame-cache
    // threads and finds the live devices.
    qel_mediamanager();
    // Ends the frame-cache threads, deletes every media and every pool texture.
    ~qel_mediamanager();
    qel_mediamanager(const qel_mediamanager&) = delete;
    qel_mediamanager& operator=(const qel_mediamanager&) = delete;

    // The media type id for a file name (see the .cpp for the rules).
    static int media_type_of(const wxString& file_name);
    // The rules that go by the name alone: the type id, or media_type_movie_candidate for a file
    // that may be a movie (the readers decide).
    static constexpr int media_type_movie_candidate = -1;
    static int media_type_by_name(const wxString& file_name);
    // The name as open_media keys a file: absolute, with "." and "..", "~" and variables resolved.
    static std::string normalised_path(const std::string& name);

    // Opens a media, or shares the one open under that name or its normalised full path. The
    // name "null" gives null; "New .." asks for a text and opens it as a new text media. Text media
    // are kept under their own numbered names ("(qel_text)" + name + number), so a text name opens a
    // new one unless it is such a numbered name of this run. Failures are reported and give null. `internal` media (the
    // program's own pictures) stay out of the name lists; `in_place` re-opens the media open
    // under the name at its address (reload_media).
    qel_cached_media* open_media(const std::string& name, bool internal = false, bool in_place = false);
    // Re-opens a reloadable media (pictures, Flash movies) in place; the media under that name
    // afterwards, or null when none is open under it.
    qel_cached_media* reload_media(const char* name);
    // open_media as the interface's picture opener.
    ui_picture* open_ui_picture(const std::string& name, bool internal) override;
    // Opens dropped or chosen files and gives each to the widget under (x, y) (window pixels, y
    // from the bottom), or to the editor as a new clip. An empty list makes one clip without media.
    void open_files(const std::vector<std::string>& files, int x, int y);
    // ask: the "Open Media" file dialog; else the configured default clip.
    void open_media_dialog(bool ask);

    // Opens one capture device as a shared media; true when it is open (now or before).
    bool open_live_device(const std::string& name);
    // The program's own virtual capture device, or a device that opened before.
    static bool live_device_is_known(const std::string& name);
    // With "ignoreunknown" on only known devices open at start.
    static bool should_open_live_device(const std::string& name);
    // The name with every character outside A-Z, a-z and 0-9 replaced by "_".
    static std::string live_device_key(const std::string& name);

    // Memory budget and texture pool, per frame.
    qel_memory_level compute_memory_level();
    // Every frame: purges free textures over budget, takes the frame's textures back, tells every
    // media the frame has ended.
    void recycle_frame_textures();
    // Every frame, acting at most once a second: frees unused heap blocks, decoded frames and
    // loaded chunks while the budget is exceeded.
    void unload_over_budget();
    // Any thread (the chunk reader): a chunk of the media holding frames first .. last was loaded.
    void register_loaded_chunk(qel_cached_media* media, int32_t first_frame, int32_t last_frame, int64_t bytes);
    // Copy of the media's loaded-chunk ranges.
    std::vector<qel_loaded_chunk_range> loaded_chunk_ranges(qel_cached_media* media);

    // Any thread: the open media, copied under the media-map lock.
    std::vector<std::pair<std::string, qel_cached_media*>> media_snapshot() const;
    // Any thread: the media open under exactly that name, or null.
    qel_cached_media* find_media(const std::string& name) const;

    // Movies whose readers are opened ahead of their media (movie_open_ahead), made on first use;
    // opened_ahead is null until then. open_movies_ahead lists the files as open_media names them.
    movie_open_ahead& open_ahead();
    movie_open_ahead* opened_ahead() const { return opener.get(); }
    void open_movies_ahead(const std::vector<std::string>& names);

    // Any thread: the frame-cache threads (null once ended).
    qel_compressthread* compress_thread() const { return compressor.get(); }
    qel_queueingcacheloader* cache_loader() const { return loader.get(); }

    // --- Fields -----------------------------------------------------------------------------

    // Every media opened for sharing, plus live devices and bridges; sorted by media_name_less.
    std::vector<std::string> all_names;
    // One entry per video input device found at start.
    std::vector<std::string> live_devices;
    std::vector<std::string> movie_names;    // type ids 0, 1, 2, 7
    std::vector<std::string> live_names;     // type id 6 and the bridges
    std::vector<std::string> flash_names;    // type id 5
    std::vector<std::string> picture_names;  // type id 4
    std::vector<std::string> text_names;     // "New .." (a new text media)
    // The open media by the name they were opened with; guarded by media_lock.
    std::map<std::string, qel_cached_media*> media;
    bool quicktime_used = false;
    // Total physical memory in bytes.
    int64_t physical_memory = 0;
    // Frame time (ms) of the last budget pass.
    int64_t last_unload_check = 0;

    // The media-map lock.
    mutable std::mutex media_lock;
    // Pauses both frame-cache threads until they wait at their pause points; resume undoes it.
    // Whatever removes a media from the map does it between the two.
    void pause_cache_threads();
    void resume_cache_threads();

private:
    void add_to_name_lists(const std::string& path, int type_id);
    // Rebuilds the media open under `key` at its address and opens it again.
    qel_cached_media* reopen_in_place(const std::string& key, qel_cached_media* existing);
    // Reports a failed open of `path` with the media's error text.
    static void report_open_failure(const std::string& path, const std::string& error_text);
    void open_live_devices_at_start();
    // Opens Jitter bridges 0 .. count - 1; those that open join the live names.
    void open_jitter_bridges(int count);

    std::unique_ptr<qel_compressthread> compressor;
    std::unique_ptr<qel_queueingcacheloader> loader;
    std::unique_ptr<movie_open_ahead> opener;

    // Loaded-chunk ranges by media, guarded by range_lock (never held while calling out).
    std::mutex range_lock;
    std::map<qel_cached_media*, std::vector<qel_loaded_chunk_range>> chunk_ranges;
};

// The order of the name lists: file names without folders and extensions, lower-cased, compared
// as byte strings.
bool media_name_less(const std::string& a, const std::string& b);
