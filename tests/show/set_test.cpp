// The set and its patches on the real track manager: storing and recalling tracks, the cue
// cursor and remote cue values, set files (written atomically, read by an independent reader,
// damaged files refused with the set kept), the default set, and the patch list's undo history.
#include "show/qel_patch.h"
#include "show/qel_set.h"

#include "show/qel_editor.h"
#include "shell/framebuffer_object.h"
#include "widgets/modal_dialogs.h"
#include "widgets/qel_valueanimator.h"

#include "tests/compositing/compositing_scene.h"
#include "tests/support/scoped_environment_variable.h"

#include "shell/base64.h"

#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's count of the bytes its allocator holds (its public interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <wx/dir.h>

#include "media/freeimage_bitmap.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Answers the set's questions: the patch name, and whether to replace.
class scripted_dialogs : public modal_dialogs {
public:
    // The question is recorded before the answer is built, so a test can check both what was
    // offered and what came of it. The answer is read from name and name_confirmed at each call,
    // so a test may change them between two stores.
    text_entry_answer enter_text(const text_entry_request& request) override
    {
        asked_name_default = request.default_text.utf8_string();
        asked_name_box = request.caption.utf8_string() + " / " + request.message.utf8_string();
        text_entry_answer answer;
        answer.confirmed = name_confirmed;
        answer.text = wxString::FromUTF8(name);
        return answer;
    }
    wxSize display_size() override { return wxSize(1920, 1080); }
    // An empty chosen_file makes an answer that is not confirmed, which is how a test cancels the
    // dialog without a second flag.
    file_dialog_answer choose_file(const file_dialog_request&) override
    {
        file_dialog_answer answer;
        answer.confirmed = !chosen_file.empty();
        answer.path = wxString::FromUTF8(chosen_file);
        return answer;
    }
    // The answer is handed back as the test set it, without checking its number against the
    // offered range; the range is kept so that a test can compare it with the positions in the
    // list.
    patch_replacement_answer replace_patch(const patch_replacement_request& request) override
    {
        replace_range = {request.minimum, request.maximum};
        return replacement;
    }

    std::string name;
    std::string chosen_file;  // empty: the open dialog is cancelled
    bool name_confirmed = true;
    std::string asked_name_default;
    // The name box's title / its question.
    std::string asked_name_box;
    patch_replacement_answer replacement;
    // The pair -1, -1 stands until the replace question is first asked, since a real range such as
    // 0 to 2 starts at a position in the list.
    std::pair<int, int> replace_range{-1, -1};
};

// Turns a whole element tree into text, so two states compare equal only when elements,
// attributes, their order and their values all agree. This is stricter than comparing titles or
// counts.
std::string printed(const TiXmlNode& node)
{
    TiXmlPrinter printer;
    node.Accept(&printer);
    return printer.Str();
}

// Binary mode keeps line ends as they are on disk, which a byte for byte comparison needs. A file
// that cannot be opened gives an empty string, not an error.
std::string file_bytes(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An existing file is overwritten. The stream is a temporary that closes at the end of the
// statement, so the content is complete on disk before the next call or a child process reads it.
void write_file(const std::string& name, const std::string& text)
{
    std::ofstream(name, std::ios::binary) << text;
}

class set_scene : public compositing_scene {
protected:
    // The scene below may skip the test, and a skip there does not end this function by itself.
    // The early return then leaves the pointers null, and TearDown makes the same check before it
    // resets them.
    void SetUp() override
    {
        compositing_scene::SetUp();
        if (IsSkipped()) {
            return;
        }
        editor = std::make_unique<qel_editor>();
        set = std::make_unique<qel_set>();
        // From here on the set's questions go to the scripted dialogs instead of real boxes. Every
        // filling holds a pointer to a member of this fixture, so it must be reset before that
        // member goes.
        replacement = std::make_unique<qel_seam_filling<modal_dialogs>>(modal_dialogs_seam, &dialogs);
        patches = std::make_unique<qel_seam_filling<qel_patch_store>>(patch_store_seam, &patch_store);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // The seams are emptied first, then the set and the editor go, all before the scene
            // below is torn down, because they were built on top of it.
            patches.reset();
            replacement.reset();
            set.reset();
            editor.reset();
        }
        compositing_scene::TearDown();
    }

    // A patch named so, storing n tracks.
    qel_patch* store(const std::string& name, int n = 1)
    {
        // The name must be set before store_patch, which asks for it during the call. The last
        // patch in the list is returned, so this helper fits only stores that append. The pointer
        // is borrowed from the set and must not be used once the patch has been removed or
        // replaced.
        dialogs.name = name;
        set->store_patch(n);
        return set->patch_at(static_cast<int>(set->patch_count()) - 1).get();
    }

    // Titles come in list order and as shown, so a patch with an empty or purely numeric title
    // appears here under its position.
    std::vector<std::string> titles()
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < set->patch_count(); ++i) {
            out.push_back(set->patch_at(static_cast<int>(i))->get_title());
        }
        return out;
    }

    std::string state() { return printed(set->get_state()); }

    // The declaration order matters if TearDown did not reset the fillings: members are destroyed
    // in reverse, so each filling goes before the object it points to.
    scripted_dialogs dialogs;
    std::unique_ptr<qel_seam_filling<modal_dialogs>> replacement;
    set_patch_store patch_store;
    std::unique_ptr<qel_seam_filling<qel_patch_store>> patches;
    std::unique_ptr<qel_editor> editor;
    std::unique_ptr<qel_set> set;
};

TEST_F(set_scene, a_recalled_patch_takes_its_wipe_mode_and_fades_the_track_in)
{
    qel_patch* patch = store("fade");
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(dialogs.asked_name_default, "0") << "the name offered is the number of patches";
    EXPECT_EQ(dialogs.asked_name_box, "New Patch Name / Enter Patch Name");
    const std::vector<std::string> modes = tracks->get_wipemode_names();
    ASSERT_GE(modes.size(), 2u);
    patch->fade_in_mode.select_text(modes[1]);
    patch->fade_in_time.set_int(1000);

    // The clock is set by hand, so the fade can be traced exactly: it starts at 5000 and lasts
    // 1000 ms, so 5500 is halfway and 6001 is just past the end. The halfway bounds are wide
    // because only progress is checked there, not the shape of the curve.
    frame_time = 5000;
    tracks->loadPatch(patch, tracks->get_track(0));
    EXPECT_EQ(track(0).mode.get_text(), modes[1]);
    EXPECT_EQ(set->current().get(), patch) << "the recalled patch becomes current";
    EXPECT_EQ(set->cue_cursor(), 0);

    // The level fades from 0 to 1 over the patch's fade-in time, on the frame clock.
    qel_valueanimator& fade = track(0).get_animator();
    EXPECT_NEAR(fade.evaluate(), 0.0, 0.05);
    frame_time = 5500;
    const double halfway = fade.evaluate();
    EXPECT_GT(halfway, 0.1);
    EXPECT_LT(halfway, 0.9);
    frame_time = 6001;
    EXPECT_NEAR(fade.evaluate(), 1.0, 0.01);

    // Keeping running clips: no wipe mode, no fade.
    patch->keep_running.set_value(1.0f);
    // The track is put on modes[0] while the patch holds modes[1], so a recall that applied the
    // patch's wipe mode would show up in the next check.
    track(0).mode.select_text(modes[0]);
    tracks->loadPatch(patch, tracks->get_track(0));
    EXPECT_EQ(track(0).mode.get_text(), modes[0]);
}

TEST_F(set_scene, a_recalled_patch_puts_each_stored_layer_back_in_its_slot)
{
    // Slots 0 and 2 are filled and slot 1 is left empty on purpose. A recall that packed the
    // layers together would put the second clip in slot 1, and the last two checks would fail.
    frame_media& red = make_media(64, 48, 1, solid({255, 0, 0, 255}));
    show(&red, 0, 0);
    show(&red, 2, 0);
    qel_patch* two_layers = store("two layers", 2);
    const TiXmlElement* stored = two_layers->snapshot_element().FirstChildElement("Track");
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(stored->NextSiblingElement("Track"), nullptr) << "two tracks stored";
    ASSERT_NE(stored->FirstChildElement("Layer"), nullptr) << "the stored track holds its layers";
    // Clearing first makes sure that the layers found afterwards come from the patch and are not
    // the ones that were there when it was stored.
    track(0).clear();
    tracks->loadPatch(two_layers, tracks->get_track(0));
    EXPECT_NE(track(0).get_layer(0).get(), nullptr);
    EXPECT_EQ(track(0).get_layer(1).get(), nullptr);
    EXPECT_NE(track(0).get_layer(2).get(), nullptr);
}

TEST_F(set_scene, the_cue_cursor_steps_and_plays_through_the_list)
{
    // Two tracks are needed further down, where playing a cue moves the active track from 0 to 1.
    ASSERT_GE(tracks->get_track_count(), 2);
    EXPECT_EQ(set->cue_cursor(), qel_set::unset);
    store("a");
    store("b");
    store("c");
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b", "c"}));
    set->go_next();
    EXPECT_EQ(set->cue_cursor(), 0) << "the first step from the unset cursor selects the first cue";
    EXPECT_EQ(set->current()->get_title(), "a");
    set->go_prev();
    EXPECT_EQ(set->cue_cursor(), 0) << "prev stops at the first cue";
    // Three steps from cue 0 in a list of three would reach 3, so the last step has to be held at
    // 2, the last cue.
    set->go_next();
    set->go_next();
    set->go_next();
    EXPECT_EQ(set->cue_cursor(), 2) << "stays at the last cue";
    EXPECT_EQ(set->current()->get_title(), "c");

    tracks->set_active_track_index(0);
    // This command puts the cursor before the first cue, at -1, without choosing one. Play
    // therefore recalls cue 0, not cue 1.
    set->on_command(0, 0, 0, qel_code_release);  // first
    EXPECT_EQ(set->cue_cursor(), -1);
    set->on_command(1, 0, 0, qel_code_press);
    EXPECT_EQ(set->cue_cursor(), -1) << "only releases count";
    set->on_command(1, 0, 0, qel_code_release);  // play
    EXPECT_EQ(set->cue_cursor(), 0);
    EXPECT_EQ(set->current()->get_title(), "a");
    EXPECT_EQ(tracks->get_active_track_index(), 1) << "a cue that does not keep running goes to the next track";
    // From cue 0, next goes to 1 and prev comes back to 0, so both commands must have acted for
    // the cursor to end where it began.
    set->on_command(3, 0, 0, qel_code_release);  // next
    set->on_command(2, 0, 0, qel_code_release);  // prev
    EXPECT_EQ(set->cue_cursor(), 0);

    // An empty list is the edge case for play_next: there is no cue to step to, and current must
    // be null instead of keeping the patch that was just cleared.
    set->clear_patches();
    set->play_next();
    EXPECT_EQ(set->current().get(), nullptr) << "an empty list plays nothing";
}

TEST_F(set_scene, remote_values_choose_a_cue_after_the_delay)
{
    // Four patches give positions 0 to 3, enough for each case below to recall a different one.
    for (const char* name : {"a", "b", "c", "d"}) {
        store(name);
    }
    struct value_case {
        float value;
        int64_t delay;
        int recalled;
    };
    // A remote n is cue n counted from 1 (set_value n - 1); below 1 a DMX level after 50 ms.
    const value_case cases[] = {{2.0f, 0, 2}, {0.005f, 50, 0}, {3.0f, 0, 3}, {0.02f, 50, 1}};
    // The recalled cues run 2, 0, 3, 1, so each case starts with the cursor on another cue and the
    // check before the delay means something. With a delay of 50, the load at 10050 must do
    // nothing and the load at 10051 must recall: the delay has to be exceeded, not just reached.
    for (const value_case& c : cases) {
        frame_time = 10000;
        set->set_value(c.value);
        if (c.delay > 0) {
            frame_time = 10000 + c.delay;
            set->load_pending_patch();
            EXPECT_NE(set->cue_cursor(), c.recalled) << c.value << ": not before the delay has passed";
        }
        frame_time = 10001 + c.delay;
        set->load_pending_patch();
        EXPECT_EQ(set->cue_cursor(), c.recalled) << c.value;
    }
    // The cue recalled last, chosen again, only clears that memory; once more, it recalls.
    set->go_first();
    // The cursor is now at -1, so a recall of cue 1 would be visible. The first 0.02 leaves it at
    // -1 and the second, the same value, brings it to 1. The clock moves 100 ms each time, well
    // past the 50 ms delay.
    set->set_value(0.02f);
    frame_time += 100;
    set->load_pending_patch();
    EXPECT_EQ(set->cue_cursor(), -1);
    set->set_value(0.02f);
    frame_time += 100;
    set->load_pending_patch();
    EXPECT_EQ(set->cue_cursor(), 1);

    // The list ends at position 3, so a choice of 63 must leave the cursor on cue 1, not hold it
    // at the last cue.
    set->set_value(0.5f);
    frame_time += 100;
    set->load_pending_patch();
    EXPECT_EQ(set->cue_cursor(), 1) << "position 63 is past the list and ignored";

    // Through the address: no argument is the first cue; a text is refused.
    const std::vector<char> none = osc_message("/qel/set", [](osc::OutboundPacketStream&) {});
    // The received packet reads from the vector's memory without copying it, so both vectors are
    // named and outlive the messages parsed from them.
    const std::vector<char> text = osc_message("/qel/set", [](osc::OutboundPacketStream& s) { s << "x"; });
    EXPECT_TRUE(set->receive_remote_value(osc::ReceivedMessage(osc::ReceivedPacket(none.data(), none.size())), ""));
    EXPECT_FALSE(set->receive_remote_value(osc::ReceivedMessage(osc::ReceivedPacket(text.data(), text.size())), ""));
    // The refused text arrived after the accepted empty message. That cue 0 is still recalled
    // shows the refusal did not disturb the choice already waiting.
    frame_time += 100;
    set->load_pending_patch();
    EXPECT_EQ(set->cue_cursor(), 0);

    // A transport command in the same frame acts after a cue chosen just before it.
    set->set_value(3.0f);
    // Neither the clock nor load_pending_patch is touched here, so the command itself must settle
    // the waiting cue. It recalls 3 and then steps back to 2; if prev ran first, it would stay at
    // cue 0.
    set->on_command(2, 0, 0, qel_code_release);  // prev
    EXPECT_EQ(set->cue_cursor(), 2);
}

TEST_F(set_scene, replacing_a_patch_keeps_its_place_and_settings)
{
    store("a");
    qel_patch* b = store("Intro 2");
    store("c");
    // Values unlike those of a newly stored patch are set on the old one, so finding them later on
    // the new patch proves that they were carried over.
    b->fade_in_time.set_int(750);
    b->keep_running.set_value(1.0f);
    set->go_next();
    set->go_next();  // b current
    dialogs.replacement.confirmed = true;
    dialogs.replacement.replace = true;
    // Numbers count from 0, so 1 is the middle patch, "Intro 2". The offered range of 0 to 2 is
    // likewise the first and last position of three patches.
    dialogs.replacement.number = 1;
    set->store_patch(1);
    EXPECT_EQ(dialogs.replace_range, std::make_pair(0, 2));
    // Count and positions are read only after the queued removals have been carried out, because
    // the replaced patch is taken out through that queue.
    set->remove_queued_patches();
    ASSERT_EQ(set->patch_count(), 3u);
    qel_patch* replaced = set->patch_at(1).get();
    // Only the old pointer's value is compared. The patch behind it must not be touched any more,
    // since the set was its owner.
    EXPECT_NE(replaced, b);
    EXPECT_EQ(replaced->get_title(), "Intro 2");
    EXPECT_EQ(replaced->fade_in_time.get_int(), 750);
    EXPECT_TRUE(replaced->keeps_running_clips());
    EXPECT_EQ(set->current().get(), replaced);

    dialogs.replacement.confirmed = false;
    set->store_patch(1);
    EXPECT_EQ(set->patch_count(), 3u) << "a cancelled question discards the snapshot";

    // A cancelled name keeps the patch, titled by its position.
    set->index_of_patch(nullptr);
    // The replacement answer still says cancelled, yet a patch is added, so this store goes by the
    // name question alone. The fourth patch has no name and shows its position, counted from 0: 3.
    dialogs.name_confirmed = false;
    set->store_patch(0);
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "Intro 2", "c", "3"}));
}

TEST_F(set_scene, the_three_answers_of_the_replace_question_as_a_reader_of_the_saved_set_finds_them)
{
    store("a");
    store("b");
    store("c");
    set->go_next();
    set->go_next();  // b current
    struct row {
        bool confirmed;
        bool replace;
        int number;
        const char* name;
        const char* asked;  // the preset of the name question; empty when none is asked
    };
    // Cancel drops the snapshot; "New" asks for a name (preset: the count of patches) and appends;
    // "Replace" puts the snapshot in the numbered patch's place under that patch's name.
    const row rows[] = {{false, false, 0, "dropped", ""}, {true, false, 0, "d", "3"}, {true, true, 0, "ignored", ""}};
    // The rows run on one set and build on each other. The count goes 3, 4, 4: had the first
    // snapshot been kept, the second row's preset would be 4 instead of 3. Emptying
    // asked_name_default before each row makes an empty value mean that no name was asked for.
    for (const row& r : rows) {
        dialogs.replacement = {r.confirmed, r.replace, r.number};
        dialogs.name = r.name;
        dialogs.asked_name_default.clear();
        set->store_patch(1);
        set->remove_queued_patches();
        EXPECT_EQ(dialogs.asked_name_default, r.asked) << r.name;
    }
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b", "c", "d"}));
    const std::string name = folder->path() + "/answers.qls";
    ASSERT_TRUE(set->save(name));
    const std::string reader = folder->path() + "/read_titles.py";
    // The script filters by tag because the root also holds an element that is not a patch. A
    // failed assert ends Python with a nonzero status, which is what the check on the system call
    // below sees.
    write_file(reader, R"(import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
titles = [p.get("title") for p in root if p.tag == "VantorellPatch_V2_0"]
assert titles == ["a", "b", "c", "d"], titles
)");
    EXPECT_EQ(std::system(("python3 " + reader + " " + name).c_str()), 0);
}

TEST_F(set_scene, undo_and_redo_walk_exactly_between_recorded_lists)
{
    store("a");
    // Whole states are kept as text at each stage, so every undo and redo below is held against
    // the full list with its snapshots, not just against titles.
    const std::string one = state();
    store("b");
    store("c");
    const std::string three = state();
    set->move_patch(set->patch_at(0), set->patch_at(2));
    EXPECT_EQ(titles(), (std::vector<std::string>{"b", "c", "a"})) << "dragged down, it lands after its target";
    const std::string moved = state();

    set->undo();
    EXPECT_EQ(state(), three);
    set->redo();
    EXPECT_EQ(state(), moved) << "redo restores exactly what was undone";
    set->undo();
    EXPECT_EQ(state(), three);

    // Undo has just led back to the list of three, with the move still ahead for redo. Recording a
    // removal here must drop that move, so the next undo returns to the three patches and the redo
    // after it to the removal.
    set->queue_removal(set->patch_at(0));
    set->remove_queued_patches();
    EXPECT_EQ(titles(), (std::vector<std::string>{"b", "c"}));
    const std::string removed = state();
    set->undo();
    EXPECT_EQ(state(), three) << "the step undone before is gone, the one it led to stays";
    set->redo();
    EXPECT_EQ(state(), removed);
    set->clear_set();
    EXPECT_EQ(set->patch_count(), 0u);
    set->undo();
    EXPECT_EQ(state(), removed) << "clearing is one step";
    set->redo();
    EXPECT_EQ(set->patch_count(), 0u);
    // Brings the two patches back after the redone clearing, so that the moves below have
    // something to exchange.
    set->undo();

    // The history holds ten states; the oldest go first.
    for (int i = 0; i < 12; ++i) {
        // Each move swaps the two patches, so every pass records a new state. Twelve of them are
        // more than the history holds, which pushes out all the earlier ones.
        set->move_patch(set->patch_at(0), set->patch_at(1));
    }
    EXPECT_EQ(set->history_size(), qel_undoable<TiXmlDocument>::max_entries);
    // Twelve undos are more than the history can serve, so the calls beyond the oldest state must
    // do nothing. The list still has two patches: the state with one patch was dropped long
    // before.
    for (int i = 0; i < 12; ++i) {
        set->undo();
    }
    EXPECT_NE(state(), one);
    EXPECT_EQ(set->patch_count(), 2u);
}

TEST_F(set_scene, set_files_round_trip_and_an_independent_reader_finds_the_names)
{
    frame_media& red = make_media(64, 48, 1, solid({255, 0, 0, 255}));
    show(&red, 0, 0);
    // A frame has to be drawn before storing, since the preview picture checked in the file is
    // taken from what the track shows.
    mix(0);
    qel_patch* a = store("Intro 2");
    a->fade_in_time.set_int(1250);
    a->keep_running.set_value(1.0f);
    // This patch covers an empty name and two tracks, the next one no tracks at all. The empty
    // name is shown as "1", its position.
    store("", 2);
    store("empty", 0);
    const std::string name = folder->path() + "/show.qls";
    ASSERT_TRUE(set->save(name));
    const std::string saved = state();
    EXPECT_TRUE(set->save(name));
    EXPECT_EQ(state(), saved) << "a second save adds no second picture";

    const std::string reader = folder->path() + "/read_set.py";
    // The raw string leaves backslashes such as \xff to Python; the script must not contain a
    // closing parenthesis directly followed by a double quote, which would end the literal. It
    // reads the centre pixel of the 256 x 256 picture at byte (128 * 256 + 128) * 3 = 98688, with
    // loose colour limits because JPEG loses detail.
    write_file(reader, R"(import sys, base64, subprocess, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "VantorellSet_V2_0", root.tag
kids = list(root)
assert kids[0].tag == "Environment" and kids[0][0].tag == "Tracks", kids[0]
assert [t.tag for t in kids[0][0]] == ["Track"] * int(sys.argv[2]), list(kids[0][0])
patches = kids[1:]
assert [p.tag for p in patches] == ["VantorellPatch_V2_0"] * 3
for p in patches:
    assert list(p.attrib) == ["fade_in_mode", "fade_in_time", "keep_running", "title"], p.attrib
first = patches[0]
assert first.get("title") == "Intro 2" and first.get("fade_in_time") == "1250" and first.get("keep_running") == "1"
assert [len(p.findall("Track")) for p in patches] == [1, 2, 0]
pic = first.find("Track")[-1]
assert pic.tag == "PreviewPic" and list(pic.attrib) == ["data"]
jpeg = base64.b64decode(pic.get("data"))
assert jpeg[:2] == b"\xff\xd8", "a JPEG"
# The picture keeps red and blue exchanged: the red track is blue in the file.
rgb = subprocess.run(["ffmpeg", "-v", "error", "-i", "-", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                     input=jpeg, stdout=subprocess.PIPE, check=True).stdout
assert len(rgb) == 256 * 256 * 3, len(rgb)
r, g, b = rgb[(128 * 256 + 128) * 3:(128 * 256 + 128) * 3 + 3]
assert b > 180 and r < 80 and g < 80, (r, g, b)
assert patches[2].find(".//PreviewPic") is None
print("ok")
)");
    // The track count is passed in rather than written in the script, because the environment
    // element lists every track of the manager, not just the stored ones.
    EXPECT_EQ(std::system(("python3 " + reader + " " + name + " " + std::to_string(tracks->get_track_count())).c_str()), 0);

    // Emptying the list first means that everything found after loading must have come from the
    // file.
    set->clear_patches();
    ASSERT_TRUE(set->load_set_file(name));
    EXPECT_EQ(state(), saved);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Intro 2", "1", "empty"}));
    EXPECT_EQ(set->patch_at(0)->fade_in_time.get_int(), 1250);
    EXPECT_TRUE(set->patch_at(0)->keeps_running_clips());
    EXPECT_TRUE(errors().empty());
}

TEST_F(set_scene, a_set_file_that_cannot_be_read_leaves_the_set_as_it_was)
{
    store("a");
    store("b");
    const std::string name = folder->path() + "/good.qls";
    ASSERT_TRUE(set->save(name));
    const std::string before = state();
    const std::string text = file_bytes(name);

    struct damaged_case {
        const char* what;
        std::string text;
        const char* message;
    };
    // The first text is not complete XML and so fails in the parser; the second parses well but
    // has the wrong root and must be refused by the set itself. The two give different messages,
    // so each case names its own.
    const damaged_case cases[] = {
        {"cut short", text.substr(0, text.size() / 2), "Cannot load set: "},
        {"another root", "<OtherSet><VantorellPatch_V2_0/></OtherSet>", "Cannot load set, maybe wrong version?"},
    };
    for (const damaged_case& c : cases) {
        const std::string damaged = folder->path() + "/damaged.qls";
        write_file(damaged, c.text);
        // The log is emptied for each case so that the first error found belongs to the file just
        // loaded.
        log->clear();
        EXPECT_FALSE(set->load_set_file(damaged)) << c.what;
        EXPECT_EQ(state(), before) << c.what;
        ASSERT_FALSE(errors().empty()) << c.what;
        EXPECT_NE(errors().front().find(c.message), std::string::npos) << c.what << ": " << errors().front();
    }
    EXPECT_FALSE(set->load_set_file(folder->path() + "/missing.qls"));
    EXPECT_EQ(state(), before);
}

TEST_F(set_scene, the_default_set_loads_at_start_and_is_saved_at_exit_unless_it_was_damaged)
{
    // temp_folder is the working folder.
    store("kept");
    set->save_default_set();
    ASSERT_TRUE(wxFileExists(qel_set::default_set_name));
    set->clear_patches();
    set->load_default_set();
    EXPECT_EQ(titles(), (std::vector<std::string>{"kept"}));

    // The text breaks off inside an attribute value, so it cannot be parsed.
    const std::string damaged = "<VantorellSet_V2_0><VantorellPatch_V2_0 title=\"lost";
    write_file(qel_set::default_set_name, damaged);
    set->clear_patches();
    log->clear();
    set->load_default_set();
    EXPECT_FALSE(errors().empty()) << "a default set that does not load is reported";
    // The list is empty at this point. Saving it would wipe out a file that might still be
    // repaired by hand, so a failed load has to stop the next save; the comparison of bytes shows
    // that nothing was written.
    set->save_default_set();
    EXPECT_EQ(file_bytes(qel_set::default_set_name), damaged) << "not replaced by the empty set";

    std::remove(qel_set::default_set_name);
    log->clear();
    set->load_default_set();
    EXPECT_TRUE(errors().empty()) << "a missing default set (the first start) is no error";
}

}  // namespace

namespace {

TEST_F(set_scene, patch_attributes_are_read_as_stored_and_clamped)
{
    const std::vector<std::string> modes = tracks->get_wipemode_names();
    ASSERT_GE(modes.size(), 2u);
    struct attribute_case {
        const char* what;
        std::string attributes;
        int fade_ms;
        bool keep_running;
        std::string mode;
    };
    const std::string mode = "fade_in_mode=\"" + modes[1] + "\" ";
    // Times are held between 0 and 30000, so 45000 becomes 30000 and -5 becomes 0. Any nonzero
    // keep_running counts as on. Without a mode the time is not read either and stays at 2000,
    // while an unknown mode leaves the selection alone but still lets 700 through.
    const attribute_case cases[] = {
        {"as written", mode + "fade_in_time=\"1500\" keep_running=\"1\"", 1500, true, modes[1]},
        {"too long", mode + "fade_in_time=\"45000\" keep_running=\"0\"", 30000, false, modes[1]},
        {"negative", mode + "fade_in_time=\"-5\" keep_running=\"2\"", 0, true, modes[1]},
        {"time without mode", "fade_in_time=\"700\"", 2000, false, modes[0]},
        {"unknown mode", "fade_in_mode=\"no such wipe\" fade_in_time=\"700\"", 700, false, modes[0]},
    };
    for (const attribute_case& c : cases) {
        TiXmlDocument document;
        document.Parse(("<VantorellPatch_V2_0 " + c.attributes + " />").c_str());
        ASSERT_FALSE(document.Error()) << c.what;
        qel_patch patch;
        // A known starting mode makes the fallback visible: the cases without a usable mode must
        // still show modes[0] afterwards.
        patch.fade_in_mode.select_text(modes[0]);
        patch.load_from_element(*document.RootElement());
        EXPECT_EQ(patch.fade_in_time.get_int(), c.fade_ms) << c.what;
        EXPECT_EQ(patch.keeps_running_clips(), c.keep_running) << c.what;
        EXPECT_EQ(patch.fade_in_mode.get_text(), c.mode) << c.what;
    }

    // Numbered and empty titles show the position; named ones stay.
    struct title_case {
        std::string title;
        std::string shown;
    };
    // Only a title made up entirely of digits gives way to the position, so "7" is shown as "3"
    // but "7b" stays.
    for (const title_case& c : {title_case{"", "3"}, title_case{"7", "3"}, title_case{"Intro 2", "Intro 2"},
                                title_case{"7b", "7b"}}) {
        qel_patch patch;
        patch.set_title(c.title);
        patch.set_index(3);
        EXPECT_EQ(patch.get_title(), c.shown) << "'" << c.title << "'";
    }
}

TEST_F(set_scene, the_preview_picture_travels_in_the_element_also_when_broken_into_lines)
{
    frame_media& green = make_media(64, 48, 1, solid({20, 200, 60, 255}));
    show(&green, 0, 0);
    mix(0);  // a frame has been drawn
    qel_patch* stored = store("green");
    TiXmlDocument document;
    // The root has to be there first, because save_to_set adds the patch's element beneath it.
    document.InsertEndChild(TiXmlElement(qel_set::root_name));
    stored->save_to_set(document);
    const TiXmlElement* element = document.RootElement()->FirstChildElement("VantorellPatch_V2_0");
    ASSERT_NE(element, nullptr);
    const TiXmlElement* picture = element->FirstChildElement("Track")->FirstChildElement("PreviewPic");
    ASSERT_NE(picture, nullptr);
    const std::string data = picture->Attribute("data");
    std::string broken;
    // Cuts the data into pieces of 72 characters, each followed by a line end; the last piece may
    // be shorter. The decoder has to skip these breaks and give the same picture as the unbroken
    // text.
    for (size_t i = 0; i < data.size(); i += 72) {
        broken += data.substr(i, 72) + "\r\n";
    }
    TiXmlElement copy(*element);
    // The copy is deep, so only its own picture text changes. The value is set in memory and not
    // parsed from a file, so the line ends reach the decoder as they are.
    copy.FirstChildElement("Track")->FirstChildElement("PreviewPic")->SetAttribute("data", broken);

    const int size = qel_patch::picture_size;
    const std::vector<uint8_t> original = read_texture_image(stored->preview_texture, GL_RGB, size, size);
    // Both entries must have the same pointer type for the braced list to be deduced, hence the
    // cast that adds const.
    for (const TiXmlElement* source : {element, static_cast<const TiXmlElement*>(&copy)}) {
        qel_patch loaded;
        loaded.load_from_element(*source);
        const std::vector<uint8_t> back = read_texture_image(loaded.shown_preview_texture(), GL_RGB, size, size);
        ASSERT_EQ(back.size(), original.size());
        int worst = 0;
        for (size_t i = 0; i < back.size(); ++i) {
            // The largest difference of a single channel decides. The clip has red 20 and blue 60,
            // so exchanged channels would be about 40 apart, while the loss from JPEG stays below
            // that.
            worst = std::max(worst, std::abs(static_cast<int>(back[i]) - static_cast<int>(original[i])));
        }
        EXPECT_LT(worst, 40) << "the JPEG gives back the stored picture, red and blue in place";
    }
    // The stored track's column shows the green clip.
    const size_t middle = (static_cast<size_t>(size / 2) * size + size / 2) * 3;
    // The index points at the red byte of the centre pixel, so the next byte is green.
    EXPECT_GT(original[middle + 1], 150);
    EXPECT_LT(original[middle], 80);
}

}  // namespace

namespace {

TEST_F(set_scene, kiosk_mode_covers_the_canvas_with_a_translucent_red_overlay)
{
    // The editor's overlay as the program puts it in the seam.
    editor_kiosk_overlay overlay;
    editor->set_box(0.0f, 0.0f, 17.0f, 10.0f);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The projection spans the same 17 x 10 units as the editor's box, so the overlay fills the
    // viewport and its centre pixel is covered.
    glOrtho(0.0, 17.0, 0.0, 10.0, -200.0, 200.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (const int kiosk : {0, 1}) {
        editor->kiosk = static_cast<unsigned char>(kiosk);
        // Each pass starts from opaque black, so the pixel shows the overlay's share alone. A red
        // value of 77 out of 255 is an opacity of about 0.3; without kiosk mode the pixel must
        // stay black.
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        overlay.draw_kiosk_overlay();
        glFinish();
        const std::vector<uint8_t> pixel = read_framebuffer_pixels(viewport[2] / 2, viewport[3] / 2, 1, 1, GL_RGBA);
        EXPECT_NEAR(pixel[0], kiosk ? 77 : 0, 3) << kiosk;
        EXPECT_EQ(pixel[1], 0) << kiosk;
        EXPECT_EQ(pixel[2], 0) << kiosk;
    }
    // Blending is switched off again so that the state used by the overlay does not carry over
    // into later drawing.
    glDisable(GL_BLEND);
}

}  // namespace

namespace {

TEST_F(set_scene, loading_a_set_from_the_menu_keeps_the_set_when_nothing_loads)
{
    // Temporary files now land in the test's own folder, where leftovers can be found by pattern.
    // The variable gets its former value back when this object goes.
    const scoped_environment_variable temporary("TMPDIR", folder->path());
    store("a");
    store("b");
    const std::string before = state();
    const std::string damaged = folder->path() + "/damaged.qls";
    write_file(damaged, "<VantorellSet_V2_0><VantorellPatch_V2_0");
    const std::string other = folder->path() + "/other.qls";
    ASSERT_TRUE(set->save(other));

    // The empty name is a cancelled dialog and the second a file that breaks off. Both ways have
    // to restore the list and remove the temporary copy.
    for (const std::string& chosen : {std::string(), damaged}) {
        dialogs.chosen_file = chosen;
        set->open_set_with_restore();
        EXPECT_EQ(state(), before) << "'" << chosen << "'";
        // A new array for each pass, because GetAllFiles adds to the array it is given.
        wxArrayString left;
        wxDir::GetAllFiles(wxString::FromUTF8(folder->path()), &left, "qelset*");
        EXPECT_TRUE(left.IsEmpty()) << "no temporary file behind";
    }

    // A set that loads replaces the list; importing appends.
    set->clear_set();
    dialogs.chosen_file = other;
    set->open_set_with_restore();
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b"}));
    // The scripted dialog still answers with the same file, so its two patches are added a second
    // time.
    EXPECT_TRUE(set->open());
    EXPECT_EQ(titles(), (std::vector<std::string>{"a", "b", "a", "b"}));
}

}  // namespace

namespace {

// The set in its column at the right of a square canvas of 20 pixels to the unit, drawn once as
// the picking frame draws it (depth test on), so its pixels and its pick records are there.
constexpr int panel_canvas_side = 340;
// A side of 340 pixels at this scale is 17 units, the extent of the projection in draw_set_panel.
// The three must change together, or computed points will miss the widgets.
constexpr float pixels_per_unit = 20.0f;

// Drawing goes to a framebuffer object of that size, with depth: the test context's own buffer is small.
struct panel_target {
    panel_target()
    {
        // Members are built before this body runs, so both renderbuffers already have their ids
        // when they are attached.
        frame.attach_renderbuffer(colour.get_id(), GL_COLOR_ATTACHMENT0_EXT);
        frame.attach_renderbuffer(depth.get_id(), GL_DEPTH_ATTACHMENT_EXT);
        frame.bind();
    }
    // The tree's drawing ends by naming the window's back buffer, which a framebuffer object
    // refuses (drawing stays on the attachment): that error belongs to the target, not the set.
    ~panel_target()
    {
        // Drawing is handed back to the window's buffer before the members are destroyed, and the
        // expected error is taken out of GL so that a later check does not blame it on other code.
        FramebufferObject::disable();
        take_gl_error();
    }
    Renderbuffer colour{GL_RGBA8, panel_canvas_side, panel_canvas_side};
    Renderbuffer depth{GL_DEPTH_COMPONENT24, panel_canvas_side, panel_canvas_side};
    FramebufferObject frame;
};

void draw_set_panel(qel_set& set, qel_widgetregistry& registry)
{
    // The canvas size is shared global state that has to match the target before the tree is laid
    // out and drawn.
    canvas_width = panel_canvas_side;
    canvas_height = panel_canvas_side;
    set.set_box(15.0f, 0.0f, 17.0f, 17.0f);
    set.bring_to_front();
    glViewport(0, 0, panel_canvas_side, panel_canvas_side);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 17.0, 0.0, 17.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    // Old records are cleared before drawing, so a pointer event sent afterwards is matched
    // against this frame only. Tests must draw before they dispatch.
    registry.clear_pick_records();
    registry.draw_widget_tree();
    glDisable(GL_DEPTH_TEST);
    glFinish();
}

// Window pixels (y down, as pointer events come) of a point in canvas units.
int pixel_x(float x) { return static_cast<int>(x * pixels_per_unit); }
// Canvas units count up from the bottom and pointer events down from the top. For y = 0.375 the
// scaled value 7.5 is cut to 7, which gives 340 - 7 = 333.
int pixel_y_down(float y) { return panel_canvas_side - static_cast<int>(y * pixels_per_unit); }

// A JPEG picture whose header declares width x height pixels (its data are those of 16 x 16).
std::string jpeg_declaring(unsigned width, unsigned height)
{
    FIBITMAP* picture = FreeImage_Allocate(16, 16, 24);
    FIMEMORY* stream = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(FIF_JPEG, picture, stream, JPEG_DEFAULT);
    BYTE* bytes = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(stream, &bytes, &size);
    // The bytes belong to the memory stream, so they are copied before the stream is closed.
    std::string jpeg(reinterpret_cast<const char*>(bytes), size);
    FreeImage_CloseMemory(stream);
    FreeImage_Unload(picture);
    // Looks for the marker of the baseline frame header. After its two bytes come a length of two
    // and a precision of one, then height at offset 5 and width at offset 7, high byte first.
    // 30000 is 0x7530 and is written as 0x75, 0x30. If the marker is not found, the picture keeps
    // its real size.
    const size_t frame = jpeg.find("\xFF\xC0");
    if (frame != std::string::npos && frame + 9 <= jpeg.size()) {
        jpeg[frame + 5] = static_cast<char>(height >> 8);
        jpeg[frame + 6] = static_cast<char>(height);
        jpeg[frame + 7] = static_cast<char>(width >> 8);
        jpeg[frame + 8] = static_cast<char>(width);
    }
    return base64_encode(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
}

size_t allocated_bytes()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer replaces the allocator, so the C library's own figures would not count its
    // blocks.
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A set of a hundred patches: previews are made for the patches the list shows, a few dozen
// textures at most, and a stored picture declaring 30000 x 30000 pixels is not decoded.
TEST_F(set_scene, previews_are_made_when_shown_and_held_within_a_budget)
{
    frame_media& green = make_media(64, 48, 1, solid({20, 200, 60, 255}));
    show(&green, 0, 0);
    mix(0);
    store("green");
    TiXmlDocument document;
    document.InsertEndChild(TiXmlElement(qel_set::root_name));
    set->patch_at(0)->save_to_set(document);
    TiXmlElement* stored = document.RootElement()->FirstChildElement();
    ASSERT_NE(stored->FirstChildElement("Track")->FirstChildElement("PreviewPic"), nullptr);
    TiXmlElement huge(*stored);
    huge.SetAttribute("title", "huge");
    // Decoding this size at three bytes to the pixel would take about 2.7 billion bytes, so the
    // declared size has to be checked before the data are unpacked.
    huge.FirstChildElement("Track")->FirstChildElement("PreviewPic")->SetAttribute("data", jpeg_declaring(30000, 30000));
    for (int i = 0; i < 100; ++i) {
        document.RootElement()->InsertEndChild(*stored);
    }
    document.RootElement()->InsertEndChild(huge);
    const std::string file = folder->path() + "/many.qls";
    ASSERT_TRUE(document.SaveFile(file));
    ASSERT_TRUE(set->load_set_file(file));
    // One saved patch, a hundred copies and the huge one make 102. The set already held a patch,
    // so the count also shows that loading replaces the list instead of adding to it.
    ASSERT_EQ(set->patch_count(), 102u);
    EXPECT_EQ(qel_patch::preview_textures_held(), 0u) << "previews are made when shown";

    const panel_target target;
    // Measured after the target is built, so its buffers do not count toward the growth.
    const size_t before = allocated_bytes();
    draw_set_panel(*set, *registry);
    EXPECT_GT(qel_patch::preview_textures_held(), 0u);
    EXPECT_LT(qel_patch::preview_textures_held(), 20u) << "only the patches in the list's view";
    // Asking every patch for its texture goes far past the limit, so older textures must be given
    // up for the count to stop at the maximum.
    for (int i = 0; i < 102; ++i) {
        set->patch_at(i)->shown_preview_texture();
    }
    EXPECT_EQ(qel_patch::preview_textures_held(), qel_patch::max_preview_textures);
    const size_t after = allocated_bytes();
    // The sizes are unsigned, so a heap that shrank is counted as no growth instead of wrapping
    // round to a huge number. The limit is 64 MiB.
    EXPECT_LT(after > before ? after - before : 0, size_t{64} << 20);
    EXPECT_TRUE(logged("the preview picture of patch \"huge\" is not shown"));
    // A patch whose texture went shows its picture again when drawn.
    const int size = qel_patch::picture_size;
    const std::vector<uint8_t> first = read_texture_image(set->patch_at(1)->shown_preview_texture(), GL_RGB, size, size);
    const size_t middle = (static_cast<size_t>(size / 2) * size + size / 2) * 3;
    ASSERT_GT(first.size(), middle + 1);
    EXPECT_GT(first[middle + 1], 150) << "green";
}

TEST_F(set_scene, the_transport_buttons_take_the_pointer_in_front_of_the_set)
{
    store("a");
    store("b");
    const panel_target target;
    draw_set_panel(*set, *registry);

    // The play button, second of the four below the list (a quarter unit square each).
    const int x = pixel_x(15.0f + 0.25f + 0.3125f + 0.125f);
    // The point is the middle of the button. Its x is 15.6875 units, pixel 313, and its y is 0.375
    // units, which is 333 counted from the top.
    const int y = pixel_y_down(0.375f);
    registry->dispatch_pointer_event(0, qel_code_press, x, y);
    registry->dispatch_pointer_event(0, qel_code_release, x, y);
    EXPECT_EQ(set->cue_cursor(), 0) << "play recalled the first cue";
    ASSERT_NE(set->current().get(), nullptr);
    EXPECT_EQ(set->current()->get_title(), "a");
}

TEST_F(set_scene, the_patch_list_shows_each_preview_above_the_buttons_and_takes_the_pointer)
{
    frame_media& green = make_media(64, 48, 1, solid({20, 200, 60, 255}));
    frame_media& red = make_media(64, 48, 1, solid({230, 20, 20, 255}));
    show(&green, 0, 0);
    mix(0);
    store("green");
    // The track is emptied so that the second patch stores the red clip alone.
    track(0).clear();
    show(&red, 0, 0);
    mix(0);
    store("red");
    const panel_target target;
    draw_set_panel(*set, *registry);

    // The list starts a little above the buttons' row: on the box of 2 x 17 units its origin is
    // (15 + 2/12, 16/52 + 3/4), a patch is 4/3 x 16*4/52 units and the next stands 1.1 patches higher.
    const float left = 15.0f + 2.0f / 12.0f;
    const float across = 8.0f * 2.0f / 12.0f;
    const float tall = 4.0f * 16.0f / 52.0f;
    // Maps a place inside a patch, with u and v from 0 to 1, to canvas units; position 0 is the
    // lowest patch. For position 1 at (0.725, 0.775) this gives about (16.13, 3.37), which is
    // pixel 322, 67 counted from the bottom.
    const auto patch_point = [&](int position, float u, float v) {
        return std::make_pair(left + u * across, 16.0f / 52.0f + 0.75f + (1.1f * position + v) * tall);
    };
    struct shown_case {
        int position;
        rgba8 colour;
    };
    for (const shown_case& c : {shown_case{0, {20, 200, 60, 255}}, shown_case{1, {230, 20, 20, 255}}}) {
        // The preview, left of the play button and above the title band.
        const auto point = patch_point(c.position, 0.25f, 0.6f);
        // Framebuffer rows count from the bottom, so y is scaled here without the flip that
        // pointer events need.
        const std::vector<uint8_t> pixel =
            read_framebuffer_pixels(pixel_x(point.first), static_cast<int>(point.second * pixels_per_unit), 1, 1, GL_RGBA);
        EXPECT_NEAR(pixel[0], c.colour.r, 40) << "position " << c.position;
        EXPECT_NEAR(pixel[1], c.colour.g, 40) << "position " << c.position;
        EXPECT_NEAR(pixel[2], c.colour.b, 40) << "position " << c.position;
    }

    // A patch's play button, at the upper right of its row, recalls it and the cue follows.
    const auto play = patch_point(1, 0.725f, 0.775f);
    registry->dispatch_pointer_event(0, qel_code_press, pixel_x(play.first), pixel_y_down(play.second));
    registry->dispatch_pointer_event(0, qel_code_release, pixel_x(play.first), pixel_y_down(play.second));
    ASSERT_NE(set->current().get(), nullptr);
    EXPECT_EQ(set->current()->get_title(), "red");
    EXPECT_EQ(set->cue_cursor(), 1);

    // A click on the row itself opens the patch to show its settings (the recall replaced layers,
    // which ends the frame's picking: the next frame draws again).
    draw_set_panel(*set, *registry);
    qel_patch* first = set->patch_at(0).get();
    // The patch must start closed, or the opening direction checked after the click would prove
    // nothing.
    ASSERT_TRUE(first->box_animator.is_closed());
    const auto body = patch_point(0, 0.25f, 0.6f);
    registry->dispatch_pointer_event(0, qel_code_press, pixel_x(body.first), pixel_y_down(body.second));
    registry->dispatch_pointer_event(0, qel_code_release, pixel_x(body.first), pixel_y_down(body.second));
    EXPECT_GT(first->box_animator.direction, 0.0f) << "the first patch opens";

    // Open, its settings lie inside it: the fade-in mode list right of the time control's step
    // buttons, ending at the patch's right edge.
    for (int i = 0; i < 20 && !first->box_animator.is_open(); ++i) {
        draw_set_panel(*set, *registry);
    }
    draw_set_panel(*set, *registry);
    const qel_rect open = first->get_screen_rect();
    const qel_rect mode = first->fade_in_mode.get_screen_rect();
    const qel_rect steps = first->fade_in_time.add_button.get_screen_rect();
    // The corners of a rectangle may come in either order, so edges are taken with min and max.
    // One unit of slack allows for rounding, and the last check makes sure that the list has not
    // been squeezed to nothing between its neighbours.
    EXPECT_LE(std::max(mode.x1, mode.x2), std::max(open.x1, open.x2) + 1.0f);
    EXPECT_GE(std::min(mode.x1, mode.x2), std::max(steps.x1, steps.x2) - 1.0f);
    EXPECT_GT(std::max(mode.x1, mode.x2) - std::min(mode.x1, mode.x2), 10.0f);
}

}  // namespace
