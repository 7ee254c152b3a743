#pragma once
// Media types: AM_MEDIA_TYPE records whose format blocks live in task memory, so that whoever
// receives one from another module (a client given a copy by the filter) frees it with the same
// functions.

#include "vcamfilter/interfaces.h"

void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* memory);

// Frees the format block and the extra object of a media type and clears them.
void FreeMediaType(AM_MEDIA_TYPE& type);
// Frees a media type made by CreateMediaType (or handed out by GetFormat and GetStreamCaps).
void DeleteMediaType(AM_MEDIA_TYPE* type);
// A copy in task memory; null when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);
// Copies source into target (whose own format block the caller has freed).
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);

// A media type that owns its format block.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    CMediaType(const AM_MEDIA_TYPE& type);
    CMediaType(const CMediaType& type);
    CMediaType& operator=(const AM_MEDIA_TYPE& type);
    CMediaType& operator=(const CMediaType& type);
    ~CMediaType();

    // Equal major type, subtype, format type and format bytes.
    bool operator==(const CMediaType& other) const;
    bool operator!=(const CMediaType& other) const { return !(*this == other); }
    // True when the major type and subtype are both known (a type with GUID_NULL in either is a
    // partial type that only narrows a search).
    bool IsPartiallySpecified() const;
    // True when every GUID_NULL of this type is matched by anything in other and all else equals.
    bool MatchesPartial(const CMediaType& other) const;

    // A zeroed format block of the given size; null when memory runs out.
    BYTE* AllocFormatBuffer(ULONG bytes);
    bool SetFormat(const BYTE* format, ULONG bytes);
};
