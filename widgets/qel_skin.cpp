/*
 * Draws rectangles cut from one skin bitmap held in a GL texture, and opens single skin pictures
 * through the picture opener. Loading reads the bitmap with FreeImage, converts it to 32 bits,
 * takes a texture from the installed source and uploads the pixels; drawing then turns pixel
 * rectangles into texture coordinates by dividing by the stored atlas width. The source is shared
 * by the process and copied at load, so one installed later counts only from the next load.
 * Loading and drawing need a current GL context and put back the texture binding they found.
 */
#include <GL/glew.h>

#include "widgets/qel_skin.h"

#include "shell/log.h"
#include "shell/program_path.h"
#include "widgets/ui_picture.h"

#include <wx/string.h>

// After the toolkit: the image library's header poses as the system's window header.
#include <FreeImage.h>
#undef _WINDOWS_

namespace {

// Null pixels only reserve the storage; qel_skin::load fills it afterwards. The caller's 2D
// binding is read first and restored, so drawing under way keeps its texture.
uint32_t make_own_texture(int width, int height, uint32_t format)
{
    GLint previous_texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
    return texture;
}

void delete_own_texture(uint32_t& texture)
{
    glDeleteTextures(1, &texture);
    texture = 0;
}

skin_texture_source& source_in_place()
{
    // Built on the first call, so set_skin_texture_source can replace the pair whether or not a
    // skin exists yet.
    static skin_texture_source source{make_own_texture, delete_own_texture};
    return source;
}

// Frees a FreeImage bitmap at scope end.
struct bitmap_holder {
    FIBITMAP* bitmap = nullptr;
    explicit bitmap_holder(FIBITMAP* bitmap) : bitmap(bitmap) {}
    ~bitmap_holder()
    {
        if (bitmap) {
            FreeImage_Unload(bitmap);
        }
    }
    bitmap_holder(const bitmap_holder&) = delete;
    bitmap_holder& operator=(const bitmap_holder&) = delete;
};

bool is_power_of_two(unsigned value)
{
    // A power of two has a single bit set: 512 & 511 is 0, while 768 & 767 is 512. Zero would pass
    // that test and is ruled out first.
    return value != 0 && (value & (value - 1)) == 0;
}

double power_of_two_at_least(double value)
{
    double result = 1.0;
    while (result < value) {
        result *= 2.0;
    }
    return result;
}

// The bitmap converted to 32 bits, or null; the loaded bitmap is freed either way.
FIBITMAP* load_32_bit_picture(const wxString& path)
{
    // The buffer has to live as long as the calls below use its raw pointer. It is null when the
    // path cannot be converted to the file name encoding.
    const wxScopedCharBuffer name = path.fn_str();
    if (!name.data()) {
        return nullptr;
    }
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name.data(), 0);
    if (format == FIF_UNKNOWN) {
        format = FreeImage_GetFIFFromFilename(name.data());
    }
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
        return nullptr;
    }
    bitmap_holder loaded(FreeImage_Load(format, name.data(), 0));
    if (!loaded.bitmap) {
        return nullptr;
    }
    // The conversion makes a new bitmap that the caller must free; qel_skin::load hands it to a
    // bitmap_holder.
    return FreeImage_ConvertTo32Bits(loaded.bitmap);
}

}  // namespace

skin_texcoords skin_region_texcoords(const qel_skin_region& region, float atlas_width)
{
    skin_texcoords result;
    // The negated comparison also catches a NaN width. On an atlas 512 wide, v from 437 to 452
    // becomes about 0.8535 to 0.8828.
    if (!(atlas_width > 0.0f)) {
        return result;
    }
    result.u_from = static_cast<float>(region.u_from) / atlas_width;
    result.u_to = static_cast<float>(region.u_to) / atlas_width;
    result.v_from = static_cast<float>(region.v_from) / atlas_width;
    result.v_to = static_cast<float>(region.v_to) / atlas_width;
    return result;
}

void set_skin_texture_source(const skin_texture_source& source)
{
    source_in_place() = source;
}

qel_skin::qel_skin()
{
    load();
}

qel_skin::~qel_skin()
{
    // A texture set by load implies a copied source, since load copies it just before asking for
    // the texture. The default source holds null functions and must not be called.
    if (texture != 0) {
        texture_source.give_back(texture);
    }
}

void qel_skin::load()
{
    const wxString path = make_program_path("./skin/default.bmp");
    bitmap_holder picture(load_32_bit_picture(path));
    const unsigned width = picture.bitmap ? FreeImage_GetWidth(picture.bitmap) : 0;
    const unsigned height = picture.bitmap ? FreeImage_GetHeight(picture.bitmap) : 0;
    // Failure returns before the old texture and atlas_width are touched, so a repeated load that
    // fails keeps the earlier atlas.
    if (!picture.bitmap || !FreeImage_HasPixels(picture.bitmap) || width == 0 || height == 0) {
        report_error("cannot load skin texture");
        return;
    }
    if (width != height || !is_power_of_two(width)) {
        // The regions are measured on a square atlas: they are drawn, but out of place.
        report_error(wxString::Format("skin texture %s is %u x %u pixels, not a square with a power-of-two side", path,
                                      width, height));
    }
    atlas_width = static_cast<float>(width);

    if (texture != 0) {
        texture_source.give_back(texture);
    }
    // Kept by value, so that the texture goes back to the source it came from even if another one
    // is installed later. The old texture is returned above, while its own source is still held.
    texture_source = source_in_place();
    texture = texture_source.get(static_cast<int>(width), static_cast<int>(height), GL_RGBA8);

    GLint previous_texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
    GLint unpack_buffer = 0;
    // With an unpack buffer bound, GL would take the pixel pointer below for an offset into that
    // buffer. GLEW leaves the function pointer null where buffer objects are not supported.
    if (glBindBuffer) {
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
        if (unpack_buffer != 0) {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
    }
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The row length counts pixels and the pitch bytes, at 4 bytes a pixel: a pitch of 2048 gives
    // 512.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(FreeImage_GetPitch(picture.bitmap) / 4));
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);

    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // Set before the upload, because the change of level 0 is what makes GL build the smaller
    // levels.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The image library keeps the bottom row first, which is the texture's first row.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGRA,
                    GL_UNSIGNED_BYTE, FreeImage_GetBits(picture.bitmap));

    glPopClientAttrib();
    if (unpack_buffer != 0) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack_buffer));
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
    loaded = true;
}

void qel_skin::draw_region(uint32_t u_from, uint32_t u_to, uint32_t v_from, uint32_t v_to)
{
    const skin_texcoords t = skin_region_texcoords(qel_skin_region{u_from, u_to, v_from, v_to}, atlas_width);

    // The shader program is no attribute: it is put back by hand. The colour is set directly, so
    // that popping the current-colour group leaves glcolor's record true.
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // The texture coordinates below are those of unit 0.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    if (program != 0) {
        glUseProgram(0);
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(t.u_from, t.v_from);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(t.u_to, t.v_from);
    glVertex2f(1.0f, 0.0f);
    glTexCoord2f(t.u_to, t.v_to);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(t.u_from, t.v_to);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    glPopAttrib();
    if (program != 0) {
        glUseProgram(static_cast<GLuint>(program));
    }
}

void draw_skin_region(const qel_skin_region& region)
{
    if (qel_skin* skin = skin_atlas()) {
        skin->draw_region(region);
    }
}

std::string skin_picture_path(const char* a, const char* b, const char* c)
{
    std::string path = "./skin";
    for (const char* part : {a, b, c}) {
        if (part) {
            path += "/";
            path += part;
        }
    }
    return path + ".png";
}

void skin_picture_extents(double width, double height, double& u_extent, double& v_extent)
{
    // A 640 x 480 picture gives 640 / 1024 = 0.625 and 480 / 512 = 0.9375.
    u_extent = width > 0.0 ? width / power_of_two_at_least(width) : 0.0;
    v_extent = height > 0.0 ? height / power_of_two_at_least(height) : 0.0;
}

skin_picture load_skin_picture(const char* a, const char* b, const char* c)
{
    skin_picture result;
    ui_picture_opener* opener = ui_picture_opener_seam.get();
    if (!opener) {
        return result;
    }
    const wxString path = make_program_path(wxString::FromUTF8(skin_picture_path(a, b, c)));
    ui_picture* picture = opener->open_ui_picture(std::string(path.utf8_str()), true);
    if (!picture) {
        return result;
    }
    // A picture measures 1 x 1 until its loader has read the file. The GUI thread does not wait
    // for it: the picture shows black meanwhile.
    int32_t width = 0;
    int32_t height = 0;
    picture->ui_size(width, height);
    result.width = width;
    result.height = height;
    skin_picture_extents(result.width, result.height, result.u_extent, result.v_extent);
    int frame_texture = 0;
    picture->upload_ui_frame(frame_texture);
    result.texture = static_cast<uint32_t>(frame_texture);
    return result;
}
