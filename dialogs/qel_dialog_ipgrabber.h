#pragma once
// "Network Grabber Settings": the network grabber's size and area (qel_dialog_grabbersettings.h).

#include "dialogs/qel_dialog_grabbersettings.h"

class qel_dialog_ipgrabber : public qel_dialog_grabbersettings {
public:
    // The title is always "Network Grabber Settings".
    qel_dialog_ipgrabber(wxWindow* parent, const wxString& title);
};
