#pragma once
// The key panel device: a USB panel of three keys, each with a 96 x 96 colour display. Its keys
// are IO events ("optimusmappings", device code 6: key A 0, key B the key 1..3, named "One",
// "Two", "Three"); a press of the same key within 500 ms of the last one is dropped. The device
// keeps a picture per key (and a working copy, the alternate image), which the set draws its cues
// on (show/key_panel_display.h) and which go to the panel at most once a frame.
//
// With "open_optimus" under "/io/optimus" on, the driver (optimus_mini_helper.h) opens the panel's
// port: "device" under "/io/optimus" when set, else the first port of the panel's USB adapter.
// Start-up does not wait for it: a panel that has not answered within five seconds is given up
// for the run (logged), as no panel at all is a normal state.

#include "control/optimus_mini.h"
#include "control/qel_iobase.h"
#include "shell/process_wide.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class COptimusMiniHelper;
class key_panel_listener;

class qel_iooptimus : public qel_iobase, public CEventHandler, public process_wide<qel_iooptimus> {
public:
    static constexpr size_t image_bytes = 27648;

    // Opens the panel when "open_optimus" is on.
    qel_iooptimus();
    // Stops the driver first, so no key arrives during destruction.
    ~qel_iooptimus() override;

    std::string type_name() const override { return "Optimus"; }
    // The name of key B (key A aside); empty for another number.
    std::string event_name(int32_t key_a, int32_t key_b) const override;
    // (0, 1..3) for "One", "Two", "Three"; (0, 0) for any other text.
    std::pair<int32_t, int32_t> parse_event_name(const std::string& name) const override;
    // Applies the keys; gives up a panel that has not connected within five seconds.
    void tick() override;

    // Drawing on the key images (GUI thread).
    void clear_key_images(int key);
    void draw_key_text(int key, const std::string& line1, const std::string& line2, const std::string& line3,
                       bool from_alternate, bool to_alternate);
    void draw_key_symbol(int key);
    // GL context current: a thumbnail of the texture (48 x 48 at the right of a black picture)
    // becomes the key's image and alternate image.
    void set_key_picture(unsigned int texture, int key);
    // Hands the three images to the driver for upload; nothing without a driver or a second time
    // in one frame.
    void send_key_images();
    // A copy of a key's image (key 1..3; empty for another).
    std::vector<uint8_t> key_image(int key, bool alternate) const;
    bool has_driver() const { return driver != nullptr; }

    // Listeners of the keys that are no IO listeners (the set, from a lower folder).
    void add_key_listener(key_panel_listener* listener);
    void remove_key_listener(key_panel_listener* listener);

    // The driver's thread.
    void on_key(int key) override;
    void on_device_state_changed(bool connected) override;

private:
    std::vector<uint8_t>* image_of(int key, bool alternate);
    void release_driver();

    std::unique_ptr<COptimusMiniHelper> driver;
    std::chrono::steady_clock::time_point opened_at;
    std::atomic<bool> ever_connected{false};
    // Debounce (frame clock, ms).
    std::mutex key_lock;
    int last_accepted_key = -1;
    int64_t last_accepted_time = -1;
    int last_seen_key = -1;
    int64_t last_seen_time = -1;
    // Images: [key - 1][0 normal, 1 alternate]. Read by the driver's thread on connection.
    mutable std::mutex image_lock;
    std::vector<uint8_t> images[3][2];
    int64_t uploaded_frame = -1;
    std::map<key_panel_listener*, std::unique_ptr<qel_iolistener>> key_listeners;
};
