/*
 * Estimates a job's encoding time from its movie's facts and its quality. The facts are read by
 * opening the movie on the first request and then kept by path as long as the object lives.
 */
#include "framepress/qelse_estimate_cache.h"

#include <cmath>
#include <utility>

qelse_estimate_cache::qelse_estimate_cache(qelse_decoder_factory decoders) : open_decoder(std::move(decoders))
{
    // Calling an empty std::function throws, so the default decoder takes its place.
    if (!open_decoder) {
        open_decoder = make_movie_decoder;
    }
}

bool qelse_estimate_cache::facts(const std::string& path, movie_facts* out)
{
    auto known = movies.find(path);
    if (known == movies.end()) {
        std::unique_ptr<qelse_decoder> decoder = open_decoder(path);
        if (!decoder || decoder->open() != 0) {
            return false;
        }
        movie_facts facts;
        facts.width = decoder->width();
        facts.height = decoder->height();
        const double rate = decoder->frame_rate();
        // Without a usable rate, both values stay 0 but the size is still remembered. For example,
        // 10010 ms at 29.97 gives 299 frames of 33 ms.
        if (std::isfinite(rate) && rate > 0.0) {
            const double frames = static_cast<double>(decoder->duration_ms()) / 1000.0 * rate;
            // Converting a double beyond the int64_t range is undefined; 9.0e18 lies just below
            // that limit.
            facts.frames = frames > 0.0 && frames < 9.0e18 ? static_cast<int64_t>(frames) : 0;
            facts.ms_per_frame = static_cast<int64_t>(1000.0 / rate);
        }
        known = movies.emplace(path, facts).first;
    }
    if (out) {
        *out = known->second;
    }
    return true;
}

int64_t qelse_estimate_cache::estimate_job_time(const qelse_job& job)
{
    movie_facts movie;
    if (!facts(job.path, &movie)) {
        return 0;
    }
    return qelse_estimate_ms(movie.width, movie.height, movie.frames, job.quality);
}
