/*
 * Allocates, copies, compares and frees media types whose format block is a separate piece of task
 * memory. CMediaType wraps the free functions: copying goes through CopyMediaType and destruction
 * through FreeMediaType, so each object has its own block and its own reference on pUnk. cbFormat
 * and pbFormat must describe the same block, which is why they are set and cleared together.
 */
#include "vcamfilter/media_type.h"

#include <cstdlib>
#include <cstring>

void* CoTaskMemAlloc(size_t bytes)
{
    // malloc(0) may return null, which callers here take for running out of memory, so an empty
    // request still gets one byte.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void CoTaskMemFree(void* memory)
{
    std::free(memory);
}

void FreeMediaType(AM_MEDIA_TYPE& type)
{
    if (type.cbFormat != 0 || type.pbFormat) {
        CoTaskMemFree(type.pbFormat);
        type.cbFormat = 0;
        type.pbFormat = nullptr;
    }
    if (type.pUnk) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* type)
{
    if (type) {
        FreeMediaType(*type);
        CoTaskMemFree(type);
    }
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    if (!target || !source) {
        return E_POINTER;
    }
    *target = *source;
    // The plain assignment has copied the source's pointer; without a block of its own the target
    // would later free the source's.
    if (source->cbFormat != 0 && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            target->cbFormat = 0;
            // No reference has been added for pUnk yet; left in place, FreeMediaType would release
            // it once too often.
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        target->cbFormat = 0;
        target->pbFormat = nullptr;
    }
    if (target->pUnk) {
        target->pUnk->AddRef();
    }
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source)
{
    auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (copy && FAILED(CopyMediaType(copy, source))) {
        CoTaskMemFree(copy);
        return nullptr;
    }
    return copy;
}

CMediaType::CMediaType() : AM_MEDIA_TYPE()
{
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type) : AM_MEDIA_TYPE()
{
    CopyMediaType(this, &type);
}

CMediaType::CMediaType(const CMediaType& type) : AM_MEDIA_TYPE()
{
    CopyMediaType(this, &type);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type)
{
    // Assigning a type to itself would free the block it is about to copy.
    if (&type != this) {
        FreeMediaType(*this);
        CopyMediaType(this, &type);
    }
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& type)
{
    return *this = static_cast<const AM_MEDIA_TYPE&>(type);
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

bool CMediaType::operator==(const CMediaType& other) const
{
    // Sample size and the fixed-size and compression flags take no part, so types that differ only
    // there are equal.
    return majortype == other.majortype && subtype == other.subtype && formattype == other.formattype &&
           cbFormat == other.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

bool CMediaType::IsPartiallySpecified() const
{
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

bool CMediaType::MatchesPartial(const CMediaType& other) const
{
    if ((majortype != GUID_NULL && majortype != other.majortype) || (subtype != GUID_NULL && subtype != other.subtype)) {
        return false;
    }
    // A null format type accepts any format block, so the bytes are not compared.
    if (formattype == GUID_NULL) {
        return true;
    }
    return formattype == other.formattype && cbFormat == other.cbFormat &&
           (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

BYTE* CMediaType::AllocFormatBuffer(ULONG bytes)
{
    // The new block is allocated before the old one is freed, so on failure the type keeps its old
    // format.
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(bytes));
    if (!block) {
        return nullptr;
    }
    std::memset(block, 0, bytes);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = bytes;
    return block;
}

bool CMediaType::SetFormat(const BYTE* format, ULONG bytes)
{
    BYTE* block = AllocFormatBuffer(bytes);
    if (!block) {
        return false;
    }
    if (bytes != 0) {
        std::memcpy(block, format, bytes);
    }
    return true;
}
