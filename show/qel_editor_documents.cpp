// The editor's own document, the packed show file: every document of the show and the media they
// play in one archive (qel_packed_show.h).

#include "show/qel_editor.h"

#include "dialogs/qel_preloadloadprogress.h"
#include "shell/load_progress.h"
#include "shell/log.h"
#include "shell/window_title.h"
#include "media/qel_mediamanager.h"
#include "show/qel_packed_show.h"
#include "show/qel_save_scratch.h"
#include "show/qel_set.h"
#include "show/show_seams.h"

#include <tinyxml.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Packs the running show into one archive and brings one back. Saving writes each component to a
// scratch folder, gathers the media their XML names and hands both to the archive writer. Loading
// unpacks into a private folder, points the documents at the media there, keeps the running state
// aside and then loads component by component, going back if one fails. Both directions find a
// document by this prefix plus its extension, so changing either breaks the match with archives
// already saved. Unpacked folders are removed once neither the components nor the open media name
// them.
const char* const saved_prefix = "qel_saved";

// Every attribute value and text of the element and those inside it.
void collect_texts(const TiXmlElement* element, std::vector<std::string>& texts)
{
    // Siblings are walked in this loop and children by recursion, so a call with the first child
    // of a document covers the whole tree. A null element ends it, which makes an empty document
    // or a leaf harmless.
    for (; element; element = element->NextSiblingElement()) {
        for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next()) {
            texts.emplace_back(attribute->Value());
        }
        for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
            if (child->ToText()) {
                texts.emplace_back(child->Value());
            }
        }
        collect_texts(element->FirstChildElement(), texts);
    }
}

// The title while documents are written only to be looked at: it keeps naming the show.
class unchanged_title final : public qel_window_title {
public:
    void set_document(const wxString&) override {}
    void set_modified(bool) override {}
};

void show_document_name(const std::string& file_name)
{
    // The seam may be empty, and then no title is shown or changed.
    if (qel_window_title* title = window_title_seam.get()) {
        title->set_document(wxString::FromUTF8(file_name));
    }
}

std::string full_name(const std::string& file_name)
{
    // The error_code overload does not throw on a failing file system. On an error the name is
    // used as it was given; otherwise steps such as "shows/../a" are folded to "a" behind the
    // working folder.
    std::error_code error;
    const fs::path full = fs::absolute(file_name, error);
    return error ? file_name : full.lexically_normal().string();
}

// What a component held before a packed show replaced it.
struct component_backup {
    qel_filesaveable* document;
    std::string file;
    std::string current_file;
    uint8_t untitled;
};

}  // namespace

// The order here is the order in which save packs and load reads the documents, with the set
// first. Parts that do not exist at the moment are left out, so the list has to be asked for again
// whenever they may have changed.
std::vector<qel_filesaveable*> qel_editor::document_components() const
{
    std::vector<qel_filesaveable*> components;
    if (qel_set* set = qel_set::instance()) {
        components.push_back(set);
    }
    // This const method hands out components that callers save and load, so the constness of the
    // member has to be cast away.
    components.push_back(const_cast<qel_preloadbank*>(&preload_bank));
    if (playlist) {
        components.push_back(playlist.get());
    }
    if (qel_filesaveable* keystone_file = keystone_document()) {
        components.push_back(keystone_file);
    }
    if (qel_io_documents* io = io_documents_seam.get()) {
        for (qel_filesaveable* document : io->mapping_documents()) {
            if (document) {
                components.push_back(document);
            }
        }
    }
    return components;
}

// Returns true once the archive is written. On a failure the reason is reported and false
// returned, before the window title is touched.
bool qel_editor::save(const std::string& file_name)
{
    const auto fail = [&file_name](const std::string& why) {
        report_error(wxString::Format(wxGetTranslation("The show could not be saved to %s: %s"),
                                      wxString::FromUTF8(file_name), wxString::FromUTF8(why)));
        return false;
    };
    qel_save_scratch scratch(qel_packed_show::temporary_parent());
    if (scratch.path().empty()) {
        return fail("no temporary folder can be made");
    }
    std::vector<packed_entry> entries;
    // Maps each media text, just as a document writes it, to the path of its file. Two texts may
    // lead to the same path.
    std::map<std::string, std::string> media;
    for (qel_filesaveable* component : document_components()) {
        const std::string name = saved_prefix + component->get_extension();
        const std::string file = (fs::path(scratch.path()) / name).string();
        if (!component->save_to_file(file)) {
            return fail("the " + component->document_name + " could not be written");
        }
        TiXmlDocument document;
        // A document that does not parse is still packed; it merely adds no media.
        if (document.LoadFile(file.c_str())) {
            qel_packed_show::collect_media(document, media);
        }
        entries.push_back({name, file});
    }
    std::map<std::string, std::string> media_entries;
    std::vector<packed_entry> media_files;
    // Each file is packed once, however many texts name it. If "a.mov" and "./a.mov" both lead to
    // one path, the first makes an entry and the second is pointed at that entry, so the list has
    // two lines and the archive one file.
    std::map<std::string, std::string> entry_of_file;
    for (const auto& [text, path] : media) {
        auto known = entry_of_file.find(path);
        if (known == entry_of_file.end()) {
            // Entries are numbered from 1 in the order they are met, which keeps files of the same
            // name from different folders apart.
            const std::string entry = qel_packed_show::media_entry_name(static_cast<int>(media_files.size()) + 1, path);
            known = entry_of_file.emplace(path, entry).first;
            media_files.push_back({entry, path, true});
        }
        media_entries[text] = known->second;
    }
    // A show without media gets no list, and load accepts its absence. When there is one, the list
    // stands after the documents and before the media files.
    if (!media_entries.empty()) {
        const std::string list = (fs::path(scratch.path()) / packed_media_list_entry).string();
        if (!qel_packed_show::write_media_list(list, media_entries)) {
            return fail("the list of media could not be written");
        }
        entries.push_back({packed_media_list_entry, list});
        entries.insert(entries.end(), media_files.begin(), media_files.end());
    }
    std::string why;
    // The writer reports its temporary file through the callback, so that the scratch folder has a
    // note of it should the save not finish.
    if (!qel_packed_show::write(file_name, entries, why,
                                [&scratch](const std::string& temporary) { scratch.note_temporary(temporary); })) {
        return fail(why);
    }
    // The entries also hold the media and their list, which are taken off again for the count.
    // Three documents and two media make 3 + 1 + 2 = 6 entries, and 6 - 2 - 1 gives 3.
    log_printf("qel_editor::save - the show went to %s with %zu documents and %zu media", file_name.c_str(),
               entries.size() - media_files.size() - (media_files.empty() ? 0 : 1), media_files.size());
    show_document_name(full_name(file_name));
    return true;
}

// Works in two stages. Up to the clearing of the patches a failure leaves the components untouched
// and just drops the unpacked folder; after it, a failure puts back what was kept aside. A new
// check that can fail belongs in the first stage.
bool qel_editor::load(const std::string& file_name)
{
    const auto fail = [&file_name](const std::string& why) {
        report_error(wxString::Format(wxGetTranslation("The show %s is not loaded: %s. The running show stays as it was."),
                                      wxString::FromUTF8(file_name), wxString::FromUTF8(why)));
        return false;
    };
    std::string folder;
    std::map<std::string, std::string> files;
    std::string why;
    {
        // The load progress window follows the unpacking, the longest part with large media; the
        // components' own loads (the preload bank's) open their own.
        std::unique_ptr<qel_preloadloadprogress> window;
        auto* app = dynamic_cast<wxApp*>(wxApp::GetInstance());
        // An open progress window is used as it is, and without a wxApp none is made. The
        // enclosing block closes our own window before the components load.
        if (app && !qel_preloadloadprogress::instance()) {
            window = std::make_unique<qel_preloadloadprogress>(app->GetTopWindow(), "progress");
        }
        progress_set_text1(wxString::FromUTF8(fs::path(file_name).filename().string()));
        const auto unpacking = [](const std::string& entry, double fraction) {
            progress_set_text2(wxGetTranslation("Unpacking ") + wxString::FromUTF8(entry));
            progress_set_fraction1(fraction);
        };
        if (!qel_packed_show::unpack(file_name, qel_packed_show::temporary_parent(), unpack_limits(), folder, files,
                                     why, unpacking)) {
            // Closes the progress window before the error is reported.
            window.reset();
            return fail(why);
        }
    }
    // A folder no document names once the running show is back as it was goes.
    const auto drop_folder = [this]() { remove_unused_temporaries(); };

    // The media the documents name now lie in the private folder.
    std::map<std::string, std::string> moved;
    if (const auto list = files.find(packed_media_list_entry); list != files.end()) {
        std::map<std::string, std::string> entry_names;
        // The list gives the archive entry for each text in the documents. It is joined with the
        // unpacked files below to lead from the text straight to the new path.
        if (!qel_packed_show::read_media_list(list->second, entry_names)) {
            drop_folder();
            return fail("its list of media is damaged");
        }
        for (const auto& [text, entry] : entry_names) {
            // A listed entry that was not unpacked is passed over, so the documents keep the name
            // they had for it.
            if (const auto file = files.find(entry); file != files.end()) {
                moved[text] = file->second;
            }
        }
    }
    // Every component the archive holds must read before anything changes.
    const std::vector<qel_filesaveable*> components = document_components();
    std::vector<std::pair<qel_filesaveable*, std::string>> to_load;
    for (qel_filesaveable* component : components) {
        // A component the archive has no document for is skipped and keeps its present contents,
        // apart from the set, whose patches are cleared below.
        const auto file = files.find(saved_prefix + component->get_extension());
        if (file == files.end()) {
            continue;
        }
        TiXmlDocument document;
        if (!document.LoadFile(file->second.c_str())) {
            drop_folder();
            return fail("its " + component->document_name + " is damaged");
        }
        // The file is written again when at least one name was changed. Loading reads this file,
        // so the new paths have to be in it before then.
        if (qel_packed_show::relocate_media(document, moved) > 0 && !document.SaveFile(file->second.c_str())) {
            drop_folder();
            return fail("its " + component->document_name + " cannot be unpacked");
        }
        to_load.emplace_back(component, file->second);
    }

    // What the running show holds, to be put back should a component not load. The set is kept
    // aside in any case, since its patches go even when the archive holds no set.
    qel_set* set = qel_set::instance();
    std::vector<qel_filesaveable*> touched;
    if (set) {
        touched.push_back(set);
    }
    for (const auto& entry : to_load) {
        // The set is already at the front of the list; adding it again would save it twice.
        if (entry.first != set) {
            touched.push_back(entry.first);
        }
    }
    std::map<qel_filesaveable*, component_backup> backups;
    // The backups lie inside the unpacked folder and so vanish with it when the load is given up.
    const fs::path backup_folder = fs::path(folder) / "running";
    std::error_code made;
    fs::create_directory(backup_folder, made);
    for (qel_filesaveable* component : touched) {
        const std::string file = (backup_folder / ("qel_before" + component->get_extension())).string();
        // An error in making the folder is tested here, so it is reported for the first component
        // to be kept aside. With nothing to keep aside it does not matter.
        if (made || !component->save_to_file(file)) {
            drop_folder();
            return fail("the running " + component->document_name + " cannot be kept aside");
        }
        backups[component] = {component, file, component->current_file, component->untitled};
    }
    // Loads the backup and then restores the file name and the untitled mark. Without that the
    // component could go on naming a backup file that is about to be deleted. A failing backup is
    // logged and the others still get their turn.
    const auto put_back = [&backups](qel_filesaveable* component) {
        component_backup& backup = backups[component];
        if (!component->load(backup.file)) {
            log_printf("qel_editor::load - the %s could not be put back", component->document_name.c_str());
        }
        component->current_file = backup.current_file;
        component->untitled = backup.untitled;
    };

    if (set) {
        set->clear_patches();
    }
    // With four documents the bar stands at 0, 0.25, 0.5 and 0.75 before each load and reaches 1
    // after the last. With none the loop does not run, so nothing is divided by zero.
    const double steps = static_cast<double>(to_load.size());
    for (size_t i = 0; i < to_load.size(); ++i) {
        qel_filesaveable* component = to_load[i].first;
        progress_set_text2(wxGetTranslation("Loading ") + wxString::FromUTF8(component->document_name));
        progress_set_fraction1(static_cast<double>(i) / steps);
        if (component->load_file(to_load[i].second)) {
            continue;
        }
        // Back to the running show: the set and every component touched so far reload what
        // they held.
        if (set) {
            set->clear_patches();
            put_back(set);
        }
        // The component that failed is included, since it may have taken in part of its document
        // before giving up.
        for (size_t j = 0; j <= i; ++j) {
            if (to_load[j].first != set) {
                put_back(to_load[j].first);
            }
        }
        // This has to follow the putting back: the clean-up asks the components what they name,
        // and those loaded from the new folder would still hold it in use.
        drop_folder();
        return fail("its " + component->document_name + " did not load");
    }
    progress_set_fraction1(1.0);
    std::error_code ignored;
    // The new folder stays, since the documents now name media in it; just the backups inside it
    // go. An error here does not undo the load.
    fs::remove_all(backup_folder, ignored);
    // What an earlier load unpacked and this one replaced goes.
    remove_unused_temporaries(folder);
    log_printf("qel_editor::load - the show of %s is unpacked into %s", file_name.c_str(), folder.c_str());
    show_document_name(full_name(file_name));
    return true;
}

// Deletes unpacked folders that nothing names. The folder passed as keep is spared without a look
// at the documents; the others are compared with the texts of the running show.
void qel_editor::remove_unused_temporaries(const std::string& keep)
{
    const std::string parent = qel_packed_show::temporary_parent();
    for (const std::string& left : qel_save_scratch::remove_leftovers(parent)) {
        log_printf("qel_editor - removed what an unfinished save left: %s", left.c_str());
    }
    // What the running show names is gathered once there is an unpacked folder to ask about.
    bool gathered = false;
    bool known = false;
    std::vector<std::string> texts;
    const auto in_use = [&](const std::string& folder) {
        if (folder == keep) {
            return true;
        }
        // Gathering means saving and parsing all documents, so it is done at most once a call, and
        // not at all when no folder but the kept one turns up.
        if (!gathered) {
            gathered = true;
            known = named_texts(texts);
        }
        // If the texts could not be gathered in full, every folder counts as in use. Keeping one
        // too many costs disk space, while deleting one in use would take media from the running
        // show.
        if (!known) {
            return true;
        }
        std::error_code error;
        const fs::path full = fs::absolute(folder, error).lexically_normal();
        const std::string absolute = error ? folder : full.string();
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
            for (const std::string& name : {folder, absolute}) {
                // The slash keeps a folder from matching a longer name: "/tmp/show1" is not found
                // in "/tmp/show10/a.mov", but it is in "/tmp/show1/a.mov". A text may also hold
                // the path in its middle, as a whole document does.
                if (text == name || text.find(name + "/") != std::string::npos) {
                    return true;
                }
            }
            return false;
        });
    };
    for (const std::string& removed : qel_packed_show::remove_unused_unpacked(parent, in_use)) {
        log_printf("qel_editor - removed the unpacked show %s, which nothing names any more", removed.c_str());
    }
}

// Returns false when the texts are incomplete, and the caller must then not delete anything on
// their strength.
bool qel_editor::named_texts(std::vector<std::string>& texts) const
{
    // The documents as they stand, saved into a scratch folder and read back, and the files they
    // came from; then the open media.
    {
        qel_save_scratch scratch(qel_packed_show::temporary_parent());
        unchanged_title title;
        // Declared after the title it points to, so it is destroyed before that title is.
        const qel_seam_filling<qel_window_title> title_kept(window_title_seam, &title);
        if (scratch.path().empty()) {
            log_printf("qel_editor - no scratch folder in %s; unpacked shows are kept",
                       qel_packed_show::temporary_parent().c_str());
            return false;
        }
        int n = 0;
        for (qel_filesaveable* component : document_components()) {
            texts.push_back(component->current_file);
            // The running number keeps two components with the same extension from writing over
            // each other.
            const std::string name = "named" + std::to_string(++n) + component->get_extension();
            const std::string file = (fs::path(scratch.path()) / name).string();
            if (!component->save_to_file(file)) {
                log_printf("qel_editor - the %s cannot be looked at; unpacked shows are kept",
                           component->document_name.c_str());
                return false;
            }
            // The file as written, and what it holds once read (a name may be written escaped).
            std::ifstream in(file, std::ios::binary);
            std::stringstream raw;
            raw << in.rdbuf();
            texts.push_back(raw.str());
            TiXmlDocument document;
            if (document.LoadFile(file.c_str())) {
                collect_texts(document.FirstChildElement(), texts);
            }
        }
    }
    if (qel_mediamanager* media = qel_mediamanager::instance()) {
        for (const auto& [name, opened] : media->media_snapshot()) {
            texts.push_back(name);
        }
    }
    // Documents name their media relative to the program's folder where they can: a name is
    // also taken as a path against the working folder.
    const size_t read = texts.size();
    for (size_t i = 0; i < read; ++i) {
        const std::string& text = texts[i];
        // Empty texts, long ones and those with a line break are not taken for paths. An empty one
        // would otherwise stand for the working folder.
        if (!text.empty() && text.size() < 4096 && text.find('\n') == std::string::npos) {
            std::error_code error;
            const fs::path full = fs::absolute(text, error);
            if (!error) {
                // The append may move the vector's storage and leave the reference to the text
                // dangling, so the text must not be used after this.
                texts.push_back(full.lexically_normal().string());
            }
        }
    }
    return true;
}
