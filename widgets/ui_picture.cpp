/*
 * Defines the one seam object behind the header's extern declaration.
 */
#include "widgets/ui_picture.h"

qel_seam<ui_picture_opener> ui_picture_opener_seam("picture opener");
