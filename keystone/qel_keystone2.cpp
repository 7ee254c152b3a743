#include "keystone/qel_keystone2.h"

#include "keystone/qel_keystone2element.h"

#include <wx/intl.h>

namespace {

enum class kind_category { none, element, softedge, grabber };

kind_category category_of(const std::string& word)
{
    if (word == "element") {
        return kind_category::element;
    }
    if (word == "softedge") {
        return kind_category::softedge;
    }
    if (word.find("grabber") != std::string::npos) {
        return kind_category::grabber;
    }
    return kind_category::none;
}

std::string translated(const char* text)
{
    if (!wxGetLocale()) {
        return text;
    }
    return wxGetTranslation(wxString::FromUTF8(text)).utf8_string();
}

qel_ptr<qel_keystone2element> make_element(int grid_size, int grade, int kind)
{
    qel_keystone2element* element = new qel_keystone2element(grid_size, grade, kind);
    if (element->get_strong_count() == 0) {
        // Elements live in the widget registry.
        delete element;
        return qel_ptr<qel_keystone2element>();
    }
    return qel_ptr<qel_keystone2element>(element);
}

}  // namespace

qel_keystone2::~qel_keystone2()
{
    clear_elements();
}

qel_ptr<qel_keystone2element> qel_keystone2::new_default_element()
{
    return make_element(2, 10, 0);
}

void qel_keystone2::create_element(const std::string& kind_name)
{
    qel_ptr<qel_keystone2element> element;
    if (kind_name == translated("Keystone")) {
        element = new_default_element();
    } else if (kind_name == translated("Softedge")) {
        element = make_element(4, 2, 5);
    }
    if (element.get()) {
        elements.push_back(element);
    }
}

qel_ptr<qel_keystone2element> qel_keystone2::find_element_by_kind(const std::string& kind_word, int n) const
{
    const kind_category wanted = category_of(kind_word);
    if (wanted == kind_category::none || n < 0) {
        return qel_ptr<qel_keystone2element>();
    }
    int count = 0;
    for (const qel_ptr<qel_keystone2element>& element : elements) {
        const qel_keystone2element* candidate = element.get();
        if (!candidate || category_of(candidate->kind_word()) != wanted) {
            continue;
        }
        if (count == n) {
            return element;
        }
        ++count;
    }
    return qel_ptr<qel_keystone2element>();
}

void qel_keystone2::clear_elements()
{
    for (qel_ptr<qel_keystone2element>& element : elements) {
        qel_keystone2element* doomed = element.get();
        element.release();
        delete doomed;
    }
    elements.clear();
}
