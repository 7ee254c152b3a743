/*
 * Turns one path into the load calls that open a show. The ending of the name picks the route: a
 * set, a preload bank or a packed show goes straight to the object that holds it, while any other
 * name is parsed as an XML show file whose member paths are loaded one after another. An empty
 * member path means there is nothing to load, so a show file may name only some of its members.
 * The receiving objects are looked up at the moment of loading and may be absent.
 */
#include "app/showfile.h"

#include "control/qel_iodmx.h"
#include "control/qel_iokeyboard.h"
#include "control/qel_iomidi.h"
#include "dialogs/qel_progressdialog.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <memory>

namespace {

// A null element, left by a document without the expected root or list, reads like a missing
// attribute, so the caller needs no check of its own.
wxString member(const TiXmlElement* members, const char* name)
{
    const char* text = members ? members->Attribute(name) : nullptr;
    return text ? wxString::FromUTF8(text) : wxString();
}

void load_preload_file(const wxString& name)
{
    if (qel_editor* editor = qel_editor::instance()) {
        editor->preload_bank.load_file(name.utf8_string());
    }
}

void load_playlist_file(const wxString& name)
{
    qel_editor* editor = qel_editor::instance();
    if (editor && editor->playlist) {
        editor->playlist->load_file(name.utf8_string());
    }
}

}  // namespace

// Only a failed load gives false, and members is then left untouched. Well-formed XML with another
// root gives true and seven empty paths.
bool read_showfile(const wxString& name, showfile_members& members)
{
    TiXmlDocument document;
    if (!document.LoadFile(name.utf8_string().c_str())) {
        return false;
    }
    const TiXmlElement* root = document.FirstChildElement("qel_showfile");
    const TiXmlElement* list = root ? root->FirstChildElement("showfilemembers") : nullptr;
    members.set = member(list, "setfile");
    members.preload = member(list, "preloadfile");
    members.playlist = member(list, "playlistfile");
    members.keystone = member(list, "keystonefile");
    members.midi = member(list, "midifile");
    members.dmx = member(list, "dmxfile");
    members.keyboard = member(list, "keyboardfile");
    return true;
}

void load_showfile(const wxString& given)
{
    wxString name = given;
    if (name.empty()) {
        singleton_ref<qel_config> config;
        name = config->get_string("/windows/misc/", "defaultshowfile", "");
        if (name.empty()) {
            return;
        }
    }
    // The endings are compared with case. "a.qelshowfile" ends in none of "qls", ".qelpreload" and
    // "qel", so it falls through to the XML route.
    if (name.EndsWith("qls")) {
        if (qel_set* set = qel_set::instance()) {
            set->load_set_file(name);
        }
        return;
    }
    if (name.EndsWith(".qelpreload")) {
        load_preload_file(name);
        return;
    }
    if (name.EndsWith("qel")) {
        qel_editor* editor = qel_editor::instance();
        // Tested before the editor, so a missing file is reported even when there is no editor.
        if (!wxFileName::FileExists(name)) {
            report_error("load_showfile - the packed show " + name + " is not there");
        } else if (editor) {
            // The editor reports what does not load.
            editor->load_file(name.utf8_string());
        }
        return;
    }
    showfile_members members;
    if (!read_showfile(name, members)) {
        return;
    }
    // The members in the order a show loads them, each step shown in the progress window.
    std::unique_ptr<qel_progressdialog, void (*)(qel_progressdialog*)> progress(
        new qel_progressdialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, "Progress..."),
        [](qel_progressdialog* dialog) { dialog->Destroy(); });
    progress->set_text("Load showfile " + wxFileName(name).GetFullName());
    // Seven matches the step calls below, one for each member; a member added there needs this
    // raised too.
    progress->gauge->SetRange(7);
    progress->Show();
    const auto load_mapping = [](qel_filesaveable* device, const wxString& file) {
        if (device && !file.empty()) {
            device->load_file(file.utf8_string());
        }
    };
    // The step comes before the test for an empty path, so a skipped member still counts as
    // progress.
    progress->step(_("Set"));
    if (!members.set.empty()) {
        if (qel_set* set = qel_set::instance()) {
            set->load_set_file(members.set);
        }
    }
    progress->step(_("Preload"));
    if (!members.preload.empty()) {
        load_preload_file(members.preload);
    }
    progress->step(_("Keystone"));
    if (!members.keystone.empty()) {
        // Here a missing editor counts as a failure and is reported, whereas the other members are
        // skipped quietly without their object.
        qel_editor* editor = qel_editor::instance();
        if (!editor || !editor->load_keystone_file(members.keystone.utf8_string())) {
            report_error("load_showfile - the keystone file " + members.keystone + " of the show " +
                         wxFileName(name).GetFullName() + " is not loaded");
        }
    }
    progress->step(_("Playlist"));
    if (!members.playlist.empty()) {
        load_playlist_file(members.playlist);
    }
    progress->step(_("Midi Map"));
    load_mapping(qel_iomidi::instance(), members.midi);
    progress->step(_("DMX Map"));
    load_mapping(qel_iodmx::instance(), members.dmx);
    progress->step(_("Keyboard Map"));
    load_mapping(qel_iokeyboard::instance(), members.keyboard);
}
