/*
 * Defines the seams the header declares extern, one object each for the whole program;
 * show_status_text, for example, looks in status_line_seam on every call.
 */
#include "widgets/widget_seams.h"

qel_seam<qel_status_line> status_line_seam("status line");
qel_seam<qel_kiosk_overlay> kiosk_overlay_seam("kiosk overlay");
qel_seam<qel_io_mapping_drop> io_mapping_drop_seam("IO mapping drop");
qel_seam<qel_keystone_selection> keystone_selection_seam("keystone selection");
qel_seam<qel_layer_chain> layer_chain_seam("layer chain");
qel_seam<qel_screen_pixels> screen_pixels_seam("screen pixels");
