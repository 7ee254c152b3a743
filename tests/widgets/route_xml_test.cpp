// Routes saved with their widgets ("Route" inside "InnerWidget") and read back in a later run,
// where ids differ: by saved id through the load-id map, by remote address through the address
// map, never twice and never from a widget to itself.
#include "widgets/qel_route.h"

#include "shell/frame_values.h"
#include "tests/support/log_capture.h"
#include "tests/widgets/widget_probe.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One run of the program: a registry and the widgets made in it.
struct run {
    // Declared before the widgets so that it exists by the time the first widget is made.
    std::unique_ptr<qel_widgetregistry> registry = std::make_unique<qel_widgetregistry>();
    std::vector<std::unique_ptr<widget_probe>> widgets;

    // The widgets go first, while their registry still exists; the order is spelled out here and
    // must stay that way if members are added.
    ~run()
    {
        widgets.clear();
        registry.reset();
    }

    // The returned reference stays valid while more widgets are made: the vector may move its
    // unique_ptrs, but the probes they own stay where they are.
    widget_probe& make(const std::string& address = "")
    {
        widgets.push_back(std::make_unique<widget_probe>(3));
        if (!address.empty()) {
            widgets.back()->set_address(address);
        }
        return *widgets.back();
    }

    // Every widget's tick, as a frame runs them.
    void frame()
    {
        // Ticks run in creation order, so a source made before its target has run its routes by
        // the time the target ticks.
        for (auto& w : widgets) {
            w->tick();
        }
    }
};

// The pointers lead into the document, which must outlive the list and keep these elements.
std::vector<const TiXmlElement*> inner_widgets(const TiXmlDocument& document)
{
    std::vector<const TiXmlElement*> list;
    for (const TiXmlElement* e = document.RootElement()->FirstChildElement("InnerWidget"); e;
         e = e->NextSiblingElement("InnerWidget")) {
        list.push_back(e);
    }
    return list;
}

std::vector<const TiXmlElement*> routes_in(const TiXmlElement* element)
{
    std::vector<const TiXmlElement*> list;
    for (const TiXmlElement* e = element->FirstChildElement("Route"); e; e = e->NextSiblingElement("Route")) {
        list.push_back(e);
    }
    return list;
}

// A missing attribute becomes "(none)", since building a std::string from the null pointer would
// be undefined; a comparison then fails with readable text.
std::string attribute(const TiXmlElement* e, const char* name)
{
    const char* text = e->Attribute(name);
    return text ? text : "(none)";
}

// Elements follow the order of the list, so the tests can match inner_widgets()[i] to the i-th
// widget passed in. The document is returned by value and outlives the run that wrote it.
TiXmlDocument document_of(std::initializer_list<qel_widget*> widgets)
{
    TiXmlDocument document;
    document.InsertEndChild(TiXmlElement("Scene"));
    for (qel_widget* w : widgets) {
        w->save_xml(document.RootElement());
    }
    return document;
}

TEST(route_xml, a_route_between_unaddressed_widgets_is_written_once_and_found_by_id)
{
    TiXmlDocument document;
    {
        // This run ends before the next one starts, so nothing but the document carries the route
        // over.
        run first;
        widget_probe& a = first.make();  // id 0, an id like any other
        widget_probe& b = first.make();
        ASSERT_EQ(a.id, 0u);
        a.connect_route(qel_ptr<qel_widget>(&b));
        a.get_outgoing_route(0)->set_function("1 - x // inverted");
        document = document_of({&a, &b});
    }
    const auto elements = inner_widgets(document);
    ASSERT_EQ(elements.size(), 2u);
    const auto saved = routes_in(elements[0]);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(attribute(saved[0], "Function"), "1 - x // inverted");
    EXPECT_EQ(attribute(saved[0], "from_id"), "000000");
    EXPECT_EQ(attribute(saved[0], "to_id"), "000001");
    // With no address at either end, the source's element holds the only copy.
    EXPECT_TRUE(routes_in(elements[1]).empty());

    for (bool target_first : {false, true}) {
        run later;
        // Ids start from 0 in each registry: this widget takes 0, a gets 1 and b gets 2. The saved
        // to_id "000001" taken literally would now name a itself, so the route only works if saved
        // ids are translated.
        later.make();  // ids differ from the saving run
        // Both load_xml calls share this base, which makes "000001" in a's route and in b's
        // element mean the same widget.
        const int64_t base = later.registry->new_load_base();
        widget_probe& a = later.make();
        widget_probe& b = later.make();
        if (target_first) {
            b.load_xml(elements[1], base);
            a.load_xml(elements[0], base);
        } else {
            a.load_xml(elements[0], base);
            b.load_xml(elements[1], base);
        }
        ASSERT_EQ(a.outgoing_route_count(), 1u);
        qel_route& route = *a.get_outgoing_route(0);
        // Loading leaves the target unresolved even when b was read first; the lookup happens in
        // the frame below.
        EXPECT_TRUE(route.target_pending());
        EXPECT_EQ(route.get_function(), "1 - x // inverted");
        a.set_value(0.25f);
        later.frame();
        EXPECT_EQ(route.target.get(), &b);
        EXPECT_EQ(b.incoming_route_count(), 1u);
        // One frame both finds the target and delivers the value: 1 - 0.25 = 0.75, with the text
        // after // ignored by the formula.
        EXPECT_FLOAT_EQ(b.get_value(), 0.75f);
    }
}

TEST(route_xml, a_route_from_an_addressed_widget_comes_back_once_whatever_is_loaded)
{
    TiXmlDocument document;
    {
        run first;
        widget_probe& a = first.make("/qel/test/a");
        widget_probe& b = first.make();
        a.connect_route(qel_ptr<qel_widget>(&b));
        a.get_outgoing_route(0)->set_function("x / 2");
        document = document_of({&a, &b});
    }
    const auto elements = inner_widgets(document);
    for (const TiXmlElement* e : elements) {
        const auto saved = routes_in(e);
        ASSERT_EQ(saved.size(), 1u) << "written by both ends";
        // The address replaces the number for a, while b, without an address, is still written by
        // its id.
        EXPECT_EQ(attribute(saved[0], "from_id"), "/qel/test/a");
        EXPECT_EQ(attribute(saved[0], "to_id"), "000001");
    }

    // In the last case a's own element is never read, so the route has to come from the copy in
    // b's element, with a found by its address.
    enum { both_source_first, both_target_first, target_only };
    for (int order : {both_source_first, both_target_first, target_only}) {
        run later;
        later.make();
        const int64_t base = later.registry->new_load_base();
        widget_probe& a = later.make("/qel/test/a");
        widget_probe& b = later.make();
        if (order == both_source_first) {
            a.load_xml(elements[0], base);
            b.load_xml(elements[1], base);
        } else if (order == both_target_first) {
            b.load_xml(elements[1], base);
            a.load_xml(elements[0], base);
        } else {
            b.load_xml(elements[1], base);
        }
        a.set_value(0.5f);
        later.frame();
        later.frame();
        // The first two orders read both copies of the route, yet one route must result at each
        // end.
        EXPECT_EQ(a.outgoing_route_count(), 1u) << "order " << order;
        EXPECT_EQ(b.incoming_route_count(), 1u) << "order " << order;
        EXPECT_FLOAT_EQ(b.get_value(), 0.25f) << "order " << order;
        EXPECT_EQ(a.get_outgoing_route(0)->get_function(), "x / 2");
    }
}

TEST(route_xml, a_target_saved_by_address_is_found_once_it_exists)
{
    TiXmlDocument document;
    {
        run first;
        widget_probe& a = first.make();
        widget_probe& b = first.make("/qel/test/b");
        a.connect_route(qel_ptr<qel_widget>(&b));
        document = document_of({&a});
    }
    const auto elements = inner_widgets(document);
    ASSERT_EQ(attribute(routes_in(elements[0])[0], "to_id"), "/qel/test/b");

    run later;
    widget_probe& a = later.make();
    // No widget has the target's address yet, so the route has to wait; the frame that follows
    // must neither drop it nor resolve it.
    a.load_xml(elements[0], later.registry->new_load_base());
    a.set_value(0.4f);
    later.frame();
    ASSERT_EQ(a.outgoing_route_count(), 1u);
    EXPECT_TRUE(a.get_outgoing_route(0)->target_pending());

    // Saved while still waiting, the address is kept.
    TiXmlDocument again = document_of({&a});
    EXPECT_EQ(attribute(routes_in(inner_widgets(again)[0])[0], "to_id"), "/qel/test/b");

    widget_probe& b = later.make("/qel/test/b");
    later.frame();
    EXPECT_EQ(a.get_outgoing_route(0)->target.get(), &b);
    // The default formula passes the value on unchanged, and the 0.4 set before b existed arrives
    // without being set again.
    EXPECT_FLOAT_EQ(b.get_value(), 0.4f);
}

TEST(route_xml, bad_elements_are_skipped_and_the_rest_of_the_document_loads)
{
    // Two of the six children become routes: the one to 5, despite its malformed formula, and the
    // "x / 2" one to 6. The others fail in turn on the element name, on source and target being
    // the same, on a missing from_id and on a source address that no widget has.
    const char* text = R"(<Scene>
  <InnerWidget id="000004">
    <Route Function="1 +* x" from_id="000004" to_id="000005"/>
    <Other Function="x" from_id="000004" to_id="000006"/>
    <Route Function="x" from_id="000004" to_id="000004"/>
    <Route Function="x" to_id="000005"/>
    <Route Function="x / 2" from_id="000004" to_id="000006"/>
    <Route Function="x" from_id="/qel/nowhere" to_id="000004"/>
  </InnerWidget>
  <InnerWidget id="000005"/>
  <InnerWidget id="000006"/>
</Scene>)";
    TiXmlDocument document;
    document.Parse(text);
    ASSERT_FALSE(document.Error());
    // Created before the loading starts, so that the records made by load_xml are caught.
    log_capture log;
    run later;
    const int64_t base = later.registry->new_load_base();
    widget_probe& a = later.make();
    widget_probe& b = later.make();
    widget_probe& c = later.make();
    const auto elements = inner_widgets(document);
    a.load_xml(elements[0], base);
    b.load_xml(elements[1], base);
    c.load_xml(elements[2], base);

    ASSERT_EQ(a.outgoing_route_count(), 2u);
    // Neither the route from 4 to itself nor the one from the unknown address may attach here.
    EXPECT_EQ(a.incoming_route_count(), 0u);
    // The unreadable formula costs the route its text but not its existence: it falls back to "1.0
    // * x", so b receives 0.5 unchanged below, while c gets 0.5 / 2 = 0.25.
    EXPECT_EQ(a.get_outgoing_route(0)->get_function(), "1.0 * x");
    EXPECT_EQ(a.get_outgoing_route(1)->get_function(), "x / 2");
    a.set_value(0.5f);
    later.frame();
    EXPECT_FLOAT_EQ(b.get_value(), 0.5f);
    EXPECT_FLOAT_EQ(c.get_value(), 0.25f);

    bool formula_logged = false;
    for (const auto& record : log.records()) {
        EXPECT_NE(record.level, wxLOG_Error) << "no message box while loading: " << record.text;
        // The rejected formula must be quoted in at least one record, so that the bad text can be
        // found from the log.
        formula_logged = formula_logged || record.text.find("1 +* x") != std::string::npos;
    }
    EXPECT_TRUE(formula_logged);
}

}  // namespace
