/*
 * The panel keeps its own list of lines, rebuilt from each job map it is given and drawn from top
 * to bottom. Two maps lead to the same lines: by media for progress updates and by index for
 * clicks. lines_lock guards the list and both maps, since progress may arrive from another thread
 * while the GUI thread draws. The mutex is not recursive, so methods that take it must not be
 * called while it is held.
 */
#include <GL/glew.h>

#include "media/qel_compressionprogress.h"

#include "media/qel_cached_media.h"
#include "media/qel_mediamanager.h"

#include <wx/intl.h>
#include <wx/thread.h>

#include <algorithm>

qel_compressionprogress::qel_compressionprogress()
{
    set_label("compression progress");
    scrollbar.set_box(-1.0f, -20.0f, 0.0f, 0.0f);
    // The value 1 is the top of the list, where scroll_offset gives 0.
    scrollbar.set_value(1.0f);
    if (get_strong_count() > 0) {
        scrollbar.set_listener(qel_ptr<qel_widget>(this), 0);
    }
}

qel_compressionprogress::~qel_compressionprogress()
{
    clear_lines();
}

void qel_compressionprogress::clear_lines()
{
    std::lock_guard<std::mutex> guard(lines_lock);
    // The maps hold plain pointers into lines, so they are emptied before the lines are destroyed.
    lines_by_index.clear();
    lines_by_media.clear();
    lines.clear();
}

void qel_compressionprogress::add_jobs(const qel_compression_jobs& jobs)
{
    if (!wxThread::IsMain()) {
        return;
    }
    shown_jobs = jobs;
    // clear_lines takes the lock itself, so it has to run before the loop locks it.
    clear_lines();
    for (const auto& entry : jobs) {
        std::lock_guard<std::mutex> guard(lines_lock);
        auto made = std::make_unique<line>();
        line* item = made.get();
        item->media = entry.first;
        // The first line gets 100, the next 101. The scroll bar reports with index 0, which
        // therefore never matches a line.
        item->index = 100 + static_cast<int>(lines_by_index.size());
        item->state.set_box(0.0f, 0.0f, 4.0f, 1.0f);
        item->name.set_box(0.0f, 0.0f, 12.0f, 1.0f);
        item->progress.set_box(0.0f, 0.0f, 6.0f, 1.0f);
        item->name.set_text(std::string(entry.first->get_filename().GetFullPath().utf8_str()));
        item->state.set_text(std::string(wxGetTranslation("Suspend").utf8_str()));
        if (get_strong_count() > 0 && item->state.get_strong_count() > 0) {
            item->state.set_listener(qel_ptr<qel_widget>(this), item->index);
        }
        // The maps can keep this address because the line lives in its own allocation and does not
        // move when the vector grows.
        lines_by_index[item->index] = item;
        lines_by_media[item->media] = item;
        lines.push_back(std::move(made));
    }
}

void qel_compressionprogress::update_job(qel_cached_media* media, int32_t total, int32_t done)
{
    std::lock_guard<std::mutex> guard(lines_lock);
    // The media serves just as a key here and is not dereferenced; progress for a media without a
    // line is ignored.
    auto it = lines_by_media.find(media);
    if (it == lines_by_media.end()) {
        return;
    }
    line* item = it->second;
    item->total = total;
    item->done = done;
    item->progress.set_text(" " + std::to_string(done) + "/" + std::to_string(total));
    if (done == total) {
        item->state.set_text("Done");
    }
}

void qel_compressionprogress::on_command(float index, float, float, float code)
{
    if (code != 1.0f) {
        return;
    }
    qel_cached_media* media = nullptr;
    {
        std::lock_guard<std::mutex> guard(lines_lock);
        auto it = lines_by_index.find(static_cast<int>(index));
        if (it == lines_by_index.end()) {
            return;
        }
        line* item = it->second;
        const bool was_suspended = item->suspended;
        item->suspended = !was_suspended;
        item->state.set_text(was_suspended ? "Running" : "(Suspended)");
        media = item->media;
    }
    // Called after lines_lock is released, so the panel's lock and the compressor's job lock are
    // not held together. The call flips the job's flag rather than setting it.
    if (qel_mediamanager* manager = qel_mediamanager::instance()) {
        if (qel_compressthread* compressor = manager->compress_thread()) {
            compressor->toggle_suspend(media);
        }
    }
}

float qel_compressionprogress::scroll_offset(size_t n)
{
    // 23.333332 lines of 1.2 units fit the panel's 28 units.
    return (1.0f - scrollbar.get_value()) * std::max(static_cast<float>(n) - 23.333332f, 0.0f) * 1.2f;
}

size_t qel_compressionprogress::line_count()
{
    std::lock_guard<std::mutex> guard(lines_lock);
    return lines.size();
}

std::vector<std::string> qel_compressionprogress::line_texts(size_t place)
{
    std::lock_guard<std::mutex> guard(lines_lock);
    if (place >= lines.size()) {
        return {};
    }
    const line& item = *lines[place];
    return {item.state.get_text(), item.name.get_text(), item.progress.get_text()};
}

void qel_compressionprogress::draw()
{
    qel_widget::draw();
    glTranslatef(0.0f, 0.0f, 0.01f);
    {
        // Held while the lines are drawn, so update_job cannot change a text in the middle.
        // scroll_offset takes no lock and can be called here.
        std::lock_guard<std::mutex> guard(lines_lock);
        glPushMatrix();
        glTranslatef(1.0f, 28.0f, 0.0f);
        glTranslatef(0.0f, scroll_offset(lines.size()), 0.0f);
        for (const auto& item : lines) {
            glPushMatrix();
            glColor4f(0.55f, 0.65f, 0.8f, 1.0f);
            item->state.draw();
            glTranslatef(item->state.x2 + 0.05f, 0.0f, 0.0f);
            glColor4f(0.8f, 0.8f, 0.8f, 1.0f);
            item->name.draw();
            glTranslatef(item->name.x2 + 0.05f, 0.0f, 0.0f);
            item->progress.draw();
            glPopMatrix();
            // This step lies outside the inner push and pop, so it adds up and each line lands 1.2
            // units below the one before.
            glTranslatef(0.0f, -1.2f, 0.0f);
        }
        glPopMatrix();
    }
    glPushMatrix();
    glTranslatef(28.0f, 5.0f, 0.0f);
    scrollbar.draw();
    glPopMatrix();
    glTranslatef(0.0f, 0.0f, -0.01f);
}
