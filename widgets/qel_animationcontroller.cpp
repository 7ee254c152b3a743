/*
 * Moves a set of objects between two stored states from one slider, and draws, saves and loads the
 * panel that does so. The slider and buttons report to on_command, which stores states, changes
 * the set or mirrors the slider's value. Object movement happens in tick, which reads the slider,
 * passes its value through the curve and hands the result to every held object. The set and each
 * object's controller pointer record the same link from both ends, so adding an object and
 * destroying either side must update both.
 */
#include <GL/glew.h>

#include "widgets/qel_animationcontroller.h"

#include "shell/draw_helpers.h"
#include "shell/gl_state.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_pivot.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_widgetregistry.h"
#include "widgets/widget_seams.h"

#include <tinyxml.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <cerrno>
#include <cstdlib>
#include <string>


qel_animateablebase::~qel_animateablebase()
{
    // The derived part is already gone here, so the controller may use this pointer only as a key
    // to erase, never to call the object.
    if (controller) {
        controller->remove_animateable(this);
    }
}

namespace {

std::string translated_utf8(const char* text)
{
    // Without an installed translations object the source text is returned unchanged.
    if (!wxTranslations::Get()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

qel_widget* widget_of(qel_animateablebase* object)
{
    // A cross cast: the animateable base does not derive from qel_widget, so this succeeds only
    // when the concrete object is also a widget, and gives null otherwise.
    return dynamic_cast<qel_widget*>(object);
}

// A saved id: a decimal integer and nothing else.
bool parse_saved_id(const char* text, long long& id)
{
    if (!text || !*text) {
        return false;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success, so an earlier error would
    // otherwise reject a good id.
    errno = 0;
    id = std::strtoll(text, &end, 10);
    // "42" passes; "42a" fails because end stops at the "a", and a path such as "/qel/x" fails at
    // its first character, which lets load_xml try it as an address.
    return errno == 0 && end && *end == '\0';
}

}  // namespace

qel_animationcontroller::qel_animationcontroller()
{
    set_x2(16.0f);
    set_y2(2.0f);
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->register_widget_tick(this);
    }
    set_address("/qel/keystone_io_animator");
    const qel_ptr<qel_widget> self = widget_pointer(this);

    title.set_x2(7.0f);
    title.set_text(translated_utf8("(title)"));

    slider.set_box(0.0f, 0.0f, 8.0f, 1.0f);
    slider.horizontal = 1;
    // The index given here comes back as the first argument of on_command, which tells the members
    // apart by it.
    slider.set_listener(self, slider_index);
    slider.set_value(0.0f);
    slider.set_default_value(0.0f);

    spin.set_x2(8.0f);
    spin.set_target(widget_pointer(&slider));

    struct button_setup {
        qel_textbutton* button;
        int index;
        const char* text;
        float width;
    };
    const button_setup buttons[] = {
        {&state1_button, state1_index, "State 1", 4.0f},
        {&state2_button, state2_index, "State 2", 4.0f},
        {&set_selection_button, set_selection_index, "Set Selection", 5.0f},
        {&show_button, show_index, "Show", 3.0f},
    };
    for (const button_setup& b : buttons) {
        b.button->set_text(translated_utf8(b.text));
        b.button->set_x2(b.width);
        b.button->set_listener(self, b.index);
    }
    curve.set_x2(7.0f);
    open_switch.set_label(translated_utf8("Open or close the animation controller"));
}

qel_animationcontroller::~qel_animationcontroller()
{
    // The objects outlive the controller, so their pointers are cleared; otherwise their
    // destructors would call into a destroyed controller.
    for (qel_animateablebase* object : animateables) {
        object->controller = nullptr;
    }
    animateables.clear();
}

void qel_animationcontroller::add_animateable(qel_animateablebase* object)
{
    if (!object) {
        return;
    }
    // An object belongs to one controller at a time, so it leaves the former one's set first.
    // Adding an object already held here changes nothing.
    if (object->controller && object->controller != this) {
        object->controller->remove_animateable(object);
    }
    object->controller = this;
    animateables.insert(object);
}

void qel_animationcontroller::remove_animateable(qel_animateablebase* object)
{
    animateables.erase(object);
}

void qel_animationcontroller::on_command(float index, float /*value*/, float /*parameter*/, float code)
{
    const int i = int(index);
    if (code == -1.0f && i == slider_index) {
        // The base version is called because this class's own set_value would write the value back
        // into the slider that just reported it.
        qel_widget::set_value(slider.get_value());
        return;
    }
    if (code != 1.0f) {
        return;
    }
    switch (i) {
    case state1_index:
    case state2_index:
        // The button picks the index: "State 1" stores at 0, "State 2" at 1. store_state must not
        // take its object out of the set, since erasing the element the loop stands on invalidates
        // the iterator.
        for (qel_animateablebase* object : animateables) {
            object->store_state(i == state1_index ? 0 : 1);
        }
        break;
    case set_selection_index:
        set_selection();
        break;
    case show_index:
        show_animated_pivots();
        break;
    default:
        break;
    }
}

void qel_animationcontroller::set_selection()
{
    if (!animateables.empty()) {
        message_box_request request;
        request.title = _("Change animation set");
        request.text = _("Animation set not empty, do you want to change?");
        request.style = wxYES_NO | wxCANCEL | wxICON_QUESTION;
        // "No" and "Cancel" have the same effect: the set and its stored states stay untouched.
        if (modal_dialogs::current().show_message_box(request) != wxID_YES) {
            return;
        }
        for (qel_animateablebase* object : animateables) {
            object->clear_states();
        }
    }
    if (qel_keystone_selection* keystone = keystone_selection_seam.get()) {
        for (qel_animateablebase* object : keystone->selected_animateables()) {
            add_animateable(object);
        }
    }
}

void qel_animationcontroller::show_animated_pivots()
{
    clear_pivot_selection();
    for (qel_animateablebase* object : animateables) {
        // Held objects that are not pivots are passed over; they stay in the set.
        if (auto* pivot = dynamic_cast<qel_pivot*>(object)) {
            pivot->select();
        }
    }
}

void qel_animationcontroller::tick()
{
    qel_widget::tick();
    const double v = slider.get_value();
    const double y = curve.evaluate(v);
    // The slider position is compared, not the curve's result, so editing the curve alone moves
    // nothing until the slider changes. With last_applied at -1 and the slider at 0, the first
    // tick applies.
    if (v != last_applied) {
        last_applied = v;
        for (qel_animateablebase* object : animateables) {
            object->apply_state(float(y));
        }
    }
}

void qel_animationcontroller::set_value(float x)
{
    qel_widget::set_value(x);
    // Nothing is applied here; the next tick sees the changed slider and moves the objects.
    slider.set_value(x);
}

void qel_animationcontroller::draw()
{
    const bool open = open_switch.get_value() > 0.5f;
    // The height is set before height() is read below, so a switch of the panel takes effect in
    // the same frame. Open, five rows of 1.1 take 5.5 of the 6.0.
    set_y2(open ? 6.0f : 1.2f);
    curve.set_y2(open ? 6.0f : 1.0f);
    const float h = height();
    const rgba_color grey(0.35);

    depth_offset depth;
    glPushMatrix();
    glTranslatef(0.0f, -h, 0.0f);
    glcolor::set_color(rgba_color(0.25));
    qel_widget::draw();
    glPopMatrix();
    advance_depth_offset(depth);

    // Rows of 1.1, from 0.1 below the top.
    glPushMatrix();
    glTranslatef(x1 + 0.1f, -1.1f, 0.0f);
    glcolor::set_color(grey);
    open_switch.draw();
    glPushMatrix();
    glTranslatef(open_switch.width() + 0.1f, 0.0f, 0.0f);
    glcolor::set_color(grey);
    title.draw();
    glPopMatrix();
    if (open) {
        qel_widget* rows[][2] = {{&set_selection_button, &show_button},
                                 {&state1_button, &state2_button},
                                 {&slider, nullptr},
                                 {&spin, nullptr}};
        for (auto& row : rows) {
            // This shift stays outside the inner push, so it adds up from row to row, while the
            // sideways shifts are undone after each row.
            glTranslatef(0.0f, -1.1f, 0.0f);
            glPushMatrix();
            for (qel_widget* member : row) {
                if (!member) {
                    continue;
                }
                glcolor::set_color(grey);
                member->draw();
                glTranslatef(member->width() + 0.1f, 0.0f, 0.0f);
            }
            glPopMatrix();
        }
    }
    glPopMatrix();

    // The curve to the right of the title, hanging down from the top.
    glPushMatrix();
    // The title ends 0.2 plus the switch and title widths from x1, so the 0.9 here leaves a gap of
    // 0.7 before the curve.
    glTranslatef(x1 + title.width() + 0.9f + open_switch.width(), -0.1f - curve.height(), 0.0f);
    glcolor::set_color(grey);
    curve.draw_curve(open);
    glPopMatrix();
    rewind_depth_offset(depth);
}

void qel_animationcontroller::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        return;
    }
    TiXmlElement element("AnimationController");
    element.SetAttribute("animationtitle", title.get_text());
    curve.save_xml(&element);
    // Only references are written, not the stored states. The set is ordered by pointer, so the
    // order of the references can differ between runs.
    for (qel_animateablebase* object : animateables) {
        qel_widget* widget = widget_of(object);
        if (!widget) {
            continue;
        }
        TiXmlElement ref("AnimateableRef");
        ref.SetAttribute("id", widget_reference_string(widget));
        element.InsertEndChild(ref);
    }
    parent->InsertEndChild(element);
}

void qel_animationcontroller::load_xml(const TiXmlElement* element, int64_t load_base)
{
    if (!element) {
        return;
    }
    const TiXmlElement* own = element->FirstChildElement("AnimationController");
    if (!own) {
        return;
    }
    for (qel_animateablebase* object : animateables) {
        object->clear_states();
    }
    // A missing attribute keeps the present title.
    if (const char* text = own->Attribute("animationtitle")) {
        title.set_text(text);
    }
    curve.load_xml(own, load_base);
    for (const TiXmlElement* ref = own->FirstChildElement("AnimateableRef"); ref; ref = ref->NextSiblingElement()) {
        const char* id_text = ref->Attribute("id");
        qel_ptr<qel_widget> widget;
        long long id = 0;
        qel_widgetregistry* registry = qel_widgetregistry::instance();
        if (parse_saved_id(id_text, id)) {
            if (registry) {
                // A numeric id is looked up together with load_base, the value passed in for this
                // load.
                widget = registry->lookup_loaded_widget(load_base, id);
            }
        } else if (id_text && *id_text == '/') {
            // Widgets with a remote address are saved under it.
            widget = resolve_widget_path(id_text);
        }
        // A reference that found no widget, or one that cannot be animated, gives null and is
        // skipped without stopping the load.
        if (auto* object = dynamic_cast<qel_animateablebase*>(widget.get())) {
            add_animateable(object);
        }
    }
}
