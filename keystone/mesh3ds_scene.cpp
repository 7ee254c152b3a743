/*
 * Loads a 3DS file in three stages, each of which relies on the one before. First chunk_checker
 * walks the raw bytes and returns a text for the first problem it meets; then lib3ds parses those
 * same bytes through the memory_* callbacks; last, name_roles lower-cases the names, makes sure
 * there are nodes, and sorts meshes into projectors and viewers. A failure in any stage throws
 * mesh3ds_error and leaves the scene empty, since the parsed file is held in a local until its
 * face indices have been checked. The lookups afterwards search the lower-cased mesh list.
 */
#include "keystone/mesh3ds_scene.h"

#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace {

// Chunk identifiers of the 3DS format that the check looks into.
enum : uint16_t {
    chunk_main = 0x4D4D,
    chunk_project = 0xC23D,
    chunk_library = 0x3DAA,
    chunk_editor = 0x3D3D,
    chunk_named_object = 0x4000,
    chunk_triangles = 0x4100,
    chunk_points = 0x4110,
    chunk_point_flags = 0x4111,
    chunk_faces = 0x4120,
    chunk_material_group = 0x4130,
    chunk_texture_coordinates = 0x4140,
    chunk_smoothing = 0x4150,
    chunk_mesh_matrix = 0x4160,
    chunk_keyframer = 0xB000,
    chunk_first_node = 0xB001,
    chunk_last_node = 0xB007,
    chunk_first_track = 0xB020,
    chunk_last_track = 0xB029,
    chunk_node_header = 0xB010,
    chunk_node_id = 0xB030,
};

// Two bytes of identifier and four of length; the length counts these six bytes too.
constexpr size_t chunk_header = 6;
// Bounds the recursion of walk and chunk, so that deep nesting in a file cannot exhaust the stack.
constexpr int deepest = 16;

// Built byte by byte, low byte first, so neither the alignment of the data nor the byte order of
// the machine matters.
uint16_t word_at(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t dword_at(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::string hex(unsigned value)
{
    char text[16];
    snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Serves one run: the totals and the node numbers are not reset. walk steps through sibling chunks
// and chunk looks into one of them, calling walk again for its children. The data is borrowed and
// must outlive the checker.
class chunk_checker {
public:
    chunk_checker(const uint8_t* data, size_t size) : data(data), size(size) {}

    std::string run()
    {
        if (size < chunk_header) {
            return "the file is too short for a 3DS file";
        }
        const uint16_t id = word_at(data);
        if (id != chunk_main && id != chunk_project && id != chunk_library) {
            return "the file does not start with a 3DS chunk";
        }
        // The whole buffer acts as the parent at depth 0, so bytes after the first chunk must form
        // chunks as well.
        walk(0, size, 0);
        return problem;
    }

private:
    void fail(size_t at, const std::string& text)
    {
        // Later failures are dropped, so the text names the place where the trouble began. A
        // non-empty problem also serves as the stop signal for the loops.
        if (problem.empty()) {
            problem = text + " (at byte " + std::to_string(at) + ")";
        }
    }

    // The chunks from begin to end, one after another.
    void walk(size_t begin, size_t end, int depth)
    {
        if (depth > deepest) {
            fail(begin, "chunks nested too deep");
            return;
        }
        size_t at = begin;
        while (problem.empty() && at < end) {
            if (end - at < chunk_header) {
                fail(at, "a chunk header runs past its parent");
                return;
            }
            const uint16_t id = word_at(data + at);
            const uint32_t length = dword_at(data + at + 2);
            // A length below 6 would keep the loop from moving past the header. The upper bound is
            // compared with the bytes left instead of adding to the position, so a huge length
            // cannot wrap round.
            if (length < chunk_header || length > end - at) {
                fail(at, "chunk " + hex(id) + " of " + std::to_string(length) + " bytes runs past its parent");
                return;
            }
            chunk(id, at + chunk_header, at + length, depth);
            at += length;
        }
    }

    // Bytes of the chunk's body after the count at its start, or fails.
    bool counted(size_t body, size_t end, size_t entry, size_t& count, const char* what)
    {
        // Callers pass body <= end, otherwise this subtraction would wrap. The count is a 16-bit
        // word, so count times the entry size stays small.
        if (end - body < 2) {
            fail(body, std::string("no room for the count of ") + what);
            return false;
        }
        count = word_at(data + body);
        // For example, 3 vertices of 12 bytes need 36 bytes after the count, so the body must hold
        // at least 38.
        if (count * entry > end - body - 2) {
            fail(body, std::to_string(count) + " " + what + " do not fit their chunk");
            return false;
        }
        return true;
    }

    // Checks one chunk whose bounds walk has already verified. Containers are walked and known
    // lists are measured; an identifier not handled here is passed over with just its length
    // checked.
    void chunk(uint16_t id, size_t body, size_t end, int depth)
    {
        switch (id) {
        case chunk_main:
        case chunk_project:
        case chunk_library:
        case chunk_editor:
        case chunk_keyframer:
            walk(body, end, depth + 1);
            return;
        case chunk_named_object: {
            const uint8_t* zero = static_cast<const uint8_t*>(memchr(data + body, 0, end - body));
            if (!zero) {
                fail(body, "an object name runs past its chunk");
                return;
            }
            // Child chunks start right after the name's terminating zero. The search ended inside
            // the body, so this start is at most end.
            walk(size_t(zero - data) + 1, end, depth + 1);
            return;
        }
        case chunk_triangles: {
            // The vertex count and the highest index belong to one mesh, so they start afresh
            // here.
            points = 0;
            highest_index = -1;
            walk(body, end, depth + 1);
            // Compared after the walk because the face list may come before the vertex list. With
            // 8 vertices the highest index allowed is 7; with no faces the index stays -1 and
            // passes even for 0 vertices.
            if (problem.empty() && highest_index >= long(points)) {
                fail(body, "a face refers to vertex " + std::to_string(highest_index) + " of " +
                               std::to_string(points));
            }
            return;
        }
        case chunk_points: {
            size_t count = 0;
            if (counted(body, end, 12, count, "vertices")) {
                points = count;
                // The 16-bit count limits one list, but a file can repeat lists, so the budget
                // applies to the running sum.
                total_points += count;
                if (total_points > mesh3ds_scene::max_total_vertices) {
                    fail(body, "more vertices than a scene may hold");
                }
            }
            return;
        }
        case chunk_point_flags: {
            size_t count = 0;
            counted(body, end, 2, count, "vertex flags");
            return;
        }
        case chunk_texture_coordinates: {
            size_t count = 0;
            counted(body, end, 8, count, "texture coordinates");
            return;
        }
        case chunk_faces: {
            size_t count = 0;
            if (!counted(body, end, 8, count, "faces")) {
                return;
            }
            total_faces += count;
            if (total_faces > mesh3ds_scene::max_total_faces) {
                fail(body, "more faces than a scene may hold");
                return;
            }
            for (size_t i = 0; i < count; ++i) {
                // A face takes 8 bytes: three 16-bit vertex indices, then a 16-bit word that is
                // not an index and is left out of the maximum.
                const uint8_t* face = data + body + 2 + i * 8;
                for (int k = 0; k < 3; ++k) {
                    highest_index = std::max(highest_index, long(word_at(face + 2 * k)));
                }
            }
            // Set before the walk below, because the material and smoothing chunks nested behind
            // the face list are measured against it.
            faces = count;
            walk(body + 2 + count * 8, end, depth + 1);
            return;
        }
        case chunk_material_group: {
            const uint8_t* zero = static_cast<const uint8_t*>(memchr(data + body, 0, end - body));
            if (!zero) {
                fail(body, "a material name runs past its chunk");
                return;
            }
            const size_t list = size_t(zero - data) + 1;
            size_t count = 0;
            if (!counted(list, end, 2, count, "material faces")) {
                return;
            }
            for (size_t i = 0; i < count; ++i) {
                // Entries are face numbers from 0, so a value equal to the face count is already
                // outside.
                if (word_at(data + list + 2 + 2 * i) >= faces) {
                    fail(list, "a material group refers to a face that is not there");
                    return;
                }
            }
            return;
        }
        case chunk_smoothing:
            // One 32-bit group mask per face. There is no count of its own in the chunk, so the
            // size follows from the face list.
            if (end - body < faces * 4) {
                fail(body, "the smoothing groups do not fit their chunk");
            }
            return;
        case chunk_mesh_matrix:
            // Twelve floats of four bytes: a 3 by 3 matrix and a translation.
            if (end - body < 48) {
                fail(body, "the mesh matrix does not fit its chunk");
            }
            return;
        default:
            break;
        }
        if (id >= chunk_first_node && id <= chunk_last_node) {
            // A node chunk can sit inside another one, and the walk below writes its number and
            // parent into the same two members. The outer values are kept here and put back
            // afterwards.
            const unsigned outer_id = node_id;
            const unsigned outer_parent = node_parent;
            // What lib3ds assumes for a node without a number or header.
            node_id = 0;
            node_parent = 0;
            walk(body, end, depth + 1);
            const unsigned this_id = node_id;
            const unsigned this_parent = node_parent;
            node_id = outer_id;
            node_parent = outer_parent;
            if (depth > 2) {
                // Only the keyframer's own children are nodes to lib3ds.
                return;
            }
            // lib3ds hangs a node below its parent by number and recurses through the tree: a
            // node must name a parent that came before it, and numbers must be unique, so the
            // tree has no loop.
            if (problem.empty() && (!node_ids.insert(this_id).second ||
                                    (this_parent != 0xFFFF && (this_parent == this_id || !node_ids.count(this_parent))))) {
                // The number goes into the set before the parent is looked up, so a node naming
                // itself would be found there; that is why this case has its own test. Node 0 with
                // parent 0xFFFF followed by node 1 with parent 0 passes, while the reverse order
                // fails at node 1.
                fail(body, "animation node " + std::to_string(this_id) + " has an unusable number or parent " +
                               std::to_string(this_parent));
            }
        } else if (id == chunk_node_id) {
            if (end - body < 2) {
                fail(body, "a node number does not fit its chunk");
                return;
            }
            node_id = word_at(data + body);
        } else if (id == chunk_node_header) {
            const uint8_t* zero = static_cast<const uint8_t*>(memchr(data + body, 0, end - body));
            // Counted from the terminating zero: that byte itself and three 16-bit words, 7 bytes
            // in all. The parent number is the third word, hence the offset of 4 below.
            if (!zero || size_t(data + end - zero) < 1 + 6) {
                fail(body, "a node header does not fit its chunk");
                return;
            }
            node_parent = word_at(zero + 1 + 4);
        } else if (id >= chunk_first_track && id <= chunk_last_track) {
            // Flags, two unused words of 32 bits, the key count; every key holds at least its
            // frame number and flags.
            if (end - body < 14) {
                fail(body, "an animation track is too short");
                return;
            }
            // The count follows 2 bytes of flags and 8 unused bytes. Two keys therefore need at
            // least 14 + 12 = 26 bytes in the body.
            const uint32_t keys = dword_at(data + body + 10);
            total_keys += keys;
            if (size_t(keys) * 6 > end - body - 14 || total_keys > mesh3ds_scene::max_animation_keys) {
                fail(body, std::to_string(keys) + " animation keys do not fit their chunk");
            }
        }
    }

    const uint8_t* data;
    size_t size;
    std::string problem;
    // State of the mesh being walked; the totals further down run over the whole file.
    size_t points = 0;
    size_t faces = 0;
    long highest_index = -1;
    size_t total_points = 0;
    size_t total_faces = 0;
    size_t total_keys = 0;
    unsigned node_id = 0;
    unsigned node_parent = 0xFFFF;
    // Numbers of the nodes accepted so far, in file order, which is what makes "came before"
    // testable.
    std::set<unsigned> node_ids;
};

// lib3ds reads through these from the checked bytes in memory.
struct memory_reader {
    const std::vector<uint8_t>* bytes;
    // Stays between 0 and the size of the bytes; memory_seek and memory_read both keep it there.
    long at = 0;
    // Once set it is never cleared, so a failure that the parser passes over still reaches
    // open_bytes.
    bool failed = false;
};

Lib3dsBool memory_error(void* self) { return static_cast<memory_reader*>(self)->failed ? LIB3DS_TRUE : LIB3DS_FALSE; }

long memory_seek(void* self, long offset, Lib3dsIoSeek origin)
{
    auto* reader = static_cast<memory_reader*>(self);
    const long size = long(reader->bytes->size());
    long base = origin == LIB3DS_SEEK_SET ? 0 : origin == LIB3DS_SEEK_CUR ? reader->at : size;
    // The offset is limited to plus or minus the size before it is added, so the sum cannot
    // overflow. Seeking to exactly the size is allowed and means the end; a refused seek leaves
    // the position alone.
    if (offset > size || offset < -size || base + offset < 0 || base + offset > size) {
        reader->failed = true;
        return -1;
    }
    reader->at = base + offset;
    return 0;
}

long memory_tell(void* self) { return static_cast<memory_reader*>(self)->at; }

size_t memory_read(void* self, void* buffer, size_t size)
{
    auto* reader = static_cast<memory_reader*>(self);
    // Cannot wrap, because the position never exceeds the size.
    const size_t left = reader->bytes->size() - size_t(reader->at);
    const size_t count = std::min(size, left);
    if (count > 0) {
        memcpy(buffer, reader->bytes->data() + reader->at, count);
    }
    if (count < size) {
        // A short read fills the rest with zeros so that the parser does not act on uninitialised
        // memory, and marks the reader as failed. With 3 bytes left and 4 asked for, 3 are copied
        // and 1 is zeroed.
        memset(static_cast<char*>(buffer) + count, 0, size - count);
        reader->failed = true;
    }
    reader->at += long(count);
    return count;
}

// lib3ds asks for a write callback, but the bytes are only read here, so it reports that nothing
// was written.
size_t memory_write(void*, const void*, size_t) { return 0; }

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

void mesh3ds_scene::file_release::operator()(Lib3dsFile* file) const { lib3ds_file_free(file); }

mesh3ds_scene::mesh3ds_scene() = default;
mesh3ds_scene::~mesh3ds_scene() = default;

std::string mesh3ds_scene::check_chunks(const uint8_t* data, size_t size)
{
    return chunk_checker(data, size).run();
}

// Lets go of the previous scene first, so a file that cannot be opened leaves the scene empty
// instead of showing the old one.
void mesh3ds_scene::open(const std::string& path)
{
    file.reset();
    projector_names.clear();
    viewer_names.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw mesh3ds_error("3DS importer: Error: Loading 3DS file failed");
    }
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, so the sign is tested before the value is converted to an
    // unsigned size. The budget is applied before the buffer is allocated.
    const std::streamoff length = in.tellg();
    if (length < 0 || uint64_t(length) > max_file_bytes) {
        throw mesh3ds_error("3DS importer: Error: Loading 3DS file failed (the file is larger than " +
                            std::to_string(max_file_bytes >> 20) + " MiB)");
    }
    in.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) {
        throw mesh3ds_error("3DS importer: Error: Loading 3DS file failed");
    }
    open_bytes(bytes);
}

void mesh3ds_scene::open_bytes(const std::vector<uint8_t>& data)
{
    file.reset();
    projector_names.clear();
    viewer_names.clear();
    const std::string problem = check_chunks(data.data(), data.size());
    if (!problem.empty()) {
        throw mesh3ds_error("3DS importer: Error: Loading 3DS file failed: " + problem);
    }
    // The reader and the data it points to need to live only until lib3ds_file_read returns; the
    // io object is freed just after that, on success and on failure alike.
    memory_reader reader{&data};
    Lib3dsIo* io = lib3ds_io_new(&reader, memory_error, memory_seek, memory_tell, memory_read, memory_write);
    std::unique_ptr<Lib3dsFile, file_release> read(lib3ds_file_new());
    // The reader's flag is tested as well as the return value, because a read past the end is
    // answered with zeros and parsing may carry on.
    const bool ok = io && read && lib3ds_file_read(read.get(), io) && !reader.failed;
    if (io) {
        lib3ds_io_free(io);
    }
    if (!ok) {
        throw mesh3ds_error("3DS importer: Error: Loading 3DS file failed");
    }
    // What lib3ds made of the bytes must agree with what was checked.
    for (Lib3dsMesh* mesh = read->meshes; mesh; mesh = mesh->next) {
        for (Lib3dsDword f = 0; f < mesh->faces; ++f) {
            for (Lib3dsWord index : mesh->faceL[f].points) {
                if (index >= mesh->points) {
                    throw mesh3ds_error("3DS importer: Error: Loading 3DS file failed: a face refers to a vertex "
                                        "that is not there");
                }
            }
        }
    }
    // From here name_roles works on the member, so the handler below has to empty the scene again
    // if it throws.
    file = std::move(read);
    try {
        name_roles();
    } catch (...) {
        file.reset();
        projector_names.clear();
        viewer_names.clear();
        throw;
    }
}

// Expects a freshly read file and empty name lists. It changes the parsed file in place: names
// become lower case, and a file without nodes gets one per mesh.
void mesh3ds_scene::name_roles()
{
    int meshes = 0;
    for (Lib3dsMesh* mesh = file->meshes; mesh; mesh = mesh->next) {
        ++meshes;
    }
    if (meshes < 3) {
        throw mesh3ds_error("3DS importer: not enough objects found - \nneed at least 3 objects named\n\ntarget\n"
                            "beamer_1 beamer_1_tgt\nviewer\n\nBlender user: did you activate all objects before "
                            "exporting?");
    }
    for (Lib3dsMesh* mesh = file->meshes; mesh; mesh = mesh->next) {
        // The terminator is forced before the loop, which runs until it finds a zero. The cast to
        // unsigned char is needed because tolower is undefined for negative values, which plain
        // char can give for letters outside ASCII.
        mesh->name[sizeof mesh->name - 1] = 0;
        for (char* c = mesh->name; *c; ++c) {
            *c = char(std::tolower(static_cast<unsigned char>(*c)));
        }
    }
    const bool had_nodes = file->nodes != nullptr;
    // Without animation data there are no nodes, so an object node is made for each mesh, with an
    // identity matrix, a zero pivot and no parent. Code that goes through the nodes then works for
    // both sorts of file.
    if (!had_nodes) {
        for (Lib3dsMesh* mesh = file->meshes; mesh; mesh = mesh->next) {
            Lib3dsNode* node = lib3ds_node_new_object();
            if (!node) {
                throw mesh3ds_error("3DS importer: Error: Loading 3DS file failed");
            }
            static_assert(sizeof node->name == sizeof mesh->name, "names of one size");
            memcpy(node->name, mesh->name, sizeof node->name);
            node->name[sizeof node->name - 1] = 0;
            node->parent_id = LIB3DS_NO_PARENT;
            lib3ds_matrix_identity(node->matrix);
            std::fill(std::begin(node->data.object.pivot), std::end(node->data.object.pivot), 0.0f);
            // The file takes ownership of the node and frees it together with the rest.
            lib3ds_file_insert_node(file.get(), node);
        }
    } else {
        // Computes the node matrices for frame 0, so an animated scene is taken in its starting
        // position.
        lib3ds_file_eval(file.get(), 0.0f);
    }
    std::map<std::string, Lib3dsMesh*> by_name;
    int projector_balance = 0;
    int viewer_balance = 0;
    for (Lib3dsMesh* mesh = file->meshes; mesh; mesh = mesh->next) {
        const std::string name = mesh->name;
        // emplace keeps the first mesh of a repeated name, the same one that mesh_by_name finds.
        by_name.emplace(name, mesh);
        const bool target = contains(name, "tgt");
        if (contains(name, "beamer")) {
            // A projector adds one and a target takes one away, so beamer_1 with beamer_1_tgt ends
            // at 0, while beamer_1 alone ends at 1 and is rejected below. Viewers are counted the
            // same way.
            projector_balance += target ? -1 : 1;
            if (!target) {
                projector_names.push_back(name);
            }
        }
        if (contains(name, "viewer")) {
            viewer_balance += target ? -1 : 1;
            if (!target) {
                viewer_names.push_back(name);
            }
        }
    }
    // Node names are compared with the lower-cased mesh names too.
    if (had_nodes) {
        // The tree is walked with a stack of its own: the inner loop follows the siblings and
        // pushes the first child of a node that has children. Deep hierarchies therefore do not
        // use up the call stack.
        std::vector<Lib3dsNode*> stack{file->nodes};
        while (!stack.empty()) {
            Lib3dsNode* node = stack.back();
            stack.pop_back();
            for (; node; node = node->next) {
                node->name[sizeof node->name - 1] = 0;
                for (char* c = node->name; *c; ++c) {
                    *c = char(std::tolower(static_cast<unsigned char>(*c)));
                }
                if (node->type == LIB3DS_OBJECT_NODE) {
                    // The instance name is a separate buffer of an object node and needs the same
                    // terminator and lower case.
                    char* instance = node->data.object.instance;
                    instance[sizeof node->data.object.instance - 1] = 0;
                    for (char* c = instance; *c; ++c) {
                        *c = char(std::tolower(static_cast<unsigned char>(*c)));
                    }
                }
                if (node->childs) {
                    stack.push_back(node->childs);
                }
            }
        }
    }
    // These names are required exactly. The tests come after lower-casing, so "Target" in the file
    // is accepted, and a missing name is reported before an unmatched target.
    if (!by_name.count("target")) {
        throw mesh3ds_error("3DS importer: no mesh called 'target'");
    }
    if (!by_name.count("beamer_1")) {
        throw mesh3ds_error("3DS importer: no mesh called 'beamer_1'");
    }
    if (!by_name.count("viewer_1")) {
        throw mesh3ds_error("3DS importer: no mesh called 'viewer_1'");
    }
    if (projector_balance != 0) {
        throw mesh3ds_error("3DS importer: every beamer must have target ( eg. beamer_1 , beamer_1_tgt )");
    }
    if (viewer_balance != 0) {
        throw mesh3ds_error("3DS importer: every viewer must have target ( eg. viewer.1 , viewer1.tgt )");
    }
}

// The name must be given in lower case, as the stored names are. The pointer belongs to the scene
// and is invalid after the next open or open_bytes.
Lib3dsMesh* mesh3ds_scene::mesh_by_name(const std::string& name) const
{
    if (!file) {
        return nullptr;
    }
    for (Lib3dsMesh* mesh = file->meshes; mesh; mesh = mesh->next) {
        if (name == mesh->name) {
            return mesh;
        }
    }
    return nullptr;
}

std::array<float, 3> mesh3ds_scene::mesh_center(const std::string& name) const
{
    Lib3dsMesh* mesh = mesh_by_name(name);
    // A mesh without vertices has no first point to start the box from, so it gives the origin
    // like a missing one.
    if (!mesh || mesh->points == 0) {
        return {0.0f, 0.0f, 0.0f};
    }
    // lib3ds 1.x starts its box's maximum at the smallest positive float, so a mesh that lies
    // wholly on the negative side of an axis gets a box reaching to 0 there: the box is made here.
    std::array<float, 3> low{mesh->pointL[0].pos[0], mesh->pointL[0].pos[1], mesh->pointL[0].pos[2]};
    // Both corners start at the first vertex, so the box holds nothing but real points. With x
    // values -4 and -2 the centre is -3; a box reaching to 0 would give -2.
    std::array<float, 3> high = low;
    for (Lib3dsDword i = 1; i < mesh->points; ++i) {
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], mesh->pointL[i].pos[k]);
            high[k] = std::max(high[k], mesh->pointL[i].pos[k]);
        }
    }
    return {(low[0] + high[0]) * 0.5f, (low[1] + high[1]) * 0.5f, (low[2] + high[2]) * 0.5f};
}
