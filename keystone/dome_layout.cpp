/*
 * Keeps the grid of projector numbers and judges whether it forms a usable picture. start() fills
 * the first row, click() places the next number or begins again, and both go through
 * place_projector(), which needs placed raised beforehand to tell when the block is complete.
 * check() reads the result without changing it.
 */
#include "keystone/dome_layout.h"

#include <algorithm>
#include <cstdio>

void dome_layout::start(int projectors)
{
    total = projectors > 0 ? projectors : 0;
    cells.assign(size_t(total) * size_t(total), std::string());
    placed = 0;
    block_selected = false;
    for (int i = 0; i < total; ++i) {
        ++placed;
        place_projector(0, placed, i);
    }
}

void dome_layout::start_over()
{
    placed = 0;
    block_selected = false;
    for (std::string& cell : cells) {
        cell.clear();
    }
}

void dome_layout::click(int row, int column)
{
    if (row < 0 || column < 0 || row >= total || column >= total) {
        return;
    }
    // start_over() sets placed to 0, so the clicked cell then receives number 1.
    if (placed >= total || !cell(row, column).empty()) {
        start_over();
    }
    ++placed;
    place_projector(row, placed, column);
}

void dome_layout::place_projector(int row, int number, int column)
{
    if (number == 1) {
        first_row = row;
        first_column = column;
    }
    block_selected = placed >= total;
    block_row = row;
    block_column = column;
    char text[16];
    snprintf(text, sizeof text, "%02i", number);
    cell_at(row, column) = text;
}

dome_layout::verdict dome_layout::check() const
{
    verdict result;
    if (placed < total) {
        result.message = "Projector count must be: " + std::to_string(total);
        result.title = "Projectors missing";
        return result;
    }
    // The size test comes first because an empty grid has no cell (0, 0).
    if (total == 0 || cell(0, 0).empty()) {
        result.message = "Projector count must start at top left field ";
        result.title = "Projectors missarangement";
        return result;
    }
    for (int c = 0; c < total; ++c) {
        for (int r = 0; r < total; ++r) {
            if (cell(r, c).empty()) {
                continue;
            }
            // A filled cell needs filled neighbours to its left and above. Cells (0, 0), (0, 1)
            // and (1, 0) pass as 2 columns by 2 rows; (0, 0) and (1, 1) alone fail.
            if ((c > 0 && cell(r, c - 1).empty()) || (r > 0 && cell(r - 1, c).empty())) {
                result.message = "Projector layout has gaps";
                result.title = "Projector layout gaps";
                return result;
            }
            // The picture spans every filled cell (an L-shaped layout keeps its corner tile).
            result.columns = std::max(result.columns, c + 1);
            result.rows = std::max(result.rows, r + 1);
        }
    }
    result.ok = true;
    return result;
}
