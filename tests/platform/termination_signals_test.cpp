// SIGTERM, SIGINT and SIGHUP become requests the event loop picks up; a second one ends the
// process at once.

#include "platform/termination_signals.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool request_waiting()
{
    pollfd watched{platform::termination_request_fd(), POLLIN, 0};
    return poll(&watched, 1, 1000) == 1;
}

TEST(termination_signals, each_signal_asks_once_and_a_second_ends_the_process)
{
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        const pid_t child = fork();
        if (child == 0) {
            if (!platform::install_termination_signals()) {
                _exit(2);
            }
            if (platform::take_termination_request() != 0 || raise(signal_number) != 0) {
                _exit(3);
            }
            // The process lives on; the loop finds the request and learns which signal it was.
            if (!request_waiting() || platform::take_termination_request() != signal_number) {
                _exit(4);
            }
            pollfd drained{platform::termination_request_fd(), POLLIN, 0};
            if (poll(&drained, 1, 0) != 0) {
                _exit(5);
            }
            raise(signal_number);
            _exit(6);  // not reached: asked twice, the process ends as the signal says
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal_number << " exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal_number);
    }
}

}  // namespace
