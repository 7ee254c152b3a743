/*
 * Defines the one seam object through which the key panel is reached.
 */
#include "show/key_panel_display.h"

qel_seam<key_panel_display> key_panel_seam("key panel display");
