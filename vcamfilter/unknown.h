#pragma once
// The root of every component object: IUnknown with reference counting, and CUnknown, the base of
// the layer's objects, which can be aggregated by an outer object. An aggregated object answers
// QueryInterface, AddRef and Release of its interfaces through the outer object (its owner) and
// keeps its own count on a separate, non-delegating face that only the owner holds.

#include "vcamfilter/com_types.h"

#include <atomic>
#include <mutex>

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct INonDelegatingUnknown {
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG NonDelegatingAddRef() = 0;
    virtual ULONG NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

// Hands out one interface of an object: stores it and adds a reference.
HRESULT GetInterface(IUnknown* unknown, void** object);

class CUnknown : public INonDelegatingUnknown {
public:
    // outer: the aggregating object, or null for an object of its own.
    CUnknown(const char* object_name, IUnknown* outer);
    virtual ~CUnknown();
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // Answers IUnknown with the non-delegating face.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG NonDelegatingAddRef() override;
    // Deletes the object when the count reaches zero.
    ULONG NonDelegatingRelease() override;

    // The outer object, or the non-delegating face when the object is not aggregated.
    IUnknown* GetOwner() const { return owner; }
    // The IUnknown through which the owner controls this object's own count.
    IUnknown* NonDelegatingUnknown() { return &inner; }

    // Objects of the layer alive in this process (what decides whether the library may unload).
    static long ObjectsActive();

protected:
    std::atomic<ULONG> references{0};

private:
    struct nondelegating_face final : IUnknown {
        explicit nondelegating_face(CUnknown& of) : object(of) {}
        HRESULT QueryInterface(REFIID iid, void** result) override { return object.NonDelegatingQueryInterface(iid, result); }
        ULONG AddRef() override { return object.NonDelegatingAddRef(); }
        ULONG Release() override { return object.NonDelegatingRelease(); }
        CUnknown& object;
    };

    nondelegating_face inner;
    IUnknown* owner;
};

// The IUnknown methods of a CUnknown-derived class that also implements interfaces: all three go
// to the owner.
#define VCAM_DELEGATING_UNKNOWN                                                                         \
    HRESULT QueryInterface(REFIID iid, void** object) override { return GetOwner()->QueryInterface(iid, object); } \
    ULONG AddRef() override { return GetOwner()->AddRef(); }                                            \
    ULONG Release() override { return GetOwner()->Release(); }

// A lock that its holder may take again.
class CCritSec {
public:
    void Lock() { mutex.lock(); }
    void Unlock() { mutex.unlock(); }

private:
    std::recursive_mutex mutex;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* lock) : held(lock) { held->Lock(); }
    ~CAutoLock() { held->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* held;
};
