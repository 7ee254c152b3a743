/*
 * Keeps tasks for the GUI thread in a queue under a mutex. Other threads append to it and, when an
 * application exists, ask its event loop for a drain, which takes tasks from the front until none
 * is left.
 */
#include "media/gui_thread_tasks.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <deque>
#include <mutex>

namespace {

std::mutex& queue_lock()
{
    static std::mutex value;
    return value;
}

std::deque<std::function<void()>>& queue()
{
    static std::deque<std::function<void()>> value;
    return value;
}

}  // namespace

void post_to_gui_thread(std::function<void()> task)
{
    if (!task) {
        return;
    }
    if (wxThread::IsMain()) {
        task();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(queue_lock());
        queue().push_back(std::move(task));
    }
    // Without an application the task stays queued until run_gui_thread_tasks is next called.
    if (wxAppConsole* application = wxAppConsole::GetInstance()) {
        application->CallAfter([] { run_gui_thread_tasks(); });
    }
}

int run_gui_thread_tasks()
{
    int count = 0;
    for (;;) {
        std::function<void()> task;
        {
            // The lock is released before the task runs, so other threads can post meanwhile and a
            // task may itself drain the queue without a deadlock.
            std::lock_guard<std::mutex> guard(queue_lock());
            if (queue().empty()) {
                return count;
            }
            task = std::move(queue().front());
            queue().pop_front();
        }
        task();
        ++count;
    }
}
