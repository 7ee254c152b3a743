// Saves a small scene with routes into a document, or loads such a document in a later run and
// reports what came back, for route_document_test.py, which runs the two steps as separate
// processes and reads the document itself.
//
//   route_document save FILE       sliders A (id 0), B and C ("/qel/doc/c"); routes A -> B
//                                  ("1 - x // inverted") and C -> A ("x / 2")
//   route_document load FILE X     the same sliders made in another order (other ids), the document
//                                  loaded, C set to X, two frames run; prints every route
//                                  ("route <from> <to> <formula>") and value ("value <name> <v>")

#include "tests/widgets/widget_probe.h"
#include "widgets/qel_route.h"
#include "widgets/qel_widgetregistry.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct scene {
    qel_widgetregistry registry;
    std::vector<std::unique_ptr<widget_probe>> sliders;

    ~scene() { sliders.clear(); }

    widget_probe& make(const char* name, const char* address = nullptr)
    {
        sliders.push_back(std::make_unique<widget_probe>(3));
        widget_probe& w = *sliders.back();
        w.label = name;
        if (address) {
            w.set_address(address);
        }
        return w;
    }

    widget_probe* named(const std::string& name)
    {
        for (auto& w : sliders) {
            if (w->label == name) {
                return w.get();
            }
        }
        return nullptr;
    }
};

int save(const std::string& file)
{
    scene s;
    widget_probe& a = s.make("A");
    widget_probe& b = s.make("B");
    widget_probe& c = s.make("C", "/qel/doc/c");
    a.connect_route(qel_ptr<qel_widget>(&b));
    a.get_outgoing_route(0)->set_function("1 - x // inverted");
    c.connect_route(qel_ptr<qel_widget>(&a));
    c.get_outgoing_route(0)->set_function("x / 2");

    TiXmlDocument document;
    document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlElement root("RouteDocument");
    for (widget_probe* w : {&a, &b, &c}) {
        TiXmlElement slider("Slider");
        slider.SetAttribute("name", w->label.c_str());
        w->save_xml(&slider);
        root.InsertEndChild(slider);
    }
    document.InsertEndChild(root);
    const std::string temporary = file + ".tmp";
    if (!document.SaveFile(temporary.c_str()) || std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return 1;
    }
    return 0;
}

int load(const std::string& file, float x)
{
    TiXmlDocument document;
    if (!document.LoadFile(file.c_str()) || !document.RootElement()) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
    }
    scene s;
    s.make("filler");
    s.make("C", "/qel/doc/c");
    s.make("B");
    s.make("A");
    const int64_t base = s.registry.new_load_base();
    for (const TiXmlElement* e = document.RootElement()->FirstChildElement("Slider"); e;
         e = e->NextSiblingElement("Slider")) {
        const char* name = e->Attribute("name");
        widget_probe* w = name ? s.named(name) : nullptr;
        if (w) {
            w->load_xml(e->FirstChildElement("InnerWidget"), base);
        }
    }
    s.named("C")->set_value(x);
    for (int frame = 0; frame < 2; ++frame) {
        for (auto& w : s.sliders) {
            w->tick();
        }
    }
    for (auto& w : s.sliders) {
        for (size_t i = 0; i < w->outgoing_route_count(); ++i) {
            qel_route* route = w->get_outgoing_route(static_cast<int>(i)).get();
            qel_widget* target = route ? route->target.get() : nullptr;
            std::printf("route %s %s %s\n", w->label.c_str(), target ? target->label.c_str() : "-",
                        route ? route->get_function().c_str() : "-");
        }
    }
    for (auto& w : s.sliders) {
        std::printf("value %s %.4f\n", w->label.c_str(), w->get_value());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "save" && argc == 3) {
        return save(argv[2]);
    }
    if (mode == "load" && argc == 4) {
        return load(argv[2], static_cast<float>(std::atof(argv[3])));
    }
    std::fprintf(stderr, "usage: route_document save FILE | route_document load FILE X\n");
    return 2;
}
