#pragma once
// The encoder program: one window, which lives until it is closed.

#include <wx/app.h>

class qelse_app : public wxApp {
public:
    // Works in the program's own folder (where orvella's "config/" lies beside it), creates the
    // window with a drop target on its job grid and shows it.
    bool OnInit() override;
};
