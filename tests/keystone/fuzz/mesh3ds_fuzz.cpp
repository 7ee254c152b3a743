// libFuzzer target for the 3DS scene reader: the chunk check, lib3ds reading what passed it, and
// what the mesh element does with the result (names, centres, normals of every mesh).
//
// lib3ds keeps a fixed text buffer across reads that grows with every read it abandons, so a
// long run in one process would overflow it whatever the input; each input that passes the
// check is therefore read by lib3ds in a child process, and a child that dies ends the run.
#include "keystone/mesh3ds_scene.h"

#include <lib3ds/file.h>
#include <lib3ds/mesh.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void read_scene(const std::vector<uint8_t>& bytes)
{
    mesh3ds_scene scene;
    try {
        scene.open_bytes(bytes);
    } catch (const mesh3ds_error&) {
        return;
    }
    for (Lib3dsMesh* mesh = scene.get_file()->meshes; mesh; mesh = mesh->next) {
        scene.mesh_center(mesh->name);
        std::vector<float> normals(size_t(mesh->faces) * 9 + 3, 0.0f);
        lib3ds_mesh_calculate_normals(mesh, reinterpret_cast<Lib3dsVector*>(normals.data()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!mesh3ds_scene::check_chunks(data, size).empty()) {
        return 0;
    }
    const std::vector<uint8_t> bytes(data, data + size);
    const pid_t child = fork();
    if (child == 0) {
        read_scene(bytes);
        _exit(0);
    }
    int status = 0;
    pid_t waited = -1;
    if (child > 0) {
        // The fuzzer's timeout alarm interrupts the wait now and then; the child goes on.
        do {
            waited = waitpid(child, &status, 0);
        } while (waited < 0 && errno == EINTR);
    }
    if (waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        abort();
    }
    return 0;
}
