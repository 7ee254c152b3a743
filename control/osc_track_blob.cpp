#include "control/osc_track_blob.h"

#include <liblzf/lzf.h>

#include <climits>
#include <vector>

bool read_track_blob(const void* data, size_t size, std::string& text)
{
    text.clear();
    if (!data || size == 0 || size > UINT_MAX) {
        return false;
    }
    // One byte more than the largest track text, so a longer text shows itself and is refused.
    std::vector<char> out(osc_max_track_text + 1);
    const unsigned int length =
        lzf_decompress(data, static_cast<unsigned int>(size), out.data(), static_cast<unsigned int>(out.size()));
    if (length == 0 || length > osc_max_track_text) {
        return false;
    }
    text.assign(out.data(), length);
    return true;
}
