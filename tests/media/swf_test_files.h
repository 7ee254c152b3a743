#pragma once
// Test movies, made once per test program in a folder of their own: the movies of
// swf_writer.py (those with JPEG bitmaps from a picture ffmpeg encodes), and an MJPEG movie that
// ffmpeg writes as SWF (DefineBitsJPEG2 frames placed by PlaceObject) together with its frames as
// ffmpeg decodes them, the reference for our pictures.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>

class swf_test_files {
public:
    static constexpr int video_width = 160;
    static constexpr int video_height = 120;
    static constexpr int video_frames = 10;

    static const swf_test_files& get()
    {
        static const swf_test_files files;
        return files;
    }

    std::string path(const std::string& name) const { return folder + "/" + name; }

    static std::vector<uint8_t> read_bytes(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // RGBA of video frame `frame`, top row first.
    const uint8_t* video_frame(int frame) const
    {
        return video_reference.data() + size_t(frame) * video_width * video_height * 4;
    }

    bool ok = false;
    std::string reason;
    std::string folder;
    std::vector<uint8_t> video_reference;

private:
    swf_test_files()
    {
        char name[] = "/tmp/swf_movies_XXXXXX";
        if (!mkdtemp(name)) {
            reason = "cannot make a folder";
            return;
        }
        folder = name;
        const char* source = std::getenv("ORVELLA_SOURCE_DIR");
#ifdef ORVELLA_TEST_SOURCE_DIR
        if (!source) {
            source = ORVELLA_TEST_SOURCE_DIR;
        }
#endif
        if (!source) {
            reason = "ORVELLA_SOURCE_DIR is not set";
            return;
        }
        // A small JPEG picture for the movies with JPEG bitmaps.
        const std::string picture = "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=0x3060C0:size=16x16 "
                                    "-frames:v 1 '" + path("picture.jpg") + "'";
        if (std::system(picture.c_str()) != 0) {
            reason = "ffmpeg could not make a JPEG picture";
            return;
        }
        const std::string writer = "python3 '" + std::string(source) + "/tests/media/swf_writer.py' '" + folder +
                                   "' '" + path("picture.jpg") + "'";
        if (std::system(writer.c_str()) != 0) {
            reason = "the SWF writer failed";
            return;
        }
        // The reference converts the halved colour planes with proper interpolation, as a JPEG
        // decoder does.
        const std::string video = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=10 -t 1 "
                                  "-c:v mjpeg '" + path("video.swf") + "' && ffmpeg -nostdin -loglevel error -y -i '" +
                                  path("video.swf") +
                                  "' -sws_flags bicubic+accurate_rnd+full_chroma_int+full_chroma_inp "
                                  "-f rawvideo -pix_fmt rgba '" + path("video.rgba") + "'";
        if (std::system(video.c_str()) != 0) {
            reason = "ffmpeg could not make the video movie";
            return;
        }
        video_reference = read_bytes(path("video.rgba"));
        if (video_reference.size() != size_t(video_width) * video_height * 4 * video_frames) {
            reason = "ffmpeg decoded an unexpected number of frames";
            return;
        }
        ok = true;
    }

    ~swf_test_files()
    {
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
};
