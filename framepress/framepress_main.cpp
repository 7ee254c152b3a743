// Program entry of framepress, the batch encoder into orvella's frame cache.

#include "framepress/qelse_app.h"
#include "framepress/qelse_compressthread.h"

namespace {
// Before any thread starts.
struct job_memory {
    job_memory() { qelse_compressthread::prepare_process_memory(); }
} const prepared_memory;
}  // namespace

wxIMPLEMENT_APP(qelse_app);
