#pragma once
// The IO programming map ("Drag-Drop IO Programming Map"): pictures of control hardware (a
// computer keyboard, a MIDI keyboard with knobs and faders, a DMX desk) with a facet over each key,
// knob and fader. A widget dropped on a facet becomes a mapping line of that hardware event; a
// click or drag on a facet plays the event; each facet shows its event's activity and value.
//
// The pictures and facet lists are data files beside the program: "./skin/keyboardmap.png" with
// "./skin/keyboardmap.xml", and the same for "midimap" and "dmxmap". A facet list is an element
// with "iotype" ("keyboard", "midi", "dmx") holding "face" elements with the area's corners "x1",
// "y1", "x2", "y2" in picture pixels (y downward), the pair "keyA", "keyB", and optionally
// "claviature" ("white", "black") and "comment".
//
// The map is drawn over the keystone editor while that shows its IO page (io_map_place_seam).
// GUI thread only.

#include "control/qel_mapfacet.h"
#include "shell/process_wide.h"
#include "shell/qel_seam.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_widget.h"
#include "widgets/widget_seams.h"

#include <wx/arrstr.h>

#include <memory>
#include <string>
#include <vector>

// Where the map lies: the box (canvas units) of the keystone editor while it shows its IO page
// and is not minimised.
class qel_io_map_place {
public:
    virtual ~qel_io_map_place() = default;
    // False while the map is not to be drawn.
    virtual bool io_page_box(float& x1, float& y1, float& x2, float& y2) = 0;
    // The part of the IO page its own controls leave free (canvas units), where the closed map
    // puts its choices and its strip; false when there is none to tell (the closed map then lies
    // where the open one starts).
    virtual bool io_page_strip(float& /*x1*/, float& /*y1*/, float& /*x2*/, float& /*y2*/) { return false; }
};
extern qel_seam<qel_io_map_place> io_map_place_seam;

// One picture of the map with its facets.
struct t_mappage {
    t_mappage() = default;
    t_mappage(const t_mappage&) = delete;
    t_mappage& operator=(const t_mappage&) = delete;
    ~t_mappage();

    // Loads the picture into a texture of the pool; false (reported) when it cannot be read.
    bool load_picture(const std::string& file_name);

    std::vector<std::unique_ptr<qel_mapfacet>> facets;
    unsigned int texture = 0;
    int width = 0;
    int height = 0;
    // The picture's part of its power-of-two texture.
    float u_extent = 1.0f;
    float v_extent = 1.0f;
    // The program folder, "./skin/" and the page name; the picture and facet list add ".png" and
    // ".xml".
    std::string base_path;
};

// The page with its picture and facets; a page whose picture or list does not read stays empty
// (reported).
std::unique_ptr<t_mappage> load_facet_page(const std::string& page_name);
// Reads the facet list into the page (which must have its picture).
void read_facets(t_mappage& page, const std::string& file_name);

// The action a widget dropped on a facet gets.
struct qel_drop_default {
    double delta = 0.0;
    double time = 0.0;
    int type = 1;
};
// For a facet of that io kind and style and a widget of that type; patch_number is the dropped
// patch's number in its set (patches only).
qel_drop_default drop_default(int io_kind, int style, int widget_type, int patch_number);

// Maps the dropped widget onto the facet's event: a line with the widget's address (a patch: the
// set) and the drop defaults, added to the device's current configuration.
void create_mapping_from_drop(qel_mapfacet& facet, const qel_ptr<qel_widget>& widget);

// A widget released over a facet of the map (any other target is ignored) gets its mapping.
class io_map_mapping_drop final : public qel_io_mapping_drop {
public:
    void create_mapping_from_drop(const qel_ptr<qel_widget>& facet, const qel_ptr<qel_widget>& widget) override;
};

class qel_programmablemap : public qel_widget, public process_wide<qel_programmablemap> {
public:
    // Builds the three pages, the page choice and the open-panel choice.
    qel_programmablemap();
    ~qel_programmablemap() override;

    int type_id() const override { return 17; }
    void on_pointer_event(const qel_pointer_event& event) override;
    // The page choice (index 0, code 1) chooses the page.
    void on_command(float index, float value, float parameter, float code) override;
    // Over the keystone editor's IO page: the two choices, the black box and, while open, the
    // current page's picture with its facets.
    void draw() override;
    // No outline.
    void draw_box_outline() override {}

    t_mappage* page(int i) const
    {
        return i >= 0 && i < static_cast<int>(pages.size()) ? pages[static_cast<size_t>(i)].get() : nullptr;
    }
    bool is_open() { return open_choice.get_value() > 0.5f; }

    std::vector<std::unique_ptr<t_mappage>> pages;
    int current_page = 0;
    wxArrayString page_names;
    qel_choice2 page_choice;
    qel_openpanelchoice open_choice;
};
