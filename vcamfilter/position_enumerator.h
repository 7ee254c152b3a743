#pragma once
// An enumerator that walks the items of its source (a filter's pins, a pin's media types) by
// position, holding a reference on the source while it lives. Items names what is walked:
//   static Item* item_at(Source* source, int position)   // a new reference or copy; null past the end
//   static void release_item(Item* item)
//   static const IID& enumerator_iid()

#include "vcamfilter/guids.h"
#include "vcamfilter/interfaces.h"

#include <atomic>
#include <new>

template <typename Interface, typename Item, typename Source, typename Items>
class position_enumerator final : public Interface {
public:
    static HRESULT create(Source* source, int position, Interface** result)
    {
        if (!result) {
            return E_POINTER;
        }
        *result = new (std::nothrow) position_enumerator(source, position);
        if (!*result) {
            return E_OUTOFMEMORY;
        }
        (*result)->AddRef();
        return S_OK;
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object) {
            return E_POINTER;
        }
        if (iid == Items::enumerator_iid() || iid == IID_IUnknown) {
            return GetInterface(this, object);
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return references.fetch_add(1) + 1; }
    ULONG Release() override
    {
        const ULONG left = references.fetch_sub(1) - 1;
        if (left == 0) {
            source->Release();
            delete this;
        }
        return left;
    }

    HRESULT Next(ULONG count, Item** items, ULONG* fetched) override
    {
        if (!items || (count > 1 && !fetched)) {
            return E_POINTER;
        }
        ULONG done = 0;
        while (done < count) {
            Item* item = Items::item_at(source, position);
            if (!item) {
                break;
            }
            ++position;
            items[done++] = item;
        }
        if (fetched) {
            *fetched = done;
        }
        return done == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        for (; count > 0; --count, ++position) {
            Item* item = Items::item_at(source, position);
            if (!item) {
                return S_FALSE;
            }
            Items::release_item(item);
        }
        return S_OK;
    }
    HRESULT Reset() override
    {
        position = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** copy) override { return create(source, position, copy); }

private:
    position_enumerator(Source* of, int at) : source(of), position(at) { source->AddRef(); }
    ~position_enumerator() = default;

    Source* source;
    int position;
    std::atomic<ULONG> references{0};
};
