/*
 * Checks that a named shared memory block can be shared and locked between two objects in one
 * process, with a Python script and with a forked child. A test picks a name through block_name,
 * opens an interprocess_memory on it, gets the view from lock() and gives the mutex back with
 * unlock(). The name object is declared before the blocks that use it, so they are destroyed
 * before its names are unlinked. Child processes report through exit statuses or pipes, since a
 * failed expectation inside them would not reach the parent's test run.
 */
#include "shell/interprocess_memory.h"

#include "platform/posix_shared_memory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A block name unique to this test run; the block and its mutex are removed at the end.
class block_name {
public:
    explicit block_name(const std::string& tag)
        : text("orvella_test_" + std::to_string(::getpid()) + "_" + tag)
    {
        // A block left under this name by an earlier process with the same id would make the first
        // open report existed.
        remove();
    }
    ~block_name() { remove(); }
    const char* c_str() const { return text.c_str(); }
    const std::string& str() const { return text; }

private:
    // Removes both objects that belong to a name: for "x" these are "/x" and "/x.mutex".
    void remove()
    {
        platform::posix_shared_memory::unlink("/" + text);
        platform::posix_shared_memory::unlink("/" + text + ".mutex");
    }
    std::string text;
};

// Runs a Python snippet with the given arguments and returns its exit status (-1 when it did not
// exit normally). Python's shared memory of name N is the object "/N", as ours is.
int run_python(const std::string& script, const std::vector<std::string>& arguments)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // execvp wants non-const pointers but does not change the strings; script and arguments
        // stay alive for the whole call.
        std::vector<char*> argv{const_cast<char*>("python3"), const_cast<char*>("-c"), const_cast<char*>(script.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp("python3", argv.data());
        ::_exit(127);
    }
    int status = 0;
    // The status is looked at only after waitpid has filled it. A child that could not start
    // python3 exits with 127, so callers expecting 0 fail in that case too.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Attaching must not hand the block to Python's resource tracker, which would remove it when
// the script ends.
const char* python_peer = R"(
import sys
from multiprocessing import shared_memory, resource_tracker
name, action = sys.argv[1], sys.argv[2]
if action == "create":
    block = shared_memory.SharedMemory(name=name, create=True, size=int(sys.argv[3]))
else:
    block = shared_memory.SharedMemory(name=name)
resource_tracker.unregister(block._name, "shared_memory")
status = 0
if action == "create":
    block.buf[0:11] = b"from python"
elif action == "answer":
    if bytes(block.buf[0:12]) != b"from orvella":
        status = 3
    block.buf[1000:1011] = b"from python"
block.close()
sys.exit(status)
)";

// The second object finds the block made by the first and reads what was written through it. After
// that come a repeated open and a repeated close.
TEST(InterprocessMemory, TwoRecordsOfOneNameShareTheBlock)
{
    block_name name("shared");
    interprocess_memory first;
    interprocess_memory second;
    ASSERT_TRUE(first.open(name.c_str(), 8192, 1000));
    EXPECT_FALSE(first.existed);
    ASSERT_TRUE(second.open(name.c_str(), 8192, 1000));
    EXPECT_TRUE(second.existed);

    auto* view = static_cast<char*>(first.lock());
    ASSERT_NE(view, nullptr);
    std::strcpy(view + 4000, "frame");
    EXPECT_EQ(first.lock(), view);  // already held: no second wait
    // One unlock is enough after two lock calls, so locks are not counted; otherwise second.lock()
    // would time out and return null.
    first.unlock();

    // The same block may be mapped at another address here, so the content is compared and not the
    // pointer.
    auto* other = static_cast<char*>(second.lock());
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other + 4000, "frame");
    second.unlock();

    // A second open changes nothing.
    EXPECT_FALSE(first.open("another_name", 4096, 5));
    EXPECT_EQ(name.str(), first.name);
    EXPECT_EQ(first.size, 8192u);
    EXPECT_EQ(first.timeout, 1000u);
    // The view stays set after unlock(); holding the pointer does not mean holding the mutex.
    EXPECT_EQ(first.view, view);

    first.close();
    EXPECT_EQ(first.view, nullptr);
    EXPECT_EQ(first.lock(), nullptr);
    first.close();
    // opened stays true after close(), so view is what tells whether the block is still mapped.
    EXPECT_TRUE(first.opened);
}

TEST(InterprocessMemory, UnusableNamesAreRefused)
{
    const std::string prefix = "orvella_test_" + std::to_string(::getpid()) + "_";
    // Exactly max_name_length characters, so one more "n" is the shortest name that is too long.
    const std::string longest = prefix + std::string(interprocess_memory::max_name_length - prefix.size(), 'n');
    const std::string cases[] = {"", longest + "n", "folder/block", "/leading"};
    for (const std::string& bad : cases) {
        // A fresh object for each name, because an object that is already open refuses any further
        // open.
        interprocess_memory block;
        EXPECT_FALSE(block.open(bad.c_str(), 4096, 0)) << bad;
        EXPECT_FALSE(block.opened) << bad;
        EXPECT_STREQ(block.name, "") << bad;
    }
    // The constructor puts the same prefix back, so this cleans up exactly the name in longest.
    block_name name(longest.substr(prefix.size()));
    interprocess_memory block;
    EXPECT_TRUE(block.open(longest.c_str(), 4096, 0));
    // A time-out of 0 still gets a mutex that nobody holds.
    EXPECT_NE(block.lock(), nullptr);
    block.unlock();
}

TEST(InterprocessMemory, AnotherProgramReadsAndWritesTheBlock)
{
    block_name name("python");
    interprocess_memory block;
    ASSERT_TRUE(block.open(name.c_str(), 4096, 1000));
    auto* view = static_cast<char*>(block.lock());
    ASSERT_NE(view, nullptr);
    // Twelve bytes without a terminator, the length the script compares.
    std::memcpy(view, "from orvella", 12);
    block.unlock();

    // The script takes no mutex; waiting for its exit keeps the two sides apart. It returns 3 when
    // it does not find the text written above.
    ASSERT_EQ(run_python(python_peer, {name.str(), "answer"}), 0);

    view = static_cast<char*>(block.lock());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view + 1000, 11), "from python");
    block.unlock();
}

TEST(InterprocessMemory, ABlockMadeByAnotherProgramIsOpenedAndASmallOneRefused)
{
    block_name name("python_made");
    ASSERT_EQ(run_python(python_peer, {name.str(), "create", "4096"}), 0);

    interprocess_memory larger;
    // The block has 4096 bytes, so a request for 8192 must fail, and must not hinder the fitting
    // open that follows.
    EXPECT_FALSE(larger.open(name.c_str(), 8192, 1000));
    EXPECT_FALSE(larger.opened);

    interprocess_memory block;
    ASSERT_TRUE(block.open(name.c_str(), 4096, 1000));
    EXPECT_TRUE(block.existed);
    auto* view = static_cast<char*>(block.lock());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, 11), "from python");
    block.unlock();
}

// A child process takes the mutex and keeps it; the parent's lock then gives up after its
// time-out. Once the child lets go, by unlocking or by being killed, the next lock succeeds.
enum class holder_end { unlocks, is_killed };

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter.
void PrintTo(holder_end end, std::ostream* out)
{
    *out << (end == holder_end::unlocks ? "unlocks" : "is killed");
}

// The child process and the pipes to it, ended and closed whatever way the test leaves.
struct holder_process {
    pid_t pid = -1;
    int to_child[2] = {-1, -1};
    int to_parent[2] = {-1, -1};
    void end()
    {
        // kill() with 0 or -1 would signal a whole process group or every process it may reach, so
        // only a real child id passes.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            // Keeps the destructor from signalling the id again after the child was reaped, when
            // another process may have it.
            pid = -1;
        }
    }
    ~holder_process()
    {
        end();
        for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

class InterprocessMemoryHolder : public ::testing::TestWithParam<holder_end> {};

// The child answers 'l' once it holds the mutex, or 'f' on failure, and 'u' after unlocking. The
// parent first runs into its 200 ms time-out, then has the holder unlock or kills it, and locks
// again.
TEST_P(InterprocessMemoryHolder, LockWaitsForTheHolderAtMostTheTimeOut)
{
    block_name name(GetParam() == holder_end::unlocks ? "held_unlock" : "held_kill");
    interprocess_memory block;
    ASSERT_TRUE(block.open(name.c_str(), 4096, 200));

    // Declared after block and name, so on any exit the child is gone before the block is closed
    // and unlinked.
    holder_process holder;
    ASSERT_EQ(::pipe(holder.to_child), 0);
    ASSERT_EQ(::pipe(holder.to_parent), 0);
    const int* to_child = holder.to_child;
    const int* to_parent = holder.to_parent;
    holder.pid = ::fork();
    ASSERT_GE(holder.pid, 0);
    if (holder.pid == 0) {
        // The child opens the block itself instead of using the copy of block inherited through
        // fork.
        interprocess_memory held;
        char signal = 'f';
        if (held.open(name.c_str(), 4096, 1000) && held.lock()) {
            // The parent looks for this byte after taking the mutex, even when the child was
            // killed while holding it.
            static_cast<char*>(held.view)[0] = 'c';
            signal = 'l';
        }
        (void)!::write(to_parent[1], &signal, 1);
        (void)!::read(to_child[0], &signal, 1);  // until the parent asks for the unlock
        // Reached only in the unlocking case; otherwise the child is killed while waiting in the
        // read above. The pause below keeps it alive, so it is the unlock that frees the mutex and
        // not the exit.
        held.unlock();
        signal = 'u';
        (void)!::write(to_parent[1], &signal, 1);
        ::pause();
        ::_exit(0);
    }
    char signal = 0;
    ASSERT_EQ(::read(to_parent[0], &signal, 1), 1);
    ASSERT_EQ(signal, 'l');

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(block.lock(), nullptr);
    // Ten milliseconds of tolerance below the 200 ms time-out.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_FALSE(block.locked);

    if (GetParam() == holder_end::unlocks) {
        ASSERT_EQ(::write(to_child[1], "u", 1), 1);
        ASSERT_EQ(::read(to_parent[0], &signal, 1), 1);
        EXPECT_EQ(signal, 'u');
    }
    if (GetParam() == holder_end::is_killed) {
        // Also waits for the child, so its death is complete before the next lock.
        holder.end();
    }

    auto* view = static_cast<char*>(block.lock());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 'c');
    block.unlock();
    // The mutex stays usable after it was taken over.
    EXPECT_NE(block.lock(), nullptr);
    block.unlock();
}

INSTANTIATE_TEST_SUITE_P(HolderEnds, InterprocessMemoryHolder,
                         ::testing::Values(holder_end::unlocks, holder_end::is_killed),
                         [](const ::testing::TestParamInfo<holder_end>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // "is killed" of PrintTo would not do here.
                             return info.param == holder_end::unlocks ? std::string("Unlocks") : std::string("IsKilled");
                         });

}  // namespace
