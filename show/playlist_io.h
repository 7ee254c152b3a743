#pragma once
// What playlist cels need of the IO side, which lies above the show: running IO command lines and
// the IO timer's clock, which follows a running time warp. The application fills the seam at
// start. While it is empty a cel's IO command is logged and dropped, and the clock is the system
// clock. GUI thread only.

#include "shell/qel_seam.h"

#include <cstdint>
#include <string>

class qel_playlist_io {
public:
    virtual ~qel_playlist_io() = default;
    // Runs a line of simulated IO events ("DMX 1 255,Midi ..."), as the IO commands do.
    virtual void run_io_commands(const std::string& text) = 0;
    // The IO timer's current time in milliseconds since 1970-01-01 00:00:00 UTC.
    virtual int64_t current_time_ms() = 0;
    // While a time warp runs: true, with the warp's date ("%Y-%m-%d") and time ("%H:%M:%S").
    virtual bool time_warp_texts(std::string& date, std::string& time) = 0;
};

extern qel_seam<qel_playlist_io> playlist_io_seam;

// The IO timer's current time through the seam, else the system clock.
int64_t playlist_clock_ms();
