/*
 * Keeps the settings as an XML document in memory, loaded on construction and written back as a
 * whole on a save or on destruction. A path such as "/windows/out/" names nested elements below
 * the settings element, and a key names an attribute of the last one. The getters for single
 * values store their default where no usable value is found, so the file comes to list the
 * settings that were asked for. Integers and booleans are answered from a cache, which every
 * change to the document must invalidate. One mutex guards document and cache, and the private
 * helpers expect it to be held already.
 */
#include "shell/qel_config.h"

#include "shell/atomic_file.h"
#include "shell/config_file.h"
#include "shell/log.h"
#include "shell/xml_numbers.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

namespace {

const char* const root_name = config_root_element;
const char* const configuration_name = config_settings_element;
const char* const array_count_name = "string_array_count";
// A list longer than this in the file is taken as damaged and cut to this length.
const long long max_array_count = 100000;

std::string to_utf8(const wxString& text)
{
    return text.utf8_string();
}

wxString from_utf8(const char* text)
{
    // An absent attribute arrives here as null and reads as empty text.
    if (!text || !*text) {
        return wxString();
    }
    wxString converted = wxString::FromUTF8(text);
    if (converted.empty()) {
        // Not valid UTF-8 (a hand-edited file): keep every byte rather than lose the text.
        converted = wxString(text, wxConvISO8859_1);
    }
    return converted;
}

// The path's segments: the pieces between "/", empty ones dropped.
std::vector<std::string> split_path(const wxString& path)
{
    return config_path_segments(to_utf8(path));
}

// Whether the text can be written as an element or attribute name that the XML library reads back.
bool is_xml_name(const std::string& name)
{
    if (name.empty()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Bytes from 0x80 up are accepted in any position, so names with UTF-8 letters outside
        // ASCII pass without being decoded.
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        const bool later = (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
        // Digits and the marks "-", "." and ":" count only after the first character: "item_0"
        // passes, while "0item", "a b" and "a/b" are refused.
        if (!letter && !(i > 0 && later)) {
            return false;
        }
    }
    return true;
}

// Reports a refused path or key once per text, so a caller in the frame loop does not flood the log.
void report_refused(const char* operation, const std::string& what)
{
    static std::mutex reported_lock;
    static std::set<std::string> reported;
    {
        std::lock_guard<std::mutex> guard(reported_lock);
        // The operation is part of the remembered text, so one bad name is logged once for get_int
        // and once more for set_int. The guard ends before the log call is made.
        if (!reported.insert(std::string(operation) + what).second) {
            return;
        }
    }
    log_printf("qel_config::%s - refused setting name \"%s\"", operation, what.c_str());
}

// A decimal integer at the start of the text (leading blanks allowed, the rest ignored), clamped to
// the 32-bit range. False when the text does not begin with a number.
bool parse_int(const char* text, int* value)
{
    if (!text) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    if (end == text) {
        return false;
    }
    // strtoll stops at the limits of long long, so even a longer number ends up in this clamp:
    // "3000000000" gives 2147483647, and "12px" gives 12.
    if (parsed > INT_MAX) {
        *value = INT_MAX;
    } else if (parsed < INT_MIN) {
        *value = INT_MIN;
    } else {
        *value = static_cast<int>(parsed);
    }
    return true;
}

// Gives one spelling to a setting however its path was written: "/stability/" and "stability" with
// the key "loglevel" both become "/stability/loglevel".
std::string normalised_setting(const std::vector<std::string>& segments, const std::string& key)
{
    std::string text = "/";
    for (const std::string& segment : segments) {
        text += segment;
        text += '/';
    }
    return text + key;
}

// Guards the two variables below. They belong to the process rather than to a configuration
// object, so the outcome of a load can be asked for without one.
std::mutex load_state_lock;
std::vector<wxString> load_reports;
bool damaged_load = false;

void record_load_problem(const std::string& text, bool damaged)
{
    log_printf("%s", text.c_str());
    std::lock_guard<std::mutex> guard(load_state_lock);
    load_reports.push_back(wxString::FromUTF8(text));
    // Once set, the flag survives later problems that are not damage; only forget_load_state
    // clears it.
    damaged_load = damaged_load || damaged;
}

// Moves a file out of the way under "<name>.damaged-<date>-<time>" (a further "-<n>" when that name
// is taken), never replacing another file. Returns the new name, or empty with errno set.
std::string move_aside(const std::string& file)
{
    char stamp[32] = "";
    const time_t now = ::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local)) {
        std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
    }
    const std::string base = file + ".damaged-" + stamp;
    // The first try uses the bare stamp, the next ones append "-2", "-3" and so on up to "-100".
    for (int n = 1; n <= 100; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        // The kernel checks for the name and renames in a single step, so a file that appears in
        // between is not overwritten.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
            return name;
        }
        if (errno == EINVAL) {
            // A file system without the no-replace rename: look first.
            struct stat status {};
            if (::lstat(name.c_str(), &status) != 0 && std::rename(file.c_str(), name.c_str()) == 0) {
                return name;
            }
            continue;
        }
        // Any error other than a taken name would meet the next candidate too, so the search ends
        // and leaves errno for the caller's message.
        if (errno != EEXIST) {
            return std::string();
        }
    }
    errno = EEXIST;
    return std::string();
}

}  // namespace

// Hands the collected reports over and leaves the list empty, so each one is delivered once. The
// damaged flag is not touched.
std::vector<wxString> qel_config::take_load_reports()
{
    std::lock_guard<std::mutex> guard(load_state_lock);
    std::vector<wxString> reports;
    reports.swap(load_reports);
    return reports;
}

bool qel_config::loaded_damaged_file()
{
    std::lock_guard<std::mutex> guard(load_state_lock);
    return damaged_load;
}

void qel_config::forget_load_state()
{
    std::lock_guard<std::mutex> guard(load_state_lock);
    load_reports.clear();
    damaged_load = false;
}

// Fills the document from the file, or leaves it to the defaults and records why. A missing file
// is no problem worth a report; an unreadable or malformed one is moved away, so that the next
// save cannot replace the only copy of what the user had.
void qel_config::load_or_set_aside(const std::string& file)
{
    // The file the name stands for: a link is followed, so the damaged file itself is kept.
    const std::string real = resolve_link_target(file);
    struct stat status {};
    if (::stat(real.c_str(), &status) != 0) {
        return;  // no settings yet: the defaults fill the store
    }
    // Something like a folder under that name is left where it is and only reported, without an
    // attempt to move it.
    if (!S_ISREG(status.st_mode)) {
        record_load_problem("qel_config - the settings file " + file +
                                " is not a file; the program runs with default settings and cannot save them",
                            true);
        return;
    }
    std::string problem;
    if (FILE* in = std::fopen(real.c_str(), "rb")) {
        if (!LoadFile(in, TIXML_ENCODING_UTF8)) {
            problem = std::string("it is damaged (") + ErrorDesc() + ")";
        }
        // Closed before the file is renamed below, and on the successful path as well.
        std::fclose(in);
    } else {
        problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
    }
    if (problem.empty()) {
        return;
    }
    const std::string kept = move_aside(real);
    std::string text = "qel_config - the settings file " + file + " was not loaded: " + problem + ". ";
    if (!kept.empty()) {
        text += "It is kept as " + kept + ". ";
    } else {
        text += std::string("It could not be moved aside (") + std::strerror(errno) + "). ";
    }
    text += "The program starts with default settings for everything it could not read; the backups "
            "config-last-known-good-startup.xml and config-last-known-good-shutdown.xml are left as they are.";
    record_load_problem(text, true);
}

// Brings the document into the shape the other methods rely on: a declaration first, then the root
// element, and the settings element inside it. This holds after a good load, after a failed one
// and with no file at all.
qel_config::qel_config()
{
    struct stat status;
    if (::stat(folder_name(), &status) != 0) {
        // EEXIST is accepted because another process may create the folder between the check and
        // this call.
        if (::mkdir(folder_name(), 0777) != 0 && errno != EEXIST) {
            log_printf("qel_config::qel_config - cannot create %s: %s", folder_name(), std::strerror(errno));
        }
    }

    const std::string file = file_name();
    load_or_set_aside(file);
    // A failed load leaves its error in the document, which goes on being used with defaults.
    ClearError();
    // Loading from an open FILE does not give the document a name, and save_locked takes its
    // target from this value.
    SetValue(file);

    const TiXmlDeclaration declaration("1.0", "UTF-8", "no");
    TiXmlNode* first = FirstChild();
    // An existing declaration is replaced, so the saved file names UTF-8, the encoding in which
    // the texts are stored.
    if (first && first->ToDeclaration()) {
        ReplaceChild(first, declaration);
    } else if (first) {
        InsertBeforeChild(first, declaration);
    } else {
        InsertEndChild(declaration);
    }

    TiXmlElement* root = FirstChildElement(root_name);
    if (!root) {
        root = LinkEndChild(new TiXmlElement(root_name))->ToElement();
    }
    // The document owns this element. The pointer stays good because walk_path goes at least one
    // level below it, so neither remove_path nor set_children can delete it.
    configuration_element = root->FirstChildElement(configuration_name);
    if (!configuration_element) {
        configuration_element = root->LinkEndChild(new TiXmlElement(configuration_name))->ToElement();
    }
}

// Writes the document a last time, which also brings defaults filled in by getters to the file.
qel_config::~qel_config()
{
    try {
        save_now();
    } catch (...) {
        // Nothing may leave a destructor; save_now has logged what it could.
    }
}

// Finds the element for a path and creates what is missing on the way, for reads as well as
// writes. Null means the path was refused: it had no segments or one that is not a usable name.
// The caller holds the lock, and the pointer is good only until the element is removed.
TiXmlElement* qel_config::walk_path(const wxString& path, const char* operation)
{
    const std::vector<std::string> segments = split_path(path);
    if (segments.empty()) {
        report_refused(operation, to_utf8(path));
        return nullptr;
    }
    // All segments are checked before the first one is created, so a refused path leaves no
    // half-built branch behind.
    for (const std::string& segment : segments) {
        if (!is_xml_name(segment)) {
            report_refused(operation, to_utf8(path));
            return nullptr;
        }
    }
    TiXmlElement* element = configuration_element;
    for (const std::string& segment : segments) {
        TiXmlElement* child = element->FirstChildElement(segment.c_str());
        if (!child) {
            child = element->LinkEndChild(new TiXmlElement(segment.c_str()))->ToElement();
        }
        element = child;
    }
    return element;
}

bool qel_config::check_name(const std::string& name, const char* operation)
{
    if (is_xml_name(name)) {
        return true;
    }
    report_refused(operation, name);
    return false;
}

// Drops cached integers by the setting they stand for, not by their cache key. The cache is keyed
// by path and key as the caller spelled them, so one setting may sit in it several times, and all
// of these entries must go.
void qel_config::forget_int(const wxString& path, const std::string& key)
{
    if (int_cache.empty()) {
        return;
    }
    const std::string setting = normalised_setting(split_path(path), key);
    for (auto it = int_cache.begin(); it != int_cache.end();) {
        if (it->second.setting == setting) {
            it = int_cache.erase(it);
        } else {
            ++it;
        }
    }
}

// Common way to change one attribute. Strings and doubles pass through here too, because the same
// attribute may have been read and cached as an integer.
void qel_config::write_attribute(TiXmlElement* element, const wxString& path, const std::string& key, const std::string& text)
{
    element->SetAttribute(key.c_str(), text.c_str());
    forget_int(path, key);
}

// Looks in the cache first and goes to the document only on a miss. Refused names return the
// default before anything is cached, so they take the slow way each time. The caller holds the
// lock.
int qel_config::read_int(const wxString& path, const wxString& key, int default_value)
{
    const std::string key_text = to_utf8(key);
    std::string cache_key = to_utf8(path);
    cache_key += key_text;
    const auto hit = int_cache.find(cache_key);
    if (hit != int_cache.end()) {
        return hit->second.value;
    }
    if (!check_name(key_text, "get_int")) {
        return default_value;
    }
    TiXmlElement* element = walk_path(path, "get_int");
    if (!element) {
        return default_value;
    }
    int result = default_value;
    // A missing or non-numeric attribute is overwritten with the default. A later call with
    // another default therefore gets the first one back.
    if (!parse_int(element->Attribute(key_text.c_str()), &result)) {
        write_attribute(element, path, key_text, std::to_string(default_value));
        result = default_value;
    }
    // Stored after write_attribute, which would have dropped an entry made earlier.
    int_cache[cache_key] = cached_int{result, normalised_setting(split_path(path), key_text)};
    return result;
}

int qel_config::get_int(const wxString& path, const wxString& key, int default_value)
{
    std::lock_guard<std::mutex> guard(lock);
    return read_int(path, key, default_value);
}

// Limits only the returned value: with a range of 1 to 100 a stored 500 gives 100, and the
// document keeps 500. lowest must not exceed highest, as std::clamp requires. The lock is taken
// inside get_int.
int qel_config::get_int_within(const wxString& path, const wxString& key, int default_value, int lowest, int highest)
{
    const int stored = get_int(path, key, default_value);
    const int used = std::clamp(stored, lowest, highest);
    if (used != stored) {
        // Logged outside the lock: the log window reads settings too.
        log_printf("qel_config - \"%s\" under \"%s\" is %d, beyond its budget of %d to %d; %d is used",
                   to_utf8(key).c_str(), to_utf8(path).c_str(), stored, lowest, highest, used);
    }
    return used;
}

void qel_config::set_int(const wxString& path, const wxString& key, int value)
{
    std::lock_guard<std::mutex> guard(lock);
    const std::string key_text = to_utf8(key);
    if (!check_name(key_text, "set_int")) {
        return;
    }
    if (TiXmlElement* element = walk_path(path, "set_int")) {
        write_attribute(element, path, key_text, std::to_string(value));
    }
}

// Shortcut for callers holding plain UTF-8 texts: a hit is answered without building a wxString.
// literal_key is a member so that its storage is reused from call to call, which is why it may be
// touched only under the lock.
int qel_config::read_literal_int(const char* path, size_t path_length, const char* key, size_t key_length,
                                 int default_value)
{
    std::lock_guard<std::mutex> guard(lock);
    // The key read_int caches under: the path's and the key's UTF-8 one after the other.
    literal_key.assign(path, path_length);
    literal_key.append(key, key_length);
    const auto hit = int_cache.find(literal_key);
    if (hit != int_cache.end()) {
        return hit->second.value;
    }
    return read_int(wxString::FromUTF8(path, path_length), wxString::FromUTF8(key, key_length), default_value);
}

bool qel_config::get_bool(const wxString& path, const wxString& key, bool default_value)
{
    std::lock_guard<std::mutex> guard(lock);
    // Shares the integer cache and its parsing: 1 and 2 are true, 0 and negative numbers false.
    return read_int(path, key, default_value ? 1 : 0) > 0;
}

void qel_config::set_bool(const wxString& path, const wxString& key, bool value)
{
    // No lock here, since set_int takes it and std::mutex must not be locked twice by one thread.
    set_int(path, key, value ? 1 : 0);
}

wxString qel_config::get_string(const wxString& path, const wxString& key, const wxString& default_value)
{
    std::lock_guard<std::mutex> guard(lock);
    const std::string key_text = to_utf8(key);
    if (!check_name(key_text, "get_string")) {
        return default_value;
    }
    TiXmlElement* element = walk_path(path, "get_string");
    if (!element) {
        return default_value;
    }
    const char* text = element->Attribute(key_text.c_str());
    // An empty attribute counts as not set, so it is replaced by the default just like a missing
    // one.
    if (!text || !*text) {
        write_attribute(element, path, key_text, to_utf8(default_value));
        return default_value;
    }
    return from_utf8(text);
}

void qel_config::set_string(const wxString& path, const wxString& key, const wxString& value)
{
    std::lock_guard<std::mutex> guard(lock);
    const std::string key_text = to_utf8(key);
    if (!check_name(key_text, "set_string")) {
        return;
    }
    if (TiXmlElement* element = walk_path(path, "set_string")) {
        write_attribute(element, path, key_text, to_utf8(value));
    }
}

double qel_config::get_double(const wxString& path, const wxString& key, double default_value)
{
    std::lock_guard<std::mutex> guard(lock);
    const std::string key_text = to_utf8(key);
    if (!check_name(key_text, "get_double")) {
        return default_value;
    }
    TiXmlElement* element = walk_path(path, "get_double");
    if (!element) {
        return default_value;
    }
    double value = 0.0;
    if (!xml_parse_double(element->Attribute(key_text.c_str()), &value)) {
        const std::string text = xml_format_double(default_value);
        write_attribute(element, path, key_text, text);
        // The default is read back from its written form, so this first call returns the same
        // number as later calls that parse the attribute.
        xml_parse_double(text.c_str(), &value);
    }
    return value;
}

void qel_config::set_double(const wxString& path, const wxString& key, double value)
{
    std::lock_guard<std::mutex> guard(lock);
    const std::string key_text = to_utf8(key);
    if (!check_name(key_text, "set_double")) {
        return;
    }
    if (TiXmlElement* element = walk_path(path, "set_double")) {
        write_attribute(element, path, key_text, xml_format_double(value));
    }
}

// Reads a list stored as one element with a count and numbered attributes. Unlike the getters for
// single values it writes no default: a missing list gives an empty vector, though the elements of
// the path are still created.
std::vector<wxString> qel_config::get_string_array(const wxString& path, const wxString& list_name)
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<wxString> items;
    const std::string name = to_utf8(list_name);
    if (!check_name(name, "get_string_array")) {
        return items;
    }
    TiXmlElement* element = walk_path(path, "get_string_array");
    if (!element) {
        return items;
    }
    const TiXmlElement* list = element->FirstChildElement(name.c_str());
    if (!list) {
        return items;
    }
    int count = 0;
    // A missing, unreadable or negative count is taken as an empty list.
    if (!parse_int(list->Attribute(array_count_name), &count) || count < 0) {
        count = 0;
    }
    // Cut before the reserve below, so a damaged count cannot ask for memory for billions of
    // items.
    if (count > max_array_count) {
        log_printf("qel_config::get_string_array - list \"%s\" says it holds %d items; reading the first %lld",
            name.c_str(), count, max_array_count);
        count = static_cast<int>(max_array_count);
    }
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string item_name = "item_" + std::to_string(i);
        // A missing item becomes an empty text, so the items after it keep their positions.
        items.push_back(from_utf8(list->Attribute(item_name.c_str())));
    }
    return items;
}

void qel_config::set_string_array(const wxString& path, const wxString& list_name, const std::vector<wxString>& items)
{
    std::lock_guard<std::mutex> guard(lock);
    const std::string name = to_utf8(list_name);
    if (!check_name(name, "set_string_array")) {
        return;
    }
    TiXmlElement* element = walk_path(path, "set_string_array");
    if (!element) {
        return;
    }
    // Every earlier list of that name goes, so a reader never finds a stale duplicate first.
    while (TiXmlElement* old = element->FirstChildElement(name.c_str())) {
        element->RemoveChild(old);
    }
    // Two items are stored as string_array_count="2" with item_0 and item_1. The element is built
    // anew, so no items of a longer former list remain.
    TiXmlElement* list = element->LinkEndChild(new TiXmlElement(name.c_str()))->ToElement();
    list->SetAttribute(array_count_name, std::to_string(items.size()).c_str());
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string item_name = "item_" + std::to_string(i);
        list->SetAttribute(item_name.c_str(), to_utf8(items[i]).c_str());
    }
    // The list element can also be reached as a path, so integers cached from its attributes may
    // be out of date.
    int_cache.clear();
}

TiXmlElement qel_config::get_element(const wxString& path)
{
    std::lock_guard<std::mutex> guard(lock);
    if (TiXmlElement* element = walk_path(path, "get_element")) {
        // Returned as a deep copy, which the caller can walk after the lock is gone while other
        // threads change the document. A refused path gives an element with an empty name.
        return *element;
    }
    return TiXmlElement("");
}

// Replaces everything inside the element at the path with copies of the source's child elements.
// Text and comments directly inside the source are not taken over, and the attributes of the
// target element stay as they were.
void qel_config::set_children(const wxString& path, const TiXmlElement& source)
{
    std::lock_guard<std::mutex> guard(lock);
    TiXmlElement* element = walk_path(path, "set_children");
    if (!element) {
        return;
    }
    // Copy first: the source may be this very element or one of its relatives in the document.
    std::vector<TiXmlNode*> copies;
    for (const TiXmlElement* child = source.FirstChildElement(); child; child = child->NextSiblingElement()) {
        copies.push_back(child->Clone());
    }
    element->Clear();
    for (TiXmlNode* copy : copies) {
        // The document takes ownership of each copy here, so the copies are not deleted by this
        // method.
        element->LinkEndChild(copy);
    }
    int_cache.clear();
}

// Deletes the element together with all below it; its parents stay, even when they are left empty.
// A path that did not exist is created by the walk and removed again.
void qel_config::remove_path(const wxString& path)
{
    std::lock_guard<std::mutex> guard(lock);
    TiXmlElement* element = walk_path(path, "remove_path");
    if (!element) {
        return;
    }
    element->Parent()->RemoveChild(element);
    // Cached integers from anywhere in the removed branch would otherwise still be returned.
    int_cache.clear();
}

bool qel_config::save_now()
{
    std::lock_guard<std::mutex> guard(lock);
    return save_locked();
}

// Does the saving for callers that already hold the lock. That mutex covers the threads of this
// process, while the file lock covers other processes and lasts until the function returns, thus
// over the whole write.
bool qel_config::save_locked()
{
    const std::string target = ValueStr().empty() ? std::string(file_name()) : ValueStr();
    // Other programs change single settings in the file between our saves (config_file.h).
    const config_file_lock file_lock(target);
    return save_document_atomically(*this, target);
}

// Turns free text into a name that check_name accepts: "Video 1" becomes "video_1" and "2D Mix"
// becomes "_2d_mix". Different texts can give the same key, as "a b" and "a-b" both give "a_b".
// Empty text stays empty and is refused as a key.
wxString make_config_key(const wxString& text)
{
    wxString key;
    key.reserve(text.length());
    for (const wxUniChar c : text) {
        const wxUint32 code = c.GetValue();
        if (code >= 'A' && code <= 'Z') {
            key += static_cast<char>(code - 'A' + 'a');
        } else if ((code >= 'a' && code <= 'z') || (code >= '0' && code <= '9')) {
            key += static_cast<char>(code);
        } else {
            // One underscore stands for each character, not for each byte, so an accented letter
            // also gives a single one.
            key += '_';
        }
    }
    // An XML name cannot begin with a digit: such a key could never be stored and read back.
    if (!key.empty() && key[0] >= '0' && key[0] <= '9') {
        key.insert(0, "_");
    }
    return key;
}
