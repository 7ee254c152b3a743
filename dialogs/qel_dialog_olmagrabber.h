#pragma once
// "OLMA Grabber Settings": the matrix-server grabber's size and area
// (qel_dialog_grabbersettings.h). The OK button has the keyboard focus at the start.

#include "dialogs/qel_dialog_grabbersettings.h"

class qel_dialog_olmagrabber : public qel_dialog_grabbersettings {
public:
    // The title is always "OLMA Grabber Settings".
    qel_dialog_olmagrabber(wxWindow* parent, const wxString& title);
};
