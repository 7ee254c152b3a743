/*
 * Turns the contents of an effect archive into declarations on the effect base and compiles the
 * result. load() reads the pack, passes the shader text through process_fx_shader(), hands the
 * uniforms it found to declare(), and compiles last. Reports from reading the archive go out even
 * when it held no shader.
 */
#include "compositing/qel_fxpack.h"

#include "compositing/fx_archive.h"
#include "compositing/fx_shader_source.h"
#include "media/qel_mediamanager.h"
#include "shell/log.h"

qel_fxpack::qel_fxpack(const std::string& effect_name)
{
    name = effect_name;
}

qel_fxpack::~qel_fxpack() = default;

bool qel_fxpack::load()
{
    // declare() appends to the lists, so a second run would double the samplers and controls; this
    // test prevents that. A pack without shader returns before declare(), so a later try starts
    // with untouched lists.
    if (loaded) {
        return loaded;
    }
    const fx_pack_contents pack = read_fx_pack(pack_path, name, temp_folder);
    for (const std::string& report : pack.reports) {
        report_error(wxString::FromUTF8(report));
    }
    if (!pack.has_shader) {
        return false;
    }
    const fx_shader shader = process_fx_shader(pack.shader_text, name);
    for (const std::string& report : shader.reports) {
        report_error(wxString::FromUTF8(report));
    }
    source = shader.source;
    declare(shader);
    loaded = true;
    compile_and_link();
    return true;
}

void qel_fxpack::declare(const fx_shader& shader)
{
    for (const fx_uniform& uniform : shader.uniforms) {
        switch (uniform.kind) {
        case fx_uniform_kind::frame:
        case fx_uniform_kind::accumulation:
        case fx_uniform_kind::render: {
            qel_sampler_decl sampler;
            sampler.uniform = uniform.uniform;
            sampler.offset = uniform.offset;
            sampler_decls.push_back(sampler);
            frame_samplers.push_back(sampler);
            if (uniform.kind == fx_uniform_kind::accumulation) {
                // The first accumulation uniform puts attachment 0 in front of its own; later ones
                // add only theirs. Offsets 0 and 1 give attachments 0, 1, 2. With no such uniform
                // the list stays empty.
                if (draw_buffers.empty()) {
                    draw_buffers.push_back(GL_COLOR_ATTACHMENT0_EXT);
                }
                draw_buffers.push_back(static_cast<GLenum>(GL_COLOR_ATTACHMENT0_EXT + 1 + uniform.offset));
            }
            break;
        }
        case fx_uniform_kind::texture: {
            const std::string file = name + uniform.base + "." + uniform.ext;
            qel_mediamanager* media = qel_mediamanager::instance();
            qel_cached_media* picture = media && !temp_folder.empty() ? media->open_media(temp_folder + file, true, false) : nullptr;
            // A missing media manager or an empty picture folder ends here too. Only this sampler
            // is dropped: the break leaves the switch, and the remaining uniforms are still
            // declared.
            if (!picture) {
                report_error(wxString::FromUTF8("corrupt shader missing aux texture " + file + " " + name));
                break;
            }
            qel_sampler_decl sampler;
            sampler.uniform = uniform.uniform;
            sampler.media = picture;
            sampler_decls.push_back(sampler);
            break;
        }
        case fx_uniform_kind::builtin:
            builtin_decls.push_back(qel_builtin_decl{uniform.uniform, uniform.code});
            break;
        case fx_uniform_kind::slider:
            param_decls.push_back(qel_param_decl{uniform.uniform, uniform.label, param_widget_slider, uniform.a, uniform.b, uniform.c, 0.0});
            break;
        case fx_uniform_kind::color:
            param_decls.push_back(qel_param_decl{uniform.uniform, uniform.label, param_widget_color, uniform.a, uniform.b, uniform.c, uniform.d});
            break;
        }
    }
}
