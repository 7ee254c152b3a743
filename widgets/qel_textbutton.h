#pragma once
// Buttons that show a text fitted to their box: long texts are shortened (paths to their file
// name, others to their ends around ".."), and scroll while the pointer hovers over them for more
// than half a second. Three specialisations: the file-name button (a file chosen in a file
// dialog on release), the editable text button (text entered in a dialog on double click) and the
// button that forwards every value set to its listener. GUI thread only.

#include "widgets/qel_button.h"

#include <cstdint>
#include <string>

class qel_textbutton : public virtual qel_button {
public:
    qel_textbutton() = default;

    // Stores the text; a non-empty one also updates fit_chars.
    void set_text(const std::string& value);
    std::string get_text() const { return text; }

    // The button's handling, then on hover the text in the status line and the highlight on; the
    // highlight goes off when the pointer concerns another widget.
    void on_pointer_event(const qel_pointer_event& event) override;
    // The face (lighter while highlighted), then the fitted text in light inside the last screen
    // rectangle.
    void draw() override;

    // Pixel height of the bitmap font.
    int32_t font_size = 8;
    std::string text;
    // Whether the last draw scrolled the text.
    uint8_t scrolling = 0;
    // Set while the pointer hovers over the button.
    uint8_t highlight = 0;
    // Estimate of how many characters of the text fit the box width.
    int32_t fit_chars = 10;
    // 0 left, 1 centred, 2 right.
    int32_t alignment = 0;
};

// How many characters of the font fit a width of so many pixels (truncated, never below 0).
int text_button_capacity(int font_size, float pixel_width);
// The part of a text a button n characters wide shows. A longer text loses its folders first
// (unless it scrolls); then, scrolling, it shows the n characters of " " + text + " " from an
// offset that grows by one every 100 ms after the first 500 ms of hovering (elapsed_ms) and
// starts over; otherwise its first and last characters around "..". Characters are code points.
std::string fit_button_text(const std::string& text, int n, bool scrolling, int64_t elapsed_ms);

// A text button holding a file name, chosen in a file dialog on every release.
class qel_filenamebutton : public qel_textbutton {
public:
    // wildcard: the dialog's file-type filter, such as "Patch files (*.qeldmxpatch)|*.qeldmxpatch".
    explicit qel_filenamebutton(const std::string& wildcard);

    // Sets the filter and the dialog title from it; empties the default folder and file.
    void set_file_type(const std::string& wildcard);
    // On a release: the file dialog. A cancelled dialog asks "Clear entry?"; only Yes goes on with
    // an empty name. The chosen name becomes the text and the listener is told (code 9).
    void on_pointer_event(const qel_pointer_event& event) override;

    std::string wildcard;
    std::string dialog_title;
    std::string default_folder;
    std::string default_file;

private:
    void choose_file();
};

// A text button whose text is entered in a dialog on double click.
class qel_editabletextbutton : public qel_textbutton {
public:
    // On a double click: "Change Text"; OK sets the text and tells the listener (code 9).
    void on_pointer_event(const qel_pointer_event& event) override;
};

// A text button that tells its listener every value set, as passed (code 4).
class qel_internalvalueforwarding_textbutton : public qel_textbutton {
public:
    void set_value(float x) override;
    // A remote number is set (and so passed on) once, unclamped; no argument sets 1.
    bool receive_remote_value(const osc::ReceivedMessage& message, const std::string& text) override;
};
