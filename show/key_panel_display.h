#pragma once
// The three-key panel with key displays as the set sees it: the set shows the cues around its
// cursor on the keys and steps its cues by the keys. The key panel device (control folder) is the
// implementation, reached through the seam, which the application fills at start; while the
// panel device does not exist every operation does nothing. GUI thread only.

#include "shell/qel_seam.h"

#include <string>

// Hears the keys of the panel (1, 2, 3), once each press has come through the device's mapping
// at the next frame.
class key_panel_listener {
public:
    virtual void on_key_panel_key(int key) = 0;

protected:
    ~key_panel_listener() = default;
};

class key_panel_display {
public:
    virtual ~key_panel_display() = default;

    // Whether the panel device exists (it may have no panel connected).
    virtual bool panel_exists() const = 0;
    // The key's images become dark grey.
    virtual void clear_key_images(int key) = 0;
    // A thumbnail of the texture (GL context current) becomes the key's picture.
    virtual void set_key_picture(unsigned int texture, int key) = 0;
    // The key's symbol drawn into its alternate image.
    virtual void draw_key_symbol(int key) = 0;
    // Three lines of text drawn over the key's image (or its alternate image), stored as the key's
    // image (or its alternate image).
    virtual void draw_key_text(int key, const std::string& line1, const std::string& line2, const std::string& line3,
                               bool from_alternate, bool to_alternate) = 0;
    // The images go to the panel, at most once a frame.
    virtual void send_key_images() = 0;
    virtual void add_listener(key_panel_listener* listener) = 0;
    virtual void remove_listener(key_panel_listener* listener) = 0;
};

extern qel_seam<key_panel_display> key_panel_seam;
