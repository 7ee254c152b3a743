// The keystone element's 3DS mesh: loading the scene and rendering the projected output onto its
// surface into the element's mesh texture.

#include <GL/glew.h>
#include <GL/glu.h>

#include "keystone/qel_keystone2element.h"

#include "compositing/qel_render.h"
#include "keystone/mesh3ds_scene.h"
#include "media/qel_texturepool.h"
#include "shell/framebuffer_object.h"
#include "shell/gl_state.h"
#include "shell/log.h"
#include "shell/output_size.h"
#include "shell/pixel_helpers.h"
#include "shell/qel_config.h"

#include <lib3ds/file.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Looks from the scene point eye to the scene point target, both turned as the scene is drawn:
// (x, y, z) of the file lies at (x, z, -y). Up is the scene's z, turned y; looking straight up or
// down along it, that up gives no side direction and the view would hold no picture at all, so
// the scene's y, turned (0, 0, -1), is up then, as in a plan seen from above.
void mesh_look_from(const std::array<float, 3>& eye, const std::array<float, 3>& target)
{
    // Squared lengths of the line of sight, across the ground plane and along z. They are compared
    // as a ratio, so the test does not depend on the scene's scale: 1e-10 of the squares is a
    // sideways part of 1/100000 of the height. Eye (0, 0, 10) over target (0, 0, 0) gives 0
    // against 100, so upright; eye (0, -10, 5) gives 100 against 25, so not.
    const double across = double(target[0] - eye[0]) * double(target[0] - eye[0]) +
                          double(target[1] - eye[1]) * double(target[1] - eye[1]);
    const double along = double(target[2] - eye[2]) * double(target[2] - eye[2]);
    const bool upright = across <= along * 1e-10;
    gluLookAt(eye[0], eye[2], -eye[1], target[0], target[2], -target[1], 0.0, upright ? 0.0 : 1.0,
              upright ? -1.0 : 0.0);
}

}  // namespace

// The wish is limited first, rounded up to a power of two, then limited again, because rounding
// may pass the limit. A setting of 9000 with a limit of 8192 gives 8192; zero or a negative
// setting is raised to 1 before rounding. A limit below 1 counts as 1.
int qel_keystone2element::mesh_texture_edge_for(int setting, int max_edge)
{
    const int wanted = std::clamp(setting, 1, std::max(1, max_edge));
    return std::min(int(next_power_of_two(uint32_t(wanted))), std::max(1, max_edge));
}

// The new scene is opened completely before the old one is let go, so a file that fails to load is
// reported and leaves the element as it was.
void qel_keystone2element::load_mesh(const std::string& path)
{
    auto scene = std::make_unique<mesh3ds_scene>();
    try {
        scene->open(path);
    } catch (const mesh3ds_error& error) {
        log_printf("qel_keystone2element::load_mesh - %s: %s", path.c_str(), error.what());
        report_error(wxString::FromUTF8(error.what()));
        return;
    }
    singleton_ref<qel_config> config;
    const int setting = config->get_int("/performance/", "keystone_3ds_fbo_edgesize", 1024);
    // The texture and its depth buffer are made at the first render, within the driver's limit.
    const int edge = mesh_texture_edge_for(setting, 8192);

    // Must come before the new scene is stored: release_mesh walks the old scene's meshes to
    // delete their display lists. It also clears has_mesh, which is set again at the end.
    release_mesh();
    mesh_scene = std::move(scene);
    mesh_file = path;
    mesh_texture_edge = edge;
    mesh_projector_names.Clear();
    mesh_viewer_names.Clear();
    for (const std::string& name : mesh_scene->get_projector_names()) {
        mesh_projector_names.Add(wxString::FromUTF8(name));
    }
    for (const std::string& name : mesh_scene->get_viewer_names()) {
        mesh_viewer_names.Add(wxString::FromUTF8(name));
    }
    // The first projector and viewer become current. front() requires that an opened scene names
    // at least one of both.
    mesh_current_projector = mesh_scene->get_projector_names().front();
    mesh_current_viewer = mesh_scene->get_viewer_names().front();
    projector_fov = 60.0;
    viewer_fov = 60.0;
    has_mesh = true;
    log_printf("qel_keystone2element::load_mesh - %s: %u projector(s), %u viewer(s), texture %d x %d", path.c_str(),
               unsigned(mesh_projector_names.size()), unsigned(mesh_viewer_names.size()), edge, edge);
}

// Makes the colour texture and a depth buffer of the same size for the first render. The edge is
// first brought within the driver's texture limit: 8192 on a driver that allows 4096 becomes 4096,
// and render_mesh_texture then uses that stored value for its viewport.
void qel_keystone2element::make_mesh_targets()
{
    GLint most = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &most);
    if (most > 0 && mesh_texture_edge > most) {
        mesh_texture_edge = mesh_texture_edge_for(mesh_texture_edge, int(most));
    }
    const int edge = mesh_texture_edge;
    mesh_texture = get_texture(edge, edge, texture_kind_long_lived, texture_type_plain, GL_RGBA);
    GLint texture_bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_bound);
    glBindTexture(GL_TEXTURE_2D, mesh_texture);
    // The texture has no mipmaps, so its filter must not ask for them.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, GLuint(texture_bound));
    glGenRenderbuffersEXT(1, &mesh_depth);
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING_EXT, &bound);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, mesh_depth);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, edge, edge);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, GLuint(bound));
}

// Deletes the GL objects along with the scene, so it needs the GL context current. The display
// lists go first, because their names are stored in the scene's meshes and would be lost with it.
// Calling it with nothing loaded does nothing harmful: every handle is tested and then zeroed.
void qel_keystone2element::release_mesh()
{
    if (mesh_scene && mesh_scene->get_file()) {
        for (Lib3dsMesh* mesh = mesh_scene->get_file()->meshes; mesh; mesh = mesh->next) {
            if (mesh->user.d != 0) {
                glDeleteLists(GLuint(mesh->user.d), 1);
                mesh->user.d = 0;
            }
        }
    }
    mesh_scene.reset();
    if (mesh_texture != 0) {
        release_texture(mesh_texture);
        mesh_texture = 0;
    }
    if (mesh_depth != 0) {
        glDeleteRenderbuffersEXT(1, &mesh_depth);
        mesh_depth = 0;
    }
    mesh_framebuffer.reset();
    has_mesh = false;
}

std::array<float, 3> qel_keystone2element::mesh_center(const std::string& name) const
{
    return mesh_scene ? mesh_scene->mesh_center(name) : std::array<float, 3>{0.0f, 0.0f, 0.0f};
}

// Refreshes mesh_texture from the output picture ahead of drawing, so that bind_source_texture
// finds it ready.
void qel_keystone2element::before_draw_and_render()
{
    qel_render* render = qel_render::instance();
    if (has_mesh && render) {
        render_mesh_texture(render->get_output_texture());
    }
}

// Draws a node's subtree, children first. A child is drawn outside its parent's matrix, so
// node->matrix has to hold the node's whole transform and not just the step from its parent.
void qel_keystone2element::render_mesh_node(Lib3dsNode* node, bool use_mesh_matrix)
{
    for (Lib3dsNode* child = node->childs; child; child = child->next) {
        render_mesh_node(child, use_mesh_matrix);
    }
    if (node->type != LIB3DS_OBJECT_NODE || strcmp(node->name, "$$$dummy") == 0) {
        return;
    }
    // The instance name is tried first, then the node's own name. A node that matches no mesh is
    // skipped, though its children have been drawn by now.
    Lib3dsMesh* mesh = mesh_scene->mesh_by_name(node->data.object.instance);
    if (!mesh) {
        mesh = mesh_scene->mesh_by_name(node->name);
    }
    if (!mesh) {
        return;
    }
    // A mesh is compiled once and its list name kept in user.d, where 0 means not yet compiled. If
    // glGenLists fails, user.d stays 0 and the next render tries again.
    if (mesh->user.d == 0) {
        const GLuint list = glGenLists(1);
        if (list == 0) {
            return;
        }
        mesh->user.d = list;
        glNewList(list, GL_COMPILE);
        // This choice is compiled into the list, so a changed setting takes effect when the lists
        // are made anew. The matrix lands in the caller's glPushMatrix below and does not leak
        // out.
        if (use_mesh_matrix) {
            Lib3dsMatrix inverse;
            lib3ds_matrix_copy(inverse, mesh->matrix);
            lib3ds_matrix_inv(inverse);
            glMultMatrixf(&inverse[0][0]);
        }
        // Three normals of three floats for one face, 9 in total; the 3 spare floats keep the
        // vector from being empty for a mesh without faces.
        std::vector<float> normals(size_t(mesh->faces) * 9 + 3, 0.0f);
        lib3ds_mesh_calculate_normals(mesh, reinterpret_cast<Lib3dsVector*>(normals.data()));
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glBegin(GL_TRIANGLES);
        for (Lib3dsDword f = 0; f < mesh->faces; ++f) {
            const Lib3dsFace& face = mesh->faceL[f];
            for (int corner = 0; corner < 3; ++corner) {
                glNormal3fv(&normals[(size_t(f) * 3 + corner) * 3]);
                glVertex3fv(mesh->pointL[face.points[corner]].pos);
            }
        }
        glEnd();
        glEndList();
    }
    glPushMatrix();
    glMultMatrixf(&node->matrix[0][0]);
    const float* pivot = node->data.object.pivot;
    // Transforms apply from the last to the first: the list's own matrix, if compiled in, then the
    // shift that puts the pivot at the origin, then the node's matrix.
    glTranslatef(-pivot[0], -pivot[1], -pivot[2]);
    glCallList(GLuint(mesh->user.d));
    glPopMatrix();
}

// Projects the output picture onto the scene as a slide projector would and films the result from
// the viewer into mesh_texture. The projector's view goes into the texture matrix and the viewer's
// into the projection matrix, which leaves the model-view for the scene alone. Targets are made on
// the first call. Without a scene nothing happens.
void qel_keystone2element::render_mesh_texture(uint32_t output_texture)
{
    Lib3dsFile* file = mesh_scene ? mesh_scene->get_file() : nullptr;
    if (!file) {
        return;
    }
    if (mesh_texture == 0) {
        make_mesh_targets();
    }
    if (!mesh_framebuffer) {
        mesh_framebuffer = std::make_unique<FramebufferObject>();
    }
    singleton_ref<qel_config> config;
    // An XML name cannot begin with a digit: the switch is kept as "use_3ds_mesh_matrix".
    const bool use_mesh_matrix = config->get_bool("/keystone/", "use_3ds_mesh_matrix", false);
    gl_buffer_state state;
    push_gl_state(state);
    const std::array<float, 3> p = mesh_center(mesh_current_projector);
    const std::array<float, 3> pt = mesh_center(mesh_current_projector + "_tgt");
    const std::array<float, 3> v = mesh_center(mesh_current_viewer);
    const std::array<float, 3> vt = mesh_center(mesh_current_viewer + "_tgt");

    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_CURRENT_BIT | GL_TRANSFORM_BIT | GL_POLYGON_BIT);
    // Fixed-function drawing: whatever program the frame left bound is put aside.
    GLint program = 0;
    // The attribute stack does not cover the bound program, so it is saved by hand.
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glUseProgram(0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glActiveTexture(GL_TEXTURE0);

    // The scene is z-up; it is drawn turned by -90 degrees about x, so a point (x, y, z) of the
    // file lies at (x, z, -y). Projector and viewer look from their turned positions
    // (mesh_look_from).
    double max_u = 1.0;
    double max_v = 1.0;
    get_output_maxuv(max_u, max_v);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    // The output fills only max_u x max_v of its power-of-two texture.
    glScaled(max_u, max_v, 1.0);
    // Read from the bottom up: the projector's view and perspective give -1 to 1, halving and
    // shifting give 0 to 1, and the scale above fits that to the used part. With max_u = 0.75, the
    // right edge 1 becomes 1 and then 0.75; the middle 0 becomes 0.375.
    glTranslated(0.5, 0.5, 0.0);
    glScaled(0.5, 0.5, 1.0);
    gluPerspective(projector_fov, 1.0, 0.1, 100.0);
    mesh_look_from(p, pt);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(viewer_fov, 1.0, 0.1, 100.0);
    mesh_look_from(v, vt);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glBindTexture(GL_TEXTURE_2D, GLuint(output_texture));
    // Coordinates beyond the texture's edge read this transparent black instead of repeating the
    // picture's last texels across the scene.
    const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Eye planes given under the identity model-view: texture coordinates are the turned scene
    // coordinates, which the texture matrix projects from the projector.
    const GLfloat planes[4][4] = {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 0.5f}};
    const GLenum coordinates[4] = {GL_S, GL_T, GL_R, GL_Q};
    const GLenum generations[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
    for (int i = 0; i < 4; ++i) {
        glTexGeni(coordinates[i], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGenfv(coordinates[i], GL_EYE_PLANE, planes[i]);
        glEnable(generations[i]);
    }
    glEnable(GL_TEXTURE_2D);

    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    mesh_framebuffer->bind();
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, mesh_texture, 0);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, mesh_depth);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    // The flag limits this message to one, as the check runs at each render.
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT && !mesh_target_reported) {
        mesh_target_reported = true;
        log_printf("qel_keystone2element::render_mesh_texture - the mesh texture of %d x %d cannot be drawn into "
                   "(status 0x%x)",
                   mesh_texture_edge, mesh_texture_edge, unsigned(status));
    }
    glViewport(0, 0, mesh_texture_edge, mesh_texture_edge);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (Lib3dsNode* node = file->nodes; node; node = node->next) {
        // Top-level nodes named "target" are drawn, with their children; projectors and viewers
        // serve through their positions.
        if (strcmp(node->name, "target") != 0) {
            continue;
        }
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glPushMatrix();
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
        render_mesh_node(node, use_mesh_matrix);
        glPopMatrix();
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(bound));

    for (GLenum generation : generations) {
        glDisable(generation);
    }
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Matrices are not part of the attribute stack, so the three stacks pushed above are popped
    // one by one. glPopAttrib then brings back the matrix mode and the other saved settings.
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glUseProgram(GLuint(program));
    pop_gl_state(state);
}
