#pragma once
// Time estimates of jobs: the facts of each movie (size, frame count, frame duration), read once
// per path by opening the movie, and the quality's assumed speed.

#include "framepress/qelse_decoder.h"
#include "framepress/qelse_job.h"

#include <cstdint>
#include <map>
#include <string>

class qelse_estimate_cache {
public:
    explicit qelse_estimate_cache(qelse_decoder_factory decoders = make_movie_decoder);

    struct movie_facts {
        int width = 0;
        int height = 0;
        int64_t frames = 0;        // duration in seconds x frame rate, cut
        int64_t ms_per_frame = 0;  // 1000 / frame rate, cut
    };

    // Milliseconds the job is expected to take: whole seconds of its movie's pixels at its
    // quality's speed; 0 for a movie that cannot be opened (which is not remembered, so a later
    // estimate tries again).
    int64_t estimate_job_time(const qelse_job& job);
    // The movie's facts, from the cache or by opening it; false when it cannot be opened.
    bool facts(const std::string& path, movie_facts* out);

private:
    qelse_decoder_factory open_decoder;
    std::map<std::string, movie_facts> movies;
};
