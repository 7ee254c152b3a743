// Chunk files read into a movie's frame slots through qel_cached_media.

#include "media/qel_cache_chunk.h"
#include "media/qel_cache_chunk_media.h"
#include "media/qel_cached_media.h"
#include "media/qel_frameslot.h"
#include "media/qel_loadedchunk.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes a chunk file for a small movie and checks that the media class loads it into its frame
// slots. The stub movie decodes nothing, so frames arrive only from chunk files or from the test
// itself. Packed payloads go through the chunk writer to disk, then load_cache_chunk reads them
// back, and the slots and the shared memory total show what was taken and released. That total is
// shared by the process, so the test compares against a value saved beforehand rather than
// absolute numbers.
class chunk_movie : public qel_cached_media {
public:
    chunk_movie(const std::string& folder, uint32_t frames)
    {
        type_id = media_type_avi;
        media_file = wxFileName(wxString::FromUTF8(folder.c_str()), "show.avi");
        cache_base = wxFileName::DirName(wxString::FromUTF8(folder.c_str()));
        check_open(8, 8, frames, 40.0f, 0, 0);
    }
    int get_type_id() override { return type_id; }
    bool open(const std::string&) override { return true; }
    void load_frame(int, int) override {}
    void upload_frame(int&, qel_ptr<qel_media_clip>, int) override {}
};

// DXT1 payload of an 8 x 8 frame (4 blocks).
std::vector<uint8_t> payload(int32_t frame)
{
    std::vector<uint8_t> bytes(32);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Neighbouring frames start 3 apart, so a frame loaded into the wrong slot shows up in the
        // comparison. Values wrap at 256: frame 100 starts at 300 - 256 = 44.
        bytes[i] = static_cast<uint8_t>(frame * 3 + i);
    }
    return bytes;
}

std::string write_chunk(qel_cached_media& movie, int32_t frame)
{
    wxFileName name = movie.get_cache_base();
    movie.chunk_file_name(frame, name);
    const std::string path(name.GetFullPath().utf8_str());
    qel_cache_chunk_writer writer;
    EXPECT_TRUE(writer.open(path, chunk_header_for_media(&movie, frame))) << writer.error();
    const int32_t first = chunk_first_frame(frame);
    // The header counts the same frames, and commit refuses a chunk with fewer records. For frame
    // 100 of 120 this writes frames 100 to 119.
    for (int32_t f = first; f < first + chunk_frame_count(movie.get_frame_count(), first); ++f) {
        const std::vector<uint8_t> raw = payload(f);
        uint8_t packed[128];
        const uint64_t length = lzf_pack(raw.data(), raw.size(), packed, sizeof packed);
        EXPECT_TRUE(writer.append_record(packed, length));
    }
    EXPECT_TRUE(writer.commit()) << writer.error();
    return path;
}

TEST(CachedMediaChunks, ChunkOfTheLastFramesThroughAWrappedIndex)
{
    wxLogNull quiet;
    temp_folder folder("orvella_chunk_media");
    chunk_movie movie(folder.path(), 120);

    wxFileName name = movie.get_cache_base();
    movie.chunk_file_name(137, name);
    EXPECT_EQ(name.GetFullName(), "__100.qlc");
    movie.chunk_file_name(49, name);
    EXPECT_EQ(name.GetFullName(), "__0.qlc");

    const std::string path = write_chunk(movie, 100);
    const int64_t length = static_cast<int64_t>(fs::file_size(path));
    const qel_cache_chunk_header header = chunk_header_for_media(&movie, 119);
    EXPECT_EQ(header.frames, 20);
    EXPECT_EQ(std::string(header.tag, 4), "qel2");
    EXPECT_EQ(header.us_per_frame, 40000);
    EXPECT_STREQ(header.source_name, "show.avi");

    // A decoded frame in a slot of the chunk is replaced and leaves the total.
    const std::vector<uint8_t> decoded(8 * 8 * 3, 7);
    movie.get_frame_slot(105)->store_frame(static_cast<int32_t>(decoded.size()), decoded.data(), 0x80E0);
    const int64_t before = frame_memory_total.load();

    // Frame -1 of a 120-frame movie is frame 119, in the chunk from frame 100.
    ASSERT_EQ(qel_cached_media::load_cache_chunk(&movie, -1), 1);
    EXPECT_TRUE(is_chunk_loaded(&movie, 100));
    // The whole file is charged, not just its records, while the 192 decoded bytes of slot 105 are
    // given back.
    EXPECT_EQ(frame_memory_total.load(), before + length - static_cast<int64_t>(decoded.size()));
    for (int32_t frame = 100; frame < 120; ++frame) {
        qel_frameslot* slot = movie.get_frame_slot(frame);
        ASSERT_EQ(slot->format, frame_format_dxt1) << frame;
        std::vector<uint8_t> out(32);
        slot->copy_out(static_cast<int32_t>(out.size()), out.data());
        EXPECT_EQ(out, payload(frame)) << frame;
    }
    EXPECT_EQ(movie.get_frame_slot(99)->format, frame_format_empty);

    unload_loaded_chunk(&movie, 100);
    // Unloading does not bring back the decoded frame, so the total ends 192 bytes below the saved
    // value.
    EXPECT_EQ(frame_memory_total.load(), before - static_cast<int64_t>(decoded.size()));
    EXPECT_EQ(movie.get_frame_slot(110)->format, frame_format_empty);

    // Chunk files that are not there load nothing.
    EXPECT_EQ(qel_cached_media::load_cache_chunk(&movie, 0), 0);
    EXPECT_EQ(qel_cached_media::load_cache_chunk(nullptr, 0), 0);
}

}  // namespace
