#pragma once
// The codec question for one movie file: played through the external codec (the decoder library,
// with sound) or the internal one (the frame cache, full speed control, no sound). The title is
// the file's name with extension. ShowModal returns internal_codec_id for "Internal Codec"; any
// other ending ("External Codec", Escape, the close box) means external. "Remember for this file"
// starts ticked and is read after the dialog ends.

#include <wx/dialog.h>

class wxCheckBox;

class qel_ffmpegdialog : public wxDialog {
public:
    static constexpr int internal_codec_id = 5100;
    static constexpr int external_codec_id = 5101;

    explicit qel_ffmpegdialog(const wxString& title);

    bool remember() const;

private:
    void OnLoadUncached(wxCommandEvent& event);
    void on_internal(wxCommandEvent& event);

    wxCheckBox* remember_box = nullptr;
};
