// Tracking pointers to real widgets, and the program-wide undo and redo stacks that hold them.
#include "widgets/global_undo.h"
#include "shell/qel_ptr.h"
#include "widgets/qel_widget.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

template <class F>
std::string thrown_text(F call)
{
    try {
        call();
    } catch (const qel_pointer_error& error) {
        return error.what();
    }
    return "";
}

// A widget that counts its own undo and redo steps. Where the registry does not own widgets yet,
// the test gives each one a strong owner of its own.
class counting_widget : public qel_widget {
public:
    counting_widget()
    {
        if (get_strong_count() == 0) {
            owner = std::make_unique<qel_strong_ptr<qel_widget>>(this);
        }
    }
    void undo() override
    {
        ++undos;
        if (on_undo) {
            on_undo();
        }
    }
    void redo() override { ++redos; }
    int type_id() const override { return 0; }

    int undos = 0;
    int redos = 0;
    void (*on_undo)() = nullptr;
    std::unique_ptr<qel_strong_ptr<qel_widget>> owner;
};

// A widget that keeps tracking pointers to others, as parents and panels do.
class panel_widget : public counting_widget {
public:
    qel_ptr<qel_widget> listener;
    std::vector<qel_ptr<counting_widget>> children;
    std::map<int, qel_ptr<qel_widget>> by_slot;
};

qel_ptr<qel_widget> hovered_widget;

void drain_stacks()
{
    while (global_undo_depth() > 0) {
        global_undo();
    }
    while (global_redo_depth() > 0) {
        global_redo();
    }
}

}  // namespace

TEST(widget_tracking, a_dying_widget_empties_members_containers_and_globals)
{
    auto panel = std::make_unique<panel_widget>();
    auto child = std::make_unique<counting_widget>();
    panel->listener = qel_ptr<qel_widget>(child.get());
    for (int i = 0; i < 8; ++i) {
        panel->children.push_back(qel_ptr<counting_widget>(child.get()));
        panel->by_slot[i] = panel->listener;
    }
    hovered_widget = panel->listener;
    // The other direction too: the panel's own pointer to itself, made in its lifetime.
    panel->by_slot[100] = qel_ptr<qel_widget>(panel.get());

    child.reset();
    EXPECT_EQ(panel->listener.get(), nullptr);
    EXPECT_EQ(hovered_widget.get(), nullptr);
    for (const auto& p : panel->children) {
        EXPECT_EQ(p.get(), nullptr);
    }
    EXPECT_EQ(thrown_text([&] { panel->by_slot[3]->draw(); }), "Null pointer");
    EXPECT_NE(panel->by_slot[100].get(), nullptr);

    panel.reset();  // its pointer to itself goes with its members
    hovered_widget = qel_ptr<qel_widget>();
}

TEST(widget_tracking, an_owner_outliving_its_widget_is_detached)
{
    struct plain : qel_widget {
        int type_id() const override { return 0; }
    };
    auto* widget = new plain;
    auto owner = std::make_unique<qel_strong_ptr<qel_widget>>(widget);
    qel_ptr<qel_widget> p(widget);
    delete widget;
    EXPECT_EQ(p.get(), nullptr);
    EXPECT_EQ(owner->get(), nullptr);
    EXPECT_EQ(thrown_text([&] { (void)owner->operator->(); }), "Null pointer");
    owner.reset();
}

TEST(widget_tracking, a_widget_without_an_owner_cannot_be_tracked)
{
    struct unowned : qel_widget {
        int type_id() const override { return 0; }
    };
    unowned widget;
    if (widget.get_strong_count() > 0) {
        GTEST_SKIP() << "widgets are owned from construction on";
    }
    EXPECT_EQ(thrown_text([&] { qel_ptr<qel_widget> p(&widget); }), "No strong pointer yet");
}

TEST(global_undo, first_report_only_makes_the_widget_known_and_every_report_empties_redo)
{
    drain_stacks();
    counting_widget a;
    counting_widget b;

    push_undo_step(&a);
    EXPECT_EQ(global_undo_depth(), 0u);
    push_undo_step(&a);
    push_undo_step(&b);
    push_undo_step(&b);
    EXPECT_EQ(global_undo_depth(), 2u);

    global_undo();  // b
    EXPECT_EQ(b.undos, 1);
    EXPECT_EQ(global_redo_depth(), 1u);
    global_undo();  // a
    global_undo();  // empty: nothing
    EXPECT_EQ(a.undos, 1);
    EXPECT_EQ(global_redo_depth(), 2u);

    global_redo();  // a again
    EXPECT_EQ(a.redos, 1);
    EXPECT_EQ(global_undo_depth(), 1u);

    counting_widget c;
    push_undo_step(&c);  // first report of c: known only, but the redo stack goes
    EXPECT_EQ(global_redo_depth(), 0u);
    EXPECT_EQ(global_undo_depth(), 1u);
    drain_stacks();
}

TEST(global_undo, a_dead_widget_on_top_is_dropped_without_effect)
{
    drain_stacks();
    counting_widget survivor;
    push_undo_step(&survivor);
    push_undo_step(&survivor);
    {
        counting_widget gone;
        push_undo_step(&gone);
        push_undo_step(&gone);
    }
    EXPECT_EQ(global_undo_depth(), 2u);
    global_undo();
    EXPECT_EQ(global_undo_depth(), 1u);
    EXPECT_EQ(global_redo_depth(), 0u);
    EXPECT_EQ(survivor.undos, 0);

    // A new widget that happens to get a dead widget's address is not taken for it.
    auto first = std::make_unique<counting_widget>();
    push_undo_step(first.get());
    const void* address = first.get();
    first.reset();
    auto second = std::make_unique<counting_widget>();
    if (second.get() == address) {
        push_undo_step(second.get());
        EXPECT_EQ(global_undo_depth(), 1u);
    }
    drain_stacks();
}

TEST(global_undo, a_step_that_empties_the_stack_stops_the_outer_step)
{
    drain_stacks();
    counting_widget w;
    // The widget's own step runs a nested global undo, which takes the only entry.
    static bool nested = false;
    nested = false;
    w.on_undo = [] {
        if (!nested) {
            nested = true;
            global_undo();
        }
    };
    push_undo_step(&w);
    push_undo_step(&w);
    global_undo();
    EXPECT_EQ(w.undos, 2);
    EXPECT_EQ(global_undo_depth(), 0u);
    EXPECT_EQ(global_redo_depth(), 1u);  // only the nested step's entry
    w.on_undo = nullptr;
    drain_stacks();
}
