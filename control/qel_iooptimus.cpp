/*
 * Turns the presses of a three-key USB panel into IO events and keeps the pictures its displays
 * show. The constructor starts the driver, whose thread calls on_key and on_device_state_changed;
 * accepted keys enter the base's event path and are applied by tick. The drawing methods copy an
 * image under image_lock, paint the copy without the lock and store it back whole. Only the normal
 * images are uploaded; the alternate ones are working copies that draw_key_text can carry over. A
 * panel that stays silent is dropped by tick, after which the methods work on without a driver.
 */
#include <GL/glew.h>

#include "control/qel_iooptimus.h"

#include "control/optimus_mini_helper.h"
#include "control/qel_iomapline.h"
#include "shell/frame_values.h"
#include "shell/label_fonts.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "show/key_panel_display.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

// After the toolkit: the image library's header poses as the system's window header.
#include <FreeImage.h>
#undef _WINDOWS_

#include <cstring>

namespace {

// Dark grey: the colour of a key without a picture.
constexpr uint8_t empty_key_level = 10;
// Presses of one key closer than this (frame clock, ms) count once.
constexpr int64_t debounce_ms = 500;
// How long the driver may take to find the panel.
constexpr auto connect_patience = std::chrono::seconds(5);
// 96 x 96 pixels of 3 bytes make 27648, which is image_bytes. The two must change together: the
// copies below take their length from the vector, not from the picture.
constexpr int side = 96;

const char* const key_names[] = {"One", "Two", "Three"};

// Hands the keys, once the device applies them, to a listener of the set's kind.
class key_listener_bridge : public qel_iolistener {
public:
    // The listener is not owned; it has to be taken off with remove_key_listener before it is
    // destroyed.
    explicit key_listener_bridge(key_panel_listener* listener) : listener(listener) {}
    void on_io_event(int32_t, int32_t key_b, float, int32_t, int32_t) override { listener->on_key_panel_key(key_b); }

private:
    key_panel_listener* listener;
};

// A key image as a toolkit picture, and back.
wxImage to_image(const std::vector<uint8_t>& rgb)
{
    // The last argument leaves the pixels unset, as the copy fills them all.
    wxImage image(side, side, false);
    std::memcpy(image.GetData(), rgb.data(), rgb.size());
    return image;
}

void from_image(const wxImage& image, std::vector<uint8_t>& rgb)
{
    // A picture of another size or a failed conversion leaves the stored image as it was; the
    // check also keeps the copy within the picture's data.
    if (image.IsOk() && image.GetWidth() == side && image.GetHeight() == side) {
        std::memcpy(rgb.data(), image.GetData(), rgb.size());
    }
}

}  // namespace

qel_iooptimus::qel_iooptimus() : qel_iobase("optimusmappings")
{
    // All six images get their full size before the driver exists, since its thread reads them as
    // soon as the panel connects.
    for (auto& key : images) {
        for (auto& image : key) {
            image.assign(image_bytes, empty_key_level);
        }
    }
    bool wanted = false;
    std::string device;
    {
        singleton_ref<qel_config> config;
        wanted = config->get_bool("/io/optimus", "open_optimus", false);
        if (wanted) {
            device = config->get_string("/io/optimus", "device", "").utf8_string();
        }
    }
    if (!wanted) {
        return;
    }
    try {
        driver = std::make_unique<COptimusMiniHelper>();
        // The handler is set before the port is requested, so that an early connection is reported
        // too.
        driver->set_event_handler(this);
        opened_at = std::chrono::steady_clock::now();
        driver->request_open(device);
    } catch (...) {
        // A driver that fails to start leaves a device without one, which tick and send_key_images
        // allow for.
        report_error("Optimus Error");
        driver.reset();
    }
}

qel_iooptimus::~qel_iooptimus()
{
    // The driver is declared before the locks and images, so by member order alone it would
    // outlive them while its thread still uses them.
    release_driver();
}

void qel_iooptimus::release_driver()
{
    // The driver's thread ends before anything it calls goes.
    driver.reset();
}

std::string qel_iooptimus::event_name(int32_t, int32_t key_b) const
{
    // Keys count from 1 and the table from 0: key 2 gives key_names[1], "Two".
    return key_b >= 1 && key_b <= 3 ? key_names[key_b - 1] : std::string();
}

std::pair<int32_t, int32_t> qel_iooptimus::parse_event_name(const std::string& name) const
{
    for (int32_t key = 1; key <= 3; ++key) {
        if (name == key_names[key - 1]) {
            return {0, key};
        }
    }
    return {0, 0};
}

void qel_iooptimus::tick()
{
    qel_iobase::tick();
    // One connection is enough to keep the driver for good; a later disconnection does not start
    // the wait again. Once released, the driver is null, so the message is logged once.
    if (driver && !ever_connected.load() && std::chrono::steady_clock::now() - opened_at > connect_patience) {
        log_printf("The key panel did not answer; it stays off for this run");
        release_driver();
    }
}

void qel_iooptimus::on_key(int key)
{
    const int64_t now = frame_time.load();
    {
        std::lock_guard<std::mutex> guard(key_lock);
        // Compared with the last press seen, not the last one accepted, so each dropped press
        // extends the wait: the same key at 1000, 1400 and 1800 ms counts once. Another key in
        // between ends it: keys 1, 2, 1 at 1000, 1100 and 1200 ms all count.
        const bool repeated = key == last_seen_key && now - last_seen_time <= debounce_ms;
        last_seen_key = key;
        last_seen_time = now;
        if (repeated) {
            return;
        }
        last_accepted_key = key;
        last_accepted_time = now;
    }
    // Entered after key_lock is released, so the base's code does not run under it.
    enter_event(0, key, 0.0f, io_kind_set, io_device_optimus);
}

void qel_iooptimus::on_device_state_changed(bool connected)
{
    if (!connected) {
        return;
    }
    ever_connected = true;
    log_printf("Key panel connected");
    try {
        if (driver) {
            driver->queue_command(2, 0);
            driver->queue_command(9, 60);
            // The panel shows nothing yet: everything goes, whatever went in this frame.
            std::lock_guard<std::mutex> guard(image_lock);
            // Holds image_lock because the GUI thread may be storing a drawing at this moment.
            for (int key = 1; key <= 3; ++key) {
                driver->set_key_image(key, images[key - 1][0].data());
            }
            driver->request_full_upload();
        }
    } catch (...) {
        // Caught here so that no exception escapes into the driver's thread.
        report_error("Optimus OnDeviceStateChanged Error");
    }
}

// Points into the stored images, so the caller must hold image_lock for as long as it uses the
// result. The drawing methods check the key first and therefore do not test for null.
std::vector<uint8_t>* qel_iooptimus::image_of(int key, bool alternate)
{
    if (key < 1 || key > 3) {
        return nullptr;
    }
    return &images[key - 1][alternate ? 1 : 0];
}

std::vector<uint8_t> qel_iooptimus::key_image(int key, bool alternate) const
{
    std::lock_guard<std::mutex> guard(image_lock);
    if (key < 1 || key > 3) {
        return {};
    }
    return images[key - 1][alternate ? 1 : 0];
}

void qel_iooptimus::clear_key_images(int key)
{
    std::lock_guard<std::mutex> guard(image_lock);
    if (key >= 1 && key <= 3) {
        images[key - 1][0].assign(image_bytes, empty_key_level);
        images[key - 1][1].assign(image_bytes, empty_key_level);
    }
}

// Reading one image and writing the other keeps the source clean: from alternate to normal,
// changing texts can be drawn again and again without piling up. The title is always drawn, while
// an empty second or third line leaves out its box as well.
void qel_iooptimus::draw_key_text(int key, const std::string& line1, const std::string& line2,
                                  const std::string& line3, bool from_alternate, bool to_alternate)
{
    if (key < 1 || key > 3) {
        return;
    }
    wxBitmap bitmap;
    {
        std::lock_guard<std::mutex> guard(image_lock);
        bitmap = wxBitmap(to_image(*image_of(key, from_alternate)), 24);
    }
    {
        wxMemoryDC dc(bitmap);
        dc.SetTextForeground(*wxWHITE);
        dc.SetFont(label_title_font());
        dc.DrawText(wxString::FromUTF8(line1), 5, 5);
        const wxColour grey(50, 50, 50);
        dc.SetBrush(wxBrush(grey));
        dc.SetPen(wxPen(grey));
        dc.SetFont(label_small_font());
        if (!line2.empty()) {
            dc.DrawRoundedRectangle(2, 54, 94, 18, 4);
            dc.DrawText(wxString::FromUTF8(line2), 5, 56);
        }
        if (!line3.empty()) {
            dc.DrawRoundedRectangle(2, 76, 94, 18, 4);
            dc.DrawText(wxString::FromUTF8(line3), 5, 78);
        }
        // The bitmap has to leave the drawing context before it is converted.
        dc.SelectObject(wxNullBitmap);
    }
    std::lock_guard<std::mutex> guard(image_lock);
    from_image(bitmap.ConvertToImage(), *image_of(key, to_alternate));
}

// Paints into the alternate image in place, so the symbol reaches the panel only when
// draw_key_text next copies alternate to normal.
void qel_iooptimus::draw_key_symbol(int key)
{
    if (key < 1 || key > 3) {
        return;
    }
    wxBitmap bitmap;
    {
        std::lock_guard<std::mutex> guard(image_lock);
        bitmap = wxBitmap(to_image(*image_of(key, true)), 24);
    }
    {
        wxMemoryDC dc(bitmap);
        const wxColour light(200, 200, 200);
        dc.SetBrush(wxBrush(light));
        dc.DrawRectangle(6, 46, 23, 23);
        const wxPoint left[] = {{15, 0}, {15, 15}, {0, 7}};
        const wxPoint right[] = {{0, 0}, {0, 15}, {15, 7}};
        dc.SetBrush(wxBrush(key == 2 ? wxColour(0, 0, 30) : light));
        // Key 1 points left, the others right. With the offset the left triangle has its corners
        // at (25, 50), (25, 65) and (10, 57), inside the square drawn above.
        dc.DrawPolygon(3, key == 1 ? left : right, 10, 50, wxODDEVEN_RULE);
        dc.SelectObject(wxNullBitmap);
    }
    std::lock_guard<std::mutex> guard(image_lock);
    from_image(bitmap.ConvertToImage(), *image_of(key, true));
}

void qel_iooptimus::set_key_picture(unsigned int texture, int key)
{
    if (key < 1 || key > 3 || texture == 0 || !glIsTexture(texture)) {
        return;
    }
    GLint width = 0;
    GLint height = 0;
    GLint bound = 0;
    // The caller's texture binding is remembered and put back on both ways out.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    // A picture of a sane size only (the textures of this program are at most a few thousand
    // pixels across).
    if (width < 1 || height < 1 || width > 8192 || height > 8192) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        return;
    }
    // Read back as red, green, blue, as the panel's images are.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // Rows must be packed tightly to fit the buffer: at a width of 50 a row has 150 bytes, which
    // an alignment of 4 would pad to 152 and so write past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));

    FIBITMAP* read = FreeImage_ConvertFromRawBits(pixels.data(), width, height, width * 3, 24, 0, 0, 0, FALSE);
    FIBITMAP* flipped = read ? FreeImage_Clone(read) : nullptr;
    if (flipped) {
        // Both raw conversions use the same row order, so this flip alone turns the picture over:
        // the texture's last row becomes the first row of the key image.
        FreeImage_FlipVertical(flipped);
    }
    FIBITMAP* thumbnail = flipped ? FreeImage_Rescale(flipped, 48, 48, FILTER_BILINEAR) : nullptr;
    FIBITMAP* picture = FreeImage_Allocate(side, side, 24);
    std::vector<uint8_t> result(image_bytes, 0);
    // The thumbnail covers columns 48 to 95 and rows 24 to 71, the right half centred in height;
    // 256 pastes it without blending. If any step failed, both images stay as they were.
    if (thumbnail && picture && FreeImage_Paste(picture, thumbnail, 48, 24, 256)) {
        FreeImage_ConvertToRawBits(result.data(), picture, static_cast<int>(side * 3), 24, 0, 0, 0, FALSE);
        std::lock_guard<std::mutex> guard(image_lock);
        images[key - 1][0] = result;
        images[key - 1][1] = result;
    }
    // Each step yields null when the one before it failed, so only the bitmaps that exist are
    // freed.
    for (FIBITMAP* bitmap : {read, flipped, thumbnail, picture}) {
        if (bitmap) {
            FreeImage_Unload(bitmap);
        }
    }
}

void qel_iooptimus::send_key_images()
{
    if (!driver) {
        return;
    }
    const int64_t frame = drawn_frame_count.load();
    if (frame == uploaded_frame) {
        return;
    }
    // Marked before the upload, so a driver that throws is not tried again in the same frame.
    uploaded_frame = frame;
    try {
        std::lock_guard<std::mutex> guard(image_lock);
        for (int key = 1; key <= 3; ++key) {
            driver->set_key_image(key, images[key - 1][0].data());
        }
        driver->request_full_upload();
    } catch (...) {
    }
}

void qel_iooptimus::add_key_listener(key_panel_listener* listener)
{
    if (!listener || key_listeners.count(listener)) {
        return;
    }
    // The map owns the bridge while the base's listener set holds a bare pointer to it.
    auto bridge = std::make_unique<key_listener_bridge>(listener);
    listeners.insert(bridge.get());
    key_listeners[listener] = std::move(bridge);
}

void qel_iooptimus::remove_key_listener(key_panel_listener* listener)
{
    const auto found = key_listeners.find(listener);
    if (found == key_listeners.end()) {
        return;
    }
    // The pointer leaves the base's set before the bridge it points to is destroyed.
    listeners.erase(found->second.get());
    key_listeners.erase(found);
}
