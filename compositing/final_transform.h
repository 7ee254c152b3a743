#pragma once
// The renderer's final transforms as one model-view matrix for its quad of -0.5 .. 0.5: with the
// raw slider values (0..1), in this order, each multiplied on the right,
//   translate (2 tx - 1, 2 ty - 1)  scale (1 / a, 1)  rotate (360 r degrees)  scale (a, 1)
//   scale (5 s, 5 s)  scale (1 / (2 k), 2 k)
// where a is the render aspect w / h, s the Scale, k the ScaleXY, r the Rotation and tx, ty the
// translations. At the reset values (s 0.2, k 0.5, r 0, tx = ty = 0.5) it is the identity.
//
// Scale and ScaleXY are held at 1e-7 or more and the aspect is taken from sizes of at least one
// pixel, so the matrix is never singular and never holds NaN: a collapsed picture covers no pixel.
// Pure arithmetic, no GL.

#include "compositing/layer_transform.h"

struct qel_final_transform {
    double scale = 0.2;
    double scale_xy = 0.5;
    double rotation = 0.0;
    double translation_x = 0.5;
    double translation_y = 0.5;
};

// Column-major, as glMultMatrixd takes it.
qel_matrix4 final_transform_matrix(const qel_final_transform& transform, int render_width, int render_height);
