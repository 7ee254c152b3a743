#pragma once
// Buttons whose face is a texture chosen by their owner. Their own draw draws nothing: the owner
// draws them with draw_textured_button or draw_button_with_bound_texture, which also record the
// picking rectangle, so a textured button that no owner draws cannot be picked. GUI thread only.

#include "widgets/qel_button.h"

#include <GL/glew.h>

class qel_texturedbutton : public qel_button {
public:
    void draw() override {}
};

// The preview of a layer in the layer manager.
class qel_layerpreviewbutton : public qel_texturedbutton {
public:
    int type_id() const override { return 16; }
};

// The widget's own draw in the current colour (picking rectangle and filled box), the bevel in
// white, then the texture on a quad inset by 0.1 canvas units, one depth step nearer. u and v are
// the extents of the picture in the texture (a power-of-two texture holds it in its lower-left
// u x v part).
void draw_textured_button(GLuint texture, float u, float v, qel_button& button);
// The same with the texture that is bound already.
void draw_button_with_bound_texture(float u, float v, qel_button& button);
