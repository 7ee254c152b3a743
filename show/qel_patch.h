#pragma once
// A patch: one stored snapshot of tracks in the set. It keeps the stored "Track" elements inside
// its element "VantorellPatch_V2_0", a 256 x 256 preview picture, a title and the recall settings
// (the wipe mode and fade-in time the recalled tracks take, and whether running clips are kept).
// The set owns its patches and draws them in its list; a click opens a patch to show its
// settings, its play button recalls it on the active track, its delete button removes it, and a
// patch dragged onto another widget recalls, moves or deletes it by the kind of widget.
//
// In a set file the element carries the attributes "fade_in_mode", "fade_in_time",
// "keep_running" and "title"; its first "Track" child ends with a "PreviewPic" whose "data" is
// the picture as a Base64 JPEG (red and blue exchanged, as the picture has always been stored).
//
// Preview textures are made when a patch is shown (or stored) and kept for at most
// max_preview_textures patches, those drawn last; a patch whose picture lives only in its texture
// keeps it as its "PreviewPic" before the texture goes. A stored picture is read within a budget:
// JPEG pictures are decoded scaled down towards the preview's size, and pictures declaring more
// pixels than a side of max_picture_side are not shown. A set of thousands of patches thus holds
// a few dozen textures.
//
// GUI thread only; reading and writing the picture need the main GL context.

#include "compositing/qel_track_snapshot.h"
#include "show/qel_boxanimator.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_symbolbuttons.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"

#include <wx/arrstr.h>

#include <list>
#include <memory>
#include <string>

class TiXmlDocument;

class qel_patch : public qel_widget, public qel_track_snapshot {
public:
    // Index while the patch belongs to no set.
    static constexpr int no_index = -33;
    static constexpr int picture_size = 256;
    static constexpr int max_fade_in_ms = 30000;
    static constexpr size_t max_preview_textures = 64;
    static constexpr int max_picture_side = 16384;

    // Takes the wipe-mode names from the track manager; fade-in time from "track_default_fadein"
    // under "/windows/misc/" (default 2000).
    qel_patch();
    // Gives the preview texture back.
    ~qel_patch() override;

    int type_id() const override { return 8; }
    // A release: over nothing or the patch itself opens or closes it; over the deletion area it is
    // queued for removal; over the layer manager or the editor it is recalled on the active
    // track, over a track on that track; over another patch it moves there; over a key of the IO
    // programming map it is mapped.
    void on_pointer_event(const qel_pointer_event& event) override;
    // Play button (0) and delete button (1) on release; the title (2) passes its pointer codes on.
    void on_command(float index, float value, float parameter, float code) override;
    // Drawn by the set's list, told whether it is the set's current patch.
    virtual void draw_in_list(bool current);

    // qel_track_snapshot.
    const TiXmlElement& snapshot_element() const override { return *element; }
    void append_element(const TiXmlElement& stored) override;
    std::string fade_in_mode_text() const override { return fade_in_mode.get_text(); }
    int fade_in_time_ms() const override { return fade_in_time.get_int(); }
    bool keeps_running_clips() override { return keep_running.get_value() > 0.5f; }
    // Takes a preview texture when the patch has none; the tracks' picture then lives in it.
    unsigned int snapshot_preview_texture() override;
    // The preview texture as shown: made (and the stored picture read into it) when missing.
    unsigned int shown_preview_texture();
    // How many patches hold a preview texture now.
    static size_t preview_textures_held() { return held_previews().size(); }

    // Sets the attributes, makes the preview picture at the first save, and appends a copy of
    // the element to the document's "VantorellSet_V2_0".
    void save_to_set(TiXmlDocument& document);
    // The element becomes a copy of the given one; its attributes set the title and recall
    // settings, its picture the preview texture. A failure is reported ("Cannot load patch"); what
    // was read until then stays.
    void load_from_element(const TiXmlElement& stored);
    // Title, fade-in mode (by position), fade-in time and keep-running of the other patch; not its
    // tracks and picture.
    void copy_settings_from(qel_patch& other);
    // Stores the position; an empty or numeric title becomes the position.
    void set_index(int i);
    int index() const { return position; }
    std::string get_title() const { return title.get_text(); }
    void set_title(const std::string& text) { title.set_text(text); }
    // Opens every stored clip's media and has its decoders prepare.
    void preload_media();

    // Members. The preview texture is 0 while the patch holds none.
    unsigned int preview_texture = 0;
    qel_boxanimator box_animator;
    std::unique_ptr<TiXmlElement> element;
    qel_playbutton play_button;
    qel_deletebutton delete_button;
    wxArrayString wipemode_names;
    qel_editabletextbutton title;
    qel_choice2 fade_in_mode;
    qel_intcontrol fade_in_time{false};
    qel_choice keep_running;
    qel_textbutton keep_running_label;
    int position = no_index;

private:
    void recall_on(const qel_ptr<qel_widget>& track);
    void queue_for_removal();
    // The preview texture as a Base64 JPEG; empty when it cannot be made.
    std::string encode_picture();
    // Decodes the picture into the preview texture; false (texture unchanged) when it is none or
    // declares more pixels than the budget.
    bool decode_picture(const std::string& data);
    // The stored "PreviewPic" data; null when there is none.
    const char* stored_picture() const;
    // Takes a texture from the pool and makes it the newest of the held previews, letting the
    // oldest go past max_preview_textures; true when the texture is new.
    bool take_preview_texture();
    // Keeps a picture that lives only in the texture in the element, then gives the texture back.
    void release_preview_texture();
    static std::list<qel_patch*>& held_previews();

    // The texture holds the tracks' picture, not yet kept in the element.
    bool picture_only_in_texture = false;
};
