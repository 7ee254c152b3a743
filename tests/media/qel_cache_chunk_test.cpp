// Frame-cache chunk files: names, the header bytes, writing through a temporary file, and the
// reader that loads chunks into a media's slots and keeps the registry of loaded chunks.

#include "media/qel_cache_chunk.h"
#include "media/qel_loadedchunk.h"
#include "tests/media/chunk_test_media.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Exercises chunk files from both ends: the writer that produces them and the loader that maps
// their records into a media's slots. A test usually lets the media helper write a valid chunk,
// then changes its bytes, reloads it or competes for it, and checks the result code, the slots,
// the memory charge and whether the file survived. Records form a chain: each begins with a 32-bit
// offset of the next one, the first lying at 333. The registry of loaded chunks is shared by all
// media, so tests based on the fixture empty it when they finish.
std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Overwrites the file in place, without the writer's temporary file and rename, so a test can put
// damaged bytes under a chunk's real name.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// There is no bounds check: the caller must make sure that four bytes exist at the offset.
int32_t le32_at(const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<int32_t>(get_le32(bytes.data() + offset));
}

// Used to bend the next offsets of a valid chunk; like the reading helper, it relies on the caller
// for the bounds.
void set_le32_at(std::vector<uint8_t>& bytes, size_t offset, int32_t value)
{
    put_le32(bytes.data() + offset, static_cast<uint32_t>(value));
}

// Files in the folder other than the chunk files themselves (temporary files left behind).
std::vector<std::string> stray_files(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // A temporary file carries a further suffix after the chunk name, so its extension is that
        // suffix: __0.qlc is skipped, __0.qlc.abcdef is listed.
        if (entry.path().extension() != ".qlc") {
            found.push_back(entry.path().filename().string());
        }
    }
    return found;
}

// Each test gets a new fixture object and with it a new folder, but the registry of loaded chunks
// belongs to the process and has to be emptied by hand.
class CacheChunk : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Runs before the folder member is destroyed. A chunk left registered would upset the
        // counts that the next test expects.
        clear_loaded_chunks();
        ASSERT_EQ(loaded_chunk_count(), 0u);
    }

    // Each call makes a separate media over the same folder, so two of them with the same frame
    // range use the same chunk file unless one is given another folder.
    std::shared_ptr<chunk_test_media> media(uint32_t frames, int32_t width = 8, int32_t height = 8, bool alpha = false,
                                            bool lossless = false)
    {
        return std::make_shared<chunk_test_media>(folder.path(), width, height, frames, alpha, lossless);
    }

    temp_folder folder{"orvella_chunk"};
};

TEST(CacheChunkNames, ChunkOfAFrame)
{
    // A chunk is named after its first frame, a multiple of 50 rounded down: 137 gives 100.
    // Negative frames round down too, so -1 gives -50, where plain integer division would give 0.
    const struct {
        int32_t frame;
        const char* name;
    } rows[] = {{0, "__0.qlc"}, {49, "__0.qlc"}, {50, "__50.qlc"}, {137, "__100.qlc"}, {119, "__100.qlc"},
                {-1, "__-50.qlc"}};
    for (const auto& row : rows) {
        EXPECT_EQ(cache_chunk_file_name(row.frame), row.name) << row.frame;
    }
    EXPECT_EQ(cache_chunk_file_path("/cache/showavi/", 137), "/cache/showavi/__100.qlc");
    EXPECT_EQ(cache_chunk_file_path("/cache/showavi", 0), "/cache/showavi/__0.qlc");

    // The count is what remains of the movie from the chunk's start, at most 50: 120 - 100 leaves
    // 20, and a start at the movie's end leaves 0.
    EXPECT_EQ(chunk_frame_count(120, 0), 50);
    EXPECT_EQ(chunk_frame_count(120, 100), 20);
    EXPECT_EQ(chunk_frame_count(100, 100), 0);

    EXPECT_EQ(cache_movie_folder_name("/clips/show.avi"), "showavi");
    // Only the last dot is dropped, so the extension joins the name and earlier dots stay. A name
    // without an extension is unchanged.
    EXPECT_EQ(cache_movie_folder_name("a.b.mov"), "a.bmov");
    EXPECT_EQ(cache_movie_folder_name("/pictures/folder"), "folder");
}

TEST(CacheChunkHeader, BytesOfTheHeader)
{
    qel_chunk_header_values values;
    values.width = 1920;
    values.height = 1080;
    values.ms_per_frame = 33.3667f;
    values.media_frames = 120;
    values.frame = 137;
    values.alpha = true;
    values.source_name = "show.avi";
    values.created = 1234567890;
    uint8_t bytes[cache_chunk_header_size];
    encode_chunk_header(make_chunk_header(values), bytes);

    const std::vector<uint8_t> b(bytes, bytes + sizeof bytes);
    // The magic is 9 characters in a 32-byte field, and the rest must be zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 32), std::string("vantorell") + std::string(23, '\0'));
    EXPECT_EQ(le32_at(b, 0x20), 4);
    EXPECT_EQ(le32_at(b, 0x24), 1918);
    EXPECT_EQ(le32_at(b, 0x28), 1234567890);
    // Frame 137 lies past the 120 frames but still selects the chunk from 100, which has 20 frames
    // left.
    EXPECT_EQ(le32_at(b, 0x2C), 20);
    // The header ends at 0x144 + 8 = 332, and the first record starts one byte after that.
    EXPECT_EQ(le32_at(b, 0x30), 333);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 0x34), 4), "qel3");
    EXPECT_EQ(le32_at(b, 0x38), 1920);
    EXPECT_EQ(le32_at(b, 0x3C), 1080);
    EXPECT_EQ(le32_at(b, 0x40), 33367);  // rounded: 1e6 / 29.97
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 0x44)), "show.avi");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 0x144), 8), std::string("win32\0\0\0", 8));

    const qel_cache_chunk_header back = decode_chunk_header(bytes, sizeof bytes);
    uint8_t again[cache_chunk_header_size];
    encode_chunk_header(back, again);
    // Decoding and encoding again must give the same bytes, so no field is lost on the way.
    EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0);

    // A short buffer reads as zeros past its end.
    const qel_cache_chunk_header cut = decode_chunk_header(bytes, 0x30);
    EXPECT_EQ(cut.frames, 20);
    EXPECT_EQ(cut.first_record, 0);
    EXPECT_EQ(cut.width, 0);
}

TEST(CacheChunkHeader, TagsAndSourceNameField)
{
    // The second flag chooses between qel2 and qel3; with the first flag set the tag is qel4, even
    // though the second is set as well.
    EXPECT_STREQ(chunk_tag_text(false, false), "qel2");
    EXPECT_STREQ(chunk_tag_text(false, true), "qel3");
    EXPECT_STREQ(chunk_tag_text(true, true), "qel4");

    qel_chunk_header_values values;
    values.source_name = std::string(300, 'p');
    values.terminate_source_name = true;
    const qel_cache_chunk_header named = make_chunk_header(values);
    // With the terminator 255 of the 256 bytes are left for the name. Without it the name may fill
    // the field, so it must be read with an explicit length, as the next check does.
    EXPECT_EQ(strnlen(named.source_name, 256), 255u);
    values.terminate_source_name = false;
    const qel_cache_chunk_header full = make_chunk_header(values);
    EXPECT_EQ(std::string(full.source_name, 256), std::string(256, 'p'));

    // A name is never cut inside a UTF-8 character: 254 bytes, then a two-byte one that does not
    // fit before the terminator.
    values.source_name = std::string(254, 'p') + "\xC3\xA9" + "x";
    values.terminate_source_name = true;
    EXPECT_EQ(std::string(make_chunk_header(values).source_name), std::string(254, 'p'));
    values.terminate_source_name = false;
    // Without a terminator 254 + 2 bytes fill the field exactly, so the two-byte character stays
    // and only the x is dropped.
    EXPECT_EQ(std::string(make_chunk_header(values).source_name, 256), std::string(254, 'p') + "\xC3\xA9");
}

TEST_F(CacheChunk, OneFrameOfAOnePixelMovie)
{
    auto movie = media(1, 1, 1);
    const std::string path = movie->write_chunk(0);
    const std::vector<uint8_t> bytes = read_file(path);

    // 8 bytes of DXT1 for the single block, LZF-packed into the only record.
    const std::vector<uint8_t> raw = movie->payload(0);
    // DXT1 stores blocks of 4 x 4 pixels in 8 bytes each, so even a single pixel takes a whole
    // block.
    ASSERT_EQ(raw.size(), 8u);
    // 337 is where the first record's data begin: the record starts at 333 and its next offset
    // takes 4 bytes.
    ASSERT_GT(bytes.size(), 337u);
    EXPECT_EQ(bytes[332], 0);
    EXPECT_EQ(le32_at(bytes, 0x2C), 1);
    // The next offset is also where this record ends, so in the last record it equals the file
    // size.
    EXPECT_EQ(le32_at(bytes, 333), static_cast<int32_t>(bytes.size()));
    std::vector<uint8_t> unpacked(8);
    EXPECT_EQ(lzf_unpack(bytes.data() + 337, bytes.size() - 337, unpacked.data(), unpacked.size()), 8u);
    EXPECT_EQ(unpacked, raw);

    EXPECT_EQ(load_chunk(movie, 0), qel_chunk_load_result::loaded);
    EXPECT_TRUE(movie->slot_holds_frame(0));
    EXPECT_EQ(movie->slots[0].format, cache_chunk_format_dxt1);
}

TEST_F(CacheChunk, WriterReplacesTheChunkOnlyOnCommit)
{
    auto movie = media(120);
    const std::string path = movie->write_chunk(0);
    const std::vector<uint8_t> before = read_file(path);

    {
        qel_cache_chunk_writer writer;
        ASSERT_TRUE(writer.open(path, movie->header_for(0)));
        // The marker is set under the final chunk name, not the temporary one, because that is the
        // name a reader asks for.
        EXPECT_TRUE(qel_chunk_markers::is_being_written(path));
        EXPECT_EQ(writer.record_offset(), 333);
        ASSERT_TRUE(writer.append_record("abc", 3));
        // 333 plus 4 bytes of next offset plus 3 bytes of data.
        EXPECT_EQ(writer.record_offset(), 340);
        // A reader is kept away while the chunk is written, and the old file is still whole.
        EXPECT_EQ(load_chunk(movie, 0), qel_chunk_load_result::busy);
        EXPECT_EQ(read_file(path), before);
        EXPECT_EQ(stray_files(folder.path()).size(), 1u);
    }
    // Dropped without commit: the old chunk stays, the temporary file and the marker go.
    EXPECT_EQ(read_file(path), before);
    EXPECT_TRUE(stray_files(folder.path()).empty());
    EXPECT_FALSE(qel_chunk_markers::is_being_written(path));

    // A chunk with fewer records than its header counts would be read as truncated and deleted:
    // commit refuses it, from the bare header to one record short, and the old chunk stays.
    for (int records : {0, 1, 49}) {
        SCOPED_TRACE(records);
        qel_cache_chunk_writer writer;
        ASSERT_TRUE(writer.open(path, movie->header_for(0)));
        for (int i = 0; i < records; ++i) {
            ASSERT_TRUE(writer.append_record("abc", 3));
        }
        EXPECT_FALSE(writer.commit());
        EXPECT_NE(writer.error().find("frames"), std::string::npos) << writer.error();
        EXPECT_EQ(read_file(path), before);
        // The writer is still alive here, so the refused commit itself has removed the temporary
        // file and the marker, not the destructor.
        EXPECT_TRUE(stray_files(folder.path()).empty());
        EXPECT_FALSE(qel_chunk_markers::is_being_written(path));
    }
}

TEST_F(CacheChunk, TemporaryFilesOfDeadWritersAreRemoved)
{
    auto movie = media(200);
    const std::string kept_chunk = movie->write_chunk(0);
    // A writer that dies between open and commit leaves its temporary file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        qel_cache_chunk_writer writer;
        const bool ok = writer.open(movie->chunk_path(50), movie->header_for(50)) && writer.append_record("abc", 3);
        // _Exit runs no destructors. A normal return would let the writer clean up after itself
        // and leave nothing for the test to find.
        std::_Exit(ok ? 0 : 1);
    }
    int status = 0;
    // Waiting for the child makes certain that it is dead before its file is judged abandoned.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(stray_files(folder.path()).size(), 1u);

    // Files that only look alike, and a writer still at work, stay.
    for (const char* name : {"notes.txt", "__0.qlc.tmp", "__x.qlc.abcdef", "_50.qlc.abcdef"}) {
        std::ofstream(folder.path() + "/" + name) << "x";
    }
    qel_cache_chunk_writer live;
    ASSERT_TRUE(live.open(movie->chunk_path(100), movie->header_for(100)));
    // Only the dead child's file for chunk 50 counts; the live writer's file for chunk 100 has the
    // same form of name and must stay.
    EXPECT_EQ(remove_abandoned_chunk_files(folder.path()), 1);
    std::vector<std::string> left = stray_files(folder.path());
    // Directory order is unspecified. Sorted by byte value, _50 comes first because '5' is below
    // '_', and the live file lands at index 2, between __0 and __x.
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 5u);
    EXPECT_EQ(left[2].rfind("__100.qlc.", 0), 0u) << left[2];
    left.erase(left.begin() + 2);
    EXPECT_EQ(left, (std::vector<std::string>{"_50.qlc.abcdef", "__0.qlc.tmp", "__x.qlc.abcdef", "notes.txt"}));
    EXPECT_TRUE(fs::exists(kept_chunk));

    // The live writer finishes undisturbed.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(live.append_record("abc", 3));
    }
    EXPECT_TRUE(live.commit()) << live.error();
    EXPECT_TRUE(fs::exists(movie->chunk_path(100)));
    EXPECT_EQ(remove_abandoned_chunk_files(folder.path() + "/missing"), 0);
}

TEST_F(CacheChunk, WriterFailures)
{
    auto movie = media(50);
    qel_cache_chunk_writer writer;
    EXPECT_FALSE(writer.open(folder.path() + "/missing/__0.qlc", movie->header_for(0)));
    EXPECT_FALSE(writer.error().empty());
    // After a failed open there is no file to append to, so the call must report failure.
    EXPECT_FALSE(writer.append_record("x", 1));

    // Offsets are 32-bit in the file: a record that would pass 2 GiB is refused before writing.
    const std::string path = movie->chunk_path(0);
    // The same writer is opened again, so a failed open must not leave it unusable.
    ASSERT_TRUE(writer.open(path, movie->header_for(0)));
    static const uint8_t nothing = 0;
    // Only one byte stands behind the pointer, so the length has to be refused before any data are
    // read. 333 + 4 + INT32_MAX is past the largest offset the file can hold.
    EXPECT_FALSE(writer.append_record(&nothing, uint64_t(INT32_MAX)));
    EXPECT_FALSE(writer.commit());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(stray_files(folder.path()).empty());

    // LZF lengths beyond 32 bits are refused, not cut.
    EXPECT_EQ(lzf_pack(&nothing, uint64_t(1) << 32, nullptr, 0), 0u);
    EXPECT_EQ(lzf_unpack(&nothing, uint64_t(1) << 33, nullptr, 0), 0u);
}

// Packing goes part by part, storing parts that do not shrink as literal runs: every mix of
// noise and repetition, around the part sizes, unpacks to what went in, within the bound the
// record buffers are sized by; what repeats still shrinks.
TEST(LzfPacking, EveryMixUnpacksToItsInputWithinTheBound)
{
    const uint64_t part = 64 * 1024;
    uint32_t seed = 12345;
    // The seed is captured by reference and runs on through the cases, giving each its own noise
    // yet the same noise on every run. The top byte is used because the low bits of such a
    // generator repeat after short periods.
    auto noise = [&seed](std::vector<uint8_t>& bytes, uint64_t from, uint64_t to) {
        for (uint64_t i = from; i < to; ++i) {
            seed = seed * 1664525u + 1013904223u;
            bytes[i] = static_cast<uint8_t>(seed >> 24);
        }
    };
    // Lengths sit just beside multiples of the 64 KiB part, and noise starts or ends inside parts
    // as well as on their borders, so packed and stored parts meet in different ways. Equal noise
    // limits, as in the pure pattern, mean no noise.
    const struct {
        const char* what;
        uint64_t length;
        uint64_t noisy_from;  // bytes before are a repeating pattern
        uint64_t noisy_to;
        bool shrinks;
    } cases[] = {
        {"one byte", 1, 0, 1, false},
        {"one literal run and a byte", 33, 0, 33, false},
        {"noise over several parts", 3 * part + 17, 0, 3 * part + 17, false},
        {"a repeating pattern", 2 * part + 1, 0, 0, true},
        {"noise, then a pattern", 4 * part, 0, part + 100, true},
        {"a pattern with noisy parts inside", 5 * part, part + part / 2, 3 * part, true},
        {"a pattern whose part starts with noise", 3 * part, part, part + 4096, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> raw(c.length);
        for (uint64_t i = 0; i < c.length; ++i) {
            raw[i] = static_cast<uint8_t>((i % 24) * 7);
        }
        noise(raw, c.noisy_from, c.noisy_to);
        // An LZF literal run holds at most 32 bytes behind one control byte, which gives the
        // length / 32 term. 33 noisy bytes need two runs, 35 bytes in all, and the bound allows 33
        // + 1 + 16 = 50.
        const uint64_t bound = c.length + c.length / 32 + 16;
        std::vector<uint8_t> packed(bound);
        const uint64_t length = lzf_pack(raw.data(), raw.size(), packed.data(), packed.size());
        ASSERT_GT(length, 0u);
        EXPECT_LE(length, bound);
        if (c.shrinks) {
            // The repeating bytes must shrink to less than half, with the noise counted at full
            // size. For noise followed by a pattern, 262144 bytes hold 196508 repeating ones, so
            // the result must stay below 262144 - 98254 = 163890.
            EXPECT_LT(length, c.length - (c.length - (c.noisy_to - c.noisy_from)) / 2);
        }
        // The target is 64 bytes larger than needed, so the returned length has to come from the
        // data and not from the room offered.
        std::vector<uint8_t> unpacked(c.length + 64, 0xEE);
        ASSERT_EQ(lzf_unpack(packed.data(), length, unpacked.data(), unpacked.size()), c.length);
        unpacked.resize(c.length);
        EXPECT_TRUE(unpacked == raw);
        // Too little room is refused, never cut short.
        if (!c.shrinks && c.length > 1) {
            EXPECT_EQ(lzf_pack(raw.data(), raw.size(), packed.data(), c.length), 0u);
        }
    }
}

// A writer that learns the frame count only at the end opens the chunk with a count of 0 and
// patches it after the records.
TEST_F(CacheChunk, FrameCountPatchedAfterTheRecords)
{
    auto movie = media(120);
    qel_cache_chunk_header header = movie->header_for(0);
    header.frames = 0;
    qel_cache_chunk_writer writer;
    const std::string path = movie->chunk_path(0);
    ASSERT_TRUE(writer.open(path, header));
    for (int frame = 0; frame < 3; ++frame) {
        const std::vector<uint8_t> raw = movie->payload(frame);
        std::vector<uint8_t> packed(raw.size() * 2 + 16);
        ASSERT_TRUE(writer.append_record(packed.data(), lzf_pack(raw.data(), raw.size(), packed.data(), packed.size())));
    }
    // The count becomes the number of records appended so far, so this has to follow the last
    // append.
    ASSERT_TRUE(writer.patch_frame_count());
    // Patching writes near the start of the file; the append position must be back at the end
    // afterwards, which the file size confirms below.
    const int64_t end = writer.record_offset();
    ASSERT_TRUE(writer.commit()) << writer.error();
    const std::vector<uint8_t> bytes = read_file(path);
    EXPECT_EQ(le32_at(bytes, 0x2C), 3);
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), end);
    // The loader goes by the header's count: 3 frames are enough even though this movie would fill
    // the chunk with 50.
    EXPECT_EQ(load_chunk(movie, 0), qel_chunk_load_result::loaded);
    EXPECT_TRUE(movie->slot_holds_frame(2));
}

TEST_F(CacheChunk, LastChunkOfAMovieLoadsIntoItsSlots)
{
    auto movie = media(120);
    const std::string path = movie->write_chunk(137);
    EXPECT_EQ(fs::path(path).filename(), "__100.qlc");
    const uint64_t length = fs::file_size(path);

    ASSERT_EQ(load_chunk(movie, 137), qel_chunk_load_result::loaded);
    EXPECT_EQ(movie->slot_count(), 20u);
    for (int32_t frame = 100; frame < 120; ++frame) {
        EXPECT_TRUE(movie->slot_holds_frame(frame)) << frame;
    }
    ASSERT_EQ(movie->ranges.size(), 1u);
    EXPECT_EQ(movie->ranges[0].first, 100);
    EXPECT_EQ(movie->ranges[0].last, 119);
    // A range counts only the bytes from the first record on, while the memory charge checked next
    // covers the whole file, header included.
    EXPECT_EQ(movie->ranges[0].bytes, length - 333);
    EXPECT_EQ(movie->frame_memory.load(), static_cast<int64_t>(length));
    EXPECT_TRUE(is_chunk_loaded(movie.get(), 100));
    EXPECT_FALSE(qel_chunk_markers::is_being_read(path));

    unload_loaded_chunk(movie.get(), 100);
    EXPECT_EQ(movie->slot_count(), 0u);
    EXPECT_EQ(movie->frame_memory.load(), 0);
    EXPECT_FALSE(is_chunk_loaded(movie.get(), 100));
}

TEST_F(CacheChunk, HeaderValuesTheMediaTakesOver)
{
    // A lossless chunk of the current build sets the lossless flag and the frame duration.
    auto lossless = media(50, 4, 2, false, true);
    lossless->write_chunk(0);
    // Cleared so that the check after loading can only pass if the load itself sets the flag.
    lossless->media_facts.format4 = false;
    ASSERT_EQ(load_chunk(lossless, 0), qel_chunk_load_result::loaded);
    EXPECT_TRUE(lossless->media_facts.format4);
    EXPECT_FLOAT_EQ(lossless->ms_per_frame, 40.0f);
    EXPECT_EQ(lossless->slots[0].format, cache_chunk_format_raw_bgra);
    EXPECT_TRUE(lossless->slot_holds_frame(0));

    // An old chunk (version 3, build 1500) is read with the media's own values.
    auto old = media(50, 8, 8, true);
    qel_cache_chunk_header header = old->header_for(0);
    header.version = 3;
    header.build = 1500;
    // A zero duration is accepted here because of the old version and build; in a current header
    // it makes the chunk a mismatch. Nothing is adopted, so the media keeps its own duration.
    header.us_per_frame = 0;
    old->write_chunk(0, -1, &header);
    ASSERT_EQ(load_chunk(old, 0), qel_chunk_load_result::loaded);
    EXPECT_EQ(old->adopted, 0);
    EXPECT_EQ(old->slots[0].format, cache_chunk_format_dxt5);
}

TEST_F(CacheChunk, ChunksThatAreNotUsedStayOnDisk)
{
    auto movie = media(50);
    // A wrong magic, version or frame count makes the header itself invalid. Width, tag and
    // duration are judged against the media and give a mismatch. In both cases the file stays,
    // unlike an empty or truncated one.
    const struct {
        const char* what;
        void (*change)(qel_cache_chunk_header&);
        qel_chunk_load_result result;
    } rows[] = {
        {"upper-case magic", [](qel_cache_chunk_header& h) { std::memcpy(h.magic, "VANTORELL", 9); },
         qel_chunk_load_result::invalid_header},
        {"version 5", [](qel_cache_chunk_header& h) { h.version = 5; }, qel_chunk_load_result::invalid_header},
        {"51 frames", [](qel_cache_chunk_header& h) { h.frames = 51; }, qel_chunk_load_result::invalid_header},
        {"other width", [](qel_cache_chunk_header& h) { h.width = 16; }, qel_chunk_load_result::mismatch},
        {"alpha tag", [](qel_cache_chunk_header& h) { std::memcpy(h.tag, "qel3", 4); }, qel_chunk_load_result::mismatch},
        {"unknown tag", [](qel_cache_chunk_header& h) { std::memcpy(h.tag, "qelX", 4); }, qel_chunk_load_result::mismatch},
        {"no duration", [](qel_cache_chunk_header& h) { h.us_per_frame = 0; }, qel_chunk_load_result::mismatch},
    };
    const std::string path = movie->write_chunk(0);
    const std::vector<uint8_t> good = read_file(path);
    for (const auto& row : rows) {
        qel_cache_chunk_header header = movie->header_for(0);
        row.change(header);
        std::vector<uint8_t> bytes = good;
        // Only the header at the front is replaced and the records stay valid, so the result
        // depends on the changed field alone.
        encode_chunk_header(header, bytes.data());
        write_file(path, bytes);
        EXPECT_EQ(load_chunk(movie, 0), row.result) << row.what;
        EXPECT_TRUE(fs::exists(path)) << row.what;
        EXPECT_EQ(movie->slot_count(), 0u) << row.what;
        EXPECT_EQ(movie->adopted, 0) << row.what;
        EXPECT_TRUE(movie->ranges.empty()) << row.what;
    }
    EXPECT_EQ(loaded_chunk_count(), 0u);
    EXPECT_EQ(movie->frame_memory.load(), 0);
}

TEST_F(CacheChunk, BrokenRecordChains)
{
    auto movie = media(50);
    const std::string path = movie->chunk_path(0);
    const std::vector<uint8_t> good = read_file(movie->write_chunk(0));
    const size_t second = static_cast<size_t>(le32_at(good, 333));
    // The chunk has 50 records, so 49 steps along the next offsets lead from the first to the
    // last.
    const size_t last = [&] {
        size_t offset = 333;
        for (int i = 0; i < 49; ++i) {
            offset = static_cast<size_t>(le32_at(good, offset));
        }
        return offset;
    }();

    // A next offset beyond the file, or too few records for the header's count, means truncation,
    // and the file is removed. An offset that is negative, points back or lands inside its own
    // field is corrupt, and the file is kept. An offset equal to its record's own position marks
    // the end of the data: at the last record 49 frames still load, while at the second only one
    // frame is left and nothing loads.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        qel_chunk_load_result result;
        bool kept;
        size_t frames;
    } rows[] = {
        {"empty", {}, qel_chunk_load_result::removed_empty, false, 0},
        {"cut in a record", std::vector<uint8_t>(good.begin(), good.begin() + second + 10),
         qel_chunk_load_result::removed_truncated, false, 0},
        {"cut before the last record", std::vector<uint8_t>(good.begin(), good.begin() + last),
         qel_chunk_load_result::removed_truncated, false, 0},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 332), qel_chunk_load_result::removed_truncated,
         false, 0},
        {"next beyond the end", [&] { auto b = good; set_le32_at(b, last, int32_t(good.size() + 1)); return b; }(),
         qel_chunk_load_result::removed_truncated, false, 0},
        {"next pointing back", [&] { auto b = good; set_le32_at(b, second, 333); return b; }(),
         qel_chunk_load_result::corrupt, true, 0},
        {"next inside its own field", [&] { auto b = good; set_le32_at(b, second, int32_t(second + 2)); return b; }(),
         qel_chunk_load_result::corrupt, true, 0},
        {"negative next", [&] { auto b = good; set_le32_at(b, 333, -400); return b; }(),
         qel_chunk_load_result::corrupt, true, 0},
        {"data end two frames early", [&] { auto b = good; set_le32_at(b, second, int32_t(second)); return b; }(),
         qel_chunk_load_result::ended_early, true, 0},
        {"data end one frame early", [&] { auto b = good; set_le32_at(b, last, int32_t(last)); return b; }(),
         qel_chunk_load_result::loaded, true, 49},
        {"first record offset past the end", [&] { auto b = good; set_le32_at(b, 0x30, 0x7fffffff); return b; }(),
         qel_chunk_load_result::removed_truncated, false, 0},
    };
    for (const auto& row : rows) {
        write_file(path, row.bytes);
        EXPECT_EQ(load_chunk(movie, 0), row.result) << row.what;
        EXPECT_EQ(fs::exists(path), row.kept) << row.what;
        EXPECT_EQ(movie->slot_count(), row.frames) << row.what;
        EXPECT_FALSE(qel_chunk_markers::is_being_read(path)) << row.what;
        // Every row loads the same chunk, so its buffer has to go before the next row counts slots
        // and memory.
        clear_loaded_chunks();
        EXPECT_EQ(movie->slot_count(), 0u);
        EXPECT_EQ(movie->frame_memory.load(), 0) << row.what;
    }

    // After an empty file was removed, the next request for the chunk is served.
    movie->write_chunk(0);
    EXPECT_EQ(load_chunk(movie, 0), qel_chunk_load_result::loaded);

    // A file beyond the format's 32-bit offsets is refused before any buffer is taken for it.
    clear_loaded_chunks();
    // The file is extended to 2147483648 bytes behind a valid header and valid records, so its
    // size is the only reason left to refuse it.
    fs::resize_file(path, uint64_t(INT32_MAX) + 1);
    EXPECT_EQ(load_chunk(movie, 0), qel_chunk_load_result::too_large);
    EXPECT_TRUE(fs::exists(path));

    // A folder in the chunk's place is not a chunk.
    fs::remove(path);
    // The folder carries the exact chunk name, so checking that the path exists is not enough for
    // the loader.
    fs::create_directory(path);
    EXPECT_EQ(load_chunk(movie, 0), qel_chunk_load_result::missing);
    EXPECT_EQ(load_chunk(movie, 60), qel_chunk_load_result::missing);
}

TEST_F(CacheChunk, ReplacingALoadedChunkFreesTheOldOne)
{
    auto movie = media(50);
    movie->write_chunk(0);
    ASSERT_EQ(load_chunk(movie, 0), qel_chunk_load_result::loaded);
    const int64_t one_chunk = movie->frame_memory.load();
    singleton_ref<qel_heapmanager> heap;
    // The heap manager keeps free blocks by rounded size, so the count has to be asked for the
    // rounded size of the whole file's buffer.
    const size_t block = qel_heapmanager::rounded_size(static_cast<size_t>(one_chunk));
    // With no free block of this size beforehand, the one found after the reload must be the
    // replaced chunk's buffer.
    ASSERT_EQ(heap->free_block_count(block), 0u);

    // Frame 10 belongs to the chunk from frame 0, so this loads the same file again and replaces
    // its registry entry.
    ASSERT_EQ(load_chunk(movie, 10), qel_chunk_load_result::loaded);
    EXPECT_EQ(loaded_chunk_count(), 1u);
    EXPECT_EQ(movie->frame_memory.load(), one_chunk);
    EXPECT_EQ(heap->free_block_count(block), 1u);
    EXPECT_EQ(movie->slot_count(), 50u);
    EXPECT_TRUE(movie->slot_holds_frame(49));

    // A shorter replacement: frames it does not hold leave their slots with the old buffer.
    qel_cache_chunk_header header = movie->header_for(0);
    header.frames = 48;
    movie->write_chunk(0, 48, &header);
    ASSERT_EQ(load_chunk(movie, 0), qel_chunk_load_result::loaded);
    // Frames 48 and 49 have no record in the new file. Left in their slots, they would point into
    // the old buffer after it was released.
    EXPECT_EQ(movie->slot_count(), 48u);
    EXPECT_FALSE(movie->slot_holds_frame(48));
    EXPECT_TRUE(movie->slot_holds_frame(47));
    EXPECT_EQ(loaded_chunk_count(), 1u);
    EXPECT_EQ(static_cast<uint64_t>(movie->frame_memory.load()), loaded_chunk_bytes());

    // Unloading leaves alone a slot that meanwhile holds something else.
    static const uint8_t decoded[4] = {};
    // The new data take over slot 3 while the chunk still lists frame 3 as its own, so unloading
    // must compare the slot's data before it empties the slot.
    movie->attach_chunk_frame(3, decoded, sizeof decoded, 0x80E1);
    unload_loaded_chunk(movie.get(), 0);
    EXPECT_EQ(movie->slot_count(), 1u);
    EXPECT_EQ(movie->slots[3].data, decoded);
    EXPECT_EQ(movie->frame_memory.load(), 0);
}

TEST_F(CacheChunk, ClearingTheRegistryAndDeletingUnregisteredChunks)
{
    auto first = media(120);
    auto second = media(120);
    // The folder must change before anything is written, or both media would share the same chunk
    // files.
    second->folder = folder.path() + "/other";
    fs::create_directory(second->folder);
    for (int32_t frame : {0, 50, 100}) {
        first->write_chunk(frame);
        second->write_chunk(frame);
        ASSERT_EQ(load_chunk(first, frame), qel_chunk_load_result::loaded);
        ASSERT_EQ(load_chunk(second, frame), qel_chunk_load_result::loaded);
    }
    // Three chunks for each of the two media: entries are kept apart by media as well as by first
    // frame.
    EXPECT_EQ(loaded_chunk_count(), 6u);
    unload_loaded_chunk(first.get(), 50);
    unload_loaded_chunk(first.get(), 60);  // not a chunk start: nothing
    EXPECT_EQ(loaded_chunk_count(), 5u);
    // The 120 frames less the 50 of the chunk from frame 50.
    EXPECT_EQ(first->slot_count(), 70u);

    clear_loaded_chunks();
    EXPECT_EQ(loaded_chunk_count(), 0u);
    EXPECT_EQ(first->slot_count() + second->slot_count(), 0u);
    EXPECT_EQ(first->frame_memory.load() + second->frame_memory.load(), 0);

    // A chunk that was never registered: its frames leave their slots, the registry is untouched.
    auto loose = new qel_loadedchunk(first, 0);
    ASSERT_TRUE(loose->allocate(64));
    // The deletion goes through this list to find the slots to empty, so it must name each frame
    // attached below.
    loose->frames = {0, 1};
    first->attach_chunk_frame(0, loose->buffer, 8, cache_chunk_format_dxt1);
    first->attach_chunk_frame(1, loose->buffer + 8, 8, cache_chunk_format_dxt1);
    // This takes ownership and frees both the object and its buffer, so loose must not be used
    // afterwards.
    delete_loaded_chunk(loose);
    EXPECT_EQ(first->slot_count(), 0u);
    EXPECT_EQ(first->frame_memory.load(), 0);
}

// The encoder is another process and cannot see this program's markers: only the rename into
// place keeps its half-written chunks from the reader.
TEST_F(CacheChunk, ReaderNeverSeesAChunkAnotherProcessIsWriting)
{
    auto movie = media(50, 64, 64);
    // Written before the fork, so a whole chunk is in place from the reader's first attempt.
    movie->write_chunk(0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (int round = 0; round < 150; ++round) {
            qel_cache_chunk_writer chunk;
            const qel_cache_chunk_header header = movie->header_for(0);
            if (!chunk.open(movie->chunk_path(0), header)) {
                // Each exit code names the step that failed: 1 for open, 2 for append, 3 for
                // commit. _exit also keeps the child from running the parent's cleanup, such as
                // the removal of the shared test folder.
                _exit(1);
            }
            for (int32_t frame = 0; frame < 50; ++frame) {
                const std::vector<uint8_t> raw = movie->payload(frame);
                std::vector<uint8_t> packed(raw.size() * 2);
                const uint64_t length = lzf_pack(raw.data(), raw.size(), packed.data(), packed.size());
                if (!chunk.append_record(packed.data(), length)) {
                    _exit(2);
                }
            }
            if (!chunk.commit()) {
                _exit(3);
            }
        }
        _exit(0);
    }

    int loads = 0;
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child is still running, so loading goes on for as
    // long as chunks are being written.
    while (waitpid(writer, &status, WNOHANG) == 0) {
        const qel_chunk_load_result result = load_chunk(movie, 0);
        // Busy is not accepted here, since the markers do not reach across processes. A removed or
        // missing result would mean that the reader saw the file in the middle of being replaced.
        ASSERT_EQ(result, qel_chunk_load_result::loaded);
        ++loads;
        ASSERT_TRUE(movie->slot_holds_frame(49));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(loads, 0);
    EXPECT_TRUE(stray_files(folder.path()).empty());
}

TEST_F(CacheChunk, ConcurrentLoadersAndUnloading)
{
    auto movie = media(200, 16, 16);
    for (int32_t frame = 0; frame < 200; frame += 50) {
        movie->write_chunk(frame);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> loaders;
    for (int t = 0; t < 3; ++t) {
        loaders.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // The three loaders go through the chunks in the same order and differ only in the
                // frame within the chunk: at i = 3 they ask for 150, 167 and 184, all in the chunk
                // from 150. This makes them meet on the same file.
                const qel_chunk_load_result result = load_chunk(movie, (i * 50 + t * 17) % 200);
                // Busy is a proper answer when another thread is reading the same chunk; missing
                // or removed would not be.
                EXPECT_TRUE(result == qel_chunk_load_result::loaded || result == qel_chunk_load_result::busy);
            }
        });
    }
    std::thread unloader([&] {
        int32_t first = 0;
        while (!stop) {
            // Steps of 50 always hit a chunk's first frame; for other frames unloading does
            // nothing.
            unload_loaded_chunk(movie.get(), first);
            first = (first + 50) % 200;
        }
    });
    for (std::thread& loader : loaders) {
        loader.join();
    }
    // Set only after the loaders are done, so that unloading competes with them throughout their
    // work.
    stop = true;
    unloader.join();
    // Compared once all threads have ended; a load or unload that lost part of its accounting
    // would leave the two sums apart.
    EXPECT_EQ(static_cast<uint64_t>(movie->frame_memory.load()), loaded_chunk_bytes());
    clear_loaded_chunks();
    EXPECT_EQ(movie->slot_count(), 0u);
    EXPECT_EQ(movie->frame_memory.load(), 0);
}

// Writes a chunk for the Python check of the file layout; copied to $ORVELLA_CHUNK_EXPORT_DIR
// with the payloads it holds and the values of its header when that is set.
TEST_F(CacheChunk, FileForIndependentCheck)
{
    // The 53 frames leave 3 for the chunk from frame 50. 10 x 6 pixels are not whole blocks and
    // round up to 3 x 2 blocks, 48 bytes a frame.
    auto movie = media(53, 10, 6);
    const std::string path = movie->write_chunk(51);
    ASSERT_EQ(load_chunk(movie, 51), qel_chunk_load_result::loaded);
    EXPECT_EQ(movie->slot_count(), 3u);
    // Without the variable the test ends after the load checks and exports nothing.
    if (const char* target = std::getenv("ORVELLA_CHUNK_EXPORT_DIR")) {
        fs::copy_file(path, fs::path(target) / fs::path(path).filename(), fs::copy_options::overwrite_existing);
        std::vector<uint8_t> payloads;
        // The payloads are unpacked and stand in frame order without separators, so a reader
        // splits them by the frame_bytes value written below.
        for (int32_t frame = 50; frame < 53; ++frame) {
            const std::vector<uint8_t> raw = movie->payload(frame);
            payloads.insert(payloads.end(), raw.begin(), raw.end());
        }
        write_file((fs::path(target) / "payloads.bin").string(), payloads);
        std::ofstream values(fs::path(target) / "values.txt");
        // Apart from the frame size, these values are fixed text and must be changed together with
        // the media created at the top of the test.
        values << "width 10\nheight 6\nframes 3\nframe_bytes " << movie->payload_size() << "\ntag qel2\n"
               << "us_per_frame 40000\nsource show.avi\n";
    }
}

}  // namespace
