#pragma once
// The DXT driver: cuts an image into horizontal bands and encodes them on 1, 2 or 4 worker threads
// at once (qel_dxtthread), returning when every worker has finished. Workers of one call read
// disjoint rows and write disjoint blocks; several calls may run at once on different threads.

#include <wx/thread.h>

#include <cstdint>
#include <vector>

// One band of an image, as a worker encodes it.
struct dxt_band {
    int32_t width = 0;         // pixels per row
    int32_t height = 0;        // rows in the band
    int64_t bytes_written = 0; // 0 on entry; the band encoder's output size on return
    const uint8_t* source = nullptr;   // first pixel of the band's first row
    uint8_t* destination = nullptr;    // where the band's first block goes
};

using dxt_band_function = void (*)(dxt_band* band);

// Encode the band with encode_dxt1_band or encode_dxt5_band and store the size written.
void run_dxt1_band(dxt_band* band);
void run_dxt5_band(dxt_band* band);

class qel_dxtthread : public wxThread {
public:
    qel_dxtthread();
    ~qel_dxtthread() override;

    dxt_band* band = nullptr;
    dxt_band_function function = nullptr;

protected:
    ExitCode Entry() override;
};

// Heights of the bands for the given number of workers: (height / workers) cut down to a
// multiple of 4 for every band but the last, which takes the rest.
std::vector<int> dxt_band_heights(int height, int workers);

// Encode a width x height RGBA image as DXT1 (kind 1) or DXT5 (kind 2) into destination, which
// has room for dxt_image_size bytes, on the given number of workers; returns the bytes written.
// A number of workers other than 1, 2 or 4 is reported on the standard error stream and made even
// by subtracting 1 from odd numbers.
int64_t compress_dxt_threaded(int width, int height, const uint8_t* source, uint8_t* destination,
                              int kind, int workers);
