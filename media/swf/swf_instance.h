#pragma once
// A playing movie: the display list of the main timeline and of every placed sprite, the play
// head, time, mouse state and movie variables. Plain C++ (no GL); swf_renderer draws it.
//
// Time: advance() steps every timeline by the frames its seconds cover. The main timeline loops
// at its end (has_looped tells) and stops where goto_frame put it; sprites always play and loop
// on their own. ActionScript is not run: variables are only kept, for whoever sets and reads them.

#include "media/swf/swf_movie.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class swf_timeline_player;

struct swf_display_object {
    uint16_t depth = 0;
    // The definition placed (resolved when it was placed).
    const swf_character* character = nullptr;
    swf_matrix matrix;
    swf_cxform cxform;
    uint16_t ratio = 0;
    // Non-zero: this object masks the objects above it up to this depth.
    uint16_t clip_depth = 0;
    std::string name;
    // The sprite's own timeline, for sprite characters.
    std::shared_ptr<swf_timeline_player> sprite;
};

// One timeline with its display list, ordered by depth.
class swf_timeline_player {
public:
    // Sprites nested deeper than this, or beyond the movie's budget of live sprite timelines, stay
    // empty (a damaged file could otherwise nest sprites without end).
    static constexpr int max_nesting = 16;
    static constexpr int64_t max_sprite_players = 10000;

    // `budget` counts the sprite timelines still allowed for the whole movie.
    swf_timeline_player(const swf_timeline* timeline, std::shared_ptr<int64_t> budget, int level = 0);
    ~swf_timeline_player();
    swf_timeline_player(const swf_timeline_player&) = delete;
    swf_timeline_player& operator=(const swf_timeline_player&) = delete;

    uint32_t frame() const { return current; }
    uint32_t frame_count() const { return timeline->frame_count; }
    const std::map<uint16_t, swf_display_object>& objects() const { return display; }

    // Empties the display list and runs frame 0.
    void reset(const swf_movie_definition& movie, uint32_t root_frame);
    // Runs the changes of the frames up to `target` (clamped to the last frame); going back
    // rebuilds the list from frame 0.
    void go_to(const swf_movie_definition& movie, uint32_t target, uint32_t root_frame);
    // One frame on: nested sprites first, then this timeline when `own` (wrapping to frame 0 at
    // the end). True when this timeline wrapped.
    bool step(const swf_movie_definition& movie, uint32_t root_frame, bool own);

private:
    void run_frame(const swf_movie_definition& movie, uint32_t index, uint32_t root_frame);

    const swf_timeline* timeline;
    std::shared_ptr<int64_t> budget;
    int level;
    uint32_t current = 0;
    std::map<uint16_t, swf_display_object> display;
};

class swf_instance {
public:
    explicit swf_instance(std::shared_ptr<const swf_movie_definition> movie);

    const swf_movie_definition& movie() const { return *definition; }
    std::shared_ptr<const swf_movie_definition> movie_pointer() const { return definition; }
    const swf_timeline_player& root() const { return main; }
    uint32_t current_frame() const { return main.frame(); }
    bool is_playing() const { return playing; }

    // Shows frame `frame` (from 0; past the end: the last frame) and stops the main timeline
    // there; sprites keep playing.
    void goto_frame(uint32_t frame);
    // Frame of a label; false when the movie has no such label.
    bool frame_of_label(const std::string& label, uint32_t& frame) const;
    // Moves time on by `seconds`. A long pause does not replay every missed frame (see .cpp).
    void advance(double seconds);
    static constexpr int max_steps_per_advance = 256;
    // The main timeline has wrapped from its last frame to its first since the last restart.
    bool has_looped() const { return looped; }
    // Back to frame 0, playing, with time and loop state cleared.
    void restart();

    // Pointer in stage pixels, y downward; buttons bit 0 is the primary button.
    void notify_mouse(int x, int y, int buttons);
    int mouse_x() const { return pointer_x; }
    int mouse_y() const { return pointer_y; }
    int mouse_buttons() const { return pointer_buttons; }

    void set_variable(const std::string& name, const std::string& value);
    // Empty for a variable never set.
    std::string get_variable(const std::string& name) const;

private:
    std::shared_ptr<const swf_movie_definition> definition;
    swf_timeline_player main;
    bool playing = true;
    bool looped = false;
    double pending_seconds = 0.0;
    int pointer_x = 0;
    int pointer_y = 0;
    int pointer_buttons = 0;
    std::map<std::string, std::string> variables;
};
