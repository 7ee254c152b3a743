#pragma once
// The widget path resolver: a reference-counted singleton without state. The GL initialisation
// keeps one reference for the whole run; the remote-control dispatcher, the canvas's mouse wheel
// and scripts take one around every resolve_widget_path.
//
//     singleton_ref<qel_pathresolver> resolver;
//     qel_ptr<qel_widget> target = resolve_widget_path(path);

#include "shell/singleton.h"

class qel_pathresolver {
public:
    qel_pathresolver() = default;
    ~qel_pathresolver() = default;
    qel_pathresolver(const qel_pathresolver&) = delete;
    qel_pathresolver& operator=(const qel_pathresolver&) = delete;

    static qel_pathresolver* get_instance() { return Singleton<qel_pathresolver>::get_instance(); }
    static void release_instance() { Singleton<qel_pathresolver>::release_instance(); }
};
