#pragma once
// The dome projection import: a wizard asks for a calibration export's folder and the layout of
// its projectors in the output, then composes the warp, blend and black-level maps into the
// program's folder "domeprojection" (dome_maps.h). Returns when the wizard is closed; a cancelled
// wizard writes nothing. GUI thread only.

class wxWindow;

void run_dome_wizard(wxWindow* parent);
