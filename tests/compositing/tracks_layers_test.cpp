// The track manager, tracks and layers without GL: start-up state, the active track, crossfade
// pairs, layer slots and the layer pool, chaining, fades, undo, remote messages and addresses, the
// track element.
#include "tests/compositing/compositing_scene.h"

#include "compositing/compositing_seams.h"
#include "tests/support/compositing_test_seams.h"
#include "shell/pixel_helpers.h"
#include "shell/singleton.h"
#include "widgets/qel_pathresolver.h"
#include "widgets/qel_remote_address.h"
#include "widgets/qel_valueanimator.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

namespace {

// Settings go straight into the shared configuration, so a test has to write them before the code
// that reads them runs. For example, track_count must be set before the manager is constructed.
void set_setting(const char* path, const char* key, int value)
{
    singleton_ref<qel_config> config;
    config->set_int(path, key, value);
}



// Resolves the address and hands the widget the message, as the remote-control hub does.
bool send(const char* address, const std::function<void(osc::OutboundPacketStream&)>& arguments)
{
    // The OSC packet and message objects only point into this buffer, so it has to stay alive
    // until receive_remote_value has returned.
    const std::vector<char> bytes = osc_message(address, arguments);
    osc::ReceivedPacket packet(bytes.data(), static_cast<osc::osc_bundle_element_size_t>(bytes.size()));
    singleton_ref<qel_pathresolver> resolver;
    qel_widget* widget = resolve_widget_path(address).get();
    // An address that resolves to nothing gives false, just like a message the widget refuses. The
    // null test has to come first.
    return widget && widget->receive_remote_value(osc::ReceivedMessage(packet), "");
}

// Holds what the tests share. Tests work with raw pointers and weak qel_ptr references, while the
// fixture owns the manager, clips, pool and media. The frame clock stands still unless a test
// calls advance, and ticks run only when a test calls them.
class tracks_and_layers : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_seams();
        use_build_folder_as_program_folder();
        // Puts the clock at exactly 5000 whatever an earlier test left: from 5600 this adds -600.
        advance(5000 - frame_time.load());
        registry = std::make_unique<qel_widgetregistry>();
        // The lambda refers to the fixture, so the registry must not outlive it; TearDown destroys
        // it first.
        registry->shift_reader = [this] { return shift; };
    }
    void TearDown() override
    {
        // The order matters. Clips go before the media they show, the media stays until the tracks
        // and their layers are gone, and the registry outlasts the widgets. The seams are cleared
        // last because the destruction before it can still call them.
        clips.clear();
        pool.reset();
        tracks.reset();
        media.clear();
        registry.reset();
        test_seams().clear();
    }

    // The frame clock, as conditions read it too.
    static void advance(int64_t ms)
    {
        // Both clocks are moved together; changing only one would leave code that reads the other
        // at the old time.
        frame_time += ms;
        frame_time_real = static_cast<double>(frame_time.load());
    }

    // Writes the setting first because the constructor takes the count from it. Layers and tracks
    // from an earlier manager are invalid after this call.
    qel_trackmanager& make_tracks(int count = 2)
    {
        set_setting("/windows/misc/", "track_count", count);
        tracks = std::make_unique<qel_trackmanager>();
        return *tracks;
    }
    // Counts from zero by current position, whereas remote addresses count from one: track(0) is
    // /qel/track/1. After a move the same index gives another track.
    qel_track& track(int i) { return *tracks->get_track(i).get(); }
    // The fixture keeps ownership, so the returned pointer is good until TearDown. Without an
    // argument the clip shows no media.
    qel_clip* make_clip(qel_cached_media* shown = nullptr)
    {
        clips.push_back(std::make_unique<qel_clip>());
        clips.back()->set_media(shown);
        return clips.back().get();
    }
    // Returns null when the manager refuses the layer, which happens for a track index out of
    // range or when no slot is free. Without a clip the layer is made empty.
    qel_layer* add(int on_track, int slot, qel_clip* clip = nullptr)
    {
        return tracks->add_clip_as_layer(on_track, slot, qel_ptr<qel_clip>(clip)).get();
    }

    temp_folder folder{"tracks_layers"};
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<qel_trackmanager> tracks;
    std::unique_ptr<test_pool> pool;
    std::vector<std::unique_ptr<frame_media>> media;
    std::vector<std::unique_ptr<qel_clip>> clips;
    bool shift = false;
};

TEST_F(tracks_and_layers, two_tracks_start_crossfaded_with_the_first_showing)
{
    make_tracks();
    ASSERT_EQ(tracks->get_track_count(), 2);
    EXPECT_EQ(tracks->get_active_track_index(), 0);
    EXPECT_FLOAT_EQ(track(0).get_value(), 1.0f);
    EXPECT_FLOAT_EQ(track(1).get_value(), 0.0f);
    EXPECT_FLOAT_EQ(track(1).fader.get_value(), 0.0f);
    EXPECT_TRUE(track(0).crossfade.is_on());
    EXPECT_TRUE(track(1).crossfade.is_on());
    // The front of the deque is the older member. With track 0 at the back, a third track joining
    // pushes out track 1 first.
    EXPECT_EQ(tracks->crossfade_pair, (std::deque<qel_track*>{&track(1), &track(0)}));
    singleton_ref<qel_pathresolver> resolver;
    EXPECT_EQ(resolve_widget_path("/qel/track/1").get(), &track(0));
    EXPECT_EQ(resolve_widget_path("/qel/track/2").get(), &track(1));
    EXPECT_FALSE(tracks->layer_mode_names.empty());
    EXPECT_FALSE(tracks->wipemode_names.empty());
    EXPECT_EQ(track(0).mode.element_count(), static_cast<int>(tracks->wipemode_names.size()));

    // The fader of one moves the other against it.
    track(0).fader.set_value(0.25f);
    // The command with the drag code plays the part of the mouse. The partner in the pair then
    // gets the complement, 1 - 0.25 = 0.75.
    track(0).on_command(qel_track::fader_index, 0, 0, qel_code_drag);
    EXPECT_FLOAT_EQ(track(1).get_value(), 0.75f);
}

TEST_F(tracks_and_layers, one_track_and_no_track_configured)
{
    make_tracks(1);
    EXPECT_TRUE(tracks->crossfade_pair.empty());
    EXPECT_FALSE(track(0).crossfade.is_on());
    EXPECT_FLOAT_EQ(track(0).get_value(), 1.0f);
    // Fewer than one track is one track; more than the settings dialog offers is its four (a
    // count from the file once sized the track list and the combining shader).
    const std::pair<int, int> cases[] = {{0, 1}, {-5, 1}, {5, 4}, {200000, 4}};
    for (const auto& [configured, made] : cases) {
        // Destroys the old manager first. The assignment in make_tracks alone would build the new
        // one while the old one still existed.
        tracks.reset();
        make_tracks(configured);
        EXPECT_EQ(tracks->get_track_count(), made) << configured;
    }
}

TEST_F(tracks_and_layers, the_manager_s_value_selects_the_active_track)
{
    make_tracks(4);
    // Below 1 the value is a share of the track count: 0.3 of four tracks is 1.2, so index 1, and
    // 0.99 gives 3.96, so index 3. From 1 upwards it is a track number counted from one: 2.0 gives
    // index 1, and 7.0 stops at the last track. Negative values give the first.
    for (auto [value, index] : {std::pair{0.99f, 3}, std::pair{1.0f, 0}, std::pair{7.0f, 3}, std::pair{2.0f, 1},
                                std::pair{0.3f, 1}, std::pair{-0.5f, 0}}) {
        tracks->set_value(value);
        EXPECT_EQ(tracks->get_active_track_index(), index) << value;
    }
    // An index below zero wraps to the last track, unlike a negative value, which stops at the
    // first.
    tracks->set_active_track_index(-1);
    EXPECT_EQ(tracks->get_active_track_index(), 3);
}

TEST_F(tracks_and_layers, crossfade_pairs_take_the_newest_two_and_a_member_ends_the_pair)
{
    make_tracks(3);
    // The switch is set before the manager is told, because the toggle call works on the pair and
    // leaves the switch of the track passed to it alone. The pair starts as tracks 1 and 0, so the
    // older member, track 1, drops out and its switch is turned off.
    track(2).crossfade.set_value(1.0f);
    tracks->toggle_crossfade_track(tracks->get_track(2));
    EXPECT_EQ(tracks->crossfade_pair, (std::deque<qel_track*>{&track(0), &track(2)}));
    EXPECT_FALSE(track(1).crossfade.is_on());

    // Track 0 is already in the pair, so the whole pair is dissolved. The other member's switch is
    // turned off, while track 0 keeps the state its switch had.
    tracks->toggle_crossfade_track(tracks->get_track(0));
    EXPECT_TRUE(tracks->crossfade_pair.empty());
    EXPECT_FALSE(track(2).crossfade.is_on());
    EXPECT_TRUE(track(0).crossfade.is_on());
}

TEST_F(tracks_and_layers, moving_the_last_track_later_swaps_it_with_the_first)
{
    make_tracks(3);
    // Kept as pointers because track(i) goes by position and would name a different track after
    // the move.
    qel_track* last = &track(2);
    qel_track* first = &track(0);
    // True moves towards the end. From the last place this wraps by a swap, so a, b, c becomes c,
    // b, a and the middle track stays put. The move with false from the first place undoes it.
    tracks->move_track(true, tracks->get_track(2));
    EXPECT_EQ(&track(0), last);
    EXPECT_EQ(&track(2), first);
    tracks->move_track(false, tracks->get_track(0));
    EXPECT_EQ(&track(0), first);
}

TEST_F(tracks_and_layers, layers_take_the_slot_asked_for_or_the_first_free_one)
{
    make_tracks();
    add(0, 0);
    add(0, 1);
    // Both special values are used here: the active track is 0, and with slots 0 and 1 taken the
    // first free one is 2. The new layer's slot also becomes the active slot.
    qel_layer* third = add(qel_trackmanager::active_track, qel_track::no_slot);
    EXPECT_EQ(track(0).index_of_layer(qel_ptr<qel_layer>(third)), 2);
    EXPECT_EQ(third->slot_index, 2);
    EXPECT_EQ(track(0).get_active_slot(), 2);

    // A qel_ptr turns null when its object is destroyed, which makes it a witness that the old
    // layer is really gone.
    qel_ptr<qel_layer> replaced = track(0).get_layer(0);
    EXPECT_EQ(add(0, -5)->slot_index, 0);
    EXPECT_EQ(replaced.get(), nullptr) << "an occupied slot loses its layer";
    // A track has eight slots, 0 to 7, and a number outside is clamped: -5 lands in 0, while 8 and
    // 99 both land in 7, the second replacing the first.
    EXPECT_EQ(add(0, 8)->slot_index, 7);
    EXPECT_EQ(add(0, 99)->slot_index, 7);

    // Slots 0, 1, 2 and 7 are taken by now, so these four fill the track to eight.
    for (int slot : {3, 4, 5, 6}) {
        add(0, slot);
    }
    EXPECT_EQ(tracks->count_active_track_layers(), 8);
    // A full track refuses a layer that asks for any free slot; only naming a slot replaces what
    // is there.
    EXPECT_EQ(add(qel_trackmanager::active_track, qel_track::no_slot), nullptr);
    EXPECT_EQ(tracks->count_active_track_layers(), 8);

    tracks->set_active_track_index(1);
    // A track index out of range is refused, not clamped as a slot is, and the active track stays
    // as it was.
    EXPECT_EQ(add(5, 0), nullptr);
    EXPECT_EQ(tracks->get_active_track_index(), 1);
}

TEST_F(tracks_and_layers, removed_layers_live_until_the_next_pool_upkeep_and_swaps_renumber)
{
    make_tracks();
    qel_ptr<qel_layer> layer(add(0, 1));
    add(0, 4);
    ASSERT_TRUE(tracks->remove_layer_from_active_track(layer));
    // Slot 4 still holds a layer, but removal does not choose a new active one.
    EXPECT_EQ(track(0).get_active_slot(), qel_track::no_slot);
    // The slot is empty at once, but the object lives on until the upkeep. A layer can be removed
    // from within its own on_command or tick, so it has to outlast that call.
    EXPECT_NE(layer.get(), nullptr);
    EXPECT_EQ(track(0).get_layer(1).get(), nullptr);
    track(0).maintain_layer_pool(false);
    EXPECT_EQ(layer.get(), nullptr);
    EXPECT_FALSE(tracks->remove_layer_from_active_track(qel_ptr<qel_layer>()));

    add(0, 1);
    // Cleared by hand so that the next checks see only what swap_slots does. Swapping a slot with
    // itself changes nothing and must not ask for a new shader.
    track(0).recompile = false;
    track(0).swap_slots(2, 2);
    EXPECT_FALSE(track(0).recompile);
    track(0).swap_slots(1, 4);
    EXPECT_TRUE(track(0).recompile);
    // Each layer stores its own slot number, so a swap has to update both layers as well as the
    // slots.
    EXPECT_EQ(track(0).get_layer(1)->slot_index, 1);
    EXPECT_EQ(track(0).get_layer(4)->slot_index, 4);
}

TEST_F(tracks_and_layers, the_layer_pool_fills_one_layer_every_25th_frame_while_nothing_is_dragged)
{
    make_tracks();
    set_setting("/performance/layer/", "layer_pool_size", 2);
    // The frame count is set directly because the upkeep compares it with multiples of 25: 24 adds
    // nothing, 25 adds one layer.
    drawn_frame_count = 24;
    track(0).maintain_layer_pool(false);
    EXPECT_TRUE(track(0).ready_layers.empty());
    drawn_frame_count = 25;
    track(0).maintain_layer_pool(false);
    EXPECT_EQ(track(0).ready_layers.size(), 1u);
    qel_layer* ready = track(0).ready_layers.back().get();
    // A captured widget counts as a drag in progress, even on another track. Frame 50 would be
    // due, but adds nothing.
    registry->captured = qel_ptr<qel_widget>(&track(1));
    drawn_frame_count = 50;
    track(0).maintain_layer_pool(false);
    EXPECT_EQ(track(0).ready_layers.size(), 1u);
    registry->captured.release();
    // Three due frames pass, yet only one layer is added, because the configured pool size of 2 is
    // then reached.
    for (int n : {75, 100, 125}) {
        drawn_frame_count = n;
        track(0).maintain_layer_pool(false);
    }
    EXPECT_EQ(track(0).ready_layers.size(), 2u);
    // Showing a clip takes a ready layer.
    qel_layer* shown = add(0, 0);
    EXPECT_EQ(shown, track(0).get_layer(0).get());
    EXPECT_EQ(track(0).ready_layers.size(), 1u);
    // Either of the two ready layers may be taken, so the test accepts both outcomes.
    EXPECT_TRUE(track(0).get_layer(0).get() == ready || track(0).ready_layers[0].get() == ready);
}

TEST_F(tracks_and_layers, a_new_layer_starts_from_its_defaults)
{
    make_tracks();
    media.push_back(std::make_unique<frame_media>(200, 100, 1, 40.0f, solid(rgba8{})));
    qel_layer* layer = add(0, 0, make_clip(media.back().get()));
    EXPECT_FLOAT_EQ(layer->opacity.get_value(), 1.0f);
    EXPECT_FLOAT_EQ(layer->scale.get_value(), 0.2f);
    EXPECT_FLOAT_EQ(layer->scale_xy.get_value(), 0.5f);
    EXPECT_FLOAT_EQ(layer->rotation.get_value(), 0.5f);
    EXPECT_FLOAT_EQ(layer->translation_x.get_value(), 0.5f);
    EXPECT_FLOAT_EQ(layer->translation_y.get_value(), 0.5f);
    EXPECT_FALSE(layer->chain_choice.is_on());
    EXPECT_EQ(layer->scale_mode_choice.selected, 0);
    EXPECT_EQ(layer->repeat_mode_choice.selected, 0);
    EXPECT_EQ(layer->get_blend_mode(), 0);
    // Fills the number fields from the placement. With a 200 x 100 picture at scale 0.2 they read
    // 200 and 100, so 0.2 on that slider is the original size, and a translation of 0.5 is an
    // offset of 0.
    layer->reset_position_fields();
    EXPECT_EQ(layer->size_x.get_int(), 200);
    EXPECT_EQ(layer->size_y.get_int(), 100);
    EXPECT_EQ(layer->pos_x.get_int(), 0);
    // The render size (320 x 240) or the media bound the fields.
    EXPECT_EQ(layer->size_x.maximum, 4 * 320);
    EXPECT_EQ(layer->pos_y.minimum, -240);

    // The layer defaults of the windows settings reach the next new layer.
    const std::vector<std::string> modes = tracks->get_layer_modes();
    // The second mode is read below, so the test stops here if there is none.
    ASSERT_GE(modes.size(), 2u);
    {
        singleton_ref<qel_config> config;
        config->set_string("/windows/misc/", "layer_blitmode", wxString::FromUTF8(modes[1]));
        config->set_int("/windows/misc/", "scalemode", 1);
        config->set_int("/windows/misc/", "repeatmode", 2);
        config->set_double("/windows/misc/", "layer_default_fadein_value", 0.5);
    }
    qel_layer* next = add(0, 1, make_clip(media.back().get()));
    EXPECT_FLOAT_EQ(next->opacity.get_value(), 0.5f);
    EXPECT_EQ(next->scale_mode_choice.selected, 1);
    EXPECT_EQ(next->repeat_mode_choice.selected, 2);
    EXPECT_EQ(next->get_blend_mode(), 1);
    singleton_ref<qel_config> config;
    // Takes the changed defaults out again, track_count included, so that they do not reach later
    // tests in the same process.
    config->remove_path("/windows/misc/");
}

TEST_F(tracks_and_layers, fades_follow_the_configured_time)
{
    make_tracks();
    qel_layer* layer = add(0, 0, make_clip());
    layer->opacity.set_value(0.8f);
    // A fade this short is skipped and the opacity stays as it is.
    layer->fade_in(100);
    EXPECT_FLOAT_EQ(layer->opacity.get_value(), 0.8f);
    // A negative time stands for the configured one, 500 ms here. The fade starts at zero and aims
    // for the opacity the layer had before, 0.8.
    layer->fade_in(-33);
    EXPECT_FLOAT_EQ(layer->opacity.get_value(), 0.0f);
    qel_valueanimator& fade = *layer->opacity.animator;
    EXPECT_EQ(fade.curve_type, 3);
    EXPECT_EQ(fade.duration, 500.0);
    // The animator takes absolute frame time, so the end of the fade is 5000 + 500 = 5500.
    EXPECT_FLOAT_EQ(static_cast<float>(fade.evaluate_at(frame_time + 500)), 0.8f);

    // Deleting with a short fade time removes the layer at once.
    set_setting("/windows/misc/", "layer_default_fadein", 50);
    qel_ptr<qel_layer> quick(layer);
    layer->on_command(qel_layer::delete_index, 0, 0, qel_code_release);
    EXPECT_EQ(track(0).get_layer(0).get(), nullptr);

    // A longer one fades out, then a callback at the end time removes it.
    set_setting("/windows/misc/", "layer_default_fadein", 500);
    qel_layer* slow = add(0, 1, make_clip());
    slow->on_command(qel_layer::delete_index, 0, 0, qel_code_release);
    EXPECT_EQ(track(0).get_layer(1).get(), slow);
    // 400 of the 500 ms have passed, so the tick must leave the layer in its slot.
    advance(400);
    slow->tick();
    EXPECT_EQ(track(0).get_layer(1).get(), slow);
    advance(200);
    // Now 600 ms have passed. The opacity's own tick brings the fader to zero, and the layer's
    // tick then runs the removal that is due.
    slow->opacity.tick();
    EXPECT_FLOAT_EQ(slow->opacity.get_value(), 0.0f);
    slow->tick();
    EXPECT_EQ(track(0).get_layer(1).get(), nullptr);

    // It leaves its own track even when another track became active meanwhile.
    qel_layer* other = add(1, 0, make_clip());
    // Adding the layer made track 1 active. Switching back to track 0 makes sure the removal goes
    // by the layer's own track.
    tracks->set_active_track_index(0);
    other->fade_out_and_remove();
    advance(600);
    other->tick();
    EXPECT_EQ(track(1).get_layer(0).get(), nullptr);
}

TEST_F(tracks_and_layers, chained_layers_move_together_once)
{
    make_tracks();
    qel_layer* a = add(0, 0, make_clip());
    qel_layer* b = add(0, 1, make_clip());
    qel_layer* c = add(0, 2, make_clip());
    for (qel_layer* chained : {a, b}) {
        chained->chain_choice.set_value(1.0f);
        // Setting the switch is followed by the command a click would send, with the new state as
        // its value.
        chained->on_command(qel_layer::chain_index, 1, 0, qel_code_release);
    }
    a->scale.set_value(0.6f);
    a->opacity.set_value(0.3f);
    EXPECT_FLOAT_EQ(b->scale.get_value(), 0.6f);
    EXPECT_FLOAT_EQ(b->opacity.get_value(), 0.3f);
    // The third layer was never chained, so it keeps the default scale.
    EXPECT_FLOAT_EQ(c->scale.get_value(), 0.2f);
    // The guard is not tied to one layer, so it has to be clear again once the setters have
    // returned.
    EXPECT_FALSE(layer_chaining_guard);

    b->chain_choice.set_value(0.0f);
    b->on_command(qel_layer::chain_index, 0, 0, qel_code_release);
    a->scale.set_value(0.1f);
    // A layer that leaves the chain keeps the last value it was given and no longer follows.
    EXPECT_FLOAT_EQ(b->scale.get_value(), 0.6f);
}

TEST_F(tracks_and_layers, a_layer_s_history_keeps_ten_placements)
{
    make_tracks();
    qel_layer* layer = add(0, 0, make_clip());
    layer->clear_history();
    // With an empty history undo and redo must leave the placement alone.
    layer->undo();
    layer->redo();
    EXPECT_FLOAT_EQ(layer->scale.get_value(), 0.2f);
    for (int i = 1; i <= 12; ++i) {
        layer->scale.set_value(i / 100.0f);
        // Releasing the mouse records the current placement, so the loop records scales 0.01 to
        // 0.12. Ten are kept, which drops 0.01 and 0.02.
        layer->on_release();
    }
    EXPECT_EQ(layer->history_size(), 10u);
    // From 0.12 nine steps lead back to 0.03; the remaining three must stop there and not run past
    // the start.
    for (int i = 0; i < 12; ++i) {
        layer->undo();
    }
    // The oldest kept state is the third one recorded.
    EXPECT_FLOAT_EQ(layer->scale.get_value(), 0.03f);
    layer->redo();
    EXPECT_FLOAT_EQ(layer->scale.get_value(), 0.04f);
}

TEST_F(tracks_and_layers, motor_faders_hear_the_active_layer_under_active_addresses)
{
    set_setting("/io/midi/", "send_to_motorfader", 1);
    std::vector<std::pair<std::string, float>> sent;
    test_seams().on_midi_feedback = [&](const std::string& receiver, float value) {
        sent.emplace_back(receiver, value);
    };
    // Tracks are numbered by one digit (four at most), so every number becomes "active".
    make_tracks(4);
    // The new layer becomes the active one and its six controls are sent at once. It sits on track
    // 4 in slot 3, but the addresses carry "active" in place of both numbers.
    add(3, 2, make_clip());
    // The lines below index into the list, so a wrong count has to end the test here.
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0], (std::pair<std::string, float>{"/qel/track/active/layer/active/Opacity", 1.0f}));
    EXPECT_EQ(sent[3].first, "/qel/track/active/layer/active/Scale");
    sent.clear();
    // A layer on another track reports under the same addresses, so the faders follow whichever
    // layer is active.
    add(0, 1, make_clip());
    EXPECT_EQ(sent[5].first, "/qel/track/active/layer/active/Rotation");
}

TEST_F(tracks_and_layers, remote_messages_to_tracks_and_layers)
{
    make_tracks();
    pool = std::make_unique<test_pool>();
    qel_layer* layer = add(0, 0, make_clip());

    // A message without arguments sets the value to zero.
    EXPECT_TRUE(send("/qel/track/1", [](auto&) {}));
    EXPECT_FLOAT_EQ(track(0).get_value(), 0.0f);
    EXPECT_TRUE(send("/qel/track/1", [](auto& s) { s << 0.4f; }));
    EXPECT_FLOAT_EQ(track(0).get_value(), 0.4f);
    EXPECT_FALSE(send("/qel/track/1", [](auto& s) { s << "something"; }));

    // The qualified call sets the base value directly, bypassing any override in the layer, so the
    // next message has something to reset.
    layer->qel_widget::set_value(0.5f);
    EXPECT_TRUE(send("/qel/track/1/layer/1", [](auto&) {}));
    EXPECT_FLOAT_EQ(layer->get_value(), 0.0f);
    EXPECT_TRUE(send("/qel/track/1/layer/1/opacity", [](auto& s) { s << 0.25f; }));
    EXPECT_FLOAT_EQ(layer->opacity.get_value(), 0.25f);
    // The message carries the slider position, not the speed: 0.7 on the slider is a speed of 2.
    EXPECT_TRUE(send("/qel/track/1/layer/1/clip/speed", [](auto& s) { s << 0.7f; }));
    EXPECT_NEAR(layer->get_clip()->get_speed(), 2.0f, 1e-5);

    // "load" with a preload place number: a clone of that place's clip; place 0 or none: empty.
    media.push_back(std::make_unique<frame_media>(32, 32, 1, 40.0f, solid(rgba8{})));
    // The vector holds pointers, so this reference stays good even if the vector grows.
    frame_media& picture = *media.back();
    // The first place holds an empty clip and the second the picture. "load" with 2 must find the
    // second, which shows that places count from one.
    pool->preloads.push_back(std::make_unique<qel_clip>());
    pool->preloads.push_back(std::make_unique<qel_clip>());
    pool->preloads.back()->set_media(&picture);
    EXPECT_TRUE(send("/qel/track/1/layer/1", [](auto& s) { s << "load" << 2; }));
    ASSERT_NE(layer->get_clip().get(), nullptr);
    EXPECT_EQ(layer->get_clip()->get_media(), &picture);
    EXPECT_TRUE(layer->get_clip()->is_on_layer(layer));
    EXPECT_TRUE(send("/qel/track/1/layer/1", [](auto& s) { s << "load" << 0; }));
    EXPECT_EQ(layer->get_clip().get(), nullptr);
    // The layer's first clip went back to the pool when the clone replaced it, and the clone went
    // back when the layer was emptied.
    EXPECT_EQ(pool->released.size(), 2u);
}

TEST_F(tracks_and_layers, addresses_of_layer_and_clip_controls_resolve_both_ways)
{
    make_tracks();
    // Track index 1 and slot 3 appear in addresses as track 2 and layer 4. Adding the layer also
    // makes it active, which the address with "active" in the table relies on.
    qel_layer* layer = add(1, 3, make_clip());
    qel_clip* clip = layer->get_clip().get();
    singleton_ref<qel_pathresolver> resolver;
    const std::vector<std::pair<std::string, qel_widget*>> cases = {
        {"/qel/track/2/Fader", &track(1).fader},
        {"/qel/track/2/Mode", &track(1).mode},
        {"/qel/track/2/Crossfade", &track(1).crossfade},
        {"/qel/track/2/layer/4/Opacity", &layer->opacity},
        {"/qel/track/2/layer/4/ScaleXY", &layer->scale_xy},
        {"/qel/track/2/layer/4/Mode", &layer->mode_choice},
        {"/qel/track/2/layer/4/ScaleMode", &layer->scale_mode_choice},
        {"/qel/track/2/layer/4/Chain", &layer->chain_choice},
        {"/qel/track/2/layer/4/SX", &layer->size_x},
        {"/qel/track/active/layer/active/Reset", &layer->reset_button},
        {"/qel/track/2/layer/4/clip/KeyIn", &clip->keyin},
        {"/qel/track/2/layer/4/clip/KeyOut", &clip->keyout},
        {"/qel/track/2/layer/4/clip/Position", &clip->position},
        {"/qel/track/2/layer/4/clip/Mode", &clip->mode},
        {"/qel/track/2/layer/4/clip/Reset", &clip->play_button},
    };
    for (const auto& [path, widget] : cases) {
        EXPECT_EQ(resolve_widget_path(path).get(), widget) << path;
    }
    // The way back from a widget gives the numbered address, even while the layer is the active
    // one.
    EXPECT_EQ(build_widget_path(&layer->rotation), "/qel/track/2/layer/4/Rotation");
    EXPECT_EQ(build_widget_path(&clip->keyout), "/qel/track/2/layer/4/clip/KeyOut");

    std::map<std::string, float> values;
    tracks->collect_values(values, "s/");
    // Track index 1 of two tracks is active, which makes the manager's value 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ(values["s/trackmanager"], 0.5f);
    EXPECT_FLOAT_EQ(values["s/track/2/"], 0.0f);
    EXPECT_FLOAT_EQ(values["s/track/2/layer/4/scale"], 0.2f);
    EXPECT_NEAR(values["s/track/2/layer/4/clip/speed"], 0.6f, 1e-6);
}

TEST_F(tracks_and_layers, changes_reach_the_remote_state_until_shutdown)
{
    int changes = 0;
    test_seams().on_state_change = [&] { ++changes; };
    make_tracks();
    // Building the tracks may already have reported changes, so counting starts afresh.
    changes = 0;
    track(0).recompile = false;
    add(0, 0);
    EXPECT_TRUE(track(0).recompile);
    EXPECT_GT(changes, 0);
    shutting_down = true;
    track(0).recompile = false;
    changes = 0;
    tracks->mark_track_changed(tracks->get_track(0));
    // Reset before the checks, so that the flag cannot affect the tear-down or later tests.
    shutting_down = false;
    EXPECT_FALSE(track(0).recompile);
    EXPECT_EQ(changes, 0);
    // The counter goes with this test; the tear-down still changes things.
    test_seams().on_state_change = nullptr;
}

TEST_F(tracks_and_layers, the_track_element_keeps_wipe_mode_crossfade_and_level)
{
    make_tracks();
    track(0).mode.select(2);
    // 0.625 is exact in binary, so it passes through the text in the element and back without
    // rounding.
    track(0).qel_widget::set_value(0.625f);
    TiXmlElement parent("Patch");
    track(0).save_xml(&parent);
    // The element belongs to parent and stays valid as long as parent does, which covers both
    // loads below.
    const TiXmlElement* element = parent.FirstChildElement("Track");
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->Attribute("Value"), "0.625");
    ASSERT_NE(element->FirstChildElement("Layermodes"), nullptr);
    EXPECT_STREQ(element->FirstChildElement("Layermodes")->FirstChildElement("Choice2")->Attribute("value"), "2");
    ASSERT_NE(element->FirstChildElement("Crossfade"), nullptr);
    EXPECT_NE(element->FirstChildElement("InnerWidget"), nullptr);

    starting_up = true;
    // While the program starts, loading restores the wipe mode but leaves the level. The same
    // element loaded afterwards restores the level too.
    track(1).load_xml(element, 0);
    starting_up = false;
    EXPECT_EQ(track(1).mode.selected, 2);
    EXPECT_FLOAT_EQ(track(1).get_value(), 0.0f) << "no level while the program starts";
    track(1).load_xml(element, 0);
    EXPECT_FLOAT_EQ(track(1).get_value(), 0.625f);
}

}  // namespace
