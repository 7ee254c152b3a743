#pragma once
// The image library with a holder that frees its bitmaps. Include it after the toolkit: the
// library's header poses as the system's window header.

#include <FreeImage.h>
#undef _WINDOWS_

// Frees a FreeImage bitmap at scope end unless released.
struct bitmap_holder {
    FIBITMAP* bitmap = nullptr;
    bitmap_holder() = default;
    bitmap_holder(const bitmap_holder&) = delete;
    bitmap_holder& operator=(const bitmap_holder&) = delete;
    ~bitmap_holder() { reset(nullptr); }
    void reset(FIBITMAP* replacement)
    {
        if (bitmap && bitmap != replacement) {
            FreeImage_Unload(bitmap);
        }
        bitmap = replacement;
    }
};
