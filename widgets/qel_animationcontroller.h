#pragma once
// The animation panel of the keystone editor, reachable remotely as "/qel/keystone_io_animator":
// its slider position, passed through its curve, drives every animateable it holds. "State 1"
// and "State 2" store the first and second state of those objects, "Set Selection" takes the
// keystone editor's selection as the set, "Show" selects the animated pivots. The set is not
// owned: an animateable leaves it when destroyed. GUI thread only.

#include "widgets/qel_animateable.h"
#include "widgets/qel_choice.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_spinctrl.h"
#include "widgets/qel_splinecontrol.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widget.h"

#include <functional>
#include <set>
#include <vector>

class qel_pivot;

class qel_animationcontroller : public qel_widget {
public:
    // Listener indices of the members.
    enum member_index { slider_index = 0, state1_index, state2_index, set_selection_index, show_index };

    qel_animationcontroller();
    // Releases every held animateable (they stay alive).
    ~qel_animationcontroller() override;

    int type_id() const override { return 40; }

    void add_animateable(qel_animateablebase* object);
    void remove_animateable(qel_animateablebase* object);
    const std::set<qel_animateablebase*>& get_animateables() const { return animateables; }

    // Member notifications: the slider's moves, the four buttons' releases.
    void on_command(float index, float value, float parameter, float code) override;
    // Applies the curve value at the slider position to every animateable when the slider moved.
    void tick() override;
    void draw() override;
    // Element "AnimationController": "animationtitle", the curve, one "AnimateableRef" per object.
    void save_xml(TiXmlElement* parent) override;
    // Reads the child "AnimationController" of the element.
    void load_xml(const TiXmlElement* element, int64_t load_base) override;
    // The widget value and the slider.
    void set_value(float x) override;

    // Asks before replacing a non-empty set, then takes the keystone editor's selection.
    void set_selection();
    // The pivot selection becomes the held pivots.
    void show_animated_pivots();

    // Members.
    qel_openpanelchoice open_switch;
    qel_editabletextbutton title;
    qel_textbutton set_selection_button;
    qel_textbutton show_button;
    qel_textbutton state1_button;
    qel_textbutton state2_button;
    qel_slider slider;
    qel_spinctrl spin;
    qel_splinecontrol curve;

    // The slider value last applied; -1 so that the first tick applies.
    double last_applied = -1.0;
    std::set<qel_animateablebase*> animateables;
};
