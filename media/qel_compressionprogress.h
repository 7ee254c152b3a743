#pragma once
// The editor's compression panel: one line per movie the compress thread works on, with a button
// that suspends or resumes that movie's job, the movie's path and its progress "done/total". The
// editor owns it, hands it copies of the job map (add_jobs) and forwards progress (update_job).

#include "media/qel_compressthread.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class qel_compressionprogress : public qel_widget {
public:
    struct line {
        qel_cached_media* media = nullptr;
        int32_t done = 0;
        int32_t total = 0;
        bool suspended = false;
        int index = 0;
        qel_textbutton state;
        qel_textbutton name;
        qel_textbutton progress;
    };

    qel_compressionprogress();
    ~qel_compressionprogress() override;
    int type_id() const override { return 29; }

    // GUI thread only (elsewhere the copy is dropped): one new line per job.
    void add_jobs(const qel_compression_jobs& jobs);
    // Any thread: the line of the media shows " done/total", and "Done" once complete.
    void update_job(qel_cached_media* media, int32_t total, int32_t done);
    void clear_lines();
    // Code 1 (a click) on a line's state button flips its job between running and suspended.
    void on_command(float index, float value, float parameter, float code) override;
    void draw() override;

    // How far the list is moved up for n lines at the scroll bar's value.
    float scroll_offset(size_t n);
    size_t line_count();
    // A copy of the texts of the line at that place: state, name, progress.
    std::vector<std::string> line_texts(size_t place);

    qel_scrollbar scrollbar;
    qel_compression_jobs shown_jobs;

private:
    std::mutex lines_lock;
    std::vector<std::unique_ptr<line>> lines;
    std::map<int, line*> lines_by_index;
    std::map<qel_cached_media*, line*> lines_by_media;
};
