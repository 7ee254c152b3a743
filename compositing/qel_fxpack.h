#pragma once
// An effect pack: a zip archive in the effects folder with one GLSL fragment shader and the
// pictures it samples (fx_archive.h). Loading writes the pictures into the effects' picture
// folder, reads the shader (fx_shader_source.h), declares what its marked uniforms ask for
// (frame, accumulation, render and picture samplers, built-in values, sliders and colour
// controls) and compiles it; from then on the pack renders through the effect base's GLSL pass.
//
// A pack without shader is tried again at every use. GUI thread only, with the GL context current.

#include "compositing/qel_effectbase.h"

#include <string>

struct fx_shader;

class qel_fxpack : public qel_effectbase {
public:
    explicit qel_fxpack(const std::string& effect_name);
    ~qel_fxpack() override;

    // Reads, declares and compiles the pack unless that was done; whether it has its shader. A
    // shader that fails to compile is reported and still counts as loaded.
    bool load() override;

    // Full path of the archive; set by the effect manager right after construction.
    std::string pack_path;
    bool loaded = false;

private:
    void declare(const fx_shader& shader);
};
