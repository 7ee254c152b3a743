#pragma once
// Fakes of the media engine's seams whose answers a test sets as functions (an empty one answers
// "no" or does nothing).

#include "media/compression_settings.h"
#include "media/media_seams.h"

#include <functional>

struct test_compression_question final : qel_compression_question {
    std::function<compression_settings_answer(const compression_settings_request&)> answer;
    compression_settings_answer ask(const compression_settings_request& request) override
    {
        return answer ? answer(request) : compression_settings_answer();
    }
};

struct test_compression_listener final : qel_compression_listener {
    std::function<bool()> on_ready;
    std::function<void(const qel_compression_jobs&)> on_jobs;
    std::function<void(qel_cached_media*, int32_t, int32_t)> on_update;
    std::function<void(const std::string&, float)> on_status;
    bool ready() override { return !on_ready || on_ready(); }
    void show_jobs(const qel_compression_jobs& jobs) override
    {
        if (on_jobs) {
            on_jobs(jobs);
        }
    }
    void update_job(qel_cached_media* media, int32_t total, int32_t done) override
    {
        if (on_update) {
            on_update(media, total, done);
        }
    }
    void send_status(const std::string& media_path, float fraction) override
    {
        if (on_status) {
            on_status(media_path, fraction);
        }
    }
};

struct test_clip_maker final : qel_media_clip_maker {
    std::function<void(qel_cached_media*)> on_create;
    void create_clip(qel_cached_media* media) override
    {
        if (on_create) {
            on_create(media);
        }
    }
};

// Puts the answer in the compression question seam for the test program; null empties the seam.
inline void answer_compression_settings(std::function<compression_settings_answer(const compression_settings_request&)> answer)
{
    static test_compression_question question;
    question.answer = std::move(answer);
    compression_question_seam.fill(question.answer ? &question : nullptr);
}
