/*
 * Runs a movie on two threads that share one reader: one decodes into a picture queue and a sound
 * queue, the other wakes once per rendered frame, reads the clip's clock and passes on what has
 * come due. The reader is used under reader_lock; each queue has its own recursive lock, held
 * across a test and the removal that depends on it. A seek takes the reader's lock and both queue
 * locks, so neither thread sees a half-finished move. Locks are taken in the order reader, picture
 * queue, sound queue, then the lock of the sync master. Shutting down ends the pacing thread
 * first, then the decoding thread, then the reader.
 */
#include "media/qel_ffmpegdecoder.h"

#include "media/movie_reader.h"
#include "media/qel_audiomanager.h"
#include "media/qel_syncmaster.h"
#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/qel_heapmanager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

void sleep_ms(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Cycles in a row that find no picture before the pipeline waits for the next frame again.
constexpr int max_empty_cycles = 20;

}  // namespace

// --- packet_queue --------------------------------------------------------------------------------

uint8_t* packet_queue::allocate(size_t size)
{
    // The size alone decides where the storage comes from, and release repeats the test on
    // packet.size, so a packet must keep the size it was allocated with. A 1536-byte piece of
    // sound comes from new[], a picture of 4096 bytes or more from the heap manager.
    if (size >= 4096) {
        singleton_ref<qel_heapmanager> heap;
        return static_cast<uint8_t*>(heap->cachemalloc(size));
    }
    return new uint8_t[std::max<size_t>(size, 1)];
}

void packet_queue::release(frame_packet& packet)
{
    // A packet without data is left alone, and the pointer is cleared at the end, so releasing the
    // same packet twice does nothing. Copies of the packet keep the old pointer, so just one of
    // them may be released.
    if (!packet.data) {
        return;
    }
    if (packet.size >= 4096) {
        singleton_ref<qel_heapmanager> heap;
        heap->cachefree(packet.data);
    } else {
        delete[] packet.data;
    }
    packet.data = nullptr;
}

packet_queue::~packet_queue()
{
    clear();
}

// Copies the packet's fields, not its bytes: the queue owns the data from here on and the caller
// must not release it.
void packet_queue::push_back(const frame_packet& packet)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    packets.push_back(packet);
}

void packet_queue::pop_front()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!packets.empty()) {
        release(packets.front());
        packets.pop_front();
    }
}

// The queue must not be empty. Callers hold the queue's lock from their empty() test to this call,
// which the recursive mutex allows; the caller then has to release the packet.
frame_packet packet_queue::take_front()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    frame_packet packet = packets.front();
    packets.pop_front();
    return packet;
}

// The reference outlives the guard taken here, so the caller holds the queue's lock itself for as
// long as it uses the packet, and must not use it after pop_front.
frame_packet& packet_queue::front()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return packets.front();
}

bool packet_queue::empty()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return packets.empty();
}

size_t packet_queue::size()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return packets.size();
}

// Adds up the sizes on every call; decode_step takes the sum once per step to see how much sound
// is lacking.
int64_t packet_queue::total_bytes()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    int64_t total = 0;
    for (const frame_packet& packet : packets) {
        total += packet.size;
    }
    return total;
}

void packet_queue::clear()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (frame_packet& packet : packets) {
        release(packet);
    }
    packets.clear();
}

// --- t_unpacker ------------------------------------------------------------------------------------

t_unpacker::t_unpacker() = default;

t_unpacker::~t_unpacker()
{
    // The thread must be gone before the members are destroyed, since it uses both queues, the
    // locks and the reader pointer.
    end_and_join();
}

void t_unpacker::start()
{
    thread = std::thread([this] { run(); });
}

void t_unpacker::hand_over(movie_reader* movie)
{
    // The release store pairs with the acquire load in run, so the thread sees everything done to
    // the reader before the hand-over.
    reader.store(movie, std::memory_order_release);
}

void t_unpacker::end_and_join()
{
    // Set before the pause is lifted, so that a woken thread finds the request. A second call
    // finds nothing to join and does no harm, which matters because both the pacing thread and the
    // destructor come through here.
    end_requested = true;
    set_paused(false);
    if (thread.joinable()) {
        thread.join();
    }
}

void t_unpacker::set_paused(bool value)
{
    {
        // Changed under pause_lock so that the change cannot fall between the thread's test and
        // its wait and go unnoticed.
        std::lock_guard<std::mutex> guard(pause_lock);
        paused = value;
    }
    pause_changed.notify_all();
}

void t_unpacker::hold_after(int pictures)
{
    {
        std::lock_guard<std::mutex> guard(pause_lock);
        hold_pictures = pictures;
    }
    pause_changed.notify_all();
}

int64_t t_unpacker::sound_target(int sample_rate, int channels)
{
    // The division comes first and drops the remainder: 44100 Hz stereo gives 44 x 2 x 250 = 22000
    // bytes, about 0.125 seconds of 16-bit sound.
    return static_cast<int64_t>(sample_rate / 1000) * channels * 250;
}

void t_unpacker::run()
{
    // The thread may start before the reader is ready, so it polls every millisecond, and can
    // still be ended if no reader ever comes.
    while (!reader.load(std::memory_order_acquire)) {
        if (end_requested) {
            return;
        }
        sleep_ms(1);
    }
    movie_reader& movie = *reader.load();
    status = movie_ok;
    try {
        while (!end_requested) {
            {
                std::unique_lock<std::mutex> guard(pause_lock);
                const int hold = hold_pictures.load();
                // A hold with a picture still to decode goes on while paused; a spent one rests.
                if ((paused && hold <= 0) || hold == 0) {
                    // The wait is limited to 20 ms, so end_requested is looked at again even
                    // without a notification.
                    pause_changed.wait_for(guard, std::chrono::milliseconds(20));
                    continue;
                }
            }
            // A full picture queue slows the loop down but does not skip the step, because the
            // sound may still need topping up.
            if (video_queue.size() >= 3) {
                sleep_ms(1);
            }
            // Nothing more is decoded until reposition sets the status back to movie_ok.
            if (status == movie_end) {
                sleep_ms(1);
                continue;
            }
            decode_step(movie);
        }
    } catch (const std::exception& error) {
        // An exception ends the thread's work here; leaving the thread function with it would
        // terminate the program.
        log_printf("t_unpacker: unpack ex (%s) ", error.what());
    } catch (...) {
        log_printf("t_unpacker: unpack ex (...) ");
    }
}

void t_unpacker::decode_step(movie_reader& movie)
{
    std::lock_guard<std::mutex> guard(reader_lock);
    // Can be read once for the whole step, because holds are begun and ended with reader_lock
    // held.
    const bool holding = hold_pictures.load() >= 0;
    if (movie.audio_stream() >= 0 && forward && !holding) {
        const int rate = movie.sample_rate();
        const int channels = movie.channels();
        const int64_t target = sound_target(rate, channels);
        // Counted locally from here on: sound the other thread takes out meanwhile is made up for
        // in the next step.
        int64_t queued = audio_queue.total_bytes();
        while (queued < target) {
            // Read before the frame is decoded, so it is the time at which the frame's first
            // sample starts.
            const double start = movie.audio_clock();
            const int result = movie.next_audio_frame();
            if (result != movie_ok) {
                // No more sound (or none readable): silence up to the target.
                frame_packet packet;
                // One packet fills the whole gap: with a target of 22000 bytes and 16000 queued it
                // holds 6000 zero bytes. The loop then ends, and further silence follows once some
                // of the queue has been played.
                packet.size = static_cast<int32_t>(target - queued);
                packet.data = packet_queue::allocate(static_cast<size_t>(packet.size));
                std::memset(packet.data, 0, static_cast<size_t>(packet.size));
                packet.time = movie.audio_clock();
                audio_queue.push_back(packet);
                break;
            }
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(movie.audio_data());
            const int total = movie.audio_bytes();
            // Cuts the frame into pieces so that playback can take sound in small steps: 4096
            // bytes become 1536, 1536 and 1024.
            for (int at = 0; at < total; at += sound_chunk) {
                frame_packet packet;
                packet.size = std::min(sound_chunk, total - at);
                packet.data = packet_queue::allocate(static_cast<size_t>(packet.size));
                std::memcpy(packet.data, bytes + at, static_cast<size_t>(packet.size));
                // The time at which the piece ends, at 2 bytes per sample: for 44100 Hz stereo the
                // first 1536 bytes are 384 sample frames, so the packet is stamped start + 0.0087
                // seconds.
                packet.time = start + static_cast<double>(at + packet.size) / (2.0 * channels) / rate;
                audio_queue.push_back(packet);
            }
            queued += total;
        }
    }
    // Normally fills the queue up to three pictures. During a hold it also stops when the hold's
    // count is used up, so hold_after(1) yields a single picture.
    while (video_queue.size() < 3 && (!holding || hold_pictures.load() > 0)) {
        const int result = forward ? movie.next_frame() : movie.previous_frame();
        if (result == movie_end) {
            status = movie_end;
            return;
        }
        if (result != movie_ok) {
            // The next step tries again, with the reader's lock given up in between; a file that
            // keeps failing is given up and reported.
            if (++failed_attempts >= max_attempts) {
                // The first seven failures in a row only set the status and lead to another try;
                // the eighth gets here. The counter starts afresh so that a later seek has its
                // full number of attempts.
                report_error(wxString::Format("Movie playback stopped: %s in %s", movie_result_text(result),
                                              wxString::FromUTF8(movie.path())));
                failed_attempts = 0;
                status = movie_end;
            } else {
                status = result;
            }
            return;
        }
        failed_attempts = 0;
        status = movie_ok;
        frame_packet packet;
        packet.frame = static_cast<int32_t>(movie.current_frame());
        packet.time = movie.current_time();
        copy_picture(movie, packet);
        video_queue.push_back(packet);
        if (holding) {
            // At 0 the run loop rests until hold_after is called again.
            --hold_pictures;
        }
    }
}

void t_unpacker::copy_picture(movie_reader& movie, frame_packet& packet)
{
    const int w = movie.width();
    const int h = movie.height();
    if (yuv420) {
        // The three planes lie one after the other, each chroma plane a quarter of the luma: 1920
        // x 1080 gives 2073600 + 2 x 518400 = 3110400 bytes.
        const size_t luma = static_cast<size_t>(w) * h;
        const size_t chroma = luma / 4;
        packet.size = static_cast<int32_t>(luma + 2 * chroma);
        packet.data = packet_queue::allocate(static_cast<size_t>(packet.size));
        if (!movie.copy_planes(packet.data, packet.data + luma, packet.data + luma + chroma)) {
            // The packet is queued even without a picture, so its storage is zeroed rather than
            // left with whatever it held before.
            std::memset(packet.data, 0, static_cast<size_t>(packet.size));
        }
        return;
    }
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    packet.size = static_cast<int32_t>(bytes);
    packet.data = packet_queue::allocate(bytes);
    const uint8_t* picture = movie.bgra();
    if (!picture) {
        std::memset(packet.data, 0, bytes);
        return;
    }
    std::memcpy(packet.data, picture, bytes);
    // The first pixel's alpha decides for the whole picture: at 255 the pass over all pixels is
    // skipped.
    if (!keep_alpha && packet.data[3] != 255) {
        for (size_t i = 3; i < bytes; i += 4) {
            packet.data[i] = 255;
        }
    }
}

// --- t_decoder -------------------------------------------------------------------------------------

t_decoder::t_decoder(std::unique_ptr<movie_reader> reader, bool yuv420, bool keep_alpha)
    : decoder(std::move(reader)), yuv(yuv420), alpha(keep_alpha)
{
    // The order matters: seek needs the unpacker's locks and queues, and the ring and the sound
    // format need the size and rate of the opened reader. The unpacker's thread already runs but
    // waits for hand_over, which comes last, so nothing else touches the reader until then.
    decoder->open();
    unpacker = std::make_unique<t_unpacker>();
    unpacker->yuv420 = yuv420;
    unpacker->keep_alpha = keep_alpha;
    unpacker->start();
    seek(0);
    // A movie that no longer opens gets no textures; its unpacker reports the failure.
    if (decoder->width() > 0 && decoder->height() > 0) {
        ring.init(decoder->width(), decoder->height(), true, yuv420);
    }
    ring.set_ring_off(false);
    if (decoder->audio_stream() >= 0 && decoder->channels() > 0) {
        set_format(decoder->channels(), decoder->sample_rate());
    }
    unpacker->hand_over(decoder.get());
}

t_decoder::~t_decoder()
{
    // The pacing thread is joined first because it uses the unpacker, and the unpacker goes before
    // the reader because its thread holds a bare pointer to it. The wake-up gets the pacing thread
    // out of its wait for the next frame.
    set_sync_master(nullptr);
    stop_requested = true;
    wake_up();
    join();
    unpacker.reset();
    decoder.reset();
}

void t_decoder::start(finished_function finished)
{
    // Stored before the thread exists, since run reads it without a lock.
    on_finished = std::move(finished);
    thread = std::thread([this] { run(); });
}

void t_decoder::join()
{
    if (thread.joinable()) {
        thread.join();
    }
}

void t_decoder::set_sync_master(qel_syncmaster* master)
{
    // The pacing thread uses the master only under this lock, so once this returns it no longer
    // touches the previous one.
    std::lock_guard<std::mutex> guard(lock);
    sync_master = master;
}

void t_decoder::stop()
{
    set_sync_master(nullptr);
    // Set before the upload is released and the thread woken, so that the thread finds the request
    // when it goes on. This does not wait for the thread to end; join does.
    stop_requested = true;
    // An upload waiting for the GUI thread to take a frame that nobody asks for any more ends now.
    ring.stop_uploads();
    wake_up();
    if (qel_audiomanager::exists()) {
        singleton_ref<qel_audiomanager> manager;
        manager->reset_emitter(emitter_id());
    }
}

void t_decoder::wake_up()
{
    waiting = false;
    {
        std::lock_guard<std::mutex> guard(wake_lock);
        // A flag, not a count: three wake-ups during one long cycle lead to a single further
        // cycle.
        wake_posted = true;
    }
    wake_signal.notify_one();
}

void t_decoder::wait_for_wake_up()
{
    waiting = true;
    std::unique_lock<std::mutex> guard(wake_lock);
    // A wake-up posted before the wait began lets it return at once, and the condition filters out
    // spurious wake-ups.
    wake_signal.wait(guard, [this] { return wake_posted || stop_requested.load(); });
    wake_posted = false;
}

void t_decoder::update_audio_position()
{
    if (decoder->audio_stream() < 0) {
        emitted = 0;
        return;
    }
    // Counts the samples of all channels, the unit emit_sound compares with: 2 seconds at 44100 Hz
    // stereo are 176400.
    emitted = static_cast<int64_t>(decoder->audio_clock() * decoder->sample_rate() * decoder->channels());
}

int t_decoder::seek(int64_t milliseconds)
{
    return reposition(milliseconds, false);
}

int t_decoder::hold_at(int64_t milliseconds)
{
    return reposition(milliseconds, true);
}

int t_decoder::reposition(int64_t milliseconds, bool hold)
{
    if (milliseconds < 0) {
        return movie_incorrect_arguments;
    }
    // A decoding step also takes reader_lock before a queue's lock, so the two cannot block each
    // other. With all three held, the pacing thread cannot pair an old picture with the new place
    // or the new hold.
    std::lock_guard<std::mutex> reader_guard(unpacker->reader_lock);
    std::lock_guard<std::recursive_mutex> video_guard(unpacker->video_queue.lock);
    std::lock_guard<std::recursive_mutex> audio_guard(unpacker->audio_queue.lock);
    // Under the reader's lock no decoding step runs: after a hold exactly one picture is decoded,
    // the one at the new place.
    if (hold) {
        ++hold_generation;
        held_shown = false;
        held = true;
        unpacker->hold_after(1);
    } else if (held.load()) {
        held = false;
        unpacker->hold_after(-1);
    }
    const double frame_seconds = 1.0 / decoder->frame_rate().value();
    // A seek to 0 moves nothing while the movie still stands at its start: no picture queued, no
    // frame past the first, and a time within four frames, which is 0.16 seconds at 25 frames a
    // second.
    if (!hold && milliseconds == 0 && decoder->current_time() <= 4 * frame_seconds && unpacker->video_queue.empty() &&
        decoder->current_frame() <= 0) {
        update_audio_position();
        return movie_ok;
    }
    // Pictures already taken from the queue belong to the old place: the ring must not show them
    // in place of the frames at the new one.
    ring.begin_new_place();
    unpacker->video_queue.clear();
    unpacker->audio_queue.clear();
    int result = decoder->set_position(milliseconds);
    // Skipping the sound forward is tried first and the sound is repositioned only if that fails.
    // A failure of the picture's move takes precedence in the result.
    if (decoder->audio_stream() >= 0 && decoder->skip_audio_to(milliseconds) != movie_ok) {
        const int sound = decoder->reposition_audio(milliseconds);
        if (result == movie_ok) {
            result = sound;
        }
    }
    // Gets the unpacker going again after the end of the movie. Under the reader's lock no step
    // can overwrite it with a result from the old place.
    unpacker->status = movie_ok;
    update_audio_position();
    return result;
}

void t_decoder::set_speed(double value)
{
    // Rounding lets the exact comparisons with 0 and 1 work on computed speeds: 0.99996 becomes
    // 1.0 and plays with sound, 0.00004 becomes 0 and pauses.
    const double rounded = std::floor(value * 1e4 + 0.5) / 1e4;
    speed = rounded;
    if (rounded == 0.0) {
        std::lock_guard<std::mutex> reader_guard(unpacker->reader_lock);
        unpacker->set_paused(true);
    } else if (unpacker->is_paused()) {
        unpacker->set_paused(false);
    }
}

void t_decoder::run()
{
    try {
        int empty_cycles = 0;
        while (true) {
            // Spare or stopped: only the first picture goes into the ring.
            bool bound = false;
            while (!bound) {
                if (stop_requested) {
                    break;
                }
                {
                    std::lock_guard<std::mutex> guard(lock);
                    bound = sync_master != nullptr;
                }
                if (bound) {
                    break;
                }
                frame_packet first;
                int place = 0;
                {
                    // The picture and the ring's place are taken under one lock, because a seek
                    // changes both under it. The upload follows outside the lock, as it may have
                    // to wait.
                    std::lock_guard<std::recursive_mutex> guard(unpacker->video_queue.lock);
                    if (ring.frames_uploaded() == 0 && !unpacker->video_queue.empty()) {
                        first = unpacker->video_queue.take_front();
                        place = ring.current_place();
                    }
                }
                if (first.data) {
                    ring.upload_data_at(first.data, first.size, first.frame, place);
                    packet_queue::release(first);
                }
                sleep_ms(1);
            }
            if (stop_requested) {
                break;
            }

            double position_ms = 0.0;
            double jump_ms = -1.0;
            double frame_position = 0.0;
            {
                std::lock_guard<std::mutex> guard(lock);
                // The clip may have been unbound since the test above; the loop then goes back to
                // waiting for a master or a stop.
                if (!sync_master) {
                    continue;
                }
                sync_master->get_sync_times(&position_ms, &jump_ms, &frame_position);
                sync_master->last_frame = frame_position;
                const int channel = sync_master->get_audio_channel();
                // When the clip moves to another channel, the emitter is reset before sound goes
                // to the new one; the first channel after the start needs no reset.
                if (channel != audio_channel && audio_channel != no_audio_channel) {
                    singleton_ref<qel_audiomanager> manager;
                    manager->reset_emitter(emitter_id());
                }
                audio_channel = channel;
            }
            // A negative jump means there is none. The seek runs after the lock is given up: it
            // takes the sound queue's lock, which emit_sound takes before this one, and the
            // opposite order could deadlock.
            if (jump_ms >= 0 && !held.load()) {
                seek(static_cast<int64_t>(jump_ms));
            }
            // An empty cycle starts over with a fresh reading of the clock up to 19 times; the
            // 20th in a row waits for the next frame like a successful one.
            if (!cycle(position_ms * 0.001, frame_position) && ++empty_cycles < max_empty_cycles) {
                continue;
            }
            empty_cycles = 0;
            ++cycle_count;
            if (stop_requested) {
                sleep_ms(1);
                break;
            }
            wait_for_wake_up();
        }
    } catch (...) {
        // The pipeline ends; its media deletes it.
    }
    // The decoding thread is ended before the pipeline reports itself finished, so whoever sees
    // that finds both threads done with their work.
    unpacker->end_and_join();
    has_finished = true;
    if (on_finished) {
        // Runs on the pipeline's own thread, so the receiver must not delete the decoder from
        // here: the destructor joins this very thread.
        on_finished(this);
    }
}

bool t_decoder::cycle(double time_seconds, double frame_position)
{
    const double current_speed = playing_speed();
    // Tells the unpacker which way to decode from its next step on.
    unpacker->forward = current_speed >= 0;
    // Sound is handed out only at exactly normal speed. At other speeds above -1, including 0
    // while held, an empty picture queue makes the caller try again after a short sleep.
    if (current_speed == 1.0) {
        if (sync_type == 2 && decoder->audio_stream() >= 0) {
            emit_sound(time_seconds);
        }
    } else if (current_speed > -1.0 && unpacker->video_queue.empty()) {
        sleep_ms(1);
        sleep_ms(1);
        return false;
    }
    show_pictures(frame_position);
    return true;
}

void t_decoder::emit_sound(double time_seconds)
{
    // The sound queue's lock keeps a seek from clearing the packets while they are written, and
    // the second lock keeps the master bound until the function is done.
    std::lock_guard<std::recursive_mutex> audio_guard(unpacker->audio_queue.lock);
    std::lock_guard<std::mutex> guard(lock);
    if (!sync_master) {
        return;
    }
    const int channels = decoder->channels();
    const double rate = static_cast<double>(decoder->sample_rate()) * channels;
    // The sample count that should have been handed over by now. At 2 seconds of 44100 Hz stereo
    // without skew 176400 are due; from 175000 emitted, two packets of 768 samples bring it to
    // 176536 and the loop stops.
    const int64_t due = static_cast<int64_t>((sync_master->get_audio_skew() + time_seconds) * rate);
    const double gain = sync_master->get_audio_volume();
    packet_queue& queue = unpacker->audio_queue;
    while (!queue.empty() && emitted < due) {
        frame_packet& packet = queue.front();
        // While starting up, due sound is dropped but still counted, so the position keeps up with
        // the clock.
        if (!starting_up.load()) {
            write(channels, audio_channel, static_cast<size_t>(packet.size),
                  reinterpret_cast<const int16_t*>(packet.data), gain);
        }
        emitted += packet.size / 2;
        queue.pop_front();
    }
    if (queue.empty() && emitted < due) {
        log_printf("auQ underflow %li", static_cast<long>(emitted - due));
    }
}

void t_decoder::show_pictures(double frame_position)
{
    // At position 10.4 this is 10 and the limit is 12, so frames 10 and 11 are due.
    const int64_t first_shown = static_cast<int64_t>(std::floor(frame_position));
    const int64_t limit = first_shown + 2;
    std::vector<frame_packet> due;
    double current_speed = 0.0;
    bool holding = false;
    int generation = 0;
    int place = 0;
    {
        packet_queue& queue = unpacker->video_queue;
        // Pictures, hold, generation and place are read together under this lock, so they belong
        // to the same seek.
        std::lock_guard<std::recursive_mutex> guard(queue.lock);
        // A hold and the ring's place change under this lock.
        current_speed = playing_speed();
        holding = held.load();
        generation = hold_generation.load();
        place = ring.current_place();
        if (queue.empty()) {
            return;
        }
        if (holding) {
            // The held picture is shown wherever the clip's clock stands.
            while (!queue.empty()) {
                due.push_back(queue.take_front());
            }
        } else if (unpacker->forward) {
            // Frames floor(position) and the one after it are shown; older ones are skipped. A
            // decoder that has fallen behind the clock still shows the newest picture it has,
            // late, rather than skipping everything and leaving the picture frozen.
            frame_packet newest_late;
            while (!queue.empty() && queue.front().frame < limit) {
                // With a limit of 12, frames 10 and 11 pass. Of 7, 8 and 9 only the newest, 9, is
                // kept, and it is shown only if neither 10 nor 11 is there.
                if (limit - queue.front().frame < 3) {
                    due.push_back(queue.take_front());
                } else {
                    if (newest_late.data) {
                        packet_queue::release(newest_late);
                    }
                    newest_late = queue.take_front();
                }
            }
            if (newest_late.data) {
                if (due.empty()) {
                    due.push_back(newest_late);
                } else {
                    packet_queue::release(newest_late);
                }
            }
        } else {
            // Backwards the pictures come newest first: passed ones are skipped, the two at the
            // position are shown, older ones wait for their turn.
            while (!queue.empty() && queue.front().frame >= first_shown) {
                if (queue.front().frame < limit) {
                    due.push_back(queue.take_front());
                } else {
                    queue.pop_front();
                }
            }
        }
        if (current_speed == 0.0 && !queue.empty()) {
            queue.pop_front();
        }
    }
    // Uploads wait for the GUI thread to take the previous frame: no queue lock is held then.
    for (frame_packet& packet : due) {
        // Carries the place read with the picture, so the ring can tell one that was taken before
        // a seek.
        ring.upload_data_at(packet.data, packet.size, packet.frame, place);
        packet_queue::release(packet);
    }
    // If another hold began during the upload, the generation has moved on and this picture does
    // not count as the new hold's.
    if (holding && !due.empty() && generation == hold_generation.load()) {
        held_shown = true;
    }
}
