#pragma once
// The panel of the keystone editor's "Pivot" page: edits the selected keystone pivots, several at
// once: their texture coordinates ("Hor", "Ver", typed in the spin control), their position as
// whole output pixels ("Pixel X", "Pixel Y") and their colour. A value can be edited only while
// every selected pivot shares it: a control whose value differs among them is disabled. The
// editor hands the panel its pivot selection when it opens the page. GUI thread only.

#include "keystone/qel_keystone2pivot.h"
#include "shell/qel_ptr.h"
#include "widgets/qel_button.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_colorpicker.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_textbutton.h"

#include <wx/arrstr.h>

#include <vector>

class qel_keystone2pivotcontrol : public qel_button {
public:
    enum control_index { hor_index = 0, ver_index = 1, spin_index = 2, pixel_x_index = 3, pixel_y_index = 4,
                         color_index = 5 };

    // The controls report to the panel; Pixel X and Pixel Y range over -10 % to 110 % of the
    // render size.
    qel_keystone2pivotcontrol();
    ~qel_keystone2pivotcontrol() override;
    int type_id() const override { return 32; }

    // The pivots the panel edits from now on; the controls show their shared values. An empty
    // selection leaves every control as it was.
    void set_pivots(std::vector<qel_ptr<qel_keystone2pivot>> selection);
    // Writes the shared values into the pivots of each list (nothing while the panel sets its
    // controls).
    void apply_to_pivots();
    void on_command(float index, float value, float parameter, float code) override;
    void draw() override;

    wxArrayString mode_texts;
    qel_choice2 mode_choice;
    qel_spinctrl spin;
    qel_textbutton hor_button;
    qel_textbutton ver_button;
    qel_intcontrol pixel_x{false};
    qel_intcontrol pixel_y{false};
    qel_colorpicker color_picker;
    // 0 Hor, 1 Ver.
    int spin_target = 0;
    bool active = true;
    // The pivots that share the first one's u, v, colour (all), relative x and relative y.
    std::vector<qel_ptr<qel_keystone2pivot>> hor_list;
    std::vector<qel_ptr<qel_keystone2pivot>> ver_list;
    std::vector<qel_ptr<qel_keystone2pivot>> color_list;
    std::vector<qel_ptr<qel_keystone2pivot>> pixel_x_list;
    std::vector<qel_ptr<qel_keystone2pivot>> pixel_y_list;
    rgba_color color;
    double hor = 0.0;
    double ver = 0.0;
    double pixel_x_value = 0.0;
    double pixel_y_value = 0.0;
};
