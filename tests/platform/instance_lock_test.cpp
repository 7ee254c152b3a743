// One instance per user: a lock the kernel gives back when its holder ends, never a process id
// that happens to be in the file.

#include "platform/instance_lock.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using result = platform::instance_lock::result;

TEST(instance_lock, one_holder_at_a_time_and_free_again_when_released)
{
    temp_folder folder("instance_lock_test");
    const std::string file = folder.path() + "/qel-user.lock";
    platform::instance_lock first;
    ASSERT_EQ(first.acquire(file), result::acquired) << first.error();
    platform::instance_lock second;
    EXPECT_EQ(second.acquire(file), result::held_elsewhere);
    EXPECT_FALSE(second.held());
    first.release();
    first.release();
    EXPECT_EQ(second.acquire(file), result::acquired);
}

TEST(instance_lock, a_stale_file_naming_a_live_process_does_not_block)
{
    temp_folder folder("instance_lock_test");
    const std::string file = folder.path() + "/qel-user.lock";
    {
        // Left by an instance that is gone; its process id now belongs to someone else (us).
        std::ofstream(file) << getpid() << "\n";
    }
    platform::instance_lock lock;
    EXPECT_EQ(lock.acquire(file), result::acquired) << lock.error();
}

TEST(instance_lock, the_kernel_frees_it_when_the_holder_dies_and_started_programs_never_keep_it)
{
    temp_folder folder("instance_lock_test");
    const std::string file = folder.path() + "/qel-user.lock";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // Closes at the holder's exec: the end of the pipe tells the exec has happened.
    int execed[2];
    ASSERT_EQ(pipe2(execed, O_CLOEXEC), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(execed[0]);
        platform::instance_lock lock;
        const char state = lock.acquire(file) == result::acquired ? '1' : '0';
        (void)!write(ready[1], &state, 1);
        // A program the holder starts inherits nothing of the lock.
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(1);
    }
    close(execed[1]);
    char state = 0;
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, '1');
    char none = 0;
    ASSERT_EQ(read(execed[0], &none, 1), 0);
    close(execed[0]);
    // The holder is now "sleep": the lock goes with the exec (the kernel closes the lock's
    // descriptor during the exec, maybe just after the pipe's).
    platform::instance_lock lock;
    result got = lock.acquire(file);
    for (int i = 0; i < 200 && got != result::acquired; ++i) {
        usleep(10000);
        got = lock.acquire(file);
    }
    EXPECT_EQ(got, result::acquired);
    lock.release();
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    // A holder killed on the spot leaves the lock free.
    const pid_t killed = fork();
    if (killed == 0) {
        platform::instance_lock held;
        const char got = held.acquire(file) == result::acquired ? '1' : '0';
        (void)!write(ready[1], &got, 1);
        pause();
        _exit(0);
    }
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, '1');
    EXPECT_EQ(lock.acquire(file), result::held_elsewhere);
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    EXPECT_EQ(lock.acquire(file), result::acquired);
    close(ready[0]);
    close(ready[1]);
}

TEST(instance_lock, a_lock_file_that_cannot_be_made_fails_cleanly)
{
    temp_folder folder("instance_lock_test");
    const std::string file = folder.path() + "/qel-user.lock";
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);  // the name is taken by a folder
    {
        platform::instance_lock lock;
        EXPECT_EQ(lock.acquire(file), result::failed);
        EXPECT_NE(lock.error().find(file), std::string::npos) << lock.error();
        EXPECT_FALSE(lock.held());
        // A descriptor opened after the failure belongs to someone else; the lock's end must not
        // close it.
        const int other = open("/dev/null", O_RDONLY);
        ASSERT_GE(other, 0);
        lock.release();
        EXPECT_NE(fcntl(other, F_GETFD), -1);
        close(other);
    }
    // A link planted under the lock's name is not followed.
    rmdir(file.c_str());
    const std::string elsewhere = folder.path() + "/elsewhere";
    ASSERT_EQ(symlink(elsewhere.c_str(), file.c_str()), 0);
    platform::instance_lock lock;
    EXPECT_EQ(lock.acquire(file), result::failed);
    EXPECT_NE(access(elsewhere.c_str(), F_OK), 0);
}

TEST(instance_lock, runtime_folder_is_the_xdg_folder_else_home)
{
    temp_folder folder("instance_lock_test");
    const std::string runtime = folder.path() + "/run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    const char* saved_runtime = getenv("XDG_RUNTIME_DIR");
    const std::string kept_runtime = saved_runtime ? saved_runtime : "";
    const std::string kept_home = getenv("HOME") ? getenv("HOME") : "";

    setenv("HOME", folder.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (runtime + "/").c_str(), 1);
    EXPECT_EQ(platform::user_runtime_folder(), runtime);
    setenv("XDG_RUNTIME_DIR", (folder.path() + "/missing").c_str(), 1);
    EXPECT_EQ(platform::user_runtime_folder(), folder.path());
    setenv("XDG_RUNTIME_DIR", "relative/run", 1);
    EXPECT_EQ(platform::user_runtime_folder(), folder.path());
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::user_runtime_folder(), folder.path());

    if (saved_runtime) {
        setenv("XDG_RUNTIME_DIR", kept_runtime.c_str(), 1);
    }
    setenv("HOME", kept_home.c_str(), 1);
}

}  // namespace
