#include "app/program_seams.h"

#include "app/qel_app.h"
#include "app/qel_slaveframe.h"
#include "app/showfile.h"
#include "compositing/compositing_addresses.h"
#include "compositing/compositing_seams.h"
#include "compositing/qel_render.h"
#include "compositing/qel_render_outputs.h"
#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "control/qel_ecue_output.h"
#include "control/qel_iobase.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_linksunten.h"
#include "control/qel_osc.h"
#include "control/qel_programmablemap.h"
#include "control/qel_script_engine.h"
#include "control/script_grabbers.h"
#include "dialogs/program_dialogs.h"
#include "dialogs/qel_jsconsole.h"
#include "dialogs/qel_preloadloadprogress.h"
#include "keystone/qel_keystone2.h"
#include "keystone/qel_keystone2element.h"
#include "media/compression_settings.h"
#include "media/media_seams.h"
#include "media/qel_mediamanager.h"
#include "shell/load_progress.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "shell/qel_seam.h"
#include "shell/window_title.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"
#include "show/show_addresses.h"
#include "show/show_seams.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_remote_address.h"
#include "widgets/route_devices.h"
#include "widgets/script_console.h"
#include "widgets/ui_picture.h"
#include "widgets/widget_seams.h"
#include "shell/key_receiver.h"

#include <wx/app.h>

namespace {

qelApp* running_app()
{
    return dynamic_cast<qelApp*>(wxTheApp);
}

// The main window's title and capture menu, and the output window's size.
class app_window_title final : public qel_window_title {
public:
    void set_document(const wxString& name) override
    {
        if (qelApp* app = running_app()) {
            app->set_title_document(name);
        }
    }
    void set_modified(bool saved) override
    {
        if (qelApp* app = running_app()) {
            app->set_title_modified(saved);
        }
    }
};

class app_capture_menu final : public qel_capture_menu {
public:
    bool record_before_keystone() override
    {
        qelApp* app = running_app();
        return !app || app->record_before_keystone();
    }
    void show_capture_state(bool capturing) override
    {
        if (qelApp* app = running_app()) {
            app->set_capture_menu_state(capturing);
        }
    }
};

class app_output_window final : public qel_output_window {
public:
    bool client_size(int& width, int& height) override
    {
        qelApp* app = running_app();
        qelSlaveframe* frame = app ? app->output_frame : nullptr;
        if (!frame || !frame->IsShown() || frame->IsIconized()) {
            return false;
        }
        frame->GetClientSize(&width, &height);
        return true;
    }
};

// Interface pictures are media of the media manager while it exists.
class manager_picture_opener final : public ui_picture_opener {
public:
    ui_picture* open_ui_picture(const std::string& name, bool internal) override
    {
        qel_mediamanager* manager = qel_mediamanager::instance();
        return manager ? manager->open_ui_picture(name, internal) : nullptr;
    }
};

// Every root of the address grammar: the compositing managers', the show's and the keystone
// editor's.
class program_address_roots final : public qel_address_roots {
public:
    bool find_fixed(const std::string& path, qel_ptr<qel_widget>& found) override
    {
        for (qel_address_roots* roots : parts) {
            if (roots->find_fixed(path, found)) {
                return true;
            }
        }
        return false;
    }
    bool resolve_root(const std::string& root, qel_address_tokens& rest, qel_ptr<qel_widget>& found) override
    {
        for (qel_address_roots* roots : parts) {
            if (roots->resolve_root(root, rest, found)) {
                return true;
            }
        }
        return false;
    }
    std::string owned_widget_path(const qel_widget* owner, const qel_widget* widget) override
    {
        return compositing.owned_widget_path(owner, widget);
    }

private:
    compositing_address_roots compositing;
    show_address_roots show;
    keystone_address_roots keystone;
    qel_address_roots* const parts[3] = {&compositing, &show, &keystone};
};

// The editor holds a keystone editor; keys reach it through the keyboard device while the
// keystone tab is active. The keystone editor has no key listener of its own yet: routing only
// says whether the keyboard device exists.
class program_keystone_editing final : public qel_keystone_editing {
public:
    std::unique_ptr<qel_widget> make_keystone_editor() override { return std::make_unique<qel_keystone2>(); }
    bool route_keys_to_keystone(bool /*enter*/) override { return qel_iokeyboard::instance() != nullptr; }
};

// The keystone editor selects no pivots of its own yet: nothing to animate.
class program_keystone_selection final : public qel_keystone_selection {
public:
    std::vector<qel_animateablebase*> selected_animateables() override { return {}; }
};

// The IO programming map draws no facets yet, so nothing can be dropped on one.
class program_mapping_drop final : public qel_io_mapping_drop {
public:
    void create_mapping_from_drop(const qel_ptr<qel_widget>& /*facet*/, const qel_ptr<qel_widget>& widget) override
    {
        qel_widget* dropped = widget.get();
        log_printf("IO programming map - no mapping made for %s: the map has no facets yet",
                   dropped ? dropped->get_label().c_str() : "a widget");
    }
};

// What remote control loads: a track blob into the active track, show files, keystone files.
class program_remote_loaders final : public qel_remote_loaders {
public:
    void load_track(const TiXmlElement& track) override
    {
        if (qel_trackmanager* tracks = qel_trackmanager::instance()) {
            tracks->load_active_track_xml(&track);
        }
    }
    void load_showfile(const std::string& file) override { ::load_showfile(wxString::FromUTF8(file)); }
    void load_keystonefile(const std::string& file) override
    {
        qel_editor* editor = qel_editor::instance();
        if (!editor || !editor->load_keystone_file(file)) {
            log_printf("remote control - keystone file %s not loaded", file.c_str());
        }
    }
};

// The elements of the editor's keystone editor, found by the name they show. No element grabs
// anything yet, so every element answers the grab of an element that is no grabber.
class keystone_script_grabbers : public qel_script_grabbers {
public:
    qel_ptr<qel_widget> find_element(const std::string& name) override
    {
        qel_editor* editor = qel_editor::instance();
        qel_keystone2* keystone = editor ? editor_keystone(*editor) : nullptr;
        if (!keystone) {
            return qel_ptr<qel_widget>();
        }
        for (const qel_ptr<qel_keystone2element>& element : keystone->elements) {
            if (qel_keystone2element* found = element.get(); found && found->get_label() == name) {
                return qel_ptr<qel_widget>(found);
            }
        }
        return qel_ptr<qel_widget>();
    }
    void grab_size(qel_widget&, int& width, int& height) override
    {
        width = 0;
        height = 0;
    }
    void copy_grab(qel_widget&, uint8_t*) override {}
};

}  // namespace

void fill_program_seams()
{
    // Each implementation lives as long as the program and reaches its manager when called.
    static program_dialogs dialogs;
    static jsconsole_printer console;
    static app_window_title title;
    static app_capture_menu capture_menu;
    static app_output_window output_window;
    static preloadloadprogress_target load_progress;
    static io_route_devices route_devices;
    static io_midi_feedback midi_feedback;
    static osc_remote_link remote_link;
    static editor_keystone_pass keystone_pass;
    static set_patch_store patch_store;
    static editor_clip_pool clip_pool;
    static linksunten_status_line status_line;
    static editor_kiosk_overlay kiosk_overlay;
    static program_mapping_drop mapping_drop;
    static program_keystone_selection keystone_selection;
    static track_layer_chain layer_chain;
    static qel_screen_pixel_reader screen_pixels;
    static manager_picture_opener picture_opener;
    static program_address_roots address_roots;
    static editor_clip_maker clip_maker;
    static editor_compression_listener compression_listener(remote_link_seam);
    static render_output_texture output_texture;
    static compression_settings_dialog compression_question;
    static program_keystone_editing keystone_editing;
    static program_remote_loaders remote_loaders;
    static keyboard_key_receiver key_receiver;
    static qel_ecue_output ecue_output;
    static qel_script_console_runner console_runner;
    static keystone_script_grabbers script_grabbers;

    modal_dialogs_seam.fill(&dialogs);
    script_console_seam.fill(&console);
    window_title_seam.fill(&title);
    capture_menu_seam.fill(&capture_menu);
    output_window_seam.fill(&output_window);
    load_progress_seam.fill(&load_progress);
    route_devices_seam.fill(&route_devices);
    midi_feedback_seam.fill(&midi_feedback);
    remote_link_seam.fill(&remote_link);
    keystone_pass_seam.fill(&keystone_pass);
    patch_store_seam.fill(&patch_store);
    clip_pool_seam.fill(&clip_pool);
    status_line_seam.fill(&status_line);
    kiosk_overlay_seam.fill(&kiosk_overlay);
    io_mapping_drop_seam.fill(&mapping_drop);
    keystone_selection_seam.fill(&keystone_selection);
    layer_chain_seam.fill(&layer_chain);
    screen_pixels_seam.fill(&screen_pixels);
    ui_picture_opener_seam.fill(&picture_opener);
    address_roots_seam.fill(&address_roots);
    media_clip_maker_seam.fill(&clip_maker);
    compression_listener_seam.fill(&compression_listener);
    output_texture_source_seam.fill(&output_texture);
    compression_question_seam.fill(&compression_question);
    keystone_editing_seam.fill(&keystone_editing);
    remote_loaders_seam.fill(&remote_loaders);
    key_receiver_seam.fill(&key_receiver);
    ecue_output_seam.fill(&ecue_output);
    console_line_runner_seam.fill(&console_runner);
    script_grabbers_seam.fill(&script_grabbers);
}

int report_empty_seams()
{
    const std::vector<std::string> empty = qel_seam_base::empty_seams();
    for (const std::string& name : empty) {
        log_printf("program_seams - seam not filled: %s", name.c_str());
    }
    const size_t seams = qel_seam_base::all().size();
    log_printf("program_seams - %d of %d seams filled", static_cast<int>(seams - empty.size()), static_cast<int>(seams));
    return static_cast<int>(empty.size());
}
