/*
 * Turns a typed string into an RGBA picture and copies it into one texture shared by the text
 * media. set_text leads to render_text, which drops the medium's display list and leaves the new
 * picture in pixels; the next upload_frame erases the rectangle held in last_text_rect, then
 * replays the list or has build_draw_list compile one from pixels. The texture, its size, the
 * background buffer and that rectangle are file-level state, so uploads of different media affect
 * one another.
 */
#include "media/qel_cachedtext.h"

#include "media/qel_texturepool.h"
#include "shell/glcontextfence.h"
#include "shell/output_size.h"
#include "shell/qel_config.h"
#include "widgets/modal_dialogs.h"

#include <GL/glew.h>

#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/textdlg.h>

#include <algorithm>
#include <cstring>

namespace {

const wxString text_settings = "/media/text/";

// The state all text media share (GUI thread only).
GLuint text_texture = 0;
int32_t text_texture_width = 0;
int32_t text_texture_height = 0;
// Holds one BGRA pixel for each position of the render size, all alike, so a rectangle of the
// texture up to that size can be erased from offset 0.
GLuint text_background_buffer = 0;
text_rect last_text_rect;
uint32_t text_name_counter = 0;

// Values outside 0 to 255 are clamped before stored_colour narrows them to a byte: a stored 300
// becomes 255, where the cast alone would give 44.
int colour_part(const wxString& path, const char* key, int default_value)
{
    singleton_ref<qel_config> config;
    return std::clamp(config->get_int(path, key, default_value), 0, 255);
}

wxColour stored_colour(const char* element, int default_value)
{
    const wxString path = text_settings + element;
    return wxColour(static_cast<unsigned char>(colour_part(path, "col_r", default_value)),
                    static_cast<unsigned char>(colour_part(path, "col_g", default_value)),
                    static_cast<unsigned char>(colour_part(path, "col_b", default_value)), 255);
}

void store_colour(const char* element, const wxColour& colour)
{
    const wxString path = text_settings + element;
    singleton_ref<qel_config> config;
    config->set_int(path, "col_r", colour.Red());
    config->set_int(path, "col_g", colour.Green());
    config->set_int(path, "col_b", colour.Blue());
}

uint8_t background_alpha()
{
    singleton_ref<qel_config> config;
    return static_cast<uint8_t>(config->get_int(text_settings, "text_bg_alpha", 255));
}

// The shared texture is ours while the pool still keeps it as it was made.
bool shared_texture_valid()
{
    if (text_texture == 0 || !glIsTexture(text_texture)) {
        return false;
    }
    // GL may hand a deleted name out again, so glIsTexture alone does not prove that this is still
    // the same texture; the pool's record is compared as well.
    const qel_texture_record* record = texture_pool().find(text_texture);
    return record && record->kind == texture_kind_long_lived && record->format == GL_RGBA8 &&
           record->width == next_power_of_two(text_texture_width) &&
           record->height == next_power_of_two(text_texture_height);
}

// Replaces the rectangle of the shared texture with the background pixel.
void erase_rect(const text_rect& rect)
{
    if (rect.width <= 0 || rect.height <= 0) {
        return;
    }
    // A row length or skip left over from another upload would shift the read position, possibly
    // past the end of the buffer. The push and pop keep the caller's values.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, text_background_buffer);
    glBindTexture(GL_TEXTURE_2D, text_texture);
    // With an unpack buffer bound, the null pointer means offset 0 in that buffer. Tightly packed
    // rows suit any sub-rectangle, because all pixels are equal.
    glTexSubImage2D(GL_TEXTURE_2D, 0, rect.x, rect.y, rect.width, rect.height, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Left bound, the buffer would turn the client pointer that build_draw_list passes to
    // glTexSubImage2D into a buffer offset.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPopClientAttrib();
}

struct drawn_text {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;  // top row first
};

// Draws the text with the toolkit into a picture of its multi-line extent, cut to at most
// max_width x max_height (the top lines and left columns stay).
drawn_text draw_text(const wxString& text, const wxFont& font, const wxColour& foreground,
                     const wxColour& background, int horizontal, int32_t max_width, int32_t max_height)
{
    drawn_text result;
    wxMemoryDC dc;
    wxBitmap probe(1, 1, 24);
    dc.SelectObject(probe);
    dc.SetFont(font);
    wxCoord extent_width = 0;
    wxCoord extent_height = 0;
    dc.GetMultiLineTextExtent(text, &extent_width, &extent_height);
    dc.SelectObject(wxNullBitmap);

    // An empty text still gets a picture of at least 1 x 1. The inner max keeps the upper bound
    // from falling below 1, which std::clamp does not allow, if the texture size is 0.
    result.width = std::clamp<int32_t>(extent_width, 1, std::max(1, max_width));
    result.height = std::clamp<int32_t>(extent_height, 1, std::max(1, max_height));
    wxBitmap bitmap(result.width, result.height, 24);
    dc.SelectObject(bitmap);
    dc.SetFont(font);
    dc.SetBackground(wxBrush(background));
    dc.Clear();
    dc.SetTextForeground(foreground);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    int alignment = wxALIGN_LEFT | wxALIGN_TOP;
    if (horizontal == 1) {
        alignment = wxALIGN_CENTRE_HORIZONTAL | wxALIGN_CENTRE_VERTICAL;
    } else if (horizontal == 2) {
        alignment = wxALIGN_RIGHT | wxALIGN_TOP;
    }
    dc.DrawLabel(text, wxRect(0, 0, extent_width, extent_height), alignment);
    dc.SelectObject(wxNullBitmap);

    const wxImage image = bitmap.ConvertToImage();
    if (image.IsOk() && image.GetWidth() == result.width && image.GetHeight() == result.height) {
        const size_t bytes = static_cast<size_t>(result.width) * static_cast<size_t>(result.height) * 3;
        result.rgb.assign(image.GetData(), image.GetData() + bytes);
    } else {
        result.rgb.assign(static_cast<size_t>(result.width) * static_cast<size_t>(result.height) * 3, 0);
    }
    return result;
}

}  // namespace

qel_cachedtext::qel_cachedtext()
{
    type_id = media_type_text;
    glcontextfence fence;
    if (!shared_texture_valid()) {
        make_shared_texture();
    }
}

qel_cachedtext::~qel_cachedtext()
{
    if (draw_list != 0 && glIsList(draw_list)) {
        glDeleteLists(draw_list, 1);
    }
}

void qel_cachedtext::make_shared_texture()
{
    int render_width = 0;
    int render_height = 0;
    get_render_size(render_width, render_height);
    text_texture_width = render_width;
    text_texture_height = render_height;
    text_texture = get_texture(render_width, render_height, texture_kind_long_lived, texture_type_plain, GL_RGBA8);

    const wxColour background = get_background_colour();
    const uint8_t pixel[4] = {background.Blue(), background.Green(), background.Red(), background_alpha()};
    const size_t count = static_cast<size_t>(render_width) * static_cast<size_t>(render_height);
    std::vector<uint8_t> fill(count * 4);
    for (size_t at = 0; at < count; ++at) {
        std::memcpy(fill.data() + at * 4, pixel, 4);
    }
    if (text_background_buffer != 0 && glIsBuffer(text_background_buffer)) {
        glDeleteBuffers(1, &text_background_buffer);
    }
    glGenBuffers(1, &text_background_buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, text_background_buffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(fill.size()), fill.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // A new texture may hold anything, so the whole area is marked and erased at once; the buffer
    // must be filled before this.
    last_text_rect = {0, 0, render_width, render_height};
    erase_rect(last_text_rect);
    glBindTexture(GL_TEXTURE_2D, 0);
}

uint32_t qel_cachedtext::shared_texture()
{
    return text_texture;
}

int32_t qel_cachedtext::shared_texture_width()
{
    return text_texture_width;
}

int32_t qel_cachedtext::shared_texture_height()
{
    return text_texture_height;
}

text_rect qel_cachedtext::last_erased_rect()
{
    return last_text_rect;
}

wxFont qel_cachedtext::get_font()
{
    const wxString fallback = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetNativeFontInfoDesc();
    wxString description;
    {
        singleton_ref<qel_config> config;
        description = config->get_string(text_settings, "font_string", fallback);
        if (description.empty()) {
            description = fallback;
            config->set_string(text_settings, "font_string", fallback);
        }
    }
    wxFont font(description);
    return font.IsOk() ? font : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

wxColour qel_cachedtext::get_foreground_colour()
{
    return stored_colour("textFG", 255);
}

wxColour qel_cachedtext::get_background_colour()
{
    return stored_colour("textBG", 0);
}

void qel_cachedtext::set_foreground_colour(const wxColour& colour)
{
    store_colour("textFG", colour);
}

void qel_cachedtext::set_background_colour(const wxColour& colour)
{
    store_colour("textBG", colour);
}

text_alignment qel_cachedtext::get_alignment()
{
    singleton_ref<qel_config> config;
    text_alignment alignment;
    alignment.horizontal = config->get_int(text_settings, "text_Halignment", 1);
    alignment.vertical = config->get_int(text_settings, "text_Valignment", 1);
    alignment.anchor_h = config->get_int(text_settings, "text_anchorH", 0);
    alignment.anchor_v = config->get_int(text_settings, "text_anchorV", 20);
    return alignment;
}

void qel_cachedtext::save_settings_xml(TiXmlElement* element)
{
    if (!element) {
        return;
    }
    TiXmlElement settings("MediaText");
    settings.SetAttribute("Text", text);
    element->InsertEndChild(settings);
}

// A missing element or attribute keeps the present text, while an empty attribute sets an empty
// one. The text is drawn at once, not at the next upload.
void qel_cachedtext::load_settings_xml(TiXmlElement* element, int load_base)
{
    const TiXmlElement* settings = element ? element->FirstChildElement("MediaText") : nullptr;
    const char* value = settings ? settings->Attribute("Text") : nullptr;
    if (value) {
        set_text(value);
    }
}

bool qel_cachedtext::handle_command(osc::ReceivedMessageArgumentStream& arguments, const std::string& command)
{
    if (arguments.Eos()) {
        return true;
    }
    try {
        const char* word = nullptr;
        arguments >> word;
        // With a non-empty command the first string is skipped and the second is the word to test:
        // "media", "settext", "Hello" sets Hello. With an empty command the arguments begin at
        // "settext".
        if (!command.empty()) {
            arguments >> word;
        }
        if (!word || std::strcmp(word, "settext") != 0) {
            return false;
        }
        const char* value = nullptr;
        arguments >> value;
        set_text(value ? value : "");
        return true;
    } catch (const osc::Exception&) {
        // A missing argument or one that is not a string.
        return false;
    }
}

bool qel_cachedtext::open(const std::string& name)
{
    int render_width = 0;
    int render_height = 0;
    get_render_size(render_width, render_height);
    std::string stem = name;
    const std::string prefix = "(qel_text)";
    // An existing prefix is removed first so that it does not pile up, but an old number stays
    // part of the stem: "(qel_text)Intro4" opened with the counter at 9 becomes
    // "(qel_text)Intro49".
    if (stem.compare(0, prefix.size(), prefix) == 0) {
        stem.erase(0, prefix.size());
    }
    // The whole text is the name part of the file name: no folder, no extension.
    std::replace(stem.begin(), stem.end(), '/', '_');
    const wxString file_name = wxString::FromUTF8(prefix + stem + std::to_string(text_name_counter++));
    set_media_file(file_name);
    media_file = wxFileName();
    media_file.SetName(file_name);
    check_open(render_width, render_height, 1, 1000.0f, 0, 0);
    return true;
}

void qel_cachedtext::set_text(const std::string& value)
{
    text = value;
    render_text();
}

std::string qel_cachedtext::edit_text(const std::string& name)
{
    if (wxString::FromUTF8(name) == wxGetTranslation("New ..")) {
        text_entry_request request;
        request.message = wxGetTranslation("New text");
        request.caption = wxGetTranslation("New text");
        request.default_text = wxString::FromUTF8(text);
        request.style = wxOK | wxCANCEL | wxCENTRE | wxTE_MULTILINE;
        const text_entry_answer answer = modal_dialogs::current().enter_text(request);
        if (answer.confirmed) {
            set_text(answer.text.utf8_string());
        }
    }
    return text;
}

void qel_cachedtext::handle_pointer(double x, double y, int code)
{
    if (code == 2) {
        edit_text(wxGetTranslation("New ..").utf8_string());
    }
}

void qel_cachedtext::render_text()
{
    glcontextfence fence;
    // The list holds the old picture's pixels. Setting draw_list to 0 sends the next upload to
    // build_draw_list, which places the new picture.
    if (draw_list != 0) {
        if (glIsList(draw_list)) {
            glDeleteLists(draw_list, 1);
        }
        draw_list = 0;
    }
    // The prepared text replaces the member, so saving, the display name and the dialog's default
    // use what was drawn and not the string passed to set_text.
    text = text_for_drawing(text);
    const wxColour foreground = get_foreground_colour();
    const drawn_text drawn = draw_text(wxString::FromUTF8(text), get_font(), foreground, get_background_colour(),
                                       get_alignment().horizontal, text_texture_width, text_texture_height);
    pixels = text_picture_rgba(drawn.rgb.data(), drawn.width, drawn.height,
                               {foreground.Red(), foreground.Green(), foreground.Blue()}, background_alpha());
    // The size must change together with the pixels, since build_draw_list uses text_width as the
    // row length of that buffer.
    text_width = drawn.width;
    text_height = drawn.height;
}

void qel_cachedtext::upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead)
{
    frame_texture = static_cast<int>(text_texture);
    // Erasing comes before drawing because the old rectangle may overlap the new place. It may
    // also belong to another text medium, whose text then disappears from the shared texture.
    erase_rect(last_text_rect);
    if (draw_list != 0) {
        last_text_rect = placed;
        glCallList(draw_list);
    } else if (!pixels.empty()) {
        build_draw_list();
    }
}

void qel_cachedtext::build_draw_list()
{
    int render_width = 0;
    int render_height = 0;
    get_render_size(render_width, render_height);
    place_text(get_alignment(), text_width, text_height, render_height, text_texture_width, text_x, text_y);
    placed = clip_text_rect(text_x, text_y, text_width, text_height, text_texture_width, text_texture_height);
    if (placed.width > 0 && placed.height > 0) {
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Rows in pixels are text_width apart even when clipping narrows the placed part; without
        // this a cut text would come out slanted.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, text_width);
        // The rows kept are the top lines, which come last in the picture.
        glPixelStorei(GL_UNPACK_SKIP_ROWS, text_height - placed.height);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        draw_list = glGenLists(1);
        // GL copies the pixels into the list while compiling, using the unpack state set above,
        // and also runs the upload at once, so this same frame already shows the text.
        glNewList(draw_list, GL_COMPILE_AND_EXECUTE);
        glBindTexture(GL_TEXTURE_2D, text_texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, placed.x, placed.y, placed.width, placed.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        glEndList();
        glPopClientAttrib();
    }
    // The list has its own copy, so the picture can go. When nothing lies inside the texture no
    // list is made, and later uploads place nothing until the text is drawn again.
    pixels.clear();
    pixels.shrink_to_fit();
}
