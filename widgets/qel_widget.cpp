#include "widgets/qel_widget.h"

#include "widgets/qel_widgetregistry.h"

qel_widget::qel_widget() = default;

qel_widget::~qel_widget()
{
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->unregister_widget(this);
    }
    // The registry's release has normally emptied every tracking pointer by now; whatever still
    // refers to this widget (a strong pointer held elsewhere, or no registry at all) is emptied
    // and detached here.
    detach_all();
}

void qel_widget::bring_to_front()
{
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->raise_root_widget(this);
    }
}
