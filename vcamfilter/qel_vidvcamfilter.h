#pragma once
// Cqel_VidVcamFilter: the capture filter, a source filter with one output pin (Cqel_Stream)
// through which capture programs receive the frames orvella publishes in the shared block.

#include "vcamfilter/base_filter.h"

class Cqel_VidVcamFilter : public CSource {
public:
    // The factory template's creation function; null when memory runs out.
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    // A capture program may ask the filter for the pin's stream-format and property-set
    // interfaces; it gets the pin's.
    HRESULT QueryInterface(REFIID iid, void** object) override;

private:
    Cqel_VidVcamFilter(IUnknown* outer, HRESULT* result);
};
