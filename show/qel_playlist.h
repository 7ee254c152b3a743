#pragma once
// The playlist of the editor: columns of cels that play preloads one after the other. Its
// transport controls are named children that remote addresses reach ("/qel/playlist/play").

#include "widgets/qel_widget.h"

class qel_playlist : public qel_widget {
public:
    qel_playlist() = default;
    ~qel_playlist() override = default;
    int type_id() const override { return 24; }
};
