#include "widgets/script_console.h"

#include "shell/log.h"

namespace {

script_console_printer& printer_in_place()
{
    static script_console_printer printer = nullptr;
    return printer;
}

}  // namespace

void set_script_console_printer(script_console_printer printer)
{
    printer_in_place() = printer;
}

void print_to_script_console(const wxString& text)
{
    if (const script_console_printer printer = printer_in_place()) {
        printer(text);
        return;
    }
    log_string("print_to_script_console - " + text);
}
