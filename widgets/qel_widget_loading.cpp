// The registry's map of widgets read from documents. Ids change from one run to the next, so saved
// references between widgets are resolved through this map: each widget read from a document is
// recorded under its saved id shifted by the load base of its loading pass. Every pass takes a new
// load base past all keys recorded before, so documents loaded one after the other (or one
// document loaded twice in one frame) never share keys. Entries are never removed; an entry whose
// widget has died yields an empty pointer.

#include "widgets/qel_widgetregistry.h"

#include "shell/frame_values.h"
#include "shell/log.h"

#include <algorithm>
#include <cinttypes>

namespace {

// Keeps the keys of loaded widgets apart from small keys.
constexpr int64_t loaded_key_offset = 1000000;

// saved id + load base + offset; false when that leaves the 64-bit range.
bool loaded_widget_key(int64_t load_base, int64_t saved_id, int64_t& key)
{
    int64_t sum = 0;
    return !__builtin_add_overflow(saved_id, load_base, &sum) && !__builtin_add_overflow(sum, loaded_key_offset, &key);
}

}  // namespace

void qel_widgetregistry::register_loaded_widget(int64_t load_base, int64_t saved_id, qel_widget* widget)
{
    if (!widget || !is_registered(widget)) {
        log_printf("qel_widgetregistry::register_loaded_widget - saved id %" PRId64 " belongs to no registered widget",
                   saved_id);
        return;
    }
    int64_t key = 0;
    if (!loaded_widget_key(load_base, saved_id, key)) {
        log_printf("qel_widgetregistry::register_loaded_widget - saved id %" PRId64 " with load base %" PRId64
                   " is out of range; the widget cannot be referred to",
                   saved_id, load_base);
        return;
    }
    loaded_widgets[key] = qel_ptr<qel_widget>(widget);
    // A later pass starts past this widget's key, whichever base this pass used.
    int64_t past = 0;
    if (!__builtin_add_overflow(load_base + saved_id, 1, &past)) {
        next_load_base = std::max(next_load_base, past);
    }
    // Out of the map before they run: an action may load widgets itself.
    const auto waiting = loaded_widget_waiters.equal_range(key);
    std::vector<std::function<void(qel_widget*)>> actions;
    for (auto it = waiting.first; it != waiting.second; ++it) {
        actions.push_back(std::move(it->second));
    }
    loaded_widget_waiters.erase(waiting.first, waiting.second);
    const qel_ptr<qel_widget> recorded(widget);
    for (auto& action : actions) {
        if (qel_widget* alive = recorded.get()) {
            action(alive);
        }
    }
}

void qel_widgetregistry::when_widget_loaded(int64_t load_base, int64_t saved_id,
                                            std::function<void(qel_widget*)> action)
{
    if (!action) {
        return;
    }
    if (qel_widget* widget = lookup_loaded_widget(load_base, saved_id).get()) {
        action(widget);
        return;
    }
    int64_t key = 0;
    if (loaded_widget_key(load_base, saved_id, key)) {
        loaded_widget_waiters.emplace(key, std::move(action));
    }
}

qel_ptr<qel_widget> qel_widgetregistry::lookup_loaded_widget(int64_t load_base, int64_t saved_id)
{
    int64_t key = 0;
    if (!loaded_widget_key(load_base, saved_id, key)) {
        return qel_ptr<qel_widget>();
    }
    const auto found = loaded_widgets.find(key);
    return found == loaded_widgets.end() ? qel_ptr<qel_widget>() : found->second;
}

int64_t qel_widgetregistry::new_load_base()
{
    // Not below the frame time, so that a base reads as the time of its pass; past the previous
    // pass also when that pass recorded nothing.
    const int64_t base = std::max(next_load_base, frame_time.load());
    next_load_base = base + 1;
    return base;
}
