#pragma once
// Frame-cache chunks of the media engine's movies. qel_cached_media::chunk_file_name and
// qel_cached_media::load_cache_chunk are defined with these.

#include "media/qel_cache_chunk.h"
#include "media/qel_loadedchunk.h"

class qel_cached_media;

// The header of the chunk holding `frame` of the media: its size, frame duration, frame count and
// frame format, the media file's name with extension, and the current local time.
qel_cache_chunk_header chunk_header_for_media(qel_cached_media* media, int frame);

// The size, frame count and frame format of the media, as the chunk reader checks chunks against.
qel_chunk_media_facts chunk_facts_of(qel_cached_media* media);

// Reads the chunk file holding `frame` (wrapped into the media's range) into the media's slots;
// load_cache_chunk with the reader's full answer.
qel_chunk_load_result load_media_chunk(qel_cached_media* media, int frame);

// True for the reader's answers that mean the chunk has to be built (again): no file, or a file
// that is damaged, of another movie size or not a chunk at all.
bool chunk_needs_building(qel_chunk_load_result result);
