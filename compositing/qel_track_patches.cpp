// The track's part in patches: storing its layers and a column of the patch's preview picture,
// and loading one stored "Track" element back, either replacing every layer or keeping the layers
// whose clips already play the stored media.

#include "compositing/compositing_seams.h"
#include "compositing/qel_clip.h"
#include "compositing/qel_layer.h"
#include "compositing/qel_track.h"
#include "compositing/qel_track_snapshot.h"
#include "compositing/viewport_keeper.h"
#include "media/qel_cached_media.h"
#include "media/qel_texturepool.h"
#include "shell/framebuffer_object.h"
#include "shell/gl_draw.h"
#include "shell/gl_state.h"
#include "shell/output_size.h"

#include <tinyxml.h>
#include <wx/filename.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace {

// A number attribute as the patch reader takes it: missing gives the fallback, a text that is no
// number gives 0.
long patch_number(const TiXmlElement* element, const char* name, long fallback)
{
    // Only a missing attribute gives the fallback. Text is read up to its first character that is
    // not a digit, so "12abc" gives 12 and "abc" gives 0, which as a position means slot 0.
    const char* text = element->Attribute(name);
    if (!text) {
        return fallback;
    }
    return std::strtol(text, nullptr, 10);
}

// The saved widget id of a "Clip" element (its "InnerWidget" child's "id").
long saved_clip_id(const TiXmlElement* clip)
{
    // Clips saved without an id all come out as 0, so the loaders treat them as duplicates of one
    // another and keep just the first.
    const TiXmlElement* inner = clip->FirstChildElement("InnerWidget");
    return inner ? patch_number(inner, "id", 0) : 0;
}

// A clip made by the editor's pool that loads the "Clip" element.
void create_clip_from(const TiXmlElement* element, int64_t load_base)
{
    qel_clip_pool* pool = clip_pool_seam.get();
    if (!pool) {
        return;
    }
    qel_ptr<qel_clip> clip = pool->create_clip(nullptr);
    if (clip.get()) {
        clip->load_xml(element, load_base);
    }
}

}  // namespace

void qel_track::save_layers_xml(TiXmlElement* element)
{
    for (qel_ptr<qel_layer>& layer : slots) {
        if (layer.get()) {
            layer->save_xml(element);
        }
    }
}

void qel_track::append_to_patch(qel_track_snapshot& patch)
{
    // The element can live on the stack because append_element stores a copy of it.
    TiXmlElement element("Track");
    save_layers_xml(&element);
    patch.append_element(element);
}

void qel_track::render_into_patch_preview(int n, int i, qel_track_snapshot& patch)
{
    // Runs the mixing pass first, so the column shows the layers as they are now. It comes before
    // the framebuffer binding below is saved and changed.
    render_preview();
    const GLuint target = patch.snapshot_preview_texture();
    // Rejecting n below 1 also protects the division that gives the column width.
    if (n < 1 || target == 0) {
        return;
    }
    GLint w = 0;
    GLint h = 0;
    glBindTexture(GL_TEXTURE_2D, target);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Integer division leaves any remainder at the right edge undrawn: with w = 640 and n = 3 each
    // column is 213 wide and the last pixel stays as it was. More columns than pixels gives 0 and
    // draws nothing.
    const GLint column = w / n;
    if (column < 1 || h < 1) {
        return;
    }
    GLuint picture = get_preview_texture();
    if (get_preview_width() < 1 || picture == 0) {
        picture = pool_black_texture();
    }
    double u = 1.0;
    double v = 1.0;
    get_render_maxuv(u, v);

    // The column is drawn straight into the patch's picture.
    const viewport_keeper viewport;
    // The caller may have its own framebuffer bound, so the binding is read here and put back
    // after the drawing.
    GLint previous_framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous_framebuffer);
    gl_buffer_state state;
    push_gl_state(state);
    if (!framebuffer) {
        framebuffer = std::make_unique<FramebufferObject>();
    }
    framebuffer->bind();
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glDisable(GL_DEPTH_TEST);
    // With blending off the quad replaces what the column held before instead of mixing with it.
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    // The viewport confines the drawing to this track's column, so the other tracks' columns
    // survive. With w = 640, n = 4 and i = 2 it covers x from 320 to 479. The caller must keep i
    // within 0 to n - 1.
    glViewport(column * i, 0, column, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, 0.0, 1.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, picture);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    draw_multitexture_quad(1, u, v, 0.0, 1.0);
    // The framebuffer object belongs to the track and outlives this call, so the patch's texture
    // is detached before the old binding returns.
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous_framebuffer));
    pop_gl_state(state);
    reset_texture_units();
}

void qel_track::load_patch_track(const TiXmlElement* element, int64_t base, qel_track_snapshot& patch)
{
    if (!element) {
        return;
    }
    if (patch.keeps_running_clips()) {
        merge_patch_track(element, base, patch);
        return;
    }
    load_layers_xml(element, base);
}

void qel_track::load_layers_xml(const TiXmlElement* element, int64_t base)
{
    if (!element) {
        return;
    }
    // The insert succeeds once per id, so a clip stored several times in the track is created
    // once. Clips are made before the layers because a layer finds its clip by "clipid" under the
    // same load base.
    std::set<long> made;
    for (const TiXmlElement* clip = element->FirstChildElement("Clip"); clip; clip = clip->NextSiblingElement("Clip")) {
        if (made.insert(saved_clip_id(clip)).second) {
            create_clip_from(clip, base);
        }
    }
    // Empties every slot, so stored layers without a position fill the free slots from the bottom
    // up.
    clear();
    for (const TiXmlElement* stored = element->FirstChildElement("Layer"); stored;
         stored = stored->NextSiblingElement("Layer")) {
        const int position = static_cast<int>(patch_number(stored, "positioninstack", no_slot));
        // The layer starts with an empty clip; its stored settings come from load_xml. A null
        // result means no slot was free, and only this stored layer is skipped.
        qel_ptr<qel_layer> layer = add_clip_as_layer(position, qel_ptr<qel_clip>());
        if (!layer.get()) {
            continue;
        }
        layer->load_xml(stored, base);
        layer->activate();
        // Tests the slot the layer really got, since position can still be -33 here.
        if (layer->slot_index > 0) {
            layer->fade_in(qel_layer::configured_fade);
        }
    }
}

void qel_track::merge_patch_track(const TiXmlElement* element, int64_t base, qel_track_snapshot& patch)
{
    std::map<long, const TiXmlElement*> clips;
    std::map<long, std::string> movies;
    for (const TiXmlElement* clip = element->FirstChildElement("Clip"); clip; clip = clip->NextSiblingElement("Clip")) {
        const long id = saved_clip_id(clip);
        // The first element of an id wins, and its movie name is recorded with it so that both
        // maps describe the same clip.
        if (clips.emplace(id, clip).second) {
            const char* movie = clip->Attribute("movie");
            movies[id] = movie ? movie : "";
        }
    }
    std::set<int> staying;
    std::map<int, const TiXmlElement*> queued;
    for (const TiXmlElement* stored = element->FirstChildElement("Layer"); stored;
         stored = stored->NextSiblingElement("Layer")) {
        const int position = static_cast<int>(patch_number(stored, "positioninstack", no_slot));
        const long clip_id = patch_number(stored, "clipid", 0);
        qel_layer* running = get_layer(position).get();
        qel_clip* running_clip = running ? running->get_clip().get() : nullptr;
        qel_cached_media* media = running_clip ? running_clip->get_media() : nullptr;
        // Names are compared without folder and extension, so a running "a/loop.mov" matches a
        // stored "b/loop.avi". The count test comes first so that the lookup in movies cannot
        // insert an entry for an unknown id.
        if (media && clips.count(clip_id) != 0 &&
            media->get_filename().GetName() == wxFileName(wxString::FromUTF8(movies[clip_id])).GetName()) {
            staying.insert(position);
            // The running clip stands in for the stored one, so it must not be created again
            // below.
            clips.erase(clip_id);
            continue;
        }
        queued[position] = stored;
    }
    for (int i = 0; i < slot_count; ++i) {
        // Slots without a matching layer are emptied even when the patch stores nothing for them.
        if (slots[static_cast<size_t>(i)].get() && staying.count(i) == 0) {
            remove_layer(slots[static_cast<size_t>(i)]);
        }
    }
    // The active layer may just have been retired. Adding a queued layer sets the active slot
    // again; with nothing queued the track is left without one.
    active_slot = no_slot;
    // What is left are the clips no staying layer plays. They must exist before the queued layers
    // load and look them up.
    for (const auto& clip : clips) {
        create_clip_from(clip.second, base);
    }
    const int fade_ms = patch.fade_in_time_ms();
    for (const auto& entry : queued) {
        qel_ptr<qel_layer> layer = add_clip_as_layer(entry.first, qel_ptr<qel_clip>());
        if (!layer.get()) {
            continue;
        }
        layer->load_xml(entry.second, base);
        layer->activate();
        // A fade-in time of 0 shows the layer without a fade, unlike the replacing load, which
        // uses the configured fade.
        if (layer->slot_index > 0 && fade_ms > 0) {
            layer->fade_in(fade_ms);
        }
    }
}
