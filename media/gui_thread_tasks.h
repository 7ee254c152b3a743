#pragma once
// Work that must happen on the GUI thread (changing what a clip shows, marking a media as served
// by the frame cache) handed over from worker threads. On the GUI thread a task runs at once;
// elsewhere it waits in a queue that the GUI thread drains: at the next turn of the toolkit's
// event loop when an application runs, and once per frame through the media manager.

#include <functional>

void post_to_gui_thread(std::function<void()> task);
// GUI thread: runs every queued task in the order it was posted; returns how many ran.
int run_gui_thread_tasks();
