/*
 * Works out list orders, panorama arrangements and the navigator's view as plain values for a
 * caller to apply. keystone_reorder returns old indices in their new order, panorama_layout
 * returns the elements to create, and navigator_transform returns a zoom and pan. None of them
 * touches an existing element or depends on another.
 */
#include "keystone/keystone_layout.h"

#include <algorithm>

std::vector<size_t> keystone_reorder(const std::vector<bool>& selected, unsigned mode, bool* valid_mode)
{
    // The caller may pass null when it does not need to know whether the mode exists.
    if (valid_mode) {
        *valid_mode = mode <= 3;
    }
    std::vector<size_t> order(selected.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    if (mode > 3 || selected.size() < 2) {
        return order;
    }
    std::vector<size_t> chosen;
    std::vector<size_t> others;
    for (size_t i = 0; i < selected.size(); ++i) {
        (selected[i] ? chosen : others).push_back(i);
    }
    if (chosen.empty()) {
        return order;
    }
    // Modes 1 and 2 move everything from the first to the last selected index as one block,
    // including unselected elements in between.
    const size_t first = chosen.front();
    const size_t last = chosen.back();
    switch (mode) {
    case 0:
        order = others;
        order.insert(order.end(), chosen.begin(), chosen.end());
        break;
    case 3:
        order = chosen;
        order.insert(order.end(), others.begin(), others.end());
        break;
    case 1:
        // With 1 and 2 of five selected, 3 is taken out and put in at place 1, giving 0, 3, 1, 2,
        // 4. A block already at the end stays.
        if (last + 1 < order.size()) {
            // The element after the block goes in front of it.
            order.erase(order.begin() + std::ptrdiff_t(last + 1));
            order.insert(order.begin() + std::ptrdiff_t(first), last + 1);
        }
        break;
    default:
        // With 1 and 2 of five selected, the result is 1, 2, 0, 3, 4. Taking out the earlier
        // element shifts the block down by one, so index last is the place just behind it.
        if (first > 0) {
            // The element before the block goes behind it.
            order.erase(order.begin() + std::ptrdiff_t(first - 1));
            order.insert(order.begin() + std::ptrdiff_t(last), first - 1);
        }
        break;
    }
    return order;
}

std::vector<panorama_element> panorama_layout(int beamers, bool softedges, float overlap)
{
    // A count of zero or less is laid out as one projector, which gets neither overlap nor soft
    // edges.
    const int n = std::max(1, beamers);
    std::vector<panorama_element> projectors;
    std::vector<panorama_element> edges;
    if (n == 1) {
        panorama_element one;
        one.grade = 10;
        one.position = keystone_box{-0.5f, -0.5f, 0.5f, 0.5f};
        one.texture = keystone_box{0.0f, 0.0f, 1.0f, 1.0f};
        one.x = 0.5f;
        one.y = 0.5f;
        projectors.push_back(one);
        return projectors;
    }
    // h is half a projector's width and g half a soft edge's. For two projectors and an overlap of
    // 0.2, h is 0.25 and g 0.1; the edges are centred at 0.4 and 0.6 and meet at the seam, 0.5.
    const float h = 0.5f / float(n);
    const float g = 2.0f * overlap * h;
    auto projector = [&](int i) {
        panorama_element e;
        e.grid_size = 2;
        e.grade = 32;
        e.overlap = overlap;
        e.position = keystone_box{-h, -0.5f, h, 0.5f};
        e.texture = keystone_box{float(i - 1) / float(n), 0.0f, float(i) / float(n), 1.0f};
        e.x = float(2 * i - 1) * h;
        e.y = 0.5f;
        if (softedges) {
            // The outer projectors are widened only on the side that has a neighbour.
            e.kind = i == 1 ? keystone_kind_widened_right : i == n ? keystone_kind_widened_left : keystone_kind_widened_both;
        }
        projectors.push_back(e);
    };
    auto edge = [&](int kind, float x) {
        if (!softedges) {
            return;
        }
        panorama_element e;
        e.softedge = true;
        e.kind = kind;
        e.grid_size = 3;
        e.grade = 3;
        e.overlap = overlap;
        e.position = keystone_box{-g, -0.6f, g, 0.4f};
        e.texture = keystone_box{0.0f, 0.0f, 1.0f, 1.0f};
        e.x = x;
        e.y = 0.6f;
        edges.push_back(e);
    };
    projector(1);
    edge(keystone_kind_softedge, 2.0f * h - g);
    // Runs only from three projectors on; each inner one gets an edge at both its seams.
    for (int i = 2; i <= n - 1; ++i) {
        edge(keystone_kind_softedge_mirrored, float(i - 1) / float(n) + g);
        projector(i);
        edge(keystone_kind_softedge, float(i) / float(n) - g);
    }
    projector(n);
    edge(keystone_kind_softedge_mirrored, 1.0f - 2.0f * h + g);
    // The soft edges follow all projectors in the list, although they were made in between.
    projectors.insert(projectors.end(), edges.begin(), edges.end());
    return projectors;
}

navigator_view_transform navigator_transform(float x1, float y1, float x2, float y2)
{
    navigator_view_transform view;
    const float extent = std::max(x2 - x1, y2 - y1);
    // The longer side decides the zoom, so the whole area fits; an area without extent gets zoom
    // 1.
    view.zoom = extent > 0.0f ? std::clamp(1.0 / double(extent), 1.0, 100.0) : 1.0;
    // Chosen so that (centre + pan) x zoom is 0.5: for x from 0.2 to 0.6 at zoom 2.5, the pan is
    // 0.2 - 0.4 = -0.2.
    view.pan_x = 0.5 / view.zoom - (double(x1) + double(x2)) * 0.5;
    view.pan_y = 0.5 / view.zoom - (double(y1) + double(y2)) * 0.5;
    return view;
}
