/*
 * Holds a patch's stored tracks as an XML element and moves its preview picture between that
 * element and a pooled texture. Showing a patch takes a texture and decodes the stored picture
 * into it; saving, or giving up a texture that holds the sole copy, encodes the picture back into
 * the first "Track". A list shared by the patches, newest first, decides whose texture goes when
 * too many are held. Pointer releases and button commands end in the track manager or the set,
 * which do the recalling, moving and removing. Drawing advances the open/close animation and lays
 * the controls out from its box, frame by frame.
 */
#include "show/qel_patch.h"

#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "compositing/translated_text.h"
#include "media/qel_cached_media.h"
#include "media/qel_mediamanager.h"
#include "media/qel_texturepool.h"
#include "shell/base64.h"
#include "shell/glcontextfence.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "show/qel_set.h"
#include "widgets/qel_button.h"
#include "widgets/qel_widgetregistry.h"

#include "media/freeimage_bitmap.h"
#include "widgets/widget_seams.h"
#include <GL/glew.h>
#include <tinyxml.h>
#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char* const patch_element_name = "VantorellPatch_V2_0";

// The text is a whole number in base 10 (as a long integer takes it).
bool is_whole_number_text(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    // strtol reports overflow through errno and does not clear it on success, so an old error
    // would otherwise make a good number fail.
    errno = 0;
    char* end = nullptr;
    std::strtol(text.c_str(), &end, 10);
    // "12" passes; "12a" stops at the "a", "abc" consumes nothing, and a number too large for a
    // long sets errno, so those three are refused. Leading blanks pass, as strtol skips them.
    return errno == 0 && end && *end == '\0' && end != text.c_str();
}

}  // namespace

qel_patch::qel_patch() : element(std::make_unique<TiXmlElement>(patch_element_name))
{
    box_animator.closed = {0.0f, 0.0f, 1.0f, 1.0f};
    box_animator.open = {-2.5f, 0.0f, 1.0f, 4.0f};
    box_animator.t = 0.0f;
    box_animator.direction = 0.0f;
    box_animator.step_size = 0.12f;
    box_animator.reset_current();

    const qel_ptr<qel_widget> self(this);
    // The second argument comes back as the index in on_command, which tells play (0), delete (1)
    // and title (2) apart by it.
    play_button.set_listener(self, 0);
    delete_button.set_listener(self, 1);
    // The names are read once, here. Without a track manager the list stays empty and the mode
    // control shows no rows.
    if (qel_trackmanager* tracks = qel_trackmanager::instance()) {
        for (const std::string& name : tracks->get_wipemode_names()) {
            wipemode_names.Add(wxString::FromUTF8(name));
        }
    }
    title.set_listener(self, 2);
    fade_in_mode.set_elements(&wipemode_names);
    fade_in_mode.set_visible_rows(std::min(4, static_cast<int>(wipemode_names.GetCount())));
    int fade_ms = 2000;
    {
        singleton_ref<qel_config> config;
        fade_ms = config->get_int("/windows/misc/", "track_default_fadein", 2000);
    }
    fade_in_time.set_caption(translated_text("FadeIn "));
    fade_in_time.set_bounds(0, max_fade_in_ms, 250);
    // A configured time outside the control's range is pulled in: 45000 becomes 30000, -5 becomes
    // 0.
    fade_in_time.set_int(std::clamp(fade_ms, 0, max_fade_in_ms));
    fade_in_time.update();
    fade_in_time.set_x2(6.0f);
    keep_running.set_value(0.0f);
    keep_running_label.set_text(translated_text("Keep running clips"));
    keep_running_label.set_x2(11.0f);
    set_label("Patch - drag to track or layermanager");
}

qel_patch::~qel_patch()
{
    // The element is about to go too, so clearing the flag spares the release a pointless
    // encoding. The release must still run: it takes this patch's raw pointer out of the shared
    // list.
    picture_only_in_texture = false;
    release_preview_texture();
}

std::list<qel_patch*>& qel_patch::held_previews()
{
    // Newest first. The pointers are not owned, and a patch appears at most once because
    // take_preview_texture removes it before putting it in front.
    static std::list<qel_patch*> held;
    return held;
}

bool qel_patch::take_preview_texture()
{
    std::list<qel_patch*>& held = held_previews();
    held.remove(this);
    held.push_front(this);
    // This patch has just gone to the front, so the one at the back is another. Releasing it also
    // takes it off the list, which is what ends the loop: the 65th patch pushes out the first.
    while (held.size() > max_preview_textures) {
        // The preview drawn longest ago goes; it is made again when its patch is shown.
        held.back()->release_preview_texture();
    }
    // A patch that already holds a texture only moves to the front; false tells the caller that
    // the picture in it need not be read again.
    if (preview_texture != 0) {
        return false;
    }
    preview_texture = texture_pool().get_texture(picture_size, picture_size, texture_kind_long_lived,
                                                 texture_type_plain, GL_RGBA8);
    if (preview_texture != 0) {
        // A pooled texture may hold an earlier picture: a patch without one shows black.
        const std::vector<unsigned char> black(static_cast<size_t>(picture_size) * picture_size * 3, 0);
        glBindTexture(GL_TEXTURE_2D, preview_texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture_size, picture_size, GL_RGB, GL_UNSIGNED_BYTE, black.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // True also when the pool gave no texture, so callers test preview_texture as well.
    return true;
}

void qel_patch::release_preview_texture()
{
    // Done before the test for a texture, so that a patch without one leaves the list too.
    held_previews().remove(this);
    if (preview_texture == 0) {
        return;
    }
    // The texture is the sole copy of this picture, so it has to be encoded before the pool gets
    // the texture back and can hand it to another patch. A "PreviewPic" already in the element is
    // kept as it is.
    if (picture_only_in_texture) {
        TiXmlElement* first_track = element->FirstChildElement("Track");
        const std::string data = first_track && !first_track->FirstChildElement("PreviewPic") ? encode_picture()
                                                                                             : std::string();
        if (!data.empty()) {
            TiXmlElement picture("PreviewPic");
            picture.SetAttribute("data", data);
            // TinyXML inserts a copy, so the local element may go out of scope.
            first_track->InsertEndChild(picture);
        }
        picture_only_in_texture = false;
    }
    texture_pool().release_texture(preview_texture);
    preview_texture = 0;
}

unsigned int qel_patch::snapshot_preview_texture()
{
    // Whether the texture is new does not matter here, since the caller is to put a fresh picture
    // into it. The flag makes a later release save that picture first.
    take_preview_texture();
    picture_only_in_texture = preview_texture != 0;
    return preview_texture;
}

unsigned int qel_patch::shown_preview_texture()
{
    // Decoding happens once for each texture taken, not at each drawing. If the stored picture
    // cannot be read, the texture stays black until it is released and taken again.
    if (take_preview_texture() && preview_texture != 0) {
        if (const char* data = stored_picture()) {
            decode_picture(data);
        }
    }
    return preview_texture;
}

const char* qel_patch::stored_picture() const
{
    const TiXmlElement* first_track = element->FirstChildElement("Track");
    const TiXmlElement* picture = first_track ? first_track->FirstChildElement("PreviewPic") : nullptr;
    // The text belongs to the element: the pointer is good only until the element is assigned to
    // or its picture changes.
    return picture ? picture->Attribute("data") : nullptr;
}

void qel_patch::append_element(const TiXmlElement& stored)
{
    // A copy is inserted and the caller keeps its own. Order matters: the first "Track" appended
    // is the one that carries the preview picture.
    element->InsertEndChild(stored);
}

void qel_patch::set_index(int i)
{
    position = i;
    const std::string text = title.get_text();
    // Numbered titles thus follow the patch when it moves: "3" becomes "5" at position 5, while
    // "Intro" or "3b" stays.
    if (text.empty() || is_whole_number_text(text)) {
        title.set_text(std::to_string(i));
    }
}

void qel_patch::copy_settings_from(qel_patch& other)
{
    title.set_text(other.title.get_text());
    // Taken by position, so it means the same mode only while both patches list the same names in
    // the same order.
    fade_in_mode.select(other.fade_in_mode.selected);
    // Clamped to this patch's own control, whose range need not be that of the other.
    fade_in_time.set_int(std::clamp(other.fade_in_time.get_int(), fade_in_time.minimum, fade_in_time.maximum));
    fade_in_time.update();
    keep_running.set_value(other.keep_running.get_value());
}

// Documents.

std::string qel_patch::encode_picture()
{
    if (preview_texture == 0 || !glIsTexture(preview_texture)) {
        return std::string();
    }
    GLint w = 0;
    GLint h = 0;
    // The size is asked of the texture rather than taken from picture_size, so the buffer below
    // fits whatever is bound.
    glBindTexture(GL_TEXTURE_2D, preview_texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    if (w < 1 || h < 1) {
        glBindTexture(GL_TEXTURE_2D, 0);
        return std::string();
    }
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    // With the default alignment of 4, a row of 5 pixels would take 16 bytes instead of 15 and GL
    // would write past the end of rgb.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    // The texture's rows go straight into the picture's memory (rows bottom first, bytes blue,
    // green, red), which exchanges red and blue as stored pictures always have.
    FIBITMAP* picture = FreeImage_Allocate(w, h, 24);
    if (!picture) {
        return std::string();
    }
    // Copied row by row because FreeImage pads its rows to a multiple of 4 bytes while rgb is
    // packed tightly.
    for (int y = 0; y < h; ++y) {
        std::memcpy(FreeImage_GetScanLine(picture, y), &rgb[static_cast<size_t>(y) * w * 3], static_cast<size_t>(w) * 3);
    }
    std::string data;
    FIMEMORY* stream = FreeImage_OpenMemory();
    if (stream && FreeImage_SaveToMemory(FIF_JPEG, picture, stream, JPEG_DEFAULT)) {
        BYTE* bytes = nullptr;
        DWORD size = 0;
        // The acquired bytes belong to the stream, so they are turned into text before it is
        // closed.
        if (FreeImage_AcquireMemory(stream, &bytes, &size) && bytes) {
            data = base64_encode(bytes, size);
        }
    }
    if (stream) {
        FreeImage_CloseMemory(stream);
    }
    FreeImage_Unload(picture);
    return data;
}

bool qel_patch::decode_picture(const std::string& data)
{
    // Text broken into lines decodes piece by piece, as one line would.
    std::string bytes;
    size_t begin = 0;
    while (begin < data.size()) {
        const size_t start = data.find_first_not_of(" \t\r\n", begin);
        if (start == std::string::npos) {
            break;
        }
        size_t end = data.find_first_of(" \t\r\n", start);
        if (end == std::string::npos) {
            end = data.size();
        }
        std::string piece;
        // One unreadable piece refuses the whole picture; the texture has not been touched yet.
        if (!base64_decode(data.substr(start, end - start), piece)) {
            return false;
        }
        bytes += piece;
        begin = end;
    }
    // The check for empty bytes also keeps the access to their first element below valid.
    if (bytes.empty() || preview_texture == 0) {
        return false;
    }
    // The stream reads from this buffer without copying it, so bytes must stay unchanged until the
    // stream is closed.
    FIMEMORY* stream = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(&bytes[0]), static_cast<DWORD>(bytes.size()));
    if (!stream) {
        return false;
    }
    // The size the picture declares is read first; only a picture within the budget is decoded,
    // a JPEG picture scaled down by its decoder towards the preview's size.
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(stream, 0);
    bool within = false;
    if (format == FIF_JPEG || format == FIF_PNG) {
        FIBITMAP* header = FreeImage_LoadFromMemory(format, stream, FIF_LOAD_NOPIXELS);
        if (header) {
            const unsigned width = FreeImage_GetWidth(header);
            const unsigned height = FreeImage_GetHeight(header);
            // A PNG has no scaled decoding and is unpacked at full size, so its limit is a
            // quarter: 16384 / 4 = 4096. A picture 5000 pixels wide passes as JPEG and is refused
            // as PNG.
            const unsigned side = format == FIF_JPEG ? max_picture_side : max_picture_side / 4;
            within = width > 0 && height > 0 && width <= side && height <= side;
            FreeImage_Unload(header);
            // Reading the header moved the stream, and the full load has to start at the first
            // byte again.
            FreeImage_SeekMemory(stream, 0, SEEK_SET);
        }
    }
    if (!within) {
        FreeImage_CloseMemory(stream);
        log_printf("qel_patch - the preview picture of patch \"%s\" is not shown: it is no JPEG or PNG picture of at "
                   "most %i pixels a side",
                   title.get_text().c_str(), max_picture_side);
        return false;
    }
    // FreeImage's JPEG reader takes the wanted size from the upper 16 bits of the flags. It
    // shrinks in coarse steps, so the result can still be larger than 256 and is rescaled below.
    const int flags = format == FIF_JPEG ? JPEG_DEFAULT | (picture_size << 16) : 0;
    FIBITMAP* picture = FreeImage_LoadFromMemory(format, stream, flags);
    FreeImage_CloseMemory(stream);
    if (!picture) {
        return false;
    }
    // Grey, palette and transparent pictures become 3 bytes a pixel, which the row copy below
    // counts on. The conversion returns a new bitmap, so both need unloading.
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(picture);
    FreeImage_Unload(picture);
    if (!rgb) {
        return false;
    }
    GLint w = 0;
    GLint h = 0;
    glBindTexture(GL_TEXTURE_2D, preview_texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    // Stretched to the texture's exact size, whatever the picture's proportions.
    FIBITMAP* scaled = w > 0 && h > 0 ? FreeImage_Rescale(rgb, w, h, FILTER_BILINEAR) : nullptr;
    FreeImage_Unload(rgb);
    if (!scaled) {
        glBindTexture(GL_TEXTURE_2D, 0);
        return false;
    }
    std::vector<unsigned char> rows(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (int y = 0; y < h; ++y) {
        std::memcpy(&rows[static_cast<size_t>(y) * w * 3], FreeImage_GetScanLine(scaled, y), static_cast<size_t>(w) * 3);
    }
    FreeImage_Unload(scaled);
    // The picture's blue, green, red bytes land in the texture's red, green, blue: the exchange of
    // the writer undone.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The one write to the texture comes after every step that can fail, which is why a false
    // result leaves the earlier picture in place.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void qel_patch::save_to_set(TiXmlDocument& document)
{
    element->SetAttribute("fade_in_mode", fade_in_mode.get_text());
    element->SetAttribute("fade_in_time", std::to_string(fade_in_time.get_int()));
    element->SetAttribute("keep_running", keep_running.get_value() > 0.5f ? "1" : "0");
    element->SetAttribute("title", title.get_text());
    TiXmlElement* first_track = element->FirstChildElement("Track");
    // Encoded only while the element has no picture; later saves reuse the stored one and need no
    // texture.
    if (first_track && !first_track->FirstChildElement("PreviewPic") && preview_texture != 0) {
        const std::string data = encode_picture();
        if (!data.empty()) {
            TiXmlElement picture("PreviewPic");
            picture.SetAttribute("data", data);
            first_track->InsertEndChild(picture);
            // The element now has the picture, so the texture can be released without encoding it
            // again.
            picture_only_in_texture = false;
        }
    }
    if (TiXmlElement* set = document.FirstChildElement("VantorellSet_V2_0")) {
        // The document gets a copy, so later changes to this patch do not reach it. Without a set
        // element nothing is appended, though the patch's own attributes are already updated.
        set->InsertEndChild(*element);
    }
}

void qel_patch::load_from_element(const TiXmlElement& stored)
{
    try {
        glcontextfence fence;
        *element = stored;
        const char* mode = stored.Attribute("fade_in_mode");
        const char* time = stored.Attribute("fade_in_time");
        // Mode and time are taken as a pair: if either is missing, both controls keep their
        // present values.
        if (mode && time) {
            const long ms = std::strtol(time, nullptr, 10);
            // Clamped while still a long, so a huge number becomes 30000 instead of wrapping when
            // narrowed. Text that is no number reads as 0.
            fade_in_time.set_int(static_cast<int32_t>(std::clamp<long>(ms, 0, max_fade_in_ms)));
            fade_in_time.update();
            fade_in_mode.select_text(mode);
        }
        if (const char* text = stored.Attribute("title")) {
            title.set_text(text);
        }
        if (const char* keep = stored.Attribute("keep_running")) {
            keep_running.set_value(std::strtol(keep, nullptr, 10) != 0 ? 1.0f : 0.0f);
        }
        // The picture is read when the patch is shown; a texture held now shows it at once.
        picture_only_in_texture = false;
        if (const char* data = preview_texture != 0 ? stored_picture() : nullptr) {
            decode_picture(data);
        }
    } catch (...) {
        report_error("Cannot load patch");
    }
}

void qel_patch::preload_media()
{
    qel_mediamanager* manager = qel_mediamanager::instance();
    if (!manager) {
        return;
    }
    for (const TiXmlElement* track = element->FirstChildElement("Track"); track;
         track = track->NextSiblingElement("Track")) {
        for (const TiXmlElement* clip = track->FirstChildElement("Clip"); clip; clip = clip->NextSiblingElement("Clip")) {
            const char* movie = clip->Attribute("movie");
            if (qel_cached_media* media = manager->open_media(movie ? movie : "")) {
                media->preload_decoders();
            }
        }
    }
}

// Gestures.

void qel_patch::recall_on(const qel_ptr<qel_widget>& track_widget)
{
    qel_trackmanager* tracks = qel_trackmanager::instance();
    if (!tracks) {
        return;
    }
    // An empty pointer stands for the active track. The cast is unchecked: a caller passing a
    // widget must know it is a track, as on_pointer_event does from type 11.
    qel_ptr<qel_track> track = track_widget.get()
                                   ? qel_ptr<qel_track>(static_cast<qel_track*>(track_widget.get()))
                                   : tracks->get_active_track();
    tracks->loadPatch(this, track);
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->captured = qel_ptr<qel_widget>();
    }
}

void qel_patch::queue_for_removal()
{
    // Handed to the set's queue, because this is called from the patch's own event handlers, which
    // still run on this object afterwards.
    if (qel_set* set = qel_set::instance()) {
        set->queue_removal(qel_ptr<qel_patch>(this));
    }
}

void qel_patch::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    if (event.code != qel_code_release) {
        return;
    }
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    qel_ptr<qel_widget> target = registry ? registry->hovered : qel_ptr<qel_widget>();
    qel_widget* over = target.get();
    // A plain click ends over the patch itself, so it counts as opening or closing rather than as
    // a drop.
    if (!over || over == this) {
        box_animator.toggle();
        return;
    }
    // The type number decides the action and also justifies the casts: 8 is what a patch returns,
    // and 11 is cast to a track in recall_on.
    switch (over->type_id()) {
        case 4:
            queue_for_removal();
            break;
        case 5:
        case 10:
            recall_on(qel_ptr<qel_widget>());
            break;
        case 8:
            if (qel_set* set = qel_set::instance()) {
                set->move_patch(qel_ptr<qel_patch>(this), qel_ptr<qel_patch>(static_cast<qel_patch*>(over)));
            }
            break;
        case 11:
            recall_on(target);
            break;
        case io_map_facet_type:
            if (qel_io_mapping_drop* map = io_mapping_drop_seam.get()) {
                map->create_mapping_from_drop(target, qel_ptr<qel_widget>(this));
            }
            break;
        default:
            break;
    }
}

void qel_patch::on_command(float index, float, float, float code)
{
    const int i = static_cast<int>(index);
    const int c = static_cast<int>(code);
    if (i == 0 && c == qel_code_release) {
        recall_on(qel_ptr<qel_widget>());
    } else if (i == 1 && c == qel_code_release) {
        queue_for_removal();
    } else if (i == 2) {
        // Only the code is passed on, so a release on the title acts like one on the patch: it can
        // toggle the patch or end a drag.
        qel_pointer_event event;
        event.code = c;
        on_pointer_event(event);
    }
}

// Drawing.

void qel_patch::draw_in_list(bool current)
{
    // An open patch reaches beyond the list's clip, so clipping is switched off while it is drawn;
    // both the switch and the box are put back at the end for what the list draws next.
    GLboolean scissor_was_on = glIsEnabled(GL_SCISSOR_TEST);
    GLint scissor_box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, scissor_box);
    const float before = box_animator.t;
    const qel_boxanimator::box b = box_animator.step(before);
    x1 = b.x1;
    y1 = b.y1;
    x2 = b.x2;
    y2 = b.y2;
    // Both the time before the step and the state after it must agree, so the first frame of an
    // opening or closing move already counts as neither closed nor fully open.
    const bool closed = box_animator.is_closed() && before == 0.0f;
    const bool fully_open = box_animator.is_open() && before == 1.0f;
    if (!closed) {
        glDisable(GL_SCISSOR_TEST);
    }
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 20.0f);

    glcolor::set_color(rgba_color(0.25, 0.25, 0.25, 1.0));
    qel_widget::draw();
    glTranslatef(0.0f, 0.0f, 0.01f);
    // Only a patch that shows inside the list's clip takes a texture for its picture.
    const qel_rect& shown = get_screen_rect();
    // The corners may come in either order, hence min and max. With a clip from x 100 and 200
    // wide, a patch spanning 310 to 350 fails 310 <= 300 and is skipped. Without this test, a long
    // list would keep pushing textures out and decoding them again at each drawing.
    const bool visible = !scissor_was_on ||
                         (std::max(shown.x1, shown.x2) >= scissor_box[0] &&
                          std::min(shown.x1, shown.x2) <= scissor_box[0] + scissor_box[2] &&
                          std::max(shown.y1, shown.y2) >= scissor_box[1] &&
                          std::min(shown.y1, shown.y2) <= scissor_box[1] + scissor_box[3]);
    if (visible) {
        shown_preview_texture();
    }
    if (preview_texture != 0) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, preview_texture);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(x1, y1);
        glTexCoord2f(1.0f, 0.0f);
        glVertex2f(x2, y1);
        glTexCoord2f(1.0f, 1.0f);
        glVertex2f(x2, y2);
        glTexCoord2f(0.0f, 1.0f);
        glVertex2f(x1, y2);
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        glcolor::set_color(rgba_color(1.0, 1.0, 1.0, 1.0));
    }
    glTranslatef(0.0f, 0.0f, 0.01f);
    draw_box_outline();

    const float h = y2 - y1;
    if (!closed) {
        const float side = 0.1f * h;
        const float inset = 0.025f * h;
        // At h 4 the side is 0.4 and the inset 0.1: delete spans x2 - 0.5 to x2 - 0.1 and play x2
        // - 1.0 to x2 - 0.6, leaving one inset between them.
        delete_button.set_box(x2 - inset - side, y2 - inset - side, x2 - inset, y2 - inset);
        play_button.set_box(x2 - 2.0f * inset - 2.0f * side, y2 - inset - side, x2 - 2.0f * inset - side, y2 - inset);
        glTranslatef(0.0f, 0.0f, 0.01f);
        draw_widget_face(delete_button);
    } else {
        // Closed, play takes the upper right part: in a box from 0 to 1, x 0.5 to 0.95 and y 0.6
        // to 0.95. Delete is neither placed nor drawn.
        play_button.set_box(x1 + 0.5f * (x2 - x1), y1 + 0.6f * h, x2 - 0.05f * h, y2 - 0.05f * h);
    }
    glTranslatef(0.0f, 0.0f, 0.01f);
    draw_widget_face(play_button);

    const float d = (closed ? 0.05f : 0.025f) * h;
    const float band = (fully_open ? 0.125f : 0.3f) * h;
    // At h 1, closed, the title spans 0.05 to 0.35 above y1; at h 4, fully open, 0.1 to 0.6.
    // During the move it keeps the taller share.
    title.set_box(x1 + d, y1 + d, x2 - d, y1 + d + band);
    glTranslatef(0.0f, 0.0f, 0.01f);
    glcolor::set_color(current ? rgba_color(0.6, 0.45, 0.1, 1.0) : rgba_color(0.3, 0.3, 0.3, 1.0));
    draw_widget_face(title);

    if (fully_open) {
        const float gap = 0.2f;
        glPushMatrix();
        glTranslatef(x1 + d, y1 + d, 0.01f);
        // From here one unit of height is one title band, so each move up by 1 + gap starts the
        // next row. The inner push and pop bring x back to the row's start.
        glScalef(0.26666668f, band, 1.0f);
        glTranslatef(0.0f, 1.0f + gap, 0.0f);
        draw_widget_face(keep_running_label);
        glPushMatrix();
        glTranslatef(keep_running_label.x2 + gap, 0.0f, 0.01f);
        draw_widget_face(keep_running);
        glPopMatrix();
        glTranslatef(0.0f, 1.0f + gap, 0.0f);
        draw_widget_face(fade_in_time);
        // The mode can be chosen only while keep-running is off.
        fade_in_mode.set_enabled(keep_running.get_value() <= 0.5f);
        // Right of the time control's step buttons, as wide as the band leaves it.
        const float across = 0.26666668f;
        const float room = (x2 - x1 - 2.0f * d) / across - fade_in_time.width() - gap;
        // Set only when there is room and the width really changes, not on every frame. A box 3.5
        // wide with d 0.1 gives 3.3 / 0.26666668 = 12.375 units, less the time control and the
        // gap.
        if (room > 1.0f && std::fabs(fade_in_mode.width() - room) > 0.01f) {
            fade_in_mode.set_width(room);
        }
        glTranslatef(fade_in_time.width() + gap, 0.0f, 0.01f);
        draw_widget_face(fade_in_mode);
        glPopMatrix();
    }
    glPopMatrix();
    if (scissor_was_on) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(scissor_box[0], scissor_box[1], scissor_box[2], scissor_box[3]);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}
