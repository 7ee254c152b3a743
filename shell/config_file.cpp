/*
 * Reads one setting from the XML configuration file, or changes one by loading the whole document,
 * setting an attribute and saving it back. Both walk from the root element through the settings
 * element and then along the path's segments; the reader gives up at a missing element where the
 * writer creates it. The writer holds the lock from before the load until after the save, so
 * another writer that takes the same lock cannot slip in between. The reader takes no lock.
 */
#include "shell/config_file.h"

#include "shell/atomic_file.h"
#include "platform/path_segments.h"

#include <tinyxml.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// "a/b.xml" gives "a", "/b.xml" gives "/", and a bare name gives the current folder.
std::string folder_of(const std::string& file)
{
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : file.substr(0, slash);
}

// True for folders too, which the update relies on; a stat that fails for whatever reason counts
// as missing.
bool file_exists(const std::string& file)
{
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0;
}

}  // namespace

std::vector<std::string> config_path_segments(const std::string& path)
{
    return platform::split_slash_path(path);
}

config_file_lock::config_file_lock(const std::string& config_file)
{
    // O_DIRECTORY refuses anything but a folder. O_CLOEXEC keeps the descriptor, and with it the
    // lock, from passing into a program started by exec.
    fd = ::open(folder_of(config_file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    int result = 0;
    // A signal that interrupts the wait is not a refusal, so the wait starts again.
    do {
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        fd = -1;
    }
}

config_file_lock::~config_file_lock()
{
    if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
}

bool read_config_file_setting(const std::string& config_file, const std::string& path, const std::string& key,
                              std::string* value)
{
    TiXmlDocument document;
    if (!document.LoadFile(config_file.c_str(), TIXML_ENCODING_UTF8)) {
        return false;
    }
    const TiXmlElement* root = document.FirstChildElement(config_root_element);
    const TiXmlElement* element = root ? root->FirstChildElement(config_settings_element) : nullptr;
    // A path without segments skips the loop, and the key is looked up on the settings element
    // itself; the update refuses such a path.
    for (const std::string& segment : config_path_segments(path)) {
        if (!element) {
            return false;
        }
        element = element->FirstChildElement(segment.c_str());
    }
    const char* text = element ? element->Attribute(key.c_str()) : nullptr;
    if (!text) {
        return false;
    }
    // A null value asks only whether the setting exists.
    if (value) {
        *value = text;
    }
    return true;
}

bool update_config_file_setting(const std::string& config_file, const std::string& path, const std::string& key,
                                const std::string& value, std::string* error)
{
    auto fail = [error](const std::string& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    const std::vector<std::string> segments = config_path_segments(path);
    if (segments.empty() || key.empty()) {
        return fail("no setting named");
    }
    const std::string folder = folder_of(config_file);
    // Comes before the lock, which has to open this folder. Only the last level is created, and
    // EEXIST is accepted because another process may have made the folder since the check.
    if (!file_exists(folder) && ::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        return fail("cannot create " + folder + ": " + std::strerror(errno));
    }
    const config_file_lock lock(config_file);
    if (!lock.held()) {
        return fail("cannot lock " + folder + ": " + std::strerror(errno));
    }

    TiXmlDocument document;
    // Looked at only once the lock is held, so the change builds on what the previous holder
    // saved.
    if (file_exists(config_file)) {
        if (!document.LoadFile(config_file.c_str(), TIXML_ENCODING_UTF8)) {
            return fail(config_file + " cannot be read (" + document.ErrorDesc() + "); it is left as it is");
        }
    } else {
        document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", "no"));
    }
    TiXmlElement* root = document.FirstChildElement(config_root_element);
    if (!root) {
        // LinkEndChild takes ownership of the new element, so nothing is deleted here.
        root = document.LinkEndChild(new TiXmlElement(config_root_element))->ToElement();
    }
    TiXmlElement* element = root->FirstChildElement(config_settings_element);
    if (!element) {
        element = root->LinkEndChild(new TiXmlElement(config_settings_element))->ToElement();
    }
    for (const std::string& segment : segments) {
        TiXmlElement* child = element->FirstChildElement(segment.c_str());
        if (!child) {
            child = element->LinkEndChild(new TiXmlElement(segment.c_str()))->ToElement();
        }
        element = child;
    }
    element->SetAttribute(key.c_str(), value.c_str());
    if (!save_document_atomically(document, config_file)) {
        return fail("cannot write " + config_file);
    }
    return true;
}
