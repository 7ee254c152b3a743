#pragma once
// A short typed text as a media source (a supertitle, a caption). The text is drawn with the
// toolkit's drawing (fonts through fontconfig) into an RGBA picture in the font and colours that
// all text media share, and placed by the shared alignment settings into one process-wide texture
// of the output's render size, which every text medium hands to its clips: the background colour
// and alpha everywhere, each text at its place. A ";" in the text breaks the line.
//
// Settings under "/media/text/": "font_string" (the toolkit's native font description),
// "textFG" and "textBG" with "col_r", "col_g", "col_b" (text and background colour),
// "text_bg_alpha" (alpha of every pixel not exactly in the text colour), "text_Halignment"
// (0 left, 1 centre, 2 right), "text_Valignment" (0 from the top, 1 from the bottom),
// "text_anchorH" and "text_anchorV" (offsets in pixels). Font, colours and the alignment inside a
// text take effect when the text is drawn again; its place when it is next placed after that.
//
// Each text is drawn once per change; every upload then erases the rectangle placed last from a
// GPU buffer of the background pixel and replays the medium's display list. A text longer than
// 1024 characters is cut, and the picture never reaches beyond the shared texture.
//
// GUI thread only, GL context current.

#include "media/qel_cached_media.h"
#include "media/text_layout.h"

#include <wx/colour.h>
#include <wx/font.h>

#include <cstdint>
#include <string>
#include <vector>

class qel_cachedtext : public qel_cached_media {
public:
    // Makes the shared text texture when there is none (or the pool has deleted it).
    qel_cachedtext();
    // Deletes the display list; the shared texture and its background buffer stay.
    ~qel_cachedtext() override;

    // The text as "Text" of a child element "MediaText".
    void save_settings_xml(TiXmlElement* element) override;
    void load_settings_xml(TiXmlElement* element, int load_base) override;
    // The clip command "media" "settext" <text>.
    bool handle_command(osc::ReceivedMessageArgumentStream& arguments, const std::string& command) override;
    int get_type_id() override { return media_type_text; }
    // Names the medium "(qel_text)" + the name + a running number; always succeeds.
    bool open(const std::string& name) override;
    void load_frame(int frame, int mode) override {}
    // Hands out the shared texture, with this medium's text placed in it.
    void upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead) override;
    // A double click (code 2) opens the text dialog.
    void handle_pointer(double x, double y, int code) override;
    std::string get_display_name() override { return text; }

    // Sets the text and draws it.
    void set_text(const std::string& value);
    // For the name "New ..": asks for the text (a multi-line dialog); OK sets it. Returns the text.
    std::string edit_text(const std::string& name);
    // Draws the text into `pixels`; the next upload places it.
    void render_text();

    static wxFont get_font();
    static wxColour get_foreground_colour();
    static wxColour get_background_colour();
    static void set_foreground_colour(const wxColour& colour);
    static void set_background_colour(const wxColour& colour);
    static text_alignment get_alignment();

    // The shared texture and its size when made (0 when none).
    static uint32_t shared_texture();
    static int32_t shared_texture_width();
    static int32_t shared_texture_height();
    // The rectangle the next upload erases.
    static text_rect last_erased_rect();

    std::string text;
    // Lower-left corner of the placed text in the shared texture, rows from the bottom.
    int32_t text_x = 0;
    int32_t text_y = 0;
    // Size of the drawn text in pixels.
    int32_t text_width = 0;
    int32_t text_height = 0;
    // The drawn picture (RGBA, bottom row first) waiting to be placed; empty once placed.
    std::vector<uint8_t> pixels;
    // The display list that places the text (0: none).
    uint32_t draw_list = 0;
    // The part of the text inside the texture, as placed by the list.
    text_rect placed;

private:
    static void make_shared_texture();
    void build_draw_list();
};
