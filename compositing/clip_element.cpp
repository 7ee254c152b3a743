// The clip's document element "Clip": the media by file name (relative to the current folder where
// it can be), the committed card placement, the five controls, the effect chain with each
// effect's parameters, and the sound settings.

#include "compositing/qel_clip.h"

#include "compositing/qel_effectmanager.h"
#include "media/qel_cached_media.h"
#include "media/qel_mediamanager.h"
#include "shell/load_progress.h"
#include "shell/xml_numbers.h"

#include <tinyxml.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <cstdlib>

namespace {

// The media's path as a document keeps it: relative to the current folder with forward slashes,
// or the full path where no relative one exists.
std::string document_path(const wxFileName& file)
{
    // MakeRelativeTo changes the object it is called on, so it works on a copy and the full path
    // is still there if it fails, as for a file on another Windows drive.
    wxFileName relative(file);
    if (relative.MakeRelativeTo(wxFileName::GetCwd())) {
        return std::string(relative.GetFullPath(wxPATH_UNIX).utf8_str());
    }
    return std::string(file.GetFullPath().utf8_str());
}

// A path of a document taken against the current folder, normalised.
std::string full_path(const std::string& path)
{
    wxFileName name(wxString::FromUTF8(path));
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    return std::string(name.GetFullPath().utf8_str());
}

// Ties an element name to a slider member, so that save_xml can write the sliders in one loop.
struct clip_slider_element {
    const char* element;
    qel_slider qel_clip::*slider;
};

// The order in which the sliders are written.
const clip_slider_element clip_slider_elements[] = {
    {"slider_begin", &qel_clip::keyin}, {"slider_end", &qel_clip::keyout}, {"slider_pos", &qel_clip::scrub},
    {"slider_speed", &qel_clip::speed}, {"slider_mode", &qel_clip::mode},
};

// The slider's own data is the first child inside the named holder element, matching what save_xml
// nests. If the holder is absent or empty, the slider keeps its value.
void load_first_child(const TiXmlElement* element, const char* name, qel_slider& slider, int64_t base)
{
    const TiXmlElement* holder = element->FirstChildElement(name);
    if (const TiXmlElement* first = holder ? holder->FirstChildElement() : nullptr) {
        slider.load_xml(first, base);
    }
}

}  // namespace

// The element is put together on the stack and added to the parent at the end. TinyXML's
// InsertEndChild stores a copy, so each child has to be complete before it is inserted; later
// changes to the local object would be lost.
void qel_clip::save_xml(TiXmlElement* parent)
{
    if (!parent) {
        return;
    }
    TiXmlElement element("Clip");
    if (media) {
        element.SetAttribute("movie", document_path(media->get_filename()));
    }
    xml_set_double_attribute(&element, "currentFrame", current_frame);
    // The committed placement is written, so a drag in progress does not reach the document.
    xml_set_double_attribute(&element, "scale", scale);
    xml_set_double_attribute(&element, "transX", trans_x);
    xml_set_double_attribute(&element, "transY", trans_y);
    xml_set_double_attribute(&element, "clip_audio_fade", audio_volume);
    element.SetAttribute("asio_index_channel", std::to_string(audio_channel));
    element.SetAttribute("use_cascading_fade", is_cascading_fade() ? "1" : "0");

    if (media) {
        TiXmlElement settings("media");
        media->save_settings_xml(&settings);
        element.InsertEndChild(settings);
    }
    for (const clip_slider_element& entry : clip_slider_elements) {
        TiXmlElement holder(entry.element);
        (this->*entry.slider).save_xml(&holder);
        element.InsertEndChild(holder);
    }
    TiXmlElement batch("fxbatch");
    qel_effectmanager* effects = qel_effectmanager::instance();
    for (const std::string& name : effect_names) {
        TiXmlElement fx("fx");
        fx.SetAttribute("name", name);
        // The manager is given a counted pointer made from this, which is done only while the clip
        // already has strong owners. Otherwise the effect is written with its name and no
        // parameters. load_xml applies the same test.
        if (effects && get_strong_count() > 0) {
            effects->save_param_widgets(name, &fx, qel_ptr<qel_widget>(this));
        }
        batch.InsertEndChild(fx);
    }
    element.InsertEndChild(batch);
    qel_widget::save_xml(&element);
    parent->InsertEndChild(element);
}

// The order matters: the media is set before its settings are loaded, the sliders are read after
// that so the document's values come last, and the sync calls at the end run when the values they
// depend on are in place.
void qel_clip::load_xml(const TiXmlElement* element, int64_t base)
{
    if (!element) {
        return;
    }
    double number = 0.0;
    // A missing attribute leaves the member as it is; the same holds for the placement below and
    // for the volume further down.
    if (xml_double_attribute(element, "currentFrame", &number)) {
        current_frame = static_cast<float>(number);
    }
    if (xml_double_attribute(element, "scale", &number)) {
        scale = static_cast<float>(number);
    }
    if (xml_double_attribute(element, "transX", &number)) {
        trans_x = static_cast<float>(number);
    }
    if (xml_double_attribute(element, "transY", &number)) {
        trans_y = static_cast<float>(number);
    }
    // Without this the card would still be drawn at its former live place, and the next release
    // would commit that place over the loaded one.
    live_scale = scale;
    live_trans_x = trans_x;
    live_trans_y = trans_y;

    const char* movie = element->Attribute("movie");
    const std::string movie_name = movie ? movie : "";
    progress_set_text1(wxString::FromUTF8(movie_name));
    progress_set_text2(wxGetTranslation("( Loading .. )"));
    qel_mediamanager* manager = qel_mediamanager::instance();
    // A document without a media name, or a missing manager, sets the media to null, so the clip
    // does not keep its earlier one.
    set_media(manager && !movie_name.empty() ? manager->open_media(movie_name) : nullptr);
    if (media) {
        if (const TiXmlElement* settings = element->FirstChildElement("media")) {
            media->load_settings_xml(const_cast<TiXmlElement*>(settings), static_cast<int>(base));
        }
    }
    if (const TiXmlElement* inner = element->FirstChildElement("InnerWidget")) {
        qel_widget::load_xml(inner, base);
    }
    load_first_child(element, "slider_begin", keyin, base);
    load_first_child(element, "slider_end", keyout, base);
    load_first_child(element, "slider_speed", speed, base);
    load_first_child(element, "slider_mode", mode, base);
    // One stored element feeds both sliders, since save_xml writes scrub alone.
    load_first_child(element, "slider_pos", position, base);
    load_first_child(element, "slider_pos", scrub, base);

    // This replaces the position just read from slider_pos: a loaded clip starts at its key-in
    // point. The scrub slider was loaded separately above.
    position.set_value(static_cast<float>(keyin.value));
    align_to_position_slider();
    mode.set_label("Mode:" + get_mode_name());

    // Without an fxbatch element the present chain stays; with one it is replaced as a whole.
    if (const TiXmlElement* batch = element->FirstChildElement("fxbatch")) {
        effect_names.clear();
        qel_effectmanager* effects = qel_effectmanager::instance();
        for (const TiXmlElement* fx = batch->FirstChildElement("fx"); fx; fx = fx->NextSiblingElement("fx")) {
            const char* name = fx->Attribute("name");
            // An effect without a name still takes its place in the chain, as an empty string, so
            // the order of the later ones is kept.
            effect_names.push_back(name ? name : "");
            int j = 0;
            // j is the position of the child among the effect's parameters and tells the manager
            // which one to load. It advances even when loading is skipped.
            for (const TiXmlElement* child = fx->FirstChildElement(); child; child = child->NextSiblingElement(), ++j) {
                if (effects && get_strong_count() > 0) {
                    effects->load_param_widget(effect_names.back(), j, child, base, qel_ptr<qel_widget>(this));
                }
            }
        }
        if (effect_names.empty()) {
            // The chain always has a first entry.
            effect_names.push_back(qel_effectmanager::passthrough_name);
        }
    }
    if (xml_double_attribute(element, "clip_audio_fade", &number)) {
        audio_volume = number;
    }
    const char* channel = element->Attribute("asio_index_channel");
    // Unlike the volume, these two settings do not keep their old values when absent: the channel
    // becomes 0 and the cascading fade is turned off. Text that is not a number counts as 0.
    audio_channel = channel ? std::atoi(channel) : 0;
    const char* cascade = element->Attribute("use_cascading_fade");
    cascading_fade.set_value(cascade && std::atoi(cascade) != 0 ? 1.0f : 0.0f);
    // Run after the volume, channel and fade have been read, so the controls take over the loaded
    // values.
    sync_audio_controls();
    publish_sync_state();
    push_speed_to_media();
}

bool qel_clip::is_same_movie(const TiXmlElement* element) const
{
    if (!media || !element) {
        return false;
    }
    const char* movie = element->Attribute("movie");
    if (!movie) {
        return false;
    }
    // Both sides are compared as full paths, because a document usually holds a relative one:
    // media/a.avi read with /work as current folder becomes /work/media/a.avi. The answer thus
    // depends on the current folder, and the text has to match exactly, including case.
    return full_path(movie) == std::string(media->get_filename().GetFullPath().utf8_str());
}
