// The SSE2 form of the block encoder: one block per vector.

#include "media/dxt_vector_forms.h"

#if DXT_HAS_VECTOR_FORMS

#include "media/dxt_ops_sse2.h"

#include "media/dxt_block_vector.h"
#include "media/dxt_block_walk.h"

namespace {
using sse2_encoder = paired_block_encoder<vector_block_encoder<ops_128>, vector_block_encoder<ops_128>>;
}

int64_t encode_dxt_band_sse2(int kind, int width, int height, const uint8_t* source, ptrdiff_t stride,
                             uint8_t* destination)
{
    return walk_dxt_blocks_of_kind<sse2_encoder>(kind, width, height, source, stride, destination);
}

#endif
