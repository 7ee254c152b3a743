// Events of an IO device: entering them from any thread, and applying them once per frame on the
// GUI thread to the listeners, the learn display and the mapping lines.

#include "control/qel_iobase.h"

#include "control/qel_osc.h"
#include "control/qel_script_engine.h"
#include "shell/frame_values.h"
#include "widgets/qel_pathresolver.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_script_handles.h"
#include "widgets/qel_valueanimator.h"
#include "widgets/qel_widget.h"

#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/window.h>

// Keeps one waiting event per key pair, so a later one replaces an earlier one. If pair (0, 5)
// gets 0.2 and then 0.7 before the next tick, only 0.7 is applied.
void qel_iobase::store_event(int32_t key_a, int32_t key_b, float value, int32_t kind, int32_t device_code)
{
    std::lock_guard<std::mutex> guard(lock);
    pending[key_a][key_b] = pending_event{value, kind, device_code};
}

// Runs on the caller's thread. The event is stored first, and store_event has let go of the lock
// before OSC is handed the event, so sending does not hold up tick.
void qel_iobase::enter_event(int32_t key_a, int32_t key_b, float value, int32_t kind, int32_t device_code)
{
    store_event(key_a, key_b, value, kind, device_code);
    qel_osc* osc = qel_osc::instance();
    if (osc && osc->distributes_io_events()) {
        osc->distribute_io_event(type_name(), event_name(key_a, key_b), value, kind);
    }
}

// The same storing as enter_event, but nothing is passed on to OSC.
void qel_iobase::enter_simulated_event(int32_t key_a, int32_t key_b, float value, int32_t kind, int32_t device_code)
{
    store_event(key_a, key_b, value, kind, device_code);
}

void qel_iobase::tick()
{
    // The events entered since the last tick, taken whole: an event entered while they are
    // applied (by a device thread, or by an action on this thread) waits for the next frame.
    std::map<int32_t, std::map<int32_t, pending_event>> events;
    {
        // Held only for the swap. The mutex is not recursive, so an action that enters an event
        // from inside apply_io_event would block if tick still held it.
        std::lock_guard<std::mutex> guard(lock);
        events.swap(pending);
    }
    // Once per pair, in key order, whatever order they arrived in.
    for (const auto& row : events) {
        for (const auto& item : row.second) {
            apply_io_event(row.first, item.first, item.second.value, item.second.kind, item.second.device_code);
        }
    }
    // Comes after the events, so a script whose on_trigger has just set repeat_active gets its
    // first on_repeat in this same tick.
    run_repeating_scripts();
}

// Calls on_repeat for scripts that are repeating, then on_always for those that have it. A call
// may change script_states, so each step looks the handle up again instead of keeping an iterator.
void qel_iobase::run_repeating_scripts()
{
    qel_script_engine* engine = qel_script_engine::existing();
    if (!engine || script_states.empty()) {
        return;
    }
    // Handles, not the states: a script may have the lines read anew while it runs.
    std::vector<int32_t> handles;
    handles.reserve(script_states.size());
    for (const auto& item : script_states) {
        handles.push_back(item.first);
    }
    using outcome = qel_script_engine::call_outcome;
    for (int32_t handle : handles) {
        // A script called earlier in this loop may have removed this one.
        auto found = script_states.find(handle);
        if (found != script_states.end() && found->second.repeat_active && found->second.has_on_repeat) {
            const outcome result = engine->call(handle, "on_repeat");
            found = script_states.find(handle);
            if (result == outcome::runaway) {
                // Erased by handle, which does no harm if the call has already removed the state.
                script_states.erase(handle);
                continue;
            }
            if (found == script_states.end()) {
                continue;
            }
            // An outcome other than repeat ends the repeating until on_trigger switches it on
            // again.
            found->second.repeat_active = result == outcome::repeat;
            if (result == outcome::failed) {
                // A failed on_repeat stops on_always too, already in this tick, as the test below
                // reads the cleared flag. on_trigger stays callable.
                found->second.has_on_repeat = false;
                found->second.has_on_always = false;
            }
        }
        if (found != script_states.end() && found->second.has_on_always) {
            const outcome result = engine->call(handle, "on_always");
            found = script_states.find(handle);
            if (result == outcome::runaway) {
                script_states.erase(handle);
                continue;
            }
            if (result == outcome::failed && found != script_states.end()) {
                found->second.repeat_active = false;
                found->second.has_on_repeat = false;
                found->second.has_on_always = false;
            }
        }
        engine->collect_if_wanted();
    }
}

// Called by apply_io_event after a line's action. A run that neither fails nor runs away starts
// the on_repeat calls of run_repeating_scripts.
void qel_iobase::run_trigger_script(int32_t handle, double widget_value)
{
    const auto found = script_states.find(handle);
    qel_script_engine* engine = qel_script_engine::existing();
    if (!engine || found == script_states.end() || !found->second.has_on_trigger) {
        return;
    }
    using outcome = qel_script_engine::call_outcome;
    const outcome result = engine->call(handle, "on_trigger", &widget_value);
    const auto after = script_states.find(handle);
    if (result == outcome::runaway) {
        script_states.erase(handle);
    } else if (after != script_states.end()) {
        if (result == outcome::failed) {
            // Only on_trigger is switched off here; on_repeat and on_always keep their flags.
            after->second.has_on_trigger = false;
        } else if (result != outcome::missing) {
            after->second.repeat_active = true;
        }
    }
    engine->collect_if_wanted();
}

void qel_iobase::apply_io_event(int32_t key_a, int32_t key_b, float value, int32_t kind, int32_t device_code)
{
    const std::set<qel_iolistener*> hearing = listeners;
    for (qel_iolistener* listener : hearing) {
        listener->on_io_event(key_a, key_b, value, kind, device_code);
    }
    show_in_learn_display(key_a, key_b);

    qel_ioevent_entry& pair = entry(key_a, key_b);
    pair.last_value = value;
    // A copy: an action may read mappings anew.
    const std::vector<qel_iomapline> lines = pair.lines;
    for (const qel_iomapline& line : lines) {
        // What on_trigger gets: the widget's value after the action, script_no_widget when there is
        // no widget.
        double widget_value = script_no_widget;
        {
            // Resolver and target live only in this block, so both are released before the line's
            // script runs.
            singleton_ref<qel_pathresolver> resolver;
            qel_ptr<qel_widget> target = resolve_widget_path(line.receiver);
            if (qel_widget* widget = target.get()) {
                const float current = widget->get_value();
                // A decrement event turns the step round: a delta of 0.1 reaches the animator as
                // -0.1.
                const double amount = kind == io_kind_decrement ? -line.delta : line.delta;
                if (line.type == io_action_pass_value) {
                    widget->set_value(value);
                } else {
                    widget->get_animator().start(static_cast<double>(frame_time.load()), current, value, line.time,
                                                 amount, line.type);
                }
                // Read back at once, without waiting for an animation to run its course.
                widget_value = widget->get_value();
            }
        }
        if (line.script_handle > 0) {
            run_trigger_script(line.script_handle, widget_value);
        }
    }

    // The entry again: an action may have added pairs to the table.
    for (const qel_ptr<qel_widget>& facet : entry(key_a, key_b).facets) {
        // Facets of other types, and empty pointers, give null here and are passed over.
        if (auto* stamped = dynamic_cast<qel_iofacet*>(facet.get())) {
            stamped->stamp_trigger(frame_time.load(), value);
        }
    }
}

// Works once per request: the first event applied names the waiting windows and empties the list.
// As tick goes in key order, (0, 3) is shown when (0, 3) and (0, 7) arrive in the same frame.
void qel_iobase::show_in_learn_display(int32_t key_a, int32_t key_b)
{
    if (learn_display.empty()) {
        return;
    }
    const wxString name = wxString::FromUTF8(event_name(key_a, key_b));
    for (long id : learn_display) {
        wxWindow* window = wxWindow::FindWindowById(id);
        // A window closed in the meantime is found as null; both casts then fail and its id is
        // simply dropped.
        if (auto* text = dynamic_cast<wxTextCtrl*>(window)) {
            text->Enable();
            text->SetValue(name);
        } else if (auto* button = dynamic_cast<wxButton*>(window)) {
            button->Enable();
            button->SetLabel(name);
        }
    }
    learn_display.clear();
}
