// The folder file collector: the wildcard mask against the lower-case path, the path's own letters
// kept, no sub-folder entered, and the progress window told about every 400th file only.

#include "media/qel_traverser.h"

#include "shell/load_progress.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class recording_progress : public load_progress_target {
public:
    void set_text1(const wxString&) override {}
    void set_text2(const wxString& text) override { texts.push_back(text.utf8_string()); }
    void set_progress1(double) override {}
    void set_progress2(double fraction) override { fractions.push_back(fraction); }
    std::vector<std::string> texts;
    std::vector<double> fractions;
};

void touch(const fs::path& path)
{
    std::ofstream(path) << "x";
}

}  // namespace

TEST(qel_traverser, collects_matching_files_of_the_folder_itself_with_progress_every_400th)
{
    wxInitializer toolkit;
    temp_folder folder("traverser");
    const fs::path shots = fs::path(folder.path()) / "Shots";
    fs::create_directories(shots / "Inner");
    for (int i = 1; i <= 398; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "A%04d.JPG", i);
        touch(shots / name);
    }
    touch(shots / "B0001.JPG");
    touch(shots / "A1.JPG");
    touch(shots / "Inner" / "A0999.JPG");
    const wxString mask = wxString::FromUTF8((shots / "a????.jpg").string());

    recording_progress window;
    qel_seam_filling<load_progress_target> progress(load_progress_seam, &window);
    wxArrayString list;
    {
        qel_traverser collector(&list, mask);
        qel_traverser::progress_step = 0.001f;
        wxDir(wxString::FromUTF8(shots.string())).Traverse(collector);
    }
    // 400 files and a sub-folder: the 400th file moves the bar once, by 400 steps.
    EXPECT_EQ(list.size(), 398u);
    EXPECT_EQ(list.Index(wxString::FromUTF8((shots / "A0042.JPG").string())) != wxNOT_FOUND, true);
    EXPECT_EQ(list.Index(wxString::FromUTF8((shots / "Inner" / "A0999.JPG").string())), wxNOT_FOUND);
    ASSERT_EQ(window.fractions.size(), 1u);
    EXPECT_NEAR(window.fractions[0], 0.4, 1e-6);
    ASSERT_EQ(window.texts.size(), 1u);
    EXPECT_EQ(window.texts[0].rfind("Check File: ", 0), 0u);
    EXPECT_EQ(window.texts[0].find('/'), std::string::npos);

    // A new collector starts a new walk.
    touch(shots / "A0399.JPG");
    window.fractions.clear();
    list.clear();
    qel_traverser again(&list, mask);
    EXPECT_EQ(qel_traverser::file_counter, 1);
    EXPECT_EQ(qel_traverser::progress, 0.0f);
    wxDir(wxString::FromUTF8(shots.string())).Traverse(again);
    EXPECT_EQ(list.size(), 399u);
    EXPECT_EQ(window.fractions.size(), 1u);
}
