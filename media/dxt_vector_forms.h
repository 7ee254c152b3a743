#pragma once
// Inside the DXT encoder: the vector forms of the block encoder, each in its own translation unit.
// Callers check the processor first (dxt_isa_available); kind 1 is DXT1, 2 DXT5.

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#define DXT_HAS_VECTOR_FORMS 1
int64_t encode_dxt_band_sse2(int kind, int width, int height, const uint8_t* source, ptrdiff_t stride,
                             uint8_t* destination);
int64_t encode_dxt_band_avx2(int kind, int width, int height, const uint8_t* source, ptrdiff_t stride,
                             uint8_t* destination);
int64_t encode_dxt_band_avx512(int kind, int width, int height, const uint8_t* source, ptrdiff_t stride,
                               uint8_t* destination);
#else
#define DXT_HAS_VECTOR_FORMS 0
#endif
