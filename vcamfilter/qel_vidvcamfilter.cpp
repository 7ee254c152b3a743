/*
 * Builds the filter with its single pin and passes requests for the two capture interfaces on to
 * that pin. Construction reports failure through result, so CreateInstance can return an object
 * along with an error code, and its caller has to look at both.
 */
#include "vcamfilter/qel_vidvcamfilter.h"

#include "vcamfilter/guids.h"
#include "vcamfilter/qel_stream.h"

#include <new>

CUnknown* Cqel_VidVcamFilter::CreateInstance(IUnknown* outer, HRESULT* result)
{
    return new (std::nothrow) Cqel_VidVcamFilter(outer, result);
}

Cqel_VidVcamFilter::Cqel_VidVcamFilter(IUnknown* outer, HRESULT* result)
    : CSource(nullptr, outer, CLSID_VantorellVirtualCamera)
{
    CAutoLock guard(&source_lock);
    try {
        streams.reserve(1);
    } catch (const std::bad_alloc&) {
        if (result) {
            *result = E_OUTOFMEMORY;
        }
        return;
    }
    // The stream adds itself to the pins; the filter deletes it.
    if (!new (std::nothrow) Cqel_Stream(result, this, u"Vantorell_01") && result) {
        *result = E_OUTOFMEMORY;
    }
}

HRESULT Cqel_VidVcamFilter::QueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IAMStreamConfig || iid == IID_IKsPropertySet) {
        CBasePin* pin = GetPin(0);
        // There is no pin when construction ran out of memory; the pin's interfaces are then
        // refused.
        if (!pin) {
            if (object) {
                *object = nullptr;
            }
            return E_NOINTERFACE;
        }
        return static_cast<IPin*>(pin)->QueryInterface(iid, object);
    }
    return CSource::QueryInterface(iid, object);
}
