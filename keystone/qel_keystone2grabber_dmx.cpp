/*
 * Each frame turns a rectangle of the output into DMX values. before_draw_and_render grabs the
 * pixels, runs them through the colour matrix, uploads them as the editor's preview and passes
 * them to send, which fills either an Art-Net universe through the patch or the fixture's values
 * directly. send_type picks that path and also the source of the grab size: the fixture's matrix
 * for DMX, the size dialog or file attributes for Art-Net. The patch is read against the grab
 * size, so loading sets the size first.
 */
#include <GL/glew.h>

#include "keystone/qel_keystone2grabber_dmx.h"

#include "control/fixture_values_from_pixels.h"
#include "control/qel_iodmx.h"
#include "dialogs/qel_dialogdmxgrabber.h"
#include "keystone/qel_keystone2.h"
#include "media/qel_texturepool.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "widgets/modal_dialogs.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/intl.h>
#include <wx/spinctrl.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace {

std::string dmx_grabber_text(const char* text)
{
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

void dmx_int_attribute(const TiXmlElement& element, const char* name, int& target)
{
    // A missing attribute leaves the target as it is, while text without a leading number sets it
    // to 0.
    if (const char* text = element.Attribute(name)) {
        target = int(std::strtol(text, nullptr, 10));
    }
}

}  // namespace

qel_keystone2grabber_dmx::qel_keystone2grabber_dmx() : qel_keystone2grabber(keystone_kind_grabber_dmx)
{
    set_element_name(dmx_grabber_text("DMX Grabber"));
    grabber.rgba_mode = true;
    fixture.matrix_width = 1;
    fixture.matrix_height = 1;
    // Inside this constructor the call reaches this class's own override, so the colour matrix
    // gets the same 1 x 1 size as the grab.
    set_grab_size(1, 1);
}

qel_keystone2grabber_dmx::~qel_keystone2grabber_dmx()
{
    stored_patch.reset();
    grabber.set_size(0, 0);
    colour_matrix.resize(0, 0);
}

void qel_keystone2grabber_dmx::set_grab_size(int width, int height)
{
    // The matrix is applied to the grabbed buffer, so both sizes must change together.
    colour_matrix.resize(width, height);
    qel_keystone2grabber::set_grab_size(width, height);
}

void qel_keystone2grabber_dmx::before_draw_and_render()
{
    grab_output();
    int width = 0;
    int height = 0;
    get_grab_size(width, height);
    // Four bytes a pixel: 16 x 8 gives 512. With either side 0 the frame ends here, with no
    // preview upload and no send.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    if (bytes == 0) {
        shaped.clear();
        return;
    }
    shaped.assign(bytes, 0);
    copy_grabbed_pixels(shaped.data());
    colour_matrix.apply(shaped.data());
    colour_matrix.write_back(shaped.data());

    // The preview over the rectangle in the editor.
    preview_texture = get_texture(width, height, texture_kind_frame, texture_type_plain, GL_BGRA);
    // The texture and unpack buffer bindings are noted so that both can be put back after the
    // upload.
    GLint bound = 0;
    GLint unpack_buffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
    // With an unpack buffer bound, glTexSubImage2D would take the pixel pointer as an offset into
    // that buffer.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glBindTexture(GL_TEXTURE_2D, preview_texture);
    // Nearest filtering shows each grabbed pixel as a plain block and needs no mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, shaped.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    glPopClientAttrib();
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack_buffer));

    send(shaped.data(), width, height);
}

void qel_keystone2grabber_dmx::send(const uint8_t* pixels, int width, int height)
{
    if (send_type == send_artnet) {
        std::string error;
        // An error is reported but does not stop the frame: whatever universe was built is still
        // queued, unless it is empty or there is no device.
        patch.make_universe(pixels, width, height, universe, error);
        if (!error.empty()) {
            report_error(wxString::FromUTF8(error));
        }
        if (qel_iodmx* device = qel_iodmx::instance(); device && !universe.empty()) {
            device->queue_artnet_send(int(universe.size()), start_value, universe.data());
        }
        return;
    }
    fixture_values_from_pixels(fixture, pixels, size_t(width) * size_t(height) * 4, start_value);
}

bool qel_keystone2grabber_dmx::bind_preview_texture()
{
    glBindTexture(GL_TEXTURE_2D, preview_texture);
    return true;
}

void qel_keystone2grabber_dmx::choose_transfer_type()
{
    choice_request question;
    question.message = wxString::FromUTF8(dmx_grabber_text("Choose DMX transfer type"));
    question.caption = question.message;
    question.items = {"DMX", "Artnet"};
    const choice_answer answer = modal_dialogs::current().choose_item(question);
    if (!answer.confirmed) {
        return;
    }
    // The numbers follow the order of the items above. Art-Net takes no size from the fixture, so
    // it starts at 1 and asks for the grab size at once.
    if (answer.selection == 0) {
        send_type = send_dmx;
    } else if (answer.selection == 1) {
        send_type = send_artnet;
        start_value = 1;
        edit_grabber_settings();
    }
}

void qel_keystone2grabber_dmx::edit_fixture()
{
    qel_dialogdmxgrabber dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, _("DMX Grabber"));
    dialog.attach_fixture(&fixture);
    dialog.start_field()->SetValue(start_value);
    dialog.show_layout();
    if (send_type == send_artnet) {
        dialog.set_universe_mode();
    }
    if (dialog.ShowModal() != wxID_OK) {
        return;
    }
    start_value = dialog.layout().start;
    // Only DMX takes its size from the fixture: a 16 x 4 matrix grabs 16 x 4 pixels. build_layout
    // comes first because the matrix sides are read right after it.
    if (send_type == send_dmx) {
        dialog.build_layout();
        set_grab_size(fixture.matrix_width, fixture.matrix_height);
    }
}

void qel_keystone2grabber_dmx::patch_readfile(const std::string& file_name)
{
    if (file_name.empty()) {
        return;
    }
    TiXmlDocument document;
    if (!document.LoadFile(file_name.c_str())) {
        report_error("patch_readfile: cannot read file");
        return;
    }
    const TiXmlElement* element = document.FirstChildElement("Vantorell_DMXPatch");
    // The clone outlives the local document, which frees its own nodes on return. A file without
    // the element clears the stored patch, whereas an unreadable one has left it alone.
    stored_patch.reset(element ? static_cast<TiXmlElement*>(element->Clone()) : nullptr);
    read_patch();
}

void qel_keystone2grabber_dmx::read_patch()
{
    int width = 0;
    int height = 0;
    get_grab_size(width, height);
    std::vector<std::string> incomplete;
    // The patch is read for the present grab size. Incomplete lines are only logged; a problem is
    // reported as an error.
    const std::string problem = patch.read(stored_patch.get(), width, height, incomplete);
    for (const std::string& line : incomplete) {
        log_string(wxString::FromUTF8(line));
    }
    if (!problem.empty()) {
        report_error(wxString::FromUTF8("patch_readfile:" + problem));
    }
}

void qel_keystone2grabber_dmx::on_pointer_event(const qel_pointer_event& event)
{
    qel_keystone2element::on_pointer_event(event);
    // Selection and page wait for the release, after any drag has ended.
    if (event.code == qel_code_release) {
        select_object(this);
        if (qel_keystone2* keystone = current_keystone()) {
            keystone->open_dmx_grabber_page();
        }
    }
}

void qel_keystone2grabber_dmx::save_xml(TiXmlElement* parent)
{
    if (parent == nullptr) {
        return;
    }
    int width = 0;
    int height = 0;
    get_grab_size(width, height);
    TiXmlElement element("Keystone2Grabber_DMX");
    element.SetAttribute("dmx_start_value", start_value);
    element.SetAttribute("dmx_sendtype", send_type);
    element.SetAttribute("size_x", width);
    element.SetAttribute("size_y", height);
    t_fixture::write_xml(fixture, element);
    colour_matrix.save_xml(&element);
    qel_keystone2element::save_xml(&element);
    // Inserted by copy, so stored_patch keeps its own element for later saves.
    if (stored_patch) {
        element.InsertEndChild(*stored_patch);
    }
    parent->InsertEndChild(element);
}

void qel_keystone2grabber_dmx::load_xml(const TiXmlElement* element, int64_t base)
{
    if (element == nullptr) {
        return;
    }
    try {
        dmx_int_attribute(*element, "dmx_start_value", start_value);
        dmx_int_attribute(*element, "dmx_sendtype", send_type);
        // Any number other than send_artnet falls back to send_dmx.
        send_type = send_type == send_artnet ? send_artnet : send_dmx;
        if (const TiXmlElement* geometry = element->FirstChildElement("Keystone2Element")) {
            qel_keystone2element::load_xml(geometry, base);
            // The file's element cannot turn the grabber into another kind.
            kind = keystone_kind_grabber_dmx;
        }
        if (const TiXmlElement* stored = element->FirstChildElement("QEL_DMX_Fixture")) {
            t_fixture::read_xml(fixture, *stored);
        }
        if (const TiXmlElement* matrix = element->FirstChildElement("ColorMatrixControl")) {
            colour_matrix.load_xml(matrix, base);
        }
        // Sizes from the file grab at most the whole output.
        int render_width = 1;
        int render_height = 1;
        get_render_size(render_width, render_height);
        if (send_type == send_artnet) {
            int width = 0;
            int height = 0;
            dmx_int_attribute(*element, "size_x", width);
            dmx_int_attribute(*element, "size_y", height);
            // The size must be set before read_patch, which asks for it. A missing size attribute
            // leaves 0, which stops grabbing; 3000 on a 1920 wide render becomes 1920.
            set_grab_size(std::clamp(width, 0, render_width), std::clamp(height, 0, render_height));
            if (const TiXmlElement* stored = element->FirstChildElement("Vantorell_DMXPatch")) {
                stored_patch.reset(static_cast<TiXmlElement*>(stored->Clone()));
                read_patch();
            }
        } else {
            // DMX ignores the size attributes; the fixture read above decides.
            set_grab_size(std::clamp(fixture.matrix_width, 0, render_width),
                          std::clamp(fixture.matrix_height, 0, render_height));
        }
    } catch (const std::exception& error) {
        report_error(wxString::FromUTF8(error.what()));
    } catch (...) {
        report_error("cannot load keystone2 dmx element");
    }
}
