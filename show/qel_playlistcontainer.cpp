/*
 * Holds a grid of cels with one comment per row, runs it row by row and stores it as XML. The grid
 * is filled by build, load_xml or load_legacy_xml, which each start with clear; row_count reads
 * the first column, so the columns have to be brought to equal length before rows are used.
 * advance runs the row at the cue and then moves on through go_to_row, which clicks, names and
 * time codes use as well. Cels with a live layer are listed through register_running, and
 * stop_column and pause_running work from that list.
 */
#include "show/qel_playlistcontainer.h"

#include "compositing/qel_layer.h"
#include "compositing/qel_trackmanager.h"
#include "compositing/translated_text.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "show/qel_playlist.h"
#include "show/qel_playlistitem.h"
#include "widgets/qel_textbutton.h"
#include "widgets/qel_widgetregistry.h"

#include <GL/glew.h>
#include <regex.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const char* const grid_settings = "/windows/misc/playlistgrid";

// The time-code pattern, compiled once for the program's life.
const regex_t* timecode_pattern()
{
    // The static initialiser runs regcomp on the first call only. A failed compile is remembered,
    // and callers then get null, which timecode_in treats as no match. The pattern has no anchors,
    // so a code is found inside longer text; minutes and seconds stop at 59, the last pair at 39.
    static regex_t pattern;
    static const bool compiled =
        regcomp(&pattern, "[0-9][0-9]:[0-5][0-9]:[0-5][0-9]:[0-3][0-9]", REG_EXTENDED) == 0;
    return compiled ? &pattern : nullptr;
}

// An optional sign followed by digits only, or nothing at all.
bool is_plain_number(const std::string& text)
{
    // "+12" and "12" pass, while "3.1" fails on its dot. Empty text and a lone sign pass too, so
    // row_name treats a blank comment like a plain number.
    size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

void qel_playlistcontainer::configured_grid_size(int& cols, int& rows)
{
    singleton_ref<qel_config> config;
    cols = config->get_int_within(grid_settings, "cols", 3, 1, max_configured_cols);
    rows = config->get_int_within(grid_settings, "rows", 20, 1, max_configured_rows);
}

qel_playlistcontainer::qel_playlistcontainer(qel_playlist* owner) : playlist(owner)
{
    set_box(0.0f, 0.0f, 29.0f, 16.5f);
    int cols = 3;
    int rows = 20;
    configured_grid_size(cols, rows);
    build(cols, rows);
}

// Dropping a qel_ptr does not delete its widget (edit_grid erases the pointer and then discards
// the object), so the cels and comments have to be deleted through clear.
qel_playlistcontainer::~qel_playlistcontainer()
{
    clear();
}

// Content.

qel_playlistitem* qel_playlistcontainer::cel_at(int column, int row) const
{
    if (column < 0 || column >= column_count() || row < 0 || row >= row_count()) {
        return nullptr;
    }
    const std::vector<qel_ptr<qel_playlistitem>>& cels = columns[static_cast<size_t>(column)];
    // The check above measures the first column only. During loading a column can be shorter than
    // that, so its own length is tested too and a missing cel reads as null.
    return static_cast<size_t>(row) < cels.size() ? cels[static_cast<size_t>(row)].get() : nullptr;
}

int qel_playlistcontainer::row_count() const
{
    // The first column stands for the whole grid, which holds once pad_rows or an edit has left
    // the columns equally long. Without columns there are no rows, even if comments exist.
    return columns.empty() ? 0 : static_cast<int>(columns.front().size());
}

qel_playlistitem* qel_playlistcontainer::new_cel(int column, int row)
{
    return new qel_playlistitem(this, column, row);
}

// Null is accepted and ignored. A deferred deletion needs the widget registry; when there is none
// the widget is deleted at once even if deferral was asked for.
void qel_playlistcontainer::discard(qel_widget* widget, bool deferred)
{
    if (!widget) {
        return;
    }
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    if (deferred && registry) {
        registry->queue_widget_deletion(widget);
    } else {
        delete widget;
    }
}

qel_ptr<qel_editabletextbutton> qel_playlistcontainer::create_row_comment(int row)
{
    auto* comment = new qel_editabletextbutton;
    comment->set_text(std::to_string(row + 1));
    // The offset of 100 is taken off again in on_command: row 4 shows "5", reports with index 104
    // and comes back as 4. Both places have to change together.
    comment->set_listener(qel_ptr<qel_widget>(this), 100 + row);
    return qel_ptr<qel_editabletextbutton>(comment);
}

std::string qel_playlistcontainer::comment_text(int row) const
{
    if (row < 0 || static_cast<size_t>(row) >= row_comments.size()) {
        return "";
    }
    const qel_editabletextbutton* comment = row_comments[static_cast<size_t>(row)].get();
    return comment ? comment->get_text() : "";
}

// A row that has no comment yet is skipped silently, so the comments must exist before texts are
// set; load_xml calls pad_rows first for this reason.
void qel_playlistcontainer::set_comment_text(int row, const std::string& text)
{
    if (row >= 0 && static_cast<size_t>(row) < row_comments.size()) {
        if (qel_editabletextbutton* comment = row_comments[static_cast<size_t>(row)].get()) {
            comment->set_text(text);
        }
    }
}

void qel_playlistcontainer::clear()
{
    for (std::vector<qel_ptr<qel_playlistitem>>& cels : columns) {
        for (qel_ptr<qel_playlistitem>& cel : cels) {
            // The plain pointer is read before the qel_ptr lets go of it, as discard still needs
            // it. This release belongs to the pointer and is not the cel's own release that
            // advance calls.
            qel_playlistitem* doomed = cel.get();
            cel.release();
            discard(doomed, false);
        }
    }
    columns.clear();
    for (qel_ptr<qel_editabletextbutton>& comment : row_comments) {
        qel_editabletextbutton* doomed = comment.get();
        comment.release();
        discard(doomed, false);
    }
    row_comments.clear();
    running.clear();
    // The columns are already empty here, so the stop_running inside reset_cue reaches no deleted
    // cel, and with zero rows the cue ends up at unset_cue.
    select_cel(nullptr);
    reset_cue();
}

void qel_playlistcontainer::build(int column_total, int rows)
{
    clear();
    // A negative size would turn into a huge number in the cast to size_t, so it is raised to 0
    // and gives an empty grid.
    column_total = std::max(column_total, 0);
    rows = std::max(rows, 0);
    columns.resize(static_cast<size_t>(column_total));
    for (int c = 0; c < column_total; ++c) {
        for (int r = 0; r < rows; ++r) {
            columns[static_cast<size_t>(c)].emplace_back(new_cel(c, r));
        }
    }
    for (int r = 0; r < rows; ++r) {
        row_comments.push_back(create_row_comment(r));
    }
    select_cel(nullptr);
    // clear left the cue unset because the grid was empty then. With the rows in place a second
    // reset puts it at 0, provided there are at least two rows.
    reset_cue();
}

// The new column keeps the length of its element and the others are left as they are. The caller
// runs pad_rows after the last column; until then row_count may not fit every column.
void qel_playlistcontainer::append_column(const TiXmlElement& column_element)
{
    const int c = column_count();
    columns.emplace_back();
    int r = 0;
    for (const TiXmlElement* stored = column_element.FirstChildElement(); stored; stored = stored->NextSiblingElement()) {
        qel_playlistitem* cel = new_cel(c, r++);
        columns.back().emplace_back(cel);
        cel->load_xml(stored, 0);
    }
}

// The longest column sets the length: with columns of 20, 18 and 20 cels the second gets new cels
// for rows 18 and 19. Comments are only added here, never removed.
void qel_playlistcontainer::pad_rows()
{
    size_t rows = 0;
    for (const auto& cels : columns) {
        rows = std::max(rows, cels.size());
    }
    for (size_t c = 0; c < columns.size(); ++c) {
        while (columns[c].size() < rows) {
            columns[c].emplace_back(new_cel(static_cast<int>(c), static_cast<int>(columns[c].size())));
        }
    }
    while (row_comments.size() < rows) {
        row_comments.push_back(create_row_comment(static_cast<int>(row_comments.size())));
    }
}

// Cels carry their own column and row, which go_to_row, register_running and advance_from_cel rely
// on. Each insertion or removal shifts positions, so edit_grid calls this before it notifies:
// after row 3 is removed, the cel that was in row 4 must say 3.
void qel_playlistcontainer::renumber()
{
    for (size_t c = 0; c < columns.size(); ++c) {
        for (size_t r = 0; r < columns[c].size(); ++r) {
            if (qel_playlistitem* cel = columns[c][r].get()) {
                cel->column = static_cast<int>(c);
                cel->row = static_cast<int>(r);
            }
        }
    }
    // A comment reports its row as it is now, so a click on it still names its own row.
    const qel_ptr<qel_widget> self(this);
    for (size_t r = 0; r < row_comments.size(); ++r) {
        if (qel_editabletextbutton* comment = row_comments[r].get()) {
            comment->set_listener(self, 100 + static_cast<int>(r));
        }
    }
}

// The flags choose one of six edits: column_flag means a whole column whatever row_flag says,
// otherwise row_flag means a whole row, and neither means a single cel. Each edit leaves the
// columns equally long. A removal outside the grid, or a cel edit in a column that does not exist,
// returns early without renumbering or notifying, while positions for inserting are clamped.
void qel_playlistcontainer::edit_grid(bool column_flag, bool insert, bool row_flag, int column, int row)
{
    // This is the count before the edit; the branches below change what row_count() returns.
    const int rows = row_count();
    // Deletion is deferred because the edit can come from the context menu of the very cel being
    // removed, which may still be in use during this call.
    const auto remove_cel = [](std::vector<qel_ptr<qel_playlistitem>>& cels, int r) {
        if (r >= 0 && static_cast<size_t>(r) < cels.size()) {
            qel_playlistitem* doomed = cels[static_cast<size_t>(r)].get();
            cels.erase(cels.begin() + r);
            discard(doomed, true);
        }
    };
    const auto remove_comment = [this](int r) {
        if (r >= 0 && static_cast<size_t>(r) < row_comments.size()) {
            qel_editabletextbutton* doomed = row_comments[static_cast<size_t>(r)].get();
            row_comments.erase(row_comments.begin() + r);
            discard(doomed, true);
        }
    };
    const auto insert_comment = [this](int r, const std::string& text) {
        // With empty text the comment keeps the number create_row_comment gave it, so inserting at
        // index 4 shows "5". The comments below keep their texts and only get new listener indexes
        // from renumber.
        r = std::clamp(r, 0, static_cast<int>(row_comments.size()));
        qel_ptr<qel_editabletextbutton> comment = create_row_comment(r);
        if (!text.empty()) {
            comment->set_text(text);
        }
        row_comments.insert(row_comments.begin() + r, comment);
    };
    if (!column_flag && insert && !row_flag) {
        // Insert a cel: the others of its column move down, every other column grows at its end.
        if (column < 0 || column >= column_count()) {
            return;
        }
        for (int c = 0; c < column_count(); ++c) {
            auto& cels = columns[static_cast<size_t>(c)];
            if (c == column) {
                const int at = std::clamp(row, 0, static_cast<int>(cels.size()));
                cels.insert(cels.begin() + at, qel_ptr<qel_playlistitem>(new_cel(c, at)));
            } else {
                cels.emplace_back(new_cel(c, static_cast<int>(cels.size())));
            }
        }
        // Comments follow the first column: a cel inserted there pushes the comments down along
        // with its neighbours. In any other column the rows keep their comments and the extra row
        // at the end gets a new one.
        if (column == 0) {
            insert_comment(row, "");
        } else {
            // The columns have already grown, so row_count() is the number of the new last row: a
            // grid of 20 rows gets a comment "21".
            insert_comment(static_cast<int>(row_comments.size()), std::to_string(row_count()));
        }
    } else if (!column_flag && !insert && !row_flag) {
        // Remove a cel: the column keeps its length with an empty cel at its end.
        if (column < 0 || column >= column_count() || row < 0 || row >= rows) {
            return;
        }
        auto& cels = columns[static_cast<size_t>(column)];
        remove_cel(cels, row);
        // The size is read after the removal, so the new cel gets the index of the last row. Row
        // count and comments stay unchanged.
        cels.emplace_back(new_cel(column, static_cast<int>(cels.size())));
    } else if (!column_flag && insert && row_flag) {
        const int at = std::clamp(row, 0, rows);
        for (int c = 0; c < column_count(); ++c) {
            auto& cels = columns[static_cast<size_t>(c)];
            cels.insert(cels.begin() + at, qel_ptr<qel_playlistitem>(new_cel(c, at)));
        }
        // The new row is named after the one above it: below a row called "7" it becomes "7.1",
        // and at the top it is "1". The dot keeps it from counting as a plain number in row_name.
        insert_comment(at, at > 0 ? comment_text(at - 1) + ".1" : "1");
    } else if (!column_flag && !insert && row_flag) {
        if (row < 0 || row >= rows) {
            return;
        }
        for (auto& cels : columns) {
            remove_cel(cels, row);
        }
        remove_comment(row);
    } else if (column_flag && insert) {
        const int at = std::clamp(column, 0, column_count());
        std::vector<qel_ptr<qel_playlistitem>> cels;
        for (int r = 0; r < rows; ++r) {
            cels.emplace_back(new_cel(at, r));
        }
        columns.insert(columns.begin() + at, std::move(cels));
    } else if (column_flag && !insert) {
        if (column < 0 || column >= column_count()) {
            return;
        }
        auto& cels = columns[static_cast<size_t>(column)];
        // Emptying from the end avoids shifting the remaining cels on each erase.
        while (!cels.empty()) {
            remove_cel(cels, static_cast<int>(cels.size()) - 1);
        }
        columns.erase(columns.begin() + column);
        // The deleted cels must not stay listed as running in this column.
        running.erase(column);
    }
    renumber();
    notify_changed();
}

// The cue.

bool qel_playlistcontainer::go_to_row(int position, bool scroll)
{
    cue = position;
    // Any cue move lets a row advance on its own again. advance_from_cel therefore sets its mark
    // after advance, which ends in this method.
    last_auto_advanced_row = unset_cue;
    if (scroll && playlist) {
        // The bar reads 1 at the top and 0 at the bottom, and the view starts position - 4 rows
        // down. With 20 rows and a height of 16.5 the span is 21 - 16.5 = 4.5; position 6 gives 1
        // - 2.1 / 4.5, about 0.53, which draw turns back into a shift of two rows. A grid that
        // fits stays at 1.
        const float span = static_cast<float>(row_count()) * row_pitch - height();
        const float value =
            span > 0.0f ? 1.0f - static_cast<float>(std::max(0, position - 4)) * row_pitch / span : 1.0f;
        playlist->vertical_scrollbar.set_value(std::clamp(value, 0.0f, 1.0f));
    }
    // The selection follows the cue down its own column, but only onto a cel with an action; an
    // empty one leaves the selection and the editors alone.
    if (qel_playlistitem* chosen = selected.get()) {
        qel_playlistitem* follower = cel_at(chosen->column, position - 1);
        if (follower && follower->action != 0) {
            select_cel(follower);
        }
    }
    notify_changed();
    return true;
}

bool qel_playlistcontainer::go_to_row_named(const std::string& text, bool scroll)
{
    for (size_t r = 0; r < row_comments.size(); ++r) {
        // The comment only has to begin with the text, and the first match wins, so "1" also finds
        // "10" if that row comes first. Empty text matches the first row. The row found becomes
        // the current one, and the next advance runs the row below it.
        if (comment_text(static_cast<int>(r)).compare(0, text.size(), text) == 0) {
            return go_to_row(static_cast<int>(r) + 1, scroll);
        }
    }
    return false;
}

// Runs the row at the cue in each column and releases the cels above it. With end_clip_check set,
// a current row that holds a manual end clip with a layer is played to its end instead, and the
// cue stays where it is.
void qel_playlistcontainer::advance(bool end_clip_check)
{
    const int rows = row_count();
    // An unset cue of -33 becomes 0 and starts at the first row; a cue past the end falls back to
    // the last row. An empty grid gives 0, where cel_at returns null.
    cue = std::clamp(cue, 0, std::max(rows - 1, 0));
    if (end_clip_check && cue > 0) {
        for (int c = 0; c < column_count(); ++c) {
            qel_playlistitem* cel = cel_at(c, cue - 1);
            if (cel && cel->is_manual_end_clip() && cel->layer.get()) {
                cel->play_to_end();
                return;
            }
        }
    }
    // The row is kept apart from the cue, because a cel may move the cue while it runs and the
    // remaining columns must still run this same row.
    const int r = cue;
    row_being_run = r;
    for (int c = 0; c < column_count(); ++c) {
        if (qel_playlistitem* cel = cel_at(c, r)) {
            cel->run();
        }
        for (int above = r - 1; above >= 0; --above) {
            if (qel_playlistitem* cel = cel_at(c, above)) {
                cel->release();
            }
        }
    }
    row_being_run = unset_cue;
    // A condition cel may have moved the cue: the advance goes on from where it is now.
    go_to_row(cue + 1, true);
}

bool qel_playlistcontainer::advance_from_cel(const qel_playlistitem& cel)
{
    // Several cels of one row can each ask to advance when they finish. The first request counts;
    // the rest are refused until the cue is moved in some other way.
    if (cel.row == last_auto_advanced_row) {
        return false;
    }
    const int from = cel.row;
    advance(true);
    // Set only now, since the go_to_row inside advance clears the mark.
    last_auto_advanced_row = from;
    return true;
}

bool qel_playlistcontainer::reset_cue()
{
    // Forgetting the fired codes lets time code start the same rows again after a reset.
    fired_timecodes.clear();
    stop_running();
    last_auto_advanced_row = unset_cue;
    // A grid of fewer than two rows gets no cue; the result tells the caller whether one was set.
    const bool rows = row_count() >= 2;
    cue = rows ? 0 : unset_cue;
    return rows;
}

// Selection.

qel_playlistitem* qel_playlistcontainer::get_selected() const
{
    return selected.get();
}

void qel_playlistcontainer::select_cel(qel_playlistitem* cel)
{
    selected = cel ? qel_ptr<qel_playlistitem>(cel) : qel_ptr<qel_playlistitem>();
    if (cel) {
        cel->load_into_editors();
    }
}

// Running cels.

void qel_playlistcontainer::register_running(qel_playlistitem& cel, const qel_ptr<qel_layer>& layer)
{
    std::vector<qel_ptr<qel_playlistitem>>& cels = running[cel.column];
    const auto found =
        std::find_if(cels.begin(), cels.end(), [&cel](const qel_ptr<qel_playlistitem>& p) { return p.get() == &cel; });
    if (layer.get()) {
        if (found == cels.end()) {
            cels.emplace_back(&cel);
        }
        return;
    }
    if (found != cels.end()) {
        cels.erase(found);
    }
    // The lookup at the top creates an entry even for a cel that was never listed. An empty one is
    // removed because running_time looks only at the first entry.
    if (cels.empty()) {
        running.erase(cel.column);
    }
}

std::vector<qel_ptr<qel_playlistitem>> qel_playlistcontainer::running_in_column(int column) const
{
    const auto found = running.find(column);
    return found == running.end() ? std::vector<qel_ptr<qel_playlistitem>>() : found->second;
}

bool qel_playlistcontainer::is_running(const qel_playlistitem& cel) const
{
    for (const auto& entry : running) {
        for (const qel_ptr<qel_playlistitem>& p : entry.second) {
            if (p.get() == &cel) {
                return true;
            }
        }
    }
    return false;
}

bool qel_playlistcontainer::stop_column(int column)
{
    qel_trackmanager* tracks = qel_trackmanager::instance();
    bool stopped = false;
    // running_in_column returns a copy, so register_running can shorten the real list while this
    // loop goes on. A cel leaves the list only if its layer was really deleted.
    for (const qel_ptr<qel_playlistitem>& entry : running_in_column(column)) {
        qel_playlistitem* cel = entry.get();
        if (cel && cel->layer.get() && tracks && tracks->delete_layer(cel->layer)) {
            register_running(*cel, qel_ptr<qel_layer>());
            stopped = true;
        }
    }
    return stopped;
}

// Goes through the whole grid and not just the list, so cels that were never registered are
// stopped too.
void qel_playlistcontainer::stop_running()
{
    running.clear();
    for (auto& cels : columns) {
        for (qel_ptr<qel_playlistitem>& cel : cels) {
            if (qel_playlistitem* c = cel.get()) {
                c->stop();
            }
        }
    }
}

void qel_playlistcontainer::pause_running(bool stop)
{
    // The loop works on a copy, so a cel that changes its registration while being paused cannot
    // invalidate the iterators.
    const auto table = running;
    for (const auto& entry : table) {
        for (const qel_ptr<qel_playlistitem>& cel : entry.second) {
            if (qel_playlistitem* c = cel.get()) {
                c->stop_or_resume(stop);
            }
        }
    }
}

void qel_playlistcontainer::drop_end_conditions()
{
    for (auto& cels : columns) {
        for (qel_ptr<qel_playlistitem>& cel : cels) {
            if (qel_playlistitem* c = cel.get()) {
                c->drop_end_condition();
            }
        }
    }
}

// The current row answers through its cel in the first column. When the cue points at no current
// row, as at 0 or -33, the first listed cel of the lowest column is asked instead.
int qel_playlistcontainer::running_time()
{
    if (cue - 1 >= 0 && cue - 1 < row_count()) {
        qel_playlistitem* cel = cel_at(0, cue - 1);
        return cel ? cel->remaining_time() : 0;
    }
    if (running.empty() || running.begin()->second.empty()) {
        return 0;
    }
    qel_playlistitem* first = running.begin()->second.front().get();
    if (!first) {
        running.clear();
        return 0;
    }
    return first->remaining_time();
}

// Time code.

std::string qel_playlistcontainer::timecode_in(const std::string& text)
{
    const regex_t* pattern = timecode_pattern();
    regmatch_t match[1];
    if (!pattern || regexec(pattern, text.c_str(), 1, match, 0) != 0 || match[0].rm_so < 0) {
        return "";
    }
    // The match offsets count bytes: in "Cue 00:01:30:00" they are 4 and 15, which cuts out 11
    // characters.
    return text.substr(static_cast<size_t>(match[0].rm_so), static_cast<size_t>(match[0].rm_eo - match[0].rm_so));
}

bool qel_playlistcontainer::is_timecode(const std::string& text)
{
    return !timecode_in(text).empty();
}

// If neither text holds a code the result is -1, because a is tested first, so swapping the
// arguments does not flip the sign there. Plain string order is time order, as the codes have a
// fixed width and leading zeros.
int qel_playlistcontainer::compare_timecodes(const std::string& a, const std::string& b)
{
    const std::string code_a = timecode_in(a);
    if (code_a.empty()) {
        return -1;
    }
    const std::string code_b = timecode_in(b);
    if (code_b.empty()) {
        return 1;
    }
    return std::strcmp(code_a.c_str(), code_b.c_str());
}

// Picks the latest row whose code has been reached and starts it once. Codes jumped over are not
// made up for: with rows at 00:01:00:00 and 00:02:00:00, a first time of 00:02:10:00 starts only
// the second. True means a code was newly marked as fired.
bool qel_playlistcontainer::follow_timecode(const std::string& time)
{
    const std::string now = timecode_in(time);
    if (now.empty()) {
        return false;
    }
    // The rows by the time code their comment holds; of two rows with the same code the later.
    std::map<std::string, int> coded_rows;
    for (size_t r = 0; r < row_comments.size(); ++r) {
        const std::string code = timecode_in(comment_text(static_cast<int>(r)));
        if (!code.empty()) {
            coded_rows[code] = static_cast<int>(r);
        }
    }
    // The latest coded row not after the time.
    auto target = coded_rows.end();
    for (auto it = coded_rows.rbegin(); it != coded_rows.rend(); ++it) {
        if (it->first <= now) {
            // A reverse iterator's base lies one element further on, so stepping back gives the
            // element just tested.
            target = std::prev(it.base());
            break;
        }
    }
    if (target == coded_rows.end() || fired_timecodes.count(target->first)) {
        return false;
    }
    // If the row is already the current one it is only marked as fired. Otherwise the cue is put
    // on it, so that the advance requested from the playlist runs this row.
    if (cue != target->second + 1) {
        go_to_row(target->second, true);
        if (playlist) {
            playlist->request_advance();
        }
    }
    fired_timecodes.insert(target->first);
    return true;
}

// Names.

std::string qel_playlistcontainer::row_name(int row) const
{
    if (row < 0 || row >= row_count()) {
        return translated_text("-");
    }
    const std::string comment = comment_text(row);
    // A comment the operator has worded is the name itself. A bare number or blank gives way to
    // the text of the first trigger cel in the row, and stays if there is none.
    if (is_plain_number(comment)) {
        for (int c = 0; c < column_count(); ++c) {
            qel_playlistitem* cel = cel_at(c, row);
            if (cel && cel->action == qel_playlistitem::action_trigger) {
                return cel->shown_text();
            }
        }
    }
    return comment;
}

std::string qel_playlistcontainer::next_row_number_text() const
{
    const int next = cue + 1;
    return next >= 0 && next < row_count() ? std::to_string(next) : "";
}

void qel_playlistcontainer::notify_changed()
{
    // The listener may be absent, and then the change goes unreported.
    if (qel_widget* owner = listener.get()) {
        owner->on_command(static_cast<float>(listener_index), 0.0f, 0.0f, static_cast<float>(changed_code));
    }
}

void qel_playlistcontainer::on_command(float index, float, float, float code)
{
    // Undoes the offset from create_row_comment. Releasing the button on comment 5 (index 104)
    // sets the cue to 4, so the next advance runs that row; the view does not scroll.
    const int i = static_cast<int>(index) - 100;
    if (i >= 0 && static_cast<size_t>(i) < row_comments.size() && static_cast<int>(code) == qel_code_release) {
        go_to_row(i, false);
    }
}

// Drawing.

void qel_playlistcontainer::draw()
{
    qel_button::draw();
    draw_box_outline();
    const qel_rect& screen = get_screen_rect();
    scissor_state saved;
    intersect_scissor(screen.x1, screen.y1, screen.x2, screen.y2, saved);
    if (!columns.empty()) {
        const int rows = row_count();
        const float content_height = static_cast<float>(rows) * row_pitch;
        // The extra half column, 4.525, makes room for the comments. Three columns come to 31.675,
        // so a grid 29 wide can scroll sideways by 2.675.
        const float content_width = (static_cast<float>(column_count()) + 0.5f) * column_pitch;
        const float vertical = playlist ? playlist->vertical_scrollbar.get_value() : 1.0f;
        const float horizontal = playlist ? playlist->horizontal_scrollbar.get_value() : 0.0f;
        const float shift_up = content_height > height() ? (1.0f - vertical) * (content_height - height()) : 0.0f;
        const float shift_left = content_width > width() ? (content_width - width()) * horizontal : 0.0f;
        const int running_ms = running_time();
        const qel_playlistitem* chosen = selected.get();
        glPushMatrix();
        // The origin moves to the grid's top left corner, so rows lie at negative y: row 0 has its
        // lower edge at -1.05.
        glTranslatef(0.05f - shift_left, height() + shift_up, 0.01f);
        for (int r = 0; r < rows; ++r) {
            // The row's top edge against the grid's top edge: only rows in view are drawn.
            const float offset = shift_up - row_pitch * static_cast<float>(r);
            // Unscrolled and 16.5 high, row 16 at -16.8 is still drawn and row 17 at -17.85 is
            // not. The margins keep partly visible rows, and the scissor cuts off what sticks out.
            if (offset < -(height() + 1.0f) || offset > 1.0f + row_pitch) {
                continue;
            }
            const float y = -row_pitch * static_cast<float>(r + 1);
            if (qel_editabletextbutton* comment = row_comments.size() > static_cast<size_t>(r)
                                                       ? row_comments[static_cast<size_t>(r)].get()
                                                       : nullptr) {
                comment->set_box(0.0f, 0.0f, 4.5f, 1.0f);
                // The current row's comment turns green only while time remains.
                const bool current = cue == r + 1 && running_ms > 0;
                glcolor::set_color(current ? rgba_color(0.1, 0.6, 0.1, 1.0) : rgba_color(0.5, 0.5, 0.5, 1.0));
                glPushMatrix();
                glTranslatef(0.0f, y, 0.0f);
                draw_widget_face(*comment);
                glPopMatrix();
            }
            for (int c = 0; c < column_count(); ++c) {
                qel_playlistitem* cel = cel_at(c, r);
                if (!cel) {
                    continue;
                }
                cel->set_box(0.0f, 0.0f, 9.0f, 1.0f);
                if (cel == chosen) {
                    glcolor::set_color(rgba_color(0.6, 0.0, 0.0, 1.0));
                } else {
                    const double shade = c % 2 == 0 ? 0.35 * 0.95 : 0.35;
                    glcolor::set_color(rgba_color(shade, shade, shade, 1.0));
                }
                glPushMatrix();
                glTranslatef(comment_width + column_pitch * static_cast<float>(c), y, 0.0f);
                cel->draw_cel();
                glPopMatrix();
            }
        }
        draw_cue_mark(content_width);
        glPopMatrix();
    }
    // Restored outside the condition, because the scissor was narrowed for an empty grid as well.
    apply_scissor(saved);
}

// Draws three sides around the current row, open towards the comments. At cue 3 the lines run from
// y -2.15 to -3.15, the edges of row 2's cels. It expects the translation set up in draw.
void qel_playlistcontainer::draw_cue_mark(float content_width)
{
    const float p = static_cast<float>(cue);
    const float right = content_width - 0.05f * static_cast<float>(column_count()) + 0.15f;
    glcolor::set_color(rgba_color(1.0, 1.0, 1.0, 1.0));
    glBegin(GL_LINE_STRIP);
    glVertex3f(comment_width, -row_pitch * (p - 1.0f) - 0.05f, 0.02f);
    glVertex3f(right, -row_pitch * (p - 1.0f) - 0.05f, 0.02f);
    glVertex3f(right, -row_pitch * p, 0.02f);
    glVertex3f(comment_width, -row_pitch * p, 0.02f);
    glEnd();
}

// The grid element.

void qel_playlistcontainer::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        return;
    }
    TiXmlElement grid("VantorellPlaylistContainerVersion2");
    for (auto& cels : columns) {
        TiXmlElement column("PlaylistContainerCol");
        for (qel_ptr<qel_playlistitem>& cel : cels) {
            if (qel_playlistitem* c = cel.get()) {
                c->save_xml(&column);
            }
        }
        // InsertEndChild stores a copy, so each column must be complete before it is inserted, and
        // the grid before it goes into the parent.
        grid.InsertEndChild(column);
    }
    for (size_t r = 0; r < row_comments.size(); ++r) {
        TiXmlElement comment("PlaylistContainerRowComment");
        comment.SetAttribute("RowComment", comment_text(static_cast<int>(r)));
        grid.InsertEndChild(comment);
    }
    parent->InsertEndChild(grid);
}

void qel_playlistcontainer::load_xml(const TiXmlElement* element, int64_t)
{
    clear();
    if (!element) {
        return;
    }
    for (const TiXmlElement* column = element->FirstChildElement("PlaylistContainerCol"); column;
         column = column->NextSiblingElement("PlaylistContainerCol")) {
        append_column(*column);
    }
    // A file whose columns differ in length: the short ones are padded with empty cels.
    pad_rows();
    const TiXmlElement* comment = element->FirstChildElement("PlaylistContainerRowComment");
    // Comments are matched to rows by order. Surplus ones are ignored, and rows without one keep
    // their number.
    for (int r = 0; r < row_count() && comment; ++r) {
        const char* text = comment->Attribute("RowComment");
        set_comment_text(r, text ? text : "");
        comment = comment->NextSiblingElement("PlaylistContainerRowComment");
    }
    renumber();
    notify_changed();
}

void qel_playlistcontainer::load_legacy_xml(const TiXmlElement& element)
{
    clear();
    int cols = 3;
    int rows = 20;
    configured_grid_size(cols, rows);
    // The conversion fills columns 0 to 2, so there are at least three even if fewer are
    // configured. The number of rows comes from the element, not from the setting.
    columns.resize(static_cast<size_t>(std::max(3, cols)));
    const auto number = [](const TiXmlElement& e, const char* name) {
        const char* text = e.Attribute(name);
        // A missing attribute and text that is not a number both count as 0.
        return text ? std::atoi(text) : 0;
    };
    const auto text_of = [](const TiXmlElement& e, const char* name) {
        const char* text = e.Attribute(name);
        return std::string(text ? text : "");
    };
    int d = 0;
    for (const TiXmlElement* stored = element.FirstChildElement("playlistelement"); stored;
         stored = stored->NextSiblingElement(), ++d) {
        for (size_t c = 0; c < columns.size(); ++c) {
            qel_playlistitem* cel = new_cel(static_cast<int>(c), d);
            columns[c].emplace_back(cel);
            if (c == 0) {
                cel->action = qel_playlistitem::action_trigger;
                cel->clear_on_end = true;
                cel->play_mode = text_of(*stored, "playmode");
                cel->fade_in_ms = number(*stored, "fadeintime");
                cel->fade_out_ms = number(*stored, "fadeouttime");
                cel->preload_index = number(*stored, "preloadnumber");
                cel->trigger_mode = "default";
                if (number(*stored, "crossfade") != 0) {
                    cel->trigger_mode = "auto";
                }
                // Tested after "crossfade", so "manual" wins when both are set.
                if (number(*stored, "crossfade_manual") != 0) {
                    cel->trigger_mode = "manual";
                }
            } else if (c == 1) {
                const std::string keystone = text_of(*stored, "keystonefile");
                // Other file names leave the cel empty, without a keystone action.
                if (keystone.find("qelkeystone") != std::string::npos) {
                    cel->action = qel_playlistitem::action_keystone;
                    cel->keystone_file = keystone;
                }
            } else if (c == 2) {
                const std::string command = text_of(*stored, "iocommand");
                if (!command.empty()) {
                    cel->action = qel_playlistitem::action_io_command;
                    cel->io_command = command;
                }
            }
        }
        qel_ptr<qel_editabletextbutton> comment = create_row_comment(d);
        comment->set_text(text_of(*stored, "playtitle"));
        row_comments.push_back(comment);
    }
    notify_changed();
}
