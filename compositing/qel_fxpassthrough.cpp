/*
 * Supplies a fixed shader that copies the current frame to the output, with its one sampler
 * declared by hand in the lists a loaded pack would fill.
 */
#include "compositing/qel_fxpassthrough.h"

namespace {

const char* const passthrough_source =
    "uniform sampler2D qel_tex_plus_0_qel;\n"
    "void main()\n"
    "{\n"
    "\tgl_FragColor = texture2D(qel_tex_plus_0_qel, gl_TexCoord[0].xy);\n"
    "}\n";

}  // namespace

qel_fxpassthrough::qel_fxpassthrough(const std::string& effect_name)
{
    name = effect_name;
    source = passthrough_source;
    qel_sampler_decl current_frame;
    current_frame.uniform = "qel_tex_plus_0_qel";
    sampler_decls.push_back(current_frame);
    frame_samplers.push_back(current_frame);
}

bool qel_fxpassthrough::load()
{
    if (!compiled) {
        // Set before compiling, so a failed compile is not repeated; later calls only return the
        // link state.
        compiled = true;
        compile_and_link();
    }
    return is_linked();
}
