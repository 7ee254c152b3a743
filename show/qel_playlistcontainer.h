#pragma once
// A playlist grid: one page of the playlist. Columns of cels of equal length, one editable
// comment per row (the row's number unless the operator changed it) and a cue position: the
// number of the current row counted from 1 (0 before the first row ran, -33 unset). Advancing
// runs the cel of the next row in every column and releases the cels above it; the grid keeps the
// cels whose layers may still run, per column, so later cels can fade or stop them, a pause can
// reach them and going back can remove them.
//
// It also follows time code: a row whose comment holds a time code ("00:01:30:00") runs when the
// incoming time reaches it. Texts are compared by the time code each holds, so a comment such as
// "Act 2 00:01:30:00" counts as 00:01:30:00.
//
// The grid tells its playlist (its listener) with code 1013 whenever its cue or its content
// changed. It draws the comments, the cels and the cue mark, scrolled by the playlist's scroll
// bars. GUI thread only.

#include "shell/qel_ptr.h"
#include "widgets/qel_button.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class TiXmlElement;
class qel_editabletextbutton;
class qel_layer;
class qel_playlist;
class qel_playlistitem;

class qel_playlistcontainer : public qel_button {
public:
    static constexpr int unset_cue = -33;
    static constexpr int changed_code = 1013;
    // Row pitch and column pitch of the drawing; the comment column's width.
    static constexpr float row_pitch = 1.05f;
    static constexpr float column_pitch = 9.05f;
    static constexpr float comment_width = 4.55f;

    // The grid size the settings may ask for, as the settings dialog offers it.
    static constexpr int max_configured_cols = 10;
    static constexpr int max_configured_rows = 1000;

    // Box 29 x 16.5; the configured size ("cols" 3 and "rows" 20 under
    // "/windows/misc/playlistgrid").
    explicit qel_playlistcontainer(qel_playlist* owner);
    // The configured size, each side kept within 1 and its maximum above (a value beyond is logged).
    static void configured_grid_size(int& cols, int& rows);
    ~qel_playlistcontainer() override;
    int type_id() const override { return 26; }

    // Content.
    qel_playlistitem* cel_at(int column, int row) const;
    int row_count() const;
    int column_count() const { return static_cast<int>(columns.size()); }
    // A new grid of empty cels, comments numbered from 1, nothing selected, cue reset.
    void build(int column_count, int rows);
    void clear();
    // Insert or remove a cel, a row or a column at (column, row), from a cel's context menu.
    // Removed cels and comments are deleted at the next frame.
    void edit_grid(bool column_flag, bool insert, bool row_flag, int column, int row);
    // Appends a column of cels made from the column element's children and pads the other columns
    // (every column as long as the longest); the comments follow separately.
    void append_column(const TiXmlElement& column_element);
    // Pads every column with empty cels, and the comments with numbered ones, to the longest.
    void pad_rows();
    // A new comment for the row (its number from 1), reporting to the grid with index 100 + row.
    qel_ptr<qel_editabletextbutton> create_row_comment(int row);
    std::string comment_text(int row) const;
    void set_comment_text(int row, const std::string& text);

    // The cue.
    int get_cue() const { return cue; }
    bool go_to_row(int position, bool scroll);
    bool go_to_row_named(const std::string& text, bool scroll);
    void advance(bool end_clip_check);
    bool advance_from_cel(const qel_playlistitem& cel);
    bool reset_cue();

    // Selection.
    qel_playlistitem* get_selected() const;
    void select_cel(qel_playlistitem* cel);

    // Running cels.
    void register_running(qel_playlistitem& cel, const qel_ptr<qel_layer>& layer);
    bool stop_column(int column);
    void stop_running();
    void pause_running(bool stop);
    void drop_end_conditions();
    int running_time();
    // The registered cels of the column, copied.
    std::vector<qel_ptr<qel_playlistitem>> running_in_column(int column) const;
    bool is_running(const qel_playlistitem& cel) const;

    // Time code.
    static bool is_timecode(const std::string& text);
    // The first time code in the text ("hh:mm:ss:ff"), empty when there is none.
    static std::string timecode_in(const std::string& text);
    // -1 when a holds no time code, +1 when b holds none, else the comparison of the two codes.
    static int compare_timecodes(const std::string& a, const std::string& b);
    bool follow_timecode(const std::string& time);

    // Row names and numbers.
    std::string row_name(int row) const;
    std::string next_row_number_text() const;
    void notify_changed();

    void on_command(float index, float value, float parameter, float code) override;
    void draw() override;

    // "VantorellPlaylistContainerVersion2": its columns of "PlaylistItem" elements, then the row
    // comments.
    void save_xml(TiXmlElement* parent) override;
    // Replaces the content by the element's (short columns padded).
    void load_xml(const TiXmlElement* element, int64_t base) override;
    // Replaces the content by an old "playlistcontainer" element's rows.
    void load_legacy_xml(const TiXmlElement& element);

    // Fields.

    qel_playlist* playlist;
    std::vector<std::vector<qel_ptr<qel_playlistitem>>> columns;
    std::vector<qel_ptr<qel_editabletextbutton>> row_comments;
    int cue = 0;
    // While an advance runs its cels: the row being run (releases look at it); else -33.
    int row_being_run = unset_cue;
    qel_ptr<qel_playlistitem> selected;
    int last_auto_advanced_row = unset_cue;
    std::map<int, std::vector<qel_ptr<qel_playlistitem>>> running;
    std::set<std::string> fired_timecodes;

private:
    qel_playlistitem* new_cel(int column, int row);
    // Every cel's column and row to its position.
    void renumber();
    // Deletes at once (clear) or at the next frame (edits).
    static void discard(qel_widget* widget, bool deferred);
    void draw_cue_mark(float width);
};
