// The main frame: its menu bar, the recent files and the placement it reads.

#include "dialogs/qel_jsconsole.h"
#include "app/qel_app.h"
#include "app/qel_droptarget.h"
#include "app/qel_frame.h"
#include "shell/qel_config.h"
#include "show/qel_set.h"
#include "widgets/qel_widgetregistry.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>
#include <wx/accel.h>
#include <wx/menu.h>

#include <cstdio>
#include <memory>

namespace {

class gui_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        folder = std::make_unique<temp_folder>("qel_frame_test");
        ASSERT_TRUE(start_wx_gui("qel_frame_test", new qelApp)) << "the toolkit needs a display: run under xvfb-run";
    }
    void TearDown() override
    {
        stop_wx_gui();
        folder.reset();
    }

private:
    std::unique_ptr<temp_folder> folder;
};
::testing::Environment* const gui = ::testing::AddGlobalTestEnvironment(new gui_environment);

// A frame with its menu bar, destroyed at the end of the test.
struct frame_holder {
    frame_holder() : frame(new qelFrame("test", wxPoint(10, 10), wxSize(1000, 700)))
    {
        frame->create_menu_bar();
    }
    ~frame_holder()
    {
        wxGetApp().capture_menu = nullptr;
        delete frame;
    }
    qelFrame* frame;
};

TEST(qel_frame, menu_bar_has_its_menus_items_and_accelerators)
{
    frame_holder holder;
    wxMenuBar* bar = holder.frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    const char* const menus[] = {"&File", "&Set", "&Preload", "&Playlist", "&Keystone+Softedge",
                                 "&Capture and Screenshot", "&Settings"};
    ASSERT_EQ(bar->GetMenuCount(), std::size(menus));
    for (size_t i = 0; i < std::size(menus); ++i) {
        EXPECT_EQ(bar->GetMenuLabel(i), menus[i]);
    }

    struct row {
        int id;
        const char* label;
        int flags;
        int key;
    };
    const row rows[] = {
        {ID_LOAD, "Load", wxACCEL_CTRL, 'L'},
        {ID_SAVE, "Save", wxACCEL_CTRL, 'S'},
        {ID_SAVE_AS, "Save as..", wxACCEL_CTRL | wxACCEL_SHIFT, 'S'},
        {ID_OPEN_MOVIE, "Open Movie", wxACCEL_CTRL, 'O'},
        {ID_UNDO, "Undo", wxACCEL_CTRL, 'Z'},
        {ID_REDO, "Redo", wxACCEL_CTRL | wxACCEL_SHIFT, 'Z'},
        {ID_EXIT, "Exit", wxACCEL_CTRL, 'X'},
        {ID_GO_KIOSK_MODE, "Go Kiosk Mode", 0, 0},
        {ID_LOAD_SHOWFILE, "Load Showfile", 0, 0},
        {ID_CLEAR_SET, "Clear Set", 0, 0},
        {ID_IMPORT_MULTIPLE_CLIPS, "Import Multiple Clips", 0, 0},
        {ID_RUN_TIME_WARP, "Run Time Warp", wxACCEL_CTRL, 'T'},
        {ID_STOP_TIME_WARP, "Stop Time Warp", wxACCEL_CTRL | wxACCEL_SHIFT, 'T'},
        {ID_SAVE_OUTPUT_CORRECTION_AS, "Save Output Correction As", 0, 0},
        {ID_BEGIN_CAPTURING, "&Begin Capturing", wxACCEL_CTRL | wxACCEL_SHIFT, 'A'},
        {ID_END_CAPTURING, "&End Capturing", wxACCEL_CTRL | wxACCEL_SHIFT, 'B'},
        {ID_MAKE_SCREENSHOT, "&Make Screenshot", wxACCEL_CTRL | wxACCEL_SHIFT, 'P'},
        {ID_SETTINGS_IO, "&Input and Output - Keyboard, Midi, DMX etc.", wxACCEL_SHIFT, '1'},
        {ID_SETTINGS_MEDIA, "&Media - Clips,Images,Live,Virtual", wxACCEL_CTRL, '2'},
        {ID_SETTINGS_FILECACHE, "&Filecache - Behaviour,Management", wxACCEL_CTRL, '6'},
        {ID_JAVASCRIPT_CONSOLE, "Open Javascript Console", wxACCEL_CTRL | wxACCEL_SHIFT, 'J'},
        {ID_LOG_WINDOW, "Error and Log Window", wxACCEL_CTRL | wxACCEL_SHIFT, 'L'},
        {ID_ABOUT, "About Vantorell", 0, 0},
        {ID_CHECK_FOR_UPDATE, "Check for update", 0, 0},
        {ID_RELOAD_EFFECTS, "Reload Effects", wxACCEL_CTRL | wxACCEL_SHIFT, 'R'},
    };
    for (const row& r : rows) {
        wxMenuItem* item = bar->FindItem(r.id);
        ASSERT_NE(item, nullptr) << r.label;
        EXPECT_EQ(item->GetItemLabel().BeforeFirst('\t'), r.label) << r.id;
        std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
        if (r.key == 0) {
            EXPECT_EQ(accel, nullptr) << r.label;
        } else {
            ASSERT_NE(accel, nullptr) << r.label;
            EXPECT_EQ(accel->GetFlags(), r.flags) << r.label;
            EXPECT_EQ(accel->GetKeyCode(), r.key) << r.label;
        }
    }
    EXPECT_TRUE(bar->FindItem(ID_DO_ONLY_WARPS)->IsCheckable());
    EXPECT_FALSE(bar->FindItem(ID_DO_ONLY_WARPS)->IsChecked());
    EXPECT_EQ(bar->FindItem(ID_PLAYLIST_WIZARD)->GetHelp(), "Create Playlist from Preloads or Textfile");

    // The capture menu is the application's: its check items choose the clock and the recording point.
    qelApp& app = wxGetApp();
    ASSERT_NE(app.capture_menu, nullptr);
    EXPECT_TRUE(app.uses_live_clock());
    EXPECT_FALSE(app.record_before_keystone());
    app.capture_menu->Check(ID_RECORD_FIXED_FRAME_TIMES, true);
    EXPECT_FALSE(app.uses_live_clock());
    app.set_capture_menu_state(true);
    EXPECT_FALSE(app.capture_menu->IsEnabled(ID_BEGIN_CAPTURING));
    EXPECT_TRUE(app.capture_menu->IsEnabled(ID_END_CAPTURING));
}

TEST(qel_frame, recent_files_keep_nine_newest_first)
{
    {
        singleton_ref<qel_config> config;
        config->remove_path("/filesaving/lastfile/");
        config->set_string("/filesaving/lastfile/", "mru_showfile0", "/shows/a.qls");
        config->set_string("/filesaving/lastfile/", "mru_showfile1", "/shows/b.qls");
    }
    frame_holder holder;
    wxFileHistory& history = *holder.frame->recent_files;
    ASSERT_EQ(history.GetCount(), 2u);
    EXPECT_EQ(history.GetHistoryFile(0), "/shows/a.qls");
    EXPECT_EQ(history.GetHistoryFile(1), "/shows/b.qls");

    for (int i = 0; i < 10; ++i) {
        holder.frame->add_to_recent_files(wxString::Format("/shows/new%d.qls", i));
    }
    EXPECT_EQ(history.GetCount(), 9u);
    singleton_ref<qel_config> config;
    EXPECT_EQ(config->get_string("/filesaving/lastfile/", "mru_showfile0", ""), "/shows/new9.qls");
    EXPECT_EQ(config->get_string("/filesaving/lastfile/", "mru_showfile8", ""), "/shows/new1.qls");
}

TEST(qel_frame, geometry_follows_remember_or_specify)
{
    singleton_ref<qel_config> config;
    config->set_int("/windows/main/", "rememberorspecify", 1);
    config->set_int("/windows/main/", "posX", 11);
    config->set_int("/windows/main/", "sizeX", 1111);
    config->set_int("/windows/main/", "lastposX", 22);
    config->set_int("/windows/main/", "lastsizeX", 1222);
    wxSize size;
    wxPoint position;
    qelFrame::main_window_geometry(size, position);
    EXPECT_EQ(position.x, 11);
    EXPECT_EQ(size.x, 1111);
    config->set_int("/windows/main/", "rememberorspecify", 0);
    qelFrame::main_window_geometry(size, position);
    EXPECT_EQ(position.x, 22);
    EXPECT_EQ(size.x, 1222);
}

void run_menu_command(qelFrame* frame, int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    frame->ProcessWindowEvent(event);
}

TEST(qel_frame, recent_files_open_through_the_show_loader)
{
    {
        singleton_ref<qel_config> config;
        config->remove_path("/filesaving/lastfile/");
        config->set_string("/filesaving/lastfile/", "mru_showfile0", "/shows/opening.qel");
        config->set_int("/stability/", "allerrcount", 0);
    }
    frame_holder holder;
    log_capture log;
    run_menu_command(holder.frame, ID_RECENT_FILE_FIRST + 1);  // no second entry: nothing happens
    EXPECT_TRUE(log.records().empty());
    run_menu_command(holder.frame, ID_RECENT_FILE_FIRST);
    const std::vector<std::string> errors = log.texts(wxLOG_Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("/shows/opening.qel"), std::string::npos) << errors[0];
}

TEST(qel_frame, the_script_console_opens_once)
{
    frame_holder holder;
    ASSERT_EQ(qel_jsconsole::existing_instance(), nullptr);
    run_menu_command(holder.frame, ID_JAVASCRIPT_CONSOLE);
    qel_jsconsole* console = qel_jsconsole::existing_instance();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->IsShown());
    run_menu_command(holder.frame, ID_JAVASCRIPT_CONSOLE);
    EXPECT_EQ(qel_jsconsole::existing_instance(), console);
    delete console;
}

TEST(qel_frame, a_dropped_set_file_goes_to_the_set)
{
    {
        singleton_ref<qel_config> config;
        config->set_int("/stability/", "allerrcount", 0);
    }
    temp_folder folder("dropped_set");
    const std::string name = folder.path() + "/opening.qls";
    FILE* file = std::fopen(name.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("<VantorellSet_V2_0><VantorellPatch_V2_0 title=\"cut", file);
    std::fclose(file);
    qel_widgetregistry registry;
    qel_set set;
    log_capture log;
    qel_droptarget target;
    wxArrayString names;
    names.Add(wxString::FromUTF8(name));
    target.OnDropFiles(10, 10, names);
    // The set reads it; this one is damaged, so the set says so and stays as it was.
    const std::vector<std::string> errors = log.texts(wxLOG_Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Cannot load set: ", 0), 0u) << errors[0];
    EXPECT_EQ(set.patch_count(), 0u);
}

}  // namespace
