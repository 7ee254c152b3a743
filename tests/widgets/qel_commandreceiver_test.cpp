// Command receivers, the value forwarder, the event distributor and the 15-bit random numbers.
#include "widgets/qel_commandreceiver.h"

#include "shell/frame_values.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_eventdistributor.h"
#include "widgets/qel_random.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// The receiver is a member so that tick_at can reach it. TearDown drops the registry only, so a
// test that makes a receiver must reset it before it ends.
class receiver_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_unique<qel_widgetregistry>();
        // The frame time is a global that other tests change, so each test starts it from zero.
        frame_time = 0;
    }
    void TearDown() override { registry.reset(); }

    // Runs the ticks of one frame at the given frame time.
    void tick_at(int64_t t)
    {
        frame_time = t;
        receiver->tick();
    }

    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_commandreceiver_delayed> receiver;
};

TEST_F(receiver_test, values_sent_in_a_burst_become_one_value_after_the_quiet_time)
{
    widget_probe listener;
    receiver = std::make_unique<qel_commandreceiver_delayed>();
    receiver->set_listener(qel_ptr<qel_widget>(&listener), 3);
    EXPECT_TRUE(registry->is_ticked(receiver.get()));
    EXPECT_EQ(receiver->type_id(), 38);

    char buffer[64];
    for (int i = 0; i < 3; ++i) {
        // The values 0.25, 0.5 and 0.75 arrive at 1000, 1100 and 1200 ms. Each comes within the
        // quiet time of the one before, so the waiting starts again with each.
        frame_time = 1000 + 100 * i;
        osc::OutboundPacketStream stream(buffer, sizeof buffer);
        stream << osc::BeginMessage("/qel/x") << 0.25f * (i + 1) << osc::EndMessage;
        // The packet reads the buffer in place, so the message has to be taken before the next
        // round writes over it.
        osc::ReceivedPacket packet(stream.Data(), stream.Size());
        EXPECT_TRUE(receiver->receive_remote_value(osc::ReceivedMessage(packet), ""));
        tick_at(frame_time.load());
    }
    EXPECT_EQ(receiver->get_value(), 0.0f);
    EXPECT_TRUE(listener.commands.empty());
    tick_at(1700);  // exactly 500 ms after the last value: still waiting
    EXPECT_TRUE(listener.commands.empty());
    tick_at(1701);
    // A second tick long after the delivery shows that the value is handed on once and not on
    // every later tick.
    tick_at(2500);
    ASSERT_EQ(listener.commands.size(), 1u);
    EXPECT_EQ(listener.commands[0].index, 3.0f);
    EXPECT_EQ(listener.commands[0].value, 0.75f);
    EXPECT_EQ(listener.commands[0].code, 4.0f);
    EXPECT_EQ(receiver->get_value(), 0.75f);

    // A message without arguments means 1; a string is refused.
    osc::OutboundPacketStream bare(buffer, sizeof buffer);
    bare << osc::BeginMessage("/qel/x") << osc::EndMessage;
    osc::ReceivedPacket bare_packet(bare.Data(), bare.Size());
    EXPECT_TRUE(receiver->receive_remote_value(osc::ReceivedMessage(bare_packet), ""));
    // The value is only pending at first; it has to wait for its quiet time like any other.
    EXPECT_EQ(receiver->pending_value, 1.0f);
    osc::OutboundPacketStream text(buffer, sizeof buffer);
    text << osc::BeginMessage("/qel/x") << "on" << osc::EndMessage;
    osc::ReceivedPacket text_packet(text.Data(), text.Size());
    EXPECT_FALSE(receiver->receive_remote_value(osc::ReceivedMessage(text_packet), ""));
    // The receiver must go while the registry still exists, because TearDown resets the registry
    // before the fixture's members are destroyed.
    receiver.reset();
}

struct position_owner : widget_probe {
    void move_x(float x) { moves.push_back(x); }
    std::vector<float> moves;
};

TEST_F(receiver_test, a_value_forwarder_hands_the_unclamped_value_on_while_its_object_lives)
{
    qel_valueforwarder<position_owner> forwarder;
    forwarder.set_value(0.5f);  // no object: a plain receiver
    EXPECT_EQ(forwarder.get_value(), 0.5f);
    auto owner = std::make_unique<position_owner>();
    forwarder.bind(owner.get(), &position_owner::move_x);
    // The receiver keeps its own value within its range and stores 1, but the object gets the 1.5
    // that was sent.
    forwarder.set_value(1.5f);
    EXPECT_EQ(forwarder.get_value(), 1.0f);
    EXPECT_EQ(owner->moves, (std::vector<float>{1.5f}));
    owner.reset();
    // The object is gone, so the forwarder has to fall back to a plain receiver and not call
    // through the old pointer.
    forwarder.set_value(0.2f);
    EXPECT_EQ(forwarder.get_value(), 0.2f);
}

// The hook runs after the event is recorded, in the middle of the distributor's walk, which lets a
// test change the list at that moment. An empty hook is skipped, since calling an empty
// std::function throws.
struct counting_receiver : qel_eventreceiver<int> {
    void receive(int event) override
    {
        received.push_back(event);
        if (on_receive) {
            on_receive();
        }
    }
    std::vector<int> received;
    std::function<void()> on_receive;
};

TEST(qel_eventdistributor, receivers_that_leave_during_a_walk_are_not_called)
{
    qel_eventdistributor<int> distributor;
    counting_receiver a, b, c;
    distributor.add_receiver(&a);
    // Adding the same receiver twice must not make it hear each event twice: it ends with one 1
    // and one 2.
    distributor.add_receiver(&a);
    distributor.add_receiver(&b);
    distributor.add_receiver(&c);
    // The first walk loses b before its turn, so only a and c get 1. In the second walk b is back
    // and c is removed in the same way, which leaves a and b.
    a.on_receive = [&] { distributor.remove_receiver(&b); };
    distributor.distribute(1);
    distributor.add_receiver(&b);
    a.on_receive = [&] { distributor.remove_receiver(&c); };
    distributor.distribute(2);
    EXPECT_EQ(a.received, (std::vector<int>{1, 2}));
    EXPECT_EQ(b.received, (std::vector<int>{2}));
    EXPECT_EQ(c.received, (std::vector<int>{1}));
    EXPECT_EQ(distributor.receiver_count(), 2u);
}

TEST(qel_random, fifteen_bits_in_a_per_thread_sequence)
{
    qel_srand(1);
    // The classic sequence of this generator for seed 1.
    EXPECT_EQ(qel_rand(), 41);
    EXPECT_EQ(qel_rand(), 18467);
    EXPECT_EQ(qel_rand(), 6334);
    // Both start at the opposite end of the range, so that the first number drawn already moves
    // them.
    int low = qel_rand_max, high = 0;
    // The sequence is fixed by the seed, so these draws give the same extremes in each run, and
    // both ends of the range must turn up.
    for (int i = 0; i < 100000; ++i) {
        const int r = qel_rand();
        low = std::min(low, r);
        high = std::max(high, r);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 32767);
    int first_on_other_thread = -1;
    // The join comes before the result is read, so there is no race. The seed and the draws of
    // this thread must not show in the other one.
    std::thread([&] { first_on_other_thread = qel_rand(); }).join();
    EXPECT_EQ(first_on_other_thread, 41) << "each thread starts from seed 1";
}

}  // namespace
