// The clip's effects as the settings panel and remote addresses reach them.

#include "compositing/qel_clip.h"

#include "compositing/qel_effectmanager.h"

// The index is checked only after the list has had its chance to fill, so asking for effect 0
// before the panel exists can still succeed.
qel_ptr<qel_widget> qel_clip::get_effect(int i)
{
    // Without a strong reference the panel is not built, the list stays empty and any index yields
    // an empty pointer.
    if (effect_choices.empty() && get_strong_count() > 0) {
        build_settings_panel();
    }
    if (i < 0 || static_cast<size_t>(i) >= effect_choices.size()) {
        return qel_ptr<qel_widget>();
    }
    return effect_choices[static_cast<size_t>(i)];
}

// Looks the effect up in effect_names and so never builds the panel. Only i is checked here; j
// goes to the manager as given.
qel_ptr<qel_widget> qel_clip::get_effect_param_widget(int i, int j)
{
    qel_effectmanager* effects = qel_effectmanager::instance();
    if (!effects || i < 0 || static_cast<size_t>(i) >= effect_names.size()) {
        return qel_ptr<qel_widget>();
    }
    return effects->get_param_widget(effect_names[static_cast<size_t>(i)], j, qel_ptr<qel_widget>(this));
}

qel_ptr<qel_widget> qel_clip::get_effect_color_widget(int i, int j)
{
    qel_effectmanager* effects = qel_effectmanager::instance();
    if (!effects || i < 0 || static_cast<size_t>(i) >= effect_names.size()) {
        return qel_ptr<qel_widget>();
    }
    return effects->get_color_widget(effect_names[static_cast<size_t>(i)], j, qel_ptr<qel_widget>(this));
}
