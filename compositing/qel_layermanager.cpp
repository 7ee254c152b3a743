/*
 * Draws the layer stack of the active track and turns clicks and drops on it into slot changes and
 * snapshots. The preview buttons report their releases to on_command under index 3 plus slot,
 * where the registry's hovered widget tells whether the release was a drop on a preview button or
 * on the deletion panel. A drag of the panel itself ends in on_pointer_event instead. Both routes
 * can store a patch through patch_store_seam and do nothing when it holds no store. No layer is
 * remembered between frames: drawing asks the track manager for the active track again.
 */
#include <GL/glew.h>

#include "compositing/qel_layermanager.h"

#include "compositing/compositing_addresses.h"
#include "compositing/compositing_seams.h"
#include "compositing/qel_clip.h"
#include "compositing/qel_layer.h"
#include "compositing/qel_track.h"
#include "compositing/translated_text.h"
#include "compositing/qel_trackmanager.h"
#include "shell/draw_helpers.h"
#include "shell/gl_state.h"
#include "shell/output_size.h"
#include "widgets/qel_widgetregistry.h"

#include <wx/intl.h>

#include <cmath>
#include <string>

namespace {

const rgba_color panel_colour(0.22, 0.22, 0.24, 1.0);
const rgba_color row_colour(0.6, 0.6, 0.6, 1.0);
const rgba_color active_row_colour(0.95, 0.6, 0.15, 1.0);

// Takes a number of tracks counted from 1, not an index; without a patch store the request is
// dropped.
void store_patch(int tracks)
{
    if (qel_patch_store* store = patch_store_seam.get()) {
        store->store_patch(tracks);
    }
}

}  // namespace

qel_layermanager::qel_layermanager()
{
    set_label(translated_text("Layermanager"));
    // The buttons get this panel as their listener only when something already holds a strong
    // reference to it. Without one the listener is an empty pointer and their releases do not
    // reach on_command.
    const bool wired = get_strong_count() > 0;
    const qel_ptr<qel_widget> self = wired ? qel_ptr<qel_widget>(this) : qel_ptr<qel_widget>();
    for (int i = 0; i < qel_track::slot_count; ++i) {
        auto* button = new qel_layerpreviewbutton;
        // The position in this list is the slot number, which on_command, draw_rows and
        // index_of_preview_button rely on.
        preview_buttons.push_back(qel_ptr<qel_layerpreviewbutton>(button));
        button->set_listener(self, first_preview_index + i);
        button->set_label(translated_text("Layer Preview Button"));
    }

    snapshot_button.set_text(translated_text("Make Snapshot:"));
    snapshot_button.set_listener(self, snapshot_index);
    snapshot_button.set_x2(7.0f);

    qel_trackmanager* tracks = qel_trackmanager::instance();
    // The count is read once, here, and is 1 without a track manager. Entry n - 1 stands for n
    // tracks, which is why on_command adds 1 to the selection.
    const int count = tracks ? tracks->get_track_count() : 1;
    const wxString word = wxGetTranslation("Track");
    for (int n = 1; n <= count; ++n) {
        snapshot_track_names.Add(wxString::Format("%d ", n) + word + (n > 1 ? "s" : ""));
    }
    snapshot_tracks.set_x2(5.0f);
    snapshot_tracks.set_elements(&snapshot_track_names);
    snapshot_tracks.set_visible_rows(static_cast<int>(snapshot_track_names.GetCount()));

}

qel_layermanager::~qel_layermanager()
{
    while (!preview_buttons.empty()) {
        delete preview_buttons.back().get();
        preview_buttons.pop_back();
    }
}

int qel_layermanager::index_of_preview_button(const qel_widget* button) const
{
    // Null is turned away first, so that it cannot match an empty pointer in the list.
    if (!button) {
        return no_button;
    }
    for (size_t i = 0; i < preview_buttons.size(); ++i) {
        if (preview_buttons[i].get() == button) {
            return static_cast<int>(i);
        }
    }
    return no_button;
}

void qel_layermanager::set_value(float x)
{
    qel_widget::set_value(x);
    qel_trackmanager* tracks = qel_trackmanager::instance();
    // NaN stops here because converting it to an integer is undefined.
    if (!tracks || std::isnan(x)) {
        return;
    }
    // From 1 upwards x is a slot number counted from 1, so 3 gives slot 2; below 1 it is a share
    // of the stack, so 0.5 gives slot 4. The share is taken from the clamped value, so a negative
    // x gives slot 0. Exactly 1.0 counts as a number and also gives slot 0, not the top slot.
    const int slot = x >= 1.0f ? static_cast<int>(x) - 1 : static_cast<int>(value * 8.0);
    tracks->set_active_track_active_slot(slot);
}

void qel_layermanager::on_command(float index_value, float, float, float code_value)
{
    if (static_cast<int>(code_value) != qel_code_release) {
        return;
    }
    const int index = static_cast<int>(index_value);
    if (index == snapshot_index) {
        store_patch(snapshot_tracks.selected + 1);
        return;
    }
    if (index == 1 || index == 2) {
        store_patch(index + 1);
        return;
    }
    const int slot = index - first_preview_index;
    qel_trackmanager* tracks = qel_trackmanager::instance();
    if (slot < 0 || slot >= qel_track::slot_count || !tracks) {
        return;
    }
    // The slot becomes active before the drop is looked at, so a drag selects its source just as a
    // click does.
    tracks->set_active_track_active_slot(slot);
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    const qel_widget* dropped_on = registry ? registry->hovered.get() : nullptr;
    if (!dropped_on) {
        return;
    }
    if (dropped_on->type_id() == lower_left_panel_type) {
        tracks->clear_active_track_slot(slot);
    } else if (dropped_on->type_id() == layer_preview_button_type) {
        const int other = index_of_preview_button(dropped_on);
        if (other >= 0) {
            // After a plain click the pointer is still over the pressed button, so other equals
            // slot and the swap gets the same slot twice.
            tracks->swap_active_track_layers(slot, other);
        }
    }
}

void qel_layermanager::on_pointer_event(const qel_pointer_event& event)
{
    qel_widget::on_pointer_event(event);
    if (event.code != qel_code_release) {
        return;
    }
    qel_widgetregistry* registry = qel_widgetregistry::instance();
    const qel_widget* dropped_on = registry ? registry->hovered.get() : nullptr;
    if (!dropped_on || dropped_on == this) {
        return;
    }
    const int type = dropped_on->type_id();
    qel_patch_store* store = patch_store_seam.get();
    if ((type == patch_type || type == set_type) && store) {
        store->store_patch_by_modifiers();
    }
}

void qel_layermanager::draw()
{
    glcolor::set_color(panel_colour);
    qel_widget::draw();
    // The offset moves each later part of the panel in front of the one before; it is rewound at
    // the end so that the next widget starts from the old depth.
    depth_offset depth;
    advance_depth_offset(depth);
    glcolor::set_color(row_colour);
    draw_box_outline();
    advance_depth_offset(depth);

    draw_rows();

    qel_trackmanager* tracks = qel_trackmanager::instance();
    qel_track* track = tracks ? tracks->get_active_track().get() : nullptr;
    advance_depth_offset(depth);
    if (track && track->get_active_layer().get()) {
        glPushMatrix();
        glTranslatef(x1 + 0.05f, y2 - 0.05f, 0.0f);
        track->draw_active_layer();
        glPopMatrix();
    } else {
        draw_snapshot_controls();
    }
    rewind_depth_offset(depth);
}

void qel_layermanager::draw_rows()
{
    qel_trackmanager* tracks = qel_trackmanager::instance();
    qel_track* track = tracks ? tracks->get_active_track().get() : nullptr;
    const int active = track ? track->get_active_slot() : qel_track::no_slot;
    // A row is a tenth of the height: with a height of 10, slot 0 starts at y1 + 1 and slot 7 at
    // y1 + 8.
    const float h = height() / 10.0f;
    double u = 1.0;
    double v = 1.0;
    get_output_maxuv(u, v);

    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(x2 - 1.5f, y1, 0.0f);
    for (int c = 0; c < qel_track::slot_count; ++c) {
        // The step up comes before the check for a clip, so an empty slot still takes up its row
        // when the loop continues.
        glTranslatef(0.0f, h, 0.0f);
        glcolor::set_color(row_colour);
        glBegin(GL_LINE_STRIP);
        glVertex2f(0.0f, 0.1f);
        glVertex2f(0.0f, 0.0f);
        glVertex2f(1.0f, 0.0f);
        glVertex2f(1.0f, 0.1f);
        glEnd();

        qel_layer* layer = track ? track->get_layer(c).get() : nullptr;
        qel_clip* clip = layer ? layer->get_clip().get() : nullptr;
        if (!clip) {
            continue;
        }
        // The picture of this frame, whoever else asks for it later.
        clip->prepare_frame();
        qel_layerpreviewbutton& button = *preview_buttons[static_cast<size_t>(c)].get();
        glcolor::set_color(c == active ? active_row_colour : row_colour);
        glPushMatrix();
        glTranslatef(0.05f, 0.025f, 0.01f);
        glScalef(0.9f, h - 0.1f, 0.9f);
        glActiveTexture(GL_TEXTURE0);
        // On success the picture is bound on unit 0 and that unit's texture matrix is loaded; the
        // lines after the branch undo both, or the next textured widget would be drawn with this
        // layer's transform. The other branch calls the base class's draw directly, for a face
        // without a picture.
        if (layer->setup_texture_matrix()) {
            draw_button_with_bound_texture(static_cast<float>(u), static_cast<float>(v), button);
        } else {
            button.qel_widget::draw();
        }
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        glcolor::set_color(row_colour);
        button.draw_box_outline();

        // This is still inside the button's scale, so the Chain toggle keeps its place at the
        // button's lower right as the rows grow or shrink.
        glTranslatef(button.x2 - 0.3f, button.y1 + 0.1f, 0.02f);
        glScalef(0.2f, 0.2f, 1.0f);
        glcolor::set_color(row_colour);
        draw_widget_face(layer->chain_choice);
        glPopMatrix();
    }
    glPopMatrix();
}

void qel_layermanager::draw_snapshot_controls()
{
    glPushMatrix();
    glTranslatef(x1 + 0.05f + width() / 2.0f, y2 - 0.25f - 0.05f, 0.0f);
    glScalef(0.25f, 0.25f, 1.0f);
    glcolor::set_color(row_colour);
    draw_widget_face(snapshot_button);
    // The scale is already in force, so the gap of 0.05 is 0.0125 on the panel.
    glTranslatef(snapshot_button.width() + 0.05f, 0.0f, 0.01f);
    glcolor::set_color(row_colour);
    draw_widget_face(snapshot_tracks);
    glPopMatrix();
}
