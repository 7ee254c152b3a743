/*
 * Defines the seams that the header declares extern, each with its readable name, for the whole
 * program to share.
 */
#include "compositing/compositing_seams.h"

qel_seam<qel_remote_link> remote_link_seam("remote link");
qel_seam<qel_midi_feedback> midi_feedback_seam("MIDI feedback");
qel_seam<qel_keystone_pass> keystone_pass_seam("keystone pass");
qel_seam<qel_patch_store> patch_store_seam("patch store");
qel_seam<qel_clip_pool> clip_pool_seam("clip pool");
qel_seam<qel_capture_menu> capture_menu_seam("capture menu");
