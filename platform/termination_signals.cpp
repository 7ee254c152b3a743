/*
 * Passes signals to the event loop through a non-blocking pipe and two atomics.
 * install_termination_signals makes the pipe before the handlers, since the handler writes to it;
 * take_termination_request drains the pipe but does not reset the count, so it goes on returning
 * the last signal after the first request.
 */
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <initializer_list>

namespace platform {

namespace {

int pipe_ends[2] = {-1, -1};
std::atomic<int> requests{0};
std::atomic<int> last_signal{0};

static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

void on_termination_signal(int signal_number)
{
    const int saved_errno = errno;
    last_signal.store(signal_number);
    // The signal is blocked while its handler runs, so the raised one strikes when the handler
    // returns.
    if (requests.fetch_add(1) >= 1) {
        // Asked again: the orderly close is under way or cannot run; the default action, now.
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
    }
    const char byte = static_cast<char>(signal_number);
    const ssize_t written = ::write(pipe_ends[1], &byte, 1);
    (void)written;
    // The interrupted code may be about to read errno.
    errno = saved_errno;
}

}  // namespace

bool install_termination_signals()
{
    // A second installation keeps the existing pipe.
    if (pipe_ends[0] < 0 && ::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_ends[0] = pipe_ends[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        if (::sigaction(signal_number, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

int termination_request_fd()
{
    return pipe_ends[0];
}

int take_termination_request()
{
    char buffer[64];
    while (pipe_ends[0] >= 0 && ::read(pipe_ends[0], buffer, sizeof(buffer)) > 0) {
    }
    return requests.load() > 0 ? last_signal.load() : 0;
}

}  // namespace platform
