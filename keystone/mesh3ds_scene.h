#pragma once
// A 3DS scene of a projection set-up, read with lib3ds: the surface "target", projectors named
// "beamer..." and viewers named "viewer...", each with a "..._tgt" mesh marking where it looks.
// Names are lower-cased when the file is read. No OpenGL here.
//
// A file is read whole into memory and its chunks are checked before lib3ds sees them: every
// chunk lies inside its parent, the counts of vertices, faces, texture coordinates and animation
// keys fit the bytes their chunk holds and stay within a budget, and face indices lie inside their
// vertex list (material groups inside their face list). lib3ds then reads the same bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct Lib3dsFile;
struct Lib3dsMesh;

// A file that cannot be used as a scene; what() is the text shown to the operator.
class mesh3ds_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class mesh3ds_scene {
public:
    // Limits of what a scene may hold, far above a projection set-up's needs.
    static constexpr size_t max_file_bytes = size_t(256) << 20;
    static constexpr size_t max_total_vertices = size_t(4) << 20;
    static constexpr size_t max_total_faces = size_t(4) << 20;
    static constexpr size_t max_animation_keys = size_t(1) << 20;

    mesh3ds_scene();
    ~mesh3ds_scene();
    mesh3ds_scene(const mesh3ds_scene&) = delete;
    mesh3ds_scene& operator=(const mesh3ds_scene&) = delete;

    // Empty when the bytes are a sound chunk tree, else what is wrong (with its offset).
    static std::string check_chunks(const uint8_t* data, size_t size);

    // Reads the file (open_bytes on its contents). Throws mesh3ds_error; the scene is then empty.
    void open(const std::string& path);
    // Checks, reads, names the roles and checks them. Throws mesh3ds_error with the operator's
    // texts ("3DS importer: ..."); the scene is then empty.
    void open_bytes(const std::vector<uint8_t>& data);

    bool empty() const { return !file; }
    Lib3dsFile* get_file() const { return file.get(); }
    // Names of the projector and viewer meshes (without the "_tgt" ones), in the order of the
    // scene's mesh list (lib3ds keeps it sorted by the names as written).
    const std::vector<std::string>& get_projector_names() const { return projector_names; }
    const std::vector<std::string>& get_viewer_names() const { return viewer_names; }
    // The centre of the bounding box of the mesh of that name; (0, 0, 0) when there is none.
    std::array<float, 3> mesh_center(const std::string& name) const;
    Lib3dsMesh* mesh_by_name(const std::string& name) const;

private:
    struct file_release {
        void operator()(Lib3dsFile* file) const;
    };
    void name_roles();
    std::unique_ptr<Lib3dsFile, file_release> file;
    std::vector<std::string> projector_names;
    std::vector<std::string> viewer_names;
};
