/*
 * Starts the shared grabber dialog with 100 by 18 pixels over the full output, 0 to 1.
 */
#include "dialogs/qel_dialog_olmagrabber.h"

#include <wx/button.h>
#include <wx/intl.h>

qel_dialog_olmagrabber::qel_dialog_olmagrabber(wxWindow* parent, const wxString&)
    : qel_dialog_grabbersettings(parent, _("OLMA Grabber Settings"), {"100", "18", "0.0", "0.0", "1.00", "1.00"})
{
    ok_button()->SetFocus();
}
