#pragma once
// A loaded SWF movie: header facts, the dictionary of characters (shapes, bitmaps, sprites) and
// the timelines (the main one and one per sprite) as lists of display-list changes per frame.
// Loading reads the whole file once and refuses it, with the reason, at the first damaged
// structure. ActionScript is not run: DoAction tags are skipped.
//
// A character id can be defined again later in the movie (movie writers reuse one bitmap id for
// every frame): each definition is kept with the main-timeline frame it arrives in, and a lookup
// at frame f finds the newest definition that has arrived by f.
//
// Plain C++: no GL. Movies are shared read-only between the instances that play them.

#include "media/swf/swf_bitmap.h"
#include "media/swf/swf_records.h"
#include "media/swf/swf_shape.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One display-list change of a frame: PlaceObject 1 to 3 or RemoveObject 1 and 2.
struct swf_control {
    enum kind_value : uint8_t { place, remove };
    kind_value kind = place;
    uint16_t depth = 0;
    // PlaceObject: `move` changes the object at the depth; with a character it replaces it.
    bool move = false;
    bool has_character = false;
    uint16_t character = 0;
    bool has_matrix = false;
    swf_matrix matrix;
    bool has_cxform = false;
    swf_cxform cxform;
    bool has_ratio = false;
    uint16_t ratio = 0;
    bool has_name = false;
    std::string name;
    bool has_clip_depth = false;
    uint16_t clip_depth = 0;
};

struct swf_timeline {
    // One list of changes per frame the file holds (at least one); frames after these, up to
    // frame_count, change nothing.
    std::vector<std::vector<swf_control>> frames;
    // Frames the timeline plays: its declared count, or the frames held when it declares none.
    uint32_t frame_count = 1;
    // Frame labels to frame numbers (from 0).
    std::map<std::string, uint32_t> labels;

    // The changes of frame `index`; none past the frames the file holds.
    const std::vector<swf_control>* changes(uint32_t index) const
    {
        return index < frames.size() ? &frames[index] : nullptr;
    }
};

// Most memory a loaded movie may take, its uncompressed bytes included.
constexpr size_t max_swf_movie_bytes = size_t{768} << 20;

struct swf_character {
    enum kind_value : uint8_t { shape, bitmap, sprite };
    kind_value kind = shape;
    uint16_t id = 0;
    // Main-timeline frame in which the definition arrives.
    uint32_t first_frame = 0;
    std::shared_ptr<const swf_shape> shape_data;
    std::shared_ptr<const swf_bitmap> bitmap_data;
    std::shared_ptr<const swf_timeline> sprite_data;
};

class swf_movie_definition {
public:
    uint8_t version = 0;
    swf_rect stage;
    // Stage size in pixels.
    int32_t width = 0;
    int32_t height = 0;
    // Frames per second actually used (a header rate of 0 is taken as 12).
    double frame_rate = 12.0;
    // Frames of the main timeline (the header's count, or the ShowFrame tags when that is 0).
    uint32_t frame_count = 0;
    swf_rgba background{255, 255, 255, 255};
    swf_timeline root;
    // Every definition of each id, in file order.
    std::map<uint16_t, std::vector<swf_character>> dictionary;

    // The newest definition of `id` that has arrived by main-timeline frame `frame` (the first
    // one when none has yet); null when the id is never defined.
    const swf_character* find(uint16_t id, uint32_t frame) const;
};

// What the media needs before it opens a movie.
struct swf_movie_info {
    // 0 when the file cannot be read or is not a usable Flash movie (see error).
    int version = 0;
    int32_t width = 0;
    int32_t height = 0;
    double frame_rate = 0.0;
    uint32_t frame_count = 0;
    std::string error;
};

// Loads a movie from memory or a file; null with the reason in `error` when it is refused. A
// movie whose loaded form would take more than memory_budget bytes is refused.
std::shared_ptr<const swf_movie_definition> load_swf_movie(const uint8_t* data, size_t size, std::string& error,
                                                           size_t memory_budget = max_swf_movie_bytes);
std::shared_ptr<const swf_movie_definition> load_swf_movie_file(const std::string& path, std::string& error);
swf_movie_info get_swf_movie_info(const std::string& path);

// Process-wide log of the engine: refusals and, with verbose parsing on, a summary of every
// movie loaded. No callback: silent.
void set_swf_log_callback(std::function<void(const std::string& text)> callback);
void set_swf_verbose_parse(bool on);
void swf_log(const std::string& text);
