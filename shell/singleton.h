#pragma once
// Reference-counted process-wide instances, created by the first get_instance and destroyed by
// the last release_instance. singleton_ref gives its reference back at scope end.

#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>

template <class T>
class Singleton {
public:
    static T* get_instance()
    {
        std::lock_guard<std::mutex> guard(lock());
        if (count() == std::numeric_limits<uint16_t>::max()) {
            // Counting on would wrap and let a later release destroy an instance still in use.
            throw std::runtime_error("Singleton::get_instance - too many references");
        }
        if (!instance()) {
            instance() = new T();
        }
        ++count();
        return instance();
    }

    static void release_instance()
    {
        std::lock_guard<std::mutex> guard(lock());
        if (count() == 0) {
            return;
        }
        if (count() == 1) {
            delete instance();
            instance() = nullptr;
            count() = 0;
            return;
        }
        --count();
    }

    // For tests and diagnostics: the outstanding references.
    static uint16_t reference_count()
    {
        std::lock_guard<std::mutex> guard(lock());
        return count();
    }

    static bool exists()
    {
        std::lock_guard<std::mutex> guard(lock());
        return instance() != nullptr;
    }

private:
    static T*& instance()
    {
        static T* value = nullptr;
        return value;
    }
    static uint16_t& count()
    {
        static uint16_t value = 0;
        return value;
    }
    static std::mutex& lock()
    {
        static std::mutex value;
        return value;
    }
};

template <class T>
class singleton_ref {
public:
    singleton_ref() : object(Singleton<T>::get_instance()) {}
    ~singleton_ref() { Singleton<T>::release_instance(); }
    singleton_ref(const singleton_ref&) = delete;
    singleton_ref& operator=(const singleton_ref&) = delete;

    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    T* get() const { return object; }

private:
    T* object;
};
