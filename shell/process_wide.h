#pragma once
// A class of which the program keeps one object in a process-wide pointer: set by the object's
// constructor, cleared by its destructor, so nobody reaches an object that is gone.

#include <atomic>

template <class T>
class process_wide {
public:
    static T* instance() { return static_cast<T*>(pointer().load(std::memory_order_acquire)); }

protected:
    process_wide() { pointer().store(this, std::memory_order_release); }
    ~process_wide()
    {
        process_wide* expected = this;
        pointer().compare_exchange_strong(expected, nullptr);
    }

private:
    static std::atomic<process_wide*>& pointer()
    {
        static std::atomic<process_wide*> value{nullptr};
        return value;
    }
};
