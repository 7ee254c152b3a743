#pragma once
// Pivots of the keystone editor that are selected by class: keystone elements and keystone pivots
// each have one selection set of their own. Every change of a class's set is mirrored into the
// toolkit's pivot selection (qel_pivot's), so the class changed last is the one highlighted and
// dragged as a group. Ctrl held adds to a selection instead of replacing it.
//
// Destroying any object of a class empties that class's whole set: deleting an element deselects
// every element, rebuilding a grid deselects every pivot. GUI thread only.

#include "widgets/qel_pivot.h"
#include "widgets/qel_rect.h"
#include "widgets/qel_widgetregistry.h"

#include <set>
#include <vector>

// Whether Ctrl is held, as the widget registry reads it.
inline bool keystone_control_held()
{
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    return registry && registry->control_down();
}

template <class T>
class qel_selectablepivot : public qel_pivot {
public:
    qel_selectablepivot() = default;
    ~qel_selectablepivot() override { class_selection().clear(); }

    // The class's set, ordered by address.
    static std::set<T*>& class_selection()
    {
        static std::set<T*> selected;
        return selected;
    }

    // Without Ctrl, selecting an object that is not selected yet replaces the set; then mirrors.
    static void select_object(T* object)
    {
        if (!object) {
            return;
        }
        std::set<T*>& set = class_selection();
        if (!set.count(object) && !keystone_control_held()) {
            set.clear();
        }
        set.insert(object);
        mirror_selection();
    }
    static void deselect_object(T* object)
    {
        class_selection().erase(object);
        mirror_selection();
    }
    static bool is_object_selected(const T* object) { return class_selection().count(const_cast<T*>(object)) != 0; }

    // The selected objects in set order.
    static std::vector<qel_ptr<T>> get_selection()
    {
        std::vector<qel_ptr<T>> objects;
        for (T* object : class_selection()) {
            objects.emplace_back(object);
        }
        return objects;
    }
    // The set becomes the objects (added to it while Ctrl is held), then mirrors.
    static void set_selection(const std::vector<qel_ptr<T>>& objects)
    {
        std::set<T*>& set = class_selection();
        if (!keystone_control_held()) {
            set.clear();
        }
        for (const qel_ptr<T>& object : objects) {
            if (T* o = object.get()) {
                set.insert(o);
            }
        }
        mirror_selection();
    }
    // The toolkit's pivot selection becomes this class's set.
    static void mirror_selection()
    {
        clear_pivot_selection();
        for (T* object : class_selection()) {
            static_cast<qel_pivot*>(object)->select();
        }
    }
};

// The pivots of the list whose last drawn rectangle lies inside the rectangle with both corners,
// whatever the rectangle's corner order, in list order.
template <class T>
std::vector<qel_ptr<T>> pivots_in_rect(const qel_rect& rect, const std::vector<qel_ptr<T>>& list)
{
    std::vector<qel_ptr<T>> inside;
    for (const qel_ptr<T>& pivot : list) {
        const T* p = pivot.get();
        if (!p) {
            continue;
        }
        const qel_rect& drawn = p->get_screen_rect();
        if (rect.contains(drawn.x1, drawn.y1) && rect.contains(drawn.x2, drawn.y2)) {
            inside.push_back(pivot);
        }
    }
    return inside;
}
