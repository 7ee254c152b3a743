/*
 * Turns a filter's stream of samples into pictures a reader can poll, keeping only the newest.
 * Opening connects a capture session and starts it; from then on take copies samples into incoming
 * on the streaming thread, and read_frame swaps that buffer into handed on the reader's thread.
 * The lock, the condition and the fresh flag join the two sides, so a slow reader misses pictures
 * instead of queueing them.
 */
#include "vcamfilter/client/filter_capture_source.h"

#include "vcamfilter/client/capture_session.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

class filter_capture_source final : public platform::video_capture_source {
public:
    // Members are destroyed in reverse order, the session last, so the filter must stop first or
    // take could use a destroyed lock and buffers.
    ~filter_capture_source() override { session.stop(); }

    bool open(const std::string& class_id, std::string& error)
    {
        if (!session.open_class(class_id) || !session.connect()) {
            error = session.error();
            return false;
        }
        delivered.width = session.frame_width();
        delivered.height = session.frame_height();
        delivered.average_frame_time = session.frame_time();
        if (delivered.width <= 0 || delivered.height <= 0) {
            error = "the filter delivers pictures without a size";
            return false;
        }
        // The size must be known before start, since take compares samples with it on the
        // streaming thread; 640 by 480 gives 1228800 bytes.
        frame_bytes = static_cast<size_t>(delivered.width) * static_cast<size_t>(delivered.height) * 4;
        if (!session.start([this](IMediaSample* sample) { return take(sample); })) {
            error = session.error();
            return false;
        }
        return true;
    }

    platform::video_capture_format format() const override { return delivered; }

    int read_frame(platform::video_capture_frame& frame, int timeout_ms) override
    {
        std::unique_lock<std::mutex> guard(lock);
        // A zero or negative time-out only polls.
        if (!arrived.wait_for(guard, std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0), [this] { return fresh; })) {
            return 0;
        }
        incoming.swap(handed);
        fresh = false;
        // The pointer stays valid until the next read that returns 1, which swaps the buffers
        // again, or until the source is destroyed.
        frame.pixels = handed.data();
        frame.width = delivered.width;
        frame.height = delivered.height;
        frame.timestamp = incoming_time;
        return 1;
    }

    std::string error() const override { return {}; }

private:
    // Streaming thread: keeps the sample as the newest picture, bottom row first.
    HRESULT take(IMediaSample* sample)
    {
        BYTE* data = nullptr;
        const LONG length = sample->GetActualDataLength();
        if (FAILED(sample->GetPointer(&data)) || !data || length < 0 || static_cast<size_t>(length) < frame_bytes) {
            // A sample shorter than its announced picture is dropped; the next one may do.
            return S_OK;
        }
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        if (FAILED(sample->GetTime(&start, &stop))) {
            start = 0;
        }
        std::lock_guard<std::mutex> guard(lock);
        // After a swap this is the reader's former buffer, empty the first time.
        incoming.resize(frame_bytes);
        if (session.top_row_first()) {
            const size_t row = static_cast<size_t>(delivered.width) * 4;
            const size_t rows = static_cast<size_t>(delivered.height);
            for (size_t y = 0; y < rows; ++y) {
                // Row 0 of a 640 by 480 picture moves to offset 479 * 2560 = 1226240, the last
                // row.
                std::memcpy(incoming.data() + (rows - 1 - y) * row, data + y * row, row);
            }
        } else {
            std::memcpy(incoming.data(), data, frame_bytes);
        }
        incoming_time = start;
        fresh = true;
        arrived.notify_one();
        return S_OK;
    }

    capture_session session;
    platform::video_capture_format delivered;
    size_t frame_bytes = 0;

    std::mutex lock;
    std::condition_variable arrived;
    // Guarded by lock: the newest picture and whether the reader has had it. The reader's picture
    // (handed) is swapped in, so neither buffer is allocated again while the size stays.
    std::vector<uint8_t> incoming;
    std::vector<uint8_t> handed;
    int64_t incoming_time = 0;
    bool fresh = false;
};

}  // namespace

std::unique_ptr<platform::video_capture_source> filter_capture_opener::open(const std::string& class_id,
                                                                            std::string& error)
{
    auto source = std::make_unique<filter_capture_source>();
    // On failure the source is destroyed on return, which stops and releases whatever had been
    // opened.
    if (!source->open(class_id, error)) {
        return nullptr;
    }
    return source;
}
