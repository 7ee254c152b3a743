/*
 * Passes each finished frame to the virtual camera, the e:cue output, the screenshots and the SDI
 * board, and runs the capture commands. Recording hangs on the camera step: camera.render is given
 * record_frame as a callback, which reads the picture back and posts it to the recorder. The
 * capturing flag links the two sides: begin_capture sets it once the recorder has started, and
 * end_capture clears it. open must run before e:cue frames are sent, since it sets the flag that
 * allows them.
 */
#include "compositing/qel_render_outputs.h"

#include "compositing/compositing_seams.h"

#include "shell/frame_values.h"
#include "shell/gl_draw.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "shell/qel_fingerprint.h"
#include "widgets/modal_dialogs.h"
#include "shell/qel_timer.h"

#include <wx/defs.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <algorithm>

namespace {

void show_capture_state(bool capturing)
{
    if (qel_capture_menu* menu = capture_menu_seam.get()) {
        menu->show_capture_state(capturing);
    }
}

bool frame_stays_internal()
{
    singleton_ref<qel_config> config;
    return config->get_bool("/media/virtual/", "pure_internal", true);
}

}  // namespace

qel_seam<qel_ecue_frame_output> ecue_output_seam("e:cue video output");

qel_render_outputs::qel_render_outputs(std::string sdi_library) : sdi(std::move(sdi_library)) {}

qel_render_outputs::~qel_render_outputs()
{
    // Ended here, while the recorder and the other members still exist.
    end_capture();
    if (ecue_opened) {
        if (qel_ecue_frame_output* ecue = ecue_output_seam.get()) {
            ecue->close();
        }
    }
}

void qel_render_outputs::open(const char* block_name)
{
    uint32_t timeout = 1000;
    {
        singleton_ref<qel_config> config;
        // A negative setting becomes 0 first; cast directly, -1 would turn into a wait of
        // 4294967295 ms.
        timeout = static_cast<uint32_t>(std::max(0, config->get_int("/media/virtual/", "ipc_timeout", 1000)));
    }
    camera.open_block(block_name, timeout);
    sdi.start_if_configured();
    if (qel_ecue_frame_output* ecue = ecue_output_seam.get()) {
        ecue->open();
        // Frames and the closing call depend on this flag, so an output attached to the seam after
        // open gets neither.
        ecue_opened = true;
    }
}

void qel_render_outputs::render_virtual_output(const qel_output_frame& frame)
{
    qel_capture_menu* menu = capture_menu_seam.get();
    const bool before_keystone = !menu || menu->record_before_keystone();
    // The output texture is used when the menu asks for it, when there is no menu, or when no
    // keystone picture exists.
    const GLuint source = before_keystone || frame.keystone_texture == 0 ? frame.output_texture : frame.keystone_texture;
    const bool publish = !frame_stays_internal();
    qel_fingerprint picture(frame.picture_changes);
    // The source and the publish setting count as well, so switching either one redraws the camera
    // picture even when the frame itself stands still.
    picture.add(uint64_t{source}).add(frame.max_u).add(frame.max_v).add(uint64_t(publish));
    const uint64_t shown = frame.picture_changes == 0 || picture.value() == 0 ? 0 : picture.value();
    // A recording needs a picture every step, and only camera.render leads to record_frame, so
    // nothing is skipped while capturing.
    if (shown != 0 && shown == camera_picture && !capturing && !kept_picture_refresh_due()) {
        show_capture_state(capturing);
    } else {
        // Without publishing there is no callback: if "pure_internal" is turned on during a
        // recording, no frames are posted, but capturing stays set.
        camera.render(source, frame.max_u, frame.max_v, publish,
                      publish ? std::function<void(int, int)>([this](int width, int height) { record_frame(width, height); })
                              : std::function<void(int, int)>());
        camera_picture = shown;
    }
    // Sent on every step, even when the camera picture was kept, and from before the keystone pass
    // whatever the menu says.
    if (ecue_opened) {
        if (qel_ecue_frame_output* ecue = ecue_output_seam.get()) {
            ecue->send_frame(frame.output_texture, frame.max_u, frame.max_v);
        }
    }
    if (screenshot.requested()) {
        std::string error;
        screenshot.save_from_texture(source, frame.render_width, frame.render_height, frame.frame_counter, error);
    }
}

void qel_render_outputs::record_frame(int width, int height)
{
    // The recorder fails on its own thread, so the failure is picked up here, at the next frame.
    // end_capture clears capturing, and the block below then posts nothing.
    if (capturing && recorder.failed()) {
        // The recorder has reported why; the recording is over.
        end_capture();
    }
    show_capture_state(capturing);
    if (capturing) {
        read_dib_frame(width, height, record_buffer);
        recorder.post_frame(record_buffer.data(), record_buffer.size());
    }
}

void qel_render_outputs::send_sdi_frame(const qel_output_frame& frame)
{
    const GLuint shown = frame.keystone_texture != 0 ? frame.keystone_texture : frame.output_texture;
    // The lambda holds frame by reference, so it may run only during this call.
    sdi.send_frame(shown, [&frame] { draw_multitexture_quad(1, frame.max_u, frame.max_v, 0, 1); });
}

void qel_render_outputs::begin_capture()
{
    if (frame_stays_internal()) {
        message_box_request message;
        message.title = _("Message");
        message.text = "To record, please turn off pure internal feedback\nMedia->Virtual->Pure Internal";
        message.style = wxOK;
        modal_dialogs::current().show_message_box(message);
        return;
    }
    file_dialog_request request;
    request.open = false;
    request.message = _("Avi file to write to");
    request.default_file = wxString::Format("capturesession_%.2i.avi", capture_count);
    request.wildcard = "*.avi";
    // The recorder adds ".avi" to a name without it.
    request.typed_name_replaces_extension = true;
    // Counted before the answer is known, so a cancelled dialog uses up a number:
    // capturesession_00.avi is followed by capturesession_01.avi.
    ++capture_count;
    const file_dialog_answer answer = modal_dialogs::current().choose_file(request);
    if (!answer.confirmed) {
        return;
    }
    // The dialog asked about the name chosen; a name that gets ".avi" added may hit another file.
    const wxString path = wxString::FromUTF8(qel_aviwriter::with_avi_extension(std::string(answer.path.utf8_str())));
    // If "take" was typed, the dialog checked "take", while the file written is "take.avi".
    if (path != answer.path && wxFileName::Exists(path)) {
        message_box_request question;
        question.title = _("Message");
        question.text = wxString::Format(_("%s already exists.\nDo you want to replace it?"), path);
        question.style = wxYES_NO | wxNO_DEFAULT | wxCENTRE;
        if (modal_dialogs::current().show_message_box(question) != wxID_YES) {
            return;
        }
    }
    // A running recording ends only after the last question, so cancelling any of them leaves it
    // going.
    end_capture();
    // The recorder fixes its frame size at the start, so the camera's size is read first.
    camera.read_size_once();
    const int rate = read_framerate();
    const auto result = recorder.start(std::string(path.utf8_str()), static_cast<uint32_t>(camera.width()),
                                       static_cast<uint32_t>(camera.height()), rate);
    // A cancelled codec choice and a failed start both leave capturing off.
    capturing = result == qel_render_avirecorder::start_result::started;
    show_capture_state(capturing);
}

void qel_render_outputs::end_capture()
{
    // Calls come from the menu, begin_capture, record_frame and the destructor; without a
    // recording they return here and leave the recorder alone.
    if (!capturing) {
        return;
    }
    capturing = false;
    recorder.stop();
    show_capture_state(false);
}
