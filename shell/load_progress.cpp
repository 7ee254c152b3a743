#include "shell/load_progress.h"

#include <atomic>

namespace {

std::atomic<load_progress_target*>& current_target()
{
    static std::atomic<load_progress_target*> target{nullptr};
    return target;
}

}  // namespace

void set_load_progress_target(load_progress_target* target)
{
    current_target().store(target, std::memory_order_release);
}

void progress_set_text1(const wxString& text)
{
    if (load_progress_target* target = current_target().load(std::memory_order_acquire)) {
        target->set_text1(text);
    }
}

void progress_set_text2(const wxString& text)
{
    if (load_progress_target* target = current_target().load(std::memory_order_acquire)) {
        target->set_text2(text);
    }
}

void progress_set_fraction1(double fraction)
{
    if (load_progress_target* target = current_target().load(std::memory_order_acquire)) {
        target->set_progress1(fraction);
    }
}

void progress_set_fraction2(double fraction)
{
    if (load_progress_target* target = current_target().load(std::memory_order_acquire)) {
        target->set_progress2(fraction);
    }
}
