/*
 * Defines the three seams the header declares extern, each constructed with a descriptive name.
 */
#include "media/media_seams.h"

qel_seam<qel_media_clip_maker> media_clip_maker_seam("media clip maker");
qel_seam<qel_compression_listener> compression_listener_seam("compression listener");
qel_seam<qel_output_texture_source> output_texture_source_seam("output texture source");
