// Widgets saved as XML and read back: the "InnerWidget" element, the map of loaded widgets and the
// load bases that keep loading passes apart.
#include "shell/frame_values.h"
#include "shell/xml_numbers.h"
#include "tests/support/german_locale.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "widgets/qel_filesaveable.h"
#include "widgets/qel_widget.h"
#include "widgets/qel_widget_xml.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A widget class as the toolkit's controls are saved: an element of its own with the value, and
// the base element inside it.
class dial : public qel_widget {
public:
    int type_id() const override { return 0; }

    void save_xml(TiXmlElement* parent) override
    {
        TiXmlElement element("Dial");
        xml_set_double_attribute(&element, "value", value);
        qel_widget::save_xml(&element);
        parent->InsertEndChild(element);
    }

    void load_xml(const TiXmlElement* element, int64_t base) override
    {
        double number = 0.0;
        if (xml_double_attribute(element, "value", &number)) {
            set_value(static_cast<float>(number));
        }
        if (const TiXmlElement* inner = element->FirstChildElement("InnerWidget")) {
            qel_widget::load_xml(inner, base);
        }
    }
};

using attribute_list = std::vector<std::pair<std::string, std::string>>;

attribute_list attributes_of(const TiXmlElement* element)
{
    attribute_list result;
    for (const TiXmlAttribute* a = element ? element->FirstAttribute() : nullptr; a; a = a->Next()) {
        result.emplace_back(a->Name(), a->Value());
    }
    return result;
}

// One "run" of the program: a registry and the widgets made in it.
struct run {
    std::unique_ptr<qel_widgetregistry> registry = std::make_unique<qel_widgetregistry>();
    std::vector<std::unique_ptr<dial>> widgets;

    dial& make()
    {
        widgets.push_back(std::make_unique<dial>());
        return *widgets.back();
    }

    // Loads every "Dial" of the document in one loading pass; returns its load base.
    int64_t load(const TiXmlDocument& document, std::vector<dial*>* loaded = nullptr)
    {
        const int64_t base = registry->new_load_base();
        for (const TiXmlElement* e = document.RootElement()->FirstChildElement("Dial"); e;
             e = e->NextSiblingElement("Dial")) {
            dial& widget = make();
            widget.load_xml(e, base);
            if (loaded) {
                loaded->push_back(&widget);
            }
        }
        return base;
    }

    ~run()
    {
        widgets.clear();
        registry.reset();
    }
};

struct saved_dial {
    uint32_t saved_id;
    float box[4];
    float value;
};

// Three dials saved in a run whose ids do not start at 0.
TiXmlDocument make_document(std::vector<saved_dial>& saved)
{
    run first;
    for (int i = 0; i < 4; ++i) {
        first.make();
    }
    const saved_dial wanted[] = {
        {0, {0.0f, 0.0f, 1.0f, 1.0f}, 0.25f},
        {0, {0.5f, -1.25f, 3.0f, 0.75f}, 1.0f},
        {0, {2.0f, 3.0f, 16.5f, 4.0f}, 0.0f},
    };
    TiXmlDocument document;
    TiXmlElement root("test_document");
    for (const saved_dial& d : wanted) {
        dial& widget = first.make();
        widget.set_box(d.box[0], d.box[1], d.box[2], d.box[3]);
        widget.set_value(d.value);
        widget.save_xml(&root);
        saved.push_back(d);
        saved.back().saved_id = widget.id;
    }
    document.InsertEndChild(root);
    return document;
}

void expect_loaded(qel_widgetregistry& registry, int64_t base, const std::vector<saved_dial>& saved)
{
    for (const saved_dial& d : saved) {
        SCOPED_TRACE("saved id " + std::to_string(d.saved_id));
        qel_ptr<qel_widget> widget = registry.lookup_loaded_widget(base, d.saved_id);
        ASSERT_NE(widget.get(), nullptr);
        EXPECT_EQ(widget->x1, d.box[0]);
        EXPECT_EQ(widget->y1, d.box[1]);
        EXPECT_EQ(widget->x2, d.box[2]);
        EXPECT_EQ(widget->y2, d.box[3]);
        EXPECT_EQ(widget->get_value(), d.value);
        EXPECT_EQ(widget->load_base, base);
    }
}

std::string run_command(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return output;
    }
    char buffer[256];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    pclose(pipe);
    return output;
}

}  // namespace

TEST(widget_xml, inner_widget_writes_the_id_and_the_box_edges_that_differ_from_the_default)
{
    german_locale german;  // numbers are written with a point whatever the locale
    struct box_case {
        float box[4];
        attribute_list box_attributes;
    } cases[] = {
        {{0, 0, 1, 1}, {}},
        {{0, 0, 2, 1}, {{"bboxx2", "2"}}},
        {{0.5f, 0, 1, 1}, {{"bboxx1", "0.5"}}},
        {{0.25f, -1, 3.5f, 0.75f}, {{"bboxx1", "0.25"}, {"bboxx2", "3.5"}, {"bboxy1", "-1"}, {"bboxy2", "0.75"}}},
    };
    run r;
    for (int i = 0; i < 7; ++i) {
        r.make();
    }
    dial& widget = r.make();
    ASSERT_EQ(widget.id, 7u);
    for (const box_case& c : cases) {
        widget.set_box(c.box[0], c.box[1], c.box[2], c.box[3]);
        TiXmlElement parent("Dial");
        widget.qel_widget::save_xml(&parent);
        attribute_list expected = {{"id", "000007"}};
        expected.insert(expected.end(), c.box_attributes.begin(), c.box_attributes.end());
        EXPECT_EQ(attributes_of(parent.FirstChildElement("InnerWidget")), expected);
        EXPECT_EQ(parent.FirstChildElement("InnerWidget")->FirstChild(), nullptr);
    }

    EXPECT_EQ(format_saved_id(1234567), "1234567");
    EXPECT_EQ(format_saved_id(0), "000000");
}

TEST(widget_xml, widgets_read_back_in_a_new_run_are_found_by_their_saved_ids)
{
    temp_folder folder("widget_xml_test");
    std::vector<saved_dial> saved;
    const std::string file = folder.path() + "/dials.xml";
    ASSERT_TRUE(save_document_atomically(make_document(saved), file));

    // An independent reader sees the elements as written.
    {
        std::ofstream script(folder.path() + "/read.py");
        script << "import sys, xml.etree.ElementTree as ET\n"
                  "for d in ET.parse(sys.argv[1]).getroot().findall('Dial'):\n"
                  "    inner = d.findall('InnerWidget')\n"
                  "    print(d.get('value'), len(inner), ' '.join(k + '=' + v for k, v in inner[0].attrib.items()))\n";
    }
    const std::string expected = "0.25 1 id=" + format_saved_id(saved[0].saved_id) + "\n" +
                                 "1 1 id=" + format_saved_id(saved[1].saved_id) +
                                 " bboxx1=0.5 bboxx2=3 bboxy1=-1.25 bboxy2=0.75\n" +
                                 "0 1 id=" + format_saved_id(saved[2].saved_id) +
                                 " bboxx1=2 bboxx2=16.5 bboxy1=3 bboxy2=4\n";
    EXPECT_EQ(run_command("python3 " + folder.path() + "/read.py " + file), expected);

    // The next run has other widgets first, so the loaded ones get other ids.
    run second;
    for (int i = 0; i < 9; ++i) {
        second.make();
    }
    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile(file.c_str()));
    std::vector<dial*> loaded;
    const int64_t base = second.load(document, &loaded);
    ASSERT_EQ(loaded.size(), saved.size());
    expect_loaded(*second.registry, base, saved);
    EXPECT_NE(loaded[0]->id, saved[0].saved_id);

    // An entry whose widget has died gives an empty pointer.
    const uint32_t dead = saved[0].saved_id;
    second.widgets.erase(second.widgets.begin() + 9);
    EXPECT_EQ(second.registry->lookup_loaded_widget(base, dead).get(), nullptr);
    EXPECT_EQ(second.registry->lookup_loaded_widget(base, 999).get(), nullptr);
}

TEST(widget_xml, every_loading_pass_gets_keys_of_its_own)
{
    std::vector<saved_dial> saved;
    const TiXmlDocument document = make_document(saved);
    uint32_t largest = 0;
    for (const saved_dial& d : saved) {
        largest = std::max(largest, d.saved_id);
    }

    // The same document twice in a row (one frame): both sets stay apart and complete.
    run r;
    std::vector<dial*> first_set, second_set;
    const int64_t first = r.load(document, &first_set);
    const int64_t second = r.load(document, &second_set);
    EXPECT_GT(second, first + largest);
    expect_loaded(*r.registry, first, saved);
    expect_loaded(*r.registry, second, saved);
    for (size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(r.registry->lookup_loaded_widget(first, saved[i].saved_id).get(), first_set[i]);
        EXPECT_EQ(r.registry->lookup_loaded_widget(second, saved[i].saved_id).get(), second_set[i]);
    }

    // A pass that chose its base itself still moves the next pass past its keys.
    dial& outside = r.make();
    outside.qel_widget::load_xml(document.RootElement()->FirstChildElement("Dial")->FirstChildElement("InnerWidget"),
                                 5000);
    EXPECT_GT(r.registry->new_load_base(), 5000 + static_cast<int64_t>(saved[0].saved_id));

    // A pass's base is never below the frame time, the number the document loaders of the
    // program took for their passes, and two passes of one frame still differ.
    const int64_t saved_time = frame_time.load();
    frame_time = int64_t{1} << 31;
    const int64_t timed = r.registry->new_load_base();
    EXPECT_GE(timed, frame_time.load());
    EXPECT_GT(r.registry->new_load_base(), timed);
    frame_time = saved_time;

    // Keys are 64-bit: bases 2^32 apart do not meet.
    dial& far = r.make();
    r.registry->register_loaded_widget(int64_t(1) << 32, 100, &far);
    EXPECT_EQ(r.registry->lookup_loaded_widget(int64_t(1) << 32, 100).get(), &far);
    EXPECT_EQ(r.registry->lookup_loaded_widget(0, 100).get(), nullptr);
}

TEST(widget_xml, bad_inner_widget_data_is_reported_and_leaves_the_widget_as_it_was)
{
    log_capture log;
    run r;
    const int64_t base = r.registry->new_load_base();

    // Box edges: a bad number keeps its edge, a good one is taken, an absent one stays.
    dial& boxed = r.make();
    boxed.set_box(1, 2, 3, 4);
    TiXmlElement inner("InnerWidget");
    inner.SetAttribute("id", "000012.9");
    inner.SetAttribute("bboxx1", "abc");
    inner.SetAttribute("bboxx2", "1e999");
    inner.SetAttribute("bboxy1", "nan");
    inner.SetAttribute("bboxy2", "7.5");
    boxed.qel_widget::load_xml(&inner, base);
    EXPECT_EQ(boxed.x1, 1.0f);
    EXPECT_EQ(boxed.x2, 3.0f);
    EXPECT_EQ(boxed.y1, 2.0f);
    EXPECT_EQ(boxed.y2, 7.5f);
    EXPECT_EQ(r.registry->lookup_loaded_widget(base, 12).get(), &boxed);
    EXPECT_EQ(log.records().size(), 3u);

    // Ids that name no widget: the widget is not recorded and the log says why.
    const char* bad_ids[] = {nullptr, "-4", "abc", "5000000000"};
    for (const char* id : bad_ids) {
        SCOPED_TRACE(id ? id : "(none)");
        log.clear();
        TiXmlElement element("InnerWidget");
        if (id) {
            element.SetAttribute("id", id);
        }
        dial& widget = r.make();
        widget.qel_widget::load_xml(&element, base);
        EXPECT_EQ(widget.load_base, base);
        EXPECT_EQ(log.records().size(), 1u);
    }
    EXPECT_EQ(r.registry->lookup_loaded_widget(base, 0).get(), nullptr);

    // No element and no parent: logged, nothing else happens.
    log.clear();
    boxed.qel_widget::load_xml(nullptr, base + 1);
    boxed.qel_widget::save_xml(nullptr);
    EXPECT_EQ(boxed.load_base, base + 1);
    EXPECT_EQ(log.records().size(), 2u);
}
