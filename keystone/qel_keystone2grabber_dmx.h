#pragma once
// The DMX grabber: every frame it grabs its rectangle of the output (R, G, B, A a pixel), shapes
// the values with its colour matrix and sends them out, in one of two ways:
//  - DMX mode (send type 0): through its fixture into the DMX device's output, from the start
//    value on as the first channel (0-based); the grab size is the fixture's matrix size;
//  - Art-Net mode (send type 1): as one Art-Net universe (number = the start value) queued on the
//    DMX device: R, G, B of each pixel, rows from the lower edge up, or, with a DMX patch read
//    from a "*.qeldmxpatch" file, laid out and converted to RGBW pixel by pixel.
// The shaped pixels are also shown over its rectangle in the keystone editor.
//
// Keystone file element "Keystone2Grabber_DMX": "dmx_start_value", "dmx_sendtype", "size_x",
// "size_y"; children "QEL_DMX_Fixture", "ColorMatrixControl", "Keystone2Element" and, when a
// patch was read, its "Vantorell_DMXPatch". GUI thread only.

#include "dialogs/t_fixture.h"
#include "keystone/dmx_patch.h"
#include "keystone/qel_colormatrix_control.h"
#include "keystone/qel_keystone2grabber.h"

#include <memory>
#include <string>
#include <vector>

class TiXmlElement;

class qel_keystone2grabber_dmx : public qel_keystone2grabber {
public:
    enum send_type_value { send_dmx = 0, send_artnet = 1 };

    // DMX mode, start value 0, a 1 x 1 fixture without sub-fixtures, grabbing 1 x 1 pixel.
    qel_keystone2grabber_dmx();
    ~qel_keystone2grabber_dmx() override;

    // Grabs, shapes, shows and sends (see above).
    void before_draw_and_render() override;
    bool bind_preview_texture() override;
    // The colour matrix restarts from black at the new size.
    void set_grab_size(int width, int height) override;

    // The question "Choose DMX transfer type": "DMX" or "Artnet" (start value 1, then the grab
    // size dialog). Cancel changes nothing.
    void choose_transfer_type();
    // The "DMX Grabber" fixture dialog: OK takes its start value and, in DMX mode, the fixture it
    // built and the grab size of that fixture.
    void edit_fixture();
    // Reads a patch file; a file that cannot be read keeps the patch there was. Problems are
    // reported with "patch_readfile:" before them.
    void patch_readfile(const std::string& file_name);
    // Builds the patch from the stored patch element for the current grab size.
    void read_patch();

    // A release also opens the grabber's "DMX" page.
    void on_pointer_event(const qel_pointer_event& event) override;
    void save_xml(TiXmlElement* parent) override;
    void load_xml(const TiXmlElement* element, int64_t base) override;

    int send_type = send_dmx;
    int start_value = 0;
    qel_colormatrix_control colour_matrix;
    t_fixture fixture;
    dmx_patch patch;
    std::unique_ptr<TiXmlElement> stored_patch;

private:
    // Sends what one grab gave (after the colour matrix).
    void send(const uint8_t* pixels, int width, int height);

    uint32_t preview_texture = 0;
    std::vector<uint8_t> shaped;
    std::vector<uint8_t> universe;
};
