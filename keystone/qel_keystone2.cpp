/*
 * Manages the keystone document: an ordered list of warp, soft-edge and grabber elements, a
 * bitmask and an animation controller, built from a layout or read from XML and saved again. The
 * order of the list matters, because addresses number the elements of a kind by it. Loading checks
 * the file first and only then replaces the document, so a rejected file changes nothing. Whatever
 * removes elements also empties page_elements, the current selection. The small classes at the end
 * let the renderer, the address lookup, the keyboard and the animation code reach the editor's
 * keystone. GLEW is included first because it must precede other OpenGL headers.
 */
#include <GL/glew.h>

#include "keystone/qel_keystone2.h"

#include "compositing/qel_render.h"

#include "control/qel_iokeyboard.h"
#include "keystone/keystone_file_check.h"
#include "keystone/keystone_layout.h"
#include "keystone/qel_keystone2element.h"
#include "keystone/qel_keystone2grabber.h"
#include "keystone/qel_keystone2grabber_dmx.h"
#include "keystone/qel_keystone2grabber_ipsink.h"
#include "keystone/qel_keystone2grabber_olma.h"
#include "keystone/qel_keystone2pivot.h"
#include "shell/atomic_file.h"
#include "shell/frame_values.h"
#include "shell/framebuffer_object.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "shell/qel_config.h"
#include "show/qel_editor.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_widgetregistry.h"

#include <tinyxml.h>
#include <wx/defs.h>
#include <wx/intl.h>

#include <algorithm>
#include <exception>
#include <set>

namespace {

// The groups in which addresses number elements. The grabber kinds share one group and so one
// numbering.
enum class kind_category { none, element, softedge, grabber };

// "element" and "softedge" must match exactly, while a word that merely contains "grabber" falls
// into the grabber group. The same function sorts the word of an address and the word of an
// element, so the two sides are compared by group, not by spelling.
kind_category category_of(const std::string& word)
{
    if (word == "element") {
        return kind_category::element;
    }
    if (word == "softedge") {
        return kind_category::softedge;
    }
    if (word.find("grabber") != std::string::npos) {
        return kind_category::grabber;
    }
    return kind_category::none;
}

// Returns UTF-8, or the given text unchanged when no translations object is set. Element kinds are
// listed and later compared through this function, so both sides must be translated the same way.
std::string translated(const char* text)
{
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

// A strong count of zero after construction means that nothing holds the new element. It is then
// deleted and an empty pointer returned, so callers must test get() before they use or list the
// result.
qel_ptr<qel_keystone2element> make_element(int grid_size, int grade, int kind, float overlap,
                                           const keystone_box& position, const keystone_box& texture)
{
    auto* element = new qel_keystone2element(grid_size, grade, kind, overlap, position, texture);
    if (element->get_strong_count() == 0) {
        // Elements live in the widget registry.
        delete element;
        return qel_ptr<qel_keystone2element>();
    }
    return qel_ptr<qel_keystone2element>(element);
}

// The same check for a grabber that has just been constructed, kept as a template so that it takes
// each grabber type.
template <class made_type>
qel_ptr<qel_keystone2element> registered(made_type* element)
{
    if (element->get_strong_count() == 0) {
        // Elements live in the widget registry.
        delete element;
        return qel_ptr<qel_keystone2element>();
    }
    return qel_ptr<qel_keystone2element>(element);
}

// The file element a grabber of the kind writes; empty for other kinds.
const char* grabber_tag(int kind)
{
    switch (kind) {
    case keystone_kind_grabber_dmx:
        return "Keystone2Grabber_DMX";
    case keystone_kind_grabber_ip:
        return "Keystone2Grabber_IPSink";
    case keystone_kind_grabber_olma:
        return "Keystone2Grabber_OLMA";
    default:
        return "";
    }
}

// /qel/keystone/kind/n/pivot/col/c/row/r[/name], also under /qel/sequencer/
qel_ptr<qel_widget> resolve_keystone_step(qel_address_tokens& tokens)
{
    qel_keystone2* keystone = current_keystone();
    if (!keystone) {
        return qel_ptr<qel_widget>();
    }
    qel_ptr<qel_keystone2element> element = keystone->resolve_element(tokens);
    if (!element.get()) {
        return qel_ptr<qel_widget>();
    }
    qel_ptr<qel_keystone2pivot> pivot = element->resolve_pivot_path(tokens);
    if (!pivot.get()) {
        return qel_ptr<qel_widget>();
    }
    if (tokens.has_next()) {
        return pivot->find_named_child(tokens.next());
    }
    return widget_pointer(pivot);
}

// load() draws one base and passes it to the elements, the mask and the animation controller
// alike, while a duplicated element gets a base of its own. Without a registry the frame time
// serves instead.
int64_t next_load_base()
{
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    return registry ? registry->new_load_base() : frame_time.load();
}

void show_error_box(const char* text)
{
    message_box_request request;
    request.text = _(text);
    request.title = _("Message");
    request.style = wxOK;
    modal_dialogs::current().show_message_box(request);
}

}  // namespace

qel_keystone2::qel_keystone2() : qel_filesaveable("keystone2", "*.qelkeystone2", translated("Please Select a Keystone File"))
{
    set_box(0.0f, 0.0f, 30.0f, 30.0f);
    {
        singleton_ref<qel_config> config;
        // A negative setting counts as 0. The inner block gives the configuration reference back
        // as soon as the value is read.
        multisample_count = std::max(0, config->get_int("/performance/", "keystone_multisampling_size", 0));
    }
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->register_widget_tick(this);
    }
    const qel_ptr<qel_widget> self(this);
    for (const char* kind : {"Keystone", "Softedge", "DMX Grabber", "Network Grabber", "OLMA Grabber"}) {
        kind_texts.Add(wxString::FromUTF8(translated(kind)));
    }
    // The choice gets a pointer to kind_texts, so the array must be a member and not a local; it
    // is filled before its count sets the visible rows.
    kind_choice.set_elements(&kind_texts);
    kind_choice.set_visible_rows(int(kind_texts.GetCount()));
    kind_choice.set_width(7.0f);
    kind_choice.set_label("Kind of element to create");
    create_button.set_text(translated("Create Element"));
    create_button.set_x2(7.0f);
    create_button.set_listener(self, create_index);
    panorama_button.set_text(translated("Panorama Wizard"));
    panorama_button.set_x2(10.0f);
    panorama_button.set_listener(self, build_index);
    beamers.set_x2(8.0f);
    beamers.set_bounds(1, 8, 1);
    beamers.set_caption(translated("Beamers"));
    beamers.set_int(1);
    softedges_label.set_text(translated("Add Softedges"));
    softedges_label.set_x2(9.0f);
    softedge_switch.set_value(1.0f);
    softedge_switch.set_label("Add Softedges");
    overlap_slider.set_text(translated("Overlap"));
    overlap_slider.set_label("Overlap in percent");
    overlap_slider.set_x2(10.0f);
    overlap_slider.set_y2(1.0f);
    overlap_slider.set_minimum(0.0f);
    overlap_slider.set_maximum(0.2f);
    overlap_slider.set_default_value(0.5f);
    overlap_slider.set_value(0.5f);
    build_button.set_text(translated("Build"));
    build_button.set_x2(10.0f);
    build_button.set_listener(self, build_index);
    notebook.set_x2(20.0f);
    notebook.set_y2(7.0f);
    notebook.scrollbar_shown = 0;
    notebook.width_locked = 1;
    notebook.height_locked = 1;
    notebook.set_listener(self, notebook_index);
    notebook.add_page(translated("Keystone"), this, &qel_keystone2::draw_keystone_page);
    notebook.add_page(translated("Bitmap"), this, &qel_keystone2::draw_bitmap_page);
    notebook.add_page(translated("IO"), this, &qel_keystone2::draw_io_page);
    setup_bitmap_page();
    // Comes last because build_panorama reads the beamer count, the soft-edge switch and the
    // overlap slider set up above. With the starting count of 1 the document begins with a single
    // Keystone element.
    start_layout();
}

void qel_keystone2::setup_bitmap_page()
{
    const qel_ptr<qel_widget> self(this);
    for (const char* tool : {"Brush", "Crosshair", "Crosshair with comment", "Polygon"}) {
        tool_texts.Add(wxString::FromUTF8(translated(tool)));
    }
    tool_choice.set_elements(&tool_texts);
    tool_choice.set_visible_rows(int(tool_texts.GetCount()));
    tool_choice.set_width(7.0f);
    tool_choice.set_label("Painting tool");
    // The rows refer to the member controls themselves, so the loop sets up the real widgets. The
    // numbers are the lowest, highest and starting value: pen size runs from 1 to 400 and starts
    // at 150.
    const struct {
        qel_intcontrol& control;
        const char* caption;
        int low;
        int high;
        int start;
        int index;
    } numbers[] = {{pen_size_control, "Pen size", 1, 400, 150, pen_size_index},
                   {pen_weight_control, "Pen weight", 1, 100, 100, pen_weight_index},
                   {sharpness_control, "Sharpness", 1, 100, 10, sharpness_index},
                   {brightness_control, "Brightness", 1, 100, 1, brightness_index}};
    for (const auto& n : numbers) {
        n.control.set_x2(7.0f);
        n.control.set_bounds(n.low, n.high, 1);
        n.control.set_caption(translated(n.caption));
        n.control.set_int(n.start);
        n.control.set_listener(self, n.index);
    }
    {
        singleton_ref<qel_config> config;
        comment_button.set_text(config->get_string("/keystone/", "crosshair_comment", "Screen 1").utf8_string());
    }
    comment_button.set_label(translated("Doubleclick to change comment"));
    comment_button.set_x2(8.0f);
    comment_button.set_listener(self, comment_index);
    const struct {
        qel_textbutton& button;
        const char* text;
        int index;
    } buttons[] = {{import_button, "Import from picture", import_index},
                   {export_button, "Export to picture", export_index},
                   {clear_mask_button, "Clear Bitmask", clear_mask_index}};
    for (const auto& b : buttons) {
        b.button.set_text(translated(b.text));
        b.button.set_x2(8.0f);
        b.button.set_listener(self, b.index);
    }
    preview_label.set_text(translated("Preview opacity"));
    preview_label.set_x2(8.0f);
    preview_slider.set_label("Preview opacity");
    preview_slider.set_box(0.0f, 0.0f, 8.0f, 1.0f);
    preview_slider.set_default_value(1.0f);
    preview_slider.set_value(1.0f);
    preview_slider.set_listener(self, preview_index);
    // The mask takes its starting values from the controls, so both agree before the user changes
    // anything.
    mask.set_pen_size(pen_size_control.get_int());
    mask.set_pen_weight(pen_weight_control.get_int());
    mask.set_sharpness(sharpness_control.get_int());
    mask.set_brightness(brightness_control.get_int());
}

// The keyboard's listeners hold a plain pointer to this object, so it must be taken out before the
// object goes. Deleting the texture needs a current OpenGL context; 0 means that none was made.
qel_keystone2::~qel_keystone2()
{
    if (qel_iokeyboard* keyboard = qel_iokeyboard::instance()) {
        keyboard->listeners.erase(this);
    }
    clear_elements();
    release_multisample_targets();
    if (output_texture != 0) {
        glDeleteTextures(1, &output_texture);
    }
}

void qel_keystone2::start_layout()
{
    build_panorama();
}

// Calls through each entry without a test, which relies on the rule that empty pointers are not
// put into the list.
void qel_keystone2::tick()
{
    for (const qel_ptr<qel_keystone2element>& element : elements) {
        element->before_draw_and_render();
    }
}

// Also the blank that load and duplicate_selected_element fill from XML, so the values here matter
// only where load_xml leaves them alone.
qel_ptr<qel_keystone2element> qel_keystone2::new_default_element()
{
    return make_element(2, 10, keystone_kind_plain, 0.0f, keystone_box{-0.5f, -0.5f, 0.5f, 0.5f},
                        keystone_box{0.0f, 0.0f, 1.0f, 1.0f});
}

// Gives an empty pointer for a kind that is no grabber, including the -1 that create_grabber
// passes for an unknown name.
qel_ptr<qel_keystone2element> qel_keystone2::new_grabber(int kind)
{
    switch (kind) {
    case keystone_kind_grabber_dmx:
        return registered(new qel_keystone2grabber_dmx());
    case keystone_kind_grabber_ip:
        return registered(new qel_keystone2grabber_ipsink());
    case keystone_kind_grabber_olma:
        return registered(new qel_keystone2grabber_olma());
    default:
        return qel_ptr<qel_keystone2element>();
    }
}

// The names come in translated form and are compared that way. A name that is neither Keystone nor
// Softedge is tried as a grabber, and one that matches nothing creates nothing.
void qel_keystone2::create_element(const std::string& kind_name)
{
    qel_ptr<qel_keystone2element> element;
    if (kind_name == translated("Keystone")) {
        element = new_default_element();
    } else if (kind_name == translated("Softedge")) {
        element = make_element(4, 2, keystone_kind_softedge, 0.0f, keystone_box{-0.1f, -0.5f, 0.1f, 0.5f},
                               keystone_box{0.0f, 0.0f, 1.0f, 1.0f});
    } else {
        create_grabber(kind_name);
        return;
    }
    // Only an element that was really made is placed and listed, since tick and save use the
    // entries without testing them.
    if (qel_keystone2element* made = element.get()) {
        made->x = 0.5f;
        made->y = 0.5f;
        elements.push_back(element);
    }
}

void qel_keystone2::create_grabber(const std::string& kind_name)
{
    int kind = -1;
    if (kind_name == translated("DMX Grabber")) {
        kind = keystone_kind_grabber_dmx;
    } else if (kind_name == translated("Network Grabber")) {
        kind = keystone_kind_grabber_ip;
    } else if (kind_name == translated("OLMA Grabber")) {
        kind = keystone_kind_grabber_olma;
    }
    qel_ptr<qel_keystone2element> element = new_grabber(kind);
    // The cast also gives null for an empty pointer, so one test covers a failed creation and a
    // wrong type.
    auto* grabber = dynamic_cast<qel_keystone2grabber*>(element.get());
    if (!grabber) {
        return;
    }
    // Listed first: the dialogs below may run frames.
    elements.push_back(element);
    if (kind == keystone_kind_grabber_ip) {
        // The network grabber's settings set its size and its place.
        grabber->edit_grabber_settings();
    } else if (kind == keystone_kind_grabber_olma) {
        // For the matrix-server grabber this opens its settings.
        grabber->set_grab_size(0, 0);
    } else {
        grabber->x = 0.4f;
        grabber->y = 0.4f;
        if (auto* dmx = dynamic_cast<qel_keystone2grabber_dmx*>(grabber)) {
            dmx->choose_transfer_type();
        }
    }
}

// Limits the value handed to the layout to 0.0 to 0.2, whatever the slider holds: 0.5 counts as
// 0.2.
float qel_keystone2::shown_overlap()
{
    return std::clamp(overlap_slider.get_value(), 0.0f, 0.2f);
}

// Throws away the current elements and builds the layout anew. One beamer gets a single default
// element; with more, panorama_layout supplies the grid, boxes and place of each. The mask is then
// fitted to the output.
void qel_keystone2::build_panorama()
{
    clear_elements();
    const int n = std::max(1, beamers.get_int());
    if (n == 1) {
        create_element(translated("Keystone"));
    } else {
        for (const panorama_element& e : panorama_layout(n, softedge_switch.get_value() > 0.5f, shown_overlap())) {
            qel_ptr<qel_keystone2element> element =
                make_element(e.grid_size, e.grade, e.kind, e.overlap, e.position, e.texture);
            if (qel_keystone2element* made = element.get()) {
                made->x = e.x;
                made->y = e.y;
                elements.push_back(element);
            }
        }
    }
    if (!elements.empty() && elements.front().get()) {
        elements.front()->show_construction = true;
    }
    mask.resize_to_output();
}

// Counts from 0 within the group of the word, in list order. In a list of element, softedge,
// element, grabber, asking for "element" with n = 1 gives the third entry.
qel_ptr<qel_keystone2element> qel_keystone2::find_element_by_kind(const std::string& kind_word, int n) const
{
    const kind_category wanted = category_of(kind_word);
    // An unknown word is turned away here; otherwise it would match elements whose own word is in
    // no group either.
    if (wanted == kind_category::none || n < 0) {
        return qel_ptr<qel_keystone2element>();
    }
    int count = 0;
    for (const qel_ptr<qel_keystone2element>& element : elements) {
        if (category_of(element->kind_word()) != wanted) {
            continue;
        }
        if (count == n) {
            return element;
        }
        ++count;
    }
    return qel_ptr<qel_keystone2element>();
}

// Names need not be unique: the first element in the list with the name is returned.
qel_ptr<qel_keystone2element> qel_keystone2::find_element_by_name(const std::string& name) const
{
    for (const qel_ptr<qel_keystone2element>& element : elements) {
        if (element->get_element_name() == name) {
            return element;
        }
    }
    return qel_ptr<qel_keystone2element>();
}

// Addresses count from 1, the search from 0: "softedge/1" looks for n = 0. A written 0 becomes -1,
// which the search refuses, and a token that is no whole number gives an empty pointer.
qel_ptr<qel_keystone2element> qel_keystone2::resolve_element(qel_address_tokens& tokens) const
{
    const std::string kind = tokens.next();
    int n = 0;
    if (!is_whole_number(tokens.next(), &n)) {
        return qel_ptr<qel_keystone2element>();
    }
    return find_element_by_kind(kind, n - 1);
}

void qel_keystone2::remove_element(qel_widget* element)
{
    const auto found = std::find_if(elements.begin(), elements.end(), [element](const qel_ptr<qel_keystone2element>& e) {
        return e.get() && static_cast<qel_widget*>(e.get()) == element;
    });
    if (found != elements.end()) {
        // Fetched before the erase, which invalidates the iterator and drops the list's own
        // pointer.
        qel_keystone2element* doomed = found->get();
        elements.erase(found);
        if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
            // Handed to the registry's deletion queue instead of being deleted here, unlike in
            // clear_elements, which deletes at once.
            registry->queue_widget_deletion(doomed);
        }
    }
    // The whole selection is dropped, since it may hold the removed element.
    page_elements.clear();
    close_selection_page();
}

// Destroys the elements at once. The selection goes first because it holds pointers to the same
// objects.
void qel_keystone2::clear_elements()
{
    page_elements.clear();
    close_selection_page();
    std::vector<qel_ptr<qel_keystone2element>> doomed;
    // Swapped out so that the member list is already empty while the elements are destroyed; code
    // that walks it meanwhile finds none.
    doomed.swap(elements);
    for (qel_ptr<qel_keystone2element>& element : doomed) {
        qel_keystone2element* gone = element.get();
        // The counted pointer must let go before the delete, or it would still refer to a
        // destroyed object when the vector is cleaned up.
        element.release();
        delete gone;
    }
}

// Copies by way of the file format: the selected element is written under a dummy parent and read
// back into a new one, so the copy has what save_xml stores. It goes to the end of the list, which
// leaves the numbers of the existing elements unchanged.
void qel_keystone2::duplicate_selected_element()
{
    if (page_elements.empty()) {
        show_error_box("Error: No element selected");
        return;
    }
    if (page_elements.size() > 1) {
        show_error_box("Error: More than one element selected");
        return;
    }
    TiXmlElement dummy("dummy");
    page_elements.front()->save_xml(&dummy);
    qel_ptr<qel_keystone2element> copy = new_default_element();
    if (copy.get()) {
        copy->load_xml(dummy.FirstChildElement(), next_load_base());
        elements.push_back(copy);
    }
}

// Writes the elements in list order, then the parts kept from loading, the mask and the animation
// controller. Failed writes and exceptions both end in the same message and false; the text of a
// standard exception also goes to the log.
bool qel_keystone2::save(const std::string& file_name)
{
    try {
        TiXmlDocument document;
        TiXmlElement root("VantorellKeystone2File");
        root.SetAttribute("Version", std::to_string(keystone_file_version).c_str());
        for (const qel_ptr<qel_keystone2element>& element : elements) {
            element->save_xml(&root);
        }
        for (const std::unique_ptr<TiXmlNode>& part : kept_parts) {
            // InsertEndChild adds a copy, so the kept part stays here for later saves.
            root.InsertEndChild(*part);
        }
        mask.save_xml(&root);
        animation_controller.save_xml(&root);
        // The document also gets a copy of root, so root must be complete by now; later additions
        // would not reach the file.
        document.InsertEndChild(root);
        if (save_document_atomically(document, file_name)) {
            return true;
        }
    } catch (const std::exception& error) {
        log_printf("qel_keystone2::save - %s: %s", file_name.c_str(), error.what());
    } catch (...) {
    }
    report_error("Could not save keystone");
    return false;
}

// Works in two stages. Until clear_elements the file is only examined, and each failure returns
// with the current document untouched. After that the document is rebuilt, and an exception leaves
// whatever was read so far and returns false.
bool qel_keystone2::load(const std::string& file_name)
{
    qel_frameloop_suspender suspended;
    const wxString name = wxString::FromUTF8(file_name);
    TiXmlDocument document;
    if (!document.LoadFile(file_name.c_str())) {
        report_error(wxString::Format("The keystone file %s is not loaded: %s (line %d); the keystone stays as it was",
                                      name, wxString::FromUTF8(document.ErrorDesc()), document.ErrorRow()));
        return false;
    }
    const TiXmlElement* root = document.FirstChildElement("VantorellKeystone2File");
    if (!root) {
        report_error(wxString::Format("The file %s is no keystone file; the keystone stays as it was", name));
        return false;
    }
    const std::string problem = keystone_file_problem(*root);
    if (!problem.empty()) {
        report_error(wxString::Format("The keystone file %s is not loaded: %s; the keystone stays as it was", name,
                                      wxString::FromUTF8(problem)));
        return false;
    }
    const TiXmlElement* bitmask = root->FirstChildElement("Bitmask");
    bitmask_contents mask_contents;
    std::string mask_problem;
    // The mask is read into a separate structure here and applied only after the elements are
    // loaded, so a faulty mask rejects the file while the old document still stands. A file
    // without a Bitmask passes this test.
    if (bitmask && !read_bitmask_contents(*bitmask, mask_contents, mask_problem)) {
        report_error(wxString::Format("The keystone file %s is not loaded: %s; the keystone stays as it was", name,
                                      wxString::FromUTF8(mask_problem)));
        return false;
    }
    const bool old = keystone_file_is_old(*root);
    if (old) {
        report_error("Warning: Old keystone file version found ( before 05.2010 ), trying to import\n"
                     "Output must have EXACT SIZE as when file was used/saved");
    }
    try {
        // From here on the previous document is gone, so all checks that may refuse the file must
        // come before this line.
        clear_elements();
        kept_parts.clear();
        const int64_t base = next_load_base();
        bool kept_grabbers = false;
        // Grabbers follow the warp elements: the DMX grabbers, the network grabbers, then the
        // matrix-server grabbers, each group in file order.
        const int grabber_kinds[] = {keystone_kind_grabber_dmx, keystone_kind_grabber_ip, keystone_kind_grabber_olma};
        // One list for each entry of grabber_kinds, under the same index. They are appended after
        // the loop, because warp elements may still follow a grabber in the file.
        std::vector<qel_ptr<qel_keystone2element>> grabbers[3];
        for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
            const std::string tag = child->Value();
            // Stays -1 for a tag that names no known grabber. "Keystone2Grabber_IPSink" gives 1,
            // which selects both the kind to create and the list to put it in.
            int group = -1;
            for (int i = 0; i < 3; ++i) {
                group = tag == grabber_tag(grabber_kinds[i]) ? i : group;
            }
            qel_ptr<qel_keystone2element> grabber = group >= 0 ? new_grabber(grabber_kinds[group]) : qel_ptr<qel_keystone2element>();
            // A known grabber that could not be created falls through to the last branch and is
            // kept as XML, so the next save still writes it.
            if (grabber.get()) {
                grabber->load_xml(child, base);
                grabbers[group].push_back(grabber);
            } else if (tag == "Keystone2Element") {
                qel_ptr<qel_keystone2element> element = new_default_element();
                if (!element.get()) {
                    continue;
                }
                element->load_xml(child, base);
                if (old) {
                    // Must follow load_xml, because it converts the coordinates just read from an
                    // old file.
                    element->normalise_texture_coordinates();
                }
                elements.push_back(element);
            } else if (tag != "AnimationController" && tag != "Bitmask") {
                // Cloned because the document ends with this function. AnimationController and
                // Bitmask are left out, since save() writes them from the live objects and they
                // would otherwise appear twice.
                kept_parts.emplace_back(child->Clone());
                // rfind from position 0 compared with 0 is a prefix test, so a grabber tag with an
                // unfamiliar ending still counts and leads to the log entry below.
                kept_grabbers = kept_grabbers || tag.rfind("Keystone2Grabber", 0) == 0;
            }
        }
        for (const auto& group : grabbers) {
            // A file that lists a network grabber, a DMX grabber and a warp element ends up as
            // warp element, DMX, network. find_element_by_kind counts in this order, not in that
            // of the file.
            elements.insert(elements.end(), group.begin(), group.end());
        }
        if (kept_grabbers) {
            log_printf("qel_keystone2::load - %s: grabbers of unknown kind are kept for the file", file_name.c_str());
        }
        if (bitmask) {
            mask.apply_contents(mask_contents, bitmask, base);
        }
        animation_controller.load_xml(root, base);
    } catch (const std::exception& error) {
        // The list was already cleared, so the message speaks of a partial load and not of a
        // document left as it was.
        report_error(wxString::Format("The keystone file %s is loaded in part: %s", name, wxString::FromUTF8(error.what())));
        return false;
    }
    return true;
}

// Tells a missing keystone (no_document) apart from one whose render_output reports false (kept).
// Without a renderer the compose count passed on is 0.
keystone_outcome editor_keystone_pass::keystone_pass(unsigned int target)
{
    qel_editor* editor = qel_editor::instance();
    qel_keystone2* keystone = editor ? editor_keystone(*editor) : nullptr;
    if (!keystone) {
        return keystone_outcome::no_document;
    }
    qel_render* render = qel_render::instance();
    return keystone->render_output(target, render ? render->get_compose_count() : 0) ? keystone_outcome::drawn
                                                                                     : keystone_outcome::kept;
}

// Claims no path, so keystone addresses are found through resolve_root alone.
bool keystone_address_roots::find_fixed(const std::string& /*path*/, qel_ptr<qel_widget>& /*found*/)
{
    return false;
}

bool keystone_address_roots::resolve_root(const std::string& root, qel_address_tokens& rest,
                                          qel_ptr<qel_widget>& found)
{
    if (root != "keystone" && root != "sequencer") {
        return false;
    }
    found = resolve_keystone_step(rest);
    // True means that the root name belongs here, not that a widget was found: for a path that
    // leads nowhere, found is empty and the result is still true.
    return true;
}

std::string keystone_address_roots::owned_widget_path(const qel_widget* /*owner*/, const qel_widget* /*widget*/)
{
    return std::string();
}

std::unique_ptr<qel_widget> editor_keystone_editing::make_keystone_editor()
{
    return std::make_unique<qel_keystone2>();
}

// False only when there is no keyboard. Without a current keystone nothing changes and the result
// is still true. The listener is a plain pointer, which the keystone's destructor takes out again.
bool editor_keystone_editing::route_keys_to_keystone(bool enter)
{
    qel_iokeyboard* keyboard = qel_iokeyboard::instance();
    if (!keyboard) {
        return false;
    }
    if (qel_keystone2* keystone = current_keystone()) {
        if (enter) {
            keyboard->listeners.insert(keystone);
        } else {
            keyboard->listeners.erase(keystone);
        }
    }
    return true;
}

// Converts the pivots of the class-wide selection to their animatable base. The pointers are not
// owned, so the result must not be kept beyond the life of the pivots.
std::vector<qel_animateablebase*> keystone_pivot_selection::selected_animateables()
{
    std::vector<qel_animateablebase*> selected;
    for (qel_keystone2pivot* pivot : qel_keystone2pivot::class_selection()) {
        selected.push_back(pivot);
    }
    return selected;
}

// Null when the editor holds no keystone widget or one of another type.
qel_keystone2* editor_keystone(const qel_editor& editor)
{
    return dynamic_cast<qel_keystone2*>(editor.keystone.get());
}

// Null without an editor as well, so callers must test the result each time.
qel_keystone2* current_keystone()
{
    qel_editor* editor = qel_editor::instance();
    return editor ? editor_keystone(*editor) : nullptr;
}
