#pragma once
// The effect manager: GLSL effect packs and plug-ins of the effects folder.

#include "shell/process_wide.h"

class qel_effectmanager : public process_wide<qel_effectmanager> {
public:
    // Needs the main GL context current.
    qel_effectmanager() = default;
    ~qel_effectmanager() = default;
    qel_effectmanager(const qel_effectmanager&) = delete;
    qel_effectmanager& operator=(const qel_effectmanager&) = delete;
};
