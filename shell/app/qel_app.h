#pragma once
// The application object: start-up, exit, and the shell's top-level objects.

#include <wx/app.h>
#include <wx/event.h>

class qelFrame;
class qelSlaveframe;
class qel_logwindow;
class wxLocale;
class wxMenu;
class wxSingleInstanceChecker;

class qelApp : public wxApp {
public:
    qelApp();

    bool OnInit() override;
    int OnExit() override;
    bool OnExceptionInMainLoop() override;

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
    wxSingleInstanceChecker* instance_checker = nullptr;
};

wxDECLARE_APP(qelApp);
