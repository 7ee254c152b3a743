/*
 * Gives the shared grabber dialog starting texts of 256 by 256 pixels over 0.1 to 0.35.
 */
#include "dialogs/qel_dialog_ipgrabber.h"

#include <wx/intl.h>

qel_dialog_ipgrabber::qel_dialog_ipgrabber(wxWindow* parent, const wxString&)
    : qel_dialog_grabbersettings(parent, _("Network Grabber Settings"),
                                 {"256", "256", "0.1", "0.1", "0.25", "0.25"})
{
}
