// Undo histories: at most 10 states, newest first, a cursor for the steps, the redo tail dropped
// by a new recording, every dropped entry handed to discard_state, and the program's undo stack
// told of each recording.
#include "widgets/qel_undoable.h"

#include "tests/widgets/widget_probe.h"
#include "widgets/global_undo.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A widget whose state is an integer; applied states and discarded entries are recorded.
class counter : public widget_probe, public qel_undoable<int> {
public:
    int get_state() override { return state; }
    void set_state(int s) override
    {
        state = s;
        applied.push_back(s);
    }
    void discard_state(int s) override { discarded.push_back(s); }
    void undo() override { qel_undoable<int>::undo(); }
    void redo() override { qel_undoable<int>::redo(); }

    void record(int s)
    {
        state = s;
        push_state(this);
    }

    int state = 0;
    std::vector<int> applied;
    std::vector<int> discarded;
};

// A state that owns memory, as a keystone bitmask does.
class owner_of_buffers : public widget_probe, public qel_undoable<char*> {
public:
    ~owner_of_buffers() override { clear_history(); }
    char* get_state() override { return new char[64]; }
    void set_state(char*) override {}
    void undo() override { qel_undoable<char*>::undo(); }
    void discard_state(char* s) override
    {
        delete[] s;
        ++freed;
    }
    int freed = 0;
};

// A state type that owns its bytes and says how it is released.
struct pixel_buffer {
    char* bytes = nullptr;
};
int released_buffers = 0;

}  // namespace

template <>
struct qel_undo_state_release<pixel_buffer> {
    static void release(pixel_buffer& state)
    {
        delete[] state.bytes;
        ++released_buffers;
    }
};

namespace {

// Keeps such states without any code of its own for their end.
class owner_of_pixel_buffers : public widget_probe, public qel_undoable<pixel_buffer> {
public:
    pixel_buffer get_state() override { return pixel_buffer{new char[64]}; }
    void set_state(pixel_buffer) override {}
    void undo() override { qel_undoable<pixel_buffer>::undo(); }
};

class undoable_test : public ::testing::Test {
protected:
    void SetUp() override { registry = std::make_unique<qel_widgetregistry>(); }
    void TearDown() override
    {
        while (global_undo_depth() > 0) {
            global_undo();
        }
        while (global_redo_depth() > 0) {
            global_redo();
        }
        registry.reset();
    }
    std::unique_ptr<qel_widgetregistry> registry;
};

TEST_F(undoable_test, twelve_recordings_keep_the_newest_ten)
{
    counter c;
    for (int i = 1; i <= 12; ++i) {
        c.record(i);
    }
    EXPECT_EQ(c.history_size(), 10u);
    EXPECT_EQ(c.discarded, (std::vector<int>{1, 2}));
    for (int i = 0; i < 9; ++i) {
        c.undo();
    }
    EXPECT_EQ(c.state, 3) << "nine steps back reach the oldest kept state";
    c.undo();
    EXPECT_EQ(c.state, 3);
    EXPECT_EQ(c.applied.back(), 3) << "a tenth step re-applies it";
    EXPECT_EQ(c.history_cursor(), 9);
}

TEST_F(undoable_test, a_recording_after_steps_back_drops_the_newer_states)
{
    counter c;
    c.undo();
    EXPECT_TRUE(c.applied.empty()) << "an empty history does nothing";
    c.record(1);  // A
    c.record(2);  // B
    c.record(3);  // C
    c.redo();
    EXPECT_EQ(c.applied, (std::vector<int>{3})) << "redo at the newest re-applies it";
    c.undo();
    c.undo();
    c.redo();
    EXPECT_EQ(c.applied, (std::vector<int>{3, 2, 1, 2}));
    c.record(4);  // D
    EXPECT_EQ(c.discarded, (std::vector<int>{3}));
    ASSERT_EQ(c.history_size(), 3u);
    EXPECT_EQ(c.history_entry(0), 4);
    EXPECT_EQ(c.history_entry(1), 2);
    EXPECT_EQ(c.history_entry(2), 1);
    EXPECT_EQ(c.history_cursor(), 0);
}

TEST_F(undoable_test, recordings_reach_the_program_undo_stack_unless_suspended)
{
    counter c;
    c.record(1);
    c.record(2);
    c.record(3);
    EXPECT_EQ(global_undo_depth(), 2u) << "the first report only makes the widget known";
    global_undo();
    EXPECT_EQ(c.state, 2);

    undo_suspended = true;
    c.record(9);
    undo_suspended = false;
    EXPECT_EQ(c.history_size(), 3u);
}

TEST_F(undoable_test, every_entry_that_leaves_a_history_is_discarded)
{
    int freed = 0;
    {
        owner_of_buffers o;
        for (int i = 0; i < 12; ++i) {
            o.push_state(&o);
        }
        o.undo();
        o.undo();
        o.push_state(&o);  // drops two newer entries
        EXPECT_EQ(o.freed, 4);
        freed = o.freed;
        EXPECT_EQ(o.history_size(), 9u);
    }
    // The sanitizer build reports a leak if the destructor's clear_history missed any.
    EXPECT_EQ(freed, 4);

    // An owner that does nothing at its end: its type's release reaches every state, the ones a
    // recording drops and the ones still held when the owner goes.
    released_buffers = 0;
    {
        owner_of_pixel_buffers o;
        for (int i = 0; i < 12; ++i) {
            o.push_state(&o);
        }
        o.undo();
        o.undo();
        o.push_state(&o);
        EXPECT_EQ(released_buffers, 4);
        EXPECT_EQ(o.history_size(), 9u);
    }
    EXPECT_EQ(released_buffers, 13);
}

}  // namespace
