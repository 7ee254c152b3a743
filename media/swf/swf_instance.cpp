/*
 * Plays a movie by applying each frame's recorded changes to a display list keyed by depth.
 * swf_instance turns elapsed seconds into steps of the main player, which steps the players of its
 * placed sprites, and those step their own in turn. Frames hold only differences, so a player
 * moves forward frame by frame and goes back by rebuilding from frame 0. All players of a movie
 * share one budget counter, which limits how many sprite timelines are alive at once.
 */
#include "media/swf/swf_instance.h"

#include <algorithm>
#include <cmath>

swf_timeline_player::swf_timeline_player(const swf_timeline* timeline, std::shared_ptr<int64_t> budget, int level)
    : timeline(timeline), budget(std::move(budget)), level(level)
{
    // The main timeline at level 0 is not counted. this-> is needed because the parameter of the
    // same name has been moved from.
    if (level > 0) {
        --*this->budget;
    }
}

swf_timeline_player::~swf_timeline_player()
{
    // Dropping the objects first releases the nested players, which hand back their own places in
    // the budget.
    display.clear();
    if (level > 0) {
        ++*budget;
    }
}

void swf_timeline_player::reset(const swf_movie_definition& movie, uint32_t root_frame)
{
    display.clear();
    current = 0;
    run_frame(movie, 0, root_frame);
}

void swf_timeline_player::go_to(const swf_movie_definition& movie, uint32_t target, uint32_t root_frame)
{
    target = std::min(target, frame_count() - 1);
    if (target < current) {
        display.clear();
        current = 0;
        // root_frame is the main timeline frame at which character ids are looked up. The main
        // timeline uses the frame it is replaying; a sprite uses the one passed in.
        run_frame(movie, 0, timeline == &movie.root ? 0 : root_frame);
    }
    // No frame may be skipped, as each one builds on the list the earlier ones left. Nested
    // sprites are not stepped here.
    while (current < target) {
        ++current;
        run_frame(movie, current, timeline == &movie.root ? current : root_frame);
    }
}

bool swf_timeline_player::step(const swf_movie_definition& movie, uint32_t root_frame, bool own)
{
    // Runs before this timeline's own changes, so a sprite placed by the new frame starts at its
    // frame 0 instead of being moved on at once. Sprites get own = true and keep playing while the
    // main timeline is stopped.
    for (auto& entry : display) {
        if (entry.second.sprite) {
            entry.second.sprite->step(movie, root_frame, true);
        }
    }
    if (!own || frame_count() <= 1) {
        return false;
    }
    const bool root = timeline == &movie.root;
    // With 3 frames, a step from frame 2 wraps. The reset also discards the placed sprites, so
    // they start over as well.
    if (current + 1 >= frame_count()) {
        reset(movie, root ? 0 : root_frame);
        return true;
    }
    ++current;
    run_frame(movie, current, root ? current : root_frame);
    return false;
}

void swf_timeline_player::run_frame(const swf_movie_definition& movie, uint32_t index, uint32_t root_frame)
{
    const std::vector<swf_control>* changes = timeline->changes(index);
    if (!changes) {
        return;
    }
    for (const swf_control& control : *changes) {
        if (control.kind == swf_control::remove) {
            display.erase(control.depth);
            continue;
        }
        auto existing = display.find(control.depth);
        // A move onto an empty depth is ignored unless it names a character; then it falls through
        // and places a new object.
        if (control.move && existing == display.end()) {
            if (!control.has_character) {
                continue;  // nothing there to change
            }
        }
        // A placement without move replaces the old object completely, so neither its matrix nor
        // its running sprite survives.
        if (!control.move && existing != display.end()) {
            display.erase(existing);
            existing = display.end();
        }
        if (existing == display.end()) {
            swf_display_object object;
            object.depth = control.depth;
            existing = display.emplace(control.depth, std::move(object)).first;
        }
        swf_display_object& object = existing->second;
        if (control.has_character) {
            const swf_character* character = movie.find(control.character, root_frame);
            // Naming the character already shown leaves its sprite running; only a different
            // definition starts a new one.
            if (character != object.character) {
                object.character = character;
                object.sprite.reset();
                if (character && character->kind == swf_character::sprite) {
                    // Past either limit the object stays in the list without a player. This is
                    // what ends the recursion when a sprite contains itself.
                    if (level < max_nesting && *budget > 0) {
                        object.sprite =
                            std::make_shared<swf_timeline_player>(character->sprite_data.get(), budget, level + 1);
                        // Called after construction, so the new player has taken its place in the
                        // budget before it creates nested ones.
                        object.sprite->reset(movie, root_frame);
                    }
                }
            }
        }
        // From here on only the flagged properties change; the others keep their values from
        // earlier frames.
        if (control.has_matrix) {
            object.matrix = control.matrix;
        }
        if (control.has_cxform) {
            object.cxform = control.cxform;
        }
        if (control.has_ratio) {
            object.ratio = control.ratio;
        }
        if (control.has_name) {
            object.name = control.name;
        }
        if (control.has_clip_depth) {
            object.clip_depth = control.clip_depth;
        }
    }
}

// main points into *definition, so definition must be initialised first, which its earlier
// declaration in the class ensures.
swf_instance::swf_instance(std::shared_ptr<const swf_movie_definition> movie)
    : definition(std::move(movie)),
      main(&definition->root, std::make_shared<int64_t>(swf_timeline_player::max_sprite_players))
{
    main.reset(*definition, 0);
}

void swf_instance::goto_frame(uint32_t frame)
{
    main.go_to(*definition, frame, frame);
    playing = false;
}

bool swf_instance::frame_of_label(const std::string& label, uint32_t& frame) const
{
    const auto it = definition->root.labels.find(label);
    if (it == definition->root.labels.end()) {
        return false;
    }
    frame = it->second;
    return true;
}

void swf_instance::advance(double seconds)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(seconds > 0.0) || !std::isfinite(seconds)) {
        return;
    }
    const double frame_seconds = 1.0 / definition->frame_rate;
    pending_seconds += seconds;
    double due = std::floor(pending_seconds / frame_seconds);
    // At 10 frames per second, 0.25 s gives 2 frames and keeps 0.05 s for later. All due frames
    // are subtracted before the limit below, so dropped ones are not made up for afterwards.
    pending_seconds -= due * frame_seconds;
    // A long pause (the first advance covers the whole time since the clock started) does not
    // replay every missed frame: at most one pass of the main timeline, and never more than
    // max_steps_per_advance frames.
    due = std::min({due, double(std::max<uint32_t>(definition->frame_count, 1)), double(max_steps_per_advance)});
    // The steps run even while stopped, because sprites still move; playing only decides whether
    // the main timeline joins in.
    for (double i = 0; i < due; ++i) {
        if (main.step(*definition, main.frame(), playing)) {
            looped = true;
        }
    }
}

// Pointer state and variables are kept.
void swf_instance::restart()
{
    main.reset(*definition, 0);
    playing = true;
    looped = false;
    pending_seconds = 0.0;
}

void swf_instance::notify_mouse(int x, int y, int buttons)
{
    pointer_x = x;
    pointer_y = y;
    pointer_buttons = buttons;
}

void swf_instance::set_variable(const std::string& name, const std::string& value)
{
    variables[name] = value;
}

std::string swf_instance::get_variable(const std::string& name) const
{
    // Uses find so that asking for an unknown name adds no entry; a variable set to empty text
    // looks the same as one never set.
    const auto it = variables.find(name);
    return it == variables.end() ? std::string() : it->second;
}
