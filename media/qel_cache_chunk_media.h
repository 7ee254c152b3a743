#pragma once
// Frame-cache chunks of the media engine's movies. qel_cached_media::chunk_file_name and
// qel_cached_media::load_cache_chunk are defined with these.

#include "media/qel_cache_chunk.h"

class qel_cached_media;

// The header of the chunk holding `frame` of the media: its size, frame duration, frame count and
// frame format, the media file's name with extension, and the current local time.
qel_cache_chunk_header chunk_header_for_media(qel_cached_media* media, int frame);
