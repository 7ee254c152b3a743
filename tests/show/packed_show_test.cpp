// The packed show archive: written whole or not at all, unpacked only into its private folder, and
// hostile archives (made here with Python's zipfile module) refused before anything lands outside.

#include "show/qel_packed_show.h"
#include "show/qel_save_scratch.h"

#include <gtest/gtest.h>
#include <tinyxml.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A private folder for one test. Its destructor removes everything in it, so tests need no
// clean-up of their own, even when an ASSERT returns early.
struct temporary_folder {
    temporary_folder()
    {
        std::string pattern = (fs::temp_directory_path() / "packed-show-test-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~temporary_folder() { fs::remove_all(path); }
    fs::path path;
};

void write_text(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Directory order is unspecified, so names are sorted to be compared with fixed lists. Hidden
// files are included, which is how leftover temporaries show up; subfolders are listed but not
// entered.
std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each archive is made by a few lines of Python writing to "a.qel" in the current folder (zf an
// open ZipFile where the lines need one).
struct hostile_case {
    const char* what;
    const char* python;
    // Matched as a part of the error text, so each case has to be refused for its own reason and
    // not by some other check.
    const char* expected_error;
};

// The wrong-size cases patch the uncompressed size both in the local header (offset 22) and in the
// central directory (offset 24), so the two agree and only the data contradicts them. Other cases
// are tuned to the limits the test sets: 1500000 zero bytes stay under the 2 MiB document limit,
// so the expansion check has to refuse them, and three random media of 900000 bytes each pass the
// 1 MiB limit one by one but make 2700000 together, over 2097152.
const hostile_case hostile_cases[] = {
    {"no zip at all", "open('a.qel','w').write('<qel_set/>' * 50)", "no packed show"},
    {"cut in half", "zf=Z('a.qel','w',D); zf.writestr('qel_saved.qls', 'x' * 20000); zf.close(); "
                    "b=open('a.qel','rb').read(); open('a.qel','wb').write(b[:len(b)//2])",
     "no packed show"},
    {"an entry claiming fewer bytes than it holds",
     "zf=Z('a.qel','w',D); zf.writestr('qel_saved.qls', 'y' * 5000); zf.close(); b=bytearray(open('a.qel','rb').read()); "
     "l=b.find(b'PK\\x03\\x04'); c=b.find(b'PK\\x01\\x02'); b[l+22:l+26]=(10).to_bytes(4,'little'); "
     "b[c+24:c+28]=(10).to_bytes(4,'little'); open('a.qel','wb').write(b)",
     "qel_saved.qls"},
    {"an entry claiming more bytes than it holds",
     "zf=Z('a.qel','w',D); zf.writestr('qel_saved.qls', 'y' * 5000); zf.close(); b=bytearray(open('a.qel','rb').read()); "
     "l=b.find(b'PK\\x03\\x04'); c=b.find(b'PK\\x01\\x02'); b[l+22:l+26]=(9000).to_bytes(4,'little'); "
     "b[c+24:c+28]=(9000).to_bytes(4,'little'); open('a.qel','wb').write(b)",
     "qel_saved.qls"},
    {"a parent folder entry", "zf=Z('a.qel','w'); zf.writestr('qel_saved.qls','<a/>'); zf.writestr('../evil.txt','x'); zf.close()",
     "leads out of its folder"},
    {"a deeper parent folder entry", "zf=Z('a.qel','w'); zf.writestr('sub/../../evil.txt','x'); zf.close()",
     "leads out of its folder"},
    {"an absolute entry", "zf=Z('a.qel','w'); zf.writestr('/tmp/evil.txt','x'); zf.close()", "absolute path"},
    {"an entry in a folder", "zf=Z('a.qel','w'); zf.writestr('media/evil.txt','x'); zf.close()", "lies in a folder"},
    {"a link entry",
     "zf=Z('a.qel','w'); i=zipfile.ZipInfo('qel_saved.qls'); i.create_system=3; i.external_attr=(0o120777<<16); "
     "zf.writestr(i, '../evil.txt'); zf.close()",
     "is a link"},
    {"a zip bomb", "zf=Z('a.qel','w',D); zf.writestr('qel_media_1_a.mov', bytes(3 << 20)); zf.close()", "too large"},
    {"an entry expanding too far", "zf=Z('a.qel','w',D); zf.writestr('qel_saved.qls', bytes(1500000)); zf.close()",
     "expands too far"},
    {"entries too large together",
     "zf=Z('a.qel','w'); [zf.writestr('qel_media_%d_a.mov' % i, os.urandom(900000)) for i in range(3)]; zf.close()",
     "together"},
    {"an entry named as the unpacked folder's own note",
     "zf=Z('a.qel','w'); zf.writestr('.orvella-unpacked','/shows/other.qel'); zf.close()", "keeps for itself"},
    {"the same entry twice",
     "import warnings; warnings.simplefilter('ignore'); zf=Z('a.qel','w'); zf.writestr('qel_saved.qls','<a/>'); "
     "zf.writestr('qel_saved.qls','<b/>'); zf.close()",
     "damaged"},
};

}  // namespace

TEST(packed_show, writes_entries_and_unpacks_them_into_a_private_folder)
{
    temporary_folder scratch;
    write_text(scratch.path / "set.qls", "<VantorellSet_V2_0 />");
    std::string movie(300000, '\0');
    for (size_t i = 0; i < movie.size(); ++i) {
        // A pattern with a period of 251, which doesn't divide the usual block sizes, so a block
        // repeated, lost or swapped while copying changes the text.
        movie[i] = static_cast<char>((i * 7919) % 251);
    }
    write_text(scratch.path / "movie one.mov", movie);
    const std::string target = (scratch.path / "show.qel").string();
    std::string error;
    ASSERT_TRUE(qel_packed_show::write(target, {{"qel_saved.qls", (scratch.path / "set.qls").string()},
                                                {"qel_media_1_movie_one.mov", (scratch.path / "movie one.mov").string(), true}},
                                       error))
        << error;

    fs::create_directory(scratch.path / "unpack");
    std::string folder;
    std::map<std::string, std::string> files;
    ASSERT_TRUE(qel_packed_show::unpack(target, (scratch.path / "unpack").string(), unpack_limits(), folder, files, error))
        << error;
    EXPECT_EQ(fs::path(folder).parent_path(), scratch.path / "unpack");
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(read_text(files["qel_saved.qls"]), "<VantorellSet_V2_0 />");
    EXPECT_EQ(read_text(files["qel_media_1_movie_one.mov"]), movie);

    // A save that fails (a source gone) leaves the previous archive and no temporary file.
    const std::string before = read_text(target);
    // The missing source must be named in the error. The archive is then compared byte for byte
    // with its earlier content, and the folder listing would show a temporary left behind.
    EXPECT_FALSE(qel_packed_show::write(target, {{"qel_saved.qls", (scratch.path / "gone.qls").string()}}, error));
    EXPECT_NE(error.find("gone.qls"), std::string::npos) << error;
    EXPECT_EQ(read_text(target), before);
    EXPECT_EQ(names_in(scratch.path), (std::vector<std::string>{"movie one.mov", "set.qls", "show.qel", "unpack"}));
    // So does one into a folder that cannot be written.
    EXPECT_FALSE(qel_packed_show::write((scratch.path / "no folder" / "show.qel").string(),
                                        {{"qel_saved.qls", (scratch.path / "set.qls").string()}}, error));
}

TEST(packed_show, refuses_damaged_and_hostile_archives_without_writing_outside)
{
    temporary_folder scratch;
    const fs::path inside = scratch.path / "unpack";
    fs::create_directory(inside);
    unpack_limits limits;
    limits.document_bytes = 2 << 20;
    limits.media_bytes = 1 << 20;
    limits.total_bytes = 2 << 20;
    // One Python run makes every archive, each in a folder of its own.
    const fs::path made = scratch.path / "made";
    fs::create_directory(made);
    std::string script = "import os, zipfile\nZ=zipfile.ZipFile\nD=zipfile.ZIP_DEFLATED\n";
    for (size_t i = 0; i < std::size(hostile_cases); ++i) {
        // Each snippet runs inside a folder named by its index and then steps back, so all of them
        // can write a.qel without overwriting one another; the index leads the second loop to the
        // archive.
        script += "os.mkdir('" + std::to_string(i) + "'); os.chdir('" + std::to_string(i) + "')\n" +
                  hostile_cases[i].python + "\nos.chdir('..')\n";
    }
    write_text(scratch.path / "make.py", script);
    // An ASSERT, because without the archives none of the cases below would test anything.
    ASSERT_EQ(std::system(("cd '" + made.string() + "' && python3 ../make.py").c_str()), 0);
    for (size_t i = 0; i < std::size(hostile_cases); ++i) {
        const hostile_case& hostile = hostile_cases[i];
        SCOPED_TRACE(hostile.what);
        const fs::path place = made / std::to_string(i);
        // Filled beforehand so that the check below proves a refused unpack clears it, not that it
        // was never touched.
        std::string folder = "unset";
        std::map<std::string, std::string> files;
        std::string error;
        EXPECT_FALSE(qel_packed_show::unpack((place / "a.qel").string(), inside.string(), limits, folder, files, error));
        EXPECT_NE(error.find(hostile.expected_error), std::string::npos) << error;
        EXPECT_TRUE(folder.empty());
        EXPECT_TRUE(files.empty());
        // Nothing is left of the private folder, and nothing landed beside it or above it.
        EXPECT_TRUE(names_in(inside).empty());
        EXPECT_EQ(names_in(scratch.path), (std::vector<std::string>{"made", "make.py", "unpack"}));
        EXPECT_EQ(names_in(place), (std::vector<std::string>{"a.qel"}));
        // The absolute entry names a path outside the test's folder, which the listings can't see.
        EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
    }
}

TEST(packed_show, entry_names)
{
    const std::pair<const char*, bool> cases[] = {
        {"qel_saved.qls", true},         {"qel_media_2_movie.mov", true}, {"..hidden", true},
        {"", false},                     {"..", false},                   {"a/../b", false},
        {"a/b", false},                  {"a\\b", false},                 {"/etc/passwd", false},
        {"C:evil", false},               {"bad\nname", false},
    };
    for (const auto& [name, plain] : cases) {
        // An empty answer from refused_name means the name is accepted. Two dots count as a parent
        // folder only when they are a whole part of the path, so ..hidden passes; the names with
        // either kind of slash, a colon or a line break are refused.
        EXPECT_EQ(qel_packed_show::refused_name(name).empty(), plain) << name;
    }
    // Only the last part of the path is used, the space and the ampersand become underscores, and
    // the number keeps media with equal file names apart.
    EXPECT_EQ(qel_packed_show::media_entry_name(3, "/shows/my clip&1.mov"), "qel_media_3_my_clip_1.mov");
}

TEST(packed_show, media_are_collected_and_relocated_by_the_text_documents_name_them_by)
{
    temporary_folder scratch;
    const fs::path before = fs::current_path();
    // Relative names resolve against the current folder, so it is moved to where a.mov lies. It is
    // state of the whole process and is put back before anything is checked.
    fs::current_path(scratch.path);
    write_text(scratch.path / "a.mov", "a");
    fs::create_directory(scratch.path / "folder");
    TiXmlDocument document;
    document.Parse("<set><Clip movie=\"a.mov\"/><patch><Clip movie=\"a.mov\"/><Clip movie=\"missing.mov\"/>"
                   "<Clip movie=\"folder\"/></patch></set>");
    std::map<std::string, std::string> media;
    qel_packed_show::collect_media(document, media);
    fs::current_path(before);
    // One entry for both mentions, keyed by the text in the document and not by the resolved path,
    // because relocate_media finds the attributes by that text. The missing file and the folder
    // are skipped.
    EXPECT_EQ(media, (std::map<std::string, std::string>{{"a.mov", (scratch.path / "a.mov").string()}}));

    const std::string list = (scratch.path / "qel_media.xml").string();
    ASSERT_TRUE(qel_packed_show::write_media_list(list, {{"a.mov", "qel_media_1_a.mov"}, {"b.mov", "../b.mov"}}));
    std::map<std::string, std::string> entries;
    // The pair with ../b.mov is gone after the round trip, while both calls succeed: an unsuitable
    // entry name costs only its own pair.
    ASSERT_TRUE(qel_packed_show::read_media_list(list, entries));
    EXPECT_EQ(entries, (std::map<std::string, std::string>{{"a.mov", "qel_media_1_a.mov"}}));

    // Returns how many attributes were changed: both a.mov clips, one of them nested in patch.
    // Texts not in the map stay as they were.
    EXPECT_EQ(qel_packed_show::relocate_media(document, {{"a.mov", "/private/a.mov"}}), 2);
    const TiXmlElement* patch = document.FirstChildElement("set")->FirstChildElement("patch");
    EXPECT_STREQ(document.FirstChildElement("set")->FirstChildElement("Clip")->Attribute("movie"), "/private/a.mov");
    EXPECT_STREQ(patch->FirstChildElement("Clip")->Attribute("movie"), "/private/a.mov");
    EXPECT_STREQ(patch->FirstChildElement("Clip")->NextSiblingElement("Clip")->Attribute("movie"), "missing.mov");
}

namespace {

std::vector<std::string> unpacked_in(const fs::path& parent)
{
    std::vector<std::string> found;
    for (const std::string& name : names_in(parent)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It goes by name alone and would count a link too.
        if (name.rfind("orvella-show-", 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// Bytes that deflate cannot shrink much, as media are.
std::string medium_bytes(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // The generator below maps zero to zero for ever, so the state must not start at 0; with the
    // seeds used here, 1 and 2, it doesn't. A given seed gives the same bytes in every run.
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

}  // namespace

TEST(packed_show, the_same_archive_unpacked_again_takes_no_more_room_and_unused_folders_go)
{
    temporary_folder scratch;
    const fs::path parent = scratch.path / "tmp";
    fs::create_directory(parent);
    write_text(scratch.path / "set.qls", "<VantorellSet_V2_0 />");
    write_text(scratch.path / "movie.mov", medium_bytes(9 << 20, 1));
    const std::string archive = (scratch.path / "show.qel").string();
    std::string error;
    ASSERT_TRUE(qel_packed_show::write(archive, {{"qel_saved.qls", (scratch.path / "set.qls").string()},
                                                 {"qel_media_1_movie.mov", (scratch.path / "movie.mov").string(), true}},
                                       error))
        << error;

    // The first unpack reports the large medium as it is read, not only before it.
    std::vector<std::pair<std::string, double>> heard;
    std::string first;
    std::map<std::string, std::string> files;
    ASSERT_TRUE(qel_packed_show::unpack(archive, parent.string(), unpack_limits(), first, files, error,
                                        [&heard](const std::string& entry, double done) { heard.emplace_back(entry, done); }))
        << error;
    // There are two entries, so four or more reports show that progress is also reported from
    // within an entry.
    ASSERT_GE(heard.size(), 4u);
    EXPECT_EQ(heard.back().first, "qel_media_1_movie.mov");
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end(), [](auto& a, auto& b) { return a.second < b.second; }));
    EXPECT_GT(heard.back().second, 0.8);
    // A second name for the medium as unpacked: it keeps two names while no unpack replaces it.
    fs::create_hard_link(files["qel_media_1_movie.mov"], scratch.path / "playing.mov");

    // Four more loads of the same archive: the same folder, the medium the running show plays
    // left alone, the documents (which the loader rewrites) unpacked anew, and what is missing or
    // was cut short unpacked again.
    write_text(fs::path(first) / ".unpacking-Ab12Cd", "cut short");
    // The link count tells whether unpack touched the medium. Loads 2 and 3 leave it, so both
    // names share one file and the count is 2. Before load 4 the unpacked name is removed; unpack
    // then writes a new file, and playing.mov is left alone with a count of 1, also in load 5.
    for (int load = 2; load <= 5; ++load) {
        write_text(files["qel_saved.qls"], "<rewritten/>");
        if (load == 4) {
            fs::remove(files["qel_media_1_movie.mov"]);
        }
        std::string again;
        ASSERT_TRUE(qel_packed_show::unpack(archive, parent.string(), unpack_limits(), again, files, error)) << error;
        EXPECT_EQ(again, first) << load;
        EXPECT_EQ(unpacked_in(parent).size(), 1u) << load;
        EXPECT_EQ(read_text(files["qel_saved.qls"]), "<VantorellSet_V2_0 />") << load;
        EXPECT_EQ(fs::hard_link_count(scratch.path / "playing.mov"), load < 4 ? 2u : 1u) << load;
        EXPECT_FALSE(fs::exists(fs::path(first) / ".unpacking-Ab12Cd"));
    }
    EXPECT_EQ(read_text(files["qel_media_1_movie.mov"]), read_text(scratch.path / "movie.mov"));

    // Another archive, or the same one saved anew, gets a folder of its own.
    write_text(scratch.path / "set.qls", "<VantorellSet_V2_0 changed=\"1\" />");
    ASSERT_TRUE(qel_packed_show::write(archive, {{"qel_saved.qls", (scratch.path / "set.qls").string()}}, error)) << error;
    std::string second;
    ASSERT_TRUE(qel_packed_show::unpack(archive, parent.string(), unpack_limits(), second, files, error)) << error;
    EXPECT_NE(second, first);

    // Only the folders unpack made and nothing uses go: not one that is no private folder of
    // ours, not a link, not another name.
    fs::create_directory(parent / "orvella-show-shared");
    // Group access makes this one differ from the owner-only folders unpack makes, so its matching
    // name isn't enough for removal.
    fs::permissions(parent / "orvella-show-shared", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // The link points to first, which is itself removed; the link must stay, even though it then
    // leads nowhere.
    fs::create_directory_symlink(first, parent / "orvella-show-link");
    fs::create_directory(parent / "other-folder");
    // The caller decides what is in use: the function answers true for second, which therefore
    // stays although unpack made it just as it made first.
    const std::vector<std::string> removed =
        qel_packed_show::remove_unused_unpacked(parent.string(), [&second](const std::string& folder) { return folder == second; });
    EXPECT_EQ(removed, std::vector<std::string>{first});
    std::vector<std::string> kept{fs::path(second).filename().string(), "orvella-show-link", "orvella-show-shared",
                                  "other-folder"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(parent), kept);
}

TEST(packed_show, a_save_killed_midway_leaves_nothing_after_the_next_start)
{
    temporary_folder scratch;
    const fs::path parent = scratch.path / "tmp";
    const fs::path shows = scratch.path / "shows";
    fs::create_directories(parent);
    fs::create_directories(shows);
    write_text(scratch.path / "movie.mov", medium_bytes(6 << 20, 2));
    write_text(shows / "show.qel", "the previous show");
    write_text(shows / ".show.qel.keepme", "not a temporary this program noted");
    write_text(shows / "notes.txt", "the operator's");
    const std::string target = (shows / "show.qel").string();

    // The save is stopped by the file size limit while the archive is being written, as a kill
    // would stop it: whatever it wrote stays where it was.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGXFSZ dumps core by default; a limit of 0 keeps the killed child from leaving a core
        // file.
        const rlimit no_core{0, 0};
        const rlimit two_mib{2 << 20, 2 << 20};
        setrlimit(RLIMIT_CORE, &no_core);
        // With the signal ignored, the write would just fail with an error and the save could tidy
        // up; the default action kills the process in the middle of it.
        signal(SIGXFSZ, SIG_DFL);
        qel_save_scratch save(parent.string());
        setrlimit(RLIMIT_FSIZE, &two_mib);
        std::string error;
        // The 6 MiB medium hardly shrinks, so the archive passes the 2 MiB limit while being
        // written. The callback hands the temporary's name to save, which notes it where
        // remove_leftovers, given only the parent folder, can find it later.
        qel_packed_show::write(target, {{"qel_media_1_movie.mov", (scratch.path / "movie.mov").string(), true}}, error,
                               [&save](const std::string& temporary) { save.note_temporary(temporary); });
        // Reached only if the limit did not strike, and then the check for the signal below fails.
        // _exit skips destructors, so the child doesn't delete the scratch folder the parent
        // process is still using.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::vector<std::string> left = names_in(shows);
    ASSERT_EQ(left.size(), 5u) << "the save's own temporary and the zip library's beside it";
    ASSERT_EQ(names_in(parent).size(), 1u);

    // A save running meanwhile (another program sharing the temporary folder) is no leftover.
    qel_save_scratch running(parent.string());
    ASSERT_FALSE(running.path().empty());
    const std::vector<std::string> removed = qel_save_scratch::remove_leftovers(parent.string());
    // Two files in shows and the killed save's folder in parent.
    EXPECT_EQ(removed.size(), 3u);
    EXPECT_EQ(names_in(shows), (std::vector<std::string>{".show.qel.keepme", "notes.txt", "show.qel"}));
    EXPECT_EQ(read_text(shows / "show.qel"), "the previous show");
    // Of the two scratch folders only the one whose save is still alive remains, so running has to
    // stay in scope until here.
    EXPECT_EQ(names_in(parent), std::vector<std::string>{fs::path(running.path()).filename().string()});
}
