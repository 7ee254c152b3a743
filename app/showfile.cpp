#include "app/showfile.h"

#include "control/qel_iodmx.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "show/qel_editor.h"
#include "show/qel_set.h"

#include <tinyxml.h>
#include <wx/filename.h>

namespace {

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
        report_error("load_showfile - the packed show " + name + " is not loaded: this version cannot load packed shows yet");
        return;
    }
    showfile_members members;
    if (!read_showfile(name, members)) {
        return;
    }
    // Members in the order a show loads them.
    if (!members.set.empty()) {
        if (qel_set* set = qel_set::instance()) {
            set->load_set_file(members.set);
        }
    }
    if (!members.preload.empty()) {
        load_preload_file(members.preload);
    }
    if (!members.keystone.empty()) {
        qel_editor* editor = qel_editor::instance();
        if (!editor || !editor->load_keystone_file(members.keystone.utf8_string())) {
            report_error("load_showfile - the keystone file " + members.keystone + " of the show " +
                         wxFileName(name).GetFullName() + " is not loaded");
        }
    }
    if (!members.playlist.empty()) {
        load_playlist_file(members.playlist);
    }
    const std::pair<const char*, const wxString*> before_dmx[] = {{"MIDI map", &members.midi}};
    const std::pair<const char*, const wxString*> after_dmx[] = {{"keyboard map", &members.keyboard}};
    wxString not_loaded;
    for (const auto& item : before_dmx) {
        if (!item.second->empty()) {
            not_loaded += wxString::Format("\n%s: ", item.first) + *item.second;
        }
    }
    if (!members.dmx.empty()) {
        if (qel_iodmx* dmx = qel_iodmx::instance()) {
            dmx->load_file(members.dmx.utf8_string());
        }
    }
    for (const auto& item : after_dmx) {
        if (!item.second->empty()) {
            not_loaded += wxString::Format("\n%s: ", item.first) + *item.second;
        }
    }
    if (!not_loaded.empty()) {
        report_error("load_showfile - of the show " + wxFileName(name).GetFullName() +
                     " these documents are not loaded: this version cannot load them yet" + not_loaded);
    }
}
