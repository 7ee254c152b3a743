// 3DS scenes of mesh elements, written chunk by chunk here: names and roles, the texts of scenes
// that lack a role, damaged files refused before lib3ds allocates anything, and the mesh texture's
// edge. Without GL.
#include "keystone/mesh3ds_scene.h"
#include "keystone/qel_keystone2element.h"
#include "tests/keystone/scene3ds_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace scene3ds;

// Returns the error text, or an empty string if the scene opened. On a refusal it also checks that
// the scene holds nothing half loaded. Another type of exception is not caught here and fails the
// test.
std::string open_error(const bytes& data)
{
    mesh3ds_scene scene;
    try {
        scene.open_bytes(data);
    } catch (const mesh3ds_error& error) {
        EXPECT_TRUE(scene.empty());
        return error.what();
    }
    return std::string();
}

TEST(mesh3ds_scene, names_are_lower_cased_and_roles_found)
{
    mesh3ds_scene scene;
    // The second beamer comes with its _tgt mesh, since a beamer without one is refused. The
    // target meshes must not turn up in the lists of names below.
    scene.open_bytes(full_scene(marker("beamer_2", 9, 9, 9) + marker("beamer_2_tgt", 0, 0, 0)));
    EXPECT_EQ(scene.get_projector_names(), (std::vector<std::string>{"beamer_1", "beamer_2"}));
    EXPECT_EQ(scene.get_viewer_names(), (std::vector<std::string>{"viewer_1"}));
    EXPECT_EQ(scene.mesh_center("beamer_1"), (std::array<float, 3>{2, -6, 4}));
    EXPECT_EQ(scene.mesh_center("viewer_1_tgt"), (std::array<float, 3>{0, 1, 0}));
    // An unknown name gives the origin and no error, so the result alone does not tell it from a
    // mesh centred there, such as beamer_2_tgt.
    EXPECT_EQ(scene.mesh_center("nothing"), (std::array<float, 3>{0, 0, 0}));
    ASSERT_NE(scene.mesh_by_name("target"), nullptr);
}

TEST(mesh3ds_scene, scenes_without_their_roles_are_refused_with_the_operator_texts)
{
    // The number of meshes is checked before the roles: the first case also lacks a viewer, yet
    // gets the text about too few objects. The next three have at least three meshes and so reach
    // the search for a role. The last two add a lone marker to a full scene.
    const struct {
        const char* what;
        bytes data;
        const char* text;
    } cases[] = {
        {"two meshes", file_of(surface() + marker("beamer_1", 0, 0, 0)),
         "3DS importer: not enough objects found - \nneed at least 3 objects named\n\ntarget\nbeamer_1 beamer_1_tgt\n"
         "viewer\n\nBlender user: did you activate all objects before exporting?"},
        {"no target", file_of(marker("beamer_1", 0, 0, 0) + marker("beamer_1_tgt", 0, 0, 0) + marker("viewer_1", 0, 0, 0)),
         "3DS importer: no mesh called 'target'"},
        {"no beamer_1", file_of(surface() + marker("viewer_1", 0, 0, 0) + marker("viewer_1_tgt", 0, 0, 0)),
         "3DS importer: no mesh called 'beamer_1'"},
        {"no viewer_1", file_of(surface() + marker("beamer_1", 0, 0, 0) + marker("beamer_1_tgt", 0, 0, 0)),
         "3DS importer: no mesh called 'viewer_1'"},
        {"a beamer without target", full_scene(marker("beamer_2", 1, 1, 1)),
         "3DS importer: every beamer must have target ( eg. beamer_1 , beamer_1_tgt )"},
        {"a viewer without target", full_scene(marker("viewer_2", 1, 1, 1)),
         "3DS importer: every viewer must have target ( eg. viewer.1 , viewer1.tgt )"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(open_error(c.data), c.text) << c.what;
    }
}

TEST(mesh3ds_scene, damaged_files_are_refused_before_anything_is_allocated)
{
    // The group is well formed in itself; only comparing its face index with the mesh's face
    // count, 7 against 2, shows the damage.
    bytes material_group;  // a material name, one face, index 7 of 2 faces
    for (char c : std::string("mat")) {
        material_group.push_back(uint8_t(c));
    }
    // Names in 3DS files end with a zero byte; without it the count that follows would be read as
    // part of the name.
    material_group.push_back(0);
    put16(material_group, 1);
    put16(material_group, 7);
    bytes track;  // a position track claiming a million keys in 8 bytes
    put16(track, 0);
    put32(track, 0);
    put32(track, 0);
    put32(track, 1000000);
    put32(track, 0);
    put32(track, 0);
    bytes overlong = full_scene();
    // A chunk starts with a 2-byte id and a 4-byte length, low byte first, so index 2 is the
    // lowest byte of the main chunk's length.
    overlong[2] = 0xFF;  // the main chunk claims more bytes than the file has
    bytes truncated = full_scene();
    // The chunk lengths stay as written, so they now reach 20 bytes past the end of the data.
    truncated.resize(truncated.size() - 20);
    // Each case breaks one rule of the format, at different depths: the animation track sits three
    // chunks down, so the check has to descend into nested chunks to find it.
    const struct {
        const char* what;
        bytes data;
    } cases[] = {
        {"a vertex count beyond its chunk", full_scene(mesh("big", {{0, 0, 0}}, {}, 60000))},
        {"a face on a vertex that is not there", full_scene(mesh("bad", {{0, 0, 0}, {1, 0, 0}}, {{0, 1, 5}}))},
        {"a material group on a face that is not there",
         full_scene(mesh("group", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}}, -1, chunk(0x4130, material_group)))},
        {"animation keys beyond their chunk", full_scene() + chunk(0xB000, chunk(0xB002, chunk(0xB020, track)))},
        {"a chunk past the end of the file", overlong},
        {"a cut-off file", truncated},
        {"no 3DS file", bytes{'P', 'K', 3, 4, 0, 0, 0, 0}},
        {"an empty file", bytes{}},
    };
    for (const auto& c : cases) {
        const std::string text = open_error(c.data);
        // Only the start of the text is compared, as rfind with position 0 matches nowhere else;
        // what follows may differ from case to case.
        EXPECT_EQ(text.rfind("3DS importer: Error: Loading 3DS file failed", 0), 0u) << c.what << ": " << text;
        // Six bytes are one chunk header. The empty file is the one case below that, so it is
        // tested through open_bytes alone.
        if (c.data.size() >= 6) {
            EXPECT_FALSE(mesh3ds_scene::check_chunks(c.data.data(), c.data.size()).empty()) << c.what;
        }
    }
    // An intact scene must give no complaint; otherwise a check that refuses everything would pass
    // the cases above.
    EXPECT_EQ(mesh3ds_scene::check_chunks(full_scene().data(), full_scene().size()), "");
}

TEST(mesh3ds_scene, a_missing_file_is_reported)
{
    mesh3ds_scene scene;
    // A file that cannot be opened raises the same type of exception as a damaged one, so one
    // catch serves both.
    EXPECT_THROW(scene.open("/nonexistent/room.3ds"), mesh3ds_error);
}

TEST(mesh3ds_scene, the_mesh_texture_edge_is_the_next_power_of_two_within_the_limit)
{
    // Each row is the wanted size, the limit and the expected edge. An exact power such as 1024
    // stays, 1025 goes up to 2048, and 0 gives 1. 5000 would go up to 8192 but is held at the
    // limit of 4096.
    const int cases[][3] = {{1000, 8192, 1024}, {1025, 8192, 2048}, {1024, 8192, 1024}, {0, 8192, 1},
                            {100000, 8192, 8192}, {5000, 4096, 4096}};
    for (const auto& c : cases) {
        EXPECT_EQ(qel_keystone2element::mesh_texture_edge_for(c[0], c[1]), c[2]) << c[0] << " within " << c[1];
    }
}

}  // namespace
