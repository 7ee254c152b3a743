#pragma once
// The texture pool: every texture the program makes for frames, previews and effect passes, kept
// in three maps (all, in use, free) so that a free texture of the same size, compression and
// format is handed out instead of a new one. Sizes are powers of two.
//
// Key of a texture: (width, height, kind, type, format).
//   type:   0 = DXT1, 1 = DXT5, 2 = uncompressed.
//   kind:   1 = a texture of the current frame, taken back at every frame end;
//           0 = taken back on explicit request (effect passes, window resizing), and the kind of
//               every texture given back one by one;
//           2 and above = long-lived (clip textures, previews, the black texture), given back
//               only by release_texture.
// Free textures of kind 0 and 1 are deleted by purge_free_textures; those of higher kinds stay.
//
// GUI thread only, no lock. The GL work sits in a few virtual operations of qel_texturepool so
// that the bookkeeping can run without a GL context; the free functions below work on the
// process-wide pool.

#include <cstdint>
#include <map>

enum qel_texture_type : int32_t {
    texture_type_dxt1 = 0,
    texture_type_dxt5 = 1,
    texture_type_plain = 2,
};

enum qel_texture_kind : int32_t {
    texture_kind_released = 0,
    texture_kind_frame = 1,
    texture_kind_long_lived = 2,
};

struct qel_texture_record {
    int32_t type = texture_type_plain;
    int32_t kind = texture_kind_released;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t id = 0;
    // The GL format the texture was made for: GL_RGB, GL_BGR, GL_RGBA, GL_RGBA8, GL_BGRA or one
    // of the two S3TC formats.
    uint32_t format = 0;
    // Frame time (milliseconds) at creation.
    int64_t created = 0;
};

class qel_texturepool {
public:
    qel_texturepool() = default;
    // Forgets the records; GL names are not deleted (the context may be gone by then).
    virtual ~qel_texturepool();
    qel_texturepool(const qel_texturepool&) = delete;
    qel_texturepool& operator=(const qel_texturepool&) = delete;

    // A texture of at least width x height (raised to powers of two): a free one with equal size,
    // type and format, or a new one. It is handed out with the given kind.
    uint32_t get_texture(int width, int height, int kind, int type, uint32_t format);
    // Gives a texture back (it becomes kind 0 and free) and sets the caller's id to 0. The black
    // texture is never given back; an id the pool does not know is left unchanged.
    void release_texture(uint32_t& id);
    // Every in-use texture of that kind becomes free, keeping its kind.
    void release_textures_of_kind(int kind);
    // Deletes every free texture of kind 0 or 1.
    void purge_free_textures();
    // Deletes every texture of the pool (the black texture too) and clears the non-resident flag.
    void delete_all_textures();
    // The id is a pool texture made for exactly that format; 0xFFFF asks for GL_BGRA.
    bool texture_has_format(uint32_t id, uint32_t format) const;

    // Sum of texture_bytes of every texture the pool holds.
    int64_t pool_bytes() const { return bytes; }
    // The 1 x 1 black texture (kind 2) shown where no frame exists yet; 0 until made.
    uint32_t black_texture() const { return black; }
    // Makes the black texture: a 1 x 1 GL_RGB texture of kind 2 holding one black pixel.
    uint32_t make_black_texture();
    // Set when a reused texture was not resident in video memory.
    bool non_resident() const { return non_resident_flag; }
    void clear_non_resident() { non_resident_flag = false; }

    // Diagnostics.
    size_t texture_count() const { return all.size(); }
    size_t free_count() const { return free.size(); }
    size_t in_use_count() const { return in_use.size(); }
    // The record of a pool texture, or null.
    const qel_texture_record* find(uint32_t id) const;

protected:
    // The GL edge; the default implementations call OpenGL.
    // Makes the main GL context current for the scope of get_texture.
    virtual void make_context_current();
    virtual uint32_t create_texture(int width, int height, int type, uint32_t format);
    virtual void delete_texture(uint32_t id);
    virtual bool is_resident(uint32_t id);
    // Fills the black texture with its pixel.
    virtual void fill_black(uint32_t id);

private:
    void delete_record(const qel_texture_record& record);

    std::map<uint32_t, qel_texture_record> all;
    std::map<uint32_t, qel_texture_record*> in_use;
    std::map<uint32_t, qel_texture_record*> free;
    int64_t bytes = 0;
    uint32_t black = 0;
    bool non_resident_flag = false;
};

// Bytes a texture takes: DXT1 max(area / 2, 8), DXT5 max(area, 16) with area = width and height
// rounded up to multiples of 4; uncompressed width x height x 3 (GL_RGB, GL_BGR) or x 4 (GL_RGBA,
// GL_RGBA8, GL_BGRA), 0 for other formats.
int64_t texture_bytes(const qel_texture_record& record);

// Creates one texture with a zeroed level 0 (GL context current); see the .cpp.
uint32_t maketexture(int width, int height, int type, uint32_t format);

// The process-wide pool: the one installed, else a GL pool made on first use.
qel_texturepool& texture_pool();
// Installs a pool (tests); null goes back to the GL pool.
void install_texture_pool(qel_texturepool* pool);

// The operations of the process-wide pool.
uint32_t get_texture(int width, int height, int kind, int type, uint32_t format);
void release_texture(uint32_t& id);
void release_textures_of_kind(int kind);
void purge_free_textures();
void delete_all_textures();
bool texture_has_format(uint32_t id, uint32_t format);
int64_t texture_pool_bytes();
uint32_t pool_black_texture();

// Lets streamed textures take their textures from the pool (long-lived, uncompressed) and show
// the pool's black texture. Called once the pool's black texture exists.
void use_texture_pool_for_stream_textures();
// Lets the skin take its atlas texture from the pool (long-lived, uncompressed).
void use_texture_pool_for_skin();
