#pragma once
// Where a lower folder calls into a higher one. The lower folder declares a small interface beside
// the code that uses it and one seam object holding its implementation:
//
//     class qel_remote_replies { public: virtual ~qel_remote_replies() = default; ... };
//     extern qel_seam<qel_remote_replies> remote_replies_seam;      // in the header
//     qel_seam<qel_remote_replies> remote_replies_seam("remote replies");  // in its .cpp
//
// and calls through it when it is filled (`if (auto* replies = remote_replies_seam.get())`). The
// application fills every seam in one place when it starts and refuses to run with one left
// empty; a test fills the ones it needs, for its own lifetime, with `qel_seam_filling`.
//
// A seam is filled before the threads that read it start and emptied after they stop; the
// pointer itself is atomic, the implementation is the filler's, who keeps it alive while filled.

#include <atomic>
#include <string>
#include <vector>

class qel_seam_base {
public:
    qel_seam_base(const qel_seam_base&) = delete;
    qel_seam_base& operator=(const qel_seam_base&) = delete;

    const char* name() const { return seam_name; }
    virtual bool filled() const = 0;

    // Every seam linked into this program, in the order they were made.
    static std::vector<const qel_seam_base*> all();
    // The names of the seams nobody filled, in the same order.
    static std::vector<std::string> empty_seams();

protected:
    explicit qel_seam_base(const char* name);
    ~qel_seam_base();

private:
    const char* seam_name;
};

template <class Interface>
class qel_seam final : public qel_seam_base {
public:
    explicit qel_seam(const char* name) : qel_seam_base(name) {}

    // The implementation, or null to empty the seam.
    void fill(Interface* implementation) { filling.store(implementation, std::memory_order_release); }
    // Null while the seam is empty.
    Interface* get() const { return filling.load(std::memory_order_acquire); }
    bool filled() const override { return get() != nullptr; }

private:
    std::atomic<Interface*> filling{nullptr};
};

// Fills a seam for its own lifetime and puts back what it held before.
template <class Interface>
class qel_seam_filling {
public:
    qel_seam_filling(qel_seam<Interface>& seam, Interface* implementation) : seam(seam), before(seam.get())
    {
        seam.fill(implementation);
    }
    ~qel_seam_filling() { seam.fill(before); }
    qel_seam_filling(const qel_seam_filling&) = delete;
    qel_seam_filling& operator=(const qel_seam_filling&) = delete;

private:
    qel_seam<Interface>& seam;
    Interface* before;
};
