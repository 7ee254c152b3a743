#pragma once
// The application object: start-up, exit, and the shell's top-level objects.

#include "platform/instance_lock.h"

#include <wx/app.h>
#include <wx/event.h>
#include <wx/log.h>

#include <memory>

class qelFrame;
class qelGLCanvas;
class qelSlaveframe;
class qel_logwindow;
class wxLocale;
class wxMenu;

class qelApp : public wxApp {
public:
    qelApp();

    // Start-up. Any failure ends the program: its message is logged as an error (a box, and the
    // standard error stream), whatever start-up made is taken down, and false is returned, which
    // ends the process with a non-zero exit code.
    bool OnInit() override;
    int OnExit() override;
    bool OnExceptionInMainLoop() override;

    // The GL start: creates the managers on the main canvas (qelGLCanvas::InitGL).
    virtual void init_gl(qelGLCanvas& canvas);
    // Ends the program as a confirmed close does: settings saved, backups written, crash marker
    // removed. Termination signals (SIGTERM, SIGINT, SIGHUP) arrive here through the event loop.
    void close_on_request();

    void set_command_line_file(const wxString& name) { command_line_file = name; }
    void show_output_window(bool show);
    void show_log_window();
    void flush_log();
    // True when the frame time follows the clock ("Record in fixed frame times" unchecked).
    bool uses_live_clock() const;
    bool record_before_keystone() const;
    void set_capture_menu_state(bool capturing);
    void set_title_document(const wxString& name);
    void set_title_modified(bool saved);

    wxMenu* capture_menu = nullptr;
    wxString command_line_file;
    wxKeyEvent last_key;
    qelFrame* main_frame = nullptr;
    qelSlaveframe* output_frame = nullptr;
    wxString document_name;
    wxLocale* locale = nullptr;
    bool catalogue_loaded = false;
    qel_logwindow* log_window = nullptr;
    // One running instance per user (a lock the kernel drops when this process ends).
    std::unique_ptr<platform::instance_lock> instance_checker;

private:
    // OnInit's steps; false (with the failure reported) when the program cannot start.
    bool start();
    // Reports why the start failed and takes down what the start made.
    void end_failed_start(const wxString& message);

    // A termination signal arrived while start-up ran: close once it is done.
    bool close_requested = false;
    // The toolkit's message-box log target, taken out of the log chain by a close on request.
    std::unique_ptr<wxLog> silenced_message_boxes;
};

// Where the single-instance lock of the user lives: "qel-<user>.lock" in the user's runtime folder.
std::string instance_lock_file();

wxDECLARE_APP(qelApp);
