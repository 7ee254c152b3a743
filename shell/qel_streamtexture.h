#pragma once
// Textures that a producer thread (a movie decoder, a live capture source) fills with frames while
// the GUI thread draws them. The producer copies each frame into a mapped pixel buffer object; the
// GUI thread, when it asks for the texture, hands the filled buffer to the texture and maps the
// other one for the next frame: two buffers alternate. Until the first frame has gone through, and
// on drivers without sync objects, frames pass through a staging buffer in system memory instead.
//
// upload_data is the only operation for the producer thread; everything else runs on the GUI
// thread with the GL context current. The producer never calls OpenGL.

#include <GL/glew.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <queue>

class qel_heapmanager;

// Where streamed textures take their textures from and give them back to. The media engine's
// texture pool plugs in here; until it does, textures are made and deleted directly.
struct stream_texture_source {
    // A texture of at least width x height texels for pixels of the given format (GL_BGRA, GL_BGR).
    GLuint (*get)(int width, int height, GLenum format);
    // Gives a texture back and sets the caller's name to 0.
    void (*give_back)(GLuint& texture);
    // The texture shown while no frame exists yet.
    GLuint (*black)();
};

void set_stream_texture_source(const stream_texture_source& source);
const stream_texture_source& current_stream_texture_source();
// The source used until another is set: plain textures of exactly the asked size.
const stream_texture_source& default_stream_texture_source();

class qel_streamtexture {
public:
    qel_streamtexture();
    virtual ~qel_streamtexture();
    qel_streamtexture(const qel_streamtexture&) = delete;
    qel_streamtexture& operator=(const qel_streamtexture&) = delete;

    // GUI thread. Releases everything held, then makes the texture and buffers for frames of the
    // given size. 4 bytes per texel with alpha (BGRA), else 3 (BGR). With the YUV layout (planar
    // 4:2:0 packed into a texture of about half the height) the height becomes 8 x ((height + 8) / 16).
    virtual void init(int width, int height, bool has_alpha, bool yuv_layout);

    // Producer thread. Hands in one frame; false when it was dropped. A byte count of 0 means
    // byte_size(); more than byte_size() bytes are never copied.
    virtual bool upload_data(const void* pixels, int byte_count, int frame_number);

    // GUI thread. Brings the newest complete frame into the texture and returns it, or the black
    // texture while no frame has arrived; 0 before init.
    virtual operator GLuint();

    // The texture that frames are written into.
    virtual GLuint texture();

    // True when the buffer last handed to the texture may be reused; tests and retires the fence.
    virtual bool upload_ready();

    int get_width() const { return width; }
    int get_height() const { return height; }
    int get_components() const { return components; }
    int get_byte_size() const { return byte_size; }
    // Any thread: the producer hands in no more frames (it is being stopped); one waiting for the
    // GUI thread to take a frame gives up at once, and later frames are dropped.
    void stop_uploads() { uploads_stopped.store(true, std::memory_order_release); }
    bool are_uploads_stopped() const { return uploads_stopped.load(std::memory_order_acquire); }
    // Frames handed in since init.
    int frames_uploaded() const { return uploaded.load(std::memory_order_acquire); }
    // Whether frames still travel through the staging buffer.
    bool staging_in_use();
    // Whether sync objects let frames travel through the pixel buffers.
    bool uses_fences() const { return use_arb_sync; }

    // Makes objects constructed afterwards behave as on a driver without sync objects, so that
    // every frame goes through the staging buffer.
    static void force_no_fence(bool forced);

protected:
    // The plain hand-over of a frame, without the ring's frame bookkeeping.
    bool copy_frame(const void* pixels, int byte_count);
    // The plain texture update, without the ring's release queue.
    GLuint update_texture();
    GLenum pixel_format() const { return components == 4 ? GL_BGRA : GL_BGR; }

private:
    void release_all();
    void create_gl_objects();
    void do_buffer_flip();
    void upload_from_bound_source(GLuint target_texture, const void* source);
    int wait_polls_for_buffer();

    qel_heapmanager* heap;
    GLuint tex = 0;
    GLuint pbo[2] = {0, 0};
    GLuint upload_pbo = 0;
    GLuint map_pbo = 0;
    // The hand-over between the threads: the GUI thread publishes a mapped buffer here, the
    // producer fills it and stores null.
    std::atomic<void*> mapped{nullptr};
    // Guarded by lock; present until fences take over.
    void* staging = nullptr;
    std::mutex lock;
    bool flip = true;
    bool use_arb_sync = false;
    GLsync sync = nullptr;
    bool yuv_layout = false;
    int components = 0;
    int width = 0;
    int height = 0;
    int byte_size = 0;
    std::atomic<int> uploaded{0};
    std::atomic<bool> uploads_stopped{false};
};

// A ring of textures keyed by frame number, so that a decoder working ahead can deliver several
// frames and the renderer can ask for a given one. Until its owner switches the ring on, it
// behaves as a plain streamed texture.
class qel_ringstreamtexture : public qel_streamtexture {
public:
    static constexpr int no_frame = -33;

    qel_ringstreamtexture() = default;
    ~qel_ringstreamtexture() override;

    // Producer thread: waits (up to 2000 ms) until the GUI thread has taken the previous frame.
    bool upload_data(const void* pixels, int byte_count, int frame_number) override;
    // Producer thread: as upload_data, for a frame taken from the stream at the given place.
    bool upload_data_at(const void* pixels, int byte_count, int frame_number, int place);

    // Any thread: the stream moves to another place (a seek). Frames taken from it before do not
    // stand in for frames the ring lacks, though each still shows when asked for by its number.
    void begin_new_place() { place.fetch_add(1, std::memory_order_acq_rel); }
    int current_place() const { return place.load(std::memory_order_acquire); }
    operator GLuint() override;
    GLuint texture() override;

    // GUI thread: the texture holding the frame, or else the one delivered last from the stream's
    // current place, or else the one shown last (the black texture when there is none). The
    // look-ahead sets the least capacity.
    GLuint texture_for_frame(int frame_number, int look_ahead);

    void set_ring_off(bool off) { ring_off.store(off, std::memory_order_release); }
    bool is_ring_off() const { return ring_off.load(std::memory_order_acquire); }
    int ring_capacity() const { return capacity; }

private:
    struct frame_texture {
        GLuint texture = 0;
        int frame_number = 0;
        int64_t created = 0;
    };

    void trim();
    void release_queued_textures();

    std::atomic<int> pending_frame{no_frame};
    // The place the pending frame was taken at; written before pending_frame is published.
    std::atomic<int> pending_place{0};
    std::atomic<int> place{0};
    GLuint last_texture = 0;
    bool has_last_texture = false;
    // Guards frame_textures and release_queue; taken before lock. Recursive: the texture update
    // asks for texture() while texture_for_frame holds it.
    std::recursive_mutex ring_lock;
    std::map<int, frame_texture> frame_textures;
    std::atomic<bool> ring_off{true};
    std::queue<frame_texture> release_queue;
    int capacity = 0;
};
