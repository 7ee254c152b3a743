#pragma once
// One playback pipeline of a movie: two threads around one movie reader.
//
// t_unpacker reads and decodes ahead: at most three pictures and about an eighth of a second of
// sound, in packet queues. t_decoder paces playback: once per rendered frame (wake_up) it reads
// its clip's clock through qel_syncmaster, uploads the pictures that are due into its ring of
// streamed textures and hands the sound that is due to the audio manager as an audio emitter.
//
// The GUI thread builds a pipeline with the GL context current, binds it to a clip, wakes it once
// per frame and asks its ring for textures; a stopped pipeline ends its threads and reports itself
// finished, and is deleted on the GUI thread (the ring owns GL textures).

#include "media/qel_audioemitter.h"
#include "shell/qel_streamtexture.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class movie_reader;
class qel_syncmaster;

// One decoded picture or piece of sound. Data of 4096 bytes or more comes from the heap manager.
struct frame_packet {
    int32_t size = 0;
    uint8_t* data = nullptr;
    double time = 0.0;
    int32_t frame = 0;
};

class packet_queue {
public:
    packet_queue() = default;
    ~packet_queue();
    packet_queue(const packet_queue&) = delete;
    packet_queue& operator=(const packet_queue&) = delete;

    // Storage for a packet of that size, and its release.
    static uint8_t* allocate(size_t size);
    static void release(frame_packet& packet);

    void push_back(const frame_packet& packet);
    // Frees the front packet's data and removes it.
    void pop_front();
    // Removes the front packet and hands its data to the caller.
    frame_packet take_front();
    frame_packet& front();
    bool empty();
    size_t size();
    int64_t total_bytes();
    void clear();

    std::recursive_mutex lock;

private:
    std::deque<frame_packet> packets;
};

class t_unpacker {
public:
    // Packets of decoded sound are at most this long.
    static constexpr int sound_chunk = 1536;
    // A failing decoding step is tried this often before the pipeline gives up on the file.
    static constexpr int max_attempts = 8;

    t_unpacker();
    // Ends the thread and frees both queues.
    ~t_unpacker();
    t_unpacker(const t_unpacker&) = delete;
    t_unpacker& operator=(const t_unpacker&) = delete;

    void start();
    // The thread starts decoding once it has the reader (not owned).
    void hand_over(movie_reader* reader);
    void end_and_join();
    // Paused, the thread decodes nothing (speed 0).
    void set_paused(bool paused);
    bool is_paused() const { return paused.load(); }
    // Holding, the thread decodes that many more pictures (no sound), then rests, paused or not;
    // -1 ends the hold. Set with reader_lock held, so that no step runs across the change.
    void hold_after(int pictures);
    int pictures_before_rest() const { return hold_pictures.load(); }

    // Sound bytes queued ahead: (rate / 1000) x channels x 250.
    static int64_t sound_target(int sample_rate, int channels);

    packet_queue audio_queue;
    packet_queue video_queue;
    std::atomic<bool> yuv420{false};
    std::atomic<bool> keep_alpha{false};
    std::atomic<bool> forward{true};
    // Result of the last picture step; movie_end idles the thread until a seek.
    std::atomic<int> status{0};
    // Whoever uses the reader holds this: the thread for one decoding step, a seek for its move.
    std::mutex reader_lock;

private:
    void run();
    // One decoding step under reader_lock.
    void decode_step(movie_reader& reader);
    void copy_picture(movie_reader& reader, frame_packet& packet);

    std::atomic<movie_reader*> reader{nullptr};
    std::thread thread;
    std::atomic<bool> end_requested{false};
    std::atomic<bool> paused{false};
    std::mutex pause_lock;
    std::condition_variable pause_changed;
    std::atomic<int> hold_pictures{-1};
    int failed_attempts = 0;
};

class t_decoder : public qel_audioemitter {
public:
    // Where a pipeline whose thread has ended goes (its media's orphan list); without one it only
    // marks itself finished.
    using finished_function = std::function<void(t_decoder*)>;

    // GUI thread, GL context current: opens the reader (an open reader stays as it is), starts
    // the unpacker, goes to the start of the movie and sets up the ring and the sound format.
    t_decoder(std::unique_ptr<movie_reader> reader, bool yuv420, bool keep_alpha);
    // GUI thread: ends both threads (when still running) and frees everything.
    ~t_decoder() override;
    t_decoder(const t_decoder&) = delete;
    t_decoder& operator=(const t_decoder&) = delete;

    void start(finished_function finished = nullptr);
    void set_sync_master(qel_syncmaster* master);
    // Unbinds, asks the thread to end (an upload waiting for the GUI thread gives up) and drops the
    // queued sound in the audio manager.
    void stop();
    // Moves the movie to that time and ends a hold; movie_incorrect_arguments for a negative time.
    int seek(int64_t milliseconds);
    // Moves the movie to that time and stands still there: the picture at that time is decoded
    // and shown, and nothing after it, whatever the speed, until the next seek. The clip's jumps
    // are ignored meanwhile.
    int hold_at(int64_t milliseconds);
    bool is_held() const { return held.load(); }
    // The picture of the last hold_at has reached the ring.
    bool held_picture_shown() const { return held_shown.load(); }
    // Rounded to 4 decimals; 0 pauses the unpacker.
    void set_speed(double speed);
    double get_speed() const { return speed.load(); }
    // Once per rendered frame: one more playback cycle.
    void wake_up();
    // The thread has left its loop.
    bool finished() const { return has_finished.load(); }
    // Waits for the thread to end (after stop).
    void join();

    int64_t samples_emitted() const { return emitted.load(); }
    // Playback cycles run while bound to a clip.
    int64_t cycles() const { return cycle_count.load(); }
    movie_reader& movie() { return *decoder; }
    t_unpacker& unpacking() { return *unpacker; }

    qel_ringstreamtexture ring;

private:
    void run();
    // One playback cycle with the master's times; false when the cycle is to start over at once.
    bool cycle(double time_seconds, double frame_position);
    // Seek, and hold there or end a hold.
    int reposition(int64_t milliseconds, bool hold);
    // The speed playback runs at: 0 while held.
    double playing_speed() const { return held.load() ? 0.0 : speed.load(); }
    void emit_sound(double time_seconds);
    void show_pictures(double frame_position);
    void update_audio_position();
    void wait_for_wake_up();

    std::unique_ptr<movie_reader> decoder;
    std::unique_ptr<t_unpacker> unpacker;
    std::atomic<double> speed{1.0};
    std::atomic<bool> held{false};
    std::atomic<bool> held_shown{false};
    // Counts the holds, so that a picture taken before a hold does not pass for the held one.
    std::atomic<int> hold_generation{0};
    bool yuv = false;
    bool alpha = false;
    qel_syncmaster* sync_master = nullptr;
    // Guards sync_master and audio_channel.
    std::mutex lock;
    std::atomic<int64_t> emitted{0};
    static constexpr int no_audio_channel = -33;
    int audio_channel = no_audio_channel;
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> waiting{false};
    // The wake-up semaphore: at most one post pending.
    std::mutex wake_lock;
    std::condition_variable wake_signal;
    bool wake_posted = false;
    std::thread thread;
    std::atomic<bool> has_finished{false};
    std::atomic<int64_t> cycle_count{0};
    finished_function on_finished;
};
