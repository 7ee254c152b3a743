/*
 * Counts references per object and live objects for the whole process. A new object starts at zero
 * references, so whoever creates it must take one before anything releases it. QueryInterface here
 * answers IUnknown alone; derived classes override it to offer more.
 */
#include "vcamfilter/unknown.h"

#include "vcamfilter/guids.h"

namespace {

std::atomic<long> objects_alive{0};

}  // namespace

HRESULT GetInterface(IUnknown* unknown, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    *object = unknown;
    unknown->AddRef();
    return S_OK;
}

CUnknown::CUnknown(const char*, IUnknown* outer) : inner(*this), owner(outer ? outer : &inner)
{
    objects_alive.fetch_add(1);
}

CUnknown::~CUnknown()
{
    objects_alive.fetch_sub(1);
}

long CUnknown::ObjectsActive()
{
    return objects_alive.load();
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown) {
        // Giving out inner, not owner, keeps this reference on the object's own count even when it
        // is aggregated.
        return GetInterface(&inner, object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef()
{
    return references.fetch_add(1) + 1;
}

ULONG CUnknown::NonDelegatingRelease()
{
    const ULONG left = references.fetch_sub(1) - 1;
    if (left == 0) {
        // A destructor that hands out and gives back a reference must not delete twice.
        references.store(1);
        delete this;
    }
    return left;
}
