#pragma once
// The program's own dialogs behind the toolkit's questions: the message box, the integer field's
// "Number Settings", the route's expression editor and the playlist wizard, parented to the program's top window, and
// the script console behind the script handles' lines. use_program_dialogs puts them in place;
// start-up does it before any question can be asked. GUI thread only.

#include "widgets/modal_dialogs.h"

class program_dialogs : public modal_dialogs {
public:
    expression_answer edit_expression(const expression_request& request) override;
    number_entry_answer enter_number(const number_entry_request& request) override;
    int show_message_box(const message_box_request& request) override;
    playlist_wizard_answer playlist_wizard(const playlist_wizard_request& request) override;
};

// Makes the program's dialogs the toolkit's standard ones and the script console the place where
// script handles print.
void use_program_dialogs();
