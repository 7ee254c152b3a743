/*
 * Builds pages of facets from a picture and an XML list, draws them over the editor's IO page and
 * turns drops on facets into mapping lines. A page's picture must load before its list, because
 * the list's pixel corners are divided by the picture's size. Each draw asks the seam where the
 * map lies, sets the widget's box from the answer and shows the page in current_page, which the
 * page choice changes through on_command. A drop picks its action with drop_default and hands the
 * device its whole configuration with one line added.
 */
#include <GL/glew.h>

#include "control/qel_programmablemap.h"

#include "media/freeimage_bitmap.h"
#include "media/qel_texturepool.h"
#include "shell/draw_helpers.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/pixel_helpers.h"
#include "shell/program_path.h"
#include "show/qel_patch.h"
#include "widgets/qel_pathresolver.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_widgetregistry.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>

// While no place is set here, draw() returns before drawing or moving anything.
qel_seam<qel_io_map_place> io_map_place_seam("IO programming map place");

namespace {

// Widget types a drop default names.
constexpr int track_type = 11;
constexpr int toggle_type = 12;

// An integer attribute as the C library reads a number (text that is none reads as 0); false
// when the attribute is missing.
bool facet_number(const TiXmlElement& face, const char* name, int& value)
{
    const char* text = face.Attribute(name);
    if (!text) {
        return false;
    }
    value = std::atoi(text);
    return true;
}

}  // namespace

t_mappage::~t_mappage()
{
    // The facets were built with a pointer to this page, so they go while the page is still whole.
    facets.clear();
    if (texture != 0) {
        release_texture(texture);
    }
}

// On failure texture, width and height keep their old values; for a fresh page the texture stays
// 0, which read_facets and draw() test.
bool t_mappage::load_picture(const std::string& file_name)
{
    // The file's content decides the format first; the name's extension is only the fallback.
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(file_name.c_str(), 0);
    if (format == FIF_UNKNOWN) {
        format = FreeImage_GetFIFFromFilename(file_name.c_str());
    }
    bitmap_holder loaded;
    if (format != FIF_UNKNOWN && FreeImage_FIFSupportsReading(format)) {
        loaded.reset(FreeImage_Load(format, file_name.c_str(), 0));
    }
    // Converting to 32 bits, whatever the file's depth, lets the upload below assume four bytes a
    // pixel in BGRA order.
    bitmap_holder picture;
    if (loaded.bitmap) {
        picture.reset(FreeImage_ConvertTo32Bits(loaded.bitmap));
    }
    if (!picture.bitmap || FreeImage_GetWidth(picture.bitmap) == 0 || FreeImage_GetHeight(picture.bitmap) == 0) {
        report_error("cannot load skin texture");
        return false;
    }
    width = static_cast<int>(FreeImage_GetWidth(picture.bitmap));
    height = static_cast<int>(FreeImage_GetHeight(picture.bitmap));
    texture = get_texture(width, height, texture_kind_long_lived, texture_type_plain, GL_RGBA8);
    // The texture's sides are rounded up to powers of two, so only part of it holds the picture: a
    // width of 1000 in 1024 gives 0.977.
    u_extent = static_cast<float>(width) / static_cast<float>(next_power_of_two(static_cast<uint32_t>(width)));
    v_extent = static_cast<float>(height) / static_cast<float>(next_power_of_two(static_cast<uint32_t>(height)));

    // The texture binding and the pixel store settings are put back at the end, so loading a page
    // does not disturb other drawing code.
    GLint previous_texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // OpenGL wants the row length in pixels, while the pitch is in bytes.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(FreeImage_GetPitch(picture.bitmap) / 4));
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // This filter reads the smaller mipmap levels, so glGenerateMipmap has to follow the upload.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The image library keeps the bottom row first, which is the texture's first row.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, FreeImage_GetBits(picture.bitmap));
    glGenerateMipmap(GL_TEXTURE_2D);
    glPopClientAttrib();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
    return true;
}

// The result of load_picture is not needed: a failed picture leaves texture 0, and read_facets
// then reports and returns. The page is returned even when empty, which keeps page indexes in step
// with the page names.
std::unique_ptr<t_mappage> load_facet_page(const std::string& page_name)
{
    auto page = std::make_unique<t_mappage>();
    page->base_path = make_program_path(wxString::FromUTF8("./skin/" + page_name)).utf8_string();
    page->load_picture(page->base_path + ".png");
    read_facets(*page, page->base_path + ".xml");
    return page;
}

void read_facets(t_mappage& page, const std::string& file_name)
{
    if (page.texture == 0 || page.width <= 0 || page.height <= 0) {
        report_error("cannot init eventmap w/o bitmap");
        return;
    }
    TiXmlDocument document;
    if (!document.LoadFile(file_name.c_str())) {
        report_error("no keymap file");
        return;
    }
    // The first element is the list, whatever its name (a declaration may stand before it).
    const TiXmlElement* root = document.RootElement();
    const char* kind = root ? root->Attribute("iotype") : nullptr;
    // Stays -1 for an empty document, a missing "iotype" or an unknown one.
    int io_kind = -1;
    if (kind && std::strcmp(kind, "keyboard") == 0) {
        io_kind = map_io_keyboard;
    } else if (kind && std::strcmp(kind, "midi") == 0) {
        io_kind = map_io_midi;
    } else if (kind && std::strcmp(kind, "dmx") == 0) {
        io_kind = map_io_dmx;
    }
    // Passing this test also proves root is not null, since kind was read from it.
    if (io_kind < 0) {
        report_error("please specify type of map");
        return;
    }
    // Corners become fractions of the picture. In one of 1000 by 400 pixels, x 100 to 200 and y
    // 100 to 200 give a box from 0.1 to 0.2 across and from 0.5 to 0.75 up.
    const float w = static_cast<float>(page.width);
    const float h = static_cast<float>(page.height);
    for (const TiXmlElement* face = root->FirstChildElement("face"); face; face = face->NextSiblingElement("face")) {
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0, key_a = 0, key_b = 0;
        // A face lacking one of the six numbers is skipped without a report, and the rest of the
        // list is still read.
        if (!facet_number(*face, "x1", x1) || !facet_number(*face, "y1", y1) || !facet_number(*face, "x2", x2) ||
            !facet_number(*face, "y2", y2) || !facet_number(*face, "keyA", key_a) ||
            !facet_number(*face, "keyB", key_b)) {
            continue;
        }
        int style = facet_key;
        if (io_kind == map_io_midi) {
            // Shape decides the style: a square is a knob, and an area more than ten times as high
            // as wide is a fader. 10 by 120 is a fader (100 < 120); 10 by 100 stays a key.
            const int across = std::abs(x1 - x2);
            const int down = std::abs(y1 - y2);
            if (across == down) {
                style = facet_knob;
            }
            if (10 * across < down) {
                style = facet_fader;
            }
            // "claviature" is read last so that it overrides what the shape suggested.
            const char* claviature = face->Attribute("claviature");
            if (claviature && std::strcmp(claviature, "white") == 0) {
                style = facet_white_key;
            } else if (claviature && std::strcmp(claviature, "black") == 0) {
                style = facet_black_key;
            }
        } else if (io_kind == map_io_dmx) {
            style = facet_dmx_fader;
        }
        // The facet gets the page's bare address, so the page must not move; pages are therefore
        // held by unique_ptr and cannot be copied.
        auto facet = std::make_unique<qel_mapfacet>(io_kind, style, &page, key_a, key_b);
        const char* comment = face->Attribute("comment");
        facet->set_label(comment && *comment ? comment : "Drag patch/slider/button here to connect");
        // Picture pixels count rows downward; the page's units count upward, as the picture is drawn.
        facet->set_box(static_cast<float>(x1) / w, 1.0f - static_cast<float>(y2) / h, static_cast<float>(x2) / w,
                       1.0f - static_cast<float>(y1) / h);
        page.facets.push_back(std::move(facet));
    }
}

// Combinations not listed, such as a patch on a MIDI knob or fader, keep the struct's defaults:
// delta 0, time 0, type 1.
qel_drop_default drop_default(int io_kind, int style, int widget_type, int patch_number)
{
    qel_drop_default result;
    if (io_kind == map_io_keyboard && (widget_type == slider_type || widget_type == track_type)) {
        result = {0.1, 100.0, 6};
    } else if (io_kind == map_io_midi && widget_type == toggle_type) {
        result = {0.0, 100.0, 3};
    } else if (widget_type == patch_type &&
               (io_kind == map_io_keyboard || io_kind == map_io_dmx ||
                (io_kind == map_io_midi &&
                 (style == facet_key || style == facet_white_key || style == facet_black_key)))) {
        // The delta carries the patch number: patch 7 on a keyboard key gives delta 7, time 0,
        // type 3.
        result = {static_cast<double>(patch_number), 0.0, 3};
    }
    return result;
}

// Without a widget, a device or a receiver address it returns and leaves the device's
// configuration untouched.
void create_mapping_from_drop(qel_mapfacet& facet, const qel_ptr<qel_widget>& dropped)
{
    qel_widget* widget = dropped.get();
    qel_iobase* device = facet.device();
    if (!widget || !device) {
        return;
    }
    TiXmlElement line("iomapline");
    line.SetAttribute("keyA", facet.key_a);
    line.SetAttribute("keyB", facet.key_b);
    std::string receiver;
    int patch_number = 0;
    {
        singleton_ref<qel_pathresolver> resolver;
        // Only a patch without its own address is reached through the set, with its index as the
        // number. A patch that has one is addressed like other widgets, and patch_number stays 0.
        if (widget->type_id() == patch_type && !widget->has_address()) {
            receiver = "/qel/set";
            if (auto* patch = dynamic_cast<qel_patch*>(widget)) {
                patch_number = patch->index();
            }
        } else if (widget->has_address()) {
            receiver = widget->get_address();
        } else {
            receiver = build_widget_path(widget);
        }
    }
    if (receiver.empty()) {
        return;
    }
    const qel_drop_default action = drop_default(facet.io_kind, facet.style, widget->type_id(), patch_number);
    line.SetAttribute("receiver", receiver);
    line.SetDoubleAttribute("delta", action.delta);
    line.SetDoubleAttribute("time", action.time);
    line.SetAttribute("type", action.type);
    // The new line joins the current configuration because apply_mappings is given the whole
    // element. Earlier lines for the same key pair are not removed here.
    TiXmlElement configuration = device->get_mapping_element();
    configuration.InsertEndChild(line);
    device->apply_mappings(configuration);
}

// The cast gives null for other widgets and for an empty pointer. The call needs its leading "::",
// since this method's name hides the free function.
void io_map_mapping_drop::create_mapping_from_drop(const qel_ptr<qel_widget>& facet, const qel_ptr<qel_widget>& widget)
{
    if (auto* target = dynamic_cast<qel_mapfacet*>(facet.get())) {
        ::create_mapping_from_drop(*target, widget);
    }
}

qel_programmablemap::qel_programmablemap()
{
    set_label("Drag-Drop IO Programming Map");
    // The order must match the names added below, because the selected row is used directly as the
    // page index.
    for (const char* name : {"keyboardmap", "midimap", "dmxmap"}) {
        pages.push_back(load_facet_page(name));
    }
    page_names.Add(_("Keyboard"));
    page_names.Add(_("Midi"));
    page_names.Add(_("DMX"));
    // The choice is given the address of the member; page_names is declared before page_choice and
    // so outlives it.
    page_choice.set_elements(&page_names);
    page_choice.set_visible_rows(static_cast<int>(page_names.GetCount()));
    // The 0 is the index that on_command checks for.
    page_choice.set_listener(qel_ptr<qel_widget>(this), 0);
    page_choice.set_label(_("Page of the map").utf8_string());
    open_choice.set_label(_("Open or close the IO programming map").utf8_string());
}

qel_programmablemap::~qel_programmablemap()
{
    // As the first declared member, pages would otherwise be destroyed after the two choices.
    pages.clear();
}

void qel_programmablemap::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    if (listener.get()) {
        // The event code travels as the fourth argument, where on_command expects it.
        listener->on_command(static_cast<float>(listener_index), get_value(), 0.0f, static_cast<float>(event.code));
    }
}

void qel_programmablemap::on_command(float index, float /*value*/, float /*parameter*/, float code)
{
    // A selection outside the pages, such as -1 for none, leaves the current page as it was.
    if (index == 0.0f && code == 1.0f && page_choice.selected >= 0 &&
        page_choice.selected < static_cast<int>(pages.size())) {
        current_page = page_choice.selected;
    }
}

void qel_programmablemap::draw()
{
    qel_io_map_place* place = io_map_place_seam.get();
    float ex1 = 0.0f, ey1 = 0.0f, ex2 = 0.0f, ey2 = 0.0f;
    if (!place || !place->io_page_box(ex1, ey1, ex2, ey2)) {
        return;
    }
    // The box is set anew on each draw. With ey1 0, ey2 5 and no strip, y1 is 0.75 and the open
    // map ends at 2.0. For ey2 2, 0.8 would be too low, so y1 + 0.5 = 1.25 is used.
    x1 = ex1 + 0.5f;
    x2 = ex2 - 1.0f;
    y1 = ey1 + 0.75f;
    float sx1 = 0.0f, sy1 = 0.0f, sx2 = 0.0f, sy2 = 0.0f;
    if (place->io_page_strip(sx1, sy1, sx2, sy2)) {
        // The closed strip and the choices above it stay in the IO page, under its controls; the
        // open map starts there too.
        const float margin = 0.05f;
        x1 = sx1 + margin;
        y1 = sy1 + margin;
        // Only the closed map is held to the strip's width; the open one keeps the editor's right
        // edge.
        if (!is_open()) {
            x2 = sx2 - margin;
        }
    }
    // Open: up to 0.4 of the editor's height; closed: a strip.
    y2 = is_open() ? std::max(ey1 + 0.4f * (ey2 - ey1), y1 + 0.5f) : y1 + 0.25f;

    // Moves the map forward in depth; the matching pop is the last call of this method.
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 0.35f);
    glTranslatef(0.0f, 0.0f, 0.01f);
    // The two choices above the box, a quarter of their size.
    glPushMatrix();
    glTranslatef(x1, y2 + 0.05f, 0.0f);
    glScalef(0.25f, 0.25f, 1.0f);
    glcolor::set_color(rgba_color(0.35));
    open_choice.set_box(0.0f, 0.0f, 1.0f, 1.0f);
    open_choice.draw();
    // One unit here is 0.25 canvas units, so the page choice starts where the open choice ends.
    glTranslatef(1.0f, 0.0f, 0.0f);
    glcolor::set_color(rgba_color(0.35));
    page_choice.draw();
    glPopMatrix();

    depth_offset depth;
    glcolor::set_color(rgba_color(0.0));
    qel_widget::draw();
    // Box, picture and facets lie in one plane, so the depth offset advances between them and is
    // rewound at the end.
    advance_depth_offset(depth);
    t_mappage* shown = page(current_page);
    if (is_open() && shown) {
        if (shown->texture != 0) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, shown->texture);
            // In OpenGL's default texture mode the picture is multiplied by the current colour,
            // and the box's black would blot it out.
            glcolor::set_color(rgba_color(1.0));
            glBegin(GL_QUADS);
            glTexCoord2f(0.0f, 0.0f);
            glVertex2f(x1, y1);
            // Stops at the picture's edge instead of 1.0, leaving out the unused rest of the
            // texture.
            glTexCoord2f(shown->u_extent, 0.0f);
            glVertex2f(x2, y1);
            glTexCoord2f(shown->u_extent, shown->v_extent);
            glVertex2f(x2, y2);
            glTexCoord2f(0.0f, shown->v_extent);
            glVertex2f(x1, y2);
            glEnd();
            glDisable(GL_TEXTURE_2D);
        }
        advance_depth_offset(depth);
        glPushMatrix();
        // Facet boxes are fractions of the page, and this matrix stretches them over the map: with
        // x1 2 and x2 6, a facet edge at 0.5 lands at 4.
        glTranslatef(x1, y1, 0.0f);
        glScalef(x2 - x1, y2 - y1, 1.0f);
        for (const std::unique_ptr<qel_mapfacet>& facet : shown->facets) {
            facet->draw();
        }
        glPopMatrix();
    }
    rewind_depth_offset(depth);
    glPopMatrix();
}
