/*
 * Keeps the live widgets under reusable ids and runs their frame: hover timeouts, deletions,
 * ticks, drawing, then tooltip and other marks on top. Constructing a widget takes an id from
 * allocate_widget_id and destroying it must reach unregister_widget, which keeps id_map,
 * widget_map, the tick set and the hover marks in step. Pointer events are matched against the
 * pick records, sent to the topmost hit or to the widget holding the capture, and then walked over
 * the whole id map so that other widgets learn the pointer is elsewhere. Handlers may create or
 * delete widgets at nearly any point, so the walks use snapshots, serials and the change count
 * id_map_changes.
 */
#include <GL/glew.h>

#include "widgets/qel_widgetregistry.h"

#include "shell/cpu_usage.h"
#include "shell/draw_helpers.h"
#include "shell/frame_values.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/outside_cause.h"
#include "shell/window_helpers.h"
#include "widgets/qel_gltext.h"
#include "widgets/widget_seams.h"

#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr size_t frame_time_ring_size = 50;
constexpr int64_t hover_timeout_ms = 4000;
constexpr const char* source_name = ".\\qel_widgetregistry.cpp";

// The line is only a label for the log entry. A null text stands for an exception of unknown type,
// which gets the other format.
void log_widget_exception(int line, const char* text)
{
    if (text) {
        log_printf("%s(%i): %s", source_name, line, text);
    } else {
        log_string(wxString::Format("exception at qel_widgetreg %i", line));
    }
}

}  // namespace

// Runs the work and turns anything it throws into a log entry, so one failing widget does not stop
// the frame and the caller's clean-up after the call still runs. Bare strings need a handler of
// their own because this code throws them, as widget_by_id does, and they are not std::exception.
template <class F>
void qel_widgetregistry::guarded(int line, F&& work)
{
    try {
        work();
    } catch (const char* text) {
        log_widget_exception(line, text);
    } catch (const std::string& text) {
        log_widget_exception(line, text.c_str());
    } catch (const std::exception& error) {
        log_widget_exception(line, error.what());
    } catch (...) {
        log_widget_exception(line, nullptr);
    }
}

qel_widgetregistry::qel_widgetregistry()
{
    clear();
}

qel_widgetregistry::~qel_widgetregistry()
{
    // Must run while the maps still exist, since the destructors of the deleted widgets come back
    // into this registry.
    clear();
    // Widgets that outlive the registry lose their strong pointer here; every tracking pointer to
    // them empties.
    for (auto& item : id_map) {
        if (item.second.strong) {
            item.second.strong->release();
        }
    }
    captured.release();
    hovered.release();
}

// Deletes the queued widgets and the roots, last root first. Registered widgets that are neither
// queued, nor a root, nor deleted by one of those stay in id_map.
void qel_widgetregistry::clear()
{
    captured.release();
    hovered.release();
    // Widgets queued for deletion have no other owner.
    delete_queued_widgets();
    while (!roots.empty()) {
        qel_widget* last = roots.back().get();
        // A root that died without being taken off the list leaves an empty pointer. It has to be
        // popped here, as no destructor will do it and the loop would not end.
        if (!last) {
            roots.pop_back();
            continue;
        }
        delete last;  // its destructor removes it from the list
    }
}

// Gives the widget the id freed last, or the next unused one, and enters it in both maps.
uint32_t qel_widgetregistry::allocate_widget_id(qel_widget* widget)
{
    uint32_t id = 0;
    if (!free_ids.empty()) {
        id = free_ids.back();
        free_ids.pop_back();
    } else {
        // With no free ids, the ids in use are exactly 0 to size - 1, so the size is the next new
        // one. With 0, 1 and 2 alive the next is 3. If 1 is then deleted, the size would name the
        // living 2, which is why freed ids must be used up first.
        id = static_cast<uint32_t>(id_map.size());
    }
    entry& e = id_map[id];
    e.strong = std::make_unique<qel_strong_ptr<qel_widget>>(widget);
    // A new widget counts as already told that the pointer is elsewhere, so it is sent no such
    // event until it has received something else.
    e.last_code = qel_code_elsewhere;
    // Ids and addresses are reused but serials are not, so the serial tells a new widget from a
    // dead one that had the same id.
    e.serial = ++last_serial;
    ++id_map_changes;
    widget_map[widget] = id;
    // Creating any widget ends a pointer capture.
    captured.release();
    return id;
}

// Removes all traces of a widget that is going away. A widget that is not in widget_map still
// leaves the capture, the hover and the root list, and a second call for the same widget does not
// free its id twice.
void qel_widgetregistry::unregister_widget(qel_widget* widget)
{
    if (captured.get() == widget) {
        captured.release();
    }
    if (hovered.get() == widget) {
        hovered.release();
    }
    roots.erase(std::remove_if(roots.begin(), roots.end(),
                               [widget](const qel_ptr<qel_widget>& p) { return p.get() == widget; }),
                roots.end());
    const auto known = widget_map.find(widget);
    if (known != widget_map.end()) {
        const uint32_t id = known->second;
        tick_set.erase(id);
        hover_marks.erase(id);
        auto found = id_map.find(id);
        if (found != id_map.end()) {
            if (found->second.strong) {
                found->second.strong->release();
            }
            id_map.erase(found);
        }
        // Tells a running deliver_pointer_event that its iterator may be stale, and
        // state_fingerprint that its kept raw pointers must be collected again.
        ++id_map_changes;
        widget_map.erase(known);
        free_ids.push_back(id);
    }
    // The records name widgets by id, and this id may soon belong to another widget. Emptying them
    // also makes the next draw_widget_tree switch picking on again.
    pick_records.clear();
}

// Throws a plain string for an unknown id or a dead widget instead of returning an empty pointer,
// so callers outside guarded must catch const char*.
qel_ptr<qel_widget> qel_widgetregistry::widget_by_id(uint32_t id)
{
    const auto found = id_map.find(id);
    if (found == id_map.end() || !found->second.strong || !found->second.strong->get()) {
        throw "access non-existing widget";
    }
    return qel_ptr<qel_widget>(found->second.strong->get());
}

bool qel_widgetregistry::is_registered(const qel_widget* widget) const
{
    // Only the address is looked up and the widget is not touched, so a pointer to a deleted
    // widget may be asked about. It gives true again once a new widget is registered at that
    // address.
    return widget_map.count(widget) != 0;
}

// Adds the widget to the set ticked each frame. Unregistered widgets are ignored and a repeated
// call changes nothing; the entry goes away in unregister_widget.
void qel_widgetregistry::register_widget_tick(qel_widget* widget)
{
    const auto known = widget_map.find(widget);
    if (known == widget_map.end()) {
        return;
    }
    if (!tick_set.count(known->second)) {
        tick_set.emplace(known->second, qel_ptr<qel_widget>(widget));
    }
}

bool qel_widgetregistry::is_ticked(const qel_widget* widget) const
{
    const auto known = widget_map.find(widget);
    return known != widget_map.end() && tick_set.count(known->second) != 0;
}

// Moves the widget to the end of the list, or adds it if it was no root. Roots are drawn in list
// order, each 0.2 further forward, so the last one lies on top.
void qel_widgetregistry::raise_root_widget(qel_widget* widget)
{
    roots.erase(std::remove_if(roots.begin(), roots.end(),
                               [widget](const qel_ptr<qel_widget>& p) { return p.get() == widget; }),
                roots.end());
    roots.emplace_back(widget);
}

std::vector<qel_widget*> qel_widgetregistry::root_widgets() const
{
    std::vector<qel_widget*> list;
    for (const qel_ptr<qel_widget>& root : roots) {
        if (qel_widget* widget = root.get()) {
            list.push_back(widget);
        }
    }
    return list;
}

// Puts the deletion off to the start of the next tick_and_draw_widgets, or to clear, so a widget
// can ask for its own end from inside a handler. Queuing it twice does no harm: the second pointer
// is empty by the time it is reached.
void qel_widgetregistry::queue_widget_deletion(qel_widget* widget)
{
    deletion_queue.emplace_back(widget);
}

void qel_widgetregistry::mark_hovered(const qel_widget* widget, int64_t time)
{
    const auto known = widget_map.find(widget);
    if (known != widget_map.end()) {
        // A repeated mark overwrites the time and so restarts the timeout.
        hover_marks[known->second] = time;
    }
}

bool qel_widgetregistry::has_hover_mark(const qel_widget* widget) const
{
    const auto known = widget_map.find(widget);
    return known != widget_map.end() && hover_marks.count(known->second) != 0;
}

wxPoint qel_widgetregistry::pointer_position() const
{
    // A reader function, when set, replaces the real mouse; the shift and control keys below work
    // the same way.
    return pointer_reader ? pointer_reader() : get_mouse_position();
}

bool qel_widgetregistry::shift_down() const
{
    return shift_reader ? shift_reader() : wxGetKeyState(WXK_SHIFT);
}

bool qel_widgetregistry::control_down() const
{
    return control_reader ? control_reader() : wxGetKeyState(WXK_CONTROL);
}

// Calls on_hover_timeout for marked widgets the pointer has left, once their mark is more than
// 4000 ms old, and drops the mark. A mark from 1000 is kept at 5000 and runs out at 5001. While
// the pointer is still over the widget the mark stays, however old.
void qel_widgetregistry::hover_timeouts()
{
    const int64_t now = frame_time.load();
    bool rescan = true;
    while (rescan) {
        rescan = false;
        for (auto it = hover_marks.begin(); it != hover_marks.end();) {
            const auto found = id_map.find(it->first);
            qel_widget* widget = found != id_map.end() && found->second.strong ? found->second.strong->get() : nullptr;
            if (!widget) {
                it = hover_marks.erase(it);
                continue;
            }
            if (it->second + hover_timeout_ms < now && !widget->is_pointer_over()) {
                const uint32_t id = it->first;
                qel_ptr<qel_widget> alive(widget);
                widget->on_hover_timeout();
                // The handler may have changed the map or deleted widgets: erase by key and
                // start again from the first entry.
                if (alive.get()) {
                    // If the handler deleted the widget, unregister_widget has already dropped its
                    // mark, and a mark now under this id would belong to a new widget that took
                    // the id over.
                    hover_marks.erase(id);
                }
                rescan = true;
                break;
            }
            ++it;
        }
    }
}

void qel_widgetregistry::delete_queued_widgets()
{
    while (!deletion_queue.empty()) {
        const qel_ptr<qel_widget> next = deletion_queue.back();
        // Taken off the queue before the delete, because the destructor may queue further widgets;
        // the loop then deletes those too.
        deletion_queue.pop_back();
        delete next.get();
    }
}

// One frame of the widgets: deletions, ticks, then roots and overlays. Returns false, with no
// drawing done and no matrix changed, when before_drawing declines; the ticks have run by then.
bool qel_widgetregistry::tick_and_draw_widgets(const std::function<bool()>& before_drawing)
{
    delete_queued_widgets();

    // Ticks and draws walk snapshots: handlers that create or delete widgets cannot disturb the walk.
    // The ticks' snapshot holds keys and addresses, looked up again before each tick: a widget
    // deleted by an earlier tick is gone from the set, and one made since is not in the snapshot
    // (unless it took the key and the address of one deleted: then it ticks a frame early).
    std::vector<std::pair<uint32_t, const qel_widget*>> ticked;
    ticked.reserve(tick_set.size());
    for (const auto& item : tick_set) {
        ticked.emplace_back(item.first, item.second.get());
    }
    for (const auto& [key, address] : ticked) {
        const auto found = tick_set.find(key);
        if (found == tick_set.end()) {
            continue;
        }
        qel_widget* widget = found->second.get();
        if (widget && widget == address) {
            guarded(276, [widget] { widget->tick(); });
        }
    }
    if (before_drawing && !before_drawing()) {
        return false;
    }

    glTranslatef(0.0f, 0.0f, -50.0f);
    // Sums the z shifts so that they can be undone at the end. With three living roots it is -50 +
    // 0.6 = -49.4, and the last translation moves 49.4 back.
    double moved = -50.0;
    glGetIntegerv(GL_VIEWPORT, saved_viewport);
    glGetDoublev(GL_PROJECTION_MATRIX, saved_projection);
    const std::vector<qel_ptr<qel_widget>> drawn = roots;
    for (const qel_ptr<qel_widget>& p : drawn) {
        qel_widget* widget = p.get();
        if (!widget) {
            continue;
        }
        glTranslatef(0.0f, 0.0f, 0.2f);
        moved += 0.2;
        push_all_attribs();
        // Lets draw_over_panels know which root is asking. The reset value is ~0u because 0 is a
        // valid id, and it is reached even when draw throws, since guarded swallows the exception.
        drawing_root = widget->id;
        guarded(310, [widget] { widget->draw(); });
        drawing_root = ~0u;
        reset_gl_defaults();
    }
    // What lies over the panels (open lists) comes after all of them, in the order asked for; an
    // overlay counts as part of the root that asked for it.
    std::vector<overlay> due;
    // The list is emptied before the overlays run, so one that asks for another overlay adds to
    // the fresh list and leaves this loop undisturbed. The new one is drawn in the next frame.
    due.swap(overlays);
    for (overlay& item : due) {
        push_all_attribs();
        drawing_root = item.root;
        guarded(311, [&item] { item.draw(); });
        drawing_root = ~0u;
        reset_gl_defaults();
    }
    glTranslated(0.0, 0.0, -moved);
    return true;
}

// Puts the drawing off until all roots are drawn. The function may run after the asking widget's
// draw has returned, so it must not refer to locals of that call.
void qel_widgetregistry::draw_over_panels(std::function<void()> draw)
{
    if (drawing_root == ~0u) {
        // Not within a frame's roots (a widget drawn on its own): nothing comes after it.
        draw();
        return;
    }
    overlays.push_back(overlay{drawing_root, std::move(draw)});
}

// Draws a whole frame: hover timeouts, the widgets, then the marks that belong to the window
// instead of a widget.
void qel_widgetregistry::draw_widget_tree(const std::function<bool()>& before_drawing)
{
    hover_timeouts();
    const bool drawn = tick_and_draw_widgets([&] {
        if (before_drawing && !before_drawing()) {
            return false;
        }
        // Decided after the ticks and not before, because a tick that deletes a widget empties the
        // pick records. Records that are still there are kept, and picking stays off for this
        // frame.
        picking = pick_records.empty();
        if (picking) {
            pick_records.reserve(id_map.size());
        }
        return true;
    });
    picking = pick_records.empty();
    if (!drawn) {
        // A frame that was ticked but not drawn still counts for the frame rate.
        record_frame_time(frame_time.load());
        return;
    }

    // The marks below are drawn with identity texture and modelview matrices. Both are put back at
    // the end, and modelview is left as the current matrix mode.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    const wxPoint pointer = pointer_position();
    const bool due = record_frame_time(frame_time.load());
    draw_frame_rate(pointer, due);
    draw_tooltip(pointer);
    draw_drag_feedback(pointer);
    draw_outside_reports_mark();
    // Drawn last so that it covers the other marks.
    if (qel_kiosk_overlay* overlay = kiosk_overlay_seam.get()) {
        overlay->draw_kiosk_overlay();
    }

    pop_modelview_matrix();
    pop_texture_matrix();
    glMatrixMode(GL_MODELVIEW);
}


namespace {

// Fingerprints of all registries come from one count, so no two states anywhere share one.
std::atomic<uint64_t> fingerprint_count{0};

// Whether two texts are equal. Most labels are short: their bytes are compared as two words read
// from the first 16 bytes of each buffer (a string of up to 15 characters always owns 16), masked
// to the length, since what lies after the end may differ; longer ones go to the library.
bool same_text(const std::string& a, const std::string& b)
{
    const size_t size = a.size();
    if (size != b.size()) {
        return false;
    }
    if (size > 15) {
        return std::memcmp(a.data(), b.data(), size) == 0;
    }
    uint64_t a_words[2];
    uint64_t b_words[2];
    std::memcpy(a_words, a.data(), sizeof a_words);
    std::memcpy(b_words, b.data(), sizeof b_words);
    // Masks keep the bytes that belong to the text. On a little-endian machine the first
    // characters are the low bytes: size 3 gives a low mask of 0xFFFFFF and a high mask of 0, size
    // 11 gives a full low mask and 0xFFFFFF for the high one. The sizes from 8 up are split off
    // because a shift by 64 is undefined. Size 0 masks everything away, so two empty texts are
    // equal.
    const uint64_t low_mask = size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1;
    const uint64_t high_mask = size > 8 ? (uint64_t{1} << (8 * (size - 8))) - 1 : 0;
    return (((a_words[0] ^ b_words[0]) & low_mask) | ((a_words[1] ^ b_words[1]) & high_mask)) == 0;
}

}  // namespace

// Returns a number that stays the same as long as nothing compared here has changed since the last
// call.
uint64_t qel_widgetregistry::state_fingerprint()
{
    // Every widget's base fields are compared with what the last call kept of them; any
    // difference, a widget come or gone or another number of roots gives a new fingerprint. The
    // kept list is made again only when widgets came or went.
    bool changed = false;
    // The kept list holds raw widget pointers that are read further down. They are valid only
    // because any registration or removal raises id_map_changes and so forces this rebuild first.
    if (fingerprinted_changes != id_map_changes || fingerprinted.empty() != id_map.empty()) {
        fingerprinted.clear();
        for (const auto& item : id_map) {
            if (const qel_widget* widget = item.second.strong ? item.second.strong->get() : nullptr) {
                fingerprinted.emplace_back().widget = widget;
            }
        }
        fingerprinted_changes = id_map_changes;
        changed = true;
    }
    if (fingerprinted_roots != roots.size()) {
        fingerprinted_roots = roots.size();
        changed = true;
    }
    // The mark of reports from outside comes and goes with them.
    const uint64_t outside_reports = unseen_outside_reports();
    if (fingerprinted_outside_reports != outside_reports) {
        fingerprinted_outside_reports = outside_reports;
        changed = true;
    }
    // The widgets lie scattered over the heap and mostly out of the caches between frames: their
    // lines are asked for a few widgets ahead, so that the waits overlap.
    constexpr size_t ahead = 16;
    const size_t count = fingerprinted.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + ahead < count) {
            const qel_widget* later = fingerprinted[i + ahead].widget;
            __builtin_prefetch(&later->x1);
            // Asks for the last byte of the label, as the fields from x1 to there may spread over
            // more than one cache line.
            __builtin_prefetch(reinterpret_cast<const char*>(&later->label + 1) - 1);
        }
        fingerprint_entry& kept = fingerprinted[i];
        const qel_widget* widget = kept.widget;
        // Floats by their bits: -0 and 0 differ, a NaN equals itself.
        uint64_t value = 0;
        uint32_t box[4] = {};
        std::memcpy(&value, &widget->value, sizeof value);
        std::memcpy(&box[0], &widget->x1, 4);
        std::memcpy(&box[1], &widget->y1, 4);
        std::memcpy(&box[2], &widget->x2, 4);
        std::memcpy(&box[3], &widget->y2, 4);
        // One byte per flag, so that a single comparison covers all three: enabled and on without
        // pressed gives 1 + 65536 = 65537.
        const uint32_t flags = uint32_t{widget->enabled} | uint32_t{widget->pressed} << 8 | uint32_t{widget->on} << 16;
        // The differences are joined with bitwise or, which gives one test per widget instead of a
        // branch per field. The labels are compared only when all of those are equal.
        const bool same = ((value ^ kept.value) | (box[0] ^ kept.box[0]) | (box[1] ^ kept.box[1]) |
                           (box[2] ^ kept.box[2]) | (box[3] ^ kept.box[3]) | (widget->id ^ kept.id) |
                           (flags ^ kept.flags)) == 0 &&
                          same_text(kept.label, widget->label);
        if (!same) {
            kept.value = value;
            std::memcpy(kept.box, box, sizeof box);
            kept.id = widget->id;
            kept.flags = flags;
            kept.label = widget->label;
            changed = true;
        }
    }
    if (changed) {
        // Raised once per call, however many widgets differ.
        fingerprint = ++fingerprint_count;
    }
    return fingerprint;
}

void qel_widgetregistry::draw_frame_rate(const wxPoint& pointer, bool due)
{
    // Shown only while the pointer is within the leftmost 50 pixels and the ring of frame times is
    // full.
    if (pointer.x >= 50 || !due) {
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, ".qel %3.2ffps", static_cast<double>(measured_fps()));
    glcolor::set_color(rgba_color(0.95, 0.95, 0.95, 1.0));
    glWindowPos2i(3, 3);
    print_gl_text(text, 8);
}

void qel_widgetregistry::draw_outside_reports_mark()
{
    const uint64_t unseen = unseen_outside_reports();
    const int width = canvas_width.load();
    const int height = canvas_height.load();
    if (unseen == 0 || width <= 0 || height <= 0) {
        return;
    }
    // An amber band along the top edge, in front of everything but the kiosk overlay; it takes no
    // pointer events, so the interface under it works as before.
    char text[160];
    std::snprintf(text, sizeof text, "%llu %s from outside in the log (Settings > Error and Log Window)",
                  static_cast<unsigned long long>(unseen), unseen == 1 ? "report" : "reports");
    // Drawing units per pixel: the canvas is 17 units wide whatever its size. At 1700 pixels a
    // unit is 100 pixels, and the band of 16 pixels is 0.16 units high.
    const double u = 17.0 / width;
    const int band_pixels = 16;
    // Reckons 7 pixels per character plus 8 of margin, at most the canvas width. The text for one
    // report has 66 characters, so its band is 470 pixels wide.
    const int band_width = std::min(width, 8 + static_cast<int>(std::strlen(text)) * 7);
    const rgba_color previous = glcolor::current();
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glcolor::set_color(rgba_color(0.95, 0.6, 0.05, 0.92));
    glBegin(GL_QUADS);
    glVertex2d(0.0, (height - band_pixels) * u);
    glVertex2d(band_width * u, (height - band_pixels) * u);
    glVertex2d(band_width * u, height * u);
    glVertex2d(0.0, height * u);
    glEnd();
    // The colour has to be set before glWindowPos2i, which takes the current colour over into the
    // raster position.
    glcolor::set_color(rgba_color(0.0, 0.0, 0.0, 1.0));
    glWindowPos2i(4, height - band_pixels + 4);
    print_gl_text(text, 8);
    glPopAttrib();
    // glPopAttrib restores the colour of OpenGL only, so the one glcolor keeps is set back
    // separately.
    glcolor::set_color(previous);
}

// Draws the label of what lies under a resting pointer. shown_tooltip_text is emptied first and
// set only at the end, so it names a tooltip only if this frame drew one.
void qel_widgetregistry::draw_tooltip(const wxPoint& pointer)
{
    const int64_t now = frame_time.load();
    // Any movement, even by one pixel, restarts the waiting time.
    if (pointer != rest_point) {
        rest_point = pointer;
        rest_since = now;
    }
    shown_tooltip_text.clear();
    // Only for a pointer that rests, with no button held.
    if (captured.get() || now - rest_since < tooltip_delay_ms) {
        return;
    }
    const std::string text = tooltip_at(static_cast<float>(pointer.x), static_cast<float>(pointer.y));
    qel_gltext* printer = qel_gltext::instance();
    const int width = canvas_width.load();
    const int height = canvas_height.load();
    if (text.empty() || !printer || width <= 0 || height <= 0) {
        return;
    }
    const gl_text_extent extent = printer->get_text_extent(text);
    const float w = static_cast<float>(extent.width) + 8.0f;
    const float h = static_cast<float>(std::max(extent.height, 11)) + 6.0f;
    // Right of the pointer and below it; turned to the other side at the window's edges.
    float x = static_cast<float>(pointer.x) + 12.0f;
    float y = static_cast<float>(pointer.y) - 20.0f - h;
    // On a canvas 800 wide, a tooltip 60 wide for a pointer at 780 would end at 852, so it moves
    // to 780 - 4 - 60 = 716. One too wide for that side starts at 0.
    if (x + w > static_cast<float>(width)) {
        x = std::max(0.0f, static_cast<float>(pointer.x) - 4.0f - w);
    }
    // y counts from the bottom, so a negative value means below the window. With the pointer at 30
    // and a height of 17, y is -7 and the tooltip goes above the pointer, to 46, or lower if it
    // would stick out at the top.
    if (y < 0.0f) {
        y = std::min(static_cast<float>(height) - h, static_cast<float>(pointer.y) + 16.0f);
    }
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);
    {
        ortho_projection_scope pixels(0.0, width, 0.0, height);
        glcolor::set_color(rgba_color(0.1, 0.1, 0.1, 0.92));
        glRectf(x, y, x + w, y + h);
        glcolor::set_color(rgba_color(0.7, 0.7, 0.7, 1.0));
        glBegin(GL_LINE_LOOP);
        // Half a pixel inwards puts the lines on pixel centres, so the frame stays within the
        // filled box.
        glVertex2f(x + 0.5f, y + 0.5f);
        glVertex2f(x + w - 0.5f, y + 0.5f);
        glVertex2f(x + w - 0.5f, y + h - 0.5f);
        glVertex2f(x + 0.5f, y + h - 0.5f);
        glEnd();
        glcolor::set_color(rgba_color(0.95, 0.95, 0.95, 1.0));
        glWindowPos2i(static_cast<int>(x) + 4, static_cast<int>(y) + 3);
        print_gl_text(text, 8);
    }
    if (depth) {
        glEnable(GL_DEPTH_TEST);
    }
    shown_tooltip_text = text;
}

// Draws feedback for the widget that holds the capture, and nothing when there is none.
void qel_widgetregistry::draw_drag_feedback(const wxPoint& pointer)
{
    qel_widget* widget = captured.get();
    if (!widget) {
        return;
    }
    // Same 17 units across as elsewhere; the lower bound of 1 avoids a division by zero before the
    // canvas has a size.
    const double u = 17.0 / std::max(1, canvas_width.load());
    // The pointer reads y from the bottom already.
    const double px = pointer.x * u;
    const double py = pointer.y * u;
    const int type = widget->type_id();
    switch (type) {
    case 3:
    case 19: {
        // With shift held over another widget of the slider type, a red line joins the pointer to
        // the captured widget's corner. The drag marker below follows in either case.
        qel_widget* other = hovered.get();
        if (other && other != widget && shift_down() && other->type_id() == slider_type) {
            depth_offset depth;
            glTranslated(0.0, 0.0, 10 * depth.step);
            // The extra shift is added to the offset too, so that rewind_depth_offset takes back
            // the whole way.
            depth.offset += 10 * depth.step;
            glcolor::set_color(rgba_color(0.6, 0.0, 0.0, 1.0));
            const qel_rect& rect = widget->get_screen_rect();
            glBegin(GL_LINES);
            glVertex2d(px, py);
            glVertex2d(rect.x1 * u, rect.y1 * u);
            glEnd();
            rewind_depth_offset(depth);
        }
    }
        [[fallthrough]];
    case 1:
    case 6:
    case 8:
    case 14:
    case 16:
    case 25:
    case 27:
        if (!widget->is_pointer_near()) {
            widget->draw_drag_marker();
        }
        break;
    default:
        break;
    }
}

// Returns the ids of the records under the point, smallest depth first; the point's y counts from
// the bottom. The stable sort leaves records of equal depth in the order they were recorded.
std::vector<uint32_t> qel_widgetregistry::pick_widgets_at(float x, float y) const
{
    std::vector<const qel_pick_record*> hits;
    for (const qel_pick_record& record : pick_records) {
        if (record.rect.contains(x, y)) {
            hits.push_back(&record);
        }
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const qel_pick_record* a, const qel_pick_record* b) { return a->depth < b->depth; });
    std::vector<uint32_t> ids;
    ids.reserve(hits.size());
    for (const qel_pick_record* record : hits) {
        ids.push_back(record->id);
    }
    return ids;
}

// Goes down through the hits until one has a label, or a listener with a label, so an unnamed
// widget on top does not hide the name of what lies beneath it.
std::string qel_widgetregistry::tooltip_at(float x, float y) const
{
    for (uint32_t id : pick_widgets_at(x, y)) {
        const auto found = id_map.find(id);
        const qel_widget* widget =
            found != id_map.end() && found->second.strong ? found->second.strong->get() : nullptr;
        if (!widget) {
            continue;
        }
        if (!widget->get_label().empty()) {
            return widget->get_label();
        }
        // A part of a control (a field's step button, a list's label) goes by the control's name.
        if (const qel_widget* told = widget->listener.get(); told && !told->get_label().empty()) {
            return told->get_label();
        }
    }
    return std::string();
}

// Takes a pointer event with y from the top, finds its target and keeps the capture and the
// hovered widget up to date before any handler runs.
void qel_widgetregistry::dispatch_pointer_event(int button, int code, int x, int y)
{
    const int width = canvas_width.load();
    const int height = canvas_height.load();
    // The upper bounds are kept from going negative because std::clamp needs its low bound not
    // above its high one.
    x = std::clamp(x, 0, std::max(width, 0));
    y = std::clamp(y, 0, std::max(height, 0));
    // Pick records and events count y from the bottom: with a height of 600, y 10 becomes 590.
    const int flipped = height - y;

    const std::vector<uint32_t> picks = pick_widgets_at(static_cast<float>(x), static_cast<float>(flipped));
    auto widget_of = [this](uint32_t id) -> qel_widget* {
        const auto found = id_map.find(id);
        return found != id_map.end() && found->second.strong ? found->second.strong->get() : nullptr;
    };
    qel_widget* target = picks.empty() ? nullptr : widget_of(picks.front());

    // While a widget holds the capture it gets all events, wherever the pointer is, and the hit
    // below the pointer only becomes hovered.
    if (qel_widget* holder = captured.get()) {
        target = holder;
        // For these types the first hit is passed over as the dragged item itself, so the second
        // is what it is held over; a single hit then means there is nothing beneath.
        const bool dragged_item = holder->type_id() >= 52;
        qel_widget* over = nullptr;
        if (picks.size() == 1) {
            over = dragged_item ? nullptr : widget_of(picks[0]);
        } else if (picks.size() >= 2) {
            over = widget_of(dragged_item ? picks[1] : picks[0]);
        }
        if (over == holder) {
            over = nullptr;
        }
        hovered = qel_ptr<qel_widget>(over);
    }
    if (!target) {
        return;
    }
    // Done before delivery, so a handler that creates a widget ends this capture through
    // allocate_widget_id. On release the capture is already gone when the handlers run, while
    // hovered still names what lay under the pointer.
    if (code == qel_code_drag || code == qel_code_press) {
        captured = qel_ptr<qel_widget>(target);
    } else if (code == qel_code_release) {
        captured.release();
    }

    qel_pointer_event event;
    event.canvas_width = width;
    event.canvas_height = height;
    event.x = x;
    event.y = flipped;
    event.target_rect = target->get_screen_rect();
    event.code = code;
    event.button = button;
    deliver_pointer_event(target, event);
}

// Hands the widget a copy of the event with its own code. on_press comes before on_pointer_event
// and on_release after it; if one throws, the rest are skipped for this widget and the error is
// logged.
void qel_widgetregistry::deliver_one(qel_widget* widget, int32_t code, const qel_pointer_event& event)
{
    qel_pointer_event copy = event;
    copy.code = code;
    guarded(378, [&] {
        if (code == qel_code_press) {
            widget->on_press();
        }
        widget->on_pointer_event(copy);
        if (code == qel_code_release) {
            widget->on_release();
        }
    });
}

// Gives the target the event itself and the others at most a notice. A press reaches all of them
// as qel_code_press_elsewhere; any other code reaches them once as qel_code_elsewhere and then no
// more. When the pointer goes from A to B, A hears it with the first event and is passed over
// until it receives something else, such as the next press.
void qel_widgetregistry::deliver_pointer_event(qel_widget* target, const qel_pointer_event& event)
{
    // The walk serves the widgets registered when it began, in ascending id order: widgets created
    // by a handler wait for the next event, widgets deleted by one leave the map and are not met.
    const uint64_t newest = last_serial;
    uint64_t seen_changes = id_map_changes;
    const int32_t c = event.code;
    auto it = id_map.begin();
    while (it != id_map.end()) {
        const uint32_t id = it->first;
        qel_widget* widget = it->second.strong ? it->second.strong->get() : nullptr;
        if (widget && it->second.serial <= newest) {
            guarded(383, [&] {
                int32_t d = c;
                const int32_t last = it->second.last_code;
                if (widget == target) {
                    if (c == qel_code_elsewhere && last == qel_code_elsewhere) {
                        return;
                    }
                } else if (c != qel_code_press) {
                    if (last == qel_code_elsewhere) {
                        return;
                    }
                    d = qel_code_elsewhere;
                } else {
                    d = qel_code_press_elsewhere;
                }
                deliver_one(widget, d, event);
                // The handler may have deleted the widget (and its entry).
                if (id_map_changes != seen_changes) {
                    const auto again = id_map.find(id);
                    if (again != id_map.end() && again->second.strong && again->second.strong->get() == widget &&
                        again->second.serial <= newest) {
                        again->second.last_code = d;
                    }
                } else {
                    it->second.last_code = d;
                }
            });
        }
        if (id_map_changes != seen_changes) {
            seen_changes = id_map_changes;
            // Goes on with the next higher id, which works whether or not the current entry still
            // exists.
            it = id_map.upper_bound(id);
        } else {
            ++it;
        }
    }
}

// Returns -100 for a widget that is not registered.
int32_t qel_widgetregistry::last_code_of(const qel_widget* widget) const
{
    const auto known = widget_map.find(widget);
    if (known == widget_map.end()) {
        return -100;
    }
    return id_map.at(known->second).last_code;
}

// Keeps the latest 50 times and returns true once that many have been gathered.
bool qel_widgetregistry::record_frame_time(int64_t time)
{
    std::lock_guard<std::mutex> guard(frame_time_lock);
    frame_times.push_back(time);
    if (frame_times.size() > frame_time_ring_size) {
        frame_times.pop_front();
    }
    return frame_times.size() == frame_time_ring_size;
}

float qel_widgetregistry::measured_fps() const
{
    std::lock_guard<std::mutex> guard(frame_time_lock);
    const size_t n = frame_times.size();
    if (n == 0) {
        return 0.0f;
    }
    // n times enclose n - 1 frames: 50 times spread over 980 ms give 49 * 1000 / 980 = 50 fps. A
    // single time, or times that are all equal, give a span of 0 and a rate of 0.
    const int64_t span = frame_times.back() - frame_times.front();
    if (span == 0) {
        return 0.0f;
    }
    return static_cast<float>(static_cast<double>(n - 1) * 1000.0 / static_cast<double>(span));
}

// The mean over all calls so far, not the current load. A call without a sample counts as 0:
// samples of 20, none and 40 give 60 / 3 = 20.
float qel_widgetregistry::average_cpu_load()
{
    const std::optional<int> sample = CCpuUsage::process().get_cpu_usage();
    cpu_load_sum += sample.value_or(0);
    ++cpu_load_samples;
    return static_cast<float>(cpu_load_sum / static_cast<double>(cpu_load_samples));
}
