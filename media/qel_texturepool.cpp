/*
 * Hands out GL textures and takes them back for reuse, with the bookkeeping kept apart from the GL
 * calls. Records live in one map by id; the in-use and free maps hold pointers into it, and a
 * texture moves between those two as it is handed out and given back. A request searches the free
 * map before creating a texture; purging and full deletion both end in delete_record, which keeps
 * the byte total. The free functions forward to the process-wide pool, and the last two plug it
 * into the skin and the streamed textures.
 */
#include <GL/glew.h>

#include "media/qel_texturepool.h"

#include "shell/frame_values.h"
#include "shell/glcontextfence.h"
#include "shell/log.h"
#include "shell/qel_config.h"
#include "shell/qel_streamtexture.h"
#include "widgets/qel_skin.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Doubles from 1, so 1080 gives 2048, 1024 stays 1024, and zero or a negative value gives 1. The
// 64-bit result lets the loop end for values above 2^30, which are then cut to 2^30.
int32_t pow2_at_least(int value)
{
    int64_t result = 1;
    while (result < value) {
        result <<= 1;
    }
    return static_cast<int32_t>(std::min<int64_t>(result, int64_t{1} << 30));
}

// Integer division rounds each side up to whole 4 x 4 blocks: 5 x 3 becomes 8 x 4, an area of 32.
// DXT1 then takes 16 bytes and DXT5 32.
int64_t dxt_area(int width, int height)
{
    return int64_t{(width + 3) / 4 * 4} * int64_t{(height + 3) / 4 * 4};
}

int64_t dxt1_bytes(int width, int height)
{
    return std::max<int64_t>(dxt_area(width, height) / 2, 8);
}

int64_t dxt5_bytes(int width, int height)
{
    return std::max<int64_t>(dxt_area(width, height), 16);
}

qel_texturepool*& installed_pool()
{
    static qel_texturepool* value = nullptr;
    return value;
}

}  // namespace

int64_t texture_bytes(const qel_texture_record& record)
{
    switch (record.type) {
    case texture_type_dxt1:
        return dxt1_bytes(record.width, record.height);
    case texture_type_dxt5:
        return dxt5_bytes(record.width, record.height);
    default:
        break;
    }
    const int64_t area = int64_t{record.width} * record.height;
    switch (record.format) {
    case GL_RGB:
    case GL_BGR:
        return area * 3;
    case GL_RGBA:
    case GL_RGBA8:
    case GL_BGRA:
        return area * 4;
    default:
        return 0;
    }
}

uint32_t maketexture(int width, int height, int type, uint32_t format)
{
    GLint pack_binding = 0;
    GLint unpack_binding = 0;
    // glBindBuffer is a GLEW function pointer, null where buffer objects are not available. With
    // an unpack buffer bound, GL would read the zeros pointer below as an offset into that buffer,
    // so both bindings are cleared here and restored at the end.
    const bool has_pixel_buffers = glBindBuffer != nullptr;
    if (has_pixel_buffers) {
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_binding);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_binding);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }

    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);

    int filter_setting = 0;
    {
        singleton_ref<qel_config> config;
        filter_setting = config->get_int("/performance/", "perf_render_nearest_or_linear", 0);
    }
    // Neither filter uses mipmaps. Only level 0 is filled, and GL's default minifying filter would
    // treat such a texture as incomplete.
    const GLint filter = filter_setting == 0 ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
    const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    // Zeroed bytes for level 0: enough for every type (4 bytes a texel covers DXT too, 16 at least).
    const size_t zero_bytes = std::max<size_t>(size_t(width) * size_t(height) * 4, 16);
    void* zeros = std::calloc(zero_bytes, 1);
    if (!zeros) {
        report_error("maketexture: memory allocation error");
    } else {
        if (type == texture_type_dxt1) {
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, width, height, 0,
                                   static_cast<GLsizei>(dxt1_bytes(width, height)), zeros);
        } else if (type == texture_type_dxt5) {
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, width, height, 0,
                                   static_cast<GLsizei>(dxt5_bytes(width, height)), zeros);
        } else {
            const GLint components = (format == GL_RGB || format == GL_BGR) ? 3 : 4;
            glTexImage2D(GL_TEXTURE_2D, 0, components, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, zeros);
        }
        std::free(zeros);
        if (!glIsTexture(name)) {
            report_error("Could not create texture - probably texture memory too low");
        }
    }

    if (has_pixel_buffers) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_binding));
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack_binding));
    }
    return name;
}

qel_texturepool::~qel_texturepool() = default;

void qel_texturepool::make_context_current()
{
    glcontextfence fence;
}

uint32_t qel_texturepool::create_texture(int width, int height, int type, uint32_t format)
{
    return maketexture(width, height, type, format);
}

void qel_texturepool::delete_texture(uint32_t id)
{
    GLuint name = id;
    glDeleteTextures(1, &name);
}

bool qel_texturepool::is_resident(uint32_t id)
{
    GLuint name = id;
    GLboolean resident = GL_FALSE;
    // All resident: the call answers true and leaves the per-texture answer unwritten.
    return glAreTexturesResident(1, &name, &resident) == GL_TRUE || resident == GL_TRUE;
}

void qel_texturepool::fill_black(uint32_t id)
{
    const uint8_t pixel[3] = {0, 0, 0};
    glBindTexture(GL_TEXTURE_2D, id);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Sizes are raised before the search, so 1920 x 1080 and 2000 x 1100 both ask for 2048 x 2048 and
// can share a texture. A reused texture keeps its old contents.
uint32_t qel_texturepool::get_texture(int width, int height, int kind, int type, uint32_t format)
{
    make_context_current();
    width = pow2_at_least(width);
    height = pow2_at_least(height);

    for (auto it = free.begin(); it != free.end(); ++it) {
        qel_texture_record* record = it->second;
        // The old kind is not compared: a free long-lived texture may be handed out as a frame
        // texture and takes the new kind below.
        if (record->width != width || record->height != height || record->type != type ||
            record->format != format) {
            continue;
        }
        free.erase(it);
        in_use[record->id] = record;
        if (!is_resident(record->id)) {
            non_resident_flag = true;
            log_printf("performance warning: tex %i not resident", static_cast<int>(record->id));
        }
        record->kind = kind;
        return record->id;
    }

    qel_texture_record made;
    made.type = type;
    made.kind = kind;
    made.width = width;
    made.height = height;
    made.id = create_texture(width, height, type, format);
    made.format = format;
    made.created = frame_time.load();
    if (made.id == 0) {
        return 0;
    }
    // The in-use map needs the address of the record inside the all map, not of the local one.
    // std::map does not move its elements, so the pointer holds until delete_record erases the
    // entry.
    qel_texture_record& record = all[made.id];
    record = made;
    bytes += texture_bytes(record);
    in_use[record.id] = &record;
    return record.id;
}

// For the black texture only the caller's id is cleared; the texture stays in use. The same
// happens for a texture that is already free, so giving back a second copy of its id changes
// nothing in the maps.
void qel_texturepool::release_texture(uint32_t& id)
{
    if (id == 0) {
        return;
    }
    auto it = all.find(id);
    if (it == all.end()) {
        return;
    }
    if (id != black) {
        auto used = in_use.find(id);
        if (used != in_use.end() && free.find(id) == free.end()) {
            used->second->kind = texture_kind_released;
            free[id] = used->second;
            in_use.erase(used);
        }
    }
    id = 0;
}

// Works without the callers' ids, so copies they hold keep their value. They must not be used
// afterwards, because the texture may be handed out again or purged.
void qel_texturepool::release_textures_of_kind(int kind)
{
    for (auto it = in_use.begin(); it != in_use.end();) {
        if (it->second->kind == kind) {
            free[it->first] = it->second;
            it = in_use.erase(it);
        } else {
            ++it;
        }
    }
}

// Removes the record from the all map only; the callers clear the pointers in the free and in-use
// maps. The id is copied first because the reference they pass is to the very entry that the erase
// destroys.
void qel_texturepool::delete_record(const qel_texture_record& record)
{
    const uint32_t id = record.id;
    bytes -= texture_bytes(record);
    delete_texture(id);
    if (id == black) {
        black = 0;
    }
    all.erase(id);
}

void qel_texturepool::purge_free_textures()
{
    for (auto it = free.begin(); it != free.end();) {
        const int kind = it->second->kind;
        if (kind == texture_kind_released || kind == texture_kind_frame) {
            qel_texture_record* record = it->second;
            it = free.erase(it);
            delete_record(*record);
        } else {
            ++it;
        }
    }
}

// Each delete_record takes one entry out of the all map, so the loop ends. The other two maps hold
// dangling pointers until they are cleared, and this function reads none of them.
void qel_texturepool::delete_all_textures()
{
    while (!all.empty()) {
        delete_record(all.begin()->second);
    }
    free.clear();
    in_use.clear();
    non_resident_flag = false;
}

bool qel_texturepool::texture_has_format(uint32_t id, uint32_t format) const
{
    if (format == 0xFFFF) {
        format = GL_BGRA;
    }
    auto it = all.find(id);
    return it != all.end() && it->second.format == format;
}

uint32_t qel_texturepool::make_black_texture()
{
    if (black != 0 && all.count(black) != 0) {
        return black;
    }
    black = get_texture(1, 1, texture_kind_long_lived, texture_type_plain, GL_RGB);
    // The texture may be a reused one with other contents, so it is painted whenever it is
    // obtained here. After a failure the id stays 0 and the next call tries again.
    if (black != 0) {
        fill_black(black);
    }
    return black;
}

const qel_texture_record* qel_texturepool::find(uint32_t id) const
{
    auto it = all.find(id);
    return it == all.end() ? nullptr : &it->second;
}

qel_texturepool& texture_pool()
{
    if (qel_texturepool* pool = installed_pool()) {
        return *pool;
    }
    static qel_texturepool gl_pool;
    return gl_pool;
}

// Stores only the pointer, so the caller must keep the pool alive while it is installed. Records
// are not carried over between pools.
void install_texture_pool(qel_texturepool* pool)
{
    installed_pool() = pool;
}

uint32_t get_texture(int width, int height, int kind, int type, uint32_t format)
{
    return texture_pool().get_texture(width, height, kind, type, format);
}

void release_texture(uint32_t& id)
{
    texture_pool().release_texture(id);
}

void release_textures_of_kind(int kind)
{
    texture_pool().release_textures_of_kind(kind);
}

void purge_free_textures()
{
    texture_pool().purge_free_textures();
}

void delete_all_textures()
{
    texture_pool().delete_all_textures();
}

bool texture_has_format(uint32_t id, uint32_t format)
{
    return texture_pool().texture_has_format(id, format);
}

int64_t texture_pool_bytes()
{
    return texture_pool().pool_bytes();
}

uint32_t pool_black_texture()
{
    return texture_pool().black_texture();
}

void use_texture_pool_for_skin()
{
    skin_texture_source source;
    // The lambdas capture nothing and look the pool up at each call, so a pool installed later is
    // used as well.
    source.get = [](int width, int height, uint32_t format) -> uint32_t {
        return get_texture(width, height, texture_kind_long_lived, texture_type_plain, format);
    };
    source.give_back = [](uint32_t& texture) { release_texture(texture); };
    set_skin_texture_source(source);
}

void use_texture_pool_for_stream_textures()
{
    stream_texture_source source;
    source.get = [](int width, int height, GLenum format) -> GLuint {
        return get_texture(width, height, texture_kind_long_lived, texture_type_plain, format);
    };
    source.give_back = [](GLuint& texture) { release_texture(texture); };
    // Asked at each call, so it gives 0 while the black texture is not made.
    source.black = []() -> GLuint { return pool_black_texture(); };
    set_stream_texture_source(source);
}
