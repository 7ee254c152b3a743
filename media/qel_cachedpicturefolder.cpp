/*
 * Presents the numbered pictures of a folder as the frames of one media. accepts_file decides
 * whether a file stands for such a sequence and may ask the user; open lists the files, tests
 * each, takes the size from the first and settles the frame duration. load_frame decodes one
 * picture into its frame slot, scaled to that size, and upload_frame has the slot filled before
 * the base class uploads it. The sorted list made by open turns a frame number into a path, so
 * open must come first. Decoding is serialised over all picture folders by one lock, while each
 * slot is guarded by its own.
 */
#include <GL/glew.h>

#include "media/qel_cachedpicturefolder.h"

#include "media/qel_traverser.h"

#include "shell/load_progress.h"
#include "shell/log.h"
#include "shell/outside_cause.h"
#include "shell/qel_config.h"
#include "widgets/modal_dialogs.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/thread.h>

// After the toolkit.
#include "media/freeimage_bitmap.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Serialises the image library's work for all picture folders.
std::mutex picture_folder_lock;

bool is_digit_or_sign(char c)
{
    // Signs count as part of the number, so "shot-001" ends in four such characters, not three.
    return (c >= '0' && c <= '9') || c == '+' || c == '-';
}

std::string lower(std::string text)
{
    // Goes through unsigned char because tolower is undefined for negative values, which bytes of
    // non-ASCII text can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The picture's format from its first bytes, else from its name.
FREE_IMAGE_FORMAT format_of(const std::string& path)
{
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN) {
        format = FreeImage_GetFIFFromFilename(path.c_str());
    }
    return format;
}

// The regular files of the folder itself: links only when they lead to a file in the same folder.
std::vector<fs::path> own_files(const fs::path& folder)
{
    std::vector<fs::path> result;
    std::error_code error;
    // Resolved once, so that link targets, which are resolved too, compare equal even when the
    // folder itself is reached through a link.
    const fs::path real_folder = fs::weakly_canonical(folder, error);
    // The error code form does not throw: a folder that cannot be read, or an error on the way,
    // ends the loop with what was found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::error_code status_error;
        if (entry.is_symlink(status_error)) {
            const fs::path target = fs::weakly_canonical(entry.path(), status_error);
            // A link into a subfolder or another folder is dropped, as is one that leads to
            // something other than a regular file.
            if (status_error || target.parent_path() != real_folder || !fs::is_regular_file(target, status_error)) {
                continue;
            }
        } else if (!entry.is_regular_file(status_error)) {
            continue;
        }
        result.push_back(entry.path());
    }
    return result;
}

}  // namespace

qel_cachedpicturefolder::qel_cachedpicturefolder()
{
    type_id = media_type_picturefolder;
}

qel_cachedpicturefolder::~qel_cachedpicturefolder()
{
    files.clear();
}

float qel_cachedpicturefolder::frame_duration_of_index(int index)
{
    // In frames a second these are 25, 30, 50, 60, 75 and 100. An index outside 0 to 5 gives 0,
    // which open turns into an error.
    static const float durations[] = {40.0f, 33.333332f, 20.0f, 16.666666f, 13.333333f, 10.0f};
    return index >= 0 && index <= 5 ? durations[index] : 0.0f;
}

// Returns how many trailing places of the name form the number. With 0 the list is left untouched.
int qel_cachedpicturefolder::collect_sequence_files(std::vector<std::string>& list, const std::string& file_name)
{
    const fs::path file(file_name);
    const std::string stem = file.stem().string();
    int digits = 0;
    // The size test comes first, so a name made of digits alone ends the loop with an empty
    // prefix.
    while (digits < static_cast<int>(stem.size()) && is_digit_or_sign(stem[stem.size() - 1 - digits])) {
        ++digits;
    }
    if (digits == 0) {
        return 0;
    }
    const std::string prefix = lower(stem.substr(0, stem.size() - digits));
    const std::string extension = lower(file.extension().string());
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");

    // The collector lists the names that fit the sequence's mask; of those only the folder's own
    // files stay.
    wxArrayString matching;
    const wxString mask = "*/" + wxString::FromUTF8(prefix) + wxString('?', static_cast<size_t>(digits)) +
                          wxString::FromUTF8(extension);
    std::set<std::string> own;
    for (const fs::path& path : own_files(folder)) {
        own.insert(path.filename().string());
    }
    const wxString folder_name = wxString::FromUTF8(folder.string());
    if (!own.empty() && wxDir::Exists(folder_name)) {
        wxDir walked(folder_name);
        qel_traverser collector(&matching, mask);
        size_t entries = 0;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            ++entries;
        }
        // Each entry's share of the progress: 200 entries make 0.005 each. An empty count gives 0
        // instead of a division by zero.
        qel_traverser::progress_step = entries == 0 ? 0.0f : 1.0f / static_cast<float>(entries);
        walked.Traverse(collector);
    }
    for (const wxString& found : matching) {
        const fs::path path(found.utf8_string());
        if (own.count(path.filename().string()) != 0) {
            // Built from the folder as the caller gave it plus the bare name, whatever form the
            // collector's path has.
            list.push_back((folder / path.filename()).string());
        }
    }
    // The mask fixes the number of places, so for names with the same prefix text order is number
    // order: 0009 comes before 0010.
    std::sort(list.begin(), list.end());
    return digits;
}

// The cheap and certain answers come first: the setting, an existing cache folder, the number of
// files, the answer stored for the folder. The question to the user is the last resort.
bool qel_cachedpicturefolder::accepts_file(const std::string& file_name)
{
    {
        singleton_ref<qel_config> config;
        if (!config->get_bool("/media/imagesequences/", "open", true)) {
            return false;
        }
    }
    const wxFileName file(wxString::FromUTF8(file_name));
    if (wxFileName::DirExists(cache_folder(file, media_type_picturefolder).GetPath())) {
        return true;
    }
    const std::string name = fs::path(file_name).filename().string();
    // A first byte of 0x80 or more begins a non-ASCII character in UTF-8; such names are not taken
    // as sequences.
    if (name.empty() || static_cast<unsigned char>(name[0]) >= 0x80) {
        return false;
    }
    std::vector<std::string> list;
    const int digits = collect_sequence_files(list, file_name);
    // One or two matching files are still treated as single pictures.
    if (list.size() < 3) {
        return false;
    }
    const wxString folder = file.GetPath(wxPATH_GET_VOLUME);
    // The key is made from the folder, so one answer holds for the sequences in it.
    const wxString settings = "/media/mediafilesettings/" + make_config_key(folder);
    wxString answer;
    {
        singleton_ref<qel_config> config;
        config->set_string(settings, "filename", folder);
        answer = config->get_string(settings, "internal_externalcodec", "unknown");
    }
    if (answer == "read_as_img_sequence") {
        return true;
    }
    if (answer == "read_as_pic") {
        return false;
    }
    // No dialog can be shown from another thread. The sequence is accepted and nothing is stored,
    // so the question can still come up later.
    if (!wxThread::IsMain()) {
        return true;
    }
    const wxString stem = file.GetName();
    message_box_request request;
    // The text shows the number as X: "shot_0012.png" appears as "shot_XXXX.png".
    request.title = wxGetTranslation("Image Sequence detected");
    request.text = wxGetTranslation("Image sequence of ") + wxString::Format("%zu", list.size()) +
                   wxGetTranslation(" images found: ") + stem.Left(stem.length() - digits) + wxString('X', digits) +
                   "." + file.GetExt() + "\n" + wxGetTranslation("Do You want to import this as a sequence?");
    request.style = wxYES_NO | wxICON_QUESTION;
    const bool yes = modal_dialogs::current().show_message_box(request) == wxID_YES;
    // The answer a remote command took is not the operator's: it is not remembered for the folder.
    if (outside_cause::active()) {
        return yes;
    }
    singleton_ref<qel_config> config;
    // These two words are the ones compared above, so the next file from this folder is settled
    // without a question.
    config->set_string(settings, "internal_externalcodec", yes ? "read_as_img_sequence" : "read_as_pic");
    return yes;
}

bool qel_cachedpicturefolder::open(const std::string& name)
{
    set_media_file(wxString::FromUTF8(name));
    // Opening again starts from an empty list instead of adding to the old one.
    files.clear();
    std::vector<std::string> listed;
    collect_sequence_files(listed, name);

    // Pictures the image library cannot recognise are left out of the sequence.
    std::vector<std::string> skipped;
    for (size_t i = 0; i < listed.size(); ++i) {
        // Progress is shown for one file in 400: with 1000 files at 0, 400 and 800, as 0, 0.4 and
        // 0.8.
        if (i % 400 == 0) {
            progress_set_fraction2(static_cast<double>(i) / static_cast<double>(listed.size()));
            progress_set_text2(wxGetTranslation("Check File Time: ") +
                               wxString::FromUTF8(fs::path(listed[i]).filename().string()));
        }
        std::error_code error;
        const auto written = fs::last_write_time(listed[i], error);
        if (!error) {
            // The file clock may have another starting point than the system clock, so the file's
            // age is carried over: written 60 seconds ago becomes the system's now minus 60.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                written - fs::file_time_type::clock::now() + std::chrono::system_clock::now().time_since_epoch());
            const wxDateTime time(static_cast<time_t>(seconds.count()));
            // file_time only moves forward here, so it ends as the newest time found and one
            // changed picture makes the whole sequence newer.
            if (time.IsValid() && file_time.IsValid() && time > file_time) {
                file_time = time;
            }
        }
        if (FreeImage_GetFileType(listed[i].c_str(), 0) == FIF_UNKNOWN) {
            // The remaining pictures close up: if the third of five is left out, the fourth
            // becomes frame 2, counted from 0.
            skipped.push_back(listed[i]);
            continue;
        }
        files.push_back(listed[i]);
    }
    if (!skipped.empty()) {
        report_error(wxString::Format("%zu unreadable pictures left out of the sequence, the first: %s", skipped.size(),
                                      wxString::FromUTF8(skipped.front())));
    }
    if (files.empty()) {
        error_text = "Fileslist is empty for: " + std::string(media_file.GetFullPath().utf8_str());
        return false;
    }
    std::sort(files.begin(), files.end());

    int32_t first_width = 0;
    int32_t first_height = 0;
    bool transparent = false;
    {
        std::lock_guard<std::mutex> guard(picture_folder_lock);
        const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(files.front().c_str());
        if (format == FIF_UNKNOWN) {
            error_text = "do not know image format, fif == FIF_UNKNOWN";
            return false;
        }
        bitmap_holder first;
        // The first picture sets size and transparency for the sequence; load_frame rescales those
        // that differ.
        first.reset(FreeImage_Load(format_of(files.front()), files.front().c_str(), 0));
        if (!first.bitmap || !FreeImage_HasPixels(first.bitmap)) {
            error_text = "cannot open pic";
            return false;
        }
        first_width = static_cast<int32_t>(FreeImage_GetWidth(first.bitmap));
        first_height = static_cast<int32_t>(FreeImage_GetHeight(first.bitmap));
        transparent = FreeImage_IsTransparent(first.bitmap) != 0;
    }
    // The 40 ms are provisional and give way to the configured duration below.
    if (!check_open(first_width, first_height, static_cast<uint32_t>(files.size()), 40.0f, transparent ? 1 : 0, 0)) {
        error_text = "setDimensions failed";
        return false;
    }
    bool ok = true;
    check_cache(this, ok);
    if (!ok) {
        error_text = "User Canceled";
        return false;
    }
    // A cached media keeps the frame duration it has by now; the setting applies to an uncached
    // one.
    if (!cached) {
        int index = 0;
        {
            singleton_ref<qel_config> config;
            index = config->get_int("/compression/", "framespersecond", 0);
        }
        const float duration = frame_duration_of_index(index);
        if (duration <= 0.0f) {
            error_text = "Wrong FPS";
            return false;
        }
        ms_per_frame = duration;
    }
    return true;
}

void qel_cachedpicturefolder::load_frame(int frame, int mode)
{
    if (files.empty()) {
        return;
    }
    qel_frameslot* slot = get_frame_slot(static_cast<uint32_t>(std::max(frame, 0)));
    {
        // Held just for this test. Decoding is slow and runs without the slot's lock, so the
        // format is tested again before storing.
        std::lock_guard<std::recursive_mutex> guard(slot->lock);
        // A media served from the frame cache decodes only for the compress thread (a chunk
        // being built again).
        if (slot->format != frame_format_empty || (cached && !slot->in_use)) {
            return;
        }
    }
    const int index = slot->frame;
    const std::string& path = files[static_cast<size_t>(index)];
    std::vector<uint8_t> pixels;
    {
        std::lock_guard<std::mutex> guard(picture_folder_lock);
        bitmap_holder loaded;
        const FREE_IMAGE_FORMAT format = format_of(path);
        if (format != FIF_UNKNOWN && FreeImage_FIFSupportsReading(format)) {
            loaded.reset(FreeImage_Load(format, path.c_str(), 0));
        }
        if (loaded.bitmap && FreeImage_HasPixels(loaded.bitmap)) {
            bitmap_holder converted;
            converted.reset(FreeImage_ConvertTo32Bits(loaded.bitmap));
            // Frees the source before a possible rescale, so no more than two bitmaps exist at a
            // time.
            loaded.reset(nullptr);
            if (converted.bitmap && (static_cast<int32_t>(FreeImage_GetWidth(converted.bitmap)) != width ||
                                     static_cast<int32_t>(FreeImage_GetHeight(converted.bitmap)) != height)) {
                converted.reset(FreeImage_Rescale(converted.bitmap, width, height, FILTER_BILINEAR));
            }
            if (converted.bitmap) {
                const size_t row = static_cast<size_t>(width) * 4;
                pixels.resize(row * static_cast<size_t>(height));
                // Copied row by row to leave out any padding. The bottom row stays first, as the
                // image library stores it.
                for (int32_t y = 0; y < height; ++y) {
                    std::memcpy(pixels.data() + row * static_cast<size_t>(y), FreeImage_GetScanLine(converted.bitmap, y), row);
                }
            }
        }
    }
    // An unknown format and a failed load, conversion or rescale all end here with no pixels. The
    // slot stays empty, so a later request tries the file again.
    if (pixels.empty()) {
        bool first_report = false;
        {
            std::lock_guard<std::mutex> guard(reported_lock);
            // insert tells whether the frame is new to the set, so a picture asked for again and
            // again is reported once.
            first_report = reported_frames.insert(index).second;
        }
        if (first_report) {
            report_error("cannot read picture " + wxString::FromUTF8(path) + ": frame skipped");
        }
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(slot->lock);
    // Another thread may have filled the slot during decoding; its frame is kept and this one is
    // dropped.
    if (slot->format == frame_format_empty) {
        slot->store_frame(static_cast<int32_t>(pixels.size()), pixels.data(), GL_BGRA);
    }
}

void qel_cachedpicturefolder::upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead)
{
    // frame_texture still holds the frame number here. load_frame takes it by value, so the base
    // class receives the same number.
    load_frame(frame_texture, 4);
    qel_pooledmedia::upload_frame(frame_texture, clip, look_ahead);
}
