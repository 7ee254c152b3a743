#include "app/program_seams.h"

#include "control/io_commands.h"
#include "shell/log.h"
#include "shell/qel_seam.h"
#include "show/playlist_io.h"

#include <chrono>

namespace {

// The playlist's cues reach the IO devices. The IO timer keeps no time of its own yet (and so no
// time warp): the clock is the system clock.
class playlist_io_of_program : public qel_playlist_io {
public:
    void run_io_commands(const std::string& text) override { ::run_io_commands(text); }
    int64_t current_time_ms() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    bool time_warp_texts(std::string&, std::string&) override { return false; }
};

}  // namespace

void fill_program_seams()
{
    static playlist_io_of_program playlist_io;
    playlist_io_seam.fill(&playlist_io);
}

int report_empty_seams()
{
    const std::vector<std::string> empty = qel_seam_base::empty_seams();
    for (const std::string& name : empty) {
        log_printf("program_seams - seam not filled: %s", name.c_str());
    }
    return static_cast<int>(empty.size());
}
