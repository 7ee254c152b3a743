/*
 * Moves the windows settings between the configuration and a modal dialog. run() asks for the
 * password, holds the frame loop, fills the dialog and, only after OK, stores it and asks about a
 * restart if one is needed. fill() and store() mirror each other, so a setting has to use the same
 * path and key in both. Indices that a control cannot show are treated in two ways: most fall back
 * to the first choice, while those of the SDI page survive unchanged.
 */
#include "app/qel_windows_settings.h"

#include "app/qel_app.h"
#include "app/qel_frame.h"
#include "app/qel_slaveframe.h"
#include "compositing/qel_sdi_output.h"
#include "compositing/qel_trackmanager.h"
#include "dialogs/qel_dialogwindows.h"
#include "dialogs/qel_password_protector.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "shell/window_helpers.h"
#include "widgets/modal_dialogs.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>

namespace {

// These prefixes are shared by fill() and store(); a path spelled differently in one of them would
// make a saved value come back as its default.
const char* const ws_main_path = "/windows/main/";
const char* const ws_out_path = "/windows/out/";
const char* const ws_misc_path = "/windows/misc/";
const char* const ws_set_path = "/windows/defaultset/";
const char* const ws_preload_path = "/windows/misc/preload";
const char* const ws_playlist_path = "/windows/misc/playlistgrid";
const char* const ws_dome_path = "/windows/domeprojection/";
// Names the dialog's saved position: store() writes it and run() reads it back under this same
// name.
const char* const ws_dialog_name = "Windows";
// One position per line: four comma-separated numbers, a slash and a label. It is the default
// offered when no positions have been stored.
const char* const ws_default_layer_positions = "0,0,1024,768/XGA 1\n1024,0,1024,768/XGA 2\n2048,0,1024,768/XGA 3";

// Builds a relative path with the platform's own separator; it is used as the default when no clip
// is set.
wxString default_clip_path()
{
    return wxString("footage") + wxFileName::GetPathSeparator() + "WalkingMan_Outline_Loop_.avi";
}

// A radio box shows a stored index within its choices; one outside them leaves the first chosen.
void select_index(wxRadioBox* box, int index)
{
    // With three choices, a stored 2 selects the last one, while 3 or -1 selects the first. The
    // substitute is then the box's real selection, so store() writes 0 in place of the odd value.
    box->SetSelection(index >= 0 && index < static_cast<int>(box->GetCount()) ? index : 0);
}

// A choice of the SDI page shows a stored index; one outside its list shows nothing.
void select_index(wxChoice* choice, int index)
{
    // With four entries, a stored 7 clears the selection instead of picking an entry, which lets
    // stored_index() recognise the case later and keep the 7.
    choice->SetSelection(index >= 0 && index < static_cast<int>(choice->GetCount()) ? index : wxNOT_FOUND);
}

// What a choice of the SDI page stores: its selection, or the stored index it could not show.
int stored_index(const wxChoice* choice, int read)
{
    // Counterpart of the wxChoice overload above: an empty selection returns the value passed in
    // as read, so a stored 7 in a four-entry list is written back as 7, while a visible selection
    // of 2 is written as 2.
    return choice->GetSelection() == wxNOT_FOUND ? read : choice->GetSelection();
}

}  // namespace

// Each control gets its stored value or the default given here. The update calls follow the values
// they belong to, because they adjust dependent controls from what has just been set.
void qel_windows_settings::fill(qel_dialogwindows& d, qel_config& config, const std::vector<std::string>& layer_modes)
{
    // "Window UI"
    const bool specified = config.get_bool(ws_main_path, "rememberorspecify", true);
    // One stored flag drives two opposite buttons: true selects specify_placement, false selects
    // remember_placement. store() therefore writes only the first of them.
    d.specify_placement->SetValue(specified);
    d.remember_placement->SetValue(!specified);
    d.lock_window->SetValue(config.get_bool(ws_main_path, "lock_window", false));
    d.main_x->SetValue(config.get_int(ws_main_path, "posX", 10));
    d.main_y->SetValue(config.get_int(ws_main_path, "posY", 10));
    d.main_width->SetValue(config.get_int(ws_main_path, "sizeX", 1024));
    d.main_height->SetValue(config.get_int(ws_main_path, "sizeY", 512));
    // Comes after both placement buttons and the position and size fields are set, so it works on
    // the loaded state and not on the dialog's initial one.
    d.update_mainwindow_controls();

    // "Window Output"
    d.open_output_window->SetValue(config.get_bool(ws_out_path, "showoutwin", true));
    d.remove_decoration->SetValue(config.get_bool(ws_out_path, "removedecoration", false));
    d.output_x->SetValue(config.get_int(ws_out_path, "posX", 10));
    d.output_y->SetValue(config.get_int(ws_out_path, "posY", 10));
    d.output_width->SetValue(config.get_int(ws_out_path, "sizeX", 320));
    d.output_height->SetValue(config.get_int(ws_out_path, "sizeY", 240));
    d.different_rendersize->SetValue(config.get_bool(ws_out_path, "use_different_rendersize", false));
    d.render_width->SetValue(config.get_int(ws_out_path, "rendersizeX", 320));
    d.render_height->SetValue(config.get_int(ws_out_path, "rendersizeY", 240));
    // Needs different_rendersize to be set already, like the call for the main window above.
    d.update_rendersize_controls();

    // "Misc"
    d.output_cursor->SetValue(config.get_bool(ws_out_path, "showoutwincursor", true));
    // On a text control ChangeValue sends no text event, unlike SetValue, so filling the dialog
    // does not look like typing to its handlers.
    d.default_clip->ChangeValue(config.get_string(ws_misc_path, "defaultclip", default_clip_path()));
    d.wheel_target->SetValue(config.get_string(ws_misc_path, "defaulttarget", "---"));
    d.wheel_sensitivity->SetValue(config.get_int(ws_misc_path, "fadersensivity", 500));
    d.latitude->ChangeValue(config.get_string(ws_misc_path, "latitude", "52.5"));
    d.longitude->ChangeValue(config.get_string(ws_misc_path, "longitude", "13.5"));
    d.sun_trigger_delay->SetValue(config.get_int(ws_misc_path, "suntimes_trigger_offset", 0));
    d.daily_trigger_time->ChangeValue(config.get_string(ws_misc_path, "timer_daily_triggertime", "12:00"));
    d.show_splash->SetValue(config.get_bool(ws_misc_path, "showsplash", true));

    // "SDI Output"
    const qel_sdi_settings sdi = qel_sdi_settings::read();
    d.sdi_enable->SetValue(sdi.open_on_start);
    select_index(d.sdi_signal_format, sdi.signal_format);
    select_index(d.sdi_data_format, sdi.data_format);
    select_index(d.sdi_sync_source, sdi.sync_source);
    select_index(d.sdi_sync_type, sdi.sync_type);
    select_index(d.sdi_safe_area, sdi.safe_area);

    // "domeprojection"
    d.dome_correction->SetValue(config.get_bool(ws_dome_path, "open_on_start", false));

    // "Startup Actions"
    d.show_mode->SetValue(config.get_bool(ws_misc_path, "kiosk_mode", false));
    d.startup_showfile->ChangeValue(config.get_string(ws_misc_path, "defaultshowfile", ""));
    // A missing setting starts at index 1, whereas a stored index outside the box's choices ends
    // at 0.
    select_index(d.startup_set, config.get_int(ws_set_path, "type", 1));
    d.default_set_path->ChangeValue(config.get_string(ws_set_path, "defaultsetpath", ""));
    // Has to follow the selection of startup_set, which has only just been made.
    d.update_startset_controls();
    d.startup_command->ChangeValue(config.get_string(ws_misc_path, "default_start_io_command", ""));

    // "Layers"
    select_index(d.scale_mode, config.get_int(ws_misc_path, "scalemode", 0));
    select_index(d.repeat_mode, config.get_int(ws_misc_path, "repeatmode", 0));
    // Without any layer modes the default is empty text. In that case store() finds no match in
    // the list either, so the stored mode is left as it was.
    const wxString first_mode = layer_modes.empty() ? wxString() : wxString::FromUTF8(layer_modes.front());
    d.blit_mode->ChangeValue(config.get_string(ws_misc_path, "layer_blitmode", first_mode));
    d.layer_positions->ChangeValue(config.get_string(ws_misc_path, "layer_default_layerpos", ws_default_layer_positions));
    d.layer_fadein->SetValue(config.get_int(ws_misc_path, "layer_default_fadein", 500));
    // Whole percent, the fraction dropped; the small addition keeps a stored 0.29 (28.999... x 100)
    // at 29, so that an untouched "OK" does not lower it.
    d.layer_opacity->SetValue(
        static_cast<int>(config.get_double(ws_misc_path, "layer_default_fadein_value", 1.0) * 100.0 + 1e-9));
    d.layer_affect_preload->SetValue(config.get_bool(ws_misc_path, "layer_affect_preload", true));
    d.layer_affect_preload_no_opacity->SetValue(config.get_bool(ws_misc_path, "layer_affect_preload_no_opacity", true));
    d.clip_affect_preload->SetValue(config.get_bool(ws_misc_path, "clip_affect_preload", true));

    // "Set", "Track", "Preload/Playlist"
    d.patch_fadein->SetValue(config.get_int(ws_misc_path, "track_default_fadein", 2000));
    d.track_count->SetValue(config.get_int(ws_misc_path, "track_count", 2));
    d.crossfade_on_start->SetValue(config.get_bool(ws_misc_path, "crossfadeonstart", true));
    d.preload_cols->SetValue(config.get_int(ws_preload_path, "cols", 3));
    d.preload_rows->SetValue(config.get_int(ws_preload_path, "rows", 5));
    d.playlist_cols->SetValue(config.get_int(ws_playlist_path, "cols", 3));
    d.playlist_rows->SetValue(config.get_int(ws_playlist_path, "rows", 20));
    d.max_fade_time->SetValue(config.get_int(ws_playlist_path, "max_fade_time", 100000));

    // Must stay last, so that every control already holds its loaded value. After OK, run() asks
    // the dialog whether a restart setting changed; a control filled after this call could be
    // taken for a change made by the user.
    d.note_restart_values();
}

// Reads the controls only, so the dialog must still exist. run() calls it after OK alone; a
// cancelled dialog leaves even its saved position untouched.
void qel_windows_settings::store(qel_dialogwindows& d, qel_config& config, const std::vector<std::string>& layer_modes)
{
    store_dialog_position(config, ws_dialog_name, d.GetPosition());

    // The opposite button, remember_placement, is not written, since fill() derives it from this
    // flag.
    config.set_bool(ws_main_path, "rememberorspecify", d.specify_placement->GetValue());
    config.set_bool(ws_main_path, "lock_window", d.lock_window->GetValue());
    config.set_int(ws_main_path, "posX", d.main_x->GetValue());
    config.set_int(ws_main_path, "posY", d.main_y->GetValue());
    config.set_int(ws_main_path, "sizeX", d.main_width->GetValue());
    config.set_int(ws_main_path, "sizeY", d.main_height->GetValue());

    config.set_bool(ws_out_path, "showoutwin", d.open_output_window->GetValue());
    config.set_bool(ws_out_path, "removedecoration", d.remove_decoration->GetValue());
    config.set_int(ws_out_path, "posX", d.output_x->GetValue());
    config.set_int(ws_out_path, "posY", d.output_y->GetValue());
    config.set_int(ws_out_path, "sizeX", d.output_width->GetValue());
    config.set_int(ws_out_path, "sizeY", d.output_height->GetValue());
    config.set_bool(ws_out_path, "use_different_rendersize", d.different_rendersize->GetValue());
    config.set_int(ws_out_path, "rendersizeX", d.render_width->GetValue());
    config.set_int(ws_out_path, "rendersizeY", d.render_height->GetValue());
    config.set_bool(ws_out_path, "showoutwincursor", d.output_cursor->GetValue());

    // A radio box that fill() reset to its first choice is stored as 0, even if the user did not
    // touch it.
    config.set_int(ws_set_path, "type", d.startup_set->GetSelection());
    config.set_string(ws_set_path, "defaultsetpath", d.default_set_path->GetValue());

    config.set_string(ws_misc_path, "default_start_io_command", d.startup_command->GetValue());
    config.set_int(ws_misc_path, "fadersensivity", d.wheel_sensitivity->GetValue());
    config.set_string(ws_misc_path, "defaulttarget", d.wheel_target->GetValue());
    config.set_string(ws_misc_path, "defaultclip", d.default_clip->GetValue());
    config.set_string(ws_misc_path, "defaultshowfile", d.startup_showfile->GetValue());
    config.set_bool(ws_misc_path, "showsplash", d.show_splash->GetValue());
    config.set_bool(ws_misc_path, "kiosk_mode", d.show_mode->GetValue());
    config.set_bool(ws_misc_path, "clip_affect_preload", d.clip_affect_preload->GetValue());
    config.set_bool(ws_misc_path, "layer_affect_preload", d.layer_affect_preload->GetValue());
    config.set_bool(ws_misc_path, "layer_affect_preload_no_opacity", d.layer_affect_preload_no_opacity->GetValue());
    config.set_bool(ws_misc_path, "crossfadeonstart", d.crossfade_on_start->GetValue());
    config.set_int(ws_misc_path, "scalemode", d.scale_mode->GetSelection());
    config.set_int(ws_misc_path, "repeatmode", d.repeat_mode->GetSelection());
    // Only a name of the layer-mode list, exactly as it is written there.
    const std::string blit = d.blit_mode->GetValue().utf8_string();
    // The comparison is on UTF-8 bytes, so a name differing only in case or by a trailing space
    // does not match. The previous setting then stays in place and no error is shown.
    if (std::find(layer_modes.begin(), layer_modes.end(), blit) != layer_modes.end()) {
        config.set_string(ws_misc_path, "layer_blitmode", d.blit_mode->GetValue());
    }
    config.set_string(ws_misc_path, "layer_default_layerpos", d.layer_positions->GetValue());
    config.set_string(ws_misc_path, "latitude", d.latitude->GetValue());
    config.set_string(ws_misc_path, "longitude", d.longitude->GetValue());
    config.set_int(ws_misc_path, "suntimes_trigger_offset", d.sun_trigger_delay->GetValue());
    config.set_string(ws_misc_path, "timer_daily_triggertime", d.daily_trigger_time->GetValue());
    config.set_int(ws_misc_path, "layer_default_fadein", d.layer_fadein->GetValue());
    // The inverse of the percent conversion in fill(): 29 is stored as about 0.29 and comes back
    // as 29. Fractions of a percent do not survive, so a stored 0.295 is shown as 29 and written
    // as 0.29.
    config.set_double(ws_misc_path, "layer_default_fadein_value", d.layer_opacity->GetValue() * 0.01);
    config.set_int(ws_misc_path, "track_default_fadein", d.patch_fadein->GetValue());
    config.set_int(ws_misc_path, "track_count", d.track_count->GetValue());

    config.set_int(ws_preload_path, "cols", d.preload_cols->GetValue());
    config.set_int(ws_preload_path, "rows", d.preload_rows->GetValue());
    config.set_int(ws_playlist_path, "cols", d.playlist_cols->GetValue());
    config.set_int(ws_playlist_path, "rows", d.playlist_rows->GetValue());
    config.set_int(ws_playlist_path, "max_fade_time", d.max_fade_time->GetValue());

    // The SDI page cannot be edited: what it stores is what it showed.
    const qel_sdi_settings read = qel_sdi_settings::read();
    qel_sdi_settings sdi;
    // A checkbox can show either state, so this value needs no fallback to the one just read.
    sdi.open_on_start = d.sdi_enable->GetValue();
    sdi.signal_format = stored_index(d.sdi_signal_format, read.signal_format);
    sdi.data_format = stored_index(d.sdi_data_format, read.data_format);
    sdi.sync_source = stored_index(d.sdi_sync_source, read.sync_source);
    sdi.sync_type = stored_index(d.sdi_sync_type, read.sync_type);
    sdi.safe_area = stored_index(d.sdi_safe_area, read.safe_area);
    qel_sdi_output::store_settings(sdi);
    config.set_bool(ws_dome_path, "open_on_start", d.dome_correction->GetValue());
}

// Leaves early when the password is refused or the dialog ends without OK. In both cases store()
// is not reached and no restart question appears.
void qel_windows_settings::run(qelFrame& frame)
{
    if (!qel_password_protector::ask_to_unlock(nullptr)) {
        return;
    }
    // Declared outside the block because the dialog that supplies the answer is gone before the
    // question is asked.
    bool restart = false;
    {
        // No frame is drawn while the dialog is up: the output stands still.
        qel_frameloop_suspender suspend;
        qelApp& app = wxGetApp();
        qel_dialogwindows dialog(&frame, _("Output Windows"), app.output_frame);
        std::vector<std::string> layer_modes;
        // Without a track manager the list stays empty; the dialog still opens, but no blit mode
        // can be stored.
        if (qel_trackmanager* tracks = qel_trackmanager::instance()) {
            layer_modes = tracks->get_layer_modes();
        }
        // The reference is held from fill() through store(), so both work on the same
        // configuration object.
        singleton_ref<qel_config> config;
        fill(dialog, *config, layer_modes);
        dialog.Move(get_dialog_position(ws_dialog_name));
        // Compares with the dialog's own OK id; any other result discards the edits.
        if (dialog.ShowModal() != qel_dialogwindows::ok_id) {
            return;
        }
        store(dialog, *config, layer_modes);
        // Asked while the dialog still exists, as the answer depends on its controls.
        restart = dialog.restart_setting_changed();
    }
    if (!restart) {
        return;
    }
    message_box_request question;
    question.text = _("Please restart");
    question.title = _("Please restart");
    question.style = wxYES_NO;
    // Everything is stored by now, so answering no only puts off the restart. The close is queued
    // on the frame itself, and pending calls of a window are dropped when it is destroyed, so the
    // captured reference does not outlive it.
    if (modal_dialogs::current().show_message_box(question) == wxID_YES) {
        // The shutdown runs once this command has ended and its dialog is gone.
        frame.CallAfter([&frame] { frame.Close(); });
    }
}
