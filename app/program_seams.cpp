/*
 * Joins interfaces that other folders call to the objects that do the work. Each small class here
 * looks up the running app, editor or device when it is called, passes the call on, and gives a
 * neutral answer (false, 0, null or nothing done) where that object is missing. Because no manager
 * pointer is kept between calls, the classes can be registered before the managers are made.
 * fill_program_seams creates one static object per interface and hands its address to the matching
 * seam; report_empty_seams later logs which seams got none.
 */
#include "app/program_seams.h"

#include "app/qel_app.h"
#include "app/qel_frame.h"
#include "app/qel_glcanvas.h"
#include "app/qel_slaveframe.h"
#include "app/showfile.h"
#include "shell/frame_values.h"
#include "compositing/compositing_addresses.h"
#include "compositing/compositing_seams.h"
#include "compositing/qel_render.h"
#include "compositing/qel_render_outputs.h"
#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "control/io_commands.h"
#include "control/osc_frame_clock.h"
#include "control/qel_ecue_output.h"
#include "control/qel_iobase.h"
#include "control/qel_iodmx.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "control/qel_iooptimus.h"
#include "control/qel_iotimer.h"
#include "control/qel_iotuio.h"
#include "control/qel_iowii.h"
#include "control/qel_linksunten.h"
#include "control/qel_osc.h"
#include "control/qel_programmablemap.h"
#include "control/qel_script_engine.h"
#include "control/script_grabbers.h"
#include "dialogs/program_dialogs.h"
#include "dialogs/qel_dialog_kioskmode.h"
#include "dialogs/qel_dialogwindows.h"
#include "dialogs/qel_jsconsole.h"
#include "dialogs/qel_preloadloadprogress.h"
#include "keystone/dome_wizard.h"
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
#include "show/playlist_io.h"
#include "show/qel_editor.h"
#include "show/key_panel_display.h"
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
#include "vcamfilter/client/filter_capture_source.h"

#include <wx/app.h>

namespace {

// The playlist's cues reach the IO devices; its time conditions and labels follow the IO timer's
// clock and its time warp.
class playlist_io_of_program : public qel_playlist_io {
public:
    // The leading :: picks the free function. Without it the name would resolve to this member,
    // which would call itself without end.
    void run_io_commands(const std::string& text) override { ::run_io_commands(text); }
    int64_t current_time_ms() override { return io_timer_now_ms(); }
    bool time_warp_texts(std::string& date, std::string& time) override
    {
        // Without a running time warp both strings stay as the caller passed them, so they may be
        // used only after a true result.
        if (!is_timewarp_running()) {
            return false;
        }
        date = get_timewarp_date_text();
        time = get_timewarp_time_text();
        return true;
    }
};

// The kiosk menu's entries run as simulated IO events.
class io_kiosk_commands : public kiosk_commands {
public:
    void run_io_commands(const std::string& text) override { ::run_io_commands(text); }
};

// The app as a qelApp, or null while no application object exists or it is of another type. Unlike
// wxGetApp, which casts without a check, the result has to be tested before use.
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
    // The flag means "saved", not "modified": true ends the title with a space, false with "*"
    // (see qelApp::set_title_modified). Turning it round here would mark the wrong documents.
    void set_modified(bool saved) override
    {
        if (qelApp* app = running_app()) {
            app->set_title_modified(saved);
        }
    }
};

// Reads and sets the capture entries of the main window's menu through the app, which itself copes
// with a menu that has not been made yet.
class app_capture_menu final : public qel_capture_menu {
public:
    bool record_before_keystone() override
    {
        qelApp* app = running_app();
        // Without an app the answer is true, the same default that qelApp gives while it has no
        // capture menu.
        return !app || app->record_before_keystone();
    }
    void show_capture_state(bool capturing) override
    {
        if (qelApp* app = running_app()) {
            app->set_capture_menu_state(capturing);
        }
    }
};

// Tells the size of the output window's drawing area, as long as the operator can have it on
// screen.
class app_output_window final : public qel_output_window {
public:
    bool client_size(int& width, int& height) override
    {
        qelApp* app = running_app();
        qelSlaveframe* frame = app ? app->output_frame : nullptr;
        // A hidden or minimised window counts as having no size. The tests run from left to right,
        // so a null frame is never asked anything; on false, width and height are left untouched.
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
        // Null stands for "no picture" here as long as the media manager does not exist, so a
        // caller has to be ready for it.
        return manager ? manager->open_ui_picture(name, internal) : nullptr;
    }
};

// Every root of the address grammar: the compositing managers', the show's and the keystone
// editor's.
class program_address_roots final : public qel_address_roots {
public:
    bool find_fixed(const std::string& path, qel_ptr<qel_widget>& found) override
    {
        // The parts are asked in the order of the array, and the first that knows the path wins. A
        // path known to two parts therefore belongs to the earlier one: compositing before show,
        // show before keystone.
        for (qel_address_roots* roots : parts) {
            if (roots->find_fixed(path, found)) {
                return true;
            }
        }
        return false;
    }
    bool resolve_root(const std::string& root, qel_address_tokens& rest, qel_ptr<qel_widget>& found) override
    {
        // Same order as in find_fixed. The one rest object goes by reference from part to part, so
        // a part that declines must leave the tokens as it got them, or the next part would read a
        // changed address.
        for (qel_address_roots* roots : parts) {
            if (roots->resolve_root(root, rest, found)) {
                return true;
            }
        }
        return false;
    }
    std::string owned_widget_path(const qel_widget* owner, const qel_widget* widget) override
    {
        // Only the compositing part is asked: the paths of widgets owned by other widgets do not
        // go through the other two.
        return compositing.owned_widget_path(owner, widget);
    }

private:
    compositing_address_roots compositing;
    show_address_roots show;
    keystone_address_roots keystone;
    // Points at the three members above, and its order is the search order. A copy of this object
    // would still point into the original, so it is meant to exist once, as the static in
    // fill_program_seams. A further part needs its member, its entry here and the new array size.
    qel_address_roots* const parts[3] = {&compositing, &show, &keystone};
};

// MIDI time code moves the main canvas's clock.
class canvas_clock final : public qel_midi_clock_target {
public:
    void advance_clock(int64_t milliseconds) override
    {
        qelApp* app = running_app();
        qelFrame* frame = app ? app->main_frame : nullptr;
        // The pointer is loaded once into a local, so the canvas that was tested is also the one
        // that is called. Time code that arrives before the canvas exists is dropped, not saved
        // up.
        if (qelGLCanvas* canvas = frame ? frame->main_canvas.load() : nullptr) {
            canvas->advance_clock(milliseconds);
        }
    }
};

// The programming map lies over the keystone editor, which the editor shows on its keystone tab.
class keystone_tab_place final : public qel_io_map_place {
public:
    bool io_page_box(float& x1, float& y1, float& x2, float& y2) override
    {
        const qel_editor* editor = qel_editor::instance();
        float px1 = 0.0f, py1 = 0.0f, px2 = 0.0f, py2 = 0.0f;
        // The free area is asked for only to learn whether there is one; its px and py values are
        // thrown away, and the caller gets the editor's whole box. The order matters: the editor
        // and its keystone editor are checked for null before they are used.
        if (!editor || editor->get_active_kind() != qel_editor::keystone_tab || !editor->keystone_editor() ||
            !editor->keystone_editor()->io_page_free_area(px1, py1, px2, py2)) {
            return false;
        }
        x1 = editor->x1;
        y1 = editor->y1;
        x2 = editor->x2;
        y2 = editor->y2;
        return true;
    }
    // Unlike io_page_box, this gives the free area itself, and it does not ask which tab is
    // active.
    bool io_page_strip(float& x1, float& y1, float& x2, float& y2) override
    {
        const qel_editor* editor = qel_editor::instance();
        const int width = canvas_width.load();
        // A width of zero, which start-up sets before there is a canvas, has to stop here since
        // the width is a divisor below. The area comes last because it writes straight into the
        // caller's values, which must not be touched when an earlier test fails.
        if (!editor || !editor->keystone_editor() || width <= 0 ||
            !editor->keystone_editor()->io_page_free_area(x1, y1, x2, y2)) {
            return false;
        }
        // Window pixels to canvas units (17 across).
        const float unit = 17.0f / static_cast<float>(width);
        // On a canvas 1700 pixels wide a unit is 100 pixels, so x1 = 850 becomes 8.5. The same
        // factor serves x and y, which keeps the proportions.
        x1 *= unit;
        y1 *= unit;
        x2 *= unit;
        y2 *= unit;
        return true;
    }
};

// What remote control loads: a track blob into the active track, show files, keystone files.
class program_remote_loaders final : public qel_remote_loaders {
public:
    void load_track(const TiXmlElement& track) override
    {
        // Without a track manager the blob is dropped silently; unlike a keystone file that fails,
        // this leaves no line in the log.
        if (qel_trackmanager* tracks = qel_trackmanager::instance()) {
            tracks->load_active_track_xml(&track);
        }
    }
    // The name arrives as UTF-8 and is converted before the free function gets it; the :: keeps
    // the lookup from stopping at this member of the same name.
    void load_showfile(const std::string& file) override { ::load_showfile(wxString::FromUTF8(file)); }
    void load_keystonefile(const std::string& file) override
    {
        qel_editor* editor = qel_editor::instance();
        // A missing editor and a failed load end in the same log line, so the log does not tell
        // the two apart. The caller gets no result either way.
        if (!editor || !editor->load_keystone_file(file)) {
            log_printf("remote control - keystone file %s not loaded", file.c_str());
        }
    }
};

// Walks from the app over the main frame to its canvas and gives null as soon as one of them is
// missing. The clock below calls it afresh each time instead of keeping the pointer.
qelGLCanvas* main_canvas()
{
    qelApp* app = running_app();
    qelFrame* frame = app ? app->main_frame : nullptr;
    return frame ? frame->main_canvas.load() : nullptr;
}

// The main canvas's frame clock, for the OSC hub's time signal and "/qel/sync".
class canvas_frame_clock : public osc_frame_clock {
public:
    void follow_time(int64_t t) override
    {
        if (qelGLCanvas* canvas = main_canvas()) {
            canvas->follow_clock(t);
        }
    }
    int hold_count() const override
    {
        qelGLCanvas* canvas = main_canvas();
        // Zero is also what a caller reads while there is no canvas; it cannot be told from a real
        // count of zero.
        return canvas ? canvas->clock_hold_count() : 0;
    }
    int64_t stopwatch_ms() const override
    {
        qelGLCanvas* canvas = main_canvas();
        return canvas ? canvas->stopwatch_ms() : 0;
    }
};

// The key panel device as the set sees it.
class key_panel_device : public key_panel_display {
public:
    // The only way for the set to learn whether a panel is there: the drawing and listener calls
    // below return nothing and are dropped without one.
    bool panel_exists() const override { return qel_iooptimus::instance() != nullptr; }
    void clear_key_images(int key) override
    {
        if (qel_iooptimus* panel = qel_iooptimus::instance()) {
            panel->clear_key_images(key);
        }
    }
    void set_key_picture(unsigned int texture, int key) override
    {
        if (qel_iooptimus* panel = qel_iooptimus::instance()) {
            panel->set_key_picture(texture, key);
        }
    }
    void draw_key_symbol(int key) override
    {
        if (qel_iooptimus* panel = qel_iooptimus::instance()) {
            panel->draw_key_symbol(key);
        }
    }
    void draw_key_text(int key, const std::string& line1, const std::string& line2, const std::string& line3,
                       bool from_alternate, bool to_alternate) override
    {
        if (qel_iooptimus* panel = qel_iooptimus::instance()) {
            panel->draw_key_text(key, line1, line2, line3, from_alternate, to_alternate);
        }
    }
    void send_key_images() override
    {
        if (qel_iooptimus* panel = qel_iooptimus::instance()) {
            panel->send_key_images();
        }
    }
    void add_listener(key_panel_listener* listener) override
    {
        if (qel_iooptimus* panel = qel_iooptimus::instance()) {
            // A listener is passed straight to the panel and not remembered here. One added while
            // no panel exists is not registered when a panel appears later, and has to be added
            // again.
            panel->add_key_listener(listener);
        }
    }
    void remove_listener(key_panel_listener* listener) override
    {
        if (qel_iooptimus* panel = qel_iooptimus::instance()) {
            panel->remove_key_listener(listener);
        }
    }
};

// The elements of the editor's keystone editor, found by the name they show; grabbers answer
// with their last grab, other elements with none.
class keystone_script_grabbers : public qel_script_grabbers {
public:
    qel_ptr<qel_widget> find_element(const std::string& name) override
    {
        qel_editor* editor = qel_editor::instance();
        // Two things can be missing, the editor and its keystone editor; both end in the empty
        // pointer, as an unknown name does.
        qel_keystone2* keystone = editor ? editor_keystone(*editor) : nullptr;
        if (!keystone) {
            return qel_ptr<qel_widget>();
        }
        const qel_ptr<qel_keystone2element> found = keystone->find_element_by_name(name);
        // The caller knows only the base widget, so the element is wrapped anew as a qel_widget
        // pointer. grab_size and copy_grab find their way back to the element with a dynamic_cast.
        return found.get() ? qel_ptr<qel_widget>(found.get()) : qel_ptr<qel_widget>();
    }
    void grab_size(qel_widget& element, int& width, int& height) override
    {
        // Set before the cast, so that a widget which is no keystone element reports 0 x 0 and not
        // what the caller's variables held.
        width = 0;
        height = 0;
        if (auto* keystone_element = dynamic_cast<qel_keystone2element*>(&element)) {
            keystone_element->get_grab_size(width, height);
        }
    }
    void copy_grab(qel_widget& element, uint8_t* destination) override
    {
        if (auto* keystone_element = dynamic_cast<qel_keystone2element*>(&element)) {
            // No buffer size is passed along: the destination must already have room for the whole
            // grab. For a widget of another type the buffer stays as it was.
            keystone_element->copy_grabbed_pixels(destination);
        }
    }
};

// The IO devices' mapping documents the packed show file carries.
class program_io_documents : public qel_io_documents {
public:
    std::vector<qel_filesaveable*> mapping_documents() override
    {
        // Six entries in a fixed order, with no filter: an instance() that gives null would stand
        // in the list as null, so whoever walks it has to allow for that.
        return {qel_iodmx::instance(), qel_iomidi::instance(), qel_iokeyboard::instance(),
                qel_iowii::instance(), qel_iotimer::instance(), qel_iotuio::instance()};
    }
};

// The windows settings dialog's dome projection import.
class keystone_dome_wizard : public dome_wizard_runner {
public:
    void run_dome_wizard(wxWindow* parent) override { ::run_dome_wizard(parent); }
};

}  // namespace

// Builds the objects first and registers them afterwards. The seams get bare addresses, which is
// why the objects are static: locals would be gone on return. start() calls this before anything
// that may open a dialog or set the title, and a second call would register the same objects
// again.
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
    static io_map_mapping_drop mapping_drop;
    static canvas_clock midi_clock;
    static keystone_tab_place io_map_place;
    static keystone_pivot_selection keystone_selection;
    static track_layer_chain layer_chain;
    static qel_screen_pixel_reader screen_pixels;
    static manager_picture_opener picture_opener;
    static program_address_roots address_roots;
    static editor_clip_maker clip_maker;
    // Takes the seam and not the remote_link object. That seam is filled further down, so the
    // constructor cannot count on reaching the remote link yet.
    static editor_compression_listener compression_listener(remote_link_seam);
    static render_output_texture output_texture;
    static compression_settings_dialog compression_question;
    static editor_keystone_editing keystone_editing;
    static program_remote_loaders remote_loaders;
    static keyboard_key_receiver key_receiver;
    static qel_ecue_output ecue_output;
    static canvas_frame_clock frame_clock;
    static key_panel_device key_panel;
    static playlist_io_of_program playlist_io;
    static qel_script_console_runner console_runner;
    static keystone_script_grabbers script_grabbers;
    static io_kiosk_commands kiosk_io;
    static program_io_documents io_documents;
    static keystone_dome_wizard dome_wizard;
    // Capture filters of the registry (another instance's virtual camera) open as live inputs.
    static filter_capture_opener capture_filters;

    // A new seam needs both a static object above and a fill here. One that is forgotten still
    // compiles and shows up by name in report_empty_seams.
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
    midi_clock_seam.fill(&midi_clock);
    io_map_place_seam.fill(&io_map_place);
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
    osc_frame_clock_seam.fill(&frame_clock);
    key_panel_seam.fill(&key_panel);
    playlist_io_seam.fill(&playlist_io);
    console_line_runner_seam.fill(&console_runner);
    script_grabbers_seam.fill(&script_grabbers);
    kiosk_commands_seam.fill(&kiosk_io);
    io_documents_seam.fill(&io_documents);
    dome_wizard_seam.fill(&dome_wizard);
    // Goes through a function of the platform folder instead of a fill, but is likewise given only
    // an address, so this object has to be static too.
    platform::install_capture_filter_opener(&capture_filters);
}

// Changes nothing and only reports, so it can be called again. Zero means that every registered
// seam has its implementation.
int report_empty_seams()
{
    const std::vector<std::string> empty = qel_seam_base::empty_seams();
    for (const std::string& name : empty) {
        log_printf("program_seams - seam not filled: %s", name.c_str());
    }
    const size_t seams = qel_seam_base::all().size();
    // The empty seams are part of all seams, so the unsigned difference cannot wrap. With 40 seams
    // and 2 empty ones it logs "38 of 40 seams filled" and returns 2. The casts match the %d in
    // the format.
    log_printf("program_seams - %d of %d seams filled", static_cast<int>(seams - empty.size()), static_cast<int>(seams));
    return static_cast<int>(empty.size());
}
