// The files an encoding job writes: where a movie's cache folder is, the chunk files' names and
// headers, and the video information file.

#include "framepress/qelse_compressthread.h"

#include "shell/atomic_file.h"
#include "shell/config_file.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A setting as the store would give it without writing anything: the default when it is missing
// or stored empty.
std::string setting_text(const std::string& config_file, const char* key, const std::string& default_value)
{
    std::string text;
    // A failed read and a blank value end the same way, so callers can't tell them apart.
    if (!read_config_file_setting(config_file, cache_settings_path, key, &text) || text.empty()) {
        return default_value;
    }
    return text;
}

// Reads the leading decimal number: "1abc" gives 1. Text without a number, such as "abc" or the
// empty string of a missing setting, and a number outside 32 bits give the default.
int setting_int(const std::string& config_file, const char* key, int default_value)
{
    const std::string text = setting_text(config_file, key, std::string());
    char* end = nullptr;
    // strtol sets errno on overflow but leaves it alone on success, so an old ERANGE would
    // otherwise reject a good value.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        return default_value;
    }
    return static_cast<int>(value);
}

// An empty folder stays empty; adding a slash would turn it into the root of the file system.
std::string with_separator(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

bool is_folder(const std::string& path)
{
    // The error code overload makes a failed lookup count as "not a folder" instead of throwing.
    std::error_code error;
    return fs::is_directory(path, error);
}

void make_folders(const std::string& path)
{
    // The error is dropped here; for the absolute root, cache_folder tests the folder again
    // afterwards.
    std::error_code error;
    fs::create_directories(path, error);
}

}  // namespace

std::string qelse_compressthread::cache_folder(const std::string& movie_path, const std::string& config_file)
{
    const int usecache = setting_int(config_file, "usecache", 2);
    std::string root;
    // Values 0 and 2 both choose the absolute folder. With no settings at all, usecache is 2 and
    // abspath is empty, so the result is an empty string and no folder is made.
    if (usecache == 0 || usecache == 2) {
        const std::string absolute = setting_text(config_file, "abspath", std::string());
        if (absolute.empty()) {
            return std::string();
        }
        root = with_separator(absolute);
        if (!is_folder(root)) {
            make_folders(root);
        }
        if (!is_folder(root)) {
            // Creating the first chunk file fails with a message the operator sees.
            return root;
        }
    } else if (usecache == 1) {
        const size_t slash = movie_path.find_last_of('/');
        // The slash is kept: "/films/a.mov" with the relative path "cache" gives the root
        // "/films/cache/". A bare file name gives "cache/", relative to the working directory.
        const std::string movie_folder = slash == std::string::npos ? std::string() : movie_path.substr(0, slash + 1);
        root = movie_folder + with_separator(setting_text(config_file, "relpath", "cache"));
    }
    const std::string folder = root + cache_movie_folder_name(movie_path) + "/";
    // The path is returned whether or not this creation succeeds, so a non-empty result doesn't
    // prove that the folder exists.
    if (!is_folder(folder)) {
        make_folders(folder);
    }
    return folder;
}

std::string qelse_compressthread::chunk_file_name(int32_t frame)
{
    return cache_chunk_file_name(frame);
}

qel_cache_chunk_header qelse_compressthread::chunk_header(const std::string& chunk_path, int width, int height,
                                                          int32_t us_per_frame)
{
    qel_chunk_header_values values;
    values.width = width;
    values.height = height;
    values.media_frames = 0;
    values.source_name = chunk_path;
    values.terminate_source_name = true;
    values.created = static_cast<int32_t>(local_time_seconds());
    qel_cache_chunk_header header = make_chunk_header(values);
    // Set after make_chunk_header, so the caller's frame duration replaces whatever that call left
    // in the field.
    header.us_per_frame = us_per_frame;
    return header;
}

bool qelse_compressthread::write_video_info(const std::string& folder, int width, int height, int64_t frames,
                                            int64_t ms_per_frame)
{
    TiXmlDocument document;
    // LinkEndChild passes ownership of the new element to its parent, so the document frees the
    // whole tree.
    TiXmlElement* root = document.LinkEndChild(new TiXmlElement("QELVideoinfo"))->ToElement();
    root->SetAttribute("qelversion", "1918");
    TiXmlElement* info = root->LinkEndChild(new TiXmlElement("videoinfo"))->ToElement();
    info->SetAttribute("width", std::to_string(width).c_str());
    info->SetAttribute("height", std::to_string(height).c_str());
    // The length is a number of frames, not a time.
    info->SetAttribute("length", std::to_string(frames).c_str());
    info->SetAttribute("millisperframe", std::to_string(ms_per_frame).c_str());
    return save_document_atomically(document, with_separator(folder) + qelse_video_info_name);
}
