/*
 * Carries the program from its first moments to a checked OpenGL context, and tidies up at exit.
 * The working folder is settled first, because the crash marker's path is built from it. Writing
 * the marker also finds out whether the last run ended normally, which later decides how long the
 * splash screen stays. The exit routine relies on the marker path and the start-up copy left by
 * the early steps. The OpenGL check comes once a window can hold a context, and records whether GL
 * calls may be made. GLEW's header must precede other GL headers, so this include stays on top.
 */
#include <GL/glew.h>

#include "app/startup.h"

#include "platform/crash_handler.h"
#include "platform/process.h"
#include "app/qel_app.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/log.h"
#include "shell/program_path.h"
#include "shell/qel_config.h"
#include "shell/startup_checks.h"

#include <GL/glx.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/glcanvas.h>
#include <wx/intl.h>
#include <wx/splash.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// Writes to stderr and so needs no window. The converted texts are temporaries that live until the
// call returns.
void system_message(const wxString& text, const wxString& caption)
{
    std::fprintf(stderr, "%s: %s\n", static_cast<const char*>(caption.utf8_str()),
                 static_cast<const char*>(text.utf8_str()));
}

// Feeds the toolkit's displays to the frame rate check through its display_source interface.
// wxWidgets gives 0 for a refresh rate it does not know, and that is passed on unchanged.
class wx_display_source : public display_source {
public:
    std::vector<display_mode> displays() override
    {
        std::vector<display_mode> result;
        for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
            wxDisplay display(i);
            display_mode mode;
            mode.name = display.GetName();
            mode.refresh_rate = display.GetCurrentMode().refresh;
            result.push_back(mode);
        }
        return result;
    }
};

}  // namespace

// The folder is changed, then checked, and only then are files written and the exit routine
// registered, so a refusal leaves nothing to tidy up. A failed change of folder is only reported;
// the check of the resulting folder decides whether the program goes on.
wxString early_start_up()
{
    if (!platform::debugger_attached()) {
        const wxString folder = program_folder();
        if (folder.empty()) {
            system_message("error in GetModuleFileName", "error");
        } else if (wxFileName::FileExists("./stdafx.h")) {
            log_string("running inside the development environment, skip changing directory");
        } else {
            wxSetWorkingDirectory(folder);
            // getcwd gives no trailing slash except for the root, while the comparison expects
            // one: "/opt/show" becomes "/opt/show/", and "/" stays as it is.
            wxString now = working_folder();
            if (!now.EndsWith("/")) {
                now += "/";
            }
            if (now != folder) {
                system_message(now, "not successful changing working dir");
            }
        }
    }
    const wxString problem = check_working_folder();
    if (!problem.empty()) {
        return problem;
    }
    // The program folder is fixed from here on.
    make_program_path(wxString());
    write_start_up_files();
    // Exit handlers and static destructors run in reverse order, so statics built before this call
    // are still alive when the backups are written.
    std::atexit(write_config_backups_at_exit);
    return wxString();
}

wxString working_folder()
{
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof(buffer))) {
        return wxString();
    }
    return wxString::FromUTF8(buffer);
}

wxString check_working_folder()
{
    const wxString folder = working_folder();
    // The message reads errno as getcwd left it, so no other system call may come between the two.
    if (folder.empty()) {
        return wxString::Format("orvella cannot start: the path of its folder cannot be read (%s). It may be longer "
                                "than the system allows (%d bytes). Move the program to a folder with a shorter path.",
                                std::strerror(errno), PATH_MAX);
    }
    // The limit counts UTF-8 bytes, not characters, as the system does. It is 4096 - 100 = 3996: a
    // path of 3996 bytes passes and one of 3997 is refused.
    const size_t length = folder.utf8_string().size();
    if (length > max_program_folder_length) {
        return wxString::Format("orvella cannot start in %s: the path of this folder is %zu bytes long, and the "
                                "crash marker, crash reports and settings backups inside it would pass the system's "
                                "path limit (the folder may have at most %zu bytes). Move the program to a folder "
                                "with a shorter path.",
                                folder.Left(80) + "...", length, max_program_folder_length);
    }
    return wxString();
}

void write_start_up_files()
{
    // The first use of the store loads the settings; a damaged file is moved aside before anything
    // can write over it.
    singleton_ref<qel_config> config;
    // With a log level below 1 or in kiosk mode no marker path is set, so the exit routine has no
    // marker to remove.
    const bool keep_marker = config->get_int("/stability/", "loglevel", 1) >= 1 &&
                             !config->get_bool("/windows/misc/", "kiosk_mode", false);
    if (keep_marker) {
        crash_marker_path = std::string(working_folder().utf8_str()) + "/.qel_running";
        std::printf("%s\n", crash_marker_path.c_str());
        // This must come before the open, which creates the file and would make every run look
        // like one after a crash. The marker stays empty; only its existence counts.
        previous_run_crashed = ::access(crash_marker_path.c_str(), F_OK) == 0;
        const int fd = ::open(crash_marker_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // The copy is taken before the store goes, so it holds the file as this run found it, not as
    // the store saves it back.
    copy_config_file("config.xml", "config_startup_copy.xml");
}

void write_config_backups_at_exit()
{
    // Done before the test for damaged settings, so a normal exit clears the marker in either
    // case.
    if (!crash_marker_path.empty()) {
        std::remove(crash_marker_path.c_str());
    }
    // Settings that came from a damaged file are defaults for the most part: they must not take
    // the place of the last good copies, which may be all that is left of the operator's settings.
    if (qel_config::loaded_damaged_file()) {
        return;
    }
    // The copy taken at start is promoted only now that the run has reached a normal exit, and
    // removed once used. The second copy holds the settings as they stand at exit.
    copy_config_file("config_startup_copy.xml", "config-last-known-good-startup.xml");
    std::remove(make_program_path(wxString("config") + wxFileName::GetPathSeparator() + "config_startup_copy.xml").utf8_str());
    copy_config_file("config.xml", "config-last-known-good-shutdown.xml");
}

// May be called again. The old locale is deleted before a new one is made, because its destructor
// restores the locale that was set before it and would undo the new choice. LC_NUMERIC is set
// last, since making a wxLocale changes the number format too.
void init_locale()
{
    wxLocale::AddCatalogLookupPathPrefix(".");
    wxLocale::AddCatalogLookupPathPrefix(wxGetCwd());
    qelApp& app = wxGetApp();
    delete app.locale;
    app.locale = nullptr;
    app.catalogue_loaded = false;
    {
        // The system language may have no locale installed: then English serves, quietly.
        wxLogNull quiet;
        const int language = wxLocale::GetSystemLanguage();
        if (language != wxLANGUAGE_UNKNOWN && wxLocale::IsAvailable(language)) {
            app.locale = new wxLocale(language);
            app.catalogue_loaded = app.locale->AddCatalog("internat");
            // A system language without an "internat" catalogue is dropped as well, so the English
            // fallback below serves both cases.
            if (!app.catalogue_loaded) {
                delete app.locale;
                app.locale = nullptr;
            }
        }
        if (!app.locale) {
            app.locale = new wxLocale();
            app.locale->Init(wxLANGUAGE_ENGLISH, wxLOCALE_DONT_LOAD_DEFAULT);
        }
    }
    // Numbers are written and read with a decimal point whatever the language.
    std::setlocale(LC_NUMERIC, "C");
}

// Gives null when the splash is switched off, or when its bitmap is missing or cannot be read, so
// the caller must allow for null.
wxSplashScreen* show_splash()
{
    {
        singleton_ref<qel_config> config;
        if (!config->get_bool("/windows/misc/", "showsplash", true)) {
            return nullptr;
        }
    }
    const wxString path = make_program_path("splash.bmp");
    if (!wxFileName::FileExists(path)) {
        return nullptr;
    }
    wxBitmap bitmap;
    {
        wxLogNull quiet;
        if (!bitmap.LoadFile(path, wxBITMAP_TYPE_BMP)) {
            return nullptr;
        }
    }
    // After a crash the splash has no timeout and stays until it is clicked or closed by code;
    // otherwise it goes after 5000 ms.
    const long style = wxSPLASH_CENTRE_ON_SCREEN | (previous_run_crashed ? wxSPLASH_NO_TIMEOUT : wxSPLASH_TIMEOUT);
    auto* splash = new wxSplashScreen(bitmap, style, 5000, nullptr, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      wxSIMPLE_BORDER | wxSTAY_ON_TOP);
    // Lets the splash be painted before start-up goes on and keeps the event loop waiting.
    wxYield();
    return splash;
}

void install_crash_reporter()
{
    platform::crash_settings settings;
    settings.title = "qel pm report [ 1918 ]";
    settings.report_folder = std::string(make_program_path("crashreports").utf8_str());
    {
        singleton_ref<qel_config> config;
        const bool watchdog = config->get_bool("/stability/", "watchdog", false);
        // Reports stay on this machine; the mail setting is kept for the settings dialog.
        config->get_bool("/stability/", "crashmail", true);
        if (watchdog) {
            const wxString own = program_file();
            wxFileName own_name(own);
            const wxString directory = config->get_string("/stability/", "directory", own_name.GetPathWithSep());
            const wxString executable = config->get_string("/stability/", "executable", own_name.GetFullName());
            wxFileName target(executable);
            // A relative executable is joined to the directory: "/opt/show/" and "player" give
            // "/opt/show/player". An absolute one is used as it is, and the directory then only
            // sets the folder for the restart.
            if (!target.IsAbsolute()) {
                target = wxFileName(directory, executable);
            }
            settings.restart_program = std::string(target.GetFullPath().utf8_str());
            settings.restart_folder = std::string(directory.utf8_str());
        }
    }
    const wxString helper = make_program_path("orvella-crash-names");
    // The helper is optional: without an executable file at this path, names_helper keeps its
    // default.
    if (::access(helper.utf8_str(), X_OK) == 0) {
        settings.names_helper = std::string(wxFileName(helper).GetAbsolutePath().utf8_str());
    }
    if (!platform::install_crash_handlers(settings)) {
        system_message("cannot install crash callback handler", "Crash handler failure");
        return;
    }
    // Reports of crashes whose names the helper could not add get them now.
    platform::add_missing_function_names(settings.report_folder);
}

namespace {
bool entry_points_loaded = false;
}  // namespace

// The glGetString calls do not go through GLEW, so the strings are read even after a failed
// glewInit, and both findings end up in one text. The flag for the entry points depends on
// glewInit alone, not on missing extensions.
wxString check_gl_extensions()
{
    wxString result;
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    entry_points_loaded = status == GLEW_OK;
    if (status != GLEW_OK) {
        result = wxString::Format("OpenGL Extensions Init Error: %s\n\n",
                                  reinterpret_cast<const char*>(glewGetErrorString(status)));
    }
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    std::string glx_extensions;
    // The display is null when the current context was not made through GLX; the GLX list then
    // stays empty.
    if (Display* display = glXGetCurrentDisplay()) {
        if (const char* list = glXQueryExtensionsString(display, DefaultScreen(display))) {
            glx_extensions = list;
        }
    }
    return result + missing_gl_extensions(extensions ? extensions : "", glx_extensions, vendor ? vendor : "");
}

bool gl_entry_points_loaded()
{
    return entry_points_loaded;
}

// Tries at least once, even with a limit of zero, because the deadline is tested after the
// attempt. wxYield runs other event handlers during the wait, and the short sleep keeps the loop
// from taking a whole processor.
bool wait_for_main_context(wxGLCanvas& canvas, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!make_main_context_current(canvas)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

wxString check_gl_at_start(wxGLCanvas& canvas, std::chrono::milliseconds limit)
{
    if (!wait_for_main_context(canvas, limit)) {
        // An earlier check may have set this, and the extension check that would renew it is not
        // run on this path.
        entry_points_loaded = false;
        const wxString missing = wxString::Format(
            "OpenGL Extensions Init Error: the main window was not shown within %lld s, so no OpenGL context "
            "could be made current on it\n\n",
            static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
        log_string("qelApp::OnInit - OpenGL check: " + missing.Strip(wxString::both));
        return missing;
    }
    const wxString missing = check_gl_extensions();
    const auto text = [](GLenum name) {
        const char* value = reinterpret_cast<const char*>(glGetString(name));
        return wxString::FromUTF8(value ? value : "?");
    };
    // Only the copy for the log is pressed into one line. Double line breaks go first, or the last
    // replacement would turn them into spaces instead of "; ". The caller gets the text with its
    // breaks kept.
    wxString found = missing;
    found.Replace("\n\n", "; ");
    found.Replace("Driver does not support neccessary OpenGL Extension\n", "missing ");
    found.Replace("\n", " ");
    log_string("qelApp::OnInit - OpenGL check on " + text(GL_VENDOR) + ", " + text(GL_RENDERER) + ", " +
               text(GL_VERSION) + ": " +
               (missing.empty() ? wxString("every extension needed is there") : found.Strip(wxString::both)));
    return missing;
}

void warn_monitor_framerate_mismatch()
{
    wx_display_source displays;
    warn_monitor_framerate_mismatch(displays);
}
