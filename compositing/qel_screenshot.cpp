/*
 * Turns a pending screenshot request into a PNG file. save_from_texture reads level 0 of a texture
 * into padded rows and hands them to save_picture, which does the rest for both entry points: it
 * clears the request, checks the name, crops, encodes in memory and then creates the file. Because
 * encoding comes first, a picture that cannot be encoded leaves no file behind. Each failure fills
 * the error text, is logged and gives an empty path.
 */
#include "compositing/qel_screenshot.h"

#include "media/freeimage_bitmap.h"
#include "shell/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Creates the file under the first free name of stem + ext, stem + "_2" + ext, ...; the descriptor
// or -1 with errno set.
int create_unused_file(const std::string& folder, const std::string& name, std::string& path)
{
    // A leading dot does not start an extension: "shot.png" becomes "shot_2.png" and "a.b.png"
    // becomes "a.b_2.png", but ".png" becomes ".png_2".
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    for (int number = 1; number < 100000; ++number) {
        path = folder + (number == 1 ? name : stem + "_" + std::to_string(number) + extension);
        // O_EXCL makes the test for an existing file and its creation one step, so a file that
        // appears between two tries is not overwritten. Only EEXIST moves on to the next number; a
        // missing folder, for example, returns at once.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    errno = EEXIST;
    return -1;
}

bool write_screenshot_bytes(int descriptor, const uint8_t* data, size_t size)
{
    // write may accept fewer bytes than asked, so pointer and size advance by what it took. EINTR
    // means nothing was written yet, and the same call is repeated.
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

struct bitmap_deleter {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};

struct memory_deleter {
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};

}  // namespace

void qel_screenshot::request(const std::string& requested)
{
    // An empty name is kept as it is; save_picture replaces it with the default, since the frame
    // counter is known only then.
    name = requested;
    pending = true;
}

void qel_screenshot::set_folder(const std::string& path)
{
    folder = path;
    // create_unused_file joins folder and name without a separator, so the slash has to be here.
    // An empty folder stays empty, because a lone slash would mean the root folder.
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
}

bool qel_screenshot::is_plain_file_name(const std::string& text)
{
    // The length 3 brings the NUL byte into the search set. A name with a NUL inside would
    // otherwise pass and be cut short at open.
    return !text.empty() && text != "." && text != ".." && text.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string qel_screenshot::default_name(int64_t frame_counter)
{
    return "Vantorell_Frame_" + std::to_string(frame_counter) + ".png";
}

std::string qel_screenshot::save_from_texture(GLuint texture, int render_width, int render_height,
                                              int64_t frame_counter, std::string& error)
{
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<uint8_t> pixels;
    // A texture without a level 0 image reports 0 x 0; nothing is read then, and save_picture
    // refuses the size.
    if (width > 0 && height > 0) {
        // Rows are rounded up to 4 bytes: a width of 5 gives 15 bytes of pixels and a stride of
        // 16. save_picture computes the same stride, so the two must agree.
        const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
        pixels.resize(stride * static_cast<size_t>(height));
        GLint alignment = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        // With a larger pack alignment GL would pad the rows further than stride and write past
        // the buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return save_picture(pixels.data(), width, height, render_width, render_height, frame_counter, error);
}

std::string qel_screenshot::save_picture(const uint8_t* bgr, int texture_width, int texture_height, int width,
                                         int height, int64_t frame_counter, std::string& error)
{
    // Cleared before the checks, so a request that fails is not repeated at the next step.
    pending = false;
    const std::string file = name.empty() ? default_name(frame_counter) : name;
    error.clear();
    if (!is_plain_file_name(file)) {
        error = "\"" + file + "\" is not a plain file name";
    } else if (!bgr || texture_width <= 0 || texture_height <= 0 || width <= 0 || height <= 0) {
        error = "there is no picture";
    }
    if (!error.empty()) {
        log_printf("Screenshot not saved: %s", error.c_str());
        return std::string();
    }
    // Limits the crop to the texture, so the row copy below stays inside the source.
    width = std::min(width, texture_width);
    height = std::min(height, texture_height);

    std::unique_ptr<FIBITMAP, bitmap_deleter> bitmap(FreeImage_Allocate(width, height, 24));
    std::unique_ptr<FIMEMORY, memory_deleter> memory(FreeImage_OpenMemory());
    if (!bitmap || !memory) {
        error = "out of memory";
        log_printf("Screenshot not saved: %s", error.c_str());
        return std::string();
    }
    // Both pictures keep their bottom row first, so the lower-left part is the first rows' start.
    const size_t stride = (static_cast<size_t>(texture_width) * 3 + 3) & ~size_t(3);
    // The source advances by whole texture rows while only the cropped width is copied: 8 pixels
    // cut to 5 copies 15 bytes out of each 24.
    for (int y = 0; y < height; ++y) {
        std::memcpy(FreeImage_GetScanLine(bitmap.get(), y), bgr + stride * static_cast<size_t>(y),
                    static_cast<size_t>(width) * 3);
    }
    // The acquired pointer refers to the stream's own buffer, so memory has to stay open until the
    // bytes are written.
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!FreeImage_SaveToMemory(FIF_PNG, bitmap.get(), memory.get(), 0) ||
        !FreeImage_AcquireMemory(memory.get(), &data, &size)) {
        error = "the picture could not be encoded";
        log_printf("Screenshot not saved: %s", error.c_str());
        return std::string();
    }

    std::string path;
    const int descriptor = create_unused_file(folder, file, path);
    if (descriptor < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        log_printf("Screenshot not saved: %s", error.c_str());
        return std::string();
    }
    bool ok = write_screenshot_bytes(descriptor, data, size);
    const int write_error = errno;
    if (::close(descriptor) != 0 && ok) {
        ok = false;
    }
    // An incomplete file is removed, which also frees its name for the next try.
    if (!ok) {
        ::unlink(path.c_str());
        error = "cannot write " + path + ": " + std::strerror(write_error);
        log_printf("Screenshot not saved: %s", error.c_str());
        return std::string();
    }
    log_printf("Screenshot saved as %s", path.c_str());
    return path;
}
