// The playlist on the real editor and track manager: grid edits, the cue (play, skip, remote
// go-to-cue), time-code following fed from another thread, trigger cels on track layers (a layer
// per cel, end conditions, release and removal), the cel's editing controls and context menu, the
// preload conversion, and playlist files (an independent reader, the same bytes after a second
// save, a German locale, damaged files kept, short columns padded, the old form).
#include "show/qel_playlist.h"
#include "show/qel_cel_editors.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_playlistitem.h"

#include "show/playlist_io.h"
#include "show/qel_editor.h"
#include "show/qel_preloadclip.h"
#include "show/show_addresses.h"
#include "shell/framebuffer_object.h"
#include "shell/outside_cause.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_conditional_callback.h"
#include "widgets/qel_remote_address.h"

#include "tests/support/file_text.h"
#include "tests/compositing/compositing_scene.h"
#include "tests/support/german_locale.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace {

// Questions answered in place of the operator, and what was asked.
class playlist_dialogs : public modal_dialogs {
public:
    int show_message_box(const message_box_request& request) override
    {
        asked.push_back(request.title.utf8_string());
        return answer;
    }
    int popup_menu(const popup_menu_request& request) override
    {
        menu_ids.clear();
        for (const popup_menu_entry& entry : request.entries) {
            menu_ids.push_back(entry.id);
        }
        return menu_choice;
    }
    playlist_wizard_answer playlist_wizard(const playlist_wizard_request& request) override
    {
        wizard_asked = request;
        ++wizard_runs;
        return wizard;
    }
    text_entry_answer enter_text(const text_entry_request& request) override
    {
        asked.push_back(request.caption.utf8_string());
        return text;
    }
    int answer = wxID_YES;
    std::vector<std::string> asked;
    int menu_choice = wxID_NONE;
    std::vector<int> menu_ids;
    playlist_wizard_answer wizard;
    playlist_wizard_request wizard_asked;
    int wizard_runs = 0;
    text_entry_answer text;
};

// The IO side: records the commands of IO cels, and for what they ran, and tells the time.
class recording_io : public qel_playlist_io {
public:
    void run_io_commands(const std::string& text) override
    {
        commands.push_back(text);
        sources.push_back(outside_cause::source());
    }
    std::vector<std::string> sources;
    int64_t current_time_ms() override { return now; }
    bool time_warp_texts(std::string&, std::string&) override { return false; }
    std::vector<std::string> commands;
    int64_t now = 0;
};

// The key panel: the listeners the playlist and the set enter, and what is drawn on the keys.
class recording_panel : public key_panel_display {
public:
    bool panel_exists() const override { return true; }
    void clear_key_images(int key) override { calls.push_back("clear " + std::to_string(key)); }
    void set_key_picture(unsigned int texture, int key) override
    {
        calls.push_back(std::string(texture != 0 && glIsTexture(texture) ? "picture " : "no texture ") +
                        std::to_string(key));
    }
    void draw_key_symbol(int key) override { calls.push_back("symbol " + std::to_string(key)); }
    void draw_key_text(int key, const std::string& line1, const std::string& line2, const std::string& line3, bool,
                       bool) override
    {
        calls.push_back("text " + std::to_string(key) + " " + line1 + "|" + line2 + "|" + line3);
    }
    void send_key_images() override { calls.push_back("send"); }
    void add_listener(key_panel_listener* listener) override { listeners.push_back(listener); }
    void remove_listener(key_panel_listener* listener) override
    {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
    }
    void press(int key)
    {
        for (key_panel_listener* listener : std::vector<key_panel_listener*>(listeners)) {
            listener->on_key_panel_key(key);
        }
    }
    std::vector<std::string> taken()
    {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }
    std::vector<key_panel_listener*> listeners;
    std::vector<std::string> calls;
};

class playlist_scene : public compositing_scene {
protected:
    void SetUp() override
    {
        compositing_scene::SetUp();
        if (IsSkipped()) {
            return;
        }
        replacement = std::make_unique<qel_seam_filling<modal_dialogs>>(modal_dialogs_seam, &dialogs);
        io_filling = std::make_unique<qel_seam_filling<qel_playlist_io>>(playlist_io_seam, &io);
        panel_filling = std::make_unique<qel_seam_filling<key_panel_display>>(key_panel_seam, &panel);
        registry->shift_reader = [this] { return shift; };
        editor = std::make_unique<qel_editor>();
        editor->build_preload_places();
        playlist = editor->playlist.get();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            editor.reset();
            panel_filling.reset();
            io_filling.reset();
            replacement.reset();
        }
        compositing_scene::TearDown();
    }

    qel_playlistcontainer& grid() { return *playlist->current_grid(); }
    qel_playlistitem& cel(int column, int row)
    {
        qel_playlistitem* found = grid().cel_at(column, row);
        EXPECT_NE(found, nullptr) << column << "," << row;
        return *found;
    }
    qel_preloadclip& place(int number) { return *editor->preload_bank.get_place(number - 1); }

    // The cel sends its own position when it runs, so the IO side records the order of runs.
    void mark(int column, int row)
    {
        qel_playlistitem& c = cel(column, row);
        c.action = qel_playlistitem::action_io_command;
        c.io_command = std::to_string(column) + "," + std::to_string(row);
    }
    std::vector<std::string> runs()
    {
        std::vector<std::string> taken;
        taken.swap(io.commands);
        return taken;
    }

    // A frame of the program: the clock moves, clips prepare, every ticked widget ticks.
    void frames(int n, int ms = 40)
    {
        for (int i = 0; i < n; ++i) {
            next_frame(ms);
            frame_time_real = static_cast<double>(frame_time.load());
            tracks->prepare_layer_clips();
            registry->tick_and_draw_widgets();
        }
    }

    int layers_on(int on_track)
    {
        int n = 0;
        for (int i = 0; i < qel_track::slot_count; ++i) {
            n += track(on_track).get_layer(i).get() ? 1 : 0;
        }
        return n;
    }

    // A remote message to the address, as the OSC hub hands it to the widget.
    bool remote(const std::string& address, const std::function<void(osc::OutboundPacketStream&)>& arguments)
    {
        qel_ptr<qel_widget> target = resolve_widget_path(address);
        EXPECT_NE(target.get(), nullptr) << address;
        if (!target.get()) {
            return false;
        }
        const std::vector<char> bytes = osc_message(address.c_str(), arguments);
        osc::ReceivedPacket packet(bytes.data(), static_cast<osc::osc_bundle_element_size_t>(bytes.size()));
        return target->receive_remote_value(osc::ReceivedMessage(packet), "");
    }

    std::vector<std::string> conditions_of(qel_widget& widget)
    {
        std::vector<std::string> texts;
        if (widget.conditional_callbacks) {
            for (const qel_conditional_callback& c : *widget.conditional_callbacks) {
                texts.push_back(std::to_string(c.number) + " " + c.condition);
            }
        }
        return texts;
    }

    playlist_dialogs dialogs;
    recording_io io;
    std::unique_ptr<qel_seam_filling<modal_dialogs>> replacement;
    std::unique_ptr<qel_seam_filling<qel_playlist_io>> io_filling;
    recording_panel panel;
    std::unique_ptr<qel_seam_filling<key_panel_display>> panel_filling;
    // The playlist's remote addresses are the show's.
    show_address_roots roots;
    qel_seam_filling<qel_address_roots> roots_in_seam{address_roots_seam, &roots};
    std::unique_ptr<qel_editor> editor;
    qel_playlist* playlist = nullptr;
    bool shift = false;
};

// The editor on a square canvas of 17 x 17 units, 20 pixels to the unit, its playlist tab drawn
// once as the picking frame draws it; pointer events then reach what the playlist drew.
TEST_F(playlist_scene, the_playlist_tab_takes_the_pointer_on_its_cels_comments_and_buttons)
{
    constexpr int side = 340;
    Renderbuffer colour{GL_RGBA8, side, side};
    Renderbuffer depth{GL_DEPTH_COMPONENT24, side, side};
    FramebufferObject target;
    target.attach_renderbuffer(colour.get_id(), GL_COLOR_ATTACHMENT0_EXT);
    target.attach_renderbuffer(depth.get_id(), GL_DEPTH_ATTACHMENT_EXT);
    target.bind();
    canvas_width = side;
    canvas_height = side;
    editor->set_box(0.0f, 0.0f, 17.0f, 17.0f);
    editor->show_playlist_tab();
    editor->bring_to_front();
    glViewport(0, 0, side, side);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 17.0, 0.0, 17.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    registry->clear_pick_records();
    registry->draw_widget_tree();
    glDisable(GL_DEPTH_TEST);
    FramebufferObject::disable();
    take_gl_error();

    // The tab maps 30 playlist units onto the editor below its tab row (one unit high). In the
    // playlist the grid's top lies at 25.6, its rows 1.05 apart, the cels 4.55 right of the grid's
    // left edge (0.25); the transport line starts at 25.8, Play third after the 8.8-wide label.
    const auto click = [this](float x, float y) {
        const int px = static_cast<int>(x * 17.0f / 30.0f * 20.0f);
        const int py = side - static_cast<int>((1.0f + y * 16.0f / 30.0f) * 20.0f);
        registry->dispatch_pointer_event(0, qel_code_press, px, py);
        registry->dispatch_pointer_event(0, qel_code_release, px, py);
    };
    mark(0, 4);
    mark(1, 4);
    click(0.25f + 4.55f + 9.05f + 4.5f, 25.6f - 1.05f * 3 + 0.5f);
    EXPECT_EQ(grid().get_selected(), &cel(1, 2)) << "a press selects the cel";
    click(0.25f + 2.25f, 25.6f - 1.05f * 5 + 0.5f);
    EXPECT_EQ(grid().get_cue(), 4) << "the fifth comment makes the fifth row the next";
    click(0.2f + 8.8f + 0.05f + 2 * 2.0f + 0.975f, 25.8f + 0.75f);
    EXPECT_EQ(runs(), (std::vector<std::string>{"0,4", "1,4"}));
    EXPECT_EQ(grid().get_cue(), 5);
}

TEST_F(playlist_scene, grid_edits_keep_equal_columns_comments_and_positions)
{
    ASSERT_EQ(grid().column_count(), 3);
    ASSERT_EQ(grid().row_count(), 20);
    EXPECT_EQ(grid().get_cue(), 0);
    EXPECT_EQ(grid().comment_text(0), "1");
    EXPECT_EQ(grid().comment_text(19), "20");
    EXPECT_EQ(grid().get_selected(), nullptr);

    struct edit_case {
        const char* what;
        bool column_flag, insert, row_flag;
        int column, row;
        int columns, rows;
        std::vector<std::pair<int, std::string>> comments;  // row, text
    };
    const edit_case cases[] = {
        {"insert a row below a renamed comment", false, true, true, 1, 3, 3, 21, {{2, "3"}, {3, "3.1"}, {4, "4"}}},
        {"insert a row at the top", false, true, true, 0, 0, 3, 22, {{0, "1"}, {1, "1"}}},
        {"insert a cel in column 2", false, true, false, 2, 5, 3, 23, {{22, "23"}}},
        {"insert a cel in column 0", false, true, false, 0, 5, 3, 24, {{5, "6"}, {23, "23"}}},
        {"remove a cel", false, false, false, 1, 2, 3, 24, {}},
        {"remove a row", false, false, true, 0, 0, 3, 23, {{0, "1"}}},
        {"insert a column", true, true, false, 1, 0, 4, 23, {}},
        {"remove a column", true, false, false, 3, 0, 3, 23, {}},
    };
    for (const edit_case& c : cases) {
        SCOPED_TRACE(c.what);
        grid().edit_grid(c.column_flag, c.insert, c.row_flag, c.column, c.row);
        frames(1);
        EXPECT_EQ(grid().column_count(), c.columns);
        EXPECT_EQ(grid().row_count(), c.rows);
        EXPECT_EQ(grid().row_comments.size(), static_cast<size_t>(c.rows));
        for (int col = 0; col < grid().column_count(); ++col) {
            ASSERT_EQ(grid().columns[static_cast<size_t>(col)].size(), static_cast<size_t>(c.rows)) << col;
            for (int r = 0; r < c.rows; ++r) {
                qel_playlistitem& found = cel(col, r);
                EXPECT_EQ(found.column, col);
                EXPECT_EQ(found.row, r);
            }
        }
        for (const auto& [row, text] : c.comments) {
            EXPECT_EQ(grid().comment_text(row), text) << row;
        }
    }

    // The cel inserted in column 2 pushed that column's cels down; a removed cel leaves an empty
    // one at the end of its column.
    mark(1, 4);
    grid().edit_grid(false, false, false, 1, 2);
    frames(1);
    EXPECT_EQ(cel(1, 3).io_command, "1,4");
    EXPECT_EQ(cel(1, 22).action, 0);
}

TEST_F(playlist_scene, the_cue_runs_rows_in_order_and_remote_addresses_step_it)
{
    for (int r = 0; r < 20; ++r) {
        for (int c = 0; c < 3; ++c) {
            mark(c, r);
        }
    }
    // Play on a fresh grid runs row 1, column by column, each cel as a cue of the show: nothing
    // it sets off waits for a person.
    playlist->play();
    EXPECT_EQ(runs(), (std::vector<std::string>{"0,0", "1,0", "2,0"}));
    EXPECT_EQ(io.sources, std::vector<std::string>(3, "cue"));
    EXPECT_EQ(grid().get_cue(), 1);
    // Skip from position 1 passes row 2 over and runs row 3.
    playlist->skip_to_next();
    EXPECT_EQ(runs(), (std::vector<std::string>{"0,2", "1,2", "2,2"}));
    EXPECT_EQ(grid().get_cue(), 3);

    // Remote control: go-to-cue with a number moves there and runs the row after it, once;
    // without an argument it is the number 1; a transport button runs on the value 0 only.
    struct remote_case {
        const char* address;
        bool with_value;
        float value;
        std::vector<std::string> ran;
        int cue;
    };
    const remote_case cases[] = {
        {"/qel/playlist/gotocue", true, 4.0f, {"0,4", "1,4", "2,4"}, 5},
        {"/qel/playlist/gotocue", false, 0.0f, {"0,1", "1,1", "2,1"}, 2},
        {"/qel/playlist/play", false, 0.0f, {}, 2},
        {"/qel/playlist/Play", true, 0.0f, {"0,2", "1,2", "2,2"}, 3},
        {"/qel/playlist/gotoprev", true, 0.0f, {}, 2},
        {"/qel/playlist/gotonext", true, 0.0f, {}, 3},
        {"/qel/playlist/gotostart", true, 0.0f, {}, 0},
    };
    for (const remote_case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_TRUE(remote(c.address, [&c](osc::OutboundPacketStream& s) {
            if (c.with_value) {
                s << c.value;
            }
        }));
        EXPECT_EQ(runs(), c.ran);
        EXPECT_EQ(grid().get_cue(), c.cue);
    }
    EXPECT_EQ(playlist->name_label_1.get_text(), "-");
    EXPECT_EQ(playlist->name_label_2.get_text(), "1");

    // The last row runs again while it is current; a click on the fifth comment makes the fifth
    // row the next to run.
    grid().go_to_row(20, false);
    playlist->play();
    EXPECT_EQ(runs(), (std::vector<std::string>{"0,19", "1,19", "2,19"}));
    grid().on_command(104.0f, 0.0f, 0.0f, static_cast<float>(qel_code_release));
    EXPECT_EQ(grid().get_cue(), 4);
    playlist->play();
    EXPECT_EQ(runs(), (std::vector<std::string>{"0,4", "1,4", "2,4"}));

    // The go-to-cue question finds a comment by its beginning: "1" is the row numbered 1, not 10.
    dialogs.text.confirmed = true;
    dialogs.text.text = "1";
    playlist->on_command(static_cast<float>(qel_playlist::go_to_cue_command), 0.0f, 0.0f,
                         static_cast<float>(qel_code_release));
    EXPECT_EQ(grid().get_cue(), 1);
    EXPECT_FALSE(grid().go_to_row_named("nothing", false));

    // A grid of one row starts unset and still runs its row.
    grid().build(2, 1);
    EXPECT_EQ(grid().get_cue(), qel_playlistcontainer::unset_cue);
    mark(1, 0);
    playlist->play();
    EXPECT_EQ(runs(), (std::vector<std::string>{"1,0"}));
    EXPECT_EQ(grid().get_cue(), 1);
}

TEST_F(playlist_scene, time_code_from_another_thread_runs_the_latest_row_not_after_it)
{
    for (int r = 0; r < 20; ++r) {
        mark(0, r);
    }
    grid().set_comment_text(2, "00:01:00:00");
    // A comment holding a time code among other text counts by its code.
    grid().set_comment_text(5, "Finale 00:02:00:00");

    struct timecode_case {
        std::string time;
        std::vector<std::string> ran;
    };
    const timecode_case cases[] = {
        {"00:00:30:00", {}},
        {"00:01:30:00", {"0,2"}},
        {"00:01:45:00", {}},
        {"00:01:40:00", {}},  // earlier than the time handled: not followed
        {"00:02:10:00", {"0,5"}},
        {"garbage", {}},
    };
    for (const timecode_case& c : cases) {
        SCOPED_TRACE(c.time);
        // The MIDI input thread hands the time code over; the playlist follows it on its tick.
        std::thread midi([this, &c] { playlist->set_timecode_text(c.time); });
        midi.join();
        frames(2);
        EXPECT_EQ(runs(), c.ran);
    }
    // After going to the start the same codes fire again; a first time past both runs only the
    // later row.
    playlist->go_to_start();
    std::atomic<bool> feeding{true};
    std::atomic<int> sent{0};
    std::thread midi([this, &feeding, &sent] {
        while (feeding) {
            playlist->set_timecode_text("00:03:00:00");
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((sent == 0 || io.commands.empty()) && std::chrono::steady_clock::now() < give_up) {
        frames(1);
    }
    frames(2);
    feeding = false;
    midi.join();
    EXPECT_EQ(runs(), (std::vector<std::string>{"0,5"}));

    struct pattern_case {
        const char* text;
        bool code;
    };
    const pattern_case patterns[] = {{"25:00:00:00", true}, {"cue at 00:00:01:00 sharp", true},
                                     {"00:60:00:00", false}, {"00:00:00:40", false}, {"", false}};
    for (const pattern_case& p : patterns) {
        EXPECT_EQ(qel_playlistcontainer::is_timecode(p.text), p.code) << p.text;
    }
    EXPECT_LT(qel_playlistcontainer::compare_timecodes("Act 2 00:01:00:00", "00:01:30:00"), 0);
    EXPECT_EQ(qel_playlistcontainer::compare_timecodes("none", "00:01:30:00"), -1);
    EXPECT_EQ(qel_playlistcontainer::compare_timecodes("00:01:30:00", "XX:XX:XX:XX"), 1);
}

TEST_F(playlist_scene, time_and_date_conditions_jump_the_cue_while_they_hold)
{
    for (int r = 0; r < 20; ++r) {
        mark(1, r);
    }
    qel_playlistitem& condition = cel(0, 2);
    // Noon today on the IO clock's local calendar.
    const int64_t noon = (wxDateTime::Today() + wxTimeSpan::Hours(12)).GetValue().GetValue();
    struct condition_case {
        const char* what;
        int action;
        const char* when;
        const char* direction;
        int amount;
        int64_t now_after_noon_ms;
        std::vector<std::string> ran;  // by the Play on the condition's row and the next frame
    };
    const condition_case cases[] = {
        {"after noon, forward by 2", qel_playlistitem::action_time_condition, "After", "Go forward", 2, 3600000,
         {"1,2", "1,4"}},
        {"at noon exactly: neither", qel_playlistitem::action_time_condition, "After", "Go forward", 2, 0, {"1,2"}},
        {"at noon exactly: neither", qel_playlistitem::action_time_condition, "Before", "Go back", 1, 0, {"1,2"}},
        {"before noon, back by 1", qel_playlistitem::action_time_condition, "Before", "Go back", 1, -60000,
         {"1,2", "1,1"}},
        {"after the date, forward by 0 runs the row again", qel_playlistitem::action_date_condition, "After",
         "Go forward", 0, 1000, {"1,2", "1,2"}},
        {"before the date, but the condition says after", qel_playlistitem::action_date_condition, "After",
         "Go forward", 3, -1000, {"1,2"}},
    };
    for (const condition_case& c : cases) {
        SCOPED_TRACE(c.what);
        condition.action = c.action;
        condition.when_token = c.when;
        condition.direction_token = c.direction;
        condition.jump_amount = c.amount;
        condition.time_ms = 12 * 3600000;
        condition.date_ms = noon;
        io.now = noon + c.now_after_noon_ms;
        grid().go_to_row(2, false);
        playlist->play();
        frames(1);
        EXPECT_EQ(runs(), c.ran);
        // Jumped or not, the condition's own row has run once the cue is past it.
        condition.when_token = "Never";
        frames(1);
        runs();
    }
}

TEST_F(playlist_scene, the_key_panel_steps_the_playlist_and_shows_the_cels_around_the_selected_one)
{
    for (int r = 0; r < 20; ++r) {
        mark(1, r);
    }
    singleton_ref<qel_config> config;
    // The set's keys: the playlist does nothing with them.
    config->set_int("/io/optimus", "optimus_destination", 1);
    panel.press(2);
    frames(1);
    EXPECT_EQ(runs(), std::vector<std::string>{});
    EXPECT_EQ(grid().get_cue(), 0);

    // The playlist's (the default): 2 plays, 3 goes on without running, 1 goes back; each brings
    // the playlist tab to the front.
    config->set_int("/io/optimus", "optimus_destination", 0);
    editor->select_live_editor_tab();
    panel.press(2);
    EXPECT_EQ(editor->get_active_kind(), qel_editor::playlist_tab);
    EXPECT_EQ(runs(), std::vector<std::string>{"1,0"});
    panel.press(3);
    EXPECT_EQ(runs(), std::vector<std::string>{});
    EXPECT_EQ(grid().get_cue(), 2);
    panel.press(1);
    panel.press(2);
    EXPECT_EQ(runs(), std::vector<std::string>{"1,1"});

    // The keys show the cels above, at and below the selected one: a row outside the grid clears
    // its key; a cel triggering a preload place shows the place's preview, the symbol and its cue;
    // a cel without a preload clip leaves its key as it was.
    cel(0, 0).preload_index = 1;
    grid().set_comment_text(0, "Opening");
    grid().select_cel(&cel(0, 0));
    panel.taken();
    playlist->update_labels();
    EXPECT_EQ(panel.taken(), (std::vector<std::string>{"clear 1", "picture 2", "symbol 2", "text 2 Cue 1||Opening",
                                                       "send"}));
    // Given to the set, the keys show nothing of the playlist.
    config->set_int("/io/optimus", "optimus_destination", 1);
    playlist->update_labels();
    EXPECT_EQ(panel.taken(), std::vector<std::string>{});
    config->set_int("/io/optimus", "optimus_destination", 0);
}

TEST_F(playlist_scene, trigger_cels_play_on_layers_of_their_own_and_end_as_their_modes_say)
{
    frame_media& movie = make_media(32, 24, 25, solid({0, 255, 0, 255}));
    frame_media& still = make_media(32, 24, 1, solid({255, 0, 0, 255}), media_type_picture);
    place(1).set_media(&movie);
    place(2).set_media(&still);
    // Two cels of one column trigger the same preload: each shows it on its own layer.
    for (int r : {0, 1}) {
        qel_playlistitem& c = cel(0, r);
        c.action = qel_playlistitem::action_trigger;
        c.preload_index = 1;
        c.trigger_mode = "auto";
        c.repeat_count = 2;
        c.fade_in_ms = 0;
        c.fade_out_ms = 200;
    }
    // Column 1: a still in "manual" mode in the last row, a plain manual cel above it.
    cel(1, 19).action = qel_playlistitem::action_trigger;
    cel(1, 19).preload_index = 2;
    cel(1, 18).action = qel_playlistitem::action_trigger;
    cel(1, 18).preload_index = 2;

    playlist->play();
    qel_playlistitem& first = cel(0, 0);
    ASSERT_NE(first.layer.get(), nullptr);
    qel_clip* clip = first.get_running_clip().get();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->get_mode_name(), "oneshot");
    EXPECT_EQ(conditions_of(*clip),
              (std::vector<std::string>{"19 (progress_as_ms)>=(end_as_ms*3- one_frame_in_ms*2)-200",
                                        "20 (progress_as_ms)>=(end_as_ms*3- one_frame_in_ms*2)"}));
    frames(1);
    EXPECT_FLOAT_EQ(first.layer->get_opacity(), 1.0f) << "no fade in";
    // The preload's own Trigger button does not take the cel's layer away.
    place(1).on_command(qel_preloadclip::trigger_command, 0.0f, 0.0f, qel_code_release);
    EXPECT_NE(first.layer.get(), nullptr);

    playlist->play();
    qel_playlistitem& second = cel(0, 1);
    ASSERT_NE(second.layer.get(), nullptr);
    EXPECT_NE(second.layer.get(), first.layer.get());
    EXPECT_EQ(grid().running_in_column(0).size(), 2u);
    // The release of the first fades it out and removes it once the fade is over.
    frames(3);
    EXPECT_LT(first.layer->get_opacity(), 1.0f);
    frames(5);
    EXPECT_EQ(first.layer.get(), nullptr);
    EXPECT_NE(second.layer.get(), nullptr);
    EXPECT_EQ(layers_on(0), 1);

    // "manual" with a row below places no end condition; in the last row it does, without a
    // repeat factor, and a still picture counts no frames off its end.
    grid().go_to_row(18, false);
    playlist->play();
    ASSERT_NE(cel(1, 18).get_running_clip().get(), nullptr);
    EXPECT_TRUE(conditions_of(*cel(1, 18).get_running_clip()).empty());
    playlist->play();
    ASSERT_NE(cel(1, 19).get_running_clip().get(), nullptr);
    EXPECT_EQ(conditions_of(*cel(1, 19).get_running_clip()),
              (std::vector<std::string>{"19 (progress_as_ms)>=(end_as_ms)-1000", "20 (progress_as_ms)>=(end_as_ms)"}));

    // "Stop Clips in this Colon" removes what the column started.
    const int before = layers_on(0);
    cel(1, 17).action = qel_playlistitem::action_clear;
    cel(1, 17).run();
    EXPECT_EQ(layers_on(0), before - 2);
    EXPECT_TRUE(grid().running_in_column(1).empty());

    // A full track: the cel gets no layer, its column stops, and nobody is asked anything.
    track(0).clear();
    for (int i = 0; i < qel_track::slot_count; ++i) {
        ASSERT_NE(place(1).trigger(qel_preloadclip::side_none).get(), nullptr);
    }
    dialogs.asked.clear();
    cel(2, 0).action = qel_playlistitem::action_trigger;
    cel(2, 0).preload_index = 1;
    cel(2, 0).run();
    EXPECT_EQ(cel(2, 0).layer.get(), nullptr);
    EXPECT_TRUE(logged("Playlist warning: cannot create layer"));
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_TRUE(errors().empty()) << "logged, not shown";
}

TEST_F(playlist_scene, a_manual_end_clip_cel_plays_to_its_end_before_the_next_row)
{
    frame_media& movie = make_media(32, 24, 10, solid({0, 0, 255, 255}));
    place(1).set_media(&movie);
    qel_playlistitem& held = cel(0, 0);
    held.action = qel_playlistitem::action_trigger;
    held.preload_index = 1;
    held.trigger_mode = "manual, end clip";
    held.fade_out_ms = 0;
    held.play_mode = "loop";
    mark(1, 1);
    playlist->play();
    ASSERT_NE(held.layer.get(), nullptr);
    // Play with the clip still running: it is told to play to its end, nothing else runs.
    playlist->play();
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(held.waiting);
    EXPECT_EQ(conditions_of(*held.get_running_clip()).back(),
              "22 (position_as_ms)>=(end_as_ms - one_frame_in_ms*2)");
    // Once the clip reaches its end the next row runs by itself.
    frames(15);
    EXPECT_EQ(runs(), (std::vector<std::string>{"1,1"}));
    EXPECT_FALSE(held.waiting);
}

TEST_F(playlist_scene, cel_controls_and_context_menu_edit_the_selected_cel)
{
    frame_media& movie = make_media(32, 24, 25, solid({0, 255, 0, 255}));
    place(3).set_media(&movie);
    qel_cel_editors& e = *qel_playlistitem::editors();

    // Selecting a new cel takes the controls' ranges: the preload number becomes 1.
    qel_playlistitem& a = cel(0, 0);
    grid().select_cel(&a);
    EXPECT_EQ(a.preload_index, 1);
    EXPECT_EQ(a.fade_in_ms, 1000);
    // Changes in the controls go to the selected cel.
    e.repeat_control.set_int(2);
    e.repeat_control.update();
    EXPECT_EQ(a.repeat_count, 2);
    EXPECT_EQ(a.play_mode, "loop");
    e.repeat_control.set_int(0);
    e.repeat_control.update();
    EXPECT_EQ(a.play_mode, "loop");
    e.preload_index_control.set_int(3);
    e.preload_index_control.update();
    EXPECT_EQ(a.preload_index, 3);

    // The context menu: the time and date conditions only in column 0; an action keeps the rest.
    dialogs.menu_choice = qel_playlistitem::menu_trigger;
    a.on_pointer_event(qel_pointer_event{0, 0, 0, 0, {}, qel_code_right_press, 2});
    EXPECT_EQ(grid().get_selected(), &a);
    a.on_pointer_event(qel_pointer_event{0, 0, 0, 0, {}, qel_code_right_release, 2});
    EXPECT_EQ(a.action, qel_playlistitem::action_trigger);
    const auto has = [this](int id) {
        return std::find(dialogs.menu_ids.begin(), dialogs.menu_ids.end(), id) != dialogs.menu_ids.end();
    };
    EXPECT_TRUE(has(qel_playlistitem::menu_time_condition));
    EXPECT_TRUE(has(qel_playlistitem::menu_date_condition));
    dialogs.menu_choice = qel_playlistitem::menu_auto_advance;
    cel(1, 0).on_pointer_event(qel_pointer_event{0, 0, 0, 0, {}, qel_code_right_release, 2});
    EXPECT_FALSE(has(qel_playlistitem::menu_time_condition));
    a.choose_menu_entry(qel_playlistitem::menu_auto_advance);
    EXPECT_EQ(a.preload_index, 3);
    EXPECT_EQ(a.repeat_count, 0);
    a.choose_menu_entry(qel_playlistitem::menu_trigger);
    EXPECT_EQ(a.shown_text(), movie.get_full_name());

    // Dragged onto another cel: Yes moves it (the source empties), with Shift it copies; the
    // target keeps its own place.
    qel_playlistitem& b = cel(2, 7);
    registry->hovered = qel_ptr<qel_widget>(&b);
    a.on_pointer_event(qel_pointer_event{0, 0, 0, 0, {}, qel_code_release, 0});
    EXPECT_EQ(b.preload_index, 3);
    EXPECT_EQ(b.action, qel_playlistitem::action_trigger);
    EXPECT_EQ(b.column, 2);
    EXPECT_EQ(b.row, 7);
    EXPECT_EQ(a.action, 0);
    EXPECT_EQ(grid().get_selected(), &b);
    shift = true;
    qel_playlistitem& c = cel(2, 8);
    registry->hovered = qel_ptr<qel_widget>(&c);
    b.on_pointer_event(qel_pointer_event{0, 0, 0, 0, {}, qel_code_release, 0});
    EXPECT_EQ(b.action, qel_playlistitem::action_trigger);
    EXPECT_EQ(c.preload_index, 3);
    // Onto the deletion area: emptied without a question.
    typed_widget deletion(4);
    registry->hovered = qel_ptr<qel_widget>(&deletion);
    dialogs.asked.clear();
    c.on_pointer_event(qel_pointer_event{0, 0, 0, 0, {}, qel_code_release, 0});
    EXPECT_EQ(c.action, 0);
    EXPECT_TRUE(dialogs.asked.empty());
    registry->hovered.release();

    // "Clear entry?" answered Yes empties the keystone file.
    grid().select_cel(&b);
    b.keystone_file = "/shows/a.qelkeystone2";
    b.on_command(qel_cel_editors::delete_keystone, 0.0f, 0.0f, qel_code_release);
    EXPECT_EQ(b.keystone_file, "");

    // A shorter fade bound in the settings clamps the fades of a cel when it is selected (the
    // controls are made with the first cel).
    editor.reset();
    {
        singleton_ref<qel_config> settings;
        settings->set_int("/windows/misc/playlistgrid", "max_fade_time", 500);
    }
    editor = std::make_unique<qel_editor>();
    editor->build_preload_places();
    playlist = editor->playlist.get();
    grid().select_cel(&cel(0, 0));
    EXPECT_EQ(cel(0, 0).fade_in_ms, 500);
}

TEST_F(playlist_scene, the_wizard_fills_a_column_from_preload_places_or_text_lines)
{
    frame_media& movie = make_media(32, 24, 25, solid({0, 255, 0, 255}));
    for (int n = 1; n <= 4; ++n) {
        place(n).set_media(&movie);
    }
    playlist_wizard_answer& w = dialogs.wizard;
    w.confirmed = true;
    w.rebuild = false;
    w.column = 2;
    w.start = 3;
    w.amount = 4;
    w.fade_in_ms = 250;
    w.fade_out_ms = 500;
    w.loop_mode = "loop";
    w.fade_mode = 1;
    grid().go_to_row(5, false);
    playlist->create_from_preloads();
    EXPECT_EQ(dialogs.wizard_asked.places, 15);
    EXPECT_EQ(dialogs.wizard_asked.amount, 4) << "the places in use from the first";
    for (int j = 0; j < 4; ++j) {
        const qel_playlistitem& c = cel(1, j);
        EXPECT_EQ(c.action, qel_playlistitem::action_trigger);
        EXPECT_EQ(c.preload_index, 3 + j);
        EXPECT_EQ(c.text_or_media, "media");
        EXPECT_EQ(c.fade_in_ms, 250);
        EXPECT_EQ(c.fade_out_ms, 500);
        EXPECT_EQ(c.play_mode, "loop");
        EXPECT_EQ(c.trigger_mode, "auto");
    }
    EXPECT_EQ(cel(1, 4).action, 0);
    EXPECT_EQ(cel(0, 0).action, 0);
    EXPECT_EQ(grid().get_cue(), 0);

    // A column too far out without a rebuild is refused; one past the last fills the last.
    w.column = 5;
    dialogs.asked.clear();
    playlist->create_from_preloads();
    EXPECT_EQ(dialogs.asked, std::vector<std::string>{"Not enough columns"});
    EXPECT_EQ(cel(2, 0).action, 0);
    w.column = 4;
    playlist->create_from_preloads();
    EXPECT_EQ(cel(2, 0).preload_index, 3);

    // Text lines with a rebuild past the configured rows; a cancel changes nothing.
    w.from_text = true;
    w.rebuild = true;
    w.column = 1;
    w.fade_mode = 3;
    for (int i = 0; i < 30; ++i) {
        w.lines.push_back(wxString::Format("slide %d;second line", i));
    }
    playlist->create_from_preloads();
    EXPECT_EQ(grid().column_count(), 3);
    EXPECT_EQ(grid().row_count(), 30);
    EXPECT_EQ(cel(0, 29).title_text, "slide 29;second line");
    EXPECT_EQ(cel(0, 29).preload_index, qel_playlistitem::no_preload);
    EXPECT_EQ(cel(0, 29).text_or_media, "text");
    EXPECT_EQ(cel(0, 29).trigger_mode, "manual, end clip");
    EXPECT_EQ(cel(1, 0).action, 0);
    w.confirmed = false;
    w.lines.resize(2);
    playlist->create_from_preloads();
    EXPECT_EQ(grid().row_count(), 30);
}

TEST_F(playlist_scene, playlist_files_round_trip_and_damaged_files_change_nothing)
{
    const std::string name = folder->path() + "/show.qelplaylist";
    // A default playlist as an independent reader sees it.
    ASSERT_TRUE(playlist->save(name));
    const std::string reader = folder->path() + "/read_playlist.py";
    write_file_text(reader, R"(import sys, xml.etree.ElementTree as ET
text = open(sys.argv[1]).read()
assert not text.startswith("<?xml"), "no declaration"
root = ET.fromstring(text)
assert root.tag == "vantorell_playlist_file" and root.get("VantorellPlaylistVersion2") == "1918", root.attrib
grids = list(root)
assert [g.tag for g in grids] == ["VantorellPlaylistContainerVersion2"], grids
parts = list(grids[0])
cols = [p for p in parts if p.tag == "PlaylistContainerCol"]
comments = [p for p in parts if p.tag == "PlaylistContainerRowComment"]
assert parts == cols + comments and len(cols) == 3, [p.tag for p in parts]
assert all([c.tag for c in col] == ["PlaylistItem"] * 20 for col in cols)
assert len(comments) == 20
if len(sys.argv) == 2:
    assert [c.get("RowComment") for c in comments] == [str(i) for i in range(1, 21)]
item = cols[1][4]
assert list(item.attrib)[:3] == ["PosCol", "PosRow", "Type"], item.attrib
assert (item.get("PosCol"), item.get("PosRow")) == ("1", "4"), item.attrib
if len(sys.argv) > 2:
    assert item.get("FadeTargetValue") == "0.25", item.get("FadeTargetValue")
    assert item.get("CondSwitchToken") == "After" and item.get("CondDateToken") == "-1", item.attrib
print("ok")
)");
    EXPECT_EQ(std::system(("python3 " + reader + " " + name).c_str()), 0);

    // Settings of every kind, saved and read back on a decimal-comma machine.
    german_locale german;
    qel_playlistitem& c = cel(1, 4);
    c.action = qel_playlistitem::action_time_condition;
    c.fade_value = 0.25;
    c.when_token = "After";
    c.direction_token = "Go forward";
    c.date_ms = -5000;
    c.time_ms = 3600000;
    c.jump_amount = 7;
    c.jump_amount_pool = "7";
    c.io_command = "DMX 1 255";
    grid().set_comment_text(4, "Intermission");
    ASSERT_TRUE(playlist->save(name));
    EXPECT_EQ(std::system(("python3 " + reader + " " + name + " values").c_str()), 0);
    c.reset();
    grid().set_comment_text(4, "");
    ASSERT_TRUE(playlist->load(name));
    const qel_playlistitem& back = cel(1, 4);
    EXPECT_DOUBLE_EQ(back.fade_value, 0.25);
    EXPECT_EQ(back.when_token, "After");
    EXPECT_EQ(back.direction_token, "Go forward");
    EXPECT_EQ(back.date_ms, -1000) << "before 1970 reads as one second before";
    EXPECT_EQ(back.time_ms, 3600000);
    EXPECT_EQ(back.jump_amount, 7) << "drawn from its pool";
    EXPECT_EQ(back.io_command, "DMX 1 255");
    EXPECT_EQ(grid().comment_text(4), "Intermission");
    // Saved again after loading: the same bytes.
    const std::string again = folder->path() + "/again.qelplaylist";
    ASSERT_TRUE(playlist->save(again));
    EXPECT_EQ(read_file_text(again), read_file_text(name));

    // A damaged file is reported, the playlist keeps its cels, and the file stays as it was.
    const std::string saved = read_file_text(name);
    write_file_text(name, saved.substr(0, saved.size() / 2));
    playlist->untitled = 0;
    playlist->current_file = again;
    EXPECT_FALSE(playlist->load_file(name));
    EXPECT_TRUE(logged("Could not load playlist"));
    EXPECT_EQ(cel(1, 4).io_command, "DMX 1 255");
    EXPECT_EQ(playlist->get_current_file(), again);
    EXPECT_EQ(read_file_text(name), saved.substr(0, saved.size() / 2));
    write_file_text(name, "<something_else/>");
    EXPECT_FALSE(playlist->load(name));

    struct file_case {
        const char* what;
        std::string text;
        size_t grids;
        int columns;
        int rows;
        std::vector<std::string> comments;
    };
    const std::string item = "<PlaylistItem Type=\"5\" IOCommand=\"x\"/>";
    const file_case cases[] = {
        {"short columns are padded, missing comments numbered",
         "<vantorell_playlist_file><VantorellPlaylistContainerVersion2><PlaylistContainerCol>" + item + item + item +
             item + item + "</PlaylistContainerCol><PlaylistContainerCol>" + item +
             "</PlaylistContainerCol><PlaylistContainerRowComment RowComment=\"a\"/><PlaylistContainerRowComment/>"
             "</VantorellPlaylistContainerVersion2></vantorell_playlist_file>",
         1, 2, 5, {"a", "", "3", "4", "5"}},
        {"two grids",
         "<vantorell_playlist_file><VantorellPlaylistContainerVersion2/><VantorellPlaylistContainerVersion2>"
         "<PlaylistContainerCol>" + item + "</PlaylistContainerCol></VantorellPlaylistContainerVersion2>"
         "</vantorell_playlist_file>",
         2, 0, 0, {}},
        {"the old form",
         "<vantorell_playlist_file><playlistcontainer>"
         "<playlistelement playmode=\"loop\" preloadnumber=\"4\" crossfade=\"1\" crossfade_manual=\"1\" playtitle=\"A\"/>"
         "<playlistelement preloadnumber=\"2\" crossfade=\"1\" keystonefile=\"w.txt\" iocommand=\"DMX 1 0\"/>"
         "</playlistcontainer></vantorell_playlist_file>",
         1, 3, 2, {"A", ""}},
    };
    for (const file_case& f : cases) {
        SCOPED_TRACE(f.what);
        write_file_text(name, f.text);
        ASSERT_TRUE(playlist->load(name));
        ASSERT_EQ(playlist->grid_count(), f.grids);
        EXPECT_EQ(grid().column_count(), f.columns);
        EXPECT_EQ(grid().row_count(), f.rows);
        for (size_t r = 0; r < f.comments.size(); ++r) {
            EXPECT_EQ(grid().comment_text(static_cast<int>(r)), f.comments[r]) << r;
        }
    }
    EXPECT_EQ(cel(0, 0).trigger_mode, "manual");
    EXPECT_EQ(cel(0, 0).preload_index, 4);
    EXPECT_EQ(cel(0, 0).play_mode, "loop");
    EXPECT_EQ(cel(0, 1).trigger_mode, "auto");
    EXPECT_EQ(cel(1, 1).action, 0) << "a keystone path without the keystone extension";
    EXPECT_EQ(cel(2, 1).action, qel_playlistitem::action_io_command);
    {
        singleton_ref<qel_config> settings;
        settings->set_int("/windows/misc/playlistgrid", "cols", 5);
    }
    ASSERT_TRUE(playlist->load(name));
    EXPECT_EQ(grid().column_count(), 5);
}

}  // namespace
