#include <GL/glew.h>

#include "keystone/qel_keystone2.h"

#include "compositing/compositing_seams.h"

#include "keystone/qel_keystone2element.h"
#include "keystone/qel_keystone2pivot.h"
#include "shell/gl_draw.h"
#include "shell/output_size.h"
#include "show/qel_editor.h"
#include "widgets/qel_remote_address.h"

#include <wx/intl.h>

#include <memory>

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

// /qel/keystone/kind/n/pivot/col/c/row/r[/name], also under /qel/sequencer/
qel_ptr<qel_widget> resolve_keystone_step(qel_address_tokens& tokens)
{
    qel_editor* editor = qel_editor::instance();
    qel_keystone2* keystone = editor ? editor_keystone(*editor) : nullptr;
    if (!keystone) {
        return qel_ptr<qel_widget>();
    }
    qel_ptr<qel_keystone2element> element = keystone->resolve_element(tokens);
    if (!element.get()) {
        return qel_ptr<qel_widget>();
    }
    qel_ptr<qel_keystone2pivot> pivot = element->resolve_pivot_path(tokens);
    if (!pivot.get()) {
        return qel_ptr<qel_widget>();
    }
    if (tokens.has_next()) {
        return pivot->find_named_child(tokens.next());
    }
    return widget_pointer(pivot);
}

}  // namespace

qel_keystone2::qel_keystone2() = default;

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

qel_ptr<qel_keystone2element> qel_keystone2::resolve_element(qel_address_tokens& tokens) const
{
    const std::string kind = tokens.next();
    int n = 0;
    if (!is_whole_number(tokens.next(), &n)) {
        return qel_ptr<qel_keystone2element>();
    }
    return find_element_by_kind(kind, n - 1);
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

void qel_keystone2::render_output(unsigned int target)
{
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    double u = 1.0;
    double v = 1.0;
    get_output_maxuv(u, v);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    draw_multitexture_quad(1, u, v, 0.0, 1.0);
}

bool editor_keystone_pass::keystone_pass(unsigned int target)
{
    qel_editor* editor = qel_editor::instance();
    qel_keystone2* keystone = editor ? editor_keystone(*editor) : nullptr;
    if (!keystone) {
        return false;
    }
    keystone->render_output(target);
    return true;
}

bool keystone_address_roots::find_fixed(const std::string& /*path*/, qel_ptr<qel_widget>& /*found*/)
{
    return false;
}

bool keystone_address_roots::resolve_root(const std::string& root, qel_address_tokens& rest,
                                          qel_ptr<qel_widget>& found)
{
    if (root != "keystone" && root != "sequencer") {
        return false;
    }
    found = resolve_keystone_step(rest);
    return true;
}

std::string keystone_address_roots::owned_widget_path(const qel_widget* /*owner*/, const qel_widget* /*widget*/)
{
    return std::string();
}

qel_keystone2* editor_keystone(const qel_editor& editor)
{
    return dynamic_cast<qel_keystone2*>(editor.keystone.get());
}
