// The main frame: its menu bar, the recent files and the placement it reads.

#include "dialogs/qel_jsconsole.h"
#include "app/qel_app.h"
#include "app/qel_droptarget.h"
#include "app/qel_frame.h"
#include "app/qel_windows_settings.h"
#include "dialogs/qel_dialogwindows.h"
#include "shell/qel_config.h"
#include "show/qel_set.h"
#include "widgets/qel_widgetregistry.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"
#include "tests/support/file_environment.h"

#include <gtest/gtest.h>
#include <wx/accel.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Starts one wxWidgets application for the whole run and drives the real frame, drop target and
// windows settings dialog inside it. Frame tests build a frame_holder, send commands through
// run_menu_command and then look at the menus, the captured log or the configuration. Settings
// tests pass one configuration through fill, which loads the dialog, and store, which writes it
// back. Settings written under one singleton_ref are still found under a later one, so tests set
// or remove the keys they depend on before creating the frame or dialog that reads them.
class gui_environment : public ::testing::Environment {
public:
    // The folder is made before the application starts, so it already exists for anything the
    // start does. A fatal failure here makes GoogleTest skip the tests instead of running them
    // without a toolkit.
    void SetUp() override
    {
        folder = std::make_unique<temp_folder>("qel_frame_test");
        ASSERT_TRUE(start_wx_gui("qel_frame_test", new qelApp)) << "the toolkit needs a display: run under xvfb-run";
    }
    // Reverse order of SetUp: the application stops first, so the folder is still there while it
    // shuts down. GoogleTest calls this even when SetUp failed.
    void TearDown() override
    {
        stop_wx_gui();
        folder.reset();
    }

private:
    std::unique_ptr<temp_folder> folder;
};
::testing::Environment* const gui = ::testing::AddGlobalTestEnvironment(new file_environment(__FILE__, new gui_environment));

// A frame with its menu bar, destroyed at the end of the test.
struct frame_holder {
    // The constructor alone gives a frame without menus; the tests that use the bar or the recent
    // files rely on create_menu_bar having run as well.
    frame_holder() : frame(new qelFrame("test", wxPoint(10, 10), wxSize(1000, 700)))
    {
        frame->create_menu_bar();
    }
    // The application's capture_menu points at a menu that goes away with this frame's menu bar,
    // so it is cleared first and cannot dangle into the next test. The frame is deleted directly
    // because wxWidgets' Destroy() puts off the deletion of a top-level window until idle time.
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
    // Fatal, because the loop below indexes the bar by the length of the expected list. The labels
    // compared there keep their "&" mnemonic marks.
    ASSERT_EQ(bar->GetMenuCount(), std::size(menus));
    for (size_t i = 0; i < std::size(menus); ++i) {
        EXPECT_EQ(bar->GetMenuLabel(i), menus[i]);
    }

    // One expected menu item; key 0 means the item must have no accelerator, and flags is then not
    // looked at.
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
        // The item label also carries its shortcut after a tab, so only the part before the tab is
        // compared. Mnemonic marks stay in, as in "&Begin Capturing".
        EXPECT_EQ(item->GetItemLabel().BeforeFirst('\t'), r.label) << r.id;
        // GetAccel returns a new object that belongs to the caller, or null for an item without a
        // shortcut; the unique_ptr covers both.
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
    // The item is checked directly and no menu command is sent, so uses_live_clock has to follow
    // the state of the menu item itself.
    app.capture_menu->Check(ID_RECORD_FIXED_FRAME_TIMES, true);
    EXPECT_FALSE(app.uses_live_clock());
    // True stands for a running capture: beginning is then greyed out and ending is offered.
    app.set_capture_menu_state(true);
    EXPECT_FALSE(app.capture_menu->IsEnabled(ID_BEGIN_CAPTURING));
    EXPECT_TRUE(app.capture_menu->IsEnabled(ID_END_CAPTURING));
}

TEST(qel_frame, recent_files_keep_nine_newest_first)
{
    {
        singleton_ref<qel_config> config;
        // Removing the whole path first clears entries left by other tests, so that the count of
        // exactly 2 below holds. Both entries must be stored before the frame exists, since its
        // history is checked without any further loading step.
        config->remove_path("/filesaving/lastfile/");
        config->set_string("/filesaving/lastfile/", "mru_showfile0", "/shows/a.qls");
        config->set_string("/filesaving/lastfile/", "mru_showfile1", "/shows/b.qls");
    }
    frame_holder holder;
    wxFileHistory& history = *holder.frame->recent_files;
    ASSERT_EQ(history.GetCount(), 2u);
    EXPECT_EQ(history.GetHistoryFile(0), "/shows/a.qls");
    EXPECT_EQ(history.GetHistoryFile(1), "/shows/b.qls");

    // Two loaded entries and ten added ones make twelve, of which nine stay. Newest first, that is
    // new9 at index 0 down to new1 at index 8; new0, a.qls and b.qls have dropped out. The
    // configuration is read afterwards to show that the list is also written back, not only kept
    // in memory.
    for (int i = 0; i < 10; ++i) {
        holder.frame->add_to_recent_files(wxString::Format("/shows/new%d.qls", i));
    }
    EXPECT_EQ(history.GetCount(), 9u);
    singleton_ref<qel_config> config;
    EXPECT_EQ(config->get_string("/filesaving/lastfile/", "mru_showfile0", ""), "/shows/new9.qls");
    EXPECT_EQ(config->get_string("/filesaving/lastfile/", "mru_showfile8", ""), "/shows/new1.qls");
}

// Every stored number is different, so a mix-up between the specified keys (posX, sizeX) and the
// remembered ones (lastposX, lastsizeX) shows. With rememberorspecify at 1 the result is 11 and
// 1111, with 0 it is 22 and 1222. Only the x values are set, so only they are checked.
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

// Handles the command at once rather than queueing it, so callers can check its effects as soon as
// this returns. No event loop has to run.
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
    // Capturing starts after the frame is built, so messages from its construction do not count
    // towards the single error expected below.
    log_capture log;
    run_menu_command(holder.frame, ID_RECENT_FILE_FIRST + 1);  // no second entry: nothing happens
    EXPECT_TRUE(log.records().empty());
    // The command id is the first recent-file id plus the index in the list, so this one opens
    // entry 0. An error that names the path shows that the stored entry reached the loader.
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
    // The second command must find the open console: the same pointer comes back instead of a
    // second window.
    run_menu_command(holder.frame, ID_JAVASCRIPT_CONSOLE);
    EXPECT_EQ(qel_jsconsole::existing_instance(), console);
    // The console is removed here, while the frame still exists, so that no instance is left for a
    // later test that expects none.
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
    // The text breaks off inside an attribute value, with neither the quote nor the elements
    // closed, so it cannot be parsed as XML.
    std::fputs("<VantorellSet_V2_0><VantorellPatch_V2_0 title=\"cut", file);
    std::fclose(file);
    qel_widgetregistry registry;
    // The drop target below is constructed without being given a set, so it has to find this one
    // by itself; the set must therefore exist before the drop.
    qel_set set;
    log_capture log;
    qel_droptarget target;
    wxArrayString names;
    names.Add(wxString::FromUTF8(name));
    target.OnDropFiles(10, 10, names);
    // The set reads it; this one is damaged, so the set says so and stays as it was.
    const std::vector<std::string> errors = log.texts(wxLOG_Error);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with start position 0 matches only at the beginning, so this checks the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(errors[0].rfind("Cannot load set: ", 0), 0u) << errors[0];
    EXPECT_EQ(set.patch_count(), 0u);
}

// The windows settings dialog with its settings: the layer-mode list it checks blit modes against.
const std::vector<std::string> layer_modes{"Normal", "Add", "Multiply"};

// Every attribute under the element of a settings path, as "path key=value" lines.
std::vector<std::string> stored_settings(qel_config& config, const char* path)
{
    std::vector<std::string> lines;
    // A std::function rather than a plain lambda, because the walk has to call itself by name. It
    // lists an element's own attributes before going into its children.
    std::function<void(const TiXmlElement&, const std::string&)> walk = [&](const TiXmlElement& element,
                                                                            const std::string& where) {
        for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
            lines.push_back(where + " " + a->Name() + "=" + a->Value());
        }
        for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
            // The starting path keeps its trailing slash, so "/windows/" and a child "main" give
            // lines such as "/windows//main posX=-1920". The lines serve only for comparison with
            // each other and are not used as configuration paths.
            walk(*child, where + "/" + child->Value());
        }
    };
    walk(config.get_element(path), path);
    return lines;
}

TEST(qel_windows_settings, ok_without_changes_writes_back_what_was_read)
{
    singleton_ref<qel_config> config;
    config->remove_path("/windows/");
    config->remove_path("/dialogWindows/");
    {
        // The first opening on an empty configuration creates every setting with its default.
        qel_dialogwindows dialog(nullptr, "Output Windows");
        qel_windows_settings::fill(dialog, *config, layer_modes);
        // The fallback passed to each read differs from the expected value, so a setting that was
        // never created fails the check instead of passing by its fallback.
        EXPECT_EQ(config->get_int("/windows/main/", "sizeY", 0), 512);
        EXPECT_EQ(config->get_string("/windows/misc/", "layer_blitmode", ""), "Normal");
        EXPECT_EQ(config->get_int("/windows/misc/playlistgrid", "max_fade_time", 0), 100000);
        EXPECT_EQ(config->get_int("/windows/sdi/", "signal_format", -1), 0);
        EXPECT_EQ(dialog.wheel_target->GetCount(), 90u);
    }
    // Values that are not the defaults, among them a fade-in value whose percent drops a fraction.
    config->set_int("/windows/main/", "rememberorspecify", 0);
    config->set_int("/windows/out/", "posX", -1920);
    config->set_int("/windows/misc/", "clip_affect_preload", 0);
    config->set_string("/windows/misc/", "layer_blitmode", "Add");
    config->set_int("/windows/defaultset/", "type", 2);
    config->set_string("/windows/misc/", "layer_default_layerpos", "1,2,3,4/A");
    config->set_int("/windows/misc/", "track_count", 4);
    config->set_int("/windows/sdi/", "open_on_start", 1);
    config->set_int("/windows/sdi/", "signal_format", 16);
    config->set_int("/windows/sdi/", "dataformat", 3);
    config->set_double("/windows/misc/", "layer_default_fadein_value", 0.555);
    // Taken after the changes above and before the dialog reads them, as the reference for what
    // store must reproduce.
    const std::vector<std::string> before = stored_settings(*config, "/windows/");

    qel_dialogwindows dialog(nullptr, "Output Windows");
    qel_windows_settings::fill(dialog, *config, layer_modes);
    EXPECT_FALSE(dialog.main_x->IsEnabled());
    EXPECT_TRUE(dialog.lock_window->IsEnabled());
    EXPECT_TRUE(dialog.default_set_path->IsEnabled());
    EXPECT_FALSE(dialog.render_width->IsEnabled());
    // 0.555 is 55.5 percent and shows as 55: the fraction is dropped, not rounded up.
    EXPECT_EQ(dialog.layer_opacity->GetValue(), 55);
    // The page is disabled although its settings are filled in. Store must still write them back
    // unchanged, which the comparison below includes.
    EXPECT_FALSE(dialog.sdi_page->IsEnabled());
    EXPECT_TRUE(dialog.sdi_enable->GetValue());
    EXPECT_EQ(dialog.sdi_signal_format->GetStringSelection(), "1080p   25.00Hz  (SMPTE274)");
    EXPECT_EQ(dialog.sdi_data_format->GetStringSelection(), "R8:G8:B8 => YCrCb  (4:2:2)");
    dialog.Move(120, 130);
    qel_windows_settings::store(dialog, *config, layer_modes);
    EXPECT_FALSE(dialog.restart_setting_changed());

    // Shown as 55 percent, stored back as 0.55; every other setting as it was.
    EXPECT_DOUBLE_EQ(config->get_double("/windows/misc/", "layer_default_fadein_value", 0.0), 0.55);
    // Takes its list by value, so the caller's copy stays whole. The leading space and the "=" in
    // the search text make it match the complete attribute name, and sorting makes the comparison
    // independent of the order in which attributes are stored.
    const auto without_fade_value = [](std::vector<std::string> lines) {
        lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& line) {
                        return line.find(" layer_default_fadein_value=") != std::string::npos;
                    }),
                    lines.end());
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const std::vector<std::string> after = without_fade_value(stored_settings(*config, "/windows/"));
    EXPECT_EQ(after, without_fade_value(before));
    // Guards the comparison above, which would also succeed for two empty lists.
    EXPECT_GT(after.size(), 50u);

    // A value whose percent is just below a whole number in binary keeps its percent.
    config->set_double("/windows/misc/", "layer_default_fadein_value", 0.29);
    qel_windows_settings::fill(dialog, *config, layer_modes);
    EXPECT_EQ(dialog.layer_opacity->GetValue(), 29);
    // Compared with the position the window reports, not with the 120 and 130 asked for, since a
    // window manager may place it elsewhere.
    EXPECT_EQ(config->get_int("/dialogWindows/", "posx", 0), dialog.GetPosition().x);
    EXPECT_EQ(config->get_int("/dialogWindows/", "posy", 0), dialog.GetPosition().y);
}

TEST(qel_windows_settings, blit_mode_is_stored_only_as_a_listed_name)
{
    singleton_ref<qel_config> config;
    config->set_string("/windows/misc/", "layer_blitmode", "Normal");
    qel_dialogwindows dialog(nullptr, "Output Windows");
    qel_windows_settings::fill(dialog, *config, layer_modes);
    // Wrong case, a trailing space, an unknown name and an empty text: the match with the list
    // must be exact, and anything else leaves the stored mode as it was.
    for (const char* typed : {"add", "Add ", "Screen", ""}) {
        dialog.blit_mode->ChangeValue(typed);
        qel_windows_settings::store(dialog, *config, layer_modes);
        EXPECT_EQ(config->get_string("/windows/misc/", "layer_blitmode", ""), "Normal") << typed;
    }
    dialog.blit_mode->ChangeValue("Multiply");
    qel_windows_settings::store(dialog, *config, layer_modes);
    EXPECT_EQ(config->get_string("/windows/misc/", "layer_blitmode", ""), "Multiply");
}

TEST(qel_windows_settings, pages_enable_their_fields_and_place_the_windows)
{
    singleton_ref<qel_config> config;
    config->set_int("/windows/defaultset/", "type", 1);
    config->set_int("/windows/main/", "rememberorspecify", 1);
    auto* main = new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(400, 300));
    auto* output = new wxFrame(nullptr, wxID_ANY, "output", wxPoint(0, 0), wxSize(200, 100));
    {
        // The inner block ends the dialog before the two frames are destroyed. It holds on to
        // both, and as a stack object it must not be left for a parent window to delete.
        qel_dialogwindows dialog(main, "Output Windows", output);
        qel_windows_settings::fill(dialog, *config, layer_modes);
        EXPECT_TRUE(dialog.main_x->IsEnabled());
        EXPECT_FALSE(dialog.default_set_path->IsEnabled());
        EXPECT_FALSE(dialog.default_set_button->IsEnabled());

        dialog.startup_set->SetSelection(2);
        // Setting a control from code sends no event in wxWidgets, so the update method is called
        // by hand here and after the changes below.
        dialog.update_startset_controls();
        EXPECT_TRUE(dialog.default_set_path->IsEnabled());
        dialog.remember_placement->SetValue(true);
        dialog.update_mainwindow_controls();
        EXPECT_FALSE(dialog.main_height->IsEnabled());
        EXPECT_TRUE(dialog.lock_window->IsEnabled());
        dialog.different_rendersize->SetValue(true);
        dialog.update_rendersize_controls();
        EXPECT_TRUE(dialog.render_height->IsEnabled());

        dialog.main_x->SetValue(30);
        dialog.main_y->SetValue(40);
        dialog.main_width->SetValue(640);
        dialog.main_height->SetValue(360);
        dialog.apply_mainwindow_geometry();
        // The main window's values apply to its outer rectangle, whereas the output window's size
        // below is checked as its client area, the part that shows the picture.
        EXPECT_EQ(main->GetRect(), wxRect(30, 40, 640, 360));
        dialog.output_x->SetValue(-1920);
        dialog.output_y->SetValue(0);
        dialog.output_width->SetValue(1920);
        dialog.output_height->SetValue(1080);
        dialog.apply_outputwindow_geometry();
        EXPECT_EQ(output->GetPosition(), wxPoint(-1920, 0));
        EXPECT_EQ(output->GetClientSize(), wxSize(1920, 1080));

        // Settings marked "(r)" ask for a restart; the others do not.
        EXPECT_FALSE(dialog.restart_setting_changed());
        // Picks a number that differs from the one loaded, whatever an earlier test stored: 4
        // becomes 3, anything else becomes 4.
        dialog.track_count->SetValue(dialog.track_count->GetValue() == 4 ? 3 : 4);
        EXPECT_TRUE(dialog.restart_setting_changed());
    }
    main->Destroy();
    output->Destroy();
}

}  // namespace
