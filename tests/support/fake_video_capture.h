/*
 * Stands in for capture hardware: opening a device creates a source that waits on state shared
 * with the backend, and a test wakes it by feeding a picture or setting a failure. A device is
 * known by its position in the list, which travels inside the location text and also keys its
 * picture queue. Pictures are stored as one pixel and spread over a full frame when read. One lock
 * guards the queues, the failure text, the open records and the source count; the device list lies
 * outside it, so set it up before other threads use the backend.
 */
#pragma once
// A video capture backend for tests: devices of given names and formats whose sources deliver
// exactly the pictures the test feeds them. Installed for the life of a scoped_video_capture.
// Header only: the test links the platform library.

#include "platform/video_capture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class fake_video_capture : public platform::video_capture_backend {
public:
    struct device {
        device(std::string device_name = "", platform::video_capture_format format = {64, 48, 400000})
            : name(std::move(device_name)), current(format)
        {
        }
        std::string name;
        // What current_format tells, unless knows_format is false.
        platform::video_capture_format current;
        bool knows_format = true;
        // Not empty: opening fails with this text.
        std::string open_failure;
    };

    // One open of a device: which device and the format asked for.
    struct open_record {
        size_t device = 0;
        platform::video_capture_format wanted;
    };

    std::vector<device> devices;

    std::vector<platform::video_capture_device_info> list_devices() override
    {
        std::vector<platform::video_capture_device_info> list;
        for (size_t k = 0; k < devices.size(); ++k) {
            list.push_back({devices[k].name, "fake:" + std::to_string(k)});
        }
        return list;
    }

    bool current_format(const platform::video_capture_device_info& info, platform::video_capture_format& format) override
    {
        // A location past the end of the list throws std::out_of_range here.
        const device& known = devices.at(index_of(info));
        if (!known.knows_format) {
            return false;
        }
        format = known.current;
        return true;
    }

    std::unique_ptr<platform::video_capture_source> open(const platform::video_capture_device_info& info,
                                                         const platform::video_capture_format& wanted,
                                                         std::string& error) override
    {
        const size_t index = index_of(info);
        const device& known = devices.at(index);
        {
            std::lock_guard<std::mutex> guard(state->lock);
            // Recorded before the failure check, so refused opens appear in the records too.
            opens.push_back({index, wanted});
        }
        if (!known.open_failure.empty()) {
            error = known.open_failure;
            return nullptr;
        }
        platform::video_capture_format delivered = known.current;
        // The size is taken over only as a pair: asking for 320 x 0 keeps the device's 64 x 48,
        // while the frame time is decided separately.
        if (wanted.width > 0 && wanted.height > 0) {
            delivered.width = wanted.width;
            delivered.height = wanted.height;
        }
        if (wanted.average_frame_time > 0) {
            delivered.average_frame_time = wanted.average_frame_time;
        }
        return std::make_unique<source>(state, index, delivered);
    }

    // A picture for the device's source (all its pixels the given BGRA value).
    void feed(size_t device, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha)
    {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            // The queue belongs to the device index, not to a source, so pictures fed before the
            // open wait for the first reader.
            state->pictures[device].push_back({blue, green, red, alpha});
        }
        state->changed.notify_all();
    }
    // Every open source fails at its next read.
    void fail(const std::string& text)
    {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            // The text stays set, so later reads and sources opened afterwards fail as well; an
            // empty text counts as no failure.
            state->failure = text;
        }
        state->changed.notify_all();
    }
    std::vector<open_record> open_records() const
    {
        std::lock_guard<std::mutex> guard(state->lock);
        return opens;
    }
    // Sources open now.
    int open_sources() const
    {
        std::lock_guard<std::mutex> guard(state->lock);
        return state->sources;
    }
private:
    struct shared_state {
        mutable std::mutex lock;
        std::condition_variable changed;
        std::map<size_t, std::deque<std::vector<uint8_t>>> pictures;
        std::string failure;
        int sources = 0;
    };

    // Holds its own reference to the shared state, so a source may outlive the backend that opened
    // it.
    class source : public platform::video_capture_source {
    public:
        source(std::shared_ptr<shared_state> shared, size_t device, platform::video_capture_format delivered)
            : state(std::move(shared)), device(device), delivered(delivered)
        {
            std::lock_guard<std::mutex> guard(state->lock);
            ++state->sources;
        }
        ~source() override
        {
            std::lock_guard<std::mutex> guard(state->lock);
            --state->sources;
        }
        platform::video_capture_format format() const override { return delivered; }
        int read_frame(platform::video_capture_frame& frame, int timeout_ms) override
        {
            std::unique_lock<std::mutex> guard(state->lock);
            // Creates an empty queue on the first read. The reference survives the wait, because a
            // std::map does not move its elements when feed adds other devices.
            std::deque<std::vector<uint8_t>>& waiting = state->pictures[device];
            // All sources share one condition variable, so a wake-up may concern another device;
            // the predicate sends such a reader back to waiting for the rest of its time.
            state->changed.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                    [&] { return !waiting.empty() || !state->failure.empty(); });
            // Tested before the queue: a failure wins over pictures still waiting, which stay
            // undelivered.
            if (!state->failure.empty()) {
                last_error = state->failure;
                return -1;
            }
            if (waiting.empty()) {
                return 0;
            }
            const std::vector<uint8_t> pixel = waiting.front();
            waiting.pop_front();
            // Four bytes per pixel with no row padding: 64 x 48 takes 12288 bytes.
            pixels.resize(static_cast<size_t>(delivered.width) * delivered.height * 4);
            for (size_t at = 0; at < pixels.size(); at += 4) {
                std::memcpy(pixels.data() + at, pixel.data(), 4);
            }
            // The frame borrows this source's buffer; the next delivered picture overwrites it,
            // and destroying the source frees it.
            frame.pixels = pixels.data();
            frame.width = delivered.width;
            frame.height = delivered.height;
            // Timestamps count delivered pictures, not elapsed time: at a frame time of 400000
            // they run 0, 400000, 800000.
            frame.timestamp = delivered.average_frame_time * count++;
            return 1;
        }
        std::string error() const override { return last_error; }

    private:
        std::shared_ptr<shared_state> state;
        size_t device;
        platform::video_capture_format delivered;
        std::vector<uint8_t> pixels;
        std::string last_error;
        int64_t count = 0;
    };

    static size_t index_of(const platform::video_capture_device_info& info)
    {
        // Skips the five characters of "fake:", so "fake:12" gives 12; text without a number after
        // them makes std::stoul throw.
        return static_cast<size_t>(std::stoul(info.location.substr(5)));
    }

    std::shared_ptr<shared_state> state = std::make_shared<shared_state>();
    std::vector<open_record> opens;
};

// Puts a backend in place for the life of the object; the end puts the system's back.
class scoped_video_capture {
public:
    // The backend is installed by address and must outlive this object. Scopes do not nest: the
    // end of an inner one installs null, not the outer backend.
    explicit scoped_video_capture(platform::video_capture_backend& backend)
    {
        platform::install_video_capture_backend(&backend);
    }
    ~scoped_video_capture() { platform::install_video_capture_backend(nullptr); }
    // A copy's destructor would remove the backend while the original still counts on it.
    scoped_video_capture(const scoped_video_capture&) = delete;
    scoped_video_capture& operator=(const scoped_video_capture&) = delete;
};
