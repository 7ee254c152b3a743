#pragma once
// A numbered sequence of picture files in one folder (shot0001.png, shot0002.png, ...) played as
// a movie. The media is opened with any one picture of the sequence; the sequence is every file of
// that folder with the same stem, as many characters in place of the trailing digits and the same
// extension. Frames are decoded on demand into frame slots, or come from the frame cache once the
// sequence is compressed. The files are fixed when the media opens.

#include "media/qel_pooledmedia.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

class qel_cachedpicturefolder : public qel_pooledmedia {
public:
    qel_cachedpicturefolder();
    ~qel_cachedpicturefolder() override;

    int get_type_id() override { return media_type_picturefolder; }
    bool open(const std::string& name) override;
    void load_frame(int frame, int mode) override;
    void upload_frame(int& frame_texture, qel_ptr<qel_media_clip> clip, int look_ahead) override;
    bool is_frame_sequence() override { return true; }

    // The media manager's test for picture files: whether the file is to open as a sequence
    // (which may ask the operator once per folder, on the GUI thread).
    static bool accepts_file(const std::string& file_name);
    // Fills the list with the sorted sequence of the named picture (files of its own folder only;
    // links leading out of the folder are left out); returns the number of trailing digits and
    // signs of its name (0, with an empty list, when it has none).
    static int collect_sequence_files(std::vector<std::string>& files, const std::string& file_name);
    // Milliseconds per frame of the "framespersecond" index 0 .. 5; 0 for any other index.
    static float frame_duration_of_index(int index);

    // Full paths of the sequence's pictures, sorted; frame i is files[i].
    std::vector<std::string> files;

private:
    std::mutex reported_lock;
    std::set<int> reported_frames;
};
