/*
 * The first call logs; the atomic exchange lets just one caller through, even when several threads
 * arrive together.
 */
#include "control/io_scripts.h"

#include "shell/log.h"

#include <atomic>

void note_script_not_run(const std::string& block)
{
    static std::atomic<bool> noted{false};
    if (!noted.exchange(true)) {
        log_printf("Scripts of mapping lines are not available yet: the script of a line (JS for %s) does not run",
                   block.c_str());
    }
}
