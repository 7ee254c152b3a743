// Routes between real sliders saved and read back in later runs: the slider elements carry the
// routes in their "InnerWidget", and the routes must come back whatever order the sliders are
// read in and however soon the document is saved again.
#include "widgets/qel_route.h"

#include "shell/frame_values.h"
#include "widgets/qel_slider.h"
#include "widgets/qel_widget_xml.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One run of the program: a registry and two sliders a and b, made after a few other widgets so
// that their ids differ from the run that saved them.
struct slider_run {
    explicit slider_run(int ids_taken)
    {
        for (int i = 0; i < ids_taken; ++i) {
            others.push_back(std::make_unique<qel_slider>());
        }
        a = std::make_unique<qel_slider>();
        b = std::make_unique<qel_slider>();
    }
    ~slider_run()
    {
        a.reset();
        b.reset();
        others.clear();
        registry.reset();
    }

    // Reads the two "Slider" elements of a document in one pass, in the given order.
    void load(const TiXmlDocument& document, bool b_first)
    {
        const TiXmlElement* first = document.RootElement()->FirstChildElement("Slider");
        const TiXmlElement* second = first->NextSiblingElement("Slider");
        const int64_t base = registry->new_load_base();
        if (b_first) {
            b->load_xml(second, base);
            a->load_xml(first, base);
        } else {
            a->load_xml(first, base);
            b->load_xml(second, base);
        }
    }

    TiXmlDocument save() const
    {
        TiXmlDocument document;
        document.InsertEndChild(TiXmlElement("Scene"));
        a->save_xml(document.RootElement());
        b->save_xml(document.RootElement());
        return document;
    }

    // A frame: every slider's tick (which runs its outgoing routes).
    void frame()
    {
        a->tick();
        b->tick();
    }

    // Whether a drives b: a route from a to b exists and b follows a's value through it.
    bool a_drives_b(float value)
    {
        a->set_value(value);
        frame();
        return a->outgoing_route_count() == 1 && b->incoming_route_count() == 1 &&
               a->get_outgoing_route(0)->target.get() == b.get() && b->get_value() == 1.0f - value;
    }

    std::unique_ptr<qel_widgetregistry> registry = std::make_unique<qel_widgetregistry>();
    std::vector<std::unique_ptr<qel_slider>> others;
    std::unique_ptr<qel_slider> a;
    std::unique_ptr<qel_slider> b;
};

TiXmlDocument document_with_route()
{
    slider_run first(0);
    first.a->connect_route(qel_ptr<qel_widget>(first.b.get()));
    first.a->get_outgoing_route(0)->set_function("1 - x");
    return first.save();
}

TEST(route_slider_xml, a_document_saved_before_its_routes_ran_keeps_them)
{
    const TiXmlDocument original = document_with_route();
    for (bool b_first : {false, true}) {
        SCOPED_TRACE(b_first ? "target read first" : "source read first");
        // Read and saved again before any frame: the route still waits for its target by id.
        TiXmlDocument again;
        {
            slider_run second(3);
            second.load(original, b_first);
            ASSERT_EQ(second.a->outgoing_route_count(), 1u);
            EXPECT_TRUE(second.a->get_outgoing_route(0)->target_pending());
            again = second.save();
            const TiXmlElement* route =
                again.RootElement()->FirstChildElement("Slider")->FirstChildElement("InnerWidget")->FirstChildElement(
                    "Route");
            ASSERT_NE(route, nullptr);
            ASSERT_NE(route->Attribute("to_id"), nullptr);
            EXPECT_EQ(std::string(route->Attribute("to_id")), format_saved_id(second.b->id));
        }
        for (bool third_b_first : {false, true}) {
            slider_run third(7);
            third.load(again, third_b_first);
            EXPECT_TRUE(third.a_drives_b(0.25f));
        }
    }
}

// Documents may hold a route from an unaddressed slider inside its target's element only.
TEST(route_slider_xml, a_route_kept_in_its_targets_element_comes_back_in_either_order)
{
    TiXmlDocument document = document_with_route();
    TiXmlElement* a_element = document.RootElement()->FirstChildElement("Slider");
    TiXmlElement* b_element = a_element->NextSiblingElement("Slider");
    TiXmlElement* a_inner = a_element->FirstChildElement("InnerWidget");
    TiXmlElement* route = a_inner->FirstChildElement("Route");
    ASSERT_NE(route, nullptr);
    b_element->FirstChildElement("InnerWidget")->InsertEndChild(*route);
    a_inner->RemoveChild(route);

    for (bool b_first : {false, true}) {
        SCOPED_TRACE(b_first ? "target read first" : "source read first");
        slider_run later(2);
        later.load(document, b_first);
        EXPECT_TRUE(later.a_drives_b(0.125f));
        // Read once, saved by its source.
        const TiXmlDocument again = later.save();
        const TiXmlElement* saved_a = again.RootElement()->FirstChildElement("Slider");
        EXPECT_NE(saved_a->FirstChildElement("InnerWidget")->FirstChildElement("Route"), nullptr);
    }
}

}  // namespace
