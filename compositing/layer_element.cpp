// The layer's document element "Layer": which clip it shows (by the id of the clip's element,
// which comes first in the same parent), its slot, chaining, modes, pixel rectangle and the
// controls' own elements.

#include "compositing/qel_layer.h"

#include "compositing/qel_clip.h"
#include "widgets/qel_widget_xml.h"
#include "widgets/qel_widgetregistry.h"

#include <tinyxml.h>

#include <cstdlib>

namespace {


// The order in which the controls are written.
const char* const slider_element_names[] = {"slider_opacity",  "slider_scale",        "slider_scaleratio",
                                            "slider_rotation", "slider_translationX", "slider_translationY"};

// A missing attribute and text that is no number both come out as 0, so callers cannot tell either
// from a stored 0.
int int_attribute(const TiXmlElement* element, const char* name)
{
    const char* text = element->Attribute(name);
    return text ? std::atoi(text) : 0;
}

}  // namespace

void qel_layer::save_xml(TiXmlElement* parent)
{
    qel_clip* shown = clip.get();
    if (!parent || !shown) {
        return;
    }
    // The clip's element has to precede the layer's: load_xml looks clipid up among widgets
    // already loaded, so a clip written later would not be found.
    shown->save_xml(parent);
    TiXmlElement element("Layer");
    element.SetAttribute("clipid", format_saved_id(shown->id));
    element.SetAttribute("positioninstack", std::to_string(slot_index));
    element.SetAttribute("transformsetmember", chain_choice.get_value() > 0.5f ? "1" : "0");
    element.SetAttribute("enumerate_scalemode", std::to_string(scale_mode_choice.selected));
    element.SetAttribute("enumerate_repeatmode", std::to_string(repeat_mode_choice.selected));
    element.SetAttribute("media_posx", std::to_string(pos_x.get_int()));
    element.SetAttribute("media_posy", std::to_string(pos_y.get_int()));
    element.SetAttribute("media_sizex", std::to_string(size_x.get_int()));
    element.SetAttribute("media_sizey", std::to_string(size_y.get_int()));
    // The order must match slider_element_names, since index i pairs each slider with its element
    // name; load_xml uses the same pairing.
    qel_slider_ext* sliders[] = {&opacity, &scale, &scale_xy, &rotation, &translation_x, &translation_y};
    for (size_t i = 0; i < std::size(sliders); ++i) {
        // Each slider sits in a holder of its own, so load_xml finds it by the holder's name,
        // whatever the slider calls its own element.
        TiXmlElement holder(slider_element_names[i]);
        sliders[i]->save_xml(&holder);
        element.InsertEndChild(holder);
    }
    TiXmlElement modes("listbox_mode");
    mode_choice.save_xml(&modes);
    element.InsertEndChild(modes);
    qel_widget::save_xml(&element);
    // InsertEndChild stores a copy, so the element must be complete by now; later changes to it
    // would not reach the document.
    parent->InsertEndChild(element);
}

void qel_layer::load_xml(const TiXmlElement* element, int64_t base)
{
    if (!element) {
        return;
    }
    if (const TiXmlElement* inner = element->FirstChildElement("InnerWidget")) {
        qel_widget::load_xml(inner, base);
    }
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    const qel_ptr<qel_widget> named =
        registry ? registry->lookup_loaded_widget(base, int_attribute(element, "clipid")) : qel_ptr<qel_widget>();
    // With no registry, or when the id finds no widget or one that is no clip, the cast gives null
    // and the layer keeps the clip it had.
    if (auto* loaded = dynamic_cast<qel_clip*>(named.get())) {
        // The earlier clip is only let go of; the loaded one learns that this layer shows it.
        clip = qel_ptr<qel_clip>(loaded);
        if (get_strong_count() > 0) {
            loaded->set_on_layer(true, qel_ptr<qel_layer>(this));
        }
    }
    // Read without int_attribute because a missing or empty attribute must become not_placed,
    // while the text 0 gives slot 0.
    const char* slot = element->Attribute("positioninstack");
    slot_index = slot && *slot ? std::atoi(slot) : not_placed;
    chain_choice.set_value(static_cast<float>(int_attribute(element, "transformsetmember")));
    scale_mode_choice.select(int_attribute(element, "enumerate_scalemode"));
    repeat_mode_choice.select(int_attribute(element, "enumerate_repeatmode"));
    const char* fields[] = {"media_posx", "media_posy", "media_sizex", "media_sizey"};
    for (size_t i = 0; i < position_fields.size(); ++i) {
        position_fields[i]->set_int(int_attribute(element, fields[i]));
        position_fields[i]->update();
    }
    // Only when both sizes are 0, as after loading an element without these attributes, is the
    // rectangle reset; a single 0 is kept.
    if (size_x.get_int() == 0 && size_y.get_int() == 0) {
        reset_position_fields();
    }
    qel_widget* controls[] = {&opacity, &scale, &scale_xy, &rotation, &translation_x, &translation_y};
    for (size_t i = 0; i < std::size(controls); ++i) {
        const TiXmlElement* holder = element->FirstChildElement(slider_element_names[i]);
        // A control whose holder is missing or empty is skipped and keeps its present value.
        if (const TiXmlElement* first = holder ? holder->FirstChildElement() : nullptr) {
            controls[i]->load_xml(first, base);
        }
    }
    const TiXmlElement* modes = element->FirstChildElement("listbox_mode");
    if (const TiXmlElement* first = modes ? modes->FirstChildElement() : nullptr) {
        mode_choice.load_xml(first, base);
    }
    // These calls come last so that they work on fully loaded values, not on a mix of old and new
    // ones.
    update_handles(true, true);
    push_state(this);
}
