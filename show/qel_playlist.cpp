/*
 * Runs the cue list: button releases, remote commands, panel keys and incoming time code all end
 * in moves of one grid's cue. Commands enter through on_command and on_io_event; what another
 * thread asks for is merely stored, and tick carries it out later. A cue move usually ends in
 * update_labels, which also refreshes the key panel. Grids report back with their place in the
 * vector as index, so whatever replaces the vector has to hand out those indexes again. Loading
 * builds new grids beside the running ones and swaps them in last.
 */
#include "show/qel_playlist.h"

#include "compositing/translated_text.h"
#include "shell/atomic_file.h"
#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/outside_cause.h"
#include "shell/qel_config.h"
#include "show/playlist_io.h"
#include "show/qel_editor.h"
#include "show/qel_playlistcontainer.h"
#include "show/qel_playlistitem.h"
#include "show/qel_preloadclip.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_widgetregistry.h"

#include <GL/glew.h>
#include <tinyxml.h>
#include <wx/datetime.h>

#include <algorithm>

namespace {

// Written by save and demanded by load: a file whose root has another name is refused.
const char* const playlist_root = "vantorell_playlist_file";
const char* const grid_element = "VantorellPlaylistContainerVersion2";
// Looked for only when a file holds no element of the newer name.
const char* const legacy_grid_element = "playlistcontainer";
const char* const no_timecode = "XX:XX:XX:XX";
// Rows a wizard fills at most.
constexpr int wizard_row_limit = 10000;

// Fractions of a second are dropped: 3725900 ms gives "01:02:05".
std::string span_text(int ms)
{
    return wxTimeSpan::Milliseconds(ms).Format("%H:%M:%S").utf8_string();
}

// Callers set both values to 3 and 20 beforehand, so anything the call leaves alone keeps a usable
// size.
void playlist_grid_size(int& cols, int& rows)
{
    qel_playlistcontainer::configured_grid_size(cols, rows);
}

// The cels a file's grids make once read: columns padded to the longest, an old-form grid at
// least three columns wide.
size_t cels_in_file(const TiXmlElement& root)
{
    int cols = 3;
    int rows = 20;
    playlist_grid_size(cols, rows);
    size_t cels = 0;
    for (const TiXmlElement* grid = root.FirstChildElement(); grid; grid = grid->NextSiblingElement()) {
        size_t longest = 0;
        size_t columns = 0;
        size_t children = 0;
        for (const TiXmlElement* part = grid->FirstChildElement(); part; part = part->NextSiblingElement()) {
            // Counted before the name test, because an old-form grid is sized by all its children,
            // whatever they are called.
            ++children;
            if (part->ValueStr() != "PlaylistContainerCol") {
                continue;
            }
            size_t n = 0;
            for (const TiXmlElement* cel = part->FirstChildElement(); cel; cel = cel->NextSiblingElement()) {
                ++n;
            }
            longest = std::max(longest, n);
            ++columns;
        }
        // Columns of 5, 8 and 2 cels count as 3 * 8 = 24, since short columns are filled up. An
        // old-form grid with 40 children and 4 configured columns counts as 160.
        cels += grid->ValueStr() == legacy_grid_element ? children * static_cast<size_t>(std::max(3, cols))
                                                        : columns * longest;
    }
    return cels;
}

}  // namespace

qel_playlist::qel_playlist()
    : qel_filesaveable("playlist", "*.qelplaylist", translated_text("Please Select a Playlist"))
{
    set_box(0.0f, 0.0f, area_width, area_height);
    const qel_ptr<qel_widget> self(this);
    struct named_control {
        qel_button* control;
        const char* name;
        int index;
    };
    // Ties each button to its remote name and to the number on_command gets back as index. A
    // number changed here must match a case in that switch.
    const named_control controls[] = {
        {&play_button, "Play", play_command},         {&pause_button, "Pause", pause_command},
        {&next_button, "GoToNext", next_command},     {&skip_button, "SkipToNext", skip_command},
        {&previous_button, "GoToPrev", previous_command}, {&start_button, "GoToStart", start_command},
        {&go_to_cue_button, "GoToCue", go_to_cue_command},
    };
    for (const named_control& c : controls) {
        c.control->set_listener(self, c.index);
        add_named_child(c.name, qel_ptr<qel_widget>(c.control));
    }
    // The order sets the left-to-right layout in draw_transport_lines. The go-to-cue button is
    // missing because it is drawn in the second line, between the names.
    transport = {&start_button, &previous_button, &play_button, &skip_button, &pause_button, &next_button};
    for (qel_button* button : transport) {
        button->set_box(0.0f, 0.0f, 1.95f, 1.5f);
    }
    for (qel_textbutton* label : {&time_label_1, &time_label_2}) {
        label->set_box(0.0f, 0.0f, 8.8f, 1.5f);
        label->font_size = 20;
        label->set_text("00:00:00");
    }
    for (qel_textbutton* label : {&name_label_1, &name_label_2}) {
        label->set_box(0.0f, 0.0f, 13.3f, 2.0f);
        label->font_size = 16;
        label->set_text(translated_text("(no clip)"));
    }
    go_to_cue_button.set_box(0.0f, 0.0f, 3.0f, 2.0f);
    go_to_cue_button.font_size = 16;
    go_to_cue_button.set_text("");
    properties_panel.set_x2(29.6f);
    properties_panel.set_y2(8.0f);
    properties_panel.scrollbar_shown = 0;
    properties_panel.width_locked = 1;
    properties_panel.height_locked = 1;
    if (qel_widgetregistry* registry = qel_widgetregistry::instance()) {
        registry->register_widget_tick(this);
    }
    // Has to come before the scroll bars, which take their length from this grid's height and
    // width.
    qel_playlistcontainer* first = create_grid();
    vertical_scrollbar.set_box(0.0f, 0.0f, 0.5f, first->height());
    vertical_scrollbar.set_value(1.0f);
    horizontal_scrollbar.horizontal = 1;
    horizontal_scrollbar.set_box(0.0f, 0.0f, first->width(), 0.5f);
    horizontal_scrollbar.set_value(0.0f);
    if (key_panel_display* panel = key_panel_seam.get()) {
        panel->add_listener(this);
    }
}

// The panel holds a plain pointer to this object, so it is told first; a key pressed later would
// otherwise call a destroyed playlist.
qel_playlist::~qel_playlist()
{
    if (key_panel_display* panel = key_panel_seam.get()) {
        panel->remove_listener(this);
    }
    delete_grids();
}

// Grids.

qel_playlistcontainer* qel_playlist::create_grid()
{
    grids.push_back(std::make_unique<qel_playlistcontainer>(this));
    qel_playlistcontainer* made = grids.back().get();
    // The index is the grid's place in the vector, so the second grid reports as 1 and on_command
    // can make it current.
    made->set_listener(qel_ptr<qel_widget>(this), static_cast<int>(grids.size()) - 1);
    return made;
}

// Leaves current untouched. Until new grids arrive current_grid returns null, which the transport
// methods check for.
void qel_playlist::delete_grids()
{
    while (!grids.empty()) {
        grids.pop_back();
    }
}

void qel_playlist::set_current_grid(int index)
{
    // With two grids, -1 and 2 both select grid 0. The index 0 is stored even when there are no
    // grids at all.
    current = index >= 0 && static_cast<size_t>(index) < grids.size() ? index : 0;
}

qel_playlistcontainer* qel_playlist::current_grid() const
{
    return current >= 0 && static_cast<size_t>(current) < grids.size() ? grids[static_cast<size_t>(current)].get()
                                                                        : nullptr;
}

// Applies to all grids, not just the current one; the labels are refreshed afterwards because they
// show cel and row data of the rebuilt grid.
void qel_playlist::apply_grid_size()
{
    int cols = 3;
    int rows = 20;
    playlist_grid_size(cols, rows);
    for (const auto& grid : grids) {
        grid->build(cols, rows);
    }
    update_labels();
}

// Commands.

void qel_playlist::on_command(float index, float value, float, float code)
{
    const int i = static_cast<int>(index);
    const int c = static_cast<int>(code);
    // Tested before the index is looked at: a grid's change report carries the grid's index, which
    // must not select that grid here.
    if (c == qel_playlistcontainer::changed_code) {
        update_labels();
        return;
    }
    // The one command taken with the remote code, because it needs the number in value. A value of
    // 4 puts the cue at 4 and then advances from there.
    if (c == qel_code_remote && i == go_to_cue_command) {
        if (qel_playlistcontainer* grid = current_grid()) {
            grid->go_to_row(static_cast<int>(value), true);
            play();
        }
        return;
    }
    // Presses and other codes end here, so one click runs its command once.
    if (c != qel_code_release) {
        return;
    }
    switch (i) {
    case start_command:
        stop_pending();
        go_to_start();
        break;
    case previous_command:
        stop_pending();
        go_to_previous();
        break;
    case play_command:
        play();
        break;
    case pause_command:
        toggle_pause();
        break;
    case next_command:
        // Decoders are prepared before the move here; the previous and start commands leave that
        // to their own methods, which do it after the move.
        stop_pending();
        prepare_decoders();
        go_to_next();
        break;
    case skip_command:
        skip_to_next();
        break;
    case go_to_cue_command:
        ask_for_cue();
        break;
    default:
        // Grid indexes share the number range with the commands. They stay apart as long as there
        // are fewer than 1007 grids.
        if (i >= 0 && static_cast<size_t>(i) < grids.size()) {
            set_current_grid(i);
        }
        break;
    }
}

// Moves the cue without calling play, unlike the remote form of the same command.
void qel_playlist::ask_for_cue()
{
    qel_playlistcontainer* grid = current_grid();
    if (!grid) {
        return;
    }
    text_entry_request request;
    request.message = wxGetTranslation("Enter row number or name");
    request.caption = wxGetTranslation("Go to cue");
    const text_entry_answer answer = modal_dialogs::current().enter_text(request);
    grid->go_to_row_named(answer.confirmed ? answer.text.utf8_string() : std::string(), true);
}

void qel_playlist::play()
{
    if (qel_playlistcontainer* grid = current_grid()) {
        grid->advance(true);
    }
}

// Two steps: go_to_next moves the cue past one row without playing it, then advance continues from
// there. Pending end conditions are dropped first so that they do not outlive the row they belong
// to.
void qel_playlist::skip_to_next()
{
    qel_playlistcontainer* grid = current_grid();
    if (!grid) {
        return;
    }
    stop_pending();
    go_to_next();
    grid->advance(true);
}

void qel_playlist::go_to_next()
{
    qel_playlistcontainer* grid = current_grid();
    if (!grid) {
        return;
    }
    // The cue runs from 0 to row_count inclusive. With 20 rows it goes from 19 to 20 and then
    // stays, though the buttons and labels are still reset.
    if (grid->get_cue() < grid->row_count()) {
        grid->go_to_row(grid->get_cue() + 1, true);
    }
    play_button.playing = 0;
    pause_button.paused = 0;
    update_labels();
}

void qel_playlist::go_to_previous()
{
    qel_playlistcontainer* grid = current_grid();
    if (!grid) {
        return;
    }
    play_button.playing = 0;
    if (grid->get_cue() > 0) {
        // What runs is stopped before the cue moves back. At cue 0 neither step happens, so a
        // running row goes on.
        grid->stop_running();
        grid->go_to_row(grid->get_cue() - 1, true);
    }
    update_labels();
    prepare_decoders();
}

void qel_playlist::go_to_start()
{
    if (!current_grid()) {
        return;
    }
    // Start means the first grid, whichever was current. The null check above also guarantees that
    // front() exists.
    current = 0;
    grids.front()->reset_cue();
    update_labels();
    vertical_scrollbar.set_value(1.0f);
    // Both time codes are forgotten, so codes from before the jump no longer decide whether a new
    // one is followed.
    reset_timecodes();
    prepare_decoders();
}

void qel_playlist::toggle_pause()
{
    if (qel_playlistcontainer* grid = current_grid()) {
        // The grid gets the new state before the flag flips. Without a grid the flag stays as it
        // was.
        grid->pause_running(!paused);
        paused = !paused;
    }
}

// Clears the pause in both places that keep it, this object's flag and the button's, and drops end
// conditions in all grids, since one that is not current may still hold some.
void qel_playlist::stop_pending()
{
    paused = false;
    pause_button.paused = 0;
    for (const auto& grid : grids) {
        grid->drop_end_conditions();
    }
}

// Visits all cels of all grids, so the cost grows with the size of the playlist, not with the
// current row.
void qel_playlist::prepare_decoders()
{
    for (const auto& grid : grids) {
        for (int c = 0; c < grid->column_count(); ++c) {
            for (int r = 0; r < grid->row_count(); ++r) {
                if (qel_playlistitem* cel = grid->cel_at(c, r)) {
                    cel->prepare_decoders();
                }
            }
        }
    }
}

// Column 0 alone decides what is shown: a row without a cel there blanks both its name and its
// time. The time labels may be overwritten in the next draw by draw_transport_lines.
void qel_playlist::update_labels()
{
    qel_playlistcontainer* grid = current_grid();
    if (!grid) {
        return;
    }
    const int p = std::max(grid->get_cue(), 0);
    if (qel_playlistitem* cel = grid->cel_at(0, p)) {
        name_label_1.set_text(grid->row_name(p - 1));
        time_label_1.set_text(span_text(cel->remaining_time()));
    } else {
        name_label_1.set_text("");
        time_label_1.set_text("");
    }
    if (qel_playlistitem* cel = grid->cel_at(0, p + 1)) {
        name_label_2.set_text(grid->row_name(p));
        time_label_2.set_text(span_text(cel->remaining_time()));
    } else {
        name_label_2.set_text("");
        time_label_2.set_text("");
    }
    update_optimus_keys();
}

// The key panel.

bool qel_playlist::optimus_is_destination()
{
    singleton_ref<qel_config> config;
    // Any value other than 0 switches off both directions: keys are ignored and the key pictures
    // are no longer updated.
    return config->get_int("/io/optimus", "optimus_destination", 0) == 0;
}

void qel_playlist::on_io_event(int event)
{
    if (!optimus_is_destination()) {
        return;
    }
    // The tab comes forward before the key acts, and also for an event number that has no action.
    if (qel_editor* editor = qel_editor::instance()) {
        editor->show_playlist_tab();
    }
    switch (event) {
    case 1:
        go_to_previous();
        break;
    case 2:
        play();
        break;
    case 3:
        go_to_next();
        break;
    default:
        break;
    }
}

void qel_playlist::update_optimus_keys()
{
    key_panel_display* panel = key_panel_seam.get();
    qel_playlistcontainer* grid = current_grid();
    // Runs with each label refresh, so it has to end quietly when there is no panel or the keys
    // belong elsewhere.
    if (!panel || !panel->panel_exists() || !grid || !optimus_is_destination()) {
        return;
    }
    const qel_playlistitem* selected = grid->get_selected();
    if (!selected) {
        return;
    }
    // The pictures are read back from the preview textures.
    glcontextfence fence;
    // Centred on the selected cel, not on the cue: with row 5 selected, keys 1, 2 and 3 show rows
    // 4, 5 and 6.
    for (int key = 1; key <= 3; ++key) {
        show_cel_on_optimus_key(*panel, *grid, selected->column, selected->row + key - 2, key);
    }
    panel->send_key_images();
}

void qel_playlist::show_cel_on_optimus_key(key_panel_display& panel, qel_playlistcontainer& grid, int column,
                                           int row, int key)
{
    const qel_playlistitem* cel = grid.cel_at(column, row);
    if (!cel) {
        panel.clear_key_images(key);
        return;
    }
    qel_editor* editor = qel_editor::instance();
    // Preload indexes in a cel count from 1, clips from 0: index 1 fetches clip 0. The no_preload
    // value is sorted out before the subtraction.
    const qel_ptr<qel_clip> clip =
        editor && cel->preload_index != qel_playlistitem::no_preload ? editor->get_preload_clip(cel->preload_index - 1)
                                                                      : qel_ptr<qel_clip>();
    if (!clip.get()) {
        return;
    }
    const GLuint texture = clip->get_preview_texture();
    // glIsTexture answers for the current GL context, so this method relies on the fence its
    // caller holds.
    if (texture == 0 || !glIsTexture(texture)) {
        return;
    }
    panel.set_key_picture(texture, key);
    panel.draw_key_symbol(key);
    // Cue numbers shown to people count from 1: row 4 reads as cue 5.
    panel.draw_key_text(key, translated_text("Cue") + " " + std::to_string(row + 1), "", grid.comment_text(row), true,
                        false);
}

// Time code.

void qel_playlist::set_timecode_text(const std::string& text)
{
    std::lock_guard<std::mutex> guard(timecode_lock);
    incoming_timecode = text;
}

// Only sets a flag, because going to the start touches grids and widgets, which belong to the GUI
// thread.
void qel_playlist::request_goto_start()
{
    goto_start_requested = true;
}

void qel_playlist::reset_timecodes()
{
    // One lock covers both assignments, so tick never compares a cleared code with an old one.
    std::lock_guard<std::mutex> guard(timecode_lock);
    incoming_timecode = no_timecode;
    handled_timecode = no_timecode;
}

void qel_playlist::tick()
{
    qel_widget::tick();
    // Time code, the cels' own timing and remote commands move the cue: nothing waits for a person.
    outside_cause cue("cue");
    // Reads and clears in one step: several requests before a tick become one jump, and one
    // arriving later waits for the next tick. It comes ahead of the comparison below, which then
    // works on the cleared codes.
    if (goto_start_requested.exchange(false)) {
        go_to_start();
    }
    bool follow = false;
    std::string handled;
    {
        std::lock_guard<std::mutex> guard(timecode_lock);
        // A code that compares as earlier than the last handled one is ignored until a reset. An
        // equal one passes, so the grids are given the same code again on following ticks.
        if (qel_playlistcontainer::compare_timecodes(incoming_timecode, handled_timecode) >= 0) {
            handled_timecode = incoming_timecode;
            handled = handled_timecode;
            follow = true;
        }
    }
    // Works on a copy after the lock is released. The input thread does not wait for the grids,
    // and a grid that leads back to reset_timecodes cannot deadlock on the mutex.
    if (follow) {
        for (const auto& grid : grids) {
            grid->follow_timecode(handled);
        }
    }
    // Taken before the advance runs: a condition cel that jumps during it asks for the next frame.
    const bool requested = advance_requested;
    advance_requested = false;
    if (requested) {
        if (qel_playlistcontainer* grid = current_grid()) {
            grid->advance(true);
        }
    }
}

// Drawing.

void qel_playlist::draw()
{
    qel_playlistcontainer* grid = current_grid();
    if (grid) {
        go_to_cue_button.set_text(grid->next_row_number_text());
    }
    glcolor::set_color(rgba_color(0.15, 0.15, 0.15, 1.0));
    qel_widget::draw();
    glPushMatrix();
    glTranslatef(0.2f, 0.2f, 0.01f);
    properties_panel.draw();
    for (const auto& g : grids) {
        if (qel_playlistitem* cel = g->get_selected()) {
            glPushMatrix();
            glTranslatef(0.1f, 0.1f, 0.1f);
            // The selected cel is fitted to the panel on each draw; 0.2 less in both directions
            // leaves the 0.1 margin of the shift on either side.
            cel->set_box(0.0f, 0.0f, properties_panel.width() - 0.2f, properties_panel.height() - 0.2f);
            cel->draw_properties();
            glPopMatrix();
        }
    }
    glTranslatef(0.0f, properties_panel.height() + 0.2f, 0.0f);
    glcolor::set_color(rgba_color(0.25, 0.25, 0.25, 1.0));
    draw_widget_face(horizontal_scrollbar);
    glTranslatef(0.0f, horizontal_scrollbar.height() + 0.2f, 0.0f);
    draw_grids();
    glPushMatrix();
    // Right-aligned: a bar 0.5 wide starts at 29.1. The matrix is restored afterwards, so the next
    // shift counts from the top of the grids again.
    glTranslatef(29.6f - vertical_scrollbar.width(), 0.0f, 0.0f);
    glcolor::set_color(rgba_color(0.25, 0.25, 0.25, 1.0));
    draw_widget_face(vertical_scrollbar);
    glPopMatrix();
    glTranslatef(0.0f, 16.7f, 0.0f);
    draw_transport_lines();
    glPopMatrix();
}

void qel_playlist::draw_grids()
{
    glPushMatrix();
    for (const auto& g : grids) {
        const int n = g->row_count();
        if (n > 0) {
            // The bars are shared, so the last grid with rows sets them: grids of 20 and 40 rows
            // end with a page of 15 in 40. Empty grids are passed over, which keeps a zero out of
            // the ratio.
            vertical_scrollbar.set_page_ratio(15, n);
            horizontal_scrollbar.set_page_ratio(4, g->column_count());
        }
        glcolor::set_color(rgba_color(0.25, 0.25, 0.25, 1.0));
        g->draw();
        glTranslatef(g->width() + 0.2f, 0.0f, 0.0f);
    }
    glPopMatrix();
}

void qel_playlist::draw_transport_lines()
{
    std::string warp_date;
    std::string warp_time;
    qel_playlist_io* io = playlist_io_seam.get();
    // Time warp texts take over both time labels. Otherwise just the first is replaced, and only
    // while something runs, so the text from update_labels stays visible in between.
    if (io && io->time_warp_texts(warp_date, warp_time)) {
        time_label_1.set_text(warp_date);
        time_label_2.set_text(warp_time);
    } else if (qel_playlistcontainer* grid = current_grid()) {
        const int running_ms = grid->running_time();
        if (running_ms > 0) {
            time_label_1.set_text(span_text(running_ms));
        }
    }
    // Draws at the current origin and moves it right, so callers wrap a line in push and pop. Six
    // buttons of 1.95 plus the 0.05 gap take up 12.
    const auto draw_in_line = [](qel_widget& widget) {
        glcolor::set_color(rgba_color(0.35, 0.35, 0.35, 1.0));
        draw_widget_face(widget);
        glTranslatef(widget.width() + 0.05f, 0.0f, 0.0f);
    };
    glPushMatrix();
    draw_in_line(time_label_1);
    for (qel_button* button : transport) {
        draw_in_line(*button);
    }
    draw_in_line(time_label_2);
    glPopMatrix();
    glPushMatrix();
    glTranslatef(0.0f, time_label_1.height() + 0.05f, 0.0f);
    draw_in_line(name_label_1);
    draw_in_line(go_to_cue_button);
    draw_in_line(name_label_2);
    glPopMatrix();
}

// The document.

bool qel_playlist::save(const std::string& file_name)
{
    // An exception while building or writing ends in the same report and false result as a failed
    // write.
    try {
        TiXmlDocument document;
        TiXmlElement root(playlist_root);
        root.SetAttribute("VantorellPlaylistVersion2", 1918);
        for (const auto& grid : grids) {
            grid->save_xml(&root);
        }
        // TinyXML inserts a copy of the element, so the root must be complete by now; later
        // additions would not reach the file.
        document.InsertEndChild(root);
        if (save_document_atomically(document, file_name)) {
            return true;
        }
    } catch (...) {
    }
    report_error("Could not save playlist");
    return false;
}

bool qel_playlist::read_grids(const TiXmlElement& root, std::vector<std::unique_ptr<qel_playlistcontainer>>& read)
{
    // The form is decided once for the whole file: a single newer element means that load_xml
    // reads all the grids.
    const TiXmlElement* first = root.FirstChildElement(grid_element);
    const bool legacy = first == nullptr;
    if (legacy) {
        first = root.FirstChildElement(legacy_grid_element);
    }
    for (const TiXmlElement* stored = first; stored; stored = stored->NextSiblingElement()) {
        // These grids know the playlist but have no listener yet; load sets it once they are in
        // place. If reading throws, the caller's vector frees those already made.
        read.push_back(std::make_unique<qel_playlistcontainer>(this));
        if (legacy) {
            read.back()->load_legacy_xml(*stored);
        } else {
            read.back()->load_xml(stored, 0);
        }
    }
    return true;
}

bool qel_playlist::load(const std::string& file_name)
{
    glcontextfence fence;
    // The whole file is read and checked before anything of the playlist changes: a file that does
    // not parse leaves the running show as it is.
    TiXmlDocument document;
    if (!document.LoadFile(file_name)) {
        report_error(wxString::FromUTF8("Could not load playlist " + file_name + ": ") + document.ErrorDesc());
        return false;
    }
    const TiXmlElement* root = document.FirstChildElement(playlist_root);
    if (!root) {
        report_error(wxString::FromUTF8("Could not load playlist " + file_name + ": it is no playlist file"));
        return false;
    }
    // Counted on the XML alone, before any grid is built, so an oversized file costs no cels.
    // Exactly 200000 passes; an old-form grid of 66667 children at three columns makes 200001 and
    // is refused.
    if (cels_in_file(*root) > cel_budget) {
        report_error(wxString::FromUTF8("Could not load playlist " + file_name + ": it holds more than " +
                                        std::to_string(cel_budget) + " cels"));
        return false;
    }
    std::vector<std::unique_ptr<qel_playlistcontainer>> read;
    try {
        read_grids(*root, read);
    } catch (...) {
        report_error(wxString::FromUTF8("Could not load playlist " + file_name));
        return false;
    }
    // A valid root without grids is no error: the present grids stay and the show just returns to
    // the start.
    if (!read.empty()) {
        // What the grids started stops before they go.
        go_to_start();
        delete_grids();
        grids = std::move(read);
        for (size_t i = 0; i < grids.size(); ++i) {
            // Same numbering as create_grid gives, so on_command can select the loaded grids.
            grids[i]->set_listener(qel_ptr<qel_widget>(this), static_cast<int>(i));
        }
    }
    set_current_grid(0);
    // The earlier call stopped the old grids; this one sets the cue, labels and decoders for the
    // new ones.
    go_to_start();
    return true;
}

// Preloads or text lines into a column.

void qel_playlist::create_from_preloads()
{
    qel_frameloop_suspender suspend;
    qel_editor* editor = qel_editor::instance();
    const int places = editor ? static_cast<int>(editor->preload_bank.place_count()) : 0;
    int in_use = 0;
    // Stops at the first place without media: with 0 to 2 filled, 3 empty and 4 filled, the dialog
    // is offered 3.
    while (editor && in_use < places) {
        qel_preloadclip* place = editor->preload_bank.get_place(in_use);
        if (!place || !place->get_media()) {
            break;
        }
        ++in_use;
    }
    playlist_wizard_request request;
    request.title = wxGetTranslation("Preload to Playlist");
    request.places = std::max(places, 1);
    request.amount = in_use;
    const playlist_wizard_answer answer = modal_dialogs::current().playlist_wizard(request);
    if (!answer.confirmed) {
        return;
    }
    const int start = answer.from_text ? 0 : answer.start;
    int amount = answer.from_text ? static_cast<int>(answer.lines.size()) : answer.amount;
    // Limits the rows before build is asked to make room for them.
    if (amount > wizard_row_limit) {
        log_printf("qel_playlist::create_from_preloads - %d rows asked for, %d are made", amount, wizard_row_limit);
        amount = wizard_row_limit;
    }
    qel_playlistcontainer* grid = current_grid();
    if (!grid) {
        return;
    }
    int cols = 3;
    int rows = 20;
    playlist_grid_size(cols, rows);
    if (answer.rebuild) {
        // A rebuild makes room for everything: 35 lines on a configured 20 rows give 35 rows,
        // while 5 lines still give 20.
        grid->build(std::max(cols, 1), std::max(rows, amount));
    } else if (answer.column - 1 > cols) {
        message_box_request refusal;
        refusal.text = wxGetTranslation("Requested column is outside playlist,\nplease rebuild playlist");
        refusal.title = wxGetTranslation("Not enough columns");
        refusal.style = wxOK;
        modal_dialogs::current().show_message_box(refusal);
        return;
    }
    // The dialog counts columns from 1. After a rebuild a column beyond the end falls back to the
    // last: 9 with three columns gives index 2.
    const int column = std::min(answer.column - 1, cols - 1);
    static const char* const trigger_modes[] = {"default", "auto", "manual", "manual, end clip"};
    for (int j = 0; j < amount; ++j) {
        qel_playlistitem* cel = grid->cel_at(column, j);
        // Without a rebuild the amount may exceed the grid; entries that find no cel are left out.
        if (!cel) {
            continue;
        }
        cel->action = qel_playlistitem::action_trigger;
        if (answer.from_text) {
            cel->preload_index = qel_playlistitem::no_preload;
            cel->text_or_media = "text";
            cel->title_text = answer.lines[static_cast<size_t>(j)].utf8_string();
        } else {
            // Consecutive places: a start of 5 fills the rows with 5, 6, 7. The number counts from
            // 1, as the key panel code expects.
            cel->preload_index = start + j;
            cel->text_or_media = "media";
        }
        cel->clear_on_end = true;
        cel->fade_in_ms = answer.fade_in_ms;
        cel->fade_out_ms = answer.fade_out_ms;
        cel->play_mode = answer.loop_mode == "loop" ? "loop" : "oneshot";
        // Out-of-range choices take the nearest entry: -1 becomes "default" and 7 becomes "manual,
        // end clip".
        cel->trigger_mode = trigger_modes[std::clamp(answer.fade_mode, 0, 3)];
    }
    // The cels were changed directly, so labels, key pictures and decoders are brought up to date
    // here.
    go_to_start();
}
