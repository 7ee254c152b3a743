#pragma once
// The dome wizard's first page: the folder of a calibration export. Going on needs at least one
// warp map "warpmap_0.png" there that FreeImage reads; its size is the tile size.

#include "dialogs/wxFolderPage.h"

class qel_keystone2DomeProFolderPage : public wxFolderPage {
public:
    explicit qel_keystone2DomeProFolderPage(wxWizard* wizard);
    bool TransferDataFromWindow() override;

    // Warp maps found, and the size of the first.
    int warp_map_count = 0;
    int tile_width = 0;
    int tile_height = 0;
};
