// vcam_capture: takes frames from a video input device registered in the file registry (by
// default the virtual camera "Vantorell_01") and writes them as PNG pictures or raw frames, with
// a table of their time stamps.

#include "vcamfilter/client/capture_session.h"
#include "vcamfilter/client/png_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: vcam_capture [--device NAME | --class CLASS_ID] [--frames N] [--format png|raw|none]\n"
                 "                    [--output FOLDER] [--timeout SECONDS]\n"
                 "       vcam_capture --list\n"
                 "Takes N frames (default 50) from the video input device NAME (default \"Vantorell_01\") or from\n"
                 "the filter class CLASS_ID, and writes frame_NNNNN.png (upright RGBA) or frame_NNNNN.bgra (as\n"
                 "delivered: blue, green, red, alpha, bottom row first) and frames.csv into FOLDER (default \".\").\n");
}

// Takes the text only if all of it is a decimal number of at least minimum: "50x", an empty text
// and an out-of-range number are refused. value changes only on success, so the caller's default
// survives a refusal.
bool number_argument(const char* text, long minimum, long& value)
{
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would look
    // like a bad number.
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < minimum) {
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace

// Exit codes: 0 for success, 2 for a wrong command line, 1 for a failure of the device, the
// capture or the output. The steps run from cheap to lasting: options, device, connection, folder,
// table, frames. A device that cannot be opened therefore leaves no folder behind.
int main(int argc, char** argv)
{
    std::string device = "Vantorell_01";
    std::string class_id;
    std::string format = "png";
    std::string output = ".";
    long frames = 50;
    long timeout_seconds = 60;
    bool list = false;

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Checked before argv[i + 1] is read. An option that lacks its value falls through to the
        // usage text.
        const bool has_value = i + 1 < argc;
        if (option == "--list") {
            list = true;
        } else if (option == "--device" && has_value) {
            device = argv[++i];
        } else if (option == "--class" && has_value) {
            class_id = argv[++i];
        } else if (option == "--format" && has_value) {
            format = argv[++i];
        } else if (option == "--output" && has_value) {
            output = argv[++i];
        } else if (option == "--frames" && has_value && number_argument(argv[i + 1], 1, frames)) {
            ++i;
        } else if (option == "--timeout" && has_value && number_argument(argv[i + 1], 1, timeout_seconds)) {
            ++i;
        } else {
            usage();
            return 2;
        }
    }
    if (format != "png" && format != "raw" && format != "none") {
        usage();
        return 2;
    }

    capture_session session;
    if (list) {
        for (const platform::registered_filter& filter : session.list_devices()) {
            std::printf("%s\t%s\n", filter.friendly_name.c_str(), filter.class_id.c_str());
        }
        return 0;
    }

    // A class id wins over a device name when both are given. connect() is tried only after a
    // successful open, and either failure is reported through session.error().
    const bool opened = class_id.empty() ? session.open_device(device) : session.open_class(class_id);
    if (!opened || !session.connect()) {
        std::fprintf(stderr, "vcam_capture: %s\n", session.error().c_str());
        return 1;
    }
    // With an error_code the call reports failure instead of throwing; a folder that already
    // exists is no error.
    std::error_code made;
    std::filesystem::create_directories(output, made);
    if (made) {
        std::fprintf(stderr, "vcam_capture: cannot make the folder %s: %s\n", output.c_str(), made.message().c_str());
        return 1;
    }
    FILE* table = std::fopen((output + "/frames.csv").c_str(), "w");
    if (!table) {
        std::fprintf(stderr, "vcam_capture: cannot write %s/frames.csv: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(table, "index,start,stop,media_start,media_stop,sync_point,arrival_us,width,height,black\n");
    std::printf("capturing %ld frames of %d x %d\n", frames, session.frame_width(), session.frame_height());
    // Output to a pipe or file is buffered in blocks, so the line is pushed out now for a program
    // that follows the progress.
    std::fflush(stdout);

    bool written = true;
    // The callback works on locals of main by reference and writes into table, which is closed
    // right after capture returns, so it must not run later than that. A failed picture only
    // clears written: the capture goes on and the table still gets its rows.
    const bool captured = session.capture(static_cast<int>(frames), std::chrono::seconds(timeout_seconds),
                                          [&](const captured_frame& frame) {
        // Black means that all bytes are zero, alpha included; a black picture with alpha 255 does
        // not count. A frame without bytes does count.
        const bool black = std::all_of(frame.pixels.begin(), frame.pixels.end(), [](uint8_t byte) { return byte == 0; });
        // The ten values follow the order of the header line written above; change both together.
        std::fprintf(table, "%lld,%lld,%lld,%lld,%lld,%d,%lld,%d,%d,%d\n", static_cast<long long>(frame.index),
                     static_cast<long long>(frame.start), static_cast<long long>(frame.stop),
                     static_cast<long long>(frame.media_start), static_cast<long long>(frame.media_stop),
                     frame.sync_point ? 1 : 0, static_cast<long long>(frame.arrival_us), frame.width, frame.height,
                     black ? 1 : 0);
        char name[64];
        // A 640 x 480 frame needs 640 * 480 * 4 = 1228800 bytes. The PNG writer gets no buffer
        // length, so a shorter frame must be stopped here.
        const size_t expected = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4;
        if (format == "png") {
            // The index is padded to five digits, so frame 7 becomes frame_00007.png; larger
            // numbers just grow longer.
            std::snprintf(name, sizeof(name), "/frame_%05lld.png", static_cast<long long>(frame.index));
            written = written && frame.pixels.size() >= expected &&
                      write_png_from_bottom_up_bgra(output + name, frame.width, frame.height, frame.pixels.data());
        } else if (format == "raw") {
            std::snprintf(name, sizeof(name), "/frame_%05lld.bgra", static_cast<long long>(frame.index));
            FILE* raw = std::fopen((output + name).c_str(), "wb");
            written = written && raw && std::fwrite(frame.pixels.data(), 1, frame.pixels.size(), raw) == frame.pixels.size();
            // The close stands before written in the condition, so an opened file is closed even
            // after an earlier failure.
            written = (raw && std::fclose(raw) == 0) && written;
        }
        std::printf("frame %lld start=%lld stop=%lld media=%lld-%lld black=%d\n", static_cast<long long>(frame.index),
                    static_cast<long long>(frame.start), static_cast<long long>(frame.stop),
                    static_cast<long long>(frame.media_start), static_cast<long long>(frame.media_stop), black ? 1 : 0);
        std::fflush(stdout);
    });
    // Closing flushes the last rows, so a full disk may show only here.
    const bool table_written = std::fclose(table) == 0;
    if (!captured) {
        std::fprintf(stderr, "vcam_capture: %s\n", session.error().c_str());
        return 1;
    }
    if (!written || !table_written) {
        std::fprintf(stderr, "vcam_capture: cannot write the frames into %s\n", output.c_str());
        return 1;
    }
    return 0;
}
