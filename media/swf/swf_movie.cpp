/*
 * Turns the bytes of an SWF file into a movie definition in one pass over its tags. The public
 * load functions decode the container and hand it to a loader, which sends each top-level tag
 * either to the dictionary of definitions or to the change list of the frame being built. A
 * ShowFrame tag opens the next list, so a change belongs to whichever frame is last at that
 * moment, and the frame count is settled only after the last tag. One memory budget is charged
 * throughout a load. Errors travel as exceptions inside and leave the public functions as text
 * with a null or empty result.
 */
#include "media/swf/swf_movie.h"

#include "media/swf/swf_file.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>

namespace {

// Guards the callback below. It is held only while the callback is assigned or copied, not while
// it runs.
std::mutex log_lock;
// A function-local static is built on first use, so logging works even from another file's static
// initialisers. It returns a reference so that the setter can assign through it; callers hold
// log_lock.
std::function<void(const std::string&)>& log_callback()
{
    static std::function<void(const std::string&)> callback;
    return callback;
}
bool verbose_parse = false;

// Largest stage we draw, in pixels per side.
constexpr int32_t max_stage_pixels = 16384;

// Frame rate 0 in a header would make every frame last forever; such movies play at 12 frames
// per second, the authoring tools' usual default.
constexpr double default_frame_rate = 12.0;

// The reads follow the record's byte order, so none can be moved or dropped without shifting all
// that come after. PlaceObject has fixed fields; the later two tags say with flag bits which
// fields are there. Flags 0x05, for example, mean move plus matrix: depth and matrix are read,
// has_character stays false and the character stays 0 without meaning.
swf_control read_place_object(const swf_tag& tag)
{
    swf_reader in(tag.data, tag.length);
    swf_control control;
    control.kind = swf_control::place;
    if (tag.code == swf_tag_place_object) {
        control.has_character = true;
        control.character = in.u16();
        control.depth = in.u16();
        control.has_matrix = true;
        control.matrix = read_swf_matrix(in);
        // This oldest form has no flag for the colour transform: bytes left after the matrix are
        // the only sign of one. It carries no alpha, unlike the transform of the later tags.
        if (!in.at_end()) {
            control.has_cxform = true;
            control.cxform = read_swf_cxform(in, false);
        }
        return control;
    }
    const uint8_t flags = in.u8();
    uint8_t flags3 = 0;
    // Only PlaceObject3 has a second flag byte. For PlaceObject2 it stays 0, which turns off the
    // image and class name tests below.
    if (tag.code == swf_tag_place_object3) {
        flags3 = in.u8();
    }
    control.move = (flags & 0x01) != 0;
    control.has_character = (flags & 0x02) != 0;
    control.depth = in.u16();
    const bool has_image = (flags3 & 0x10) != 0;
    const bool has_class_name = (flags3 & 0x08) != 0;
    // The class name is not kept, but it must be read to bring the reader to the character id
    // behind it.
    if (has_class_name || (has_image && control.has_character)) {
        in.text();
    }
    if (control.has_character) {
        control.character = in.u16();
    }
    if (flags & 0x04) {
        control.has_matrix = true;
        control.matrix = read_swf_matrix(in);
    }
    if (flags & 0x08) {
        control.has_cxform = true;
        control.cxform = read_swf_cxform(in, true);
    }
    if (flags & 0x10) {
        control.has_ratio = true;
        control.ratio = in.u16();
    }
    if (flags & 0x20) {
        control.has_name = true;
        control.name = in.text();
    }
    if (flags & 0x40) {
        control.has_clip_depth = true;
        control.clip_depth = in.u16();
    }
    // Filters, blend modes, bitmap caching and clip actions are not used.
    return control;
}

swf_control read_remove_object(const swf_tag& tag)
{
    swf_reader in(tag.data, tag.length);
    swf_control control;
    control.kind = swf_control::remove;
    // Only the older tag has an id before the depth. It is dropped because the depth alone names
    // the object to remove.
    if (tag.code == swf_tag_remove_object) {
        in.u16();  // character id
    }
    control.depth = in.u16();
    return control;
}

std::string read_label(const swf_tag& tag)
{
    swf_reader in(tag.data, tag.length);
    return in.text();
}

// Frames of a timeline from its declared count and its ShowFrame tags: the declared count rules;
// with 0 declared the ShowFrame tags count (changes after the last one are never shown), and a
// timeline without any ShowFrame has one frame. Only the frames the file holds are kept: a count
// declared beyond them reserves nothing, and frames beyond the count are never shown.
void settle_frame_count(swf_timeline& timeline, uint32_t declared)
{
    // Each ShowFrame opened a new list, so the last list holds what came after the final one.
    // Three ShowFrame tags give four lists, and dropping the last leaves three frames. A single
    // list means no ShowFrame came, and it stays as the one frame.
    if (declared == 0) {
        if (timeline.frames.size() > 1) {
            timeline.frames.pop_back();
        }
        timeline.frame_count = static_cast<uint32_t>(timeline.frames.size());
        return;
    }
    // With 5 declared and three ShowFrame tags, all four lists stay and frame_count becomes 5; the
    // fifth frame has no list and changes nothing. With 2 declared, the last two lists go.
    if (timeline.frames.size() > declared) {
        timeline.frames.resize(declared);
    }
    timeline.frames.shrink_to_fit();
    timeline.frame_count = declared;
}

// Most frames a timeline holds; further ShowFrame tags add to the last frame.
constexpr size_t max_timeline_frames = size_t{1} << 20;

// Closes the current frame by opening an empty list after it. At the limit no list is added, so
// later changes pile up in the last one. The charge covers just the empty list; its contents are
// charged as they are kept.
void add_frame(swf_timeline& timeline, swf_memory_budget& budget)
{
    if (timeline.frames.size() < max_timeline_frames) {
        budget.charge(sizeof(std::vector<swf_control>));
        timeline.frames.emplace_back();
    }
}

size_t control_bytes(const swf_control& control)
{
    return sizeof(swf_control) + control.name.size();
}

// A dictionary entry with its share of the map and vector that hold it.
constexpr size_t character_bytes = sizeof(swf_character) + 64;

// Holds the state of a single load: the budget, the JPEG tables seen so far, whether the
// background is set, and the skip counters. It keeps references to the movie and budget, so both
// must outlive it.
class movie_loader {
public:
    movie_loader(swf_movie_definition& movie, swf_memory_budget& budget) : movie(movie), budget(budget) {}

    void load(const swf_file& file)
    {
        // The decoded body stays in memory during the whole load, so it is charged before anything
        // built from it.
        budget.charge(file.body.size());
        const swf_header& header = file.header;
        movie.version = header.version;
        movie.stage = header.frame_size;
        // Twips to pixels, 20 to one, rounded to nearest: 11000 twips give 11010 / 20 = 550. A
        // side of 9 twips rounds to 0 and is refused, one of 10 becomes 1 pixel.
        const int64_t width = (movie.stage.width() + 10) / 20;
        const int64_t height = (movie.stage.height() + 10) / 20;
        if (width <= 0 || height <= 0) {
            throw swf_format_error("the stage has no size");
        }
        if (width > max_stage_pixels || height > max_stage_pixels) {
            throw swf_format_error("the stage is larger than " + std::to_string(max_stage_pixels) + " pixels");
        }
        movie.width = static_cast<int32_t>(width);
        movie.height = static_cast<int32_t>(height);
        movie.frame_rate = header.frame_rate;
        // Written as a negated comparison so that a negative rate or NaN would get the default
        // too.
        if (!(header.frame_rate > 0.0)) {
            movie.frame_rate = default_frame_rate;
            swf_log("frame rate 0 in the header, playing at 12 frames per second");
        }

        // One list must be open before the first tag: keep() uses the last list and
        // current_frame() subtracts 1 from the count.
        movie.root.frames.assign(1, {});
        swf_tag_stream tags(file.body.data() + file.tags_offset, file.body.size() - file.tags_offset);
        swf_tag tag;
        size_t index = 0;
        while (tags.next(tag)) {
            // Adds the index, counted from 0, and the type of the top-level tag to the reason.
            // Damage inside a sprite is thus reported under the sprite's own tag.
            try {
                root_tag(tag);
            } catch (const swf_format_error& error) {
                throw swf_format_error("tag " + std::to_string(index) + " (type " + std::to_string(tag.code) +
                                       "): " + error.what());
            }
            ++index;
        }
        // Has to wait for the last tag, since until then changes still go into the last list.
        settle_frame_count(movie.root, header.frame_count);
        movie.frame_count = movie.root.frame_count;
        if (verbose_parse) {
            std::ostringstream summary;
            summary << "movie version " << int(movie.version) << ", " << movie.width << " x " << movie.height
                    << " pixels, " << movie.frame_rate << " frames per second, " << movie.frame_count << " frames, "
                    << movie.dictionary.size() << " characters";
            // Both counters include tags met inside sprites.
            if (skipped_actions > 0) {
                summary << ", " << skipped_actions << " action blocks not run";
            }
            if (skipped_tags > 0) {
                summary << ", " << skipped_tags << " other tags skipped";
            }
            swf_log(summary.str());
        }
    }

private:
    uint32_t current_frame() const { return static_cast<uint32_t>(movie.root.frames.size() - 1); }

    // Appending keeps the definitions of an id in file order, so their first_frame values never
    // decrease. find() relies on that to stop early.
    void define(swf_character character, uint16_t id)
    {
        budget.charge(character_bytes);
        character.id = id;
        character.first_frame = current_frame();
        movie.dictionary[id].push_back(std::move(character));
    }

    void root_tag(const swf_tag& tag)
    {
        swf_reader in(tag.data, tag.length);
        switch (tag.code) {
        case swf_tag_show_frame:
            add_frame(movie.root, budget);
            return;
        case swf_tag_place_object:
        case swf_tag_place_object2:
        case swf_tag_place_object3:
            keep(movie.root, read_place_object(tag));
            return;
        case swf_tag_remove_object:
        case swf_tag_remove_object2:
            keep(movie.root, read_remove_object(tag));
            return;
        case swf_tag_frame_label:
            label(movie.root, read_label(tag), current_frame());
            return;
        case swf_tag_set_background_color:
            // The first background colour wins; later ones are ignored.
            if (!background_set) {
                movie.background = read_swf_rgb(in);
                background_set = true;
            }
            return;
        // These tables are handed to the bitmaps defined after this tag, so tag order matters. A
        // later tag replaces them.
        case swf_tag_jpeg_tables:
            budget.charge(tag.length);
            jpeg_tables.assign(tag.data, tag.data + tag.length);
            return;
        case swf_tag_define_shape:
        case swf_tag_define_shape2:
        case swf_tag_define_shape3:
        case swf_tag_define_shape4: {
            const uint16_t id = in.u16();
            const int version = tag.code == swf_tag_define_shape    ? 1
                                : tag.code == swf_tag_define_shape2 ? 2
                                : tag.code == swf_tag_define_shape3 ? 3
                                                                    : 4;
            swf_character character;
            character.kind = swf_character::shape;
            // The shape parser takes the budget itself, while a bitmap is charged below, once its
            // sizes are known.
            character.shape_data = std::make_shared<swf_shape>(parse_swf_shape(in, version, &budget));
            define(std::move(character), id);
            return;
        }
        case swf_tag_define_bits:
        case swf_tag_define_bits_jpeg2:
        case swf_tag_define_bits_jpeg3:
        case swf_tag_define_bits_jpeg4:
        case swf_tag_define_bits_lossless:
        case swf_tag_define_bits_lossless2: {
            const uint16_t id = in.u16();
            swf_character character;
            character.kind = swf_character::bitmap;
            auto bitmap = std::make_shared<swf_bitmap>(parse_swf_bitmap(tag.code, in, jpeg_tables));
            budget.charge(sizeof(swf_bitmap) + bitmap->jpeg.size() + bitmap->alpha.size() + bitmap->zlib_pixels.size());
            if (!bitmap->note.empty()) {
                swf_log("bitmap " + std::to_string(id) + ": " + bitmap->note);
            }
            character.bitmap_data = std::move(bitmap);
            define(std::move(character), id);
            return;
        }
        case swf_tag_define_sprite: {
            const uint16_t id = in.u16();
            swf_character character;
            character.kind = swf_character::sprite;
            // Reading the sprite leaves the main timeline untouched, so define() still stamps the
            // frame in which this tag stands.
            character.sprite_data = std::make_shared<swf_timeline>(read_sprite(in));
            define(std::move(character), id);
            return;
        }
        case swf_tag_do_action:
            ++skipped_actions;
            return;
        default:
            ++skipped_tags;
            return;
        }
    }

    // Builds a separate timeline from the tags nested in the sprite's own. Definitions are not
    // handled here: they fall to the default case and are counted as skipped, so sprites do not
    // nest and this never recurses.
    swf_timeline read_sprite(swf_reader& in)
    {
        const uint16_t declared = in.u16();
        budget.charge(sizeof(swf_timeline) + sizeof(std::vector<swf_control>));
        swf_timeline timeline;
        timeline.frames.assign(1, {});
        swf_tag_stream tags(in.here(), in.remaining());
        swf_tag tag;
        while (tags.next(tag)) {
            switch (tag.code) {
            case swf_tag_show_frame:
                add_frame(timeline, budget);
                break;
            case swf_tag_place_object:
            case swf_tag_place_object2:
            case swf_tag_place_object3:
                keep(timeline, read_place_object(tag));
                break;
            case swf_tag_remove_object:
            case swf_tag_remove_object2:
                keep(timeline, read_remove_object(tag));
                break;
            case swf_tag_frame_label:
                // The number is the sprite's own frame, not the main timeline's.
                label(timeline, read_label(tag), static_cast<uint32_t>(timeline.frames.size() - 1));
                break;
            case swf_tag_do_action:
                ++skipped_actions;
                break;
            default:
                ++skipped_tags;
                break;
            }
        }
        settle_frame_count(timeline, declared);
        return timeline;
    }

    // The size is taken before the move, after which the name could no longer be measured.
    void keep(swf_timeline& timeline, swf_control control)
    {
        budget.charge(control_bytes(control));
        timeline.frames.back().push_back(std::move(control));
    }

    void label(swf_timeline& timeline, const std::string& name, uint32_t frame)
    {
        budget.charge(name.size() + 64);
        // A label used twice in one timeline points to its later frame.
        timeline.labels[name] = frame;
    }

    swf_movie_definition& movie;
    swf_memory_budget& budget;
    std::vector<uint8_t> jpeg_tables;
    bool background_set = false;
    size_t skipped_actions = 0;
    size_t skipped_tags = 0;
};

}  // namespace

// Walks the definitions in arrival order and keeps the last one not newer than the frame. With
// definitions from frames 0 and 3, frame 2 finds the first and frame 3 the second. Starting from
// the front makes a lookup before the first arrival return that first one. The pointer refers into
// the dictionary, so the movie must be kept alive while it is used.
const swf_character* swf_movie_definition::find(uint16_t id, uint32_t frame) const
{
    const auto it = dictionary.find(id);
    if (it == dictionary.end() || it->second.empty()) {
        return nullptr;
    }
    const swf_character* found = &it->second.front();
    for (const swf_character& character : it->second) {
        if (character.first_frame > frame) {
            break;
        }
        found = &character;
    }
    return found;
}

// The movie becomes visible to the caller only when complete; on failure the partly filled one is
// discarded. A container asked for an impossible size throws length_error instead of bad_alloc,
// hence the two memory cases.
std::shared_ptr<const swf_movie_definition> load_swf_movie(const uint8_t* data, size_t size, std::string& error,
                                                           size_t memory_budget)
{
    try {
        swf_memory_budget budget(memory_budget);
        const swf_file file = decode_swf_file(data, size);
        auto movie = std::make_shared<swf_movie_definition>();
        movie_loader(*movie, budget).load(file);
        error.clear();
        return movie;
    } catch (const swf_format_error& failure) {
        error = failure.what();
    } catch (const std::bad_alloc&) {
        error = "not enough memory for the movie";
    } catch (const std::length_error&) {
        error = "not enough memory for the movie";
    }
    return nullptr;
}

// Refusals are logged here because only this function knows the path; load_swf_movie just fills in
// the error.
std::shared_ptr<const swf_movie_definition> load_swf_movie_file(const std::string& path, std::string& error)
{
    std::vector<uint8_t> bytes;
    try {
        bytes = read_swf_file_bytes(path);
    } catch (const swf_format_error& failure) {
        error = failure.what();
        swf_log(path + ": " + error);
        return nullptr;
    }
    auto movie = load_swf_movie(bytes.data(), bytes.size(), error);
    if (!movie) {
        swf_log(path + ": " + error);
    }
    return movie;
}

swf_movie_info get_swf_movie_info(const std::string& path)
{
    swf_movie_info info;
    try {
        const std::vector<uint8_t> bytes = read_swf_file_bytes(path);
        const swf_file file = decode_swf_file(bytes.data(), bytes.size());
        // Version 0 tells the caller that the file is unusable, so a readable file with 0 in its
        // header reports 1.
        info.version = file.header.version == 0 ? 1 : file.header.version;
        info.width = static_cast<int32_t>((file.header.frame_size.width() + 10) / 20);
        info.height = static_cast<int32_t>((file.header.frame_size.height() + 10) / 20);
        if (info.width <= 0 || info.height <= 0 || info.width > max_stage_pixels || info.height > max_stage_pixels) {
            throw swf_format_error("the stage size is out of range");
        }
        info.frame_rate = file.header.frame_rate > 0.0 ? file.header.frame_rate : default_frame_rate;
        info.frame_count = file.header.frame_count;
        if (info.frame_count == 0) {
            // As settle_frame_count counts: changes after the last ShowFrame are never shown.
            size_t shown = 0;
            swf_tag_stream tags(file.body.data() + file.tags_offset, file.body.size() - file.tags_offset);
            swf_tag tag;
            while (tags.next(tag)) {
                // Stops at one below the limit to match the loader: its lists end at
                // max_timeline_frames, and settling then drops the last.
                if (tag.code == swf_tag_show_frame && shown + 1 < max_timeline_frames) {
                    ++shown;
                }
            }
            info.frame_count = static_cast<uint32_t>(std::max<size_t>(shown, 1));
        }
    } catch (const swf_format_error& failure) {
        // Clears fields already filled in, so a failed result shows version 0 and no stray size.
        info = swf_movie_info();
        info.error = failure.what();
    } catch (const std::bad_alloc&) {
        info = swf_movie_info();
        info.error = "not enough memory for the movie";
    }
    return info;
}

// An empty function silences the log.
void set_swf_log_callback(std::function<void(const std::string& text)> callback)
{
    std::lock_guard<std::mutex> guard(log_lock);
    log_callback() = std::move(callback);
}

void set_swf_verbose_parse(bool on)
{
    verbose_parse = on;
}

// The callback is copied under the lock and called after its release, so it may itself log or set
// a new callback without deadlock. A call already under way can therefore still reach a callback
// that has just been replaced.
void swf_log(const std::string& text)
{
    std::function<void(const std::string&)> callback;
    {
        std::lock_guard<std::mutex> guard(log_lock);
        callback = log_callback();
    }
    if (callback) {
        callback(text);
    }
}
