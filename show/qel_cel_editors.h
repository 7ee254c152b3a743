#pragma once
// The editing controls all playlist cels share: made with the first cel, deleted with the last.
// The grid's selected cel loads its values into them and becomes their listener; each control
// reports to it under its index (qel_playlistitem's change table). GUI thread only.

#include "widgets/qel_choice.h"
#include "widgets/qel_choice2.h"
#include "widgets/qel_intcontrol.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_symbolbuttons.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_texturedbutton.h"

#include <wx/arrstr.h>

struct qel_cel_editors {
    enum index {
        preload_index = 0,
        text_or_media = 1,
        title_text = 2,
        play_mode = 3,
        trigger_mode = 4,
        fade_in = 5,
        fade_out = 6,
        repeat = 7,
        clear_on_end = 8,
        io_command = 9,
        keystone_file = 10,
        delete_keystone = 11,
        fade_time = 12,
        fade_value = 13,
        date = 14,
        time = 15,
        when = 16,
        direction = 17,
        jump_amount = 18,
    };

    // Builds and sets up every control; the fade bounds come from "max_fade_time" (100000) and
    // "max_fade_time_step" (250) under "/windows/misc/playlistgrid".
    qel_cel_editors();

    // The element lists the choices show (before the choices, which point at them).
    wxArrayString play_modes;
    wxArrayString trigger_modes;
    wxArrayString sources;
    wxArrayString whens;
    wxArrayString directions;

    qel_choice clear_on_end_choice;
    qel_choice2 play_mode_choice;
    qel_choice2 trigger_mode_choice;
    qel_choice2 text_or_media_choice;
    qel_editabletextbutton title_text_field;
    qel_intcontrol fade_in_control{false};
    qel_intcontrol fade_out_control{false};
    qel_intcontrol preload_index_control{true};
    qel_intcontrol repeat_control{false};
    qel_intcontrol fade_time_control{false};
    qel_slider_ext fade_value_slider;
    qel_textbutton caption_button;
    qel_editabletextbutton io_command_field;
    qel_texturedbutton preview_button;
    qel_filenamebutton keystone_file_button;
    qel_deletebutton delete_button;
    qel_choice2 when_choice;
    qel_textbutton date_button;
    qel_textbutton time_button;
    qel_choice2 direction_choice;
    qel_intcontrol jump_amount_control{true};

    // The drawing position of the properties area while it is drawn.
    float x = 0.0f;
    float y = 0.0f;
};
