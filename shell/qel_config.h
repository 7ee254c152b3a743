#pragma once
// The settings store: one XML document "./config/config.xml", loaded when the store is first taken
// and written back when the last reference is released. A setting is addressed by a path of nested
// elements ("/performance/") and a key (an attribute). Typed reads carry a default that is written
// back when the setting is missing. Every accessor is serialised by one lock; any thread may call.

#include "shell/singleton.h"

#include <tinyxml.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class qel_config : public TiXmlDocument, public Singleton<qel_config> {
public:
    // Loads "config.xml" from "./config/" relative to the working folder (created when missing).
    qel_config();
    // Saves the whole document to the file it was loaded from.
    ~qel_config() override;

    // Paths are segments between "/" ("/media/virtual/"; empty segments are skipped). A path
    // without any segment, or a segment, key or list name that is no XML name (empty, or starting
    // with a digit, or holding blanks or markup), is refused: reads return the default without
    // writing, setters do nothing, get_element gives an empty element without name. Every write
    // to a setting drops its cached integer; set_children, remove_path and set_string_array drop
    // them all.
    int get_int(const wxString& path, const wxString& key, int default_value);
    void set_int(const wxString& path, const wxString& key, int value);
    // A setting that sizes what the program builds (a count of tracks, a grid side): read as
    // get_int reads it, then kept within lowest to highest. A stored value outside that budget is
    // used as the nearer end and logged with the budget; the file keeps what it holds.
    int get_int_within(const wxString& path, const wxString& key, int default_value, int lowest, int highest);
    bool get_bool(const wxString& path, const wxString& key, bool default_value);
    // The same for a path and key written in the code: a setting read before is answered from the
    // cache without converting either text (settings read every frame come this way).
    template <size_t P, size_t K>
    int get_int(const char (&path)[P], const char (&key)[K], int default_value)
    {
        return read_literal_int(path, P - 1, key, K - 1, default_value);
    }
    template <size_t P, size_t K>
    bool get_bool(const char (&path)[P], const char (&key)[K], bool default_value)
    {
        return read_literal_int(path, P - 1, key, K - 1, default_value ? 1 : 0) > 0;
    }
    void set_bool(const wxString& path, const wxString& key, bool value);
    wxString get_string(const wxString& path, const wxString& key, const wxString& default_value);
    void set_string(const wxString& path, const wxString& key, const wxString& value);
    double get_double(const wxString& path, const wxString& key, double default_value);
    void set_double(const wxString& path, const wxString& key, double value);
    std::vector<wxString> get_string_array(const wxString& path, const wxString& list_name);
    void set_string_array(const wxString& path, const wxString& list_name, const std::vector<wxString>& items);
    TiXmlElement get_element(const wxString& path);
    void set_children(const wxString& path, const TiXmlElement& source);
    void remove_path(const wxString& path);

    // Writes the document now (atomically: temporary file, flush, rename; a file that is a
    // symbolic link is written through to its target). Returns false and logs when the file cannot
    // be written.
    bool save_now();

    // A file that cannot be read, or is damaged (cut off, not XML, empty), is moved aside as
    // "config.xml.damaged-<date>-<time>" when the store is created, before anything can write over
    // it; the store then starts from what it could read plus defaults. These texts tell the
    // operator what happened, each handed out once.
    static std::vector<wxString> take_load_reports();
    // True once a load of this run found the file damaged or unreadable: the settings in memory
    // then hold only what could be read plus defaults, so they make no backup.
    static bool loaded_damaged_file();
    // Forgets the reports and the damage (for tests that load several files in one run).
    static void forget_load_state();

    // The folder and file the store works on, relative to the working folder.
    static const char* folder_name() { return "./config/"; }
    static const char* file_name() { return "./config/config.xml"; }

private:
    struct cached_int {
        int value;
        std::string setting;  // normalised path and key, so every spelling of a path is dropped together
    };

    // The element a path names, created with every missing element on the way. Null (and logged
    // once) for a path without any segment or with a segment that is no XML name. Callers hold lock.
    TiXmlElement* walk_path(const wxString& path, const char* operation);
    // Whether a key or list name can be stored; logs a refusal once.
    static bool check_name(const std::string& name, const char* operation);
    int read_int(const wxString& path, const wxString& key, int default_value);
    int read_literal_int(const char* path, size_t path_length, const char* key, size_t key_length, int default_value);
    // Sets the attribute and drops the cached integer of that setting.
    void write_attribute(TiXmlElement* element, const wxString& path, const std::string& key, const std::string& text);
    void forget_int(const wxString& path, const std::string& key);
    bool save_locked();
    // Reads the file into the document; on failure moves it aside and records a report.
    void load_or_set_aside(const std::string& file);

    TiXmlElement* configuration_element = nullptr;
    std::map<std::string, cached_int> int_cache;
    std::string literal_key;  // read_literal_int's cache key, kept to spare an allocation per read
    std::mutex lock;
};

// A text usable as a key or path segment: every character outside A-Z, a-z and 0-9 becomes "_",
// then the whole text is lower-cased.
wxString make_config_key(const wxString& text);
