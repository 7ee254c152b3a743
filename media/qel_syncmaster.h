#pragma once
// What a movie pipeline needs of the clip that plays it: where the clip is, where it jumped to,
// how loud it plays and on which output channel. Clips implement it; the pipeline finds it by a
// dynamic cast of the clip and calls it from its own thread, so implementations only read.

class qel_syncmaster {
public:
    virtual ~qel_syncmaster() = default;
    // The gain of the clip's sound, 0 to 1.
    virtual double get_audio_volume() = 0;
    // Sound delay in seconds: "audio_skew_default_in_seconds" under "/audiomanager/syncmaster/".
    virtual double get_audio_skew();
    // The clip's time in milliseconds, the time it jumped to (negative when it did not) and its
    // fractional frame position.
    virtual void get_sync_times(double* position_ms, double* jump_ms, double* frame) = 0;
    // The first output channel of the clip's sound (0-based).
    virtual int get_audio_channel() = 0;

    // The frame reported by the last get_sync_times.
    double last_frame = 0.0;
};
