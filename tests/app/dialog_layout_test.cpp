// Every dialog of the program at the toolkit's default font: each label and control is given at
// least the size it asks for, lies inside its parent and on none of its neighbours, and every list
// column shows its heading and its cells whole. The dialogs are opened one after another in one
// run (each notebook page in turn); a picture of each page is kept in "dialog_screenshots/" of
// the test's folder to look at.

#include "app/qel_windows_settings.h"
#include "control/qel_IOdialog.h"
#include "dialogs/qel_dialog_about.h"
#include "dialogs/qel_dialog_downloading.h"
#include "dialogs/qel_dialog_grabber.h"
#include "dialogs/qel_dialog_grabbersettings.h"
#include "dialogs/qel_dialog_intcontrol.h"
#include "dialogs/qel_dialog_ipgrabber.h"
#include "dialogs/qel_dialog_kioskmode.h"
#include "dialogs/qel_dialog_olmagrabber.h"
#include "dialogs/qel_dialog_preload2playlist.h"
#include "dialogs/qel_dialog_replacepatch.h"
#include "dialogs/qel_dialog_shaders.h"
#include "dialogs/qel_dialog_timewarp.h"
#include "dialogs/qel_dialogdmxgrabber.h"
#include "dialogs/qel_dialogfilecache.h"
#include "dialogs/qel_dialogperfstab.h"
#include "dialogs/qel_dialogshowfile.h"
#include "dialogs/qel_dialogwindows.h"
#include "dialogs/qel_ffmpegdialog.h"
#include "dialogs/qel_getdateortimefromuser.h"
#include "dialogs/qel_jsconsole.h"
#include "dialogs/qel_messagebox.h"
#include "dialogs/qel_password_protector.h"
#include "dialogs/qel_preloadloadprogress.h"
#include "dialogs/qel_progressdialog.h"
#include "dialogs/qel_routedialog.h"
#include "keystone/dome_wizard.h"
#include "keystone/qel_keystone2DomeProFolderPage.h"
#include "keystone/qel_keystone2DomeProProjectorlayoutWizardPage.h"
#include "media/compression_settings.h"
#include "media/qel_dialog_compressionsettings.h"
#include "media/qel_dialog_livedevice_settings.h"
#include "media/qel_dialogmedia.h"
#include "shell/qel_config.h"
#include "tests/support/file_environment.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wx_gui.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/bookctrl.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/grid.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/wizard.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The test's own folder, where the pictures stay (the dialogs run in a temporary folder).
wxString picture_folder;

class layout_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        picture_folder = wxGetCwd() + "/dialog_screenshots/";
        folder = std::make_unique<temp_folder>("dialog_layout_test");
        ASSERT_TRUE(start_wx_gui("dialog_layout_test")) << "the toolkit needs a display: run under xvfb-run";
    }
    void TearDown() override
    {
        stop_wx_gui();
        folder.reset();
    }

private:
    std::unique_ptr<temp_folder> folder;
};
::testing::Environment* const layout_gui =
    ::testing::AddGlobalTestEnvironment(new file_environment(__FILE__, new layout_environment));

std::string class_name(const wxWindow* window)
{
    return wxString(window->GetClassInfo()->GetClassName()).utf8_string();
}

std::string describe(const wxWindow* window)
{
    wxString label = window->GetLabel();
    if (label.empty()) {
        label = window->GetName();
    }
    label.Replace("\n", " ");
    return class_name(window) + " \"" + label.utf8_string() + "\"";
}

std::string box_text(const wxRect& box)
{
    return std::to_string(box.width) + "x" + std::to_string(box.height) + " at " + std::to_string(box.x) + "," +
           std::to_string(box.y);
}

// Containers are looked into, not at: their size is what their sizers make of their children.
bool is_container(const wxWindow* window)
{
    return wxDynamicCast(window, wxPanel) || wxDynamicCast(window, wxScrolledWindow) ||
           wxDynamicCast(window, wxBookCtrlBase) || wxDynamicCast(window, wxDialog);
}

// Text fields scroll their text sideways, and lists, grids, trees and calendars take any width
// (their cells are looked at on their own): only their height must be whole.
bool only_height_counts(const wxWindow* window)
{
    const std::string name = class_name(window);
    return !window->IsKindOf(wxCLASSINFO(wxControl)) || wxDynamicCast(window, wxTextCtrl) ||
           wxDynamicCast(window, wxComboBox) || name.find("List") != std::string::npos ||
           name.find("Grid") != std::string::npos || name.find("Tree") != std::string::npos ||
           name.find("Calendar") != std::string::npos;
}

// Multi-line texts, lists, grids, trees and calendars scroll at any size.
bool scrolls(const wxWindow* window)
{
    if (const auto* text = wxDynamicCast(window, wxTextCtrl)) {
        return text->IsMultiLine();
    }
    const std::string name = class_name(window);
    return name.find("List") != std::string::npos || name.find("Grid") != std::string::npos ||
           name.find("Tree") != std::string::npos || name.find("Calendar") != std::string::npos;
}

// Room a group frame gives its title besides the text (the frame's corner on both sides).
constexpr int group_title_margin = 10;
// Room a list or grid cell gives its text besides the text.
constexpr int cell_margin = 2;

void find_cut_cells(wxWindow* window, const std::string& where, std::vector<std::string>& faults)
{
    if (auto* list = wxDynamicCast(window, wxListCtrl); list && list->InReportView()) {
        for (int column = 0; column < list->GetColumnCount(); ++column) {
            wxListItem heading;
            heading.SetMask(wxLIST_MASK_TEXT);
            list->GetColumn(column, heading);
            wxString widest_text = heading.GetText();
            int widest = list->GetTextExtent(widest_text).x;
            for (long row = 0; row < list->GetItemCount(); ++row) {
                const wxString text = list->GetItemText(row, column);
                if (list->GetTextExtent(text).x > widest) {
                    widest = list->GetTextExtent(text).x;
                    widest_text = text;
                }
            }
            if (list->GetColumnWidth(column) < widest + cell_margin) {
                faults.push_back(where + ": \"" + widest_text.utf8_string() + "\" in column \"" +
                                 heading.GetText().utf8_string() + "\" of " + describe(list) + " is cut (" +
                                 std::to_string(list->GetColumnWidth(column)) + " wide, it needs " +
                                 std::to_string(widest + cell_margin) + ")");
            }
        }
    }
    if (auto* grid = wxDynamicCast(window, wxGrid)) {
        for (int row = 0; row < grid->GetNumberRows(); ++row) {
            for (int column = 0; column < grid->GetNumberCols(); ++column) {
                const wxFont font = grid->GetCellFont(row, column);
                int width = 0;
                grid->GetTextExtent(grid->GetCellValue(row, column), &width, nullptr, nullptr, nullptr, &font);
                if (grid->GetColSize(column) < width + cell_margin) {
                    faults.push_back(where + ": \"" + grid->GetCellValue(row, column).utf8_string() +
                                     "\" in a cell of " + describe(grid) + " is cut (" +
                                     std::to_string(grid->GetColSize(column)) + " wide, it needs " +
                                     std::to_string(width + cell_margin) + ")");
                    return;
                }
            }
        }
    }
}

// What is cut or covered among the children shown of one window, and in the windows below.
void find_faults(wxWindow* parent, const std::string& where, std::vector<std::string>& faults)
{
    const wxRect room(wxPoint(0, 0), parent->GetClientSize());
    const bool scrolled = wxDynamicCast(parent, wxScrolledWindow) != nullptr;
    std::vector<wxWindow*> shown;
    for (wxWindow* child : parent->GetChildren()) {
        if (!child->IsShown() || child->IsTopLevel()) {
            continue;
        }
        shown.push_back(child);
        const wxRect box = child->GetRect();
        // A scrolled page may be larger than its window: it scrolls there. A notebook places its
        // pages itself.
        if (!scrolled && !wxDynamicCast(parent, wxBookCtrlBase) && !room.Contains(box)) {
            faults.push_back(where + ": " + describe(child) + " (" + box_text(box) + ") passes the edge of " +
                             describe(parent) + " (" + box_text(room) + ")");
        }
        if (!is_container(child) && !scrolls(child)) {
            const wxSize best = child->GetBestSize();
            if ((!only_height_counts(child) && box.width < best.x) || box.height < best.y) {
                faults.push_back(where + ": " + describe(child) + " is " + box_text(box) + ", it needs " +
                                 std::to_string(best.x) + "x" + std::to_string(best.y));
            }
        }
        if (auto* group = wxDynamicCast(child, wxStaticBox)) {
            const int title = group->GetTextExtent(group->GetLabel()).x + group_title_margin;
            if (box.width < title) {
                faults.push_back(where + ": the title of " + describe(group) + " is cut (" +
                                 std::to_string(box.width) + " wide, it needs " + std::to_string(title) + ")");
            }
        }
        find_cut_cells(child, where, faults);
        if (is_container(child) || wxDynamicCast(child, wxStaticBox)) {
            find_faults(child, where, faults);
        }
    }
    // Neighbours do not lie on each other (a group's frame holds the controls inside it).
    for (size_t a = 0; a < shown.size(); ++a) {
        for (size_t b = a + 1; b < shown.size(); ++b) {
            if (wxDynamicCast(shown[a], wxStaticBox) || wxDynamicCast(shown[b], wxStaticBox)) {
                continue;
            }
            if (shown[a]->GetRect().Intersects(shown[b]->GetRect())) {
                faults.push_back(where + ": " + describe(shown[a]) + " and " + describe(shown[b]) + " overlap");
            }
        }
    }
}

// What labels need is asked anew: the toolkit may learn of a label's font only after the layout
// (a label laid out before that is cut when it shows).
void forget_label_sizes(wxWindow* window)
{
    if (wxDynamicCast(window, wxStaticText)) {
        window->InvalidateBestSize();
    }
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsTopLevel()) {
            forget_label_sizes(child);
        }
    }
}

// Waits until the toolkit has placed the window's shown children where the layout put them (it
// does so on its next frame), so that they are there to draw.
void wait_until_placed(wxWindow* window)
{
    std::function<bool(wxWindow*)> placed = [&placed](wxWindow* w) {
        GtkWidget* widget = w->GetHandle();
        if (widget && (gtk_widget_get_allocated_width(widget) != w->GetSize().x ||
                       gtk_widget_get_allocated_height(widget) != w->GetSize().y)) {
            return false;
        }
        for (wxWindow* child : w->GetChildren()) {
            if (child->IsShown() && !child->IsTopLevel() && is_container(child) && !placed(child)) {
                return false;
            }
        }
        return true;
    };
    for (int tries = 0; tries < 100 && !placed(window); ++tries) {
        settle_wx_gui(10);
    }
    settle_wx_gui(10);
}

// The window as it draws itself (not as the screen shows it: no other window can cover it).
void save_picture(wxWindow* window, const std::string& name)
{
    GtkWidget* widget = window->GetHandle();
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cairo = cairo_create(surface);
    gtk_widget_draw(widget, cairo);
    cairo_destroy(cairo);
    wxFileName::Mkdir(picture_folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    cairo_surface_write_to_png(surface, (picture_folder + name + ".png").utf8_str());
    cairo_surface_destroy(surface);
}

std::string file_name_of(const std::string& where)
{
    std::string file = where;
    for (char& c : file) {
        if (!isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return file;
}

// Shows the window (each page of each notebook in turn), lists what is cut or covered and keeps
// a picture of each page.
std::vector<std::string> check_window(wxWindow* window, const std::string& name)
{
    window->Show();
    std::vector<std::string> faults;
    std::vector<wxBookCtrlBase*> books;
    std::function<void(wxWindow*)> find_books = [&](wxWindow* w) {
        for (wxWindow* child : w->GetChildren()) {
            if (auto* book = wxDynamicCast(child, wxBookCtrlBase)) {
                books.push_back(book);
            }
            if (!child->IsTopLevel()) {
                find_books(child);
            }
        }
    };
    find_books(window);
    const auto look = [&](const std::string& where) {
        wait_until_placed(window);
        // The picture first: asking labels what they need makes the toolkit place them anew.
        save_picture(window, file_name_of(where));
        forget_label_sizes(window);
        find_faults(window, where, faults);
    };
    if (books.empty()) {
        look(name);
    }
    for (wxBookCtrlBase* book : books) {
        for (size_t page = 0; page < book->GetPageCount(); ++page) {
            book->SetSelection(page);
            look(name + " / " + book->GetPageText(page).utf8_string());
        }
    }
    window->Hide();
    return faults;
}

std::string joined(const std::vector<std::string>& faults)
{
    std::string text;
    for (const std::string& fault : faults) {
        text += fault + "\n";
    }
    return text;
}

// Live inputs with the long names real devices have.
class named_devices final : public qel_live_device_list {
public:
    std::vector<std::string> found_devices() override
    {
        return {"Orvella Test Pattern (640x480, 30 fps)", "Vantorell_01"};
    }
    bool open_device(const std::string&) override { return true; }
};

}  // namespace

TEST(dialog_layout, every_control_shows_whole)
{
    // What the dialogs report while they are built goes here, not to a message box.
    log_capture log;
    // Files the dialogs list: kiosk entries and effect packs.
    {
        std::ofstream kiosk("kioskmode.xml");
        kiosk << "<kiosk><show EntryTitle=\"The evening show with its long title\" EntryCommand=\"Keyboard (space)\" "
                 "EntryDescription=\"Plays the evening.\" /></kiosk>\n";
    }
    wxFileName::Mkdir("effects");
    for (const char* pack : {"_trails.fxpack", "0-No-Effect.fxpack", "sys_basic_colour_correction.fxpack"}) {
        std::ofstream(std::string("effects/") + pack) << "pack";
    }
    {
        singleton_ref<qel_config> config;
        config->set_string("/media/mediafilesettings/clip", "filename", "/shows/footage/WalkingMan_Outline_Loop_.avi");
        config->set_string("/media/mediafilesettings/clip", "internal_externalcodec", "external");
    }
    std::vector<std::string> faults;
    const auto check = [&faults](wxWindow* window, const std::string& name) {
        const std::vector<std::string> found = check_window(window, name);
        faults.insert(faults.end(), found.begin(), found.end());
        window->Destroy();
        settle_wx_gui(10);
    };

    // The settings dialogs of the main menu, filled as their openers fill them.
    {
        auto* dialog = new qel_IOdialog(nullptr, "");
        singleton_ref<qel_config> config;
        dialog->fill_from_settings(*config);
        check(dialog, "io");
    }
    named_devices devices;
    {
        auto* dialog = new qel_dialogmedia(nullptr, "Media Settings", &devices);
        dialog->fill_on_ok_controls();
        check(dialog, "media");
    }
    {
        auto* dialog = new qel_dialog_shaders(nullptr, "");
        dialog->fill("effects");
        dialog->toggle_row(0);
        check(dialog, "shaders");
    }
    {
        auto* dialog = new qel_dialogwindows(nullptr, "");
        singleton_ref<qel_config> config;
        qel_windows_settings::fill(*dialog, *config, {"normal", "add", "multiply"});
        check(dialog, "windows");
    }
    {
        auto* dialog = new qel_dialogperfstab(nullptr, "");
        dialog->fill();
        check(dialog, "stability");
    }
    {
        auto* dialog = new qel_dialogfilecache(nullptr, "");
        dialog->cache_mode->SetSelection(2);
        dialog->on_cache_mode();
        check(dialog, "filecache");
    }
    check(new qel_dialog_about(nullptr, ""), "about");

    // The dialogs they open, and the program's other dialogs.
    {
        auto* dialog = new qel_dialog_livedevice_settings(nullptr, "");
        qel_livedevice_choice shown;
        shown.state = "known";
        shown.width = 640;
        shown.height = 480;
        shown.fps = 30;
        dialog->show_choice(devices.found_devices().front(), shown);
        check(dialog, "livedevice");
    }
    {
        auto* dialog = new qel_dialog_compressionsettings(nullptr, "");
        compression_settings_request request;
        request.file_name = "WalkingMan_Outline_Loop_.avi";
        request.width = 1920;
        request.height = 1080;
        request.frames = 9000;
        dialog->set_request(request);
        check(dialog, "compression");
    }
    {
        auto* dialog = new qel_dialog_downloading(nullptr, "fxpacks.example.org");
        dialog->set_result(dialog->add_row("a_pack_with_a_long_name.fxpack"), true);
        check(dialog, "downloading");
    }
    {
        auto* dialog = new qel_progressdialog(nullptr, "Progress...");
        dialog->set_text("Load showfile the_evening_show_with_its_long_name.qelshowfile");
        dialog->step("Keyboard Map");
        check(dialog, "progress");
    }
    check(new qel_dialogshowfile(nullptr, ""), "showfile");
    check(new qel_dialog_kioskmode(nullptr, ""), "kiosk");
    check(new qel_dialog_timewarp(nullptr, ""), "timewarp");
    check(new qel_password_protector(nullptr, ""), "password");
    check(new qel_dialog_intcontrol(nullptr, ""), "number");
    check(new qel_dialog_replacepatch(nullptr, ""), "replacepatch");
    check(new qel_dialog_preload2playlist(nullptr, ""), "playlistwizard");
    check(new qel_getdateortimefromuser(nullptr, ""), "datetime");
    check(new qel_ffmpegdialog("movie.avi"), "codec");
    check(new qel_routedialog(nullptr, "", nullptr, "x"), "route");
    check(new qel_messagebox(nullptr, "Do you want to shut down Vantorell?", "Confirm Shutdown", wxYES_NO | wxCANCEL),
          "messagebox");
    check(new qel_preloadloadprogress(nullptr, ""), "loadprogress");
    check(new qel_dialogdmxgrabber(nullptr, ""), "dmxgrabber");
    check(new qel_dialog_grabber(nullptr, ""), "grabsize");
    check(new qel_dialog_ipgrabber(nullptr, ""), "ipgrabber");
    check(new qel_dialog_olmagrabber(nullptr, ""), "olmagrabber");
    check(qel_jsconsole::ensure_instance(), "jsconsole");
    {
        // The dome projection wizard of the windows dialog, one page after the other.
        const dome_wizard_window dome = make_dome_wizard(nullptr);
        dome.wizard->FitToPage(dome.folder_page);
        for (wxWizardPage* page : std::initializer_list<wxWizardPage*>{dome.folder_page, dome.layout_page}) {
            dome.wizard->ShowPage(page);
            const std::vector<std::string> found = check_window(dome.wizard, page == dome.folder_page ? "dome 1" : "dome 2");
            faults.insert(faults.end(), found.begin(), found.end());
        }
        dome.wizard->Destroy();
    }
    EXPECT_TRUE(faults.empty()) << joined(faults);
}
