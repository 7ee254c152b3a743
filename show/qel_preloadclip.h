#pragma once
// A preload clip: a clip waiting in a numbered place of the preload bank until the operator, a cue
// or a remote message triggers it. It never plays on a track itself: a trigger asks the editor for
// a copy, shows the copy as a new layer on the track and slot its two placement lists choose, and
// gives that layer the settings of the preload's own template layer.
//
// Trigger buttons (listener index, remote name under "/qel/preload/<number>/"):
//   37 "Add"       every release places one more layer; none is remembered
//   38 "Once"      a release places the layer (side B); it leaves when the copy played to its end
//   39 "Trigger"   a press places the layer (side A), the release removes it
//   40 "Flipflop"  a release places the layer (side B), the next release removes it
//   42 the clear button: "Clear preload?" and, on Yes, no media
// Each side keeps at most one layer on a track: a Once release while its layer is still shown
// replaces it, and a Flipflop release removes the shown layer before anything else.
//
// GUI thread only.

#include "compositing/qel_clip.h"
#include "compositing/qel_layer.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_symbolbuttons.h"
#include "widgets/qel_textbutton.h"

#include <memory>
#include <string>

class TiXmlElement;
class qel_track;

class qel_preloadclip : public qel_clip {
public:
    enum trigger_side { side_none = 0, side_a = 1, side_b = 2 };
    enum command_index {
        add_command = 37,
        once_command = 38,
        trigger_command = 39,
        flipflop_command = 40,
        clear_command = 42,
        once_done_command = 43,
    };

    // The place number n (from 1): title "Preload n", the trigger buttons' addresses, the
    // placement lists at "Active Track" and "First Free", the template layer showing this clip.
    explicit qel_preloadclip(int number);
    ~qel_preloadclip() override;
    int type_id() const override { return 14; }

    void on_command(float index, float value, float parameter, float code) override;
    // The widget's own handling; a release over the deletion area empties the place, over the
    // layer manager triggers side A, over another preload copies this one there; then the
    // listener hears of the event.
    void on_pointer_event(const qel_pointer_event& event) override;
    // "clipdescription" content: the clip's "Clip" and the template's "Layer" elements and the two
    // placement indices (a missing part stays as it is). When the clip names a movie that does not
    // open (a drive not mounted, say), the element is kept as it was read.
    void load_xml(const TiXmlElement* element, int64_t load_base) override;
    // The two placement attributes, then the "Clip" and "Layer" elements.
    void write_placement(TiXmlElement* element);
    // The "clipdescription" read for a movie that did not open, until the place gets other media
    // or is emptied; null otherwise. The bank writes it back unchanged.
    const TiXmlElement* kept_description() const { return unopened_description.get(); }

    // The frame cache is asked for the next chunk only.
    bool list_chunks_to_preload(std::vector<int32_t>& first_frames, int steps) override;
    // The clip's media; then take_media_facts.
    void set_media(qel_cached_media* new_media) override;
    // A drop: opens the file, asking "Reset clip?" first when the place already has media.
    bool drop_file(const std::string& file_name) override;
    void open_media_by_name(const std::string& name) override { open_media_by_name(name, false); }
    // With ask: "Reset clip?" decides the reset; without, a place with media is reset. A reset
    // clears the clip, the template layer and both placement lists. A media that cannot be opened
    // leaves the place empty and is reported.
    void open_media_by_name(const std::string& name, bool ask);
    void update_help_label() override;
    bool is_full_size() const override { return full_size; }
    qel_layer* get_template_layer() override { return &template_layer; }
    // Waiting in its place, the still is taken from a decoder standing at the in point, which is
    // let go once the still is there.
    void render_preview() override;
    // A still that does not come is not waited for: the decoder held for it goes (the still is
    // taken again when the place is drawn).
    void give_up_still() { release_media_decoder(); }

    // Places a copy of the clip as a layer (side: none, A or B). Nothing without media or with a
    // full active track; returns the new layer.
    qel_ptr<qel_layer> trigger(int side);
    // The remembered layer of the side leaves its track; whether it was on it.
    bool remove_side(int side);
    // The remembered layer of the side is still on a track.
    bool side_shown(int side) const;
    // A press of "Trigger"; the layer of side A.
    qel_ptr<qel_layer> trigger_side_a();
    void open_settings();
    // Ends the settings view; a one-shot clip of at most 124 frames standing still is offered its
    // earlier speed back ("Reset Speed").
    void close_settings();
    void draw_in_place();
    void draw_face(bool with_buttons);
    void draw_settings();

    int get_track_placement() const { return track_placement_choice.selected; }
    int get_layer_placement() const { return layer_placement_choice.selected; }
    void set_placement(int track_index, int layer_index);

    // The shared entry lists: "Active Track", "Track 1" .. (as many as the track manager has when
    // the first preload clip is made) and "First Free", "Layer 1" .. "Layer 8".
    static const wxArrayString& track_entries();
    static const wxArrayString& layer_entries();

    qel_deletebutton clear_button;
    qel_textbutton close_preview_button;
    bool preview_pending = true;
    std::string number_text;
    std::string title_text;
    qel_button add_trigger_button;
    qel_button once_button;
    qel_button trigger_button;
    qel_playbutton flipflop_button;
    qel_textbutton media_name_button;
    qel_textbutton title_button;
    qel_choice2 layer_placement_choice;
    qel_choice2 track_placement_choice;
    qel_layer template_layer;
    qel_ptr<qel_layer> side_a_layer;
    qel_ptr<qel_track> side_a_track;
    qel_ptr<qel_layer> side_b_layer;
    qel_ptr<qel_track> side_b_track;
    bool full_size = false;

private:
    std::unique_ptr<TiXmlElement> unopened_description;
    // The side's remembered layer and track.
    qel_ptr<qel_layer>& side_layer(int side) { return side == side_a ? side_a_layer : side_b_layer; }
    qel_ptr<qel_track>& side_track(int side) { return side == side_a ? side_a_track : side_b_track; }
    // A yes/no question in the program's message box.
    static bool ask(const wxString& text, const wxString& title);
    // The name button shows the media's name, live capture loops, the still is to be taken anew.
    void take_media_facts();
    // The media lets go of this clip's movie decoder (a later frame asked of it makes one again).
    void release_media_decoder();
    // Position and decoder to the in point; the decoder stands still there.
    void hold_at_in_point();
    // The decoder stands still at the in point for the still; false once it was let go.
    bool decoder_held = false;
    // The clip's box, drawn behind its picture, so the pointer finds the clip.
    void draw_box();
};
