/*
 * Gives a document its current file: it remembers the path between runs, asks for another with a
 * dialog, and wraps the document's own load and save with checks and logging. The constructor
 * reads the path from the configuration store and the destructor writes it back. open and
 * load_file set current_file first and then go through load_current_file, which puts the old path
 * back on failure. save and save_as end in save_current_file, while save_to_file works on a path
 * of its own. A failed load or save gives false and a log line; a cancelled dialog gives false
 * without one.
 */
#include "widgets/qel_filesaveable.h"

#include "shell/log.h"
#include "shell/qel_config.h"
#include "widgets/modal_dialogs.h"

#include <fcntl.h>
#include <tinyxml.h>
#include <unistd.h>
#include <wx/filename.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

const char* const dialog_position_path = "filedialogproperties";
constexpr int default_dialog_position = 10;
// The dialog keeps at least this much of itself on the display.
constexpr int dialog_display_margin = 100;

wxString last_file_path(const std::string& document_name)
{
    return "/filesaving/lastfile/" + wxString::FromUTF8(document_name);
}

wxFileName file_name_of(const std::string& file)
{
    return wxFileName(wxString::FromUTF8(file));
}

// The folder of a file with volume and a trailing separator; empty for a bare name.
wxString folder_of(const std::string& file)
{
    return file_name_of(file).GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
}

bool is_existing_file(const std::string& file)
{
    // The error_code overload turns a path that cannot be examined into false instead of an
    // exception. A directory gives false too.
    std::error_code error;
    return !file.empty() && std::filesystem::is_regular_file(std::filesystem::u8path(file), error);
}

// Syncs the folder that holds a file, so a rename into it survives a power cut. Best effort.

}  // namespace

qel_filesaveable::qel_filesaveable(const std::string& name, const std::string& pattern, const std::string& caption)
    : dialog_caption(caption), file_pattern(pattern), document_name(name)
{
    singleton_ref<qel_config> config;
    const wxString path = last_file_path(document_name);
    const wxString folder = config->get_string(path, "lastdirname", "");
    const wxString file = config->get_string(path, "lastfilename", "");
    // The parts join without a separator because the folder is stored with its trailing one:
    // "/shows/" and "a.qls" give "/shows/a.qls". With nothing stored both are empty, and so is
    // current_file.
    current_file = (folder + file).utf8_string();
}

qel_filesaveable::~qel_filesaveable()
{
    // An exception leaving a destructor ends the program, so a failure here is logged and costs no
    // more than the remembered path.
    try {
        singleton_ref<qel_config> config;
        const wxString path = last_file_path(document_name);
        config->set_string(path, "lastfilename", file_name_of(current_file).GetFullName());
        config->set_string(path, "lastdirname", folder_of(current_file));
    } catch (const std::exception& error) {
        log_printf("qel_filesaveable::~qel_filesaveable - the last %s file is not remembered: %s",
                   document_name.c_str(), error.what());
    } catch (...) {
        log_printf("qel_filesaveable::~qel_filesaveable - the last %s file is not remembered", document_name.c_str());
    }
}

std::string qel_filesaveable::get_extension() const
{
    // The last star counts, so a pattern like "Sets (*.qls)|*.qls" also gives ".qls". A pattern
    // without a star is returned whole.
    const size_t star = file_pattern.rfind('*');
    return star == std::string::npos ? file_pattern : file_pattern.substr(star + 1);
}

bool qel_filesaveable::choose_file(bool open)
{
    modal_dialogs& dialogs = modal_dialogs::current();
    const wxString x_key = wxString::FromUTF8(document_name) + "posx";
    const wxString y_key = wxString::FromUTF8(document_name) + "posy";

    file_dialog_request request;
    request.open = open;
    request.message = wxString::FromUTF8(dialog_caption) + " ";
    request.default_folder = folder_of(current_file);
    request.default_file = file_name_of(current_file).GetFullName();
    request.wildcard = wxString::FromUTF8(file_pattern);
    {
        // The configuration reference lives in this block and is gone before the modal dialog
        // opens; a new one is taken for the answer. The clamp matters when the display has shrunk:
        // a stored x of 2500 on a display 1920 wide becomes 1820.
        singleton_ref<qel_config> config;
        const wxSize display = dialogs.display_size();
        request.position.x = std::min(config->get_int(dialog_position_path, x_key, default_dialog_position),
                                      display.x - dialog_display_margin);
        request.position.y = std::min(config->get_int(dialog_position_path, y_key, default_dialog_position),
                                      display.y - dialog_display_margin);
    }

    const file_dialog_answer answer = dialogs.choose_file(request);
    if (!answer.confirmed) {
        return false;
    }
    singleton_ref<qel_config> config;
    config->set_int(dialog_position_path, x_key, answer.position.x);
    config->set_int(dialog_position_path, y_key, answer.position.y);
    // This overwrites the old path before anything is loaded, so a caller that may have to go back
    // copies it first, as open does.
    current_file = answer.path.utf8_string();
    return true;
}

bool qel_filesaveable::save_to_file(const std::string& file_name)
{
    const std::string extension = get_extension();
    // "intro" becomes "intro.qls" and "intro.qls" stays. An empty extension is found in any name,
    // so nothing is appended then.
    const std::string target = file_name.find(extension) == std::string::npos ? file_name + extension : file_name;
    if (!save(target)) {
        log_printf("qel_filesaveable::save_to_file - the %s could not be saved to %s", document_name.c_str(),
                   target.c_str());
        return false;
    }
    return true;
}

bool qel_filesaveable::load_file(const std::string& file_name)
{
    // Tested before current_file is touched, so a missing file needs no restoring.
    if (!is_existing_file(file_name)) {
        log_printf("qel_filesaveable::load_file - %s file not found: %s", document_name.c_str(), file_name.c_str());
        return false;
    }
    const std::string previous = current_file;
    current_file = file_name;
    return load_current_file(previous);
}

bool qel_filesaveable::open()
{
    const std::string previous = current_file;
    if (!choose_file(true)) {
        return false;
    }
    return load_current_file(previous);
}

bool qel_filesaveable::save()
{
    // An untitled document asks even when current_file exists: after the start that is the file
    // remembered from the previous run, which this document was not loaded from.
    if (untitled || !is_existing_file(current_file)) {
        if (!choose_file(false)) {
            return false;
        }
    }
    return save_current_file(true);
}

bool qel_filesaveable::save_as()
{
    if (!choose_file(false)) {
        return false;
    }
    // With false an untitled document stays untitled, so its next save asks for a name again.
    return save_current_file(false);
}

bool qel_filesaveable::load_current_file(const std::string& previous_file)
{
    if (!load(current_file)) {
        log_printf("qel_filesaveable::load - the %s could not be loaded from %s", document_name.c_str(),
                   current_file.c_str());
        // The document still holds what it held: a later save goes where that came from, never
        // over the file that did not load.
        current_file = previous_file;
        return false;
    }
    untitled = 0;
    return true;
}

bool qel_filesaveable::save_current_file(bool clears_untitled)
{
    if (!save(current_file)) {
        log_printf("qel_filesaveable::save - the %s could not be saved to %s", document_name.c_str(),
                   current_file.c_str());
        return false;
    }
    if (clears_untitled) {
        untitled = 0;
    }
    return true;
}

