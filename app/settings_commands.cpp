/*
 * Connects menu commands to three settings dialogs and to reloading the effects. Each dialog
 * command asks for the password, fills its dialog, moves it to its saved position and stores the
 * position and values only after OK. The shader command ends by renaming packs and calling
 * reload_effects(), which is also a menu command of its own and then runs without a password.
 */
#include "app/settings_commands.h"

#include "app/qel_frame.h"
#include "compositing/qel_effectmanager.h"
#include "compositing/qel_render.h"
#include "dialogs/qel_dialog_shaders.h"
#include "dialogs/qel_dialogfilecache.h"
#include "dialogs/qel_dialogperfstab.h"
#include "dialogs/qel_password_protector.h"
#include "shell/glcontextfence.h"
#include "shell/log.h"
#include "shell/program_path.h"
#include "shell/qel_config.h"
#include "shell/window_helpers.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/radiobox.h>

namespace {

void open_stability_settings(wxFrame& frame)
{
    // The password prompt belongs to the application's top window, or to no window while there is
    // no application object.
    if (!qel_password_protector::ask_to_unlock(wxTheApp ? wxTheApp->GetTopWindow() : nullptr)) {
        return;
    }
    qel_dialogperfstab dialog(&frame, "Stability and Performance");
    dialog.fill();
    dialog.Move(get_dialog_position("Stability"));
    if (dialog.ShowModal() != wxID_OK) {
        return;
    }
    {
        // The block gives the configuration reference back before write_back() runs.
        singleton_ref<qel_config> config;
        store_dialog_position(*config, "Stability", dialog.GetPosition());
    }
    dialog.write_back();
}

void open_filecache_settings(wxFrame& frame)
{
    if (!qel_password_protector::ask_to_unlock(wxTheApp ? wxTheApp->GetTopWindow() : nullptr)) {
        return;
    }
    qel_dialogfilecache dialog(&frame, "File Cache Settings");
    int mode = 2;
    {
        singleton_ref<qel_config> config;
        mode = config->get_int("/filecache/", "usecache", 2);
    }
    // Modes 0 to 2 are valid; a stored 5 or -1 is shown as 2, the same as a missing setting.
    dialog.cache_mode->SetSelection(mode >= 0 && mode <= 2 ? mode : 2);
    // Setting a radio box from code sends no event, so the handler is called by hand to bring the
    // dialog in line with the selected mode.
    dialog.on_cache_mode();
    dialog.Move(get_dialog_position("Filecache"));
    if (dialog.ShowModal() != wxID_OK) {
        return;
    }
    {
        singleton_ref<qel_config> config;
        store_dialog_position(*config, "Filecache", dialog.GetPosition());
    }
    {
        singleton_ref<qel_config> config;
        config->set_int("/filecache/", "usecache", dialog.cache_mode->GetSelection());
    }
    dialog.store_path_text();
}

std::string effects_folder()
{
    // The manager's folder wins; without a manager it is the "effects" folder at the program path,
    // so the shader dialog can still be filled.
    const qel_effectmanager* effects = qel_effectmanager::instance();
    const wxString folder = effects ? effects->get_effects_folder() : make_program_path("effects");
    return folder.utf8_string();
}

void open_shader_settings(wxFrame& frame)
{
    if (!qel_password_protector::ask_to_unlock(wxTheApp ? wxTheApp->GetTopWindow() : nullptr)) {
        return;
    }
    const std::string folder = effects_folder();
    qel_dialog_shaders dialog(&frame, "Shaders");
    dialog.fill(folder);
    dialog.Move(get_dialog_position("Shader"));
    const int answer = dialog.ShowModal();
    // A download still under way ends with the dialog, before the packs are renamed and loaded.
    dialog.stop_download();
    if (answer != wxID_OK) {
        return;
    }
    {
        singleton_ref<qel_config> config;
        store_dialog_position(*config, "Shader", dialog.GetPosition());
    }
    // The renames come before the reload because the reload reads the same folder; in the other
    // order the effects would be loaded under the old names.
    apply_pack_renames(folder, dialog.row_names());
    reload_effects();
}

}  // namespace

void reload_effects()
{
    qel_effectmanager* effects = qel_effectmanager::instance();
    // Without an effect manager there is nothing to reload, and the command ends silently.
    if (!effects) {
        return;
    }
    // Stays in force until the function returns, so it covers the loading and the renderer's
    // refresh alike.
    glcontextfence fence;
    effects->load_effects(effects->get_effects_folder());
    // The refresh follows the load, so the renderer sees the new effects; without a renderer only
    // the manager is updated.
    if (qel_render* render = qel_render::instance()) {
        render->refresh_effect_list();
    }
    log_printf("effects reloaded from %s: %zu effects", effects->get_effects_folder().utf8_string().c_str(),
               effects->user_effect_names.size());
}

// The handlers keep a reference to the frame, but they are bound to that same frame and so go away
// with it. Calling this twice for one frame would leave two handlers for each command.
void bind_settings_commands(wxFrame& frame)
{
    frame.Bind(wxEVT_MENU, [&frame](wxCommandEvent&) { open_stability_settings(frame); }, ID_SETTINGS_STABILITY);
    frame.Bind(wxEVT_MENU, [&frame](wxCommandEvent&) { open_filecache_settings(frame); }, ID_SETTINGS_FILECACHE);
    frame.Bind(wxEVT_MENU, [&frame](wxCommandEvent&) { open_shader_settings(frame); }, ID_SETTINGS_SHADER);
    frame.Bind(wxEVT_MENU, [](wxCommandEvent&) { reload_effects(); }, ID_RELOAD_EFFECTS);
}
