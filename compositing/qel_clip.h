#pragma once
// The clip: the playing instance of one media. It plays the media between its in and out points
// at its own speed and play mode, renders the frame at its position through the media's display
// effect and its own effect chain into its output texture once per frame, keeps the time values
// that end conditions of preloads and playlists read, and answers remote messages. Layers show
// clips; several layers may show one clip. The editor owns the clips (its clip pool).
//
// Controls and their values (all sliders hold 0..1):
//   KeyIn, KeyOut, Position  fractions of the whole media (frame = value x frame count)
//   Speed                    speed = value x 10 - 5 (0.5 stands still, 0.6 is normal speed)
//   Mode                     play mode i of mode_names() = value x 6, rounded (1.0 also "stop",
//                            holding the position at 0)
//
// In the editor the clip is a card (clip_card.cpp): a 4 x 4 box with the picture, the add, delete
// and minimize buttons, the panel choice that opens the settings panel (media and effect slots),
// and at full size the editor view with the sliders, the play button and the speed field. It is
// dragged around, shrunk by dragging it upwards, dropped on the layer manager or a layer to show it
// and on the deletion area to discard it.
//
// Media see the clip as qel_media_clip (reset, read_ahead), and a movie's decoder thread as
// qel_syncmaster. GUI thread only, except list_chunks_to_preload (the cache loader's thread,
// reading only) and the sync-master operations (the decoder thread), which read only what the GUI
// thread published for them (sync_state).
//
// Where the operations live: qel_clip.cpp (the object, values, layers, remote messages),
// clip_playback.cpp (playback and frame preparation), qel_clip_effects.cpp (effects),
// clip_audio.cpp (sound settings and the sync master), clip_element.cpp (the "Clip" element),
// clip_card.cpp (the card and its settings panel).

#include "compositing/qel_previewable.h"
#include "media/qel_media_clip.h"
#include "media/qel_syncmaster.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_symbolbuttons.h"
#include "widgets/qel_textbutton.h"

#include <GL/glew.h>
#include <wx/arrstr.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TiXmlElement;
class qel_cached_media;
class qel_choice2;
class qel_clip;
class qel_intcontrol;
class qel_layer;
class qel_panel;

// The frame's time as hours:minutes:seconds:frame within its second ("00:01:01:00"); empty when
// ms_per_frame is 0.
std::string format_timecode(int ms_per_frame, int frame);

// What the decoder thread of a clip's movie reads: written by the GUI thread once per frame and
// whenever a sound setting changes, read through the sync-master operations.
struct qel_clip_sync_state {
    std::atomic<bool> has_media{false};
    std::atomic<double> position_ms{0.0};
    // The time the last playback step jumped to; -1 when there is none to report. Taken once.
    std::atomic<double> jump_ms{-1.0};
    std::atomic<double> frame{0.0};
    std::atomic<double> volume{0.0};
    std::atomic<int> channel{0};
};

// One playback step of a clip: turns elapsed time, speed and play mode into the next position.
struct t_playmode {
    qel_ptr<qel_clip> owner;
    // Position of the last step, a fraction of the whole media.
    double last_position = 0.0;
    // Mode index of the last step; 6 before the first.
    int last_mode = 6;
    // Speed value kept when the clip entered "stop" (or at its first step).
    float saved_speed_value = 0.6f;

    void step();
};

class qel_clip : public qel_media_clip, public qel_previewable, public qel_syncmaster {
public:
    // Listener indices of the clip's own controls.
    enum control_index {
        play_index = 0,
        mode_index = 1,
        speed_index = 2,
        keyin_index = 3,
        keyout_index = 4,
        scrub_index = 5,
        first_effect_index = 10,
        media_page_index = 21,
        effects_page_index = 22,
        first_media_choice_index = 23,
        open_index = 28,
        panel_index = 29,
        delete_index = 30,
        minimize_index = 31,
        reload_index = 32,
        add_index = 33,
        audio_channel_index = 35,
        audio_volume_index = 36,
    };
    // Effect slots of the settings panel.
    static constexpr int effect_slot_count = 4;
    // Placement of a card shrunk next to its track, and the lower limit of a drag.
    static constexpr float small_scale = 0.3f;
    // How far the views of a full-size card reach below its box (the row of controls, the row of
    // the speed field and the info line, the media's information lines), where the information
    // lines start, and the settings panel beside the card: its gap and width (card units).
    static constexpr float view_depth = 2.4f;
    static constexpr float info_lines_top = 1.05f;
    static constexpr float settings_gap = 0.2f;
    static constexpr float settings_width = 4.0f;
    // The height of the sound rows of the settings panel's "Media" page (its half units).
    static constexpr float audio_panel_height = 7.5f;

    // Named children, listener indices, card box 4 x 4, then clear: no media.
    qel_clip();
    // Releases the media and the output texture and tells the effects the clip is gone.
    ~qel_clip() override;

    int type_id() const override { return 55; }
    // Opens the dropped file as the clip's media.
    bool drop_file(const std::string& file_name) override;
    // The clip's own controls (see control_index).
    void on_command(float index, float value, float parameter, float code) override;
    // Messages to the clip: "clipinfo", "clear", "preview", a media name to open; messages to
    // ".../media" go to the media.
    bool receive_remote_value(const osc::ReceivedMessage& message, const std::string& text) override;

    // Media seam: reset and the read-ahead of the frame cache (list_chunks_to_preload with count).
    void reset() override;
    bool read_ahead(std::vector<int32_t>& first_frames, int count) override;

    // Appends the first frames of the frame-cache chunks the next `steps` seconds will play; false
    // without media or for a media without frame cache.
    virtual bool list_chunks_to_preload(std::vector<int32_t>& first_frames, int steps);
    // Replaces the media (null: none), rewinding to KeyIn.
    virtual void set_media(qel_cached_media* new_media);
    // Opens the named media through the media manager and shows it (none when that fails).
    virtual void open_media_by_name(const std::string& name);
    virtual void update_help_label();
    virtual void set_info_text(const std::string& text);
    // Effects render at the media's full size; a preload clip waiting in its place does not.
    virtual bool is_full_size() const { return true; }
    // The layer whose settings the layers shown from this clip take, and get back when they
    // change (a preload clip's template); none for other clips.
    virtual qel_layer* get_template_layer() { return nullptr; }

    // Prepares the frame and shows it in the preview.
    void render_preview() override;

    // Controls to their defaults: KeyIn 0, KeyOut 1, Position 0, speed 1, mode "loop"; timing
    // cleared and stamped with the frame time.
    void reset_controls();
    // reset_controls, no media, no effects.
    void clear();
    // Plays the other clip's media from its own KeyIn with the other's settings and effects.
    void copy_settings_from(qel_clip& other);
    qel_cached_media* get_media() const { return media; }

    float get_speed();
    void set_speed(float speed);
    float get_position();
    float get_current_frame() const { return current_frame; }
    void set_mode_by_name(const std::string& name);
    std::string get_mode_name();
    void stop_or_resume(bool stop);
    float get_keyin_frame();
    float get_keyout_frame();
    float get_length_ms();
    float get_time_to_keyout_ms();
    float get_loop_length_ms();
    bool no_control_pressed();
    void set_translation(float x, float y);

    // The card (clip_card.cpp).

    // Press, drag (moving and shrinking the card, releasing it over the deletion area), drop on
    // the layer manager or a layer (shown as a new layer), double click, hover; the media hears
    // the pointer in picture coordinates.
    void on_pointer_event(const qel_pointer_event& event) override;
    // The card at its live placement with its picture, buttons, editor view and settings panel,
    // outlined in the highlight colour while the active layer shows it.
    void draw() override;
    // Label: the media's file name + " / layer: " + the slot numbers (1-based) of the layers that
    // show the clip; with snap the live translation first snaps to the editor's grid.
    void update_layer_label(bool snap);
    // Shrinks the card to 0.3 next to the track of its first layer, where the editor puts it.
    void place_at_layer();
    // A card shrunk by place_at_layer or a drag goes back to full size at (0.2, 2.0).
    void reset_placement();
    // What the card covers at its live placement (canvas units): its box, with the views under
    // it and the open settings panel beside it while it is shown at full size.
    void card_extent(float& left, float& bottom, float& right, float& top);
    // Moves the card (live and committed placement) the least so that what it covers lies inside
    // the area; where the area is too small its upper left corner stays inside.
    void keep_card_inside(float left, float bottom, float right, float top);
    void set_info_float(float x);
    void set_info_int(int n);
    // The info text the editor view shows for the control under the pointer (empty for others).
    std::string hover_info(const qel_widget* control);
    // Makes the settings panel (media choices, open and reload buttons, effect choices, page
    // buttons, channel control and volume slider) on its first opening; the "Media" page shows
    // first.
    void build_settings_panel();
    qel_panel* get_settings_panel() const { return settings_panel.get(); }
    // The widgets of the settings panel's page that shows (21 "Media", 22 "Effects").
    std::vector<qel_widget*> settings_page_widgets();
    // Commands of the card and the settings panel (effect and media choices, pages, open, panel
    // choice, minimize, reload); on_command hands them here.
    void on_card_command(int index, int code);
    void delete_settings_panel();
    // The settings panel's media choice of the media's kind selects the media.
    void select_media_in_choice();
    // At a committed scale of 0.7 or more, under the card: the panel choice, the KeyIn, KeyOut,
    // Speed, Mode and scrub sliders with the play button, below them the speed field with the
    // info line beside it, and the settings panel beside the card while it is open.
    void draw_editor_view();
    // The settings panel beside the card, from its top to the bottom of its views: the page
    // buttons, then the page's rows, which scroll when the panel is too low for them.
    void draw_settings_panel();
    // The media's path, "Size: w x h" and, with a frame time, "Length: frames / rate fps", one
    // text button per line made on the first call after the media changed, drawn one below the
    // other.
    void draw_info();
    void delete_info_lines();
    // For media with sound, on the "Media" page: "ASIO Audio Support", "Index Channel:" with the
    // channel control, "Clip Audio Volume:" with the volume slider, the Cascading Fade choice.
    void draw_audio_panel();

    // Effects (qel_clip_effects.cpp): the effect choice of slot i (the settings panel is built
    // first when it has none), and colour control or parameter widget j of effect i of the chain.
    qel_ptr<qel_widget> get_effect(int i);
    qel_ptr<qel_widget> get_effect_color_widget(int i, int j);
    qel_ptr<qel_widget> get_effect_param_widget(int i, int j);
    size_t effect_count() const { return effect_names.size(); }

    // prefix + "keyin", "keyout", "position", "speed", "mode", "reset", then the effects'
    // parameter values.
    void capture_values(std::map<std::string, float>& values, const std::string& prefix);

    // Adds or removes a layer that shows the clip; the number of layers afterwards. A clip that no
    // layer shows any more is released to the editor (unless Shift is held).
    int set_on_layer(bool on, const qel_ptr<qel_layer>& layer);
    size_t layer_count() const { return layers.size(); }
    bool is_on_layer(const qel_layer* layer) const;

    // Sends the media's frame count, size, frame time, cache state and name as a "/qel/reply".
    void send_clip_info(const std::string& tag, const osc::ReceivedMessage& message);

    // The "Clip" element (clip_element.cpp): media by file name, card placement, the five
    // controls, the effect chain with its parameters, the sound settings. A loaded clip starts
    // at its in-point.
    void save_xml(TiXmlElement* parent) override;
    void load_xml(const TiXmlElement* element, int64_t load_base) override;
    // The clip has media whose full path is the element's "movie" path taken against the current
    // folder.
    bool is_same_movie(const TiXmlElement* element) const;

    // Sound (clip_audio.cpp). The sync-master operations run on the decoder thread and read
    // sync_state only.
    double get_audio_volume() override;
    void get_sync_times(double* position_ms, double* jump_ms, double* frame) override;
    int get_audio_channel() override;
    // The clip's volume as the faders allow it now: its own volume, with Cascading Fade on no
    // louder than any layer showing it, that layer's track or the renderer's opacity; 0 on a
    // layer without track, and without any layer while "silent_if_no_layer" is on.
    double compute_audio_volume();
    // Hands the decoder thread the clip's time, its last jump, the volume and the channel.
    void publish_sync_state();
    // The settings panel's channel control and volume slider show the settings (when they exist).
    void sync_audio_controls();
    void set_audio_volume(double volume);
    void set_audio_channel(int channel);
    bool is_cascading_fade() { return cascading_fade.get_value() > 0.5f; }

    // Playback (clip_playback.cpp).

    // Once per frame counter value: advances playback and renders output_texture.
    void prepare_frame();
    // Gives the kept picture's texture back to the pool.
    void drop_kept_output();
    // Tells the main window (note_moving_picture) when this frame's picture may differ from the
    // last one's: version is the still picture's version when only effects that depend on the
    // picture alone work on it, else 0 (the picture may move); a new version moves for a few
    // frames.
    void note_if_moving(uint64_t version);
    // Whether the picture this frame prepared is the one the frames before it showed: a clip
    // without media (black) or a still picture settled as note_if_moving counts.
    bool picture_settled() const { return !media || (still_version != 0 && still_frames >= settled_frames); }
    void advance_playback();
    void align_to_position_slider();
    void rewind_to_keyin();
    void push_speed_to_media();
    // Frame time since the last reset (not below 0); holds time_anchor_ms while the media has no
    // frame ready or the clip was prepared fewer than three times.
    int64_t elapsed_since_start();
    bool is_media_frame_ready();
    float get_span_ms();
    void update_time_variables();
    // The picture drawn on the card: the output texture (prepared first when it is not valid) in
    // an area as wide as the card and 0.75 of that high, or the preview (rendered first when it
    // has none) in one 0.35 high.
    void draw_preview();
    void draw_preview_thumbnail();
    // The texture as one quad in the media's aspect, as large as the area and the card allow,
    // centred on the card at its committed placement; nothing without media or a valid texture.
    void draw_texture_in_box(float area_width, float area_height, GLuint texture);
    // A one-shot condition over the clip's time values (progress_as_ms, position_as_ms,
    // begin_as_ms, end_as_ms, one_frame_in_ms) that sends `code` to the target.
    void add_time_condition(const std::string& expression, const qel_ptr<qel_widget>& target, int code);

    // "stop", "loop", "oneshot", "bounce", "jitter", "random", "stop".
    static const std::vector<std::string>& mode_names();

    // Fields.

    double one_frame_in_ms = 0.0;
    double progress_as_ms = 0.0;
    double position_as_ms = 0.0;
    double begin_as_ms = 0.0;
    double end_as_ms = 0.0;
    double speed_before_oneshot_stop = 1.0;
    qel_cached_media* media = nullptr;
    // Placement of the card in the editor.
    float scale = 1.0f;
    float trans_x = 0.0f;
    float trans_y = 0.0f;
    float live_scale = 1.0f;
    float live_trans_x = 0.0f;
    float live_trans_y = 0.0f;

    qel_addbutton add_button;
    qel_deletebutton delete_button;
    qel_minimizebutton minimize_button;
    qel_openpanelchoice panel_choice;
    qel_playbutton play_button;
    qel_slider keyin;
    qel_slider keyout;
    qel_slider speed;
    qel_slider position;
    qel_slider scrub;
    qel_slider mode;
    qel_spinctrl speed_field;
    qel_textbutton info_button;
    // The settings panel's effect choices, once it exists.
    std::vector<qel_ptr<qel_widget>> effect_choices;
    // The settings panel, its media choices (video, live, Flash, pictures, text) with their rows,
    // the open, reload and page buttons, and the info lines; made on first use.
    qel_ptr<qel_panel> settings_panel;
    std::vector<qel_ptr<qel_choice2>> media_choices;
    std::vector<wxArrayString> media_choice_names;
    wxArrayString effect_choice_names;
    qel_ptr<qel_textbutton> open_button;
    qel_ptr<qel_textbutton> reload_button;
    qel_ptr<qel_textbutton> media_page_button;
    qel_ptr<qel_textbutton> effects_page_button;
    std::vector<qel_ptr<qel_textbutton>> info_lines;
    int panel_page = media_page_index;
    // Where and how the card was when the pointer was pressed on it.
    float press_x = 0.0f;
    float press_y = 0.0f;
    float press_scale = 1.0f;
    float press_trans_x = 0.0f;
    float press_trans_y = 0.0f;
    float press_frac_x = 0.0f;
    float press_frac_y = 0.0f;
    float hover_alpha = 0.0f;

    int last_effect_index = 0;
    // The effect chain by name; entry 0 is always there, "0-No-Effect" when there is no effect.
    std::vector<std::string> effect_names;
    t_playmode playmode;
    int64_t time_anchor_ms = 0;
    float current_frame = 0.0f;
    float saved_mode_value = 0.0f;
    std::string saved_mode_name;
    uint8_t wrapped = 0;
    GLuint output_texture = 0;
    int64_t last_prepared_frame = -1;
    // What prepare_frame made of a still picture through an effect that depends on its input
    // alone: a long-lived pool texture of the clip's, shown again while the picture, the effect
    // and the size stay the same, so an unchanged picture is neither uploaded nor copied again.
    struct kept_output {
        GLuint texture = 0;
        const void* media = nullptr;
        uint64_t version = 0;
        const void* effect = nullptr;
        uint64_t effects_generation = 0;
        int width = 0;
        int height = 0;
    };
    kept_output kept;
    std::map<const qel_layer*, qel_ptr<qel_layer>> layers;
    int64_t start_stamp_ms = 0;
    int prepared_count = 0;
    // Frames in a row prepared from the same version of a still picture without effects, and that
    // version: after a few such frames the clip's picture no longer changes.
    static constexpr int settled_frames = 3;
    int still_frames = 0;
    uint64_t still_version = 0;

    // Sound settings: the clip's own volume 0..1, the first output channel (0-based), and whether
    // the faders above the clip limit its volume.
    double audio_volume = 1.0;
    int audio_channel = 0;
    qel_choice cascading_fade;
    // The settings panel's controls, once it exists.
    qel_ptr<qel_intcontrol> channel_control;
    qel_ptr<qel_slider> volume_slider;
    qel_clip_sync_state sync_state;
};
