/*
 * Decides for each request whether it is taken; the others are counted as refused. Refusals are
 * gathered in untold and logged together, until the run limit is reached and one last note
 * replaces those.
 */
#include "control/script_screenshot_gate.h"

#include "shell/log.h"

bool script_screenshot_gate::take(int64_t now_ms)
{
    // A clock that went back (a sync, a new master) starts the second anew.
    const bool due = !any_taken || now_ms - last_taken >= interval_ms || now_ms < last_taken;
    // A refusal leaves last_taken alone: requests at 0, 500 and 1000 ms are taken, refused and
    // taken.
    if (due && taken < max_per_run) {
        any_taken = true;
        last_taken = now_ms;
        ++taken;
        return true;
    }
    ++refused;
    if (taken >= max_per_run) {
        if (!told_run_limit) {
            told_run_limit = true;
            log_printf("qel.makescreenshot - scripts took %llu screenshots in this run; further requests of scripts "
                       "are refused", static_cast<unsigned long long>(max_per_run));
        }
        return false;
    }
    ++untold;
    // The first refusal is logged at once. Later ones within the interval wait for the first
    // refusal after it.
    if (!any_told || now_ms - last_told >= interval_ms || now_ms < last_told) {
        any_told = true;
        last_told = now_ms;
        log_printf("qel.makescreenshot - scripts ask for more than one screenshot a second; refused since the last "
                   "note: %llu",
                   static_cast<unsigned long long>(untold));
        untold = 0;
    }
    return false;
}
