// Shared memory on a full /dev/shm: the object is refused when it is opened, never a SIGBUS when
// its pages are first written.

#include "platform/posix_shared_memory.h"
#include "platform/robust_mutex.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr int no_private_mount = 77;

// In a child process with a private mount namespace whose /dev/shm is a small tmpfs filled to the
// last page, runs check and exits with its code.
template <class Check>
int in_full_dev_shm(Check check)
{
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=64k") != 0) {
            _exit(no_private_mount);
        }
        const int filler = open("/dev/shm/filler", O_CREAT | O_WRONLY, 0600);
        char page[4096] = {};
        while (filler >= 0 && write(filler, page, sizeof(page)) > 0) {
        }
        close(filler);
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(posix_shared_memory, a_full_dev_shm_refuses_the_object_instead_of_faulting_later)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "a private /dev/shm needs root";
    }
    const int status = in_full_dev_shm([] {
        platform::posix_shared_memory memory;
        if (memory.open("/orvella_full_test", 1 << 20)) {
            // Sized but without room: the first write into the view would end the process.
            if (void* view = memory.map()) {
                std::memset(view, 1, 1 << 20);
            }
            return 1;
        }
        if (memory.error().find("no room") == std::string::npos) {
            return 2;
        }
        if (access("/dev/shm/orvella_full_test", F_OK) == 0) {
            return 3;  // a refused new object is removed again
        }
        // The mutex beside a block is shared memory too; it is written when it is made.
        platform::robust_mutex mutex;
        return mutex.open("/orvella_full_test.mutex") ? 4 : 0;
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == no_private_mount) {
        GTEST_SKIP() << "no private mount namespace on this machine";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
