#pragma once
// The panel of the keystone editor's "Element" page: edits the selected keystone elements, several
// at once: their Bezier grade, pivots per side, rotation (tenths of a degree) and scale (percent),
// their drawing order ("++" to the top, "+" one up, "-" one down, "--" to the bottom), a copy of
// one element ("Duplicate"), the 3DS mesh of one element ("Load 3DS", then its projector and viewer
// and their fields of view in degrees) and the picture an element shows in place of the output ("Video" for
// the output; pictures are the PNG files under "skin/keystone", grouped by their folder). A value
// that differs among the selected elements shows "---" and cannot be changed. The editor hands
// the panel its selection when it opens the page. GUI thread only.

#include "keystone/qel_keystone2element.h"
#include "shell/qel_ptr.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_textbutton.h"

#include <wx/arrstr.h>

#include <string>
#include <vector>

class qel_keystone2elementcontrol : public qel_widget {
public:
    enum control_index {
        grade_index = 10000,
        pivots_index = 10001,
        rotation_index = 10002,
        scale_index = 10003,
        order_top_index = 10004,
        order_up_index = 10005,
        order_down_index = 10006,
        order_bottom_index = 10007,
        duplicate_index = 10008,
        load_mesh_index = 10009,
        viewer_mesh_index = 10010,
        projector_mesh_index = 10011,
        viewer_fov_index = 10012,
        projector_fov_index = 10013,
        picture_index = 10014,
        group_index = 10015,
    };

    // The controls report to the panel; the pictures of "skin/keystone" are listed once.
    qel_keystone2elementcontrol();
    ~qel_keystone2elementcontrol() override;
    int type_id() const override { return 34; }

    // The elements the panel edits from now on; the controls show their shared values. An empty
    // list leaves every control as it was.
    virtual void show_elements(std::vector<qel_ptr<qel_keystone2element>> elements);
    void refresh();
    // The one current element; empty (reported when asked) with none or several.
    qel_ptr<qel_keystone2element> get_single_element(bool report);
    // Writes changed values of the four number fields into the elements that share them.
    void apply_to_elements();
    void on_command(float index, float value, float parameter, float code) override;
    // "Load 3DS": asks for a file and loads it as the single element's mesh.
    void load_mesh_file();
    void draw() override;

    // The picture and group names under the folder (sorted, no duplicates): "Video" and each PNG
    // file's name up to its first ".", and the names of the folders that hold them.
    static void list_pictures(const std::string& folder, wxArrayString& pictures, wxArrayString& groups);

    std::vector<qel_ptr<qel_keystone2element>> current;
    qel_intcontrol grade_control{false};
    qel_intcontrol pivots_control{false};
    qel_intcontrol rotation_control{false};
    qel_intcontrol scale_control{false};
    std::vector<qel_ptr<qel_textbutton>> order_buttons;
    qel_textbutton load_mesh_button;
    // They show the first element's name lists while it has a mesh.
    qel_choice2 projector_mesh_choice;
    qel_choice2 viewer_mesh_choice;
    qel_intcontrol viewer_fov_control{false};
    qel_intcontrol projector_fov_control{false};
    qel_textbutton duplicate_button;
    // What the mesh choices show for an element without a mesh.
    wxArrayString no_mesh_names;
    wxArrayString group_names;
    wxArrayString picture_names;
    qel_choice2 group_choice;
    qel_choice2 picture_choice;
    bool armed = true;
    std::vector<qel_ptr<qel_keystone2element>> grade_list;
    std::vector<qel_ptr<qel_keystone2element>> pivots_list;
    std::vector<qel_ptr<qel_keystone2element>> rotation_list;
    std::vector<qel_ptr<qel_keystone2element>> scale_list;
    int first_scale = 100;
    int first_grade = 2;
    int first_grid_size = 2;
    double first_rotation = 0.0;

private:
    qel_textbutton order_button_parts[4];
};
