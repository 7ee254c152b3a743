/*
 * Looks up the console on each print and falls back to the log without one.
 */
#include "widgets/script_console.h"

#include "shell/log.h"

qel_seam<qel_script_console> script_console_seam("script console");

void print_to_script_console(const wxString& text)
{
    if (qel_script_console* console = script_console_seam.get()) {
        console->print(text);
        return;
    }
    // The text "hi" is logged as "print_to_script_console - hi".
    log_string("print_to_script_console - " + text);
}
