#pragma once
// DXT1 blocks back to RGBA pixels with libsquish, on the calling thread alone (libsquish would
// start a team of OpenMP threads for every picture, which spin on after each one).

#include <omp.h>
#include <squish.h>

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> decode_dxt1(const uint8_t* blocks, int width, int height)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    omp_set_num_threads(1);
    squish::DecompressImage(rgba.data(), width, height, blocks, squish::kDxt1);
    return rgba;
}
