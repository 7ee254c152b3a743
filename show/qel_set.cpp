#include "show/qel_set.h"

#include "shell/log.h"
#include "show/show_addresses.h"

qel_set::qel_set()
{
    register_set_address();
}

bool qel_set::load_set_file(const wxString& name)
{
    report_error("qel_set::load_set_file - the set file " + name +
                 " is not loaded: this version cannot load set files yet");
    return false;
}
