/*
 * Declares the records that describe a bitmap, a video format and a stream's capabilities, and
 * computes a bitmap's byte size from its header. The assertions fix the sizes and key offsets at
 * compile time, so a change that shifts the layout they cover stops the build.
 */
#pragma once
// Video format records with the Windows field sizes and layout: LONG and DWORD are 32 bits,
// REFERENCE_TIME and LONGLONG 64 bits, fields at their natural alignment.

#include "vcamfilter/com_types.h"

#include <cstddef>

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

constexpr DWORD BI_RGB = 0;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: the bottom row comes first
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int CropGranularityX;
    int CropGranularityY;
    int CropAlignX;
    int CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int OutputGranularityX;
    int OutputGranularityY;
    int StretchTapsX;
    int StretchTapsY;
    int ShrinkTapsX;
    int ShrinkTapsY;
    LONGLONG MinFrameInterval;
    LONGLONG MaxFrameInterval;
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
};

static_assert(sizeof(RECT) == 16 && sizeof(SIZE) == 8, "RECT and SIZE hold 32-bit numbers");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER is 88 bytes");
// Two RECTs (32 bytes) and two DWORDs (8) end at 40, already a multiple of 8, so no padding comes
// before the 64-bit time.
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40 && offsetof(VIDEOINFOHEADER, bmiHeader) == 48,
              "VIDEOINFOHEADER keeps the Windows layout");
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128, "VIDEO_STREAM_CONFIG_CAPS is 128 bytes");
// The fields before MinFrameInterval take 100 bytes; alignment to 8 adds 4 bytes of padding and
// puts it at 104.
static_assert(offsetof(VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval) == 104 &&
                  offsetof(VIDEO_STREAM_CONFIG_CAPS, MinBitsPerSecond) == 120,
              "VIDEO_STREAM_CONFIG_CAPS keeps the Windows layout");

// Bytes of a bitmap: rows padded to 4 bytes, times the rows.
constexpr DWORD GetBitmapSize(const BITMAPINFOHEADER& header)
{
    // Width counts by magnitude, widened to 64 bits before it is negated so that the lowest LONG
    // does not overflow. Example: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
    // bytes a row.
    const uint64_t row = (static_cast<uint64_t>(header.biWidth < 0 ? -static_cast<int64_t>(header.biWidth) : header.biWidth) *
                              header.biBitCount + 31) / 32 * 4;
    // A negative height means the top row comes first; the number of rows is the same.
    const uint64_t rows = header.biHeight < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(header.biHeight))
                                              : static_cast<uint64_t>(header.biHeight);
    return static_cast<DWORD>(row * rows);
}
