#pragma once
// Screenshots of the output: a request is kept until the next virtual output step, which saves
// the picture it shows as a PNG file in the screenshot folder. A screenshot never replaces a file:
// when its name is taken, a number is put before the extension ("shot.png", "shot_2.png", ...).
// Names must be plain file names; a name with a folder part is refused.

#include <GL/glew.h>

#include <cstdint>
#include <string>

class qel_screenshot {
public:
    // Asks for a screenshot with that name; an empty name means "Vantorell_Frame_" with the frame
    // counter and ".png". A second request before the save replaces the name.
    void request(const std::string& name);
    bool requested() const { return pending; }
    const std::string& requested_name() const { return name; }

    // The folder the files go to; a trailing separator is added when missing. Empty: the working
    // folder.
    void set_folder(const std::string& path);
    const std::string& get_folder() const { return folder; }

    // GL thread. Saves the lower-left render_width x render_height part of level 0 of the texture,
    // upright, and clears the request. Returns the path written, or an empty text when the file
    // could not be written (the reason in error; also logged).
    std::string save_from_texture(GLuint texture, int render_width, int render_height, int64_t frame_counter,
                                  std::string& error);

    // Saves the lower-left width x height part of a picture of texture_width x texture_height
    // pixels given as rows of blue, green, red, the bottom row first, each padded to a multiple of
    // 4 bytes. Same result as save_from_texture.
    std::string save_picture(const uint8_t* bgr, int texture_width, int texture_height, int width, int height,
                             int64_t frame_counter, std::string& error);

    // Whether a name can be used: not empty, no "/" or "\", not "." or "..".
    static bool is_plain_file_name(const std::string& name);
    // The name an empty request gets.
    static std::string default_name(int64_t frame_counter);

private:
    bool pending = false;
    std::string name;
    std::string folder;
};
