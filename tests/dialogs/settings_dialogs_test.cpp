// The stability, file cache and shader dialogs on a store of their own: what they show of a fresh
// store, what they write at once and what only after "OK", and the shader pack names they toggle
// and rename.
#include "dialogs/qel_dialog_shaders.h"
#include "dialogs/qel_dialogfilecache.h"
#include "dialogs/qel_dialogperfstab.h"

#include "shell/program_path.h"
#include "shell/qel_config.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

class settings_dialogs_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gui = start_wx_gui("settings_dialogs_test"); }

    void SetUp() override
    {
        if (!gui) {
            GTEST_SKIP() << "no display";
        }
    }

    static bool gui;
};

bool settings_dialogs_test::gui = false;

}  // namespace

TEST_F(settings_dialogs_test, stability_page_fills_defaults_and_keeps_the_memory_scheme_at_once)
{
    temp_folder folder("perfstab");
    {
        qel_dialogperfstab dialog(nullptr, "ignored");
        EXPECT_EQ(dialog.GetTitle(), "Stability and Performance");
        dialog.fill();
        EXPECT_EQ(dialog.log_level->GetSelection(), 1);
        EXPECT_TRUE(dialog.crash_callback->GetValue());
        EXPECT_FALSE(dialog.watchdog->GetValue());
        EXPECT_FALSE(dialog.program->IsEnabled());
        EXPECT_EQ(dialog.program->GetValue(), program_file());
        EXPECT_EQ(dialog.directory->GetValue(), program_folder());
        EXPECT_EQ(dialog.framerate->GetValue(), 25);
        EXPECT_EQ(dialog.lookahead->GetValue(), 8);
        EXPECT_EQ(dialog.memory_scheme->GetSelection(), 0);
        EXPECT_EQ(dialog.memory_amount->GetValue(), 512);
        EXPECT_EQ(dialog.memory_unit->GetLabel(), "MegaByte");

        // The scheme is stored as soon as it is switched; the two amounts are kept apart.
        dialog.memory_scheme->SetSelection(1);
        dialog.on_memory_scheme();
        EXPECT_EQ(dialog.memory_amount->GetMax(), 100);
        EXPECT_EQ(dialog.memory_amount->GetValue(), 75);
        dialog.memory_amount->SetValue(40);
        dialog.store_memory_amount();
        {
            singleton_ref<qel_config> config;
            EXPECT_EQ(config->get_string("/memory/", "scheme", ""), "relative");
            EXPECT_EQ(config->get_int("/memory/relative/", "amount", 0), 40);
            EXPECT_EQ(config->get_int("/memory/fixed/", "amount", 0), 512);
            // Filling created every setting with its default; OK has not written anything yet.
            EXPECT_EQ(config->get_int("/performance/", "keystone_multisampling_size", -1), 0);
            EXPECT_EQ(config->get_int("/performance/", "perf_render_nearest_or_linear", -1), 0);
            EXPECT_EQ(config->get_int("/stability/", "watchdog", -1), 0);
        }
        dialog.framerate->SetValue(7);
        dialog.watchdog->SetValue(true);
        dialog.update_watchdog_controls();
        EXPECT_TRUE(dialog.directory->IsEnabled());
        dialog.write_back();
        singleton_ref<qel_config> config;
        EXPECT_EQ(config->get_int("/performance/", "framerate", 0), 7);
        EXPECT_TRUE(config->get_bool("/stability/", "watchdog", false));
        // Any scheme other than "fixed" is the relative one, and is written back so.
        config->set_string("/memory/", "scheme", "Fixed");
    }
    qel_dialogperfstab again(nullptr, "");
    again.fill();
    EXPECT_EQ(again.memory_scheme->GetSelection(), 1);
    EXPECT_EQ(again.memory_amount->GetValue(), 40);
    singleton_ref<qel_config> config;
    EXPECT_EQ(config->get_string("/memory/", "scheme", ""), "relative");

    // "Set password" asks for the new password.
    struct asking_dialog : qel_dialogperfstab {
        using qel_dialogperfstab::qel_dialogperfstab;
        void on_set_password() override { ++asked; }
        int asked = 0;
    };
    asking_dialog asking(nullptr, "");
    auto* button = dynamic_cast<wxButton*>(asking.FindWindow(qel_dialogperfstab::set_password_id));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetLabel(), "Set password");
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
    EXPECT_EQ(asking.asked, 1);
}

TEST_F(settings_dialogs_test, file_cache_modes_paths_and_per_file_settings)
{
    temp_folder folder("filecache");
    {
        singleton_ref<qel_config> config;
        config->set_string("/media/mediafilesettings/" + make_config_key("/m/a b.avi"), "filename", "/m/a b.avi");
        config->set_string("/media/mediafilesettings/" + make_config_key("/m/a b.avi"), "internal_externalcodec",
                           "internal");
        config->set_string("/media/mediafilesettings/" + make_config_key("/m/c.mov"), "filename", "/m/c.mov");
    }
    qel_dialogfilecache dialog(nullptr, "File Cache Settings");
    EXPECT_EQ(dialog.GetTitle(), "Cache and File Settings");
    const struct {
        int mode;
        bool path_enabled, button_enabled;
        wxString text;
    } modes[] = {{0, false, false, ""},
                 {1, true, false, "cache"},
                 {2, true, true, make_program_path("cache") + "/"}};
    for (const auto& row : modes) {
        dialog.cache_mode->SetSelection(row.mode);
        dialog.on_cache_mode();
        EXPECT_EQ(dialog.path->IsEnabled(), row.path_enabled) << row.mode;
        EXPECT_EQ(dialog.choose_folder->IsEnabled(), row.button_enabled) << row.mode;
        EXPECT_EQ(dialog.path->GetValue(), row.text) << row.mode;
    }
    // A folder typed in absolute mode is the cache folder after "OK".
    dialog.path->ChangeValue(wxString::FromUTF8(folder.path()) + "/elsewhere");
    dialog.store_path_text();
    {
        singleton_ref<qel_config> config;
        EXPECT_EQ(config->get_string("/filecache/", "abspath", ""), wxString::FromUTF8(folder.path()) + "/elsewhere/");
    }

    // The per-file list, read from the file the store wrote; a deleted row goes from the store.
    ASSERT_EQ(dialog.file_settings->GetItemCount(), 2);
    EXPECT_EQ(dialog.file_settings->GetItemText(0, 0), "/m/a b.avi");
    EXPECT_EQ(dialog.file_settings->GetItemText(0, 1), "internal");
    EXPECT_EQ(dialog.file_settings->GetItemText(1, 1), "");
    EXPECT_TRUE(std::filesystem::exists(folder.path() + "/config/config.xml"));
    dialog.file_settings->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    dialog.on_delete_file_settings();
    ASSERT_EQ(dialog.file_settings->GetItemCount(), 1);
    EXPECT_EQ(dialog.file_settings->GetItemText(0, 0), "/m/c.mov");
    singleton_ref<qel_config> config;
    // The same entry for a path that differs only in a blank against an underscore.
    EXPECT_EQ(config->get_string("/media/mediafilesettings/" + make_config_key("/m/a_b.avi"), "filename", "gone"),
              "gone");
}

TEST_F(settings_dialogs_test, shader_packs_states_toggles_and_renames)
{
    temp_folder folder("shaders");
    const std::string effects = folder.path() + "/effects";
    std::filesystem::create_directory(effects);
    for (const char* name : {"a.fxpack", "_b.fxpack", "sys_c.fxpack", "0-No-Effect.fxpack", "mysystem.fxpack",
                             "notes.txt"}) {
        std::ofstream(effects + "/" + name) << "pack";
    }
    std::filesystem::create_directory(effects + "/dir.fxpack");
    {
        // The refusals are reported; no error box in this test.
        singleton_ref<qel_config> config;
        config->set_int("/stability/", "loglevel", 0);
    }

    qel_dialog_shaders dialog(nullptr, "Shaders");
    EXPECT_EQ(dialog.GetTitle(), "Shader Management");
    dialog.fill(effects);
    std::map<std::string, std::string> states;
    for (long row = 0; row < dialog.pack_list->GetItemCount(); ++row) {
        states[dialog.pack_list->GetItemText(row, 0).utf8_string()] = dialog.pack_list->GetItemText(row, 1).utf8_string();
    }
    const std::map<std::string, std::string> expected = {
        {"a.fxpack", "active"},           {"_b.fxpack", "inactive"},     {"sys_c.fxpack", "system"},
        {"0-No-Effect.fxpack", "system"}, {"mysystem.fxpack", "active"},
    };
    EXPECT_EQ(states, expected);

    const auto row_of = [&dialog](const std::string& name) {
        const std::vector<std::string> names = dialog.row_names();
        return static_cast<long>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    dialog.toggle_row(row_of("a.fxpack"));
    dialog.toggle_row(row_of("_b.fxpack"));
    // Names holding "sys" anywhere are refused; "0-No-Effect" is not.
    dialog.toggle_row(row_of("sys_c.fxpack"));
    dialog.toggle_row(row_of("mysystem.fxpack"));
    dialog.toggle_row(row_of("0-No-Effect.fxpack"));
    // Toggled twice: back as it was, nothing to rename.
    dialog.toggle_row(row_of("_0-No-Effect.fxpack"));
    // Each row shows the state its name now gives, before anything is renamed.
    const auto state_of = [&dialog, &row_of](const std::string& name) {
        return dialog.pack_list->GetItemText(row_of(name), 1).utf8_string();
    };
    EXPECT_EQ(state_of("_a.fxpack"), "inactive");
    EXPECT_EQ(state_of("b.fxpack"), "active");
    EXPECT_EQ(state_of("sys_c.fxpack"), "system");
    EXPECT_EQ(state_of("0-No-Effect.fxpack"), "system");
    apply_pack_renames(effects, dialog.row_names());
    std::vector<std::string> files = list_shader_packs(effects);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"0-No-Effect.fxpack", "_a.fxpack", "b.fxpack", "mysystem.fxpack",
                                               "sys_c.fxpack"}));
    EXPECT_TRUE(list_shader_packs(folder.path() + "/none").empty());
}
