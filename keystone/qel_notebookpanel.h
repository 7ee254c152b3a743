#pragma once
// A small tabbed container of the widget toolkit: a panel with a row of tab buttons along its top
// edge and one page area below them. A page is a drawing callback of an owner object, so the
// owner lays out its own controls on each page. The owner adds its fixed pages first; the page
// after them is exchangeable (set_fourth_page / close_fourth_page), for the panel of whatever the
// owner has selected. A chosen tab becomes the current page and every notification goes on to the
// panel's listener under the panel's own listener index. GUI thread only.

#include <GL/glew.h>

#include "shell/gl_state.h"
#include "shell/qel_ptr.h"
#include "widgets/qel_button.h"
#include "widgets/qel_panel.h"
#include "widgets/qel_textbutton.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Tab colours of the notebook: the chosen tab, the others, the page frame's fill and outline.
namespace notebook_colours {
inline const rgba_color chosen_tab(0.6, 0.0, 0.0, 1.0);
inline const rgba_color tab(0.35, 0.35, 0.35, 1.0);
inline const rgba_color frame_fill(0.1, 0.1, 0.1, 0.8);
inline const rgba_color frame_outline(0.45, 0.45, 0.45, 1.0);
}  // namespace notebook_colours

template <class T>
class qel_notebookpanel : public qel_panel {
public:
    using page_callback = void (T::*)();

    struct page_record {
        std::string label;
        T* owner = nullptr;
        page_callback callback = nullptr;
        std::unique_ptr<qel_textbutton> tab;
    };

    // The exchangeable page's tab button is made here, once: making a widget ends the pointer
    // capture, and the page is exchanged by presses whose drag must go on.
    qel_notebookpanel() : spare_tab(std::make_unique<qel_textbutton>()) {}
    // The tab buttons, from the last page to the first.
    ~qel_notebookpanel() override
    {
        while (!pages.empty()) {
            pages.pop_back();
        }
    }

    // A page whose tab (3.5 units wide, tab_height high) shows the label and reports to the panel
    // under the page index; the tab is the given button, else a new one.
    page_record make_page(const std::string& label, int page_index, float height, T* owner, page_callback callback,
                          std::unique_ptr<qel_textbutton> tab = nullptr)
    {
        page_record record;
        record.label = label;
        record.owner = owner;
        record.callback = callback;
        record.tab = tab ? std::move(tab) : std::make_unique<qel_textbutton>();
        record.tab->set_x2(3.5f);
        record.tab->set_y2(height);
        record.tab->set_text(label);
        record.tab->set_listener(qel_ptr<qel_widget>(this), page_index);
        return record;
    }

    // A fixed page; the first page becomes current.
    void add_page(const std::string& label, T* owner, page_callback callback)
    {
        pages.push_back(make_page(label, int(pages.size()), tab_height, owner, callback));
        ++fixed_pages;
        current_page = 0;
    }

    // The exchangeable page after the fixed ones: replaced (its tab showing the new label) when it
    // exists, else appended. The current page stays.
    void set_fourth_page(const std::string& label, T* owner, page_callback callback)
    {
        if (has_fourth_page()) {
            page_record& record = pages.back();
            record.label = label;
            record.owner = owner;
            record.callback = callback;
            record.tab->set_text(label);
            return;
        }
        std::unique_ptr<qel_textbutton> tab = std::move(spare_tab);
        pages.push_back(make_page(label, fixed_pages, tab_height, owner, callback, std::move(tab)));
    }
    // Removes the exchangeable page. A current index that pointed at it then points past the
    // pages, and no page is drawn until a tab is chosen.
    void close_fourth_page()
    {
        if (has_fourth_page()) {
            spare_tab = std::move(pages.back().tab);
            pages.pop_back();
        }
    }
    bool has_fourth_page() const { return int(pages.size()) > fixed_pages; }
    int fourth_page_index() const { return fixed_pages; }

    void select_page(int index)
    {
        if (index >= 0 && index < int(pages.size())) {
            current_page = index;
        }
    }
    bool current_page_valid() const { return current_page >= 0 && current_page < int(pages.size()); }

    // The panel's handling; a released tab (code 1) chooses its page; every notification goes on
    // to the listener with the panel's listener index.
    void on_command(float index, float value, float parameter, float code) override
    {
        qel_panel::on_command(index, value, parameter, code);
        const int i = int(index);
        if (int(code) == qel_code_release && i >= 0 && i < int(pages.size())) {
            current_page = i;
        }
        if (qel_widget* target = listener.get()) {
            target->on_command(float(listener_index), value, parameter, code);
        }
    }

    // The panel, the tab row, the page frame, then the current page's callback from the page
    // origin (the frame's upper left corner, 0.25 in).
    void draw() override
    {
        glPushMatrix();
        qel_panel::draw();
        if (pages.empty()) {
            glPopMatrix();
            return;
        }
        const float t = tab_height + 0.25f;
        // In front of the panel's own face (two steps of 0.01), which would take the tabs' presses.
        glTranslatef(0.0f, 0.0f, 0.05f);
        glPushMatrix();
        glTranslatef(x1 + 0.1f, y2 - t, 0.0f);
        for (int i = 0; i < int(pages.size()); ++i) {
            qel_textbutton* tab = pages[size_t(i)].tab.get();
            if (!tab) {
                glPopMatrix();
                glPopMatrix();
                throw qel_pointer_error("Null pointer");
            }
            glcolor::set_color(i == current_page ? notebook_colours::chosen_tab : notebook_colours::tab);
            draw_widget_face(*tab);
            glTranslatef(tab->width() + 0.1f, 0.0f, 0.0f);
        }
        glPopMatrix();
        const float fx1 = x1 + 0.125f;
        const float fy1 = y1 + 0.125f;
        const float fx2 = x2 - 0.125f;
        const float fy2 = y2 - t - 0.125f;
        glTranslatef(0.0f, 0.0f, 0.01f);
        glcolor::set_color(notebook_colours::frame_fill);
        glBegin(GL_QUADS);
        glVertex2f(fx1, fy1);
        glVertex2f(fx2, fy1);
        glVertex2f(fx2, fy2);
        glVertex2f(fx1, fy2);
        glEnd();
        glTranslatef(0.0f, 0.0f, 0.01f);
        glcolor::set_color(notebook_colours::frame_outline);
        glBegin(GL_LINE_LOOP);
        glVertex2f(fx1, fy1);
        glVertex2f(fx2, fy1);
        glVertex2f(fx2, fy2);
        glVertex2f(fx1, fy2);
        glEnd();
        glTranslatef(0.0f, 0.0f, 0.02f);
        if (current_page_valid()) {
            page_record& page = pages[size_t(current_page)];
            glTranslatef(x1 + 0.25f, y2 - t - 0.25f, 0.0f);
            if (page.owner && page.callback) {
                (page.owner->*page.callback)();
            }
        }
        glPopMatrix();
    }

    std::vector<page_record> pages;
    float tab_height = 0.8f;
    int current_page = -1;
    // Pages added by add_page; the exchangeable page follows them.
    int fixed_pages = 0;
    // The exchangeable page's tab while that page is closed.
    std::unique_ptr<qel_textbutton> spare_tab;
};

