/*
 * Streams a movie file to the clips that play it and settles whether a file is played this way at
 * all. open() checks the movie with a reader and parks the first pipeline among the spares;
 * add_decoder() binds a spare or a new pipeline to a clip, and upload_frame() asks that pipeline's
 * ring for a texture. Pipelines are raw pointers that are stopped here and deleted later:
 * file_orphan, handed to start(), puts them on a process-wide list that clear_orphaned_decoders()
 * empties. That list has a lock; the spares and the clip map have none and rely on the GUI thread.
 */
#include "media/qel_ffmpegmedia.h"

#include "media/qel_media_clip.h"
#include "media/movie_open_ahead.h"
#include "media/movie_reader.h"
#include "media/qel_mediamanager.h"
#include "media/qel_ffmpegdecoder.h"
#include "media/qel_syncmaster.h"
#include "shell/glcontextfence.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "widgets/modal_dialogs.h"

#include <wx/filename.h>
#include <wx/thread.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

std::mutex orphan_lock;
// Counts a pipeline from its successful start until its delete, so one that is stopped but still
// waits to be deleted is included.
std::atomic<int> pipelines{0};
std::vector<t_decoder*>& orphans()
{
    // Built on first use, so it does not depend on the order in which static objects of other
    // files are constructed. Hold orphan_lock while using the returned list.
    static std::vector<t_decoder*> value;
    return value;
}

qel_ffmpegmedia::reader_factory& readers()
{
    static qel_ffmpegmedia::reader_factory value;
    return value;
}

void file_orphan(t_decoder* decoder)
{
    std::lock_guard<std::mutex> guard(orphan_lock);
    orphans().push_back(decoder);
}

int preloaded_decoders()
{
    singleton_ref<qel_config> config;
    // A negative setting becomes 0; otherwise the callers' cast to size_t would turn -1 into an
    // enormous number of spares.
    return std::max(0, config->get_int("/media/ffmpeg/", "preloaded_decoders", 0));
}

}  // namespace

qel_ffmpegmedia::qel_ffmpegmedia()
{
    type_id = media_type_ffmpeg;
}

// Stops the pipelines without deleting them. They stay counted until a later
// clear_orphaned_decoders() deletes them, so that call must go on after the media itself is gone.
qel_ffmpegmedia::~qel_ffmpegmedia()
{
    drain_spare_decoders(0);
    // A pipeline still bound to a clip would go on calling into it: it stops with its media.
    for (auto& entry : clip_decoders) {
        entry.second.second->stop();
    }
    clip_decoders.clear();
}

int qel_ffmpegmedia::live_pipelines()
{
    return pipelines.load();
}

void qel_ffmpegmedia::wait_for_pipelines()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Stops no pipeline itself: it polls every millisecond for those that have filed themselves,
    // and gives up after five seconds even if some are still counted.
    while (live_pipelines() > 0 && std::chrono::steady_clock::now() < deadline) {
        clear_orphaned_decoders();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    clear_orphaned_decoders();
}

void qel_ffmpegmedia::set_reader_factory(reader_factory factory)
{
    // An empty function brings back the plain movie_reader, because new_reader() tests the factory
    // before calling it.
    readers() = std::move(factory);
}

std::unique_ptr<movie_reader> qel_ffmpegmedia::new_reader(const std::string& path)
{
    if (readers()) {
        return readers()(path);
    }
    return std::make_unique<movie_reader>(path);
}

std::unique_ptr<movie_reader> qel_ffmpegmedia::make_reader()
{
    // A reader opened ahead for the file (a preload bank loading) is taken as it is.
    if (qel_mediamanager* manager = qel_mediamanager::instance()) {
        if (movie_open_ahead* ahead = manager->opened_ahead()) {
            if (std::unique_ptr<movie_reader> ready = ahead->take(full_path)) {
                return ready;
            }
        }
    }
    return new_reader(full_path);
}

bool qel_ffmpegmedia::open(const std::string& name)
{
    wxFileName file(wxString::FromUTF8(name));
    file.MakeAbsolute();
    // Must be set before make_reader(), which looks up the opened-ahead reader by this path;
    // pipelines made later read the file from it too.
    full_path = file.GetFullPath().utf8_string();
    std::unique_ptr<movie_reader> reader;
    try {
        reader = make_reader();
        // Opening decodes the first picture too, so a movie whose pictures cannot be read fails here.
        if (!reader->is_open() && reader->open() != movie_ok) {
            error_text = "cannot open stream";
            return false;
        }
        // Needed before make_decoder_thread() below, which passes this flag on to the pipeline.
        yuv420 = reader->is_yuv420();
        alpha = reader->bits_per_coded_sample() == 32;
        set_media_file(file.GetFullPath());
        // Milliseconds per frame: 25 frames per second give 1000 / 25 = 40.
        const float frame_ms = static_cast<float>(1000.0 / reader->frame_rate().value());
        // The count is capped while still 64 bits wide, so a longer movie ends at UINT32_MAX
        // instead of wrapping to a small number.
        const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(reader->frame_count(), UINT32_MAX));
        if (!check_open(reader->width(), reader->height(), count, frame_ms, false, false)) {
            error_text = "setDimensions failed";
            return false;
        }
        t_decoder* pipeline = make_decoder_thread(std::move(reader));
        // A failed pipeline does not fail the opening: the media just starts without a spare, and
        // add_decoder() tries again when a clip needs one.
        if (pipeline) {
            spare_decoders.push_back(pipeline);
        }
        return true;
    } catch (...) {
        error_text = "serious problems";
        return false;
    }
}

t_decoder* qel_ffmpegmedia::make_decoder_thread(std::unique_ptr<movie_reader> reader)
{
    try {
        glcontextfence fence;
        auto pipeline = std::make_unique<t_decoder>(std::move(reader), yuv420, has_alpha());
        pipeline->start(file_orphan);
        // Comes after start(), so a pipeline whose construction or start throws is destroyed by
        // the unique_ptr and never counted.
        ++pipelines;
        // From here the pointer has no owning object; clear_orphaned_decoders() deletes it once it
        // has been filed as an orphan.
        return pipeline.release();
    } catch (...) {
        return nullptr;
    }
}

t_decoder* qel_ffmpegmedia::create_new_decoder()
{
    if (spare_decoders.empty()) {
        log_printf("qel_ffmpegmedia::create_new_decoder / create NEW decoder");
        return make_decoder_thread(make_reader());
    }
    log_printf("qel_ffmpegmedia::create_new_decoder / serve CACHED decoder");
    t_decoder* pipeline = spare_decoders.back();
    spare_decoders.pop_back();
    return pipeline;
}

t_decoder* qel_ffmpegmedia::add_decoder(qel_ptr<qel_media_clip> clip)
{
    // The map is keyed by the clip's bare address, which a later clip may receive again. The
    // stored qel_ptr is therefore compared as well before an entry counts as this clip's own.
    qel_media_clip* key = clip.get();
    if (!key) {
        return nullptr;
    }
    auto found = clip_decoders.find(key);
    if (found != clip_decoders.end()) {
        // A clip has one pipeline; an old entry of a clip that went away is replaced.
        if (found->second.first.get() == key) {
            return found->second.second;
        }
        found->second.second->stop();
        clip_decoders.erase(found);
    }
    t_decoder* pipeline = create_new_decoder();
    if (!pipeline) {
        return nullptr;
    }
    clip_decoders.emplace(key, std::make_pair(clip, pipeline));
    // The cast yields null for a clip that is no qel_syncmaster, and that null is passed on.
    pipeline->set_sync_master(dynamic_cast<qel_syncmaster*>(key));
    return pipeline;
}

void qel_ffmpegmedia::remove_decoder(qel_ptr<qel_media_clip> clip)
{
    auto found = clip_decoders.find(clip.get());
    if (found == clip_decoders.end()) {
        log_printf("remove non-existing decoder?");
        return;
    }
    t_decoder* pipeline = found->second.second;
    clip_decoders.erase(found);
    // A used pipeline is not returned to the spares; the next clip gets an unused spare or a new
    // one.
    pipeline->stop();
    // Spares are trimmed when the last clip leaves, not before. With three spares and
    // preloaded_decoders at 1, two are stopped and one is kept.
    if (clip_decoders.empty()) {
        drain_spare_decoders(static_cast<size_t>(preloaded_decoders()));
    }
}

void qel_ffmpegmedia::drain_spare_decoders(size_t count)
{
    log_printf("drain_spare_decoders - ");
    while (spare_decoders.size() > count) {
        t_decoder* pipeline = spare_decoders.back();
        pipeline->stop();
        spare_decoders.pop_back();
    }
}

void qel_ffmpegmedia::preload_decoders()
{
    const size_t wanted = static_cast<size_t>(preloaded_decoders());
    while (spare_decoders.size() < wanted) {
        t_decoder* pipeline = make_decoder_thread(make_reader());
        if (!pipeline) {
            // Without this exit a file that yields no pipeline would loop forever, since the
            // number of spares would not grow.
            break;
        }
        spare_decoders.push_back(pipeline);
    }
}

t_decoder* qel_ffmpegmedia::decoder_of(qel_ptr<qel_media_clip> clip)
{
    auto found = clip_decoders.find(clip.get());
    return found == clip_decoders.end() ? nullptr : found->second.second;
}

// On entry frame_texture holds the wanted frame number, on return the texture to draw. A clip
// without a pipeline gets one now and shows black for this call.
void qel_ffmpegmedia::upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead)
{
    t_decoder* pipeline = decoder_of(clip);
    if (!pipeline) {
        add_decoder(clip);
        frame_texture = static_cast<int>(current_stream_texture_source().black());
        return;
    }
    pipeline->wake_up();
    frame_texture = static_cast<int>(pipeline->ring.texture_for_frame(frame_texture, look_ahead));
}

void qel_ffmpegmedia::set_clip_user(bool add, qel_ptr<qel_media_clip> clip)
{
    if (add) {
        add_decoder(clip);
    } else {
        remove_decoder(clip);
    }
}

void qel_ffmpegmedia::set_speed(qel_ptr<qel_media_clip> clip, double speed)
{
    if (t_decoder* pipeline = decoder_of(clip)) {
        pipeline->set_speed(speed);
    }
}

void qel_ffmpegmedia::seek(qel_ptr<qel_media_clip> clip, int frame)
{
    if (t_decoder* pipeline = decoder_of(clip)) {
        // Frame numbers become a time in the movie: frame 50 at 40 ms per frame seeks to 2000 ms.
        // A clip without a pipeline is left alone, whereas place_clip_at() makes one.
        pipeline->seek(static_cast<int64_t>(static_cast<double>(frame) * ms_per_frame));
    }
}

void qel_ffmpegmedia::place_clip_at(qel_ptr<qel_media_clip> clip, int frame, bool hold_still)
{
    t_decoder* pipeline = decoder_of(clip);
    if (!pipeline) {
        pipeline = add_decoder(clip);
    }
    if (!pipeline) {
        return;
    }
    // Negative frames are placed at the start of the movie.
    const int64_t milliseconds = static_cast<int64_t>(static_cast<double>(std::max(frame, 0)) * ms_per_frame);
    if (hold_still) {
        pipeline->hold_at(milliseconds);
    } else {
        pipeline->seek(milliseconds);
    }
}

bool qel_ffmpegmedia::is_frame_ready(qel_ptr<qel_media_clip> clip)
{
    t_decoder* pipeline = decoder_of(clip);
    if (!pipeline) {
        return false;
    }
    return pipeline->is_held() ? pipeline->held_picture_shown() : pipeline->ring.frames_uploaded() > 0;
}

void qel_ffmpegmedia::clear_orphaned_decoders()
{
    bool deleted = false;
    for (;;) {
        t_decoder* orphan = nullptr;
        {
            // The lock covers just the removal from the list. Joining and deleting take time, and
            // other pipelines must be able to file themselves meanwhile.
            std::lock_guard<std::mutex> guard(orphan_lock);
            if (orphans().empty()) {
                break;
            }
            orphan = orphans().back();
            orphans().pop_back();
        }
        log_printf("clear_orphaned_decoders - ");
        orphan->join();
        glcontextfence fence;
        delete orphan;
        --pipelines;
        deleted = true;
    }
    // A pipeline's decoder threads leave their memory with the allocator, in heaps of their own
    // that it keeps: it goes back to the system now and then, so that a show that opened many
    // movies (a preload bank taking its stills) does not keep what they used.
    static auto last_trim = std::chrono::steady_clock::time_point{};
    static bool trim_due = false;
    // Remembers a deletion that falls within two seconds of the last trim. If one happens half a
    // second after it, the first call past the two seconds does the trimming, even though that
    // call deletes nothing.
    trim_due = trim_due || deleted;
    const auto now = std::chrono::steady_clock::now();
    if (trim_due && now - last_trim >= std::chrono::seconds(2)) {
        last_trim = now;
        trim_due = false;
        malloc_trim(0);
    }
}

size_t qel_ffmpegmedia::orphan_count()
{
    std::lock_guard<std::mutex> guard(orphan_lock);
    return orphans().size();
}

namespace {
// A counter rather than a flag, so nested openings work: active() stays true until the outermost
// one ends. It is not atomic and belongs to the GUI thread.
int operator_openings = 0;
}  // namespace

qel_ffmpegmedia::operator_opening::operator_opening()
{
    ++operator_openings;
}

qel_ffmpegmedia::operator_opening::~operator_opening()
{
    --operator_openings;
}

bool qel_ffmpegmedia::operator_opening::active()
{
    return operator_openings > 0;
}

// The first rule that applies decides: an unreadable file is refused, then the choice stored for
// the file counts, then the general preference, and last the operator's answer.
bool qel_ffmpegmedia::use_ffmpeg_for_file(const std::string& file_name)
{
    wxFileName file(wxString::FromUTF8(file_name));
    file.MakeAbsolute();
    const wxString path = file.GetFullPath();
    // A file opened ahead (or found unreadable ahead) needs no probe of its own.
    movie_open_ahead::state ahead = movie_open_ahead::state::not_listed;
    if (qel_mediamanager* manager = qel_mediamanager::instance()) {
        if (movie_open_ahead* opener = manager->opened_ahead()) {
            ahead = opener->state_of(path.utf8_string());
        }
    }
    if (ahead == movie_open_ahead::state::failed) {
        return false;
    }
    if (ahead != movie_open_ahead::state::ready) {
        movie_reader probe(path.utf8_string());
        // An unreadable file returns before the settings are touched, so it leaves no entry
        // behind.
        if (probe.open() != movie_ok) {
            return false;
        }
    }
    singleton_ref<qel_config> config;
    const wxString settings = "/media/mediafilesettings/" + make_config_key(path);
    config->set_string(settings, "filename", path);
    const wxString choice = config->get_string(settings, "internal_externalcodec", "unknown");
    if (choice == "external") {
        return true;
    }
    if (choice == "internal") {
        return false;
    }
    // A stored value that is none of the three known words counts as external.
    if (choice != "unknown") {
        return true;
    }
    // Both preferences default to true and either one is enough, whatever the type of the file.
    // The question further down is thus reached when both are switched off.
    if (config->get_bool("/media/avi/", "prefer_external", true) ||
        config->get_bool("/media/quicktime/", "prefer_external", true)) {
        config->set_string(settings, "internal_externalcodec", "external");
        return true;
    }
    // Tested before operator_opening::active(), whose counter may be read on the GUI thread only;
    // a dialog could not be shown from another thread either.
    if (!wxThread::IsMain()) {
        return true;
    }
    if (!operator_opening::active()) {
        log_printf("qel_ffmpegmedia::use_ffmpeg_for_file - %s plays through the external codec; the codec question "
                   "is asked when the operator opens it",
                   path.utf8_string().c_str());
        return true;
    }
    codec_request request;
    request.file_name = wxFileName(path).GetFullName();
    const codec_answer answer = modal_dialogs::current().choose_codec(request);
    // An answer that is not to be remembered holds for this call, and the next opening by the
    // operator asks again.
    if (answer.remember) {
        config->set_string(settings, "internal_externalcodec", answer.external ? "external" : "internal");
    }
    return answer.external;
}
