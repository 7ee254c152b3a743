/*
 * Keeps the pixel data of single frames and the accounts that go with it: the registry of slots
 * owning a decoded frame and the running total of frame bytes. store_frame() fills a slot with a
 * copy and attach_chunk_data() lends it a chunk's memory, while copy_out() serves both kinds.
 * free_decoded_frames_over_budget() walks the registry to bring the total down. Format, registry
 * entry and total have to change together, which is why outside callers drop a frame with
 * release_frame() and not with clear().
 */
#include <GL/glew.h>

#include "media/qel_frameslot.h"

#include "media/qel_cached_media.h"
#include "shell/qel_heapmanager.h"

#include <liblzf/lzf.h>
#include <wx/app.h>
#include <wx/utils.h>

#include <cstring>
#include <set>

std::atomic<int64_t> frame_memory_total{0};

namespace {

// The slots that own a decoded frame, and the lock around them.
std::mutex& decoded_frames_lock()
{
    static std::mutex value;
    return value;
}

std::set<qel_frameslot*>& decoded_frames()
{
    static std::set<qel_frameslot*> value;
    return value;
}

// The platform's message beep, from any thread.
void message_beep()
{
    // Queued to the main thread, because wxWidgets interface calls are not meant for worker
    // threads.
    if (wxTheApp) {
        wxTheApp->CallAfter([] { wxBell(); });
    }
}

}  // namespace

qel_frameslot::qel_frameslot(qel_cached_media* owner, int32_t frame_number) : media(owner), frame(frame_number)
{
    clear();
}

qel_frameslot::~qel_frameslot()
{
    clear();
}

bool qel_frameslot::is_decoded_format(uint32_t value)
{
    return value == GL_BGR || value == GL_BGRA || value == GL_RGB || value == GL_RGBA;
}

void qel_frameslot::clear()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Chunk formats skip this block: their memory belongs to the chunk, and such a slot was never
    // registered.
    if (is_decoded_format(format)) {
        if (data) {
            singleton_ref<qel_heapmanager> heap;
            heap->cachefree(data);
        }
        std::lock_guard<std::mutex> registry_guard(decoded_frames_lock());
        decoded_frames().erase(this);
    }
    format = frame_format_empty;
    data = nullptr;
    size = 0;
    in_use = false;
}

void qel_frameslot::release_frame()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (is_decoded_format(format)) {
        // Must precede clear(), which sets size to 0.
        frame_memory_total -= size;
    }
    clear();
}

void qel_frameslot::store_frame(int32_t new_size, const void* source, uint32_t new_format)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (new_size <= 0) {
        release_frame();
        return;
    }

    // Only a decoded frame's block belongs to the slot; chunk data is borrowed and counted with
    // its chunk, so it is neither given back nor written into.
    const bool owns_block = is_decoded_format(format) && data != nullptr;
    const int32_t held_size = owns_block ? size : 0;
    int64_t difference = 0;
    // A decoded frame of unchanged size keeps its block and leaves the total alone. Going from
    // 1000 to 1500 bytes takes off 1000 here and adds 1500 at the end, a net 500.
    if (!owns_block || new_size != held_size) {
        singleton_ref<qel_heapmanager> heap;
        if (owns_block) {
            heap->cachefree(data);
        }
        // The old block is gone: from here on the slot must not give it back again.
        data = nullptr;
        size = 0;
        if (owns_block) {
            frame_memory_total -= held_size;
            std::lock_guard<std::mutex> registry_guard(decoded_frames_lock());
            decoded_frames().erase(this);
        }
        format = frame_format_empty;

        data = static_cast<uint8_t*>(heap->cachemalloc(static_cast<size_t>(new_size)));
        if (!data) {
            message_beep();
            // The old frame has already left the total and the registry, so clear() suffices;
            // release_frame() would have nothing to subtract.
            clear();
            return;
        }
        difference = new_size;
        size = new_size;
    }

    format = new_format;
    std::memcpy(data, source, static_cast<size_t>(new_size));
    {
        std::lock_guard<std::mutex> registry_guard(decoded_frames_lock());
        decoded_frames().insert(this);
    }
    frame_memory_total += difference;
}

void qel_frameslot::attach_chunk_data(const uint8_t* chunk_data, int32_t chunk_size, uint32_t chunk_format)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (is_decoded_format(format)) {
        release_frame();
    }
    // The const is cast away just to fit the shared member. The chunk has to outlive this use, as
    // nothing is copied.
    data = const_cast<uint8_t*>(chunk_data);
    size = chunk_size;
    format = chunk_format;
}

void qel_frameslot::copy_out(int32_t length, void* destination)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!destination || !data || length <= 0) {
        return;
    }
    if (format == GL_BGR || format == GL_BGRA) {
        // Never reads past the stored frame: a request for more than size bytes leaves the rest of
        // the destination untouched.
        std::memcpy(destination, data, static_cast<size_t>(std::min(length, size)));
    } else if (format == frame_format_dxt1 || format == frame_format_dxt5 || format == frame_format_raw_bgra) {
        if (size > 0) {
            lzf_decompress(data, static_cast<unsigned int>(size), destination, static_cast<unsigned int>(length));
        }
    }
}

void free_decoded_frames_over_budget(int64_t budget)
{
    while (frame_memory_total.load() >= budget) {
        qel_frameslot* victim = nullptr;
        {
            std::lock_guard<std::mutex> registry_guard(decoded_frames_lock());
            for (qel_frameslot* slot : decoded_frames()) {
                if (!slot->in_use && !(slot->media && slot->media->type_id == media_type_livecapture)) {
                    victim = slot;
                    break;
                }
            }
        }
        // The total also contains loaded chunks, so it can stay at or above the budget with no
        // slot left to free; without this exit the loop would not end.
        if (!victim) {
            return;
        }
        // Called after the registry lock is released: release_frame() takes the slot's lock and
        // then the registry's, which is not recursive, so holding it here would deadlock.
        victim->release_frame();
    }
}

size_t decoded_frame_count()
{
    std::lock_guard<std::mutex> registry_guard(decoded_frames_lock());
    return decoded_frames().size();
}
