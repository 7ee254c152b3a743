#include "keystone/qel_keystone2element.h"

#include "keystone/qel_keystone2pivot.h"
#include "widgets/qel_remote_address.h"

qel_keystone2element::qel_keystone2element(int grid_size, int grade, int kind)
    : grid_size(grid_size), grade(grade), kind(kind)
{
    rebuild_grid();
}

qel_keystone2element::~qel_keystone2element()
{
    delete_pivots();
}

std::string qel_keystone2element::kind_word() const
{
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
        return "element";
    case 5:
    case 6:
        return "softedge";
    case 8:
        return "grabber_olma";
    case 9:
        return "grabber_dmx";
    case 10:
        return "grabber_ip";
    default:
        return "unknown";
    }
}

void qel_keystone2element::rebuild_grid()
{
    delete_pivots();
    if (grid_size <= 0) {
        return;
    }
    const double span = grid_size > 1 ? grid_size - 1 : 1;
    for (int c = 1; c <= grid_size; ++c) {
        for (int r = 1; r <= grid_size; ++r) {
            qel_keystone2pivot* pivot = new qel_keystone2pivot(this);
            if (pivot->get_strong_count() == 0) {
                // Pivots live in the widget registry.
                delete pivot;
                delete_pivots();
                return;
            }
            pivot->s = (c - 1) / span;
            pivot->t = (r - 1) / span;
            pivots.emplace_back(pivot);
        }
    }
}

void qel_keystone2element::delete_pivots()
{
    for (qel_ptr<qel_keystone2pivot>& pivot : pivots) {
        qel_keystone2pivot* doomed = pivot.get();
        pivot.release();
        delete doomed;
    }
    pivots.clear();
}

qel_ptr<qel_keystone2pivot> qel_keystone2element::resolve_pivot_path(qel_address_tokens& tokens)
{
    const std::string pivot_word = tokens.next();
    const std::string col_word = tokens.next();
    const std::string col_token = tokens.next();
    const std::string row_word = tokens.next();
    const std::string row_token = tokens.next();
    int c = 0;
    int r = 0;
    if (pivot_word != "pivot" || col_word != "col" || row_word != "row" || !is_whole_number(col_token, &c) ||
        !is_whole_number(row_token, &r)) {
        return qel_ptr<qel_keystone2pivot>();
    }
    if (c < 1 || c > grid_size || r < 1 || r > grid_size) {
        return qel_ptr<qel_keystone2pivot>();
    }
    const size_t index = static_cast<size_t>(grid_size) * static_cast<size_t>(c - 1) + static_cast<size_t>(r - 1);
    if (index >= pivots.size()) {
        return qel_ptr<qel_keystone2pivot>();
    }
    return pivots[index];
}
