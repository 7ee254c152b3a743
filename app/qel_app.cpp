#include <GL/glew.h>

#include "app/qel_app.h"

#include "control/io_commands.h"
#include "app/program_seams.h"
#include "control/qel_iotimer.h"
#include "dialogs/qel_messagebox.h"
#include "platform/process.h"
#include "platform/screensaver.h"
#include "platform/termination_signals.h"
#include "app/qel_droptarget.h"
#include "app/qel_frame.h"
#include "app/qel_glcanvas.h"
#include "app/qel_slaveframe.h"
#include "app/showfile.h"
#include "app/startup.h"
#include "shell/error_box_log.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/label_fonts.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "shell/outside_cause.h"
#include "shell/program_path.h"
#include "shell/qel_config.h"
#include "shell/qel_logwindow.h"
#include "shell/se_translator.h"
#include "shell/window_limits.h"
#include "shell/window_title.h"
#include "show/qel_editor.h"

#include <wx/filename.h>
#include <wx/fs_arc.h>
#include <wx/fs_inet.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/splash.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <glib-unix.h>
#include <gtk/gtk.h>

// FreeImage defines _WINDOWS_ for its own use; it must come after the toolkit headers.
#include <FreeImage.h>
#undef _WINDOWS_

namespace {

// How long start-up waits for the main window to be shown (a window manager frames it first).
constexpr std::chrono::seconds gl_window_wait{20};

// With "show_message_during_startup" set, each named start-up step is announced in a box.
class startup_protocol {
public:
    explicit startup_protocol(bool enabled) : on(enabled) {}
    void step(const char* name) const
    {
        if (on) {
            wxMessageBox(name, "Init protocol", wxOK | wxICON_STOP);
        }
    }

private:
    bool on;
};

wxCursor make_output_cursor(bool dot)
{
    wxImage image(32, 32, true);
    if (dot) {
        image.SetRGB(0, 0, 255, 255, 255);
        image.SetRGB(0, 1, 10, 10, 10);
    }
    image.SetMaskColour(0, 0, 0);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 0);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 0);
    return wxCursor(image);
}

wxIcon load_program_icon(bool branded)
{
    const wxString path = make_program_path(branded ? "skin/branding/tarvel/tarvel.ico" : "QL5.ico");
    wxIcon icon;
    if (wxFileName::FileExists(path)) {
        wxLogNull quiet;
        icon.LoadFile(path, wxBITMAP_TYPE_ICO);
    }
    return icon;
}

}  // namespace

qelApp& wxGetApp()
{
    return *static_cast<qelApp*>(wxApp::GetInstance());
}

qelApp::qelApp() = default;

bool qelApp::OnInit()
{
    wxString failure;
    try {
        if (start()) {
            return true;
        }
        return false;
    } catch (const std::exception& error) {
        failure = wxString::Format("start-up failed: %s", error.what());
    } catch (const char* text) {
        failure = wxString::Format("start-up failed: %s", text);
    } catch (...) {
        failure = "start-up failed";
    }
    end_failed_start(failure);
    return false;
}

void qelApp::end_failed_start(const wxString& message)
{
    if (!message.empty()) {
        wxLogError("%s", message);
        std::fprintf(stderr, "Error: %s\n", static_cast<const char*>(message.utf8_str()));
    }
    starting_up = false;
    // Nothing may run on the managers while they go; their threads must end, or the toolkit's
    // clean-up would wait for them for ever.
    shutting_down = true;
    if (main_frame) {
        if (qelGLCanvas* canvas = main_frame->main_canvas.load()) {
            canvas->release_managers();
        }
    }
}

void qelApp::init_gl(qelGLCanvas& canvas)
{
    canvas.InitGL();
}

void qelApp::close_on_request()
{
    if (starting_up) {
        close_requested = true;
        return;
    }
    if (shutting_down || !main_frame) {
        return;
    }
    // Nobody may be there to answer a message box (the system is shutting down): from here on,
    // errors go to the log window and the standard error stream only. The box target is kept
    // until the exit, since a box it showed may still be returning.
    if (log_window && log_window->GetOldLog()) {
        silenced_message_boxes.reset(log_window->GetOldLog());
        log_window->DetachOldLog();
    }
    try {
        main_frame->shutdown(true);
    } catch (...) {
    }
}

std::string instance_lock_file()
{
    return platform::user_runtime_folder() + "/qel-" + platform::user_name() + ".lock";
}

namespace {

// Answers every open modal dialog with "cancel", so that whatever waits for an answer returns.
void cancel_modal_dialogs()
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog && dialog->IsModal()) {
            dialog->EndModal(wxID_CANCEL);
        }
    }
    // Message boxes and file choosers run as native dialogs that the toolkit does not list; it
    // shows every one of them modally.
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWidget* widget = GTK_WIDGET(item->data);
        if (GTK_IS_DIALOG(widget) && gtk_widget_get_visible(widget)) {
            gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
        }
    }
    g_list_free(windows);
}

// Whether a dialog's modal loop still runs: the close waits until the main loop has every dialog
// behind it, since the windows it destroys may be the dialogs' parents. Only the innermost of
// nested modal loops can be ended, so a dialog that opened another (a download's progress over its
// settings dialog) ends after it.
bool inside_modal_loop()
{
    const wxEventLoopBase* active = wxEventLoopBase::GetActive();
    return active && wxTheApp && active != wxTheApp->GetMainLoop();
}

void close_once_dialogs_are_done();

gboolean retry_close(gpointer)
{
    close_once_dialogs_are_done();
    return G_SOURCE_REMOVE;
}

void close_once_dialogs_are_done()
{
    if (inside_modal_loop()) {
        cancel_modal_dialogs();
        // A dialog told to end while another ran over it could not end then: its loop ends now.
        // Looked at again a little later, once that loop has had its turn to end.
        wxEventLoopBase::GetActive()->ScheduleExit(wxID_CANCEL);
        g_timeout_add(50, retry_close, nullptr);
        return;
    }
    wxGetApp().close_on_request();
}

// Runs from the event loop (also the loop of a modal dialog) when a termination signal has
// written to its pipe. Open dialogs are answered with "cancel" first: the close runs once the main
// loop has them behind it.
gboolean on_termination_request(gint, GIOCondition, gpointer)
{
    if (platform::take_termination_request() != 0) {
        // Whatever the cancelled dialogs were asked for does not go on to open anything.
        termination_requested = true;
        cancel_modal_dialogs();
        wxGetApp().CallAfter([] { close_once_dialogs_are_done(); });
    }
    return G_SOURCE_CONTINUE;
}

// The area all displays cover together.
wxRect all_screens_area()
{
    wxRect area;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        const wxRect geometry = wxDisplay(i).GetGeometry();
        area = area.IsEmpty() ? geometry : area.Union(geometry);
    }
    return area;
}

}  // namespace

bool qelApp::start()
{
    starting_up = true;
    locale = nullptr;
    log_window = nullptr;
    // Errors are shown in boxes that hold the frame loop while they are up; the log window passes
    // them on to this target.
    if (wxLog* previous = wxLog::SetActiveTarget(new error_box_log)) {
        previous->Flush();
        delete previous;
    }
    // The toolkit's questions go to the program's own dialogs, documents report to the title:
    // every seam is filled before anything can ask.
    fill_program_seams();
    wxString lock_warning;

    if (argc > 1) {
        // Kept as an absolute name: start-up moves to the program's folder.
        wxFileName name(argv[1]);
        name.MakeAbsolute();
        set_command_line_file(name.GetFullPath());
    }

    // One instance per user. Checked before anything of the running instance's files is touched.
    const std::string lock_file = instance_lock_file();
    instance_checker = std::make_unique<platform::instance_lock>();
    switch (instance_checker->acquire(lock_file)) {
    case platform::instance_lock::result::acquired:
        break;
    case platform::instance_lock::result::held_elsewhere:
        end_failed_start("Another program instance is already running, aborting.\n(The running instance holds the lock " +
                         wxString::FromUTF8(lock_file) + ".)");
        return false;
    case platform::instance_lock::result::failed:
        // Better a show without the check than no show: the operator is told once the log
        // window exists.
        lock_warning = wxString::FromUTF8(instance_checker->error()) + "; a second instance would not be noticed";
        std::fprintf(stderr, "Warning: %s\n", static_cast<const char*>(lock_warning.utf8_str()));
        break;
    }

    // SIGTERM (the system's shutdown), SIGINT and SIGHUP (the terminal's) close the program as a
    // confirmed close does.
    if (platform::install_termination_signals()) {
        g_unix_fd_add(platform::termination_request_fd(), G_IO_IN, on_termination_request, nullptr);
    } else {
        std::fprintf(stderr, "Warning: termination signals cannot be caught; they end the program at once\n");
    }

    const wxString folder_problem = early_start_up();
    if (!folder_problem.empty()) {
        end_failed_start(folder_problem);
        return false;
    }
    label_title_font();
    label_small_font();

    if (!platform::raise_process_priority()) {
        log_string("Cannot set process priority");
    }

    install_se_translator();

    singleton_ref<qel_config> config;
    const startup_protocol protocol(config->get_bool("/stability/", "show_message_during_startup", false));
    config->set_int("/stability/", "lasterrcount", 0);
    config->set_int("/stability/", "allerrcount", 0);
    config->set_string("/stability/", "lasterror", "noerror");

    protocol.step("set locale");
    init_locale();
    protocol.step("splash");
    wxSplashScreen* splash = show_splash();
    protocol.step("set_crash_handlers");
    install_crash_reporter();
    protocol.step("init freeimage");
    FreeImage_Initialise(TRUE);
    wxInitAllImageHandlers();
    protocol.step("add handlers to wxfs");
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    wxFileSystem::AddHandler(new wxInternetFSHandler);

    canvas_width = 0;
    canvas_height = 0;
    // Window sizes and positions from the settings are kept within the screens.
    set_screen_area(all_screens_area());

    protocol.step("create main frame");
    wxSize size;
    wxPoint position;
    qelFrame::main_window_geometry(size, position);
    size.x -= 1;
    main_frame = new qelFrame(make_window_title(document_name), position, size);
    SetTopWindow(main_frame);
    protocol.step("set menu, accelerators, droptarget");
    main_frame->create_menu_bar();

    protocol.step("create log window");
    log_window = new qel_logwindow(main_frame, _("QEL Log Window"));
    wxLog::SetLogLevel(wxLOG_Status);
    // What the settings store found wrong with its file is an error the operator must see.
    for (const wxString& report : qel_config::take_load_reports()) {
        report_error(report);
    }
    if (!lock_warning.empty()) {
        log_string("qelApp::OnInit - " + lock_warning);
    }

    protocol.step("load icon");
    const wxIcon icon = load_program_icon(config->get_bool("/windows/branding", "tarvel_branding", false));
    if (icon.IsOk()) {
        main_frame->SetIcon(icon);
    }

    protocol.step("set process mask");
    protocol.step("create main gl");
    const wxGLAttributes attributes = qel_gl_attributes();
    auto* canvas = new qelGLCanvas(main_frame, attributes);
    main_frame->main_canvas = canvas;
    main_frame->SetDropTarget(new qel_droptarget);
    canvas->SetDropTarget(new qel_droptarget);

    protocol.step("create second frame");
    output_frame = new qelSlaveframe(_("Vantorell Output Window"), config->get_bool("/windows/out/", "removedecoration", false));
    protocol.step("create second gl canvas");
    output_frame->output_canvas = new qelGLSlaveCanvas(output_frame, attributes);
    if (icon.IsOk()) {
        output_frame->SetIcon(icon);
    }

    protocol.step("set cursor");
    output_frame->SetCursor(make_output_cursor(config->get_bool("/windows/out/", "showoutwincursor", true)));

    {
        main_frame->SetEvtHandlerEnabled(false);
        canvas->SetEvtHandlerEnabled(false);
        main_frame->Show(true);
        if (splash) {
            splash->SetFocus();
        }
        protocol.step("check ext.");
        // The check needs the main context current on the shown window: a window manager shows
        // the window a moment after it was asked to.
        const wxString missing = check_gl_at_start(*canvas, gl_window_wait);
        if (!missing.empty()) {
            if (splash) {
                splash->Hide();
            }
            qel_messagebox box(main_frame,
                               "OpenGL init problems. Try to continue anyway?\n"
                               "There are OpenGL extensions missing on your system\n\n" +
                                   missing +
                                   "\n\n"
                                   "But Dont Panic!\n"
                                   "\n"
                                   "Simply get the newest drivers,\n"
                                   "ATI and NVidia Graphics are supported\n"
                                   "( Linux users: install the current Mesa packages of your distribution, "
                                   "or the graphics vendor's driver )",
                               "OpenGL init problems", wxYES_NO);
            if (box.ShowModal() == wxID_NO) {
                end_failed_start("OpenGL init problems: start-up ended at the operator's request");
                return false;
            }
        }
        // Going on without the GL entry points would end in a crash at the first GL call: they
        // are loaded once the window can take the context (the question gave it more time), or
        // start-up ends with the reason.
        if (!gl_entry_points_loaded() && wait_for_main_context(*canvas, gl_window_wait)) {
            check_gl_extensions();
        }
        if (!gl_entry_points_loaded()) {
            end_failed_start("OpenGL could not be started on the main window, which the program draws with: " +
                             missing.Strip(wxString::both));
            return false;
        }
        glcontextfence fence;
        GLint max_texture = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
        set_max_texture_size(max_texture);
        if (splash) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5000));
            splash->Destroy();
        }
        protocol.step("destroy splash");
        protocol.step("init gl");
        init_gl(*canvas);
        main_frame->SetEvtHandlerEnabled(true);
        canvas->SetEvtHandlerEnabled(true);
    }

    main_frame->apply_main_window_geometry();

    output_frame->Show(config->get_bool("/windows/out/", "showoutwin", true));
    const wxSize output_size = clamp_output_size(
        "output window size", wxSize(config->get_int("/windows/out/", "sizeX", 320), config->get_int("/windows/out/", "sizeY", 240)));
    output_frame->SetClientSize(output_size);
    output_frame->Move(clamp_window_position(
        "output window position", wxPoint(config->get_int("/windows/out/", "posX", 50), config->get_int("/windows/out/", "posY", 50)),
        output_size));
    main_frame->SetFocus();

    if (config->get_bool("/windows/misc/", "kiosk_mode", false)) {
        main_frame->WarpPointer(config->get_int("/windows/main/", "posX", 100), config->get_int("/windows/main/", "posY", 100));
        if (!platform::disable_screensaver()) {
            report_error("Cannot set screensaver");
        }
        output_frame->SetFocus();
    }

    warn_monitor_framerate_mismatch();
    starting_up = false;

    load_showfile(command_line_file);
    const wxString start_command = config->get_string("/windows/misc/", "default_start_io_command", "");
    if (!start_command.empty()) {
        run_io_commands(start_command.utf8_string());
    }
    // What earlier runs left in the temporary folder goes, now that the start-up's documents are in.
    if (qel_editor* editor = qel_editor::instance()) {
        editor->remove_unused_temporaries();
    }
    fire_system_start();

    if (close_requested) {
        CallAfter([this] { close_on_request(); });
    }
    return true;
}

int qelApp::OnExit()
{
    while (Pending()) {
        Dispatch();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FreeImage_DeInitialise();
    delete locale;
    locale = nullptr;
    instance_checker.reset();
    silenced_message_boxes.reset();
    return 0;
}

bool qelApp::OnExceptionInMainLoop()
{
    // A show goes on: an exception that escaped a handler is reported, not fatal.
    try {
        throw;
    } catch (const std::exception& error) {
        report_error(wxString::FromUTF8(error.what()));
    } catch (const char* text) {
        report_error(wxString::FromUTF8(text));
    } catch (...) {
        report_error("unknown exception in the event loop");
    }
    return true;
}

void qelApp::show_output_window(bool show)
{
    if (output_frame) {
        output_frame->Show(show);
    }
}

void qelApp::show_log_window()
{
    if (log_window) {
        log_window->Show(true);
        // The operator reads the reports from outside now: the main window's mark goes.
        outside_reports_seen();
    }
}

void qelApp::flush_log()
{
    flush_outside_reports();
    if (log_window) {
        log_window->flush();
    }
}

bool qelApp::uses_live_clock() const
{
    return capture_menu && !capture_menu->IsChecked(ID_RECORD_FIXED_FRAME_TIMES);
}

bool qelApp::record_before_keystone() const
{
    return !capture_menu || capture_menu->IsChecked(ID_RECORD_BEFORE_KEYSTONE);
}

void qelApp::set_capture_menu_state(bool capturing)
{
    if (!capture_menu) {
        return;
    }
    capture_menu->Enable(ID_BEGIN_CAPTURING, !capturing);
    capture_menu->Enable(ID_END_CAPTURING, capturing);
}

void qelApp::set_title_document(const wxString& name)
{
    document_name = name;
    if (main_frame) {
        main_frame->SetTitle(make_window_title(document_name));
    }
}

void qelApp::set_title_modified(bool saved)
{
    if (main_frame) {
        main_frame->SetTitle(make_window_title(document_name) + (saved ? " " : "*"));
    }
}
