#pragma once
// The pass-through effect built into the program: it hands its input (or the media's current
// frame) on unchanged. The effect manager uses it under the name "0-No-Effect" whenever the
// effects folder offers no usable effect of that name, so clips always render.

#include "compositing/qel_effectbase.h"

class qel_fxpassthrough : public qel_effectbase {
public:
    explicit qel_fxpassthrough(const std::string& effect_name);
    // Compiles the shader once; whether it linked.
    bool load() override;

private:
    bool compiled = false;
};
