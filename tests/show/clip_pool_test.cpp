// The editor's clip pool: ready clips made while the operator is idle, live clips in the order of
// use, and retired clips deleted at the next frame, also when their last layer lets them go.
#include "show/qel_editor.h"

#include "compositing/qel_clip.h"
#include "compositing/qel_layer.h"
#include "compositing/qel_track.h"
#include "compositing/qel_trackmanager.h"
#include "media/qel_mediamanager.h"
#include "shell/frame_values.h"
#include "shell/qel_config.h"
#include "widgets/qel_widgetregistry.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A clip of a preload place.
class preload_clip : public qel_clip {
public:
    int type_id() const override { return 14; }
};

// Sets up an editor with its widget registry and fills the two seams through which other code asks
// for clips. Tests move time on by calling frame().
class clip_pool : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_unique<qel_widgetregistry>();
        // Replaces the keyboard: a test holds or lets go of Shift by setting the flag.
        registry->shift_reader = [this] { return shift; };
        editor = std::make_unique<qel_editor>();
    }
    void TearDown() override
    {
        // Runs against the order of creation: layers go before the editor that holds their clips,
        // and the registry, made first, goes last.
        tracks.reset();
        editor.reset();
        registry.reset();
    }

    // One frame of the editor, at a frame counter that is no multiple of 25.
    void frame(int64_t counter = 1)
    {
        // The pool is topped up only on multiples of 25, so the default counter of 1 deletes
        // retired clips without adding a ready one.
        drawn_frame_count = counter;
        editor->tick_clip_pool();
    }

    // The editor's pool and clip maker as the program puts them in their seams.
    editor_clip_pool pool_adapter;
    // Declared after its adapter and so destroyed before it; the seam is not left pointing at a
    // dead object.
    qel_seam_filling<qel_clip_pool> pool_in_seam{clip_pool_seam, &pool_adapter};
    editor_clip_maker maker_adapter;
    qel_seam_filling<qel_media_clip_maker> maker_in_seam{media_clip_maker_seam, &maker_adapter};
    temp_folder folder{"clip_pool"};
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_editor> editor;
    std::unique_ptr<qel_trackmanager> tracks;
    bool shift = false;
};

TEST_F(clip_pool, clips_go_from_ready_to_live_to_retired_and_are_deleted_at_the_next_frame)
{
    // 25 is a filling frame, and it makes one clip, not a whole pool.
    frame(25);
    ASSERT_EQ(editor->clip_pool.size(), 1u);
    qel_clip* ready = editor->clip_pool.back().get();

    qel_ptr<qel_clip> first = editor->create_clip(nullptr);
    EXPECT_EQ(first.get(), ready) << "a ready clip is served first";
    EXPECT_TRUE(editor->clip_pool.empty());
    EXPECT_FLOAT_EQ(first->trans_x, 0.2f);
    EXPECT_FLOAT_EQ(first->trans_y, 2.0f);
    first->set_speed(2.0f);
    qel_ptr<qel_clip> copy = editor->clone_clip(first);
    EXPECT_NEAR(copy->get_speed(), 2.0f, 1e-5);
    // The copy lies 0.5 to the right of the original's 0.2, so it does not hide it.
    EXPECT_FLOAT_EQ(copy->trans_x, 0.7f);
    ASSERT_EQ(editor->live_clips.size(), 2u);

    editor->touch_clip(first);
    EXPECT_EQ(editor->live_clips.back().get(), first.get()) << "the most recently used clip is drawn last";

    EXPECT_TRUE(editor->release_clip(first));
    EXPECT_FALSE(editor->release_clip(first)) << "no longer live";
    // Releasing only retires the clip. The pointer turns null by itself once the clip is deleted,
    // which is how these tests see a deletion.
    EXPECT_NE(first.get(), nullptr) << "alive until the next frame";
    frame();
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(editor->live_clips.size(), 1u);
}

TEST_F(clip_pool, a_new_card_lies_inside_the_live_editor_clear_of_the_cards_there)
{
    // Room for two cards side by side above the tab row and the "New Clip .." row.
    editor->set_box(0.0f, 0.0f, 10.0f, 10.0f);
    struct extent {
        float l, b, r, t;
    };
    auto extent_of = [](qel_clip& clip) {
        extent e{};
        clip.card_extent(e.l, e.b, e.r, e.t);
        return e;
    };
    // Area common to two cards. Each side is held at 0 or more before multiplying; otherwise cards
    // apart in both directions, say by -1 and -2, would seem to share an area of 2.
    auto shared = [](const extent& a, const extent& c) {
        return std::max(0.0f, std::min(a.r, c.r) - std::max(a.l, c.l)) *
               std::max(0.0f, std::min(a.t, c.t) - std::max(a.b, c.b));
    };
    std::vector<qel_ptr<qel_clip>> cards;
    for (int i = 0; i < 3; ++i) {
        cards.push_back(editor->create_clip(nullptr));
    }
    const extent first = extent_of(*cards[0]);
    const extent second = extent_of(*cards[1]);
    const extent third = extent_of(*cards[2]);
    for (const extent& e : {first, second, third}) {
        EXPECT_GE(e.l, 0.0f);
        EXPECT_LE(e.r, 10.0f);
        // The lowest 1.5 units of the editor are kept free of new cards.
        EXPECT_GE(e.b, 1.5f) << "above the tab row and the new-clip row";
        EXPECT_LE(e.t, 10.0f);
    }
    EXPECT_NEAR(first.l, 0.2f, 1e-4) << "the first card where a new card starts";
    EXPECT_EQ(shared(first, second), 0.0f) << "the second card beside the first";
    // No room is left clear: the third covers as little as it can, never a card whole.
    const float card_area = (first.r - first.l) * (first.t - first.b);
    // Lying fully on one card would give 1.0 times the card area, so 0.6 for both overlaps
    // together rules that out.
    EXPECT_LT(shared(third, first) + shared(third, second), 0.6f * card_area);
    // What the editor draws moves none of them.
    for (qel_ptr<qel_clip>& card : cards) {
        const float x = card->trans_x;
        const float y = card->trans_y;
        // Uses the same bounds as the checks above, so a card that was placed properly must not
        // shift.
        card->keep_card_inside(0.0f, 1.5f, 10.0f, 10.0f);
        EXPECT_FLOAT_EQ(card->trans_x, x);
        EXPECT_FLOAT_EQ(card->trans_y, y);
    }
}

TEST_F(clip_pool, the_pool_fills_slowly_and_only_while_nothing_is_dragged)
{
    {
        singleton_ref<qel_config> config;
        // The pool's target size; the three filling frames at the end must stop at it.
        config->set_int("/performance/clips/", "clip_pool_size", 2);
    }
    frame(24);
    EXPECT_TRUE(editor->clip_pool.empty());
    // Any hovered widget will do, so the editor itself serves. Frame 50 is a multiple of 25, which
    // leaves the hovering as the sole reason that nothing is made.
    registry->hovered = qel_ptr<qel_widget>(editor.get());
    frame(50);
    EXPECT_TRUE(editor->clip_pool.empty());
    registry->hovered.release();
    for (int64_t counter : {75, 100, 125}) {
        frame(counter);
    }
    EXPECT_EQ(editor->clip_pool.size(), 2u);
}

TEST_F(clip_pool, preload_clips_stay_and_a_clip_leaves_with_its_last_layer_unless_shift_is_held)
{
    // Lives on the stack, so the editor must not delete it. release_clip still answers true for
    // it.
    preload_clip place;
    EXPECT_TRUE(editor->release_clip(qel_ptr<qel_clip>(&place)));
    frame();
    EXPECT_EQ(place.get_strong_count(), 1) << "a preload clip is never retired";

    tracks = std::make_unique<qel_trackmanager>();
    qel_ptr<qel_clip> shown = editor->create_clip(nullptr);
    // Two layers show the same clip, so deleting the first must not retire it.
    qel_ptr<qel_layer> a = tracks->add_clip_as_layer(0, 0, shown);
    qel_ptr<qel_layer> b = tracks->add_clip_as_layer(1, 0, shown);
    EXPECT_EQ(shown->layer_count(), 2u);
    tracks->delete_layer(a);
    frame();
    ASSERT_NE(shown.get(), nullptr) << "another layer still shows it";

    // Shift stays held through both the deletion and the frame after it.
    shift = true;
    qel_ptr<qel_clip> kept = editor->create_clip(nullptr);
    qel_ptr<qel_layer> c = tracks->add_clip_as_layer(0, 1, kept);
    tracks->delete_layer(c);
    frame();
    EXPECT_NE(kept.get(), nullptr) << "Shift keeps a clip without layers";

    shift = false;
    // This was the last layer of the clip, and with Shift up its removal retires the clip without
    // a call to release_clip.
    tracks->delete_layer(b);
    frame();
    EXPECT_EQ(shown.get(), nullptr);
}

TEST_F(clip_pool, the_media_manager_makes_its_new_clips_through_the_editor)
{
    ASSERT_NE(media_clip_maker_seam.get(), nullptr);
    // The returned pointer is dropped at once, yet the clip lives on, because the editor's
    // live_clips holds it.
    media_clip_maker_seam.get()->create_clip(nullptr);
    EXPECT_EQ(editor->live_clips.size(), 1u);
}

TEST_F(clip_pool, the_editor_ends_its_clips_with_it)
{
    // Has to come before the filling frame: made after it, this clip would be the ready one, and
    // back() below would be called on an empty pool.
    qel_ptr<qel_clip> live = editor->create_clip(nullptr);
    frame(25);
    qel_ptr<qel_clip> ready = editor->clip_pool.back();
    editor.reset();
    EXPECT_EQ(live.get(), nullptr);
    EXPECT_EQ(ready.get(), nullptr);
    // The adapter outlives the editor, so a call through the seam must cope with there being none
    // and return an empty pointer.
    EXPECT_EQ(clip_pool_seam.get()->create_clip(nullptr).get(), nullptr) << "no editor, no clips";
}

}  // namespace
