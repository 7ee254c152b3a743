/*
 * Checks pointers that register themselves with the object they point to and are emptied when it
 * is let go. A qel_strong_ptr has to own the object first; a qel_ptr made after that adds itself
 * to the object's referrers, and its copies add themselves too. When the last strong pointer is
 * released, or the object's destructor calls detach_all, the registered pointers become null.
 * Using an empty pointer throws qel_pointer_error, whose text the tests compare.
 */
#include "shell/qel_ptr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stand-ins for widgets: the control block as a plain base, and a class that reaches it through a
// virtual base as the buttons and layers do.
class item : public qel_ptrbase {
public:
    // Without detach_all here, pointers still registered when the object dies would keep its
    // address and later reach into a destroyed block.
    virtual ~item()
    {
        detach_all();
    }
    int value = 7;
};

// Virtual inheritance gives joined a single item, and so a single control block, although two
// paths lead to it. With plain inheritance there would be two blocks, and converting a joined
// pointer to an item pointer would be ambiguous.
class shared_part : public virtual item {};
class other_part : public virtual item {};
class joined : public shared_part, public other_part {
public:
    int own = 11;
};

// Runs the call and returns the text it threw, or "" when it threw nothing.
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

// What a widget does with tracking pointers: a member, containers and a pointer on the heap.
struct holder {
    qel_ptr<item> member;
    std::vector<qel_ptr<item>> list;
    std::map<int, qel_ptr<item>> by_key;
    std::unique_ptr<qel_ptr<item>> on_heap;
};

// This outlives the objects of the test that fills it, so that test empties it again at its end.
qel_ptr<item> global_pointer;

}  // namespace

TEST(qel_ptr, empty_pointer_reads_null_and_guards_throw)
{
    qel_ptr<item> from_null(nullptr);
    qel_ptr<item> by_default;
    for (qel_ptr<item>* p : {&from_null, &by_default}) {
        EXPECT_EQ(p->get(), nullptr);
        EXPECT_EQ(thrown_text([&] { (*p)->value = 1; }), "Null pointer");
        EXPECT_EQ(thrown_text([&] { (void)**p; }), "Null pointer");
        p->release();
        EXPECT_EQ(p->get(), nullptr);
    }
    item target;
    qel_strong_ptr<item> owner(&target);
    qel_ptr<item> copy(by_default);
    copy = from_null;
    EXPECT_EQ(copy.get(), nullptr);
    // The strong owner is counted separately and is no referrer, and copying or assigning empty
    // pointers registers nothing.
    EXPECT_EQ(target.get_referrer_count(), 0u);
}

TEST(qel_ptr, needs_a_strong_owner_and_leaves_the_block_unchanged_when_refused)
{
    item target;
    // The destructor of p does not run when its constructor throws, so a registration made before
    // the throw would never be taken back.
    EXPECT_EQ(thrown_text([&] { qel_ptr<item> p(&target); }), "No strong pointer yet");
    EXPECT_EQ(target.get_referrer_count(), 0u);

    auto owner = std::make_unique<qel_strong_ptr<item>>(&target);
    EXPECT_EQ(target.get_strong_count(), 1);
    {
        qel_ptr<item> p(&target);
        EXPECT_EQ(p.get(), &target);
        EXPECT_EQ(p->value, 7);
        EXPECT_EQ(target.get_referrer_count(), 1u);
    }
    EXPECT_EQ(target.get_referrer_count(), 0u);

    owner->release();
    EXPECT_EQ(target.get_strong_count(), 0);
    EXPECT_EQ(thrown_text([&] { qel_ptr<item> p(&target); }), "No strong pointer yet");
    EXPECT_EQ(thrown_text([&] { (void)owner->operator->(); }), "Null pointer");
    EXPECT_EQ(owner->get(), nullptr);
    owner.reset();  // a released owner's destructor does nothing further
}

TEST(qel_ptr, copies_and_assignments_keep_exactly_one_registration_each)
{
    item a;
    item b;
    qel_strong_ptr<item> owner_a(&a);
    qel_strong_ptr<item> owner_b(&b);

    qel_ptr<item> p(&a);
    qel_ptr<item> q(p);
    EXPECT_EQ(a.get_referrer_count(), 2u);

    // If assignment dropped the old registration before reading its source, assigning a pointer to
    // itself would leave it empty.
    p = p;
    EXPECT_EQ(p.get(), &a);
    EXPECT_EQ(a.get_referrer_count(), 2u);

    qel_ptr<item> r(&b);
    q = r;  // moves q's registration from a to b
    EXPECT_EQ(a.get_referrer_count(), 1u);
    EXPECT_EQ(b.get_referrer_count(), 2u);

    q = qel_ptr<item>();
    EXPECT_EQ(q.get(), nullptr);
    EXPECT_EQ(b.get_referrer_count(), 1u);

    p.release();
    p.release();
    EXPECT_EQ(a.get_referrer_count(), 0u);
}

TEST(qel_ptr, strong_release_empties_members_containers_heap_and_globals)
{
    auto target = std::make_unique<item>();
    auto owner = std::make_unique<qel_strong_ptr<item>>(target.get());
    auto h = std::make_unique<holder>();
    h->member = qel_ptr<item>(target.get());
    for (int i = 0; i < 40; ++i) {  // the vector reallocates: every copy re-registers
        h->list.push_back(h->member);
        h->by_key[i] = h->member;
    }
    h->on_heap = std::make_unique<qel_ptr<item>>(h->member);
    global_pointer = h->member;
    // The sum is 83: the member, 40 in the vector, 40 in the map, the heap pointer and the global.
    // Temporaries and the copies discarded as the vector grew must have removed themselves, or it
    // would be higher.
    EXPECT_EQ(target->get_referrer_count(), 1u + 40u + 40u + 1u + 1u);

    owner->release();
    EXPECT_EQ(target->get_referrer_count(), 0u);
    EXPECT_EQ(h->member.get(), nullptr);
    EXPECT_EQ(h->on_heap->get(), nullptr);
    EXPECT_EQ(global_pointer.get(), nullptr);
    for (const auto& p : h->list) {
        EXPECT_EQ(p.get(), nullptr);
    }
    for (const auto& entry : h->by_key) {
        EXPECT_EQ(thrown_text([&] { (void)entry.second->value; }), "Null pointer");
    }

    // The object and its block go first; destroying the holders afterwards touches neither.
    target.reset();
    owner.reset();
    h.reset();
    global_pointer = qel_ptr<item>();
}

TEST(qel_ptr, an_object_destroyed_before_its_owner_let_go_leaves_every_pointer_empty)
{
    auto target = std::make_unique<joined>();
    auto owner = std::make_unique<qel_strong_ptr<item>>(target.get());
    qel_ptr<joined> whole(target.get());
    qel_ptr<item> part(target.get());
    std::vector<qel_ptr<joined>> list(5, whole);
    EXPECT_EQ(whole->own, 11);
    EXPECT_EQ(part.get(), static_cast<item*>(target.get()));

    // The strong count is still 1 here, so it is detach_all in the destructor that empties the
    // pointers. It empties the owner as well, which lets the release below run without touching
    // the destroyed object.
    target.reset();
    EXPECT_EQ(whole.get(), nullptr);
    EXPECT_EQ(part.get(), nullptr);
    for (const auto& p : list) {
        EXPECT_EQ(p.get(), nullptr);
    }
    EXPECT_EQ(owner->get(), nullptr);
    EXPECT_EQ(thrown_text([&] { (void)owner->operator->(); }), "Null pointer");
    owner->release();
    owner.reset();
}

TEST(qel_ptr, pointers_stay_while_another_strong_owner_remains)
{
    item target;
    qel_strong_ptr<item> first(&target);
    qel_strong_ptr<item> second(&target);
    qel_ptr<item> p(&target);
    // The strong count drops from 2 to 1, so nothing is emptied yet; the second release takes it
    // to 0 and does that.
    first.release();
    EXPECT_EQ(target.get_strong_count(), 1);
    EXPECT_EQ(p.get(), &target);
    EXPECT_EQ(second->value, 7);
    second.release();
    EXPECT_EQ(p.get(), nullptr);
}

namespace {

int read_through(qel_ptr<item> p)
{
    return p->value;  // throws "Null pointer" for an empty pointer
}

}  // namespace

TEST(qel_ptr, an_argument_by_value_is_released_also_when_the_callee_throws)
{
    item target;
    qel_strong_ptr<item> owner(&target);
    qel_ptr<item> p(&target);
    // The argument is a copy with a registration of its own for the length of the call, so the
    // count must be back at 1 afterwards.
    EXPECT_EQ(read_through(p), 7);
    EXPECT_EQ(target.get_referrer_count(), 1u);

    qel_ptr<item> empty;
    EXPECT_EQ(thrown_text([&] { read_through(empty); }), "Null pointer");
    item other;
    qel_strong_ptr<item> other_owner(&other);
    qel_ptr<item> to_other(&other);
    other_owner.release();  // to_other is now empty, but its block is still other's
    // The text shows where the throw comes from: copying an emptied pointer succeeds, and the use
    // inside read_through fails. A copy that tried to register would report "No strong pointer
    // yet" instead.
    EXPECT_EQ(thrown_text([&] { read_through(to_other); }), "Null pointer");
    EXPECT_EQ(target.get_referrer_count(), 1u);
    EXPECT_EQ(other.get_referrer_count(), 0u);
}
