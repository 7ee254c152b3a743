#pragma once
// Tracking pointers to widgets.
//
// Every widget carries a control block (qel_ptrbase) with the count of its strong owners and the
// set of tracking pointers that refer to it. The widget registry holds the one strong pointer
// (qel_strong_ptr); everything else holds a qel_ptr<T>. When the last strong pointer is released,
// or at the latest when the widget is destroyed, every tracking pointer to it becomes empty: an
// unchecked read (get) gives null and a guarded dereference throws "Null pointer".
//
// Both failures are thrown as a qel_pointer_error whose what() is the message text:
//     try { ... } catch (const std::exception& error) { ... error.what() ... }
//
// Concurrency: each control block guards its own count and set; no operation holds two blocks'
// locks. The two words of one pointer object are not guarded: one qel_ptr must not be used by two
// threads at once, and a copy reads its source without a lock. Tracking pointers to a widget may be
// made, copied and released on other threads only while that widget cannot be destroyed.

#include <cstddef>
#include <stdexcept>
#include <cstdint>
#include <mutex>
#include <set>

// What a tracking pointer throws: "Null pointer" or "No strong pointer yet".
class qel_pointer_error : public std::runtime_error {
public:
    explicit qel_pointer_error(const char* text) : std::runtime_error(text) {}
};

class qel_ptrbase;
template <class T>
class qel_ptr;
template <class T>
class qel_strong_ptr;

// The untyped part of a tracking pointer: the words the control block writes when it empties it.
class qel_ptr_link {
protected:
    qel_ptr_link() = default;
    ~qel_ptr_link() = default;
    qel_ptr_link(const qel_ptr_link&) = delete;
    qel_ptr_link& operator=(const qel_ptr_link&) = delete;

    // The pointee as the T* it was made from; null when the pointer is empty.
    void* pointee = nullptr;
    // The pointee's control block; keeps its value when the pointer is emptied, read only while
    // pointee is set.
    qel_ptrbase* base = nullptr;

    friend class qel_ptrbase;
};

// The untyped part of a strong pointer.
class qel_strong_link {
protected:
    qel_strong_link() = default;
    ~qel_strong_link() = default;
    qel_strong_link(const qel_strong_link&) = delete;
    qel_strong_link& operator=(const qel_strong_link&) = delete;

    // Null once the pointer was released (or its object died).
    qel_ptrbase* base = nullptr;

    friend class qel_ptrbase;
};

// The control block: the base of qel_widget, one per widget.
class qel_ptrbase {
public:
    qel_ptrbase() = default;
    // Empties whatever still refers to the object. Normally nothing does by now: the strong
    // release in the widget's destructor has emptied every tracking pointer already.
    ~qel_ptrbase();
    qel_ptrbase(const qel_ptrbase&) = delete;
    qel_ptrbase& operator=(const qel_ptrbase&) = delete;

    // Number of strong owners; 0 before registration and after the strong release.
    int32_t get_strong_count() const;
    // Number of tracking pointers that currently refer to this object.
    size_t get_referrer_count() const;

protected:
    // Empties every tracking pointer and detaches every strong pointer that still refers to this
    // object, leaving the strong count at 0. The widget's destructor calls it after unregistering.
    void detach_all();

private:
    template <class T>
    friend class qel_ptr;
    template <class T>
    friend class qel_strong_ptr;

    // Registers a pointer made from a raw pointer; throws "No strong pointer yet" (and changes
    // nothing) while the object has no strong owner.
    void attach_referrer(qel_ptr_link* referrer);
    // Registers a copy; no check of the strong count.
    void add_referrer(qel_ptr_link* referrer);
    // Unregisters the pointer and empties it.
    void remove_referrer(qel_ptr_link* referrer);

    void add_strong(qel_strong_link* owner);
    // Subtracts the owner; the last one empties every tracking pointer. Detaches the owner.
    void release_strong(qel_strong_link* owner);

    int32_t strong_count = 0;
    std::set<qel_ptr_link*> referrers;
    // The strong pointers that counted themselves in strong_count, so that an object destroyed
    // before its owner let go can detach them.
    std::set<qel_strong_link*> strong_owners;
    mutable std::mutex lock;
};

template <class T>
class qel_ptr : private qel_ptr_link {
public:
    qel_ptr() = default;

    // A null argument gives an empty pointer. Throws "No strong pointer yet" when the object has
    // no strong owner (not yet registered, or already unregistered).
    qel_ptr(T* object)
    {
        if (!object) {
            return;
        }
        qel_ptrbase* block = object;
        block->attach_referrer(this);
        base = block;
        pointee = object;
    }

    qel_ptr(const qel_ptr& other)
    {
        copy_from(other);
    }

    qel_ptr& operator=(const qel_ptr& other)
    {
        if (&other == this) {
            return *this;
        }
        release();
        copy_from(other);
        return *this;
    }

    ~qel_ptr()
    {
        release();
    }

    // Empties this pointer; an empty one is left alone.
    void release()
    {
        if (pointee) {
            base->remove_referrer(this);
        }
    }

    // The pointee without any check; null when empty.
    T* get() const
    {
        return static_cast<T*>(pointee);
    }

    // Guarded access: throws "Null pointer" when empty.
    T* operator->() const
    {
        if (!pointee) {
            throw qel_pointer_error("Null pointer");
        }
        return static_cast<T*>(pointee);
    }

    T& operator*() const
    {
        return *operator->();
    }

private:
    void copy_from(const qel_ptr& other)
    {
        base = other.base;
        if (other.pointee) {
            base->add_referrer(this);
            pointee = other.pointee;
        }
    }
};

// The owner's pointer. Only the widget registry makes these, one per registered widget.
template <class T>
class qel_strong_ptr : private qel_strong_link {
public:
    explicit qel_strong_ptr(T* object) : pointee(object)
    {
        if (object) {
            qel_ptrbase* block = object;
            block->add_strong(this);
            base = block;
        }
    }

    ~qel_strong_ptr()
    {
        release();
    }

    qel_strong_ptr(const qel_strong_ptr&) = delete;
    qel_strong_ptr& operator=(const qel_strong_ptr&) = delete;

    // Gives up ownership; the last owner's release empties every tracking pointer to the object.
    void release()
    {
        if (base) {
            base->release_strong(this);
        }
    }

    // Guarded access: throws "Null pointer" once released.
    T* operator->() const
    {
        if (!base) {
            throw qel_pointer_error("Null pointer");
        }
        return pointee;
    }

    T& operator*() const
    {
        return *operator->();
    }

    // The object while owned, else null.
    T* get() const
    {
        return base ? pointee : nullptr;
    }

private:
    T* pointee;
};
