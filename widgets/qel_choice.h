#pragma once
// The on/off controls: a choice toggles between 0 and 1 on every click and shows a cross while on;
// the open/close choice of folding panels shows a triangle instead; the toggleable text button is
// a text button with a choice's state that turns red while on; the picture button shows one of
// three pictures. A choice is on while its value is above 0.5; its state is saved in XML
// ("Choice") and kept in its undo history. GUI thread only.

#include "widgets/qel_button.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_undoable.h"
#include "widgets/ui_picture.h"

#include <string>

class qel_choice : public qel_undoable<bool>, public virtual qel_button {
public:
    // Off.
    qel_choice();

    bool is_on() { return get_value() > 0.5f; }

    int type_id() const override { return 12; }
    // On a release the value flips first (1 to 0, 0 to 1, anything between to 0): the listener
    // hears of the new value, then of the release.
    void on_pointer_event(const qel_pointer_event& event) override;
    void set_value(float x) override;
    // The button's face, with a light cross while on.
    void draw() override;
    // Element "Choice" with "value", the widget's "InnerWidget" inside.
    void save_xml(TiXmlElement* parent) override;
    void load_xml(const TiXmlElement* element, int64_t base) override;

    // History: the state is is_on; applying one sets 1 or 0 and tells the listener.
    bool get_state() override { return is_on(); }
    void set_state(bool state) override;
    void undo() override { qel_undoable<bool>::undo(); }
    void redo() override { qel_undoable<bool>::redo(); }
    // A press records the state when the history is empty; a release always records it.
    void on_press() override;
    void on_release() override;
};

// The open/close switch of a folding panel: on means open.
class qel_openpanelchoice : public qel_choice {
public:
    // A triangle pointing down while open, right while closed.
    void draw() override;
};

class qel_toggleabletextbutton : public qel_textbutton, public qel_choice {
public:
    qel_toggleabletextbutton() = default;

    int type_id() const override { return 12; }
    // The toggle runs with the listener put aside; the text button's handling then tells the
    // listener once, with the event code.
    void on_pointer_event(const qel_pointer_event& event) override;
    // Red while on, then the text button's draw.
    void draw() override;
    void set_value(float x) override { qel_choice::set_value(x); }
    void save_xml(TiXmlElement* parent) override { qel_choice::save_xml(parent); }
    void load_xml(const TiXmlElement* element, int64_t base) override { qel_choice::load_xml(element, base); }
    void undo() override { qel_choice::undo(); }
    void redo() override { qel_choice::redo(); }
    void on_press() override { qel_choice::on_press(); }
    void on_release() override { qel_choice::on_release(); }
};

// A toggleable text button showing a picture: the normal one, the hover one while the pointer is
// over it, the on one while it is on (on wins over hover). A picture that failed to open is
// replaced by the normal one; without a normal picture the button draws nothing.
class qel_mousesensitive_texture_button : public qel_toggleabletextbutton {
public:
    qel_mousesensitive_texture_button(const std::string& normal, const std::string& hover, const std::string& when_on);
    explicit qel_mousesensitive_texture_button(const std::string& picture);

    void draw() override;

    // Media of the media manager, seen as pictures of the interface.
    ui_picture* normal_picture = nullptr;
    ui_picture* hover_picture = nullptr;
    ui_picture* on_picture = nullptr;
    // The picture chosen by the last draw.
    ui_picture* shown_picture = nullptr;

private:
    // Opens the three pictures through the media manager (null where one fails or no manager exists).
    void load_button_pictures(const std::string& normal, const std::string& hover, const std::string& when_on);
};
