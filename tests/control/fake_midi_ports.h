/*
 * Hands out in-memory ports in place of real devices. A call to add lists a device and creates its
 * wire at the same index, and opening a port wraps that wire, so a device number is a position in
 * both vectors. Fed messages queue on the wire until poll announces them and read takes them off,
 * while written ones pile up in sent. The wire's mutex guards this traffic, since test and reader
 * may run on different threads.
 */
#pragma once
// MIDI ports for tests: the devices the test lists, inputs fed by the test (any thread) and
// outputs that record what was sent.

#include "control/midi_ports.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct fake_midi_wire {
    std::mutex lock;
    std::deque<midi_event> waiting;
    // A read that fails once, as an overflow does.
    bool fail_next = false;
    std::vector<uint32_t> sent;
    // Polls that found nothing waiting: the reader has handled everything it read before one.
    int idle_polls = 0;

    void feed(uint32_t message, int32_t timestamp = 0)
    {
        std::lock_guard<std::mutex> guard(lock);
        waiting.push_back(midi_event{message, timestamp});
    }
    // To wait until a fed message is handled, take this count after feeding and wait for it to
    // grow: only a poll that finds the queue empty raises it.
    int idle_count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return idle_polls;
    }
    // Returns a copy made under the lock, so the test can inspect it while the port goes on
    // writing.
    std::vector<uint32_t> sent_messages()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sent;
    }
};

class fake_midi_ports : public midi_ports {
public:
    // One wire per listed device, shared with the test.
    std::vector<midi_port_info> listed;
    std::vector<std::shared_ptr<fake_midi_wire>> wires;
    bool starts = true;
    std::vector<int> opened_inputs;
    std::vector<int> opened_outputs;

    // The reference stays valid after further calls, because the vector holds pointers and growing
    // it does not move the wires.
    fake_midi_wire& add(const char* name, bool input, bool output)
    {
        listed.push_back(midi_port_info{true, name, input, output});
        wires.push_back(std::make_shared<fake_midi_wire>());
        return *wires.back();
    }

    bool initialize() override { return starts; }
    void terminate() override {}
    std::vector<midi_port_info> devices() override { return listed; }

    std::unique_ptr<midi_input_port> open_input(int device, int) override
    {
        opened_inputs.push_back(device);
        return std::make_unique<input>(wires[static_cast<size_t>(device)]);
    }
    std::unique_ptr<midi_output_port> open_output(int device) override
    {
        opened_outputs.push_back(device);
        return std::make_unique<output>(wires[static_cast<size_t>(device)]);
    }

private:
    class input : public midi_input_port {
    public:
        explicit input(std::shared_ptr<fake_midi_wire> wire) : wire(std::move(wire)) {}
        int poll() override
        {
            std::lock_guard<std::mutex> guard(wire->lock);
            // A pending failure counts as something to read even with an empty queue; otherwise
            // the reader would not call read and meet it.
            if (wire->waiting.empty() && !wire->fail_next) {
                ++wire->idle_polls;
                return 0;
            }
            return 1;
        }
        int read(midi_event& event) override
        {
            std::lock_guard<std::mutex> guard(wire->lock);
            if (wire->fail_next) {
                // Cleared before returning, so one read fails and the queued messages remain for
                // the next.
                wire->fail_next = false;
                return -1;
            }
            if (wire->waiting.empty()) {
                return 0;
            }
            event = wire->waiting.front();
            wire->waiting.pop_front();
            return 1;
        }

    private:
        // Shared ownership keeps the wire alive for as long as either the port or the test's list
        // holds it.
        std::shared_ptr<fake_midi_wire> wire;
    };

    class output : public midi_output_port {
    public:
        explicit output(std::shared_ptr<fake_midi_wire> wire) : wire(std::move(wire)) {}
        bool write_short(uint32_t message) override
        {
            std::lock_guard<std::mutex> guard(wire->lock);
            wire->sent.push_back(message);
            return true;
        }

    private:
        std::shared_ptr<fake_midi_wire> wire;
    };
};
