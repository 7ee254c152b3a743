#pragma once
// A keystone element: a warp surface, soft edge or grabber of the keystone editor, with a square
// grid of pivots that it owns.

#include "shell/qel_ptr.h"
#include "widgets/qel_widget.h"

#include <string>
#include <vector>

class qel_address_tokens;
class qel_keystone2pivot;

class qel_keystone2element : public qel_widget {
public:
    // A grid of grid_size x grid_size pivots.
    qel_keystone2element(int grid_size, int grade, int kind);
    // Deletes the pivots.
    ~qel_keystone2element() override;
    int type_id() const override { return 33; }

    // The word that names the element's kind in remote addresses: "element" (kinds 0 to 3),
    // "softedge" (5, 6), "grabber_olma" (8), "grabber_dmx" (9), "grabber_ip" (10), else "unknown".
    std::string kind_word() const;
    bool is_softedge() const { return kind == 5 || kind == 6; }

    // Deletes the pivots and makes grid_size x grid_size new ones, column by column.
    void rebuild_grid();
    void delete_pivots();

    // Reads "pivot", "col", c, "row", r from the tokens: the pivot of column c and row r (both
    // from 1 up to the grid size), else empty.
    qel_ptr<qel_keystone2pivot> resolve_pivot_path(qel_address_tokens& tokens);

    int grid_size;
    int grade;
    int kind;
    // Index grid_size * (c - 1) + (r - 1) for column c and row r.
    std::vector<qel_ptr<qel_keystone2pivot>> pivots;
};
