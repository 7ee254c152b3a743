#pragma once

// The scaffolding shared by the scene programs: the real program, which once started builds a scene
// of widgets for an end-to-end test to drive, and the reports the scenes print on standard output.

#include "widgets/qel_rect.h"

#include <string>

class TiXmlElement;

// Prints one line on standard output at once.
void scene_say(const std::string& text);

// Prints "rect <name> x1 y1 x2 y2 <canvas left> <canvas top> <canvas height>" (screen pixels of the
// main canvas) at once; prints nothing while there is no main canvas.
void print_scene_rect(const std::string& name, const qel_rect& r);

// Prints the rectangle when it differs from last, which then holds it.
void report_rect_change(const std::string& name, const qel_rect& r, qel_rect& last);

// Prints the rectangle when it differs from the one last reported under that name (at first an
// empty rectangle).
void report_rect(const std::string& name, const qel_rect& r);

// The path named by the environment variable, empty when it is not set.
std::string scene_document_path(const char* variable);

// Writes a document holding root to path through a temporary file, then prints "saved" (or "save
// failed").
void save_scene_document(const TiXmlElement& root, const std::string& path);

// Runs the real program on the X11 back end; once the application is up, build_scene makes the
// scene under the GL context, then "scene ready" is printed. Returns the program's exit code.
int run_scene_program(int argc, char** argv, const char* name, void (*build_scene)());
